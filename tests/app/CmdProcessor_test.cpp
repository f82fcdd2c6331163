// The command table, the splitting and dispatch of lines, the support
// editing restriction, the keys, and the words of the shell itself.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QStringList>

#include "app/BGServer.h"
#include "document/CDataDoc.h"
#include "foundation/TLanguage.h"
#include "render/CDataRender.h"
#include "tests/app/app_fixture.h"

namespace
{
// Feeds command lines and key presses to the processor and checks which word ran and what it
// caused. A line is split into a word and a parameter; the word must be in the command table and
// pass the support editing and blocked sets before it runs. The last run word shows whether a line
// got that far. Other effects are read from recorded prompts, UI commands, signals and the current
// document, which SetUp starts for each test.
class CmdTable : public AppTest
{
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        if (!HasFailure())
            StartDocument();
    }

    // The word that a line ran, or "" when it ran nothing.
    QString Run(const QString& strLine)
    {
        // Without this, a line that runs nothing would report the word of the line before it.
        m_pProcessor->ClearLastRunWord();
        m_pProcessor->ProcessCmd(strLine);
        return m_pProcessor->LastRunWord();
    }

    QString NoModelWarning() const { return TLanguage::GetInstance()->TransNum(-7201); }
};
}  // namespace

TEST_F(CmdTable, ListsEveryWordOnceInAscendingOrder)
{
    // 68 words need 67 separators; one more at the end would make split() return an empty 69th
    // entry.
    const QStringList words = m_strCmdList.split(';');
    EXPECT_EQ(words.size(), 68);
    EXPECT_EQ(m_strCmdList.count(';'), 67);
    EXPECT_FALSE(m_strCmdList.endsWith(';'));
    QStringList sorted = words;
    sorted.sort();
    EXPECT_EQ(words, sorted);
    EXPECT_EQ(words.mid(0, 5),
              (QStringList{"addsubcfg", "addsubmodel", "autonormal", "auxi", "cancel"}));
    EXPECT_EQ(words.last(), "view");
    EXPECT_EQ(static_cast<int>(m_pProcessor->m_CmdSignalMap.size()), 68);
    for (const QString& word : words)
        EXPECT_EQ(m_pProcessor->m_CmdSignalMap.count(word), 1u) << word.toStdString();
}

