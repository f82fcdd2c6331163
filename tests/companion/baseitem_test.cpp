// Panel items from layout text over the simulated printer: placement,
// the factory, view levels and what each kind shows; then the actions.

#include <gtest/gtest.h>

#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cmath>
#include <cstring>

#include "comm/comminterface.h"
#include "tests/companion/widget_fixtures.h"
#include "tests/support/assert_recorder.h"

namespace
{
// Tries the three widget kinds in turn, as qobject_cast gives null for a wrong one. Another kind
// of widget reads as an empty string, the same as a widget without text.
QString TextOf(BaseItem* pItem)
{
    QWidget* pWidget = pItem->Widget();
    if (auto* pButton = qobject_cast<QPushButton*>(pWidget))
        return pButton->text();
    if (auto* pLabel = qobject_cast<QLabel*>(pWidget))
        return pLabel->text();
    if (auto* pEdit = qobject_cast<QLineEdit*>(pWidget))
        return pEdit->text();
    return QString();
}

// The variable cache holds int32_t values, and a float variable is kept there as its bit pattern,
// not converted: 1.5f becomes 0x3FC00000, which is 1069547520. memcpy copies the bits without
// breaking the aliasing rules.
int32_t FloatBits(float f)
{
    int32_t n;
    std::memcpy(&n, &f, sizeof n);
    return n;
}
}  // namespace

TEST(PanelItems, PlacementInTheGrid)
{
    SimPanel first;
    first.Load(R"([{"Type": "Label", "Txt": "a"},
                   {"Type": "Label", "New row": 1, "Txt": "b"},
                   {"Type": "Label", "Col": 2, "Width": 2, "Txt": "c"},
                   {"Type": "Label", "Txt": "d"},
                   {"Type": "Label", "New row": "x", "Col": "y", "Txt": "e"}])");
    ASSERT_EQ(first.items.size(), 5u);
    struct Case
    {
        int row, col, colSpan;
    };
    // Traced: "a" takes 0,0 and "b" opens row 1 at column 0. "c" asks for column 2 and covers 2
    // and 3, so "d" follows at 4. The strings given to "e" in place of numbers count as absent, so
    // it stays in row 1 and takes column 5.
    const Case expected[] = {{0, 0, 1}, {1, 0, 1}, {1, 2, 2}, {1, 4, 1}, {1, 5, 1}};
    for (size_t i = 0; i < 5; ++i)
    {
        SCOPED_TRACE(i);
        const GridCell cell = CellOf(first.grid, first.items[i]->Widget());
        EXPECT_EQ(cell.row, expected[i].row);
        EXPECT_EQ(cell.col, expected[i].col);
        EXPECT_EQ(cell.colSpan, expected[i].colSpan);
    }
    // A second panel's grid starts at its own column 0.
    SimPanel second;
    second.Load(R"([{"Type": "Label", "Txt": "f"}])");
    const GridCell cell = CellOf(second.grid, second.items[0]->Widget());
    EXPECT_EQ(cell.row, 0);
    EXPECT_EQ(cell.col, 0);
}

TEST(PanelItems, UnknownTypesDropTheirSubtree)
{
    SimPanel panel;
    // Type names are matched by exact case, so "label" and "LABEL" are as unknown as "Gadget" or a
    // missing type. The last entry shows that a bad sub-item does not take its siblings or its
    // parent with it.
    panel.Load(R"([{"Type": "label", "SubItems": [{"Type": "Label", "Txt": "lost 1"}]},
                   {"Type": "Gadget", "SubItems": [{"Type": "Label", "Txt": "lost 2"}]},
                   {"SubItems": [{"Type": "Label", "Txt": "lost 3"}]},
                   {"Type": "Label", "SubItems": [{"Type": "LABEL", "Txt": "lost 4"},
                                                  {"Type": "Label", "Txt": "kept"}]}])");
    // Dropped entries leave no gap: the fourth entry of the text is item 0.
    ASSERT_EQ(panel.items.size(), 1u);
    EXPECT_EQ(TextOf(panel.items[0]), "no Tag");
    ASSERT_EQ(panel.items[0]->SubItems().size(), 1u);
    EXPECT_EQ(TextOf(panel.items[0]->SubItems()[0]), "kept");
    // findChildren searches the whole widget tree, so it also catches a label that was built for a
    // dropped item but not listed in items.
    for (QLabel* pLabel : panel.panel->findChildren<QLabel*>())
        EXPECT_FALSE(pLabel->text().startsWith("lost")) << pLabel->text().toStdString();
}

