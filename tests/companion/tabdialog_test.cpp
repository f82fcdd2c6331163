// The settings dialog and its rows over real ".conf" files: the shipped
// default configuration and a small one with what that lacks.

#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFocusEvent>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include "companion/paramitems.h"
#include "companion/tabdialog.h"
#include "tests/companion/widget_fixtures.h"

namespace
{
// Three sections with four tabs between them. Inherit ties a row to its parent: 3 enables it while
// the box is checked, 4 disables it, and 5 makes it a member of a set with one value per entry, so
// P1, P2 and P3 go with 10, 20 and 30 in Speed. The names are unique because rows are looked up by
// Desc, and the export and import test replaces exact pieces of this text.
const char* const kSmallConf = R"conf({
"1": {"Slice": {"Desc": "Slice", "Type": "0", "Prior": "0", "Ver": "3"},
  "SubItems": [
    {"Tab_A": {"Desc": "Tab_A", "Type": "1", "Prior": "0"},
      "SubItems": [
        {"Count": {"Desc": "Count", "Tip": "how many", "Type": "2", "Prior": "0", "integer": ["5"],
                   "Range": {"min": "1", "max": "10"}}},
        {"Free": {"Desc": "Free", "Type": "2", "Prior": "0", "integer": ["3"]}},
        {"Ratio": {"Desc": "Ratio", "Type": "3", "Prior": "0", "float": ["0.3"],
                   "Range": {"min": "0.1", "max": "0.5"}}},
        {"Enable": {"Desc": "Enable", "Type": "4", "Prior": "0", "integer": ["0"]},
          "SubItems": [
            {"OnDep": {"Desc": "OnDep", "Type": "2", "Prior": "0", "Inherit": "3", "integer": ["1"]}},
            {"OffDep": {"Desc": "OffDep", "Type": "2", "Prior": "0", "Inherit": "4", "integer": ["2"]}}
          ]},
        {"Name": {"Desc": "Name", "Type": "5", "Prior": "0", "str": ["B", "A", "B"]}},
        {"Profile": {"Desc": "Profile", "Type": "6", "Prior": "0", "integer": ["0"],
                     "str": ["P1", "P2", "P3"]},
          "SubItems": [
            {"Speed": {"Desc": "Speed", "Type": "3", "Prior": "0", "Inherit": "5",
                       "float": ["10", "20", "30"]}},
            {"Mode": {"Desc": "Mode", "Type": "2", "Prior": "0", "Inherit": "5",
                      "integer": ["1", "2", "3"]}}
          ]},
        {"Hidden": {"Desc": "Hidden", "Type": "2", "Prior": "1", "integer": ["9"]}}
      ]},
    {"Tab_B": {"Desc": "Tab_B", "Type": "1", "Prior": "0"},
      "SubItems": [
        {"Path": {"Desc": "Path", "Type": "7", "Prior": "0",
                  "str": ["/nowhere/x.txt", "Pick", "All files(*.*)"]}},
        {"Pattern": {"Desc": "Pattern", "Type": "9", "Prior": "0", "integer": ["1"],
                     "str": ["lines", "grid"]}},
        {"Note": {"Desc": "Note", "Type": "10", "Prior": "0"}},
        {"Notes": {"Desc": "Notes", "Type": "8", "Prior": "0", "str": ["hello"]}}
      ]}
  ]},
"16": {"Print": {"Desc": "Print", "Type": "0", "Prior": "0"},
  "SubItems": [{"Tab_P": {"Desc": "Tab_P", "Type": "1", "Prior": "0"},
    "SubItems": [{"Temp": {"Desc": "Temp", "Type": "2", "Prior": "0", "integer": ["210"]}}]}]},
"256": {"Machine": {"Desc": "Machine", "Type": "0", "Prior": "0"},
  "SubItems": [{"Tab_M": {"Desc": "Tab_M", "Type": "1", "Prior": "0"},
    "SubItems": [{"Width": {"Desc": "Width", "Type": "3", "Prior": "0", "float": ["220"]}}]}]}
}
)conf";

