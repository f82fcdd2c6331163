// The material, nozzle, levelling and calibration operations of the agent
// against a simulated printer on the test network: what reaches the
// printer, what is saved there, what the window is told, and saves that
// fail (the error shown, the printer's own value read back).

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QTimer>
#include <cmath>
#include <cstring>
#include <memory>

#include "comm/comminterface.h"
#include "comm/devoperater.h"
#include "companion/TeskAgent.h"
#include "foundation/TLanguage.h"
#include "tests/PathPlan/job_fixtures.h"
#include "tests/PathPlan/task_fixtures.h"
#include "tests/companion/companion_fixtures.h"
#include "tests/support/assert_recorder.h"
#include "tests/support/test_files.h"

using namespace companiontest;

namespace
{
// The command texts in the tests spell these ids out, such as "setmat 0 66025", so a change here
// has to be made there too.
constexpr int kPla = 66024;
constexpr int kAbs = 66025;
// Expected positions and times are derived from this height: Z-185 is 5 mm below it and Z-180 is
// 10 mm below it.
constexpr double kNozzleHeight = 190;
constexpr int32_t kEndRecord = 1;  // the printer's; Z travel 200 mm

MaterialRecord Material(const char* szName, int32_t nId, int32_t nTemp)
{
    MaterialRecord record;
    std::strncpy(record.szName, szName, sizeof record.szName - 1);
    record.nMaterialID = nId;
    record.nMaterialTemp = nTemp;
    record.nPlatformTemp = 60;
    return record;
}

// One extended printer with PLA and ABS in its list, PLA on nozzle 1
// (1 kg spool, 0.25 kg used), a nozzle height of 190 mm, and the window's
// 50 ms tick on checkOperator.
class CaliRig
{
public:
    // The callback may change the printer's configuration as the rig is set up, and null leaves it
    // as it is. It is captured by value because the parameter ends with this constructor.
    explicit CaliRig(std::function<void(SimPrinterConfig&)> config = nullptr)
        : rig(1, 0,
              [config](int, bool, SimPrinterConfig& c)
              {
                  if (config)
                      config(c);
              })
    {
        rig.Wire();
        // ASSERT cannot be used in a constructor, so a failed connect is kept in bConnected and
        // the rest of the setup is skipped. A test has to check the flag before it uses Dev() or
        // Printer().
        bConnected = rig.ConnectNet(0);
        if (!bConnected)
            return;
        // This firmware counts the spool in micrograms: 750 g left of 1 kg.
        Printer().With(
            [](SimPrinterState& s)
            {
                // These counters have to agree with the record saved below: 750000 left and 250000
                // used, a quarter of the spool, match dMatUsed1 of 0.25 out of dMatAmount1 of 1.0.
                s.MaterialCounters[4] = 750000;
                s.MaterialCounters[5] = 250000;
            });
        std::shared_ptr<CCommInterface> pDev = Dev();
        pDev->AddMaterial(Material("PLA", kPla, 210));
        pDev->AddMaterial(Material("ABS", kAbs, 240));
        pDev->SaveMaterials();
        // The whole record is written back, so it starts from the printer's own and the fields not
        // set here keep their values.
        PrinterInfo params = pDev->CopyPrinterInfo();
        params.nMaterialID[0] = kPla;
        params.dMatAmount1 = 1.0;
        params.dMatUsed1 = 0.25;
        params.dNozzleDiameter = 0.4;
        params.dNozzleHeight = kNozzleHeight;
        EXPECT_EQ(pDev->SavePrinterParams(params), 1);
        // Reads the record back, so that the device's copy holds the values as the printer stores
        // them.
        pDev->SyncPrinterParams(false);
        timer.setInterval(50);
        // The automatic operations are finished by this tick. Without it they would stay in
        // m_OperaterMap and the tests that wait for an empty map would time out.
        QObject::connect(&timer, &QTimer::timeout, rig.agent.get(), &TeskAgent::checkOperator);
        timer.start();
        // What the connect queued reaches the window before the test starts.
        WaitFor([] { return false; }, 300);
        // From here both records are empty, so a test can compare uiCmds with an exact list and
        // count commands from zero.
        rig.root.Clear();
        Printer().ClearLog();
    }