TEST(PanelItems, ViewLevelHidesByPrior)
{
    SimPanel panel;
    // Put in before Load on purpose: building the Sysvar item must keep a value that is already
    // watched. The 7 is still shown after the update below.
    panel.device->m_SysVarCache[300] = 7;
    panel.Load(R"([{"Type": "Label", "Prior": 1, "Txt": "p1",
                    "SubItems": [{"Type": "Sysvar", "Var": 300}]},
                   {"Type": "Heater", "Heater": 0, "Prior": 2}])",
               0);
    panel.printer.SetVar(20, 0);
    panel.Update(ReadyStatus);
    BaseItem* pTag = panel.items[0];
    BaseItem* pVar = pTag->SubItems()[0];
    BaseItem* pHeater = panel.items[1];
    EXPECT_TRUE(pTag->Widget()->isHidden());
    // The sub-item has no Prior of its own and stays shown although its parent is hidden. isHidden
    // is used because isVisible would also depend on the parents being on screen.
    EXPECT_FALSE(pVar->Widget()->isHidden());
    EXPECT_EQ(TextOf(pVar), "7");
    // The heater is shown and refreshed at every level, but ignores clicks
    // below its priority.
    EXPECT_FALSE(pHeater->Widget()->isHidden());
    EXPECT_FALSE(TextOf(pHeater).isEmpty());
    // With the log emptied here, the empty log after the click proves that the heater did not even
    // ask the printer for variable 20.
    panel.printer.ClearLog();
    qobject_cast<QPushButton*>(pHeater->Widget())->click();
    EXPECT_EQ(panel.printer.Var(20), 0);
    EXPECT_TRUE(panel.printer.Log().empty());

    // Level 2 reaches the label's Prior of 1, so the tag appears after the next update.
    for (BaseItem* pItem : panel.items)
        pItem->ChangeViewMode(2);
    panel.Update();
    EXPECT_FALSE(pTag->Widget()->isHidden());
}

TEST(PanelItems, HeaterShowsPercentOrTemperature)
{
    SimPanel panel;
    panel.Load(R"([{"Type": "Heater", "Heater": 0}, {"Type": "Heater", "Heater": 1},
                   {"Type": "Heater", "Heater": 4}])");
    panel.Update(
        [](PrinterStatus& s)
        {
            ReadyStatus(s);
            s.nHeaterTemp[0] = 100;
            s.nHeaterTemp[1] = 101;
            // A bit mask with one bit per heater: 2 is binary 10, so heater 1 is on and heater 0
            // is off, which the checked states below repeat.
            s.nHeaterOn = 2;
        });
    auto* pFirst = qobject_cast<QPushButton*>(panel.items[0]->Widget());
    auto* pSecond = qobject_cast<QPushButton*>(panel.items[1]->Widget());
    auto* pBad = qobject_cast<QPushButton*>(panel.items[2]->Widget());
    EXPECT_EQ(pFirst->text(), "200 %");
    // The raw 101 is shown as 101 * 0.02 = 2.02, padded to six characters, while the raw 100 of
    // heater 0 is shown doubled, as 200 %.
    EXPECT_EQ(pSecond->text(), QString::fromUtf8("  2.02 ℃"));
    EXPECT_FALSE(pFirst->isChecked());
    EXPECT_TRUE(pSecond->isChecked());
    EXPECT_TRUE(pSecond->isEnabled());
    // Heater number 4 gets a placeholder and a disabled button instead of a reading.
    EXPECT_EQ(pBad->text(), " --- ");
    EXPECT_FALSE(pBad->isEnabled());

    // Enabled only with access, idle and not printing.
    struct Case
    {
        uint8_t mode, job, access;
        bool enabled;
    };
    // Each later row changes one field of the first, enabled row, so a failing row points to the
    // condition that broke.
    for (const Case& c : {Case{3, 1, 1, true}, Case{3, 1, 0, false}, Case{2, 1, 1, false},
                          Case{3, 2, 1, false}, Case{3, 3, 1, false}})
    {
        panel.Update(
            [&](PrinterStatus& s)
            {
                s.nMachineMode = c.mode;
                s.nJobState = c.job;
                s.nExtension[0] = c.access;
            });
        // The casts are needed because a uint8_t is streamed as a character, which would make the
        // failure message unreadable.
        EXPECT_EQ(pFirst->isEnabled(), c.enabled) << int(c.mode) << int(c.job) << int(c.access);
    }
}