TEST_F(CmdTable, SplitsLinesAtTheFirstBlanks)
{
    struct Case
    {
        const char* szLine;
        const char* szWord;  // "" when nothing runs
    };
    // Blanks around a word are dropped, but case counts and a tab is no blank, so "slice\t"
    // matches no word.
    const Case cases[] = {
        {"slice", "slice"}, {"  slice  ", "slice"}, {"Slice", ""},      {"SLICE", ""},   {"", ""},
        {"     ", ""},      {"nosuchword 1 2", ""}, {"view a", "view"}, {"slice\t", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Run(QString::fromLatin1(c.szLine)), QString::fromLatin1(c.szWord))
            << '"' << c.szLine << '"';

    // The parameter runs unchanged to the end of the line.
    QString strParam;
    QObject::connect(m_pBinder, &CUIBinder::signal_uiCmd, [&](QString cmd) { strParam = cmd; });
    // The blanks between word and parameter go; those inside and after the parameter stay.
    EXPECT_EQ(Run("ui   entity  a b.stl  "), "ui");
    EXPECT_EQ(strParam, "entity  a b.stl  ");
}

TEST_F(CmdTable, OpenTakesTheFileNameWithItsBlanks)
{
    // "open   entity  a b.stl": the file commands see "entity  a b.stl"; the
    // load of a missing file leaves the document empty and adds no recent
    // file.
    QSignalSpy recent(m_pProcessor, &CmdProcessor::signal_add2RecentFiles);
    EXPECT_EQ(Run("open   entity  a b.stl"), "open");
    EXPECT_EQ(recent.count(), 0);
    EXPECT_TRUE(CUIBinder::CurDoc()->m_Meshes.empty());
}

TEST_F(CmdTable, SliceWithNothingSelectedWarnsAndOpensNoWaitDialog)
{
    EXPECT_EQ(Run("slice"), "slice");
    EXPECT_EQ(CountPrompts(NoModelWarning(), kPromptWarning), 1);
    EXPECT_TRUE(m_waits.empty());
    EXPECT_FALSE(m_pProcessor->IsBuilding());
}

TEST_F(CmdTable, SupportEditingRunsOnlyItsWords)
{
    // The set is written directly, without the "support" word. Empty, as after clear() below, it
    // restricts nothing.
    m_pProcessor->m_SupEditCmds = CmdProcessor::s_SupEditCmdSet;
    EXPECT_EQ(Run("view reset"), "view");
    EXPECT_EQ(Run("slice"), "");
    // No warning about a missing model shows that "slice" was stopped before its handler, not
    // inside it.
    EXPECT_EQ(CountPrompts(NoModelWarning(), kPromptWarning), 0);
    m_pProcessor->m_SupEditCmds.clear();
    EXPECT_EQ(Run("slice"), "slice");

    // A blocked word is refused even though the support editing set is empty again.
    m_pProcessor->m_BlockedCmds.insert("view");
    EXPECT_EQ(Run("view a"), "");
}

TEST_F(CmdTable, KeysBecomeCommandLines)
{
    struct Case
    {
        int nKey;
        int nModifiers;
        const char* szWord;
    };
    // Control makes no difference to E, Shift turns "del" into "delall", and A runs nothing.
    const Case cases[] = {
        {Qt::Key_E, 0, "togglesup"}, {Qt::Key_E, Qt::ControlModifier, "togglesup"},
        {Qt::Key_O, 0, "open"},      {Qt::Key_P, 0, "layout"},
        {Qt::Key_Delete, 0, "del"},  {Qt::Key_Delete, Qt::ShiftModifier, "delall"},
        {Qt::Key_A, 0, ""},
    };
    for (const Case& c : cases)
    {
        m_pProcessor->ClearLastRunWord();
        m_pProcessor->keyPressed(c.nKey, c.nModifiers);
        EXPECT_EQ(m_pProcessor->LastRunWord(), QString::fromLatin1(c.szWord)) << c.nKey;
    }
}

TEST_F(CmdTable, ShellWords)
{
    CDataDoc* pDoc = CUIBinder::CurDoc();
    struct Case
    {
        const char* szLine;
        int nCancel;
    };
    for (const Case& c :
         {Case{"cancel", 1}, Case{"cancel 0", 0}, Case{"cancel x", 1}, Case{"cancel 7", 7}})
    {
        Run(QString::fromLatin1(c.szLine));
        EXPECT_EQ(pDoc->m_nCancel.load(), c.nCancel) << c.szLine;
    }

    Run("ui modeltree update");
    // The parameter is ignored, and no UI command follows the one from "ui", so that one is still
    // the last.
    Run("clearp whatever");
    EXPECT_EQ(m_uiCmds.back(), "modeltree update");
    EXPECT_EQ(CountPrompts("clear", kPromptInfo), 1);

    QSignalSpy repaint(m_pProcessor, &CmdProcessor::signal_UpdateDataRender);
    Run("repaint");
    EXPECT_EQ(repaint.count(), 1);

    // "auxi" goes on as "open auxi" with its parameter.
    EXPECT_EQ(Run("auxi /x/y.aux"), "open");
}

TEST_F(CmdTable, TestStopsTheConsoleServerOnlyWhenAskedExactly)
{
    // Holding the pointer keeps the stopped server readable after its release and keeps a new one
    // from reusing its address, which the last comparison relies on.
    const std::shared_ptr<BGServer> before = BGServer::Instance();
    Run("test Stop bgt");
    EXPECT_EQ(BGServer::Instance(), before);
    EXPECT_EQ(before->m_nStopRequest.load(), 0);
    Run("test stop bgt");
    EXPECT_EQ(before->m_nStopRequest.load(), 1);
    EXPECT_NE(BGServer::Instance(), before) << "a stopped server is released";
}