    std::shared_ptr<CCommInterface> Dev() const { return rig.Device(kNetSerialBase); }
    SimPrinter& Printer() { return rig.Net(0); }
    TeskAgent& Agent() { return *rig.agent; }
    void JoinWorkers() { rig.agent->JoinWorkers(); }
    // A command of the window; what it signalled on the GUI thread has
    // arrived when it returns.
    void Run(const QString& strCmd)
    {
        // What ProcessCmd hands to a worker may still be running when Run returns. For such
        // effects the tests wait with WaitUiCmd, WaitFor or JoinWorkers.
        rig.agent->ProcessCmd(strCmd);
        QCoreApplication::processEvents();
    }

    // Moves the simulated platform and waits until the poller has seen it.
    bool SetPlatform(double dHeight)
    {
        // The Z axis counts downwards: a platform height of 20 mm is an axis position of -20 mm,
        // hence the minus here and the one in the comparison below. Rounding to whole steps is the
        // reason for the tolerance of 1e-3.
        Printer().With(
            [&](SimPrinterState& s) {
                s.AxisSteps[2] =
                    static_cast<int32_t>(std::lround(-dHeight * s.Config.fStepsPerMM[2]));
            });
        // GetStatus lags behind the simulated printer until the next poll, so a command sent
        // earlier could still work with the old height.
        return WaitFor([&] { return std::fabs(-Dev()->GetStatus().fAxisPos[2] - dHeight) < 1e-3; });
    }

    // The printer's record as it stands on the printer.
    PrinterInfo Stored()
    {
        // The sync replaces the device's copy. A test that wants to know what the window sees
        // without this help reads Dev()->CopyPrinterInfo() instead.
        Dev()->SyncPrinterParams(false);
        return Dev()->CopyPrinterInfo();
    }

    // Every slot write answers a wrong count from now on.
    void FailSlotWrites()
    {
        // The write lands in a slot nobody reads and answers a wrong count.
        Printer().AddFault(SimFault::CorruptCommand("\"", 1, 0x80, 1, 0));
        // Both faults are needed. With the wrong answer alone the write would still take effect,
        // and the value read back would be the new one. They stay active until ClearFaults.
        Printer().AddFault(SimFault::Replace("\"", {std::string(1, '\0')}, 1, 0));
    }

    bool HasError(int nCode) const
    {
        const QString strCode = TLanguage::GetInstance()->TransNum(nCode);
        // value() gives an empty string for a missing entry, so shorter messages are passed over
        // without an index error. The code is looked for in its translated form, as the window
        // receives it.
        for (const QStringList& m : rig.root.popMessages)
            if (m.value(0) == "Error" && m.value(2) == strCode)
                return true;
        return false;
    }

    // The program a G-code text makes on this printer.
    std::vector<MotionCmd> ProgramOf(const QString& strGCode)
    {
        // This really runs the text on the printer and replaces its program. The expected program
        // therefore has to be made before the command under test, or it would overwrite the
        // result.
        Agent().RunGCode(strGCode);
        return Printer().With([](SimPrinterState& s) { return s.ProgramBuffer; });
    }
    std::vector<MotionCmd> Program()
    {
        return Printer().With([](SimPrinterState& s) { return s.ProgramBuffer; });
    }

    AgentRig rig;
    bool bConnected = false;
    QTimer timer;
};

bool SameProgram(const std::vector<MotionCmd>& a, const std::vector<MotionCmd>& b)
{
    // Equal sizes are checked first, as the loop indexes both programs by the length of a.
    if (a.size() != b.size())
        return false;
    // The words of an end record are drawn afresh by every program.
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].CmdType != b[i].CmdType ||
            (a[i].CmdType != kEndRecord && std::memcmp(&a[i], &b[i], sizeof(MotionCmd)) != 0))
            return false;
    return true;
}

// For failure messages: each command as its type and four words, so that two programs can be
// compared by eye.
std::string Dump(const std::vector<MotionCmd>& p)
{
    std::string s;
    for (const MotionCmd& c : p)
        s += std::to_string(c.CmdType) + ":" + std::to_string(c.Words[0]) + "," +
             std::to_string(c.Words[1]) + "," + std::to_string(c.Words[2]) + "," +
             std::to_string(c.Words[3]) + " ";
    return s;
}