TEST(PanelItems, SystemVariablesByValueType)
{
    SimPanel panel;
    panel.Load(R"([{"Type": "Sysvar", "Var": 400, "Val type": 2,
                    "str": ["0:zero", "1:one", "2:two", "bad", "3:x:y"]},
                   {"Type": "Sysvar", "Var": 401, "str": ["3:first", "3:second"]},
                   {"Type": "Sysvar", "Var": 402, "Val type": 1}])");
    // Building the widgets put the numbers into the watched list.
    EXPECT_EQ(panel.device->m_SysVarCache.at(400), -1);
    auto& cache = panel.device->m_SysVarCache;
    BaseItem* pBits = panel.items[0];
    BaseItem* pNamed = panel.items[1];
    BaseItem* pFloat = panel.items[2];

    cache[400] = 5;
    cache[401] = 3;
    cache[402] = FloatBits(std::nanf(""));
    panel.Update();
    // With value type 2 the number is read as bits: 5 is binary 101, so the names of bits 0 and 2
    // are joined. The entry "bad" has no colon and is passed over.
    EXPECT_EQ(TextOf(pBits), "5 : zero | two");
    // Two names are given for the value 3, and the first one wins.
    EXPECT_EQ(TextOf(pNamed), "first");
    EXPECT_EQ(TextOf(pFloat), "nan");

    // The same value again changes nothing.
    qobject_cast<QPushButton*>(pBits->Widget())->setText("untouched");
    panel.Update();
    EXPECT_EQ(TextOf(pBits), "untouched");

    cache[400] = 0;
    cache[401] = 4;
    cache[402] = FloatBits(1.5f);
    panel.Update();
    // With no bit set there is no name to add, so the bare number stands without the colon.
    EXPECT_EQ(TextOf(pBits), "0");
    EXPECT_EQ(TextOf(pNamed), "4");
    EXPECT_EQ(TextOf(pFloat), "1.5");

    // A number that left the watched list is a broken invariant and reads -1.
    AssertRecorder recorder;
    cache.erase(401);
    panel.Update();
    // One report for one missing number: the other two items still find theirs in the cache.
    EXPECT_EQ(recorder.Total(), 1);
    EXPECT_EQ(TextOf(pNamed), "-1");
}

TEST(PanelItems, PrintingStatusAndPauseButton)
{
    SimPanel panel;
    panel.Load(R"([{"Type": "Printing"}, {"Type": "PauseBtn", "Txt": "P"}])");
    BaseItem* pStatus = panel.items[0];
    BaseItem* pPause = panel.items[1];
    // Before the first status the item shows a placeholder and is disabled.
    EXPECT_EQ(TextOf(pStatus), " H:---- / T:--h--m / ----%  ");
    EXPECT_FALSE(pStatus->Widget()->isEnabled());
    panel.Update(
        [](PrinterStatus& s)
        {
            ReadyStatus(s);
            s.nJobState = 2;
            s.nVar11x10 = 123;
            // Two values share this field: the low byte is the percentage, 38, and the bits above
            // it are the remaining seconds. 225 s are 3 min 45 s, and the display rounds down to
            // 0h:3m. The height above counts in tenths, so 123 reads 12.3 mm.
            s.nProgress = (225u << 8) | 38u;
        });
    EXPECT_FALSE(pStatus->Widget()->isHidden());
    EXPECT_EQ(TextOf(pStatus), "H: 12.3 mm | T: 0h:3m | 38% printed");
    EXPECT_EQ(TextOf(pPause), "Pause");
    // The job state alone chooses the button's text: 2 gives Pause and 3 gives Resume. State 1
    // hides both items.
    panel.Update([](PrinterStatus& s) { s.nJobState = 3; });
    EXPECT_EQ(TextOf(pPause), "Resume");
    panel.Update([](PrinterStatus& s) { s.nJobState = 1; });
    EXPECT_TRUE(pStatus->Widget()->isHidden());
    EXPECT_TRUE(pPause->Widget()->isHidden());
}

TEST(PanelItems, MotorPositions)
{
    SimPanel panel;
    panel.Load(R"([{"Type": "Motor", "Motor": 2, "Txt": "Z:"}, {"Type": "Motor", "Motor": 7}])");
    panel.Update([](PrinterStatus& s) { s.fAxisPos[2] = -12.5f; });
    // The position has two decimals and is padded to eight characters after the item's own text.
    EXPECT_EQ(TextOf(panel.items[0]), "Z:  -12.50");
    EXPECT_EQ(TextOf(panel.items[1]), " --- ");
    EXPECT_FALSE(panel.items[1]->Widget()->isEnabled());
}

// --- actions ---------------------------------------------------------------------

TEST(PanelActions, HeaterSwitchesWhatItRead)
{
    SimPanel panel;
    panel.Load(R"([{"Type": "Heater", "Heater": 1}])");
    panel.Update(ReadyStatus);
    auto* pButton = qobject_cast<QPushButton*>(panel.items[0]->Widget());
    // Heater 1 is switched through variable 21, as heater 0 is through 20. No status update comes
    // between the clicks, so the second one can switch back only because the click reads the
    // variable itself: 0 becomes 1, then 1 becomes 0.
    panel.printer.SetVar(21, 0);
    pButton->click();
    EXPECT_EQ(panel.printer.Var(21), 1);
    pButton->click();
    EXPECT_EQ(panel.printer.Var(21), 0);

    // A read that fails switches nothing on.
    panel.printer.AddFault(SimFault::Drop(std::string{'v', 21}, 1, 0));
    panel.printer.ClearLog();
    pButton->click();
    EXPECT_EQ(panel.printer.Var(21), 0);
    // The variable being 0 is not proof enough, as a write of 0 would leave it so too. The log
    // shows that no write was sent.
    for (const std::string& strSent : panel.printer.Log())
        EXPECT_NE(strSent[0], 'V') << "a variable was written";
}

