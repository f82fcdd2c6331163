// The stand-ins that answer while the shell, the document, the renderer or
// the command processor have not installed their seams.

#include <gtest/gtest.h>

#include "Tools/SettingsSeams.h"
#include "tests/Tools/materials_fixture.h"
#include "tests/support/assert_recorder.h"

TEST(SettingsSeams, PromptsAndCommandsGoToStandardOutputUntilInstalled)
{
    testing::internal::CaptureStdout();
    PushSettingsPrompt(QStringLiteral("Parameter modification failed"), 3);
    PushSettingsUICmd(QStringLiteral("paramtree update"));
    const std::string strOutput = testing::internal::GetCapturedStdout();
    EXPECT_EQ(CountLinesWith(strOutput, "Parameter modification failed"), 1);
    EXPECT_EQ(CountLinesWith(strOutput, "paramtree update"), 1);
}

TEST(SettingsSeams, TheMissingDocumentIsReportedAndAnswersEmpty)
{
    AssertRecorder asserts;
    IDocumentSeam& document = SettingsSeams::Instance().Document();
    EXPECT_EQ(document.BuildProgress(), 0.0);
    EXPECT_EQ(document.GetLayerHeight(1, 1), -2147483648.0);
    CParamTree& tree = document.GetMatchedPrintSet(1);
    EXPECT_TRUE(tree.m_Root.empty());
    tree.m_Root[1].Desc = "written by a caller";
    // Whatever the last caller left is gone on the next call.
    EXPECT_TRUE(document.GetSubPrintSet(1, 0).m_Root.empty());
    EXPECT_TRUE(document.GetMatchedPrintSet(2).m_Root.empty());
    // One report for each call: the progress, the layer height and the three tree requests.
    EXPECT_EQ(asserts.Count("m_CurDocIt!=m_Docs.end()"), 5);
}

TEST(SettingsSeams, TheMissingRendererIsReportedAndAnswersEmpty)
{
    AssertRecorder asserts;
    IRendererSeam& renderer = SettingsSeams::Instance().Renderer();
    renderer.SetLayerRange(0, 4);
    renderer.Repaint();
    EXPECT_EQ(renderer.EditMode(), 0);
    // The box starts with values other than zero, but only the false result is checked, not what
    // becomes of the arrays.
    float fMin[3] = {1, 2, 3};
    float fMax[3] = {4, 5, 6};
    EXPECT_FALSE(renderer.GetEntitiesBox(3, fMin, fMax, true, true));
    EXPECT_TRUE(renderer.GetEntityIDs(2, true).empty());
    renderer.LoadPathColorScheme(QStringLiteral("{}"));
    renderer.SetEntityTypeColor(1, -1, {ColorRGBA{1, 0, 0, 1}});
    // Seven renderer calls were made above, including those that return nothing, and each has to
    // report once.
    EXPECT_EQ(asserts.Count("m_CurRenderIt!=m_Renders.end()"), 7);
}

TEST(SettingsSeams, TheMissingCommandProcessorIsReportedAndAnswersEmpty)
{
    AssertRecorder asserts;
    IPrinterSource& printers = SettingsSeams::Instance().Printers();
    EXPECT_TRUE(printers.GetPrinterList().isEmpty());
    EXPECT_TRUE(printers.GetCurPrinterInfo().isEmpty());
    EXPECT_FALSE(printers.SetCurPrinter(QStringLiteral("1234")));
    EXPECT_EQ(asserts.Count("m_CmdProcessor"), 3);
}

TEST(SettingsSeams, InstalledSeamsAreUsed)
{
    class Printers : public IPrinterSource
    {
    public:
        QVariantList GetPrinterList() override { return {QVariantMap{{"sn", "7"}}}; }
        QVariantMap GetCurPrinterInfo() override { return {{"typeID", 10001}}; }
        bool SetCurPrinter(QString strSN) override { return strSN == "7"; }
    } printers;
    AssertRecorder asserts;
    SettingsSeams& seams = SettingsSeams::Instance();
    // The seam keeps a plain pointer to a local object, so it must be taken out before this test
    // returns. The checks in between are EXPECTs, which let the test run on to that step even when
    // one fails.
    seams.pPrinters = &printers;
    EXPECT_EQ(seams.Printers().GetPrinterList().size(), 1);
    EXPECT_TRUE(seams.Printers().SetCurPrinter(QStringLiteral("7")));
    seams.pPrinters = nullptr;
    EXPECT_EQ(asserts.Total(), 0);
}