QStringList Texts(const QVariantList& list)
{
    QStringList texts;
    for (const QVariant& v : list)
        texts << v.toMap()["txt"].toString();
    return texts;
}
}  // namespace

// The blocks build on each other: ABS, put on the nozzle in the second one, is why its removal is
// refused in the last one, while PLA has become free to go.
TEST(CompanionCalibration, Materials)
{
    ASSERT_TRUE(TestNetworkReady());
    CaliRig r;
    ASSERT_TRUE(r.bConnected);
    TeskAgent& a = r.Agent();
    {
        SCOPED_TRACE("the Edit... entry opens the editor and changes nothing");
        // -1 is the id that the list carries for its Edit... entry. The printer's log must show no
        // slot write for it.
        r.Run("setmat 0 -1");
        EXPECT_EQ(r.rig.root.uiCmds, QStringList{"editmat 0 -1"});
        EXPECT_EQ(r.Printer().CountCommands("\""), 0);
    }
    {
        SCOPED_TRACE("a material keeps the spool's remaining weight");
        r.rig.root.Clear();
        r.Run("setmat 0 66025");
        EXPECT_TRUE(r.rig.root.WaitUiCmd("update material"));
        const PrinterInfo info = r.Dev()->CopyPrinterInfo();
        EXPECT_EQ(info.nMaterialID[0], kAbs);
        // The old spool of 1 kg with 0.25 kg used has 0.75 kg left. That becomes the new amount,
        // and the used weight starts again at 0.
        EXPECT_NEAR(info.dMatAmount1, 0.75, 1e-6);
        EXPECT_NEAR(info.dMatUsed1, 0, 1e-9);
        EXPECT_EQ(r.Stored().nMaterialID[0], kAbs);
    }
    {
        SCOPED_TRACE("setweight writes the spool of the nozzle's material");
        r.Run("setweight 0 500");
        const PrinterInfo info = r.Dev()->CopyPrinterInfo();
        EXPECT_EQ(info.nMaterialID[0], kAbs);
        // The command takes grams and the record holds kilograms: 500 becomes 0.5.
        EXPECT_NEAR(info.dMatAmount1, 0.5, 1e-6);
    }
    {
        SCOPED_TRACE("setweight on a nozzle without a material record sends nothing");
        // Both records are emptied first, as the commands above have already written slots and
        // told the window.
        r.Printer().ClearLog();
        r.rig.root.Clear();
        r.Run("setweight 1 500");
        EXPECT_EQ(r.Printer().CountCommands("\""), 0);
        EXPECT_TRUE(r.rig.root.uiCmds.isEmpty());
    }
    {
        SCOPED_TRACE("the lists: with Edit..., as it is, the library without the printer's");
        EXPECT_EQ(Texts(a.getCurMatList(1)), (QStringList{"PLA", "ABS", "Edit..."}));
        EXPECT_EQ(a.getCurMatList(1).last().toMap()["matID"].toInt(), -1);
        EXPECT_EQ(Texts(a.getCurMatList(2)), (QStringList{"PLA", "ABS"}));
        EXPECT_TRUE(a.getCurMatList(3).isEmpty());
    }
    {
        SCOPED_TRACE("importMat of two task files, one of them missing");
        TempDir dir;
        QStringList paths;
        // The "%1" in the name is deliberate: it is a placeholder of QString::arg, so a text built
        // by chained arg calls would have the temperature or another value put into the name.
        const std::pair<const char*, int> mats[] = {{"PETG %1", 70001}, {"TPU", 70002}};
        for (const auto& m : mats)
        {
            std::unique_ptr<CPrintTask> task = MakeJobTask();
            task->m_ScanModel.m_LayerList.push_back(PartLayer(0, 0, 20, 1, 50));
            task->m_TaskInfo.Mats[0] = Material(m.first, m.second, 230);
            const std::string strPath = dir.File(std::to_string(m.second) + ".tsk");
            ASSERT_EQ(SaveTask(*task, strPath), kTaskSaveOk);
            paths << QString::fromStdString(strPath);
        }
        // Besides the two files the list holds a missing one, empty entries and /dev/zero, which
        // can be read without end. None of these may add a material or keep the import from
        // returning.
        a.importMat(paths.join(";;") + ";;" + QString::fromStdString(dir.File("none.tsk")) +
                    ";;;;/dev/zero;;");
        const QVariantList extra = a.getCurMatList(3);
        EXPECT_EQ(Texts(extra), (QStringList{"PETG %1 (230\u2103)", "TPU (230\u2103)"}));
        ASSERT_EQ(extra.size(), 2);
        EXPECT_EQ(extra[1].toMap()["matID"].toInt(), 70002);

        SCOPED_TRACE("addmat from the library; an unknown id does nothing");
        r.Run("addmat 70002");
        EXPECT_TRUE(r.rig.root.WaitUiCmd("update matlist"));
        // Loads the list afresh, so TPU has to be saved on the printer and not just added to the
        // device's copy.
        r.Dev()->LoadMaterials();
        EXPECT_EQ(Texts(a.getCurMatList(2)), (QStringList{"PLA", "ABS", "TPU"}));
        r.rig.root.Clear();
        r.Run("addmat 4242");
        EXPECT_TRUE(r.rig.root.uiCmds.isEmpty());
    }
    {
        SCOPED_TRACE("removemat: the material in use is refused, the list refreshed anyway");
        r.rig.root.Clear();
        // 66025 is ABS, which nozzle 1 has held since the second block.
        r.Run("removemat 66025");
        EXPECT_TRUE(r.rig.root.HasPopMessage("Can't Remove the material"));
        EXPECT_EQ(r.rig.root.CountUiCmd("update matlist"), 1);
        r.Run("removemat 66024");
        EXPECT_EQ(Texts(a.getCurMatList(2)), (QStringList{"ABS", "TPU"}));
    }
}