std::string WriteText(const QTemporaryDir& dir, const char* szName, const std::string& strText)
{
    // An existing file of that name is emptied first. The file is closed on return, so its text is
    // on disk before a caller opens the path.
    const QString strPath = dir.filePath(szName);
    QFile file(strPath);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(strText.data(), static_cast<qint64>(strText.size()));
    return strPath.toStdString();
}

// The row of the item named strDesc.
template <class T = GeneralItem>
T* Row(AdaptTabDialog& dialog, const std::string& strDesc)
{
    // Takes the first row with that Desc over all tabs. A row that exists but is not a T gives
    // null without the message below, which is kept for a missing name.
    for (GeneralTab* pTab : dialog.Tabs())
        for (GeneralItem* pRow : pTab->Items())
            if (pRow->Item()->Desc == strDesc)
                return dynamic_cast<T*>(pRow);
    ADD_FAILURE() << "no row " << strDesc;
    return nullptr;
}

QLineEdit* Edit(AdaptTabDialog& dialog, const std::string& strDesc)
{
    // Gives null for a row whose editor is not a line edit, such as a check box or a list.
    return qobject_cast<QLineEdit*>(Row(dialog, strDesc)->Editor());
}

// Types key by key, so the field's input filter applies, which setText would bypass. The range is
// checked on leaving the field.
void TypeAndLeave(QLineEdit* pEdit, const QString& strText)
{
    pEdit->clear();
    QTest::keyClicks(pEdit, strText);
    // Sent directly, because a real focus change needs an active window and most of these dialogs
    // are not shown. sendEvent returns after the event is handled, so the corrected text can be
    // read at once.
    QFocusEvent leave(QEvent::FocusOut);
    QApplication::sendEvent(pEdit, &leave);
}

// Every item's values, in the tree's walk order.
struct Values
{
    std::string desc;
    std::vector<int32_t> n;
    std::vector<double> f;
    std::vector<std::string> s;
    // Numbers are compared exactly, without a tolerance: a value must be untouched, or come back
    // from the file as the same double.
    bool operator==(const Values& o) const
    {
        return desc == o.desc && n == o.n && f == o.f && s == o.s;
    }
};
// Copies the values, so a result taken before an edit stays as it was while the tree changes. The
// fixed walk order lets two results be compared index by index.
std::vector<Values> AllValues(CParamTree& tree)
{
    std::vector<CParamItem*> items;
    tree.BuildItemVec(items, nullptr);
    std::vector<Values> out;
    for (const CParamItem* pItem : items)
        out.push_back({pItem->Desc, pItem->nValues, pItem->fValues, pItem->strValues});
    return out;
}

// Set members such as Speed hold one value per entry, so copying, removing or merging entries has
// to change them together with the set. Items that are no sets are skipped.
void ExpectSetsWhole(CParamTree& tree)
{
    tree.ForEachItem(nullptr,
                     [](CParamItem& item)
                     {
                         if (item.IsSet())
                         {
                             EXPECT_TRUE(item.IsSetIntegrity()) << item.Desc;
                         }
                     });
}

// The small configuration with one text replaced.
std::string SmallConfWith(const std::string& strFrom, const std::string& strTo)
{
    std::string strText = kSmallConf;
    // Replaces the first match. If the text is not found the test fails, and the guard keeps
    // replace from throwing on npos.
    const size_t nAt = strText.find(strFrom);
    EXPECT_NE(nAt, std::string::npos) << strFrom;
    if (nAt != std::string::npos)
        strText.replace(nAt, strFrom.size(), strTo);
    return strText;
}

// The tree as read from a real file, with a copy of its values to compare against. Dialogs are
// declared after it because they work on its tree by pointer.
struct SmallConf
{
    SmallConf()
    {
        strPath = WriteText(dir, "small.conf", kSmallConf);
        // 3 is the number of sections: 1, 16 and 256.
        EXPECT_EQ(tree.ReadFile(strPath), 3);
        original = AllValues(tree);
    }
    QTemporaryDir dir;
    std::string strPath;
    CParamTree tree;
    std::vector<Values> original;
};