TEST(PanelActions, FailingPauseShowsCodeAndMessage)
{
    SimPanel panel;
    panel.Load(R"([{"Type": "PauseBtn"}])");
    // The link is cut first and the printing state is then set by hand, so the button can still be
    // clicked while its command must fail.
    panel.device->Disconnect();
    panel.Update(
        [](PrinterStatus& s)
        {
            ReadyStatus(s);
            s.nJobState = 2;
        });
    ModalAnswers answers;
    // The answer has to be queued before the click, because click does not return until the modal
    // box is closed.
    answers.Box(QMessageBox::Ok);
    qobject_cast<QPushButton*>(panel.items[0]->Widget())->click();
    ASSERT_EQ(answers.boxes.size(), 1u);
    EXPECT_TRUE(
        answers.boxes[0].startsWith("Error|Can't Pause / Resume print!\n Error code: -802 \n"))
        << answers.boxes[0].toStdString();
    EXPECT_TRUE(answers.boxes[0].endsWith("Error: Printer Is Not Printing."));
}

TEST(PanelActions, MaterialChoiceAndSpool)
{
    SimPanel panel;
    {
        SimPanel empty;
        empty.Connect();
        empty.Load(R"([{"Type": "Mat", "Mat": 0}])");
        empty.Update(ReadyStatus);
        ModalAnswers answers;
        answers.Box(QMessageBox::Abort);
        qobject_cast<QPushButton*>(empty.items[0]->Widget())->click();
        EXPECT_TRUE(answers.AllUsed());
        // One box and no more: without materials the warning ends the action, and neither the
        // choice nor the weight is asked for.
        ASSERT_EQ(answers.boxes.size(), 1u);
        EXPECT_EQ(answers.boxes[0], "Warning|\nNo predefined material in the printer");
    }
    MaterialRecord pla{}, abs{};
    std::strcpy(pla.szName, "PLA");
    pla.nMaterialID = 11;
    pla.nMaterialTemp = 200;
    pla.nPlatformTemp = 60;
    std::strcpy(abs.szName, "ABS");
    abs.nMaterialID = 12;
    abs.nMaterialTemp = 240;
    abs.nPlatformTemp = 90;
    SimPrinterConfig config = SimPrinterConfig::Extended(123, 0x10505);
    config.Materials = {pla, abs};
    SimPanel stocked(config);
    stocked.Connect();
    stocked.Load(R"([{"Type": "Mat", "Mat": 0}])");
    stocked.Update(ReadyStatus);
    ModalAnswers answers;
    // The two handlers are used in the order of the dialogs: the material first, then the weight.
    // A failed ASSERT inside leaves just the lambda, not the test.
    answers.Then(
        [](QWidget* pWidget)
        {
            auto* pDialog = qobject_cast<QInputDialog*>(pWidget);
            ASSERT_NE(pDialog, nullptr);
            EXPECT_EQ(pDialog->comboBoxItems(), QStringList({"PLA / ID:11", "ABS / ID:12"}));
            pDialog->setTextValue("ABS / ID:12");
            pDialog->accept();
        });
    answers.Then(
        [](QWidget* pWidget)
        {
            auto* pDialog = qobject_cast<QInputDialog*>(pWidget);
            ASSERT_NE(pDialog, nullptr);
            // The weight dialog opens with 500 g. The 1250 entered here is stored in kilograms, as
            // 1.25.
            EXPECT_EQ(pDialog->intValue(), 500);
            pDialog->setIntValue(1250);
            pDialog->accept();
        });
    qobject_cast<QPushButton*>(stocked.items[0]->Widget())->click();
    EXPECT_TRUE(answers.AllUsed());
    const PrinterInfo info = stocked.device->CopyPrinterInfo();
    EXPECT_EQ(info.nMaterialID[0], 12);
    EXPECT_NEAR(info.dMatAmount1, 1.25, 1e-6);
    // Read from the printer's own state and not from the device's copy, so a value that was cached
    // but not sent would fail here.
    EXPECT_EQ(TextOf(stocked.items[0]), "ABS:1250g");
    // The spool is in the printer's parameter slot 12, after its tag.
    const double dStored = stocked.printer.With(
        [](SimPrinterState& s)
        {
            double d = 0;
            std::memcpy(&d, s.Slots[12].data() + 8, sizeof d);
            return d;
        });
    EXPECT_NEAR(dStored, 1.25, 1e-6);
}