TEST(CompanionCalibration, NozzleDiameterAndScaleText)
{
    ASSERT_TRUE(TestNetworkReady());
    CaliRig r;
    ASSERT_TRUE(r.bConnected);
    TeskAgent& a = r.Agent();
    EXPECT_DOUBLE_EQ(a.getCurNozzleDia(), 0.4);
    const QVariantList sizes = a.getAvailableDia();
    ASSERT_FALSE(sizes.isEmpty());
    // Checks the form of the text against its value, 0.4 giving "0.4mm", without fixing which
    // sizes are offered.
    for (const QVariant& v : sizes)
        EXPECT_EQ(v.toMap()["txt"].toString(),
                  QString::number(v.toMap()["value"].toDouble(), 'f', 1) + "mm");
    r.Run("setdia 0.6");
    EXPECT_TRUE(r.rig.root.WaitUiCmd("update nozzle"));
    EXPECT_NEAR(r.Stored().dNozzleDiameter, 0.6, 1e-6);
    EXPECT_EQ(a.getCurErrorScaleStr(),
              "X: 0.00%  Y: 0.00%  Z: 0.00%,  XY: 0.00%  XZ: 0.00%  YZ: 0.00%");

    r.Run("disconnect " + QString::number(kNetSerialBase));
    ASSERT_TRUE(WaitFor([&] { return a.isNoCurDev(); }));
    // The printer had just been set to 0.6, so this 0.4 is a default for the time without a
    // printer and not the last value seen.
    EXPECT_DOUBLE_EQ(a.getCurNozzleDia(), 0.4);
    EXPECT_TRUE(a.getAvailableDia().isEmpty());
    EXPECT_EQ(a.getCurErrorScaleStr(), "No printer");
    EXPECT_TRUE(a.getLevelData().isEmpty());
    // Without a printer both calibration calls return -811. The twelve numbers of the second are
    // complete, so the code does not come from a short list.
    EXPECT_EQ(a.caliReset(), -811);
    EXPECT_EQ(a.caliApply("100;100;100;100;100;100;1;1;1;1;1;1"), -811);
    EXPECT_EQ(Texts(a.getCurMatList(1)), QStringList{"Edit..."});
}