// The edits of the small configuration, made in the rows.
void EditRows(AdaptTabDialog& dialog, ModalAnswers& answers, const QString& strFile)
{
    // Both numbers are out of range on purpose: leaving the fields turns 42 into 10 and 0.05 into
    // 0.1.
    TypeAndLeave(Edit(dialog, "Count"), "42");
    TypeAndLeave(Edit(dialog, "Ratio"), "0.05");
    qobject_cast<QCheckBox*>(Row(dialog, "Enable")->Editor())->setChecked(true);
    qobject_cast<QComboBox*>(Row(dialog, "Name")->Editor())->setCurrentText("A");
    // The answer is queued before the click, because the click opens a modal dialog and does not
    // return until that is closed.
    answers.Then([=](QWidget* pWidget) { ChooseFiles(pWidget, {strFile}); });
    Find<QPushButton>(Row(dialog, "Path"), QString())->click();
    // Pattern starts at 1, so choosing button 0 is a change that shows in the saved file.
    qobject_cast<QRadioButton*>(Row<GroupItem>(dialog, "Pattern")->Group()->button(0))
        ->setChecked(true);
}
}  // namespace

TEST(SettingsDialog, ShippedDefaultsRoundTrip)
{
    QTemporaryDir dir;
    CParamTree tree;
    // The shipped file is looked for beside the test program, not in the working folder.
    ASSERT_GT(
        tree.ReadFile(QCoreApplication::applicationDirPath().toStdString() + "/Data/default.conf"),
        0);
    const std::vector<Values> original = AllValues(tree);
    int nTabs = 0;
    // A section's direct children are its tabs, so their sum is what the tab widget must show.
    for (auto& section : tree.m_Root)
        nTabs += static_cast<int>(section.second.SubItems.size());

    AdaptTabDialog dialog(&tree, nullptr);
    EXPECT_EQ(dialog.TabWidget()->count(), nTabs);
    // At level 0 the rows above it are hidden.
    int nHidden = 0;
    for (GeneralTab* pTab : dialog.Tabs())
        for (GeneralItem* pRow : pTab->Items())
        {
            const CParamItem* pItem = pRow->Item();
            // A row is hidden for its own level or for its parent's, so a dependant does not stay
            // visible without the item it belongs to.
            const bool bHide = pItem->Prior > 0 || (pItem->Parent && pItem->Parent->Prior > 0);
            // isHidden reads the row's own flag. isVisible would be false for all rows here, since
            // the dialog has not been shown.
            EXPECT_EQ(pRow->isHidden(), bHide) << pItem->Desc;
            nHidden += bHide ? 1 : 0;
        }
    // Makes sure the shipped file has rows to hide, without which the comparison above would prove
    // little.
    EXPECT_GT(nHidden, 0);
    dialog.ShowByPrior(200);
    for (GeneralTab* pTab : dialog.Tabs())
        for (GeneralItem* pRow : pTab->Items())
            EXPECT_FALSE(pRow->isHidden()) << pRow->Item()->Desc;
    // Back to the lowest level before OK, so that the values of hidden rows must survive being
    // written too.
    dialog.ShowByPrior(0);

    ModalAnswers answers;
    // Queued before exec, which blocks until the dialog is closed.
    answers.Then([](QWidget* pWidget) { QMetaObject::invokeMethod(pWidget, "OK"); });
    EXPECT_EQ(dialog.exec(), 1);
    const std::string strOut = dir.filePath("out.conf").toStdString();
    ASSERT_EQ(tree.WriteFile(strOut), 0);
    CParamTree back;
    ASSERT_GT(back.ReadFile(strOut), 0);
    // OK without an edit must change nothing: rows that rounded, clamped or reordered a value
    // would show up here.
    EXPECT_TRUE(AllValues(back) == original);
    ExpectSetsWhole(back);
}