TEST(CompanionCalibration, NozzleHeightDialog)
{
    ASSERT_TRUE(TestNetworkReady());
    CaliRig r;
    ASSERT_TRUE(r.bConnected);
    // Nozzle height 190 lies within the travel: the dialog stops 5 mm
    // below it, at 2/3 of X and the middle of Y of the working area.
    const std::vector<MotionCmd> expected = r.ProgramOf("TO 50 X36.3 Y0.0 Z-185.0;END");
    ASSERT_FALSE(expected.empty());
    // Emptied because making the expected program left it in the printer, where it would pass for
    // the dialog's own even if the dialog sent nothing.
    r.Printer().With([](SimPrinterState& s) { s.ProgramBuffer.clear(); });
    // The move starts here at 20 mm and ends at 185 mm, which gives the 165 mm behind the expected
    // waiting time.
    ASSERT_TRUE(r.SetPlatform(20));
    r.Run("nhdlg");
    EXPECT_EQ(r.rig.root.uiCmds, QStringList{"open nhdlg"});
    EXPECT_TRUE(SameProgram(r.Program(), expected)) << Dump(r.Program()) << "\n" << Dump(expected);
    ASSERT_TRUE(WaitFor([&] { return !r.rig.root.waits.empty(); }));
    EXPECT_EQ(r.rig.root.waits[0].nMaxTime, 33000);  // 165 mm at 2 s per 10 mm
    EXPECT_TRUE(r.rig.root.waits[0].bWaitIdle);
    EXPECT_FALSE(r.rig.root.waits[0].bProgress);
    EXPECT_EQ(r.rig.root.waits[0].strPrompt, "Platform moving");
    // The access value is 3 while the dialog is open and 1 again once it has been closed with a
    // value.
    EXPECT_EQ(r.Printer().With([](SimPrinterState& s) { return s.nAccess; }), 3);

    // Ok with 180.25: saved on the printer, the access given back.
    ASSERT_TRUE(WaitFor([&] { return r.Dev()->IsMaybeMaster(); }));
    r.Run("nhdlgquit 180.25");
    EXPECT_NEAR(r.Stored().dNozzleHeight, 180.25, 1e-4);
    EXPECT_EQ(r.Printer().With([](SimPrinterState& s) { return s.nAccess; }), 1);

    // Refused access: the warning and no dialog.
    r.rig.root.Clear();
    // With this answer the printer refuses the access, so the command has to stop before it opens
    // the dialog.
    r.Printer().With([](SimPrinterState& s) { s.nAcquireAnswer = 0; });
    r.Run("nhdlg");
    EXPECT_TRUE(r.rig.root.HasPopMessage("The printer is used by others"));
    EXPECT_TRUE(r.rig.root.uiCmds.isEmpty());
}

TEST(CompanionCalibration, BrokenAssertionsChangeNothing)
{
    ASSERT_TRUE(TestNetworkReady());
    CaliRig r;
    ASSERT_TRUE(r.bConnected);
    TeskAgent& a = r.Agent();
    AssertRecorder recorder;
    r.Run("setnh");
    r.Run("manuallevel");
    r.Run("manuallevel 0");
    r.Run("manuallevel 9");  // one height recorded, not nine
    r.Run("manuallevel 12");
    EXPECT_EQ(a.caliApply("100;100;100"), -1);
    std::vector<std::string> fired;
    for (const AssertReport& report : recorder.Reports())
        fired.push_back(report.strExpr);
    // Six calls give four reports. The two commands without a number fire the first check,
    // "manuallevel 9" the second and caliApply with three values the third. "manuallevel 0" is a
    // valid start, and step 12 is ignored without a report. The texts are the asserted
    // expressions, so renaming a variable in one of them changes this list.
    EXPECT_EQ(fired, (std::vector<std::string>{"!values.empty()", "!values.empty()",
                                               "m_LevelData.size() == kLevelPoints",
                                               "items.size() >= kCaliApplyValues"}));
    EXPECT_EQ(a.m_LevelData.size(), 1);
    const PrinterInfo info = r.Stored();
    EXPECT_NEAR(info.dNozzleHeight, kNozzleHeight, 1e-6);
}

// Step 0 drives to the first point. Step k, from 1 to 8, takes the platform's height as that of
// point k - 1 and drives on to point k. Step 9 takes the last height, saves the result and sends
// the extruder to its dock.
TEST(CompanionCalibration, ManualLevellingStoresTheGrid)
{
    ASSERT_TRUE(TestNetworkReady());
    CaliRig r;
    ASSERT_TRUE(r.bConnected);
    TeskAgent& a = r.Agent();
    // The operator gets a raw pointer, which is good as long as the rig keeps the device. It
    // supplies the points from which the expected programs are built.
    Devoperater op(r.Dev().get());
    const std::vector<LevelPoint> points = op.GetLevelPoints(true);
    ASSERT_EQ(points.size(), 9u);
    // The lowest height, 10.0, is in second place, so that taking the first or the last one as the
    // nozzle height would be noticed.
    const double heights[9] = {10.2, 10.0, 10.4, 10.1, 10.3, 10.5, 10.6, 10.7, 10.8};

    ASSERT_TRUE(r.SetPlatform(0));
    // Step 0: 10 mm below the reference (the nozzle height 190).
    const QString strFirst = QString("TO 20 Z-180.00;TO 50 X%1 Y%2;END")
                                 .arg(points[0].x, 0, 'f', 2)
                                 .arg(points[0].y, 0, 'f', 2);
    const std::vector<MotionCmd> first = r.ProgramOf(strFirst);
    r.Run("leveldlg");
    EXPECT_EQ(r.rig.root.uiCmds, QStringList{"open leveldlg"});
    r.Run("manuallevel 0");
    EXPECT_TRUE(SameProgram(r.Program(), first));
    ASSERT_EQ(r.rig.root.waits.size(), 1u);
    // From 0 to 180 mm at 2 s per 10 mm takes 36 s, and 20 s are added for the move across.
    EXPECT_EQ(r.rig.root.waits[0].nMaxTime, 56000);
    EXPECT_EQ(r.rig.root.waits[0].strPrompt, "Extruder moving");

    for (int k = 1; k <= 9; ++k)
    {
        SCOPED_TRACE(k);
        // The height has to be set and seen by the poller before the step, because the step
        // records it for the point reached last.
        ASSERT_TRUE(r.SetPlatform(heights[k - 1]));
        r.rig.root.waits.clear();
        if (k < 9)
        {
            // Each next point starts 1 mm below the height set for the last.
            const QString strNext = QString("TO 20 Z%1;TO 50 X%2 Y%3;END")
                                        .arg(-(heights[k - 1] - 1), 0, 'f', 2)
                                        .arg(points[size_t(k)].x, 0, 'f', 2)
                                        .arg(points[size_t(k)].y, 0, 'f', 2);
            const std::vector<MotionCmd> next = r.ProgramOf(strNext);
            r.Run(QString("manuallevel %1").arg(k));
            EXPECT_TRUE(SameProgram(r.Program(), next));
            ASSERT_EQ(r.rig.root.waits.size(), 1u);
            // The platform moves 1 mm, which is 0.2 s, plus the same 20 s for the move across.
            EXPECT_EQ(r.rig.root.waits[0].nMaxTime, 20200);
        }
        else
        {
            r.Run("manuallevel 9");
            ASSERT_EQ(r.rig.root.waits.size(), 1u);
            EXPECT_EQ(r.rig.root.waits[0].nMaxTime, 20000);
            EXPECT_EQ(r.rig.root.waits[0].strPrompt, "Go to dock");
        }
    }
    EXPECT_TRUE(r.rig.root.WaitUiCmd("update printertab"));
    const PrinterInfo info = r.Stored();
    // The lowest of the nine heights becomes the nozzle height, and the grid holds what the others
    // lie above it: 10.2 gives 0.2 for point 0.
    EXPECT_NEAR(info.dNozzleHeight, 10.0, 1e-4);
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(info.dLevelGrid[i], heights[i] - 10.0, 1e-4) << i;

    const QVariantList view = a.getLevelData();
    // The view is a grid of 5 by 5 in which the 3 by 3 points take every second row and column.
    // Point 4 in the middle lands at 2 * 5 + 2 = 12. The cells between are empty strings.
    ASSERT_EQ(view.size(), 25);
    QStringList filled;
    for (int j = 0; j < 25; ++j)
        if (!view[j].toString().isEmpty())
            filled << QString::number(j);
    EXPECT_EQ(filled.join(' '), "0 2 4 10 12 14 20 22 24");
    EXPECT_EQ(view[0].toString(), "0.2");
    EXPECT_EQ(view[2].toString(), "0.0");
    EXPECT_EQ(view[24].toString(), "0.8");

    // Closing the dialog gives the access back, as the nozzle height dialog does.
    r.Run("leveldlgquit 30");
    EXPECT_EQ(r.Printer().With([](SimPrinterState& s) { return s.nAccess; }), 1);
    r.rig.root.Clear();
    r.Run("resetlevel");
    EXPECT_TRUE(r.rig.root.WaitUiCmd("update printertab"));
    const PrinterInfo reset = r.Stored();
    for (double v : reset.dLevelGrid)
        EXPECT_EQ(v, 0);
}