TEST(SettingsDialog, RowsEditAndCheck)
{
    SmallConf conf;
    AdaptTabDialog dialog(&conf.tree, nullptr);
    ASSERT_EQ(dialog.TabWidget()->count(), 4);
    EXPECT_EQ(dialog.TabWidget()->tabText(1), "Tab_B");
    EXPECT_TRUE(Row(dialog, "Hidden")->isHidden());

    // What is typed into a row, and what the field shows once it has been left.
    struct Case
    {
        const char* szRow;
        const char* szTyped;
        const char* szShown;
    };
    // Count has the range 1 to 10, so 42 becomes 10, while an empty field, letters and -3 end at
    // 1. Free has no range: empty becomes -1 and a large number stays. In "1x5" the letter is
    // refused, which leaves 15, and that is cut to the maximum of 0.5.
    const Case cases[] = {
        {"Count", "42", "10"},        {"Count", "", "1"},       {"Count", "abc", "1"},
        {"Count", "-3", "1"},         {"Count", "7", "7"},      {"Free", "", "-1"},
        {"Free", "123456", "123456"}, {"Ratio", "0.05", "0.1"}, {"Ratio", "", "0.1"},
        {"Ratio", "1x5", "0.5"},      {"Ratio", "0.7", "0.5"},  {"Ratio", "0.25", "0.25"},
    };
    for (const Case& c : cases)
    {
        QLineEdit* pEdit = Edit(dialog, c.szRow);
        TypeAndLeave(pEdit, c.szTyped);
        EXPECT_EQ(pEdit->text(), c.szShown) << c.szRow << " " << c.szTyped;
    }
    // Letters never get in; the dot of a number is literal.
    QLineEdit* pCount = Edit(dialog, "Count");
    pCount->clear();
    // The field is not left here, so 42 stays although it is above the maximum; this looks at the
    // input filter alone.
    QTest::keyClicks(pCount, "4a2");
    EXPECT_EQ(pCount->text(), "42");
    QLineEdit* pRatio = Edit(dialog, "Ratio");
    pRatio->clear();
    // An unescaped dot in the filter's pattern would match the comma as well; here the comma is
    // refused and "03" is left.
    QTest::keyClicks(pRatio, "0,3");
    EXPECT_EQ(pRatio->text(), "03");

    // The check box enables its mode-3 row and disables its mode-4 row.
    auto* pCheck = qobject_cast<QCheckBox*>(Row(dialog, "Enable")->Editor());
    GeneralItem* pOn = Row(dialog, "OnDep");
    GeneralItem* pOff = Row(dialog, "OffDep");
    EXPECT_EQ(pOn->Label()->text(), " - OnDep : ");
    // Enable is 0 in the file, so the two dependants start in opposite states before the box is
    // touched.
    EXPECT_FALSE(pOn->Editor()->isEnabled());
    EXPECT_TRUE(pOff->Editor()->isEnabled());
    pCheck->setChecked(true);
    EXPECT_TRUE(pOn->Editor()->isEnabled());
    EXPECT_FALSE(pOff->Editor()->isEnabled());
    EXPECT_FALSE(pOff->Label()->isEnabled());

    // Distinct strings, sorted.
    auto* pName = qobject_cast<QComboBox*>(Row(dialog, "Name")->Editor());
    // The file has B, A, B; the repeated B must not give a third entry.
    ASSERT_EQ(pName->count(), 2);
    EXPECT_EQ(pName->itemText(0), "A");
    EXPECT_EQ(pName->itemText(1), "B");

    // Selecting a set entry stores it at once and the members follow.
    auto* pProfile = Row<ListItem>(dialog, "Profile");
    // The index picks a value in every member: entry 1 is P2, with 20 in Speed and 2 in Mode.
    pProfile->Combo()->setCurrentIndex(1);
    EXPECT_EQ(conf.tree.FindItem("Profile")->nValues[0], 1);
    EXPECT_EQ(Edit(dialog, "Speed")->text(), "20");
    EXPECT_EQ(Edit(dialog, "Mode")->text(), "2");
}