TEST(CompanionCalibration, AutomaticOperationsEndThroughTheTick)
{
    ASSERT_TRUE(TestNetworkReady());
    CaliRig r;
    ASSERT_TRUE(r.bConnected);
    TeskAgent& a = r.Agent();
    ASSERT_TRUE(WaitFor([&] { return r.Dev()->IsMaybeMaster(); }));
    r.Run("autonh");
    EXPECT_EQ(a.m_OperaterMap.size(), 1u);
    r.Run("autolevel");  // a second operation on the printer is ignored
    // A finished operation is taken out of the map by checkOperator, so the empty map is the sign
    // that it has ended.
    EXPECT_TRUE(WaitFor([&] { return a.m_OperaterMap.empty(); }, 20000));
    // The measurement may succeed or fail on the simulated printer. Either is accepted, as long as
    // the window hears of it by the end command or by a message.
    EXPECT_TRUE(r.rig.root.CountUiCmd("autonhend") == 1 || !r.rig.root.popMessages.empty());
    EXPECT_EQ(r.rig.root.CountUiCmd("autolevelend"), 0);

    r.rig.root.Clear();
    // With the map empty the same command that was ignored before is accepted.
    r.Run("autolevel");
    EXPECT_TRUE(WaitFor([&] { return a.m_OperaterMap.empty(); }, 20000));
    EXPECT_TRUE(r.rig.root.CountUiCmd("autolevelend") == 1 || !r.rig.root.popMessages.empty());
}

TEST(CompanionCalibration, Calibration)
{
    ASSERT_TRUE(TestNetworkReady());
    CaliRig r;
    ASSERT_TRUE(r.bConnected);
    TeskAgent& a = r.Agent();
    r.Run("calibratedlg");
    EXPECT_EQ(r.rig.root.uiCmds, QStringList{"open calibratedlg"});
    // Empty fields read 0: every axis stays as it is.
    EXPECT_EQ(a.caliApply(";;;;;;;;;;;"), 0);
    EXPECT_EQ(r.Stored().AxisScaleError.XScaleError, 0);
    // A designed size of 0 with a measured one is refused with the axis's code.
    EXPECT_EQ(a.caliApply("0;99;;;;;;;;;;"), -2202);
    // X measured 1 % short; Y measured 0 stays as it is; "80,5" is no number.
    EXPECT_EQ(a.caliApply("100;99;100;0;100;80,5;50;50;50;50;50;50"), 0);
    const AxisScaleErrors e = r.Stored().AxisScaleError;
    // The error is measured / designed - 1, so 99 / 100 - 1 = -0.01, which the text below shows as
    // -1.00%.
    EXPECT_NEAR(e.XScaleError, -0.01, 1e-9);
    EXPECT_EQ(e.YScaleError, 0);
    EXPECT_EQ(e.ZScaleError, 0);
    EXPECT_EQ(a.getCurErrorScaleStr(),
              "X: -1.00%  Y: 0.00%  Z: 0.00%,  XY: 0.00%  XZ: 0.00%  YZ: 0.00%");
    EXPECT_EQ(a.caliReset(), 0);
    EXPECT_EQ(r.Stored().AxisScaleError.XScaleError, 0);
}