TEST(SettingsDialog, SetEntriesCopiedAndRemoved)
{
    SmallConf conf;
    AdaptTabDialog dialog(&conf.tree, nullptr);
    auto* pProfile = Row<ListItem>(dialog, "Profile");
    CParamItem* pSet = conf.tree.FindItem("Profile");
    pProfile->Combo()->setCurrentIndex(1);
    ModalAnswers answers;
    // CopySet asks twice and then shows a box, so the answers are queued in that order: the new
    // name, the entry to copy from, and Ok.
    answers.Then(
        [](QWidget* pWidget)
        {
            auto* pDialog = qobject_cast<QInputDialog*>(pWidget);
            // A failed assertion in here leaves the lambda, not the test.
            ASSERT_NE(pDialog, nullptr);
            EXPECT_EQ(pDialog->windowTitle(), "New");
            pDialog->setTextValue("Mine");
            pDialog->accept();
        });
    answers.Then(
        [](QWidget* pWidget)
        {
            auto* pDialog = qobject_cast<QInputDialog*>(pWidget);
            ASSERT_NE(pDialog, nullptr);
            EXPECT_EQ(pDialog->labelText(), "Copy from");
            pDialog->setTextValue("P2");
            pDialog->accept();
        });
    answers.Box(QMessageBox::Ok);
    pProfile->CopySet();
    // The new entry goes to the end, so the indexes of the existing ones stay valid.
    EXPECT_EQ(pSet->strValues, (std::vector<std::string>{"P1", "P2", "P3", "Mine"}));
    EXPECT_EQ(pProfile->Combo()->currentText(), "Mine");
    EXPECT_EQ(pSet->nValues[0], 3);
    // The copied value of P2; an entry added without copying would not show 20.
    EXPECT_EQ(Edit(dialog, "Speed")->text(), "20");
    EXPECT_TRUE(pSet->IsSetIntegrity());

    // Removing down to one entry; the last stays.
    for (int i = 0; i < 3; ++i)
        answers.Box(QMessageBox::Ok);
    for (int i = 0; i < 3; ++i)
        pProfile->RemoveSet();
    EXPECT_EQ(pSet->strValues.size(), 1u);
    EXPECT_TRUE(pSet->IsSetIntegrity());
    EXPECT_EQ(pProfile->Combo()->count(), 1);
    // The fourth removal is refused with a warning, so the box answered here is not a
    // confirmation.
    answers.Box(QMessageBox::Abort);
    pProfile->RemoveSet();
    EXPECT_EQ(answers.boxes.back(), "Warning|\nCan't delete last item");
    EXPECT_EQ(pSet->strValues.size(), 1u);
    // An unused answer would mean that an expected dialog did not open.
    EXPECT_TRUE(answers.AllUsed());
}

TEST(SettingsDialog, OkWritesTheEdits)
{
    SmallConf conf;
    AdaptTabDialog dialog(&conf.tree, nullptr);
    ModalAnswers answers;
    // Runs inside exec, while the dialog is modal. It queues a further answer through EditRows,
    // because the Path row opens a file dialog on top of this one.
    answers.Then(
        [&](QWidget* pWidget)
        {
            EditRows(dialog, answers, QString::fromStdString(conf.strPath));
            // The entry is chosen before Speed is typed, since the field edits the value of the
            // current entry. 33 therefore replaces the third value, and 10 and 20 stay.
            Row<ListItem>(dialog, "Profile")->Combo()->setCurrentIndex(2);
            TypeAndLeave(Edit(dialog, "Speed"), "33");
            Find<QPushButton>(pWidget, "btnOK")->click();
        });
    EXPECT_EQ(dialog.exec(), 1);
    EXPECT_TRUE(answers.AllUsed());
    const std::string strOut = conf.dir.filePath("out.conf").toStdString();
    ASSERT_EQ(conf.tree.WriteFile(strOut), 0);
    CParamTree back;
    ASSERT_EQ(back.ReadFile(strOut), 3);
    // The range's limit is saved, not the 42 that was typed.
    EXPECT_EQ(back.GetIntValue("Count", 0), 10);
    EXPECT_DOUBLE_EQ(back.GetDoubleValue("Ratio", 0), 0.1);
    EXPECT_EQ(back.GetIntValue("Enable", 0), 1);
    EXPECT_EQ(back.FindItem("Name")->strValues[0], "A");
    EXPECT_EQ(back.FindItem("Path")->strValues[0], conf.strPath);
    // The fallback is -1, so a missing item cannot pass for the chosen 0.
    EXPECT_EQ(back.GetIntValue("Pattern", -1), 0);
    EXPECT_EQ(back.FindItem("Profile")->nValues[0], 2);
    EXPECT_EQ(back.FindItem("Speed")->fValues, (std::vector<double>{10, 20, 33}));
    // The rows touched above; the loop below holds all other items to their first values, which
    // catches an edit that spills over.
    const std::set<std::string> edited = {"Count", "Ratio",   "Enable",  "Name",
                                          "Path",  "Pattern", "Profile", "Speed"};
    const std::vector<Values> now = AllValues(back);
    // The items are paired by position, so the counts must agree before the loop.
    ASSERT_EQ(now.size(), conf.original.size());
    for (size_t i = 0; i < now.size(); ++i)
    {
        if (!edited.count(now[i].desc))
        {
            EXPECT_TRUE(now[i] == conf.original[i]) << now[i].desc;
        }
    }
    ExpectSetsWhole(back);
}

TEST(SettingsDialog, CancelAndUndoPutTheValuesBack)
{
    SmallConf conf;
    {
        // Lives in a block of its own, so that it is gone before a second dialog works on the same
        // tree.
        AdaptTabDialog dialog(&conf.tree, nullptr);
        ModalAnswers answers;
        answers.Then(
            [&](QWidget* pWidget)
            {
                EditRows(dialog, answers, QString::fromStdString(conf.strPath));
                Row<ListItem>(dialog, "Profile")->Combo()->setCurrentIndex(2);
                Find<QPushButton>(pWidget, "btnCancel")->click();
            });
        // exec gives 0 for Cancel and 1 for OK.
        EXPECT_EQ(dialog.exec(), 0);
        // Choosing an entry writes to the tree at once, so Cancel has to put values back and
        // cannot merely skip the writing.
        EXPECT_TRUE(AllValues(conf.tree) == conf.original);
        EXPECT_EQ(Edit(dialog, "Count")->text(), "5");
    }
    AdaptTabDialog dialog(&conf.tree, nullptr);
    auto* pProfile = Row<ListItem>(dialog, "Profile");
    pProfile->Combo()->setCurrentIndex(1);
    EXPECT_EQ(conf.tree.FindItem("Profile")->nValues[0], 1);
    // Undo leaves the dialog open, so the rows must be refreshed along with the tree.
    dialog.Undo();
    EXPECT_TRUE(AllValues(conf.tree) == conf.original);
    EXPECT_EQ(pProfile->Combo()->currentIndex(), 0);
    EXPECT_EQ(Edit(dialog, "Speed")->text(), "10");
    // Apply keeps what it wrote: Undo goes back to it, not further.
    TypeAndLeave(Edit(dialog, "Count"), "8");
    dialog.Apply();
    // 2 is within the range, so it is Undo and not the range check that changes it to 8.
    TypeAndLeave(Edit(dialog, "Count"), "2");
    dialog.Undo();
    EXPECT_EQ(Edit(dialog, "Count")->text(), "8");
    EXPECT_EQ(conf.tree.GetIntValue("Count", 0), 8);
}