// One failing save: the command, the updates to wait for and the field it would have changed.
// value turns ids and measures alike into a double, so one comparison serves the whole table.
struct SaveFailureCase
{
    const char* szCmd;
    int nTabUpdates;  // "update printertab" of the command itself and of the read-back
    std::function<double(const PrinterInfo&)> value;
};

TEST(CompanionCalibration, FailedSavesShowTheErrorAndThePrinterValue)
{
    ASSERT_TRUE(TestNetworkReady());
    // Most commands tell the window of the tab just once, when the printer's record has been read
    // back. resetlevel also sends its own update, hence 2.
    const SaveFailureCase cases[] = {
        {"setnh 123", 1, [](const PrinterInfo& i) { return i.dNozzleHeight; }},
        {"setdia 0.8", 1, [](const PrinterInfo& i) { return i.dNozzleDiameter; }},
        {"setmat 0 66025", 1, [](const PrinterInfo& i) { return double(i.nMaterialID[0]); }},
        {"setweight 0 300", 1, [](const PrinterInfo& i) { return i.dMatAmount1; }},
        {"resetlevel", 2, [](const PrinterInfo& i) { return i.dLevelGrid[4]; }},
    };
    for (const SaveFailureCase& c : cases)
    {
        SCOPED_TRACE(c.szCmd);
        // A fresh rig for each row, because the faults set below stay active and would spoil the
        // setup of the next one.
        CaliRig r;
        ASSERT_TRUE(r.bConnected);
        PrinterInfo before = r.Dev()->CopyPrinterInfo();
        // The grid is otherwise flat, and a failed reset to 0 could not be told from one that
        // worked.
        before.dLevelGrid[4] = 0.5;
        ASSERT_EQ(r.Dev()->SavePrinterParams(before), 1);
        // Taken from the printer again, so that it carries the printer's own rounding. The exact
        // comparison at the end depends on that.
        before = r.Stored();
        ASSERT_TRUE(WaitFor([&] { return r.Dev()->IsMaybeMaster(); }));
        // Set after the preparing save, which would fail as well.
        r.FailSlotWrites();
        r.Run(c.szCmd);
        EXPECT_TRUE(r.HasError(-3));
        ASSERT_TRUE(
            WaitFor([&] { return r.rig.root.CountUiCmd("update printertab") == c.nTabUpdates; }));
        // The worker that reads the record back has to be done before the copy is looked at.
        // Stored() is avoided here, since its own sync would hide a read-back that did not happen.
        r.JoinWorkers();
        // The window reads the record the printer holds.
        EXPECT_DOUBLE_EQ(c.value(r.Dev()->CopyPrinterInfo()), c.value(before));
    }
    {
        SCOPED_TRACE("addmat and the ninth levelling step");
        CaliRig r;
        ASSERT_TRUE(r.bConnected);
        // Puts the material straight into the agent's library, so no task file has to be imported
        // first.
        r.Agent().m_MaterialMap[70009] = Material("NEW", 70009, 200);
        r.FailSlotWrites();
        r.Run("addmat 70009");
        EXPECT_TRUE(r.HasError(-3));
        ASSERT_TRUE(r.rig.root.WaitUiCmd("update printertab"));
        // The faults and the recorded updates of addmat must not count towards the levelling.
        r.Printer().ClearFaults();
        r.rig.root.Clear();
        // The platform is not moved here. Nine recorded heights are enough to let step 9 get as
        // far as its save.
        for (int k = 0; k < 9; ++k)
            r.Run(QString("manuallevel %1").arg(k));
        r.FailSlotWrites();
        r.Run("manuallevel 9");
        EXPECT_TRUE(r.HasError(-3));
        ASSERT_TRUE(WaitFor([&] { return r.rig.root.CountUiCmd("update printertab") >= 2; }));
        // Back at 190, the printer's value, and not at the height the levelling had worked out.
        EXPECT_NEAR(r.Dev()->CopyPrinterInfo().dNozzleHeight, kNozzleHeight, 1e-6);
    }
}