TEST(SettingsDialog, ExportAndImport)
{
    SmallConf conf;
    AdaptTabDialog dialog(&conf.tree, nullptr);
    ModalAnswers answers;
    const QString strExport = conf.dir.filePath("material.conf");
    answers.Then([&](QWidget* pWidget) { ChooseFiles(pWidget, {strExport}); });
    dialog.ExportMaterial();
    CParamTree exported;
    ASSERT_EQ(exported.ReadFile(strExport.toStdString()), 1);
    EXPECT_EQ(exported.m_Root.size(), 1u);
    // Of the three sections, 16 alone is written.
    EXPECT_EQ(exported.m_Root.count(16), 1u);

    // Merge: two entries the dialog's set lacks.
    std::string strMerge =
        SmallConfWith(R"("str": ["P1", "P2", "P3"])", R"("str": ["P1", "P2", "P3", "N1", "N2"])");
    // 18 is the length of the text being replaced, brackets and quotes included; for the shorter
    // Mode list below it is 15.
    strMerge.replace(strMerge.find(R"(["10", "20", "30"])"), 18,
                     R"(["10", "20", "30", "40", "50"])");
    strMerge.replace(strMerge.find(R"(["1", "2", "3"])"), 15, R"(["1", "2", "3", "4", "5"])");
    const std::string strMergePath = WriteText(conf.dir, "merge.conf", strMerge);
    answers.Then([&](QWidget* pWidget)
                 { ChooseFiles(pWidget, {QString::fromStdString(strMergePath)}); });
    answers.Box(QMessageBox::Ok);
    dialog.Import_Merge();
    // P1 to P3 are already there, so the two new names are counted and the set ends with 3 + 2
    // entries.
    EXPECT_EQ(answers.boxes.back(), "Merge Configure|add configure set: 2 \n");
    EXPECT_EQ(conf.tree.FindItem("Profile")->strValues.size(), 5u);
    EXPECT_EQ(Row<ListItem>(dialog, "Profile")->Combo()->count(), 5);
    ExpectSetsWhole(conf.tree);

    // Replace, then Cancel: the imported values go again.
    const std::string strReplace = SmallConfWith(R"("integer": ["5"])", R"("integer": ["7"])");
    const std::string strReplacePath = WriteText(conf.dir, "replace.conf", strReplace);
    answers.Then([&](QWidget* pWidget)
                 { ChooseFiles(pWidget, {QString::fromStdString(strReplacePath)}); });
    dialog.Import_Replace();
    // The import reaches the tree and the rows at once, before OK or Apply.
    EXPECT_EQ(conf.tree.GetIntValue("Count", 0), 7);
    EXPECT_EQ(Edit(dialog, "Count")->text(), "7");
    dialog.Cancel();
    EXPECT_EQ(conf.tree.GetIntValue("Count", 0), 5);
    // Cancel goes back to the values from when the dialog was made, so the two merged entries
    // disappear together with the imported Count.
    EXPECT_TRUE(AllValues(conf.tree) == conf.original);
    EXPECT_TRUE(answers.AllUsed());

    // A cancelled file dialog changes nothing.
    answers.Then([](QWidget* pWidget) { qobject_cast<QDialog*>(pWidget)->reject(); });
    dialog.Import_Replace();
    EXPECT_TRUE(AllValues(conf.tree) == conf.original);
}

TEST(SettingsDialog, DisabledDependantIsPaintedDisabled)
{
    SmallConf conf;
    AdaptTabDialog dialog(&conf.tree, nullptr);
    // Turns OffDep off and OnDep on, so one picture holds a disabled and an enabled field of the
    // same kind.
    qobject_cast<QCheckBox*>(Row(dialog, "Enable")->Editor())->setChecked(true);
    // Shown first, so that the layout has placed the fields whose positions are used below.
    dialog.show();
    QWidget* pOff = Row(dialog, "OffDep")->Editor();
    QWidget* pOn = Row(dialog, "OnDep")->Editor();
    const QImage image = dialog.grab().toImage();
    auto fieldColour = [&](QWidget* pEditor)
    {
        const QRect rect(pEditor->mapTo(&dialog, QPoint(0, 0)), pEditor->size());
        // Samples near the right edge at half height, inside the frame and away from the short
        // text at the left. The picture is in device pixels, so the point is scaled: at a ratio of
        // 2, (100, 20) becomes (200, 40).
        return image.pixelColor((rect.topLeft() + QPoint(rect.width() - 4, rect.height() / 2)) *
                                image.devicePixelRatio());
    };
    const QPalette palette = pOff->palette();
    // If the style used one colour for both states, the checks below could not tell them apart.
    ASSERT_NE(palette.color(QPalette::Disabled, QPalette::Base),
              palette.color(QPalette::Active, QPalette::Base));
    // Checks what is drawn, not the enabled flag: a style sheet or palette can leave a disabled
    // field looking editable.
    EXPECT_EQ(fieldColour(pOff), palette.color(QPalette::Disabled, QPalette::Base));
    EXPECT_EQ(fieldColour(pOn), palette.color(QPalette::Active, QPalette::Base));
}
