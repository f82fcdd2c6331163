// Device operations against the simulated printer: pause, resume and stop
// on both firmware kinds, sending print tasks as files or as a motion
// program, and the can-print check.

#include "comm/devoperater.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <functional>

#include "PathPlan/PrintJob.h"
#include "PathPlan/ctask.h"
#include "foundation/binio.h"
#include "foundation/saturate.h"
#include "foundation/widepath.h"
#include "tests/PathPlan/job_fixtures.h"
#include "tests/PathPlan/task_fixtures.h"
#include "tests/comm/comm_fixtures.h"
#include "tests/support/assert_recorder.h"

namespace
{

// Words[0] holds the position and Words[1] the tag, so a record that is out of order or comes from
// another program differs in its bytes when Same compares it.
std::vector<MotionCmd> Records(size_t n, uint32_t nTag)
{
    std::vector<MotionCmd> cmds(n);
    for (size_t i = 0; i < n; ++i)
    {
        cmds[i].CmdType = OUTCOMMAND;
        cmds[i].Words[0] = static_cast<uint32_t>(i);
        cmds[i].Words[1] = nTag;
        cmds[i].Words[2] = cmds[i].Words[3] = 0;
    }
    return cmds;
}

// Compares every byte of the record, the words a command doesn't use included, so the filler words
// of both sides must match as well.
bool Same(const MotionCmd& a, const MotionCmd& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Task files in a folder of their own.
struct TaskFolder
{
    // The folder and its files are deleted with this object, so it must outlive each use of a path
    // that Save returned.
    QTemporaryDir dir;

    // A task of nLayers part layers of about nPoints points each.
    std::u16string Save(const std::string& strName, int nLayers = 2, int nPoints = 300,
                        int nFlags = kTaskFlagNoRaft)
    {
        std::unique_ptr<CPrintTask> task = MakeJobTask(nFlags);
        // Layer numbers start at 1, and each layer is added before the save because the file is
        // all that the tests use: the task itself is freed on return.
        for (int l = 1; l <= nLayers; ++l)
            task->m_ScanModel.m_LayerList.push_back(PartLayer(0, 0, 20, l, nPoints));
        const std::string strPath = dir.filePath(QString::fromStdString(strName)).toStdString();
        EXPECT_EQ(SaveTask(*task, strPath), kTaskSaveOk);
        return Utf8ToWidePath(strPath);
    }
    std::u16string Path() const { return dir.path().toStdU16String(); }
    QStringList Entries() const
    {
        // Hidden entries are listed too, so a leftover whose name begins with a dot is not missed.
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }
};

// A printer the tasks of MakeJobTask fit: model 10110, nozzle 0.4, their
// material on extruder 0 with plenty loaded.
void FitTasks(SimRig& rig)
{
    // Firmware above 350 counts the material itself: 2000 kg loaded.
    rig.printer.With([](SimPrinterState& s) { s.MaterialCounters[4] = 2000000000; });
    PrinterInfo params;
    params.nMaterialID[0] = 66024;
    params.dMatAmount1 = 1000;
    params.dNozzleDiameter = 0.4;
    params.dNozzleHeight = 190;
    // The values are saved to the printer and then loaded into the device's own copy, so both
    // sides agree. A failed ASSERT leaves only this function; the calling test goes on.
    ASSERT_EQ(rig.dev.SavePrinterParams(params), 1);
    ASSERT_EQ(rig.dev.LoadPrinterParams(rig.dev.m_PrinterInfo, true), 1);
    // Drops the commands of the save and load, so that later counts start with the operation under
    // test.
    rig.printer.ClearLog();
}

SimPrinterConfig ClassicFitting(int nFirmware)
{
    SimPrinterConfig config = SimPrinterConfig::Classic(55, nFirmware);
    config.nPrinterType = 10110;
    return config;
}

SimPrinterConfig ExtendedFitting(int32_t nSysVersion)
{
    SimPrinterConfig config = SimPrinterConfig::Extended(123, nSysVersion);
    config.nPrinterType = 10110;
    return config;
}

// --- pause, resume, stop --------------------------------------------------------------------

struct OperationCase
{
    const char* szName;
    // True runs the row on the extended printer at 0x10505, false on the classic one at firmware
    // 345.
    bool bCorvid;
    // Called without a null check, so each row needs one, while check may be null. It runs after
    // Identify and before the log is cleared, so commands it causes are not counted.
    std::function<void(SimRig&)> setup;
    std::function<int(Devoperater&)> run;
    int nResult;
    std::function<void(SimRig&)> check;
};

int Pause(Devoperater& op)
{
    return op.PausePrint(30);
}
int Resume(Devoperater& op)
{
    return op.ResumePrint();
}
int Stop(Devoperater& op)
{
    return op.StopPrint();
}

// Variable 16 holds the job's state. In the rows below 1 is ready, 2 is printing and 3 is paused,
// so a classic pause takes it from 2 to 3 and a stop takes it to 1.
void JobState(SimRig& rig, int nState)
{
    rig.printer.SetVar(16, nState);
}

const OperationCase kOperations[] = {
    {"pause when not printing", false, [](SimRig& r) { JobState(r, 1); }, Pause, -802,
     [](SimRig& r) { EXPECT_EQ(r.Sent().size(), 1u); }},
    {"pause when not printing, extended", true, [](SimRig& r) { JobState(r, 3); }, Pause, -802,
     [](SimRig& r) { EXPECT_EQ(r.Sent().size(), 1u); }},
    {"classic pause", false, [](SimRig& r) { JobState(r, 2); }, Pause, 0,
     [](SimRig& r)
     {
         // The three steps of a classic pause each leave a trace: 'P' changes the state, 'S' is
         // sent once, and the platform ends at -40.
         EXPECT_EQ(r.printer.Var(16), 3);
         EXPECT_EQ(r.printer.CountCommands("P"), 1);
         EXPECT_EQ(r.printer.CountCommands("S"), 1);
         EXPECT_DOUBLE_EQ(r.printer.PlatformHeight(), -40.0);
     }},
    {"classic pause whose idle wait fails", false,
     [](SimRig& r)
     {
         JobState(r, 2);
         // Variable 0 answers 2, the busy value, so the wait for idle can't succeed.
         r.printer.ScriptVar(0, {2});
     },
     Pause, -3101,
     [](SimRig& r)
     {
         // The wait lies between 'S' and the platform move: the job is already paused and 'S' is
         // sent, but no 'j' follows and the height stays 0. The failure doesn't undo the pause.
         EXPECT_EQ(r.printer.Var(16), 3);
         EXPECT_EQ(r.printer.CountCommands("S"), 1);
         EXPECT_EQ(r.printer.CountCommands("j"), 0);
         EXPECT_DOUBLE_EQ(r.printer.PlatformHeight(), 0.0);
     }},
    {"classic pause refused", false,
     [](SimRig& r)
     {
         JobState(r, 2);
         // The 'P' is not written in full, so the pause ends before its next step and 'S' is never
         // sent.
         r.dev.ShortWrite("P");
     },
     Pause, -1302, [](SimRig& r) { EXPECT_EQ(r.printer.CountCommands("S"), 0); }},
    {"extended pause", true, [](SimRig& r) { JobState(r, 2); }, Pause, 0,
     [](SimRig& r) {
         EXPECT_EQ(r.printer.CountCommands(Bytes({'E', '"', 1})), 1);
     }},
    {"extended pause refused", true,
     [](SimRig& r)
     {
         JobState(r, 2);
         // A refusal in the answer is mapped to the pause's own code: the printer says -4 and the
         // caller gets -1301. An operation that starts and then fails, as in the next row, hands
         // its own -33 through.
         r.printer.AddFault(SimFault::Replace(Bytes({'E', '"'}), {StandardAnswer('"', -4)}));
     },
     Pause, -1301, nullptr},
    {"extended pause whose operation fails", true,
     [](SimRig& r)
     {
         JobState(r, 2);
         r.printer.ScriptOperation(312, {1, -33});
     },
     Pause, -33, nullptr},
    {"resume when not paused", false, [](SimRig& r) { JobState(r, 2); }, Resume, -803,
     [](SimRig& r) { EXPECT_EQ(r.Sent().size(), 1u); }},
    {"resume when busy", false,
     [](SimRig& r)
     {
         // State 3 passes the check for a paused job, so it is the busy value in variable 0 that
         // gives -815.
         JobState(r, 3);
         r.printer.SetVar(0, 2);
     },
     Resume, -815, nullptr},
    {"resume when busy, extended", true,
     [](SimRig& r)
     {
         JobState(r, 3);
         r.printer.SetVar(0, 2);
     },
     Resume, -815, nullptr},
    {"resume without filament", false,
     [](SimRig& r)
     {
         JobState(r, 3);
         // Bit 0x100 of variable 49 makes the resume look at input port 0, where 1 means no
         // filament. Both are needed for -900: the next row sets the port without the bit and
         // resumes.
         r.printer.SetVar(49, 0x100);
         r.printer.With([](SimPrinterState& s) { s.InPorts[0] = 1; });
     },
     Resume, -900, nullptr},
    {"resume skips the filament port without the sensor bit", false,
     [](SimRig& r)
     {
         JobState(r, 3);
         r.printer.With([](SimPrinterState& s) { s.InPorts[0] = 1; });
         r.printer.SetVar(18, 1);
         // The answers to successive reads of variable 0. The last one decides: a final 2 counts
         // as running, while the row "resume that never runs" differs only in ending with 3 and
         // gets -1202.
         r.printer.ScriptVar(0, {3, 3, 2, 2, 2});
     },
     Resume, 0,
     [](SimRig& r)
     {
         // Without the sensor bit the port isn't even queried, so its value can't stop the resume.
         EXPECT_EQ(r.printer.CountCommands(Bytes({'I', '0'})), 0);
         EXPECT_EQ(r.printer.Var(16), 2);
         EXPECT_EQ(r.printer.Var(20), 1);
         EXPECT_EQ(r.printer.Var(21), 1);
         EXPECT_EQ(r.printer.Var(56), 1);
     }},
    {"resume with the door open", false,
     [](SimRig& r)
     {
         JobState(r, 3);
         // Input port 3 at 1 is an open door. It is checked before 'X' is sent, so nothing starts
         // to move.
         r.printer.With([](SimPrinterState& s) { s.InPorts[3] = 1; });
     },
     Resume, -801, [](SimRig& r) { EXPECT_EQ(r.printer.CountCommands("X"), 0); }},
    {"resume whose door read fails counts it open", false,
     [](SimRig& r)
     {
         JobState(r, 3);
         // The door query gets no answer, and an unknown door is treated like an open one: the
         // result is the same -801.
         r.printer.AddFault(SimFault::Drop(Bytes({'I', '3'})));
     },
     Resume, -801, nullptr},
    {"resume that never runs", false,
     [](SimRig& r)
     {
         JobState(r, 3);
         r.printer.SetVar(18, 1);
         r.printer.ScriptVar(0, {3, 3, 2, 2, 3});
     },
     Resume, -1202, [](SimRig& r) { EXPECT_EQ(r.printer.Var(16), 3); }},
    {"resume whose 'X' fails", false,
     [](SimRig& r)
     {
         JobState(r, 3);
         r.printer.SetVar(18, 1);
         // A failed 'X' and a job that never starts running give the same -1202, so callers can't
         // tell them apart by the code.
         r.dev.ShortWrite("X");
     },
     Resume, -1202, nullptr},
    {"extended resume", true, [](SimRig& r) { JobState(r, 3); }, Resume, 0,
     [](SimRig& r) { EXPECT_EQ(r.printer.Var(16), 2); }},
    {"stop when ready", false, [](SimRig& r) { JobState(r, 1); }, Stop, 0,
     [](SimRig& r)
     {
         // The status read only.
         for (const std::string& cmd : r.Sent())
             EXPECT_TRUE(cmd[0] == 'r' || cmd[0] == 'v') << cmd;
         // Command letters are case-sensitive: 'v' is among the reads allowed above, while 'V'
         // must not be sent at all.
         EXPECT_EQ(r.printer.CountCommands("V"), 0);
     }},
    {"stop when ready, extended", true, [](SimRig& r) { JobState(r, 1); }, Stop, 0,
     [](SimRig& r) {
         EXPECT_EQ(r.printer.CountCommands(Bytes({'E', '"'})), 0);
     }},
    {"classic stop", false,
     [](SimRig& r)
     {
         JobState(r, 2);
         // Set beforehand so that the check can see the stop clear it; a variable that was 0 from
         // the start would prove nothing.
         r.printer.SetVar(22, 1);
     },
     Stop, 0,
     [](SimRig& r)
     {
         EXPECT_EQ(r.printer.Var(16), 1);
         EXPECT_EQ(r.printer.Var(22), 0);
         EXPECT_EQ(r.printer.CountCommands(Bytes({'L', '3'})), 1);
     }},
    {"classic stop that never idles", false,
     [](SimRig& r)
     {
         JobState(r, 3);
         r.printer.ScriptVar(0, {2});
     },
     Stop, -1400, nullptr},
    {"extended stop", true, [](SimRig& r) { JobState(r, 2); }, Stop, 0,
     [](SimRig& r) {
         // Pause and stop share the bytes 'E' and '"' and differ in the third: 1 pauses and 2
         // stops.
         EXPECT_EQ(r.printer.CountCommands(Bytes({'E', '"', 2})), 1);
     }},
    {"extended stop refused", true,
     [](SimRig& r)
     {
         JobState(r, 2);
         r.printer.AddFault(SimFault::Drop(Bytes({'E', '"'})));
     },
     Stop, -1401, nullptr},
};

TEST(CommDevoperater, PauseResumeStop)
{
    for (const OperationCase& c : kOperations)
    {
        SCOPED_TRACE(c.szName);
        SimRig rig(c.bCorvid ? SimPrinterConfig::Extended(123, 0x10505)
                             : SimPrinterConfig::Classic(55, 345));
        rig.Identify();
        c.setup(rig);
        // The log is cleared last, so Sent() and the counts in check hold only what the operation
        // itself sent.
        rig.printer.ClearLog();
        Devoperater op(&rig.dev);
        EXPECT_EQ(op.m_nResult, 1);
        // Only one capture of stdout can be active at a time, so each one is ended before the next
        // row starts its own. The captured text is dropped.
        testing::internal::CaptureStdout();
        EXPECT_EQ(c.run(op), c.nResult);
        testing::internal::GetCapturedStdout();
        if (c.check)
            c.check(rig);
    }
}

// --- sending tasks to extended firmware -------------------------------------------------------

struct PrintCase
{
    const char* szName;
    int32_t nSysVersion;
    bool bPrint;
    bool bOneByOne;
    std::function<void(SimRig&)> setup;
    int nResult;
    std::function<void(SimRig&)> check;
};

// The variable number goes out little-endian: 261 is 0x105, so the last four bytes are 5, 1, 0, 0.
std::string SysVarQuery(int32_t nVar)
{
    return Bytes({'E', 'F'}) + I32(1) + I32(nVar);
}

const PrintCase kPrintCases[] = {
    {"one archive at 0x10504", 0x10504, false, false, nullptr, 0,
     [](SimRig& r)
     {
         // Below 0x10505 both files travel in one archive: one transfer and one job that holds two
         // tasks. Variable 261 isn't queried because nothing is to be printed.
         EXPECT_EQ(r.printer.CountCommands(Bytes({'E', '<'})), 1);
         EXPECT_EQ(r.printer.CountCommands(Bytes({'E', '='})), 1);
         EXPECT_EQ(r.printer.CountCommands(Bytes({'E', '?'})), 0);
         EXPECT_EQ(r.printer.CountCommands(SysVarQuery(261)), 0);
         const auto jobs = r.printer.With([](SimPrinterState& s) { return s.Jobs; });
         ASSERT_EQ(jobs.size(), 1u);
         EXPECT_EQ(jobs[0].Tasks.size(), 2u);
     }},
    {"separate tasks at 0x10505", 0x10505, false, false, nullptr, 0,
     [](SimRig& r)
     {
         // The same call one version later sends each file by itself, so there are two transfers,
         // each with an 'E?' command, where the archive had none.
         EXPECT_EQ(r.printer.CountCommands(Bytes({'E', '<'})), 2);
         EXPECT_EQ(r.printer.CountCommands(Bytes({'E', '?'})), 2);
         EXPECT_EQ(r.printer.CountCommands(Bytes({'E', 0x40, 2})), 1);
         EXPECT_EQ(r.printer.CountCommands(SysVarQuery(261)), 0);
     }},
    {"one by one", 0x10504, false, true, nullptr, 0,
     [](SimRig& r)
     {
         // One by one overrides the archive: the version is the one that packs both files
         // together, yet two jobs of their own result.
         EXPECT_EQ(r.printer.CountCommands(Bytes({'E', '='})), 2);
         EXPECT_EQ(r.printer.With([](SimPrinterState& s) { return s.Jobs.size(); }), 2u);
     }},
    {"printed", 0x10505, true, false, nullptr, 0,
     [](SimRig& r)
     {
         // Printing adds two steps after the transfer: variable 261 is read for the job id, and
         // then 'E!' starts the job, which sets state 2.
         EXPECT_EQ(r.printer.CountCommands(SysVarQuery(261)), 1);
         EXPECT_EQ(r.printer.CountCommands(Bytes({'E', '!'}) + I32(1)), 1);
         EXPECT_EQ(r.printer.Var(16), 2);
     }},
    {"no job id", 0x10505, true, false,
     [](SimRig& r) {
         // The answer is well formed, with length 4 and value 0, so it is the zero id and not a
         // failed read that ends the print with -1603.
         r.printer.AddFault(
             SimFault::Replace(SysVarQuery(261), {Bytes({'E', 'F'}) + I32(4) + I32(0)}));
     },
     -1603,
     [](SimRig& r) {
         EXPECT_EQ(r.printer.CountCommands(Bytes({'E', '!'})), 0);
     }},
    {"not ready", 0x10505, true, false, [](SimRig& r) { r.printer.SetVar(16, 2); }, -1501,
     [](SimRig& r) {
         EXPECT_EQ(r.printer.CountCommands(Bytes({'E', '!'})), 0);
     }},
    {"the archive's transfer fails", 0x10504, false, false,
     [](SimRig& r) {
         r.printer.AddFault(SimFault::Drop(Bytes({'E', '<'})));
     },
     kCommReadFailed, nullptr},
    {"stopped while packing", 0x10504, false, false, [](SimRig& r) { r.dev.m_bStop = 1; }, -9,
     [](SimRig& r) {
         EXPECT_EQ(r.printer.CountCommands(Bytes({'E', '<'})), 0);
     }},
};

TEST(CommDevoperater, PrintTasksOnExtendedFirmware)
{
    for (const PrintCase& c : kPrintCases)
    {
        SCOPED_TRACE(c.szName);
        TaskFolder tasks;
        const std::vector<std::u16string> files = {tasks.Save("a.tsk", 1, 50),
                                                   tasks.Save("b.tsk", 1, 50)};
        // Kept apart from the folder of the task files, so that the check at the end can demand an
        // empty folder.
        QTemporaryDir temp;
        SimRig rig(ExtendedFitting(c.nSysVersion));
        rig.Identify();
        if (c.setup)
            c.setup(rig);
        Devoperater op(&rig.dev);
        AssertRecorder reports;
        testing::internal::CaptureStdout();
        // The flags after the slot number are print, stream, a fixed 1 and one by one. Stream
        // stays false here because these cases send files.
        EXPECT_EQ(
            op.PrintTasks(files, temp.path().toStdU16String(), 9, c.bPrint, false, 1, c.bOneByOne),
            c.nResult);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(reports.Total(), 0);
        if (c.check)
            c.check(rig);
        // No archive and no folder of one stays behind.
        EXPECT_TRUE(QDir(temp.path())
                        .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                        .isEmpty());
    }
}

TEST(CommDevoperater, ArchiveFolderThatCannotBeMade)
{
    TaskFolder tasks;
    // This version is needed for the case: only an archive needs a folder to be made, and 0x10505
    // would send the files one at a time.
    SimRig rig(ExtendedFitting(0x10504));
    rig.Identify();
    Devoperater op(&rig.dev);
    testing::internal::CaptureStdout();
    EXPECT_EQ(op.PrintTasks({tasks.Save("a.tsk", 1, 10)}, u"/nonexistent/folder", 9, false, false,
                            1, false),
              -3650);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(rig.printer.CountCommands(Bytes({'E', '<'})), 0);
}

TEST(CommDevoperater, IsCanPrintTasks)
{
    TaskFolder tasks;
    const std::u16string good = tasks.Save("a.tsk", 1, 10);
    SimRig rig(ClassicFitting(345));
    FitTasks(rig);
    Devoperater op(&rig.dev);
    std::vector<MaterialRecord> materials;
    double dAmount = 0;
    // The file is passed twice, but both uses of material 66024 are merged into one record, which
    // is why a single entry is expected below.
    EXPECT_EQ(op.IsCanPrintTasks({good, good}, materials, dAmount), 0);
    ASSERT_EQ(materials.size(), 1u);
    EXPECT_EQ(materials[0].nMaterialID, 66024);
    EXPECT_EQ(dAmount, 10.0);

    testing::internal::CaptureStdout();
    EXPECT_EQ(op.IsCanPrintTasks({good, tasks.Path() + u"/missing.tsk"}, materials, dAmount),
              -1006);
    testing::internal::GetCapturedStdout();

    // Changes only the device's own copy of the printer data, which is enough for the check to
    // find material 5 where the task needs 66024.
    rig.dev.UpdatePrinterInfo([](PrinterInfo& info) { info.nMaterialID[0] = 5; });
    testing::internal::CaptureStdout();
    EXPECT_EQ(op.IsCanPrintTasks({good}, materials, dAmount), kJobMaterial1);
    testing::internal::GetCapturedStdout();
}

// --- a classic print end to end -----------------------------------------------------------------

// The job the operation makes, built again the same way.
struct ReferenceJob
{
    // Declared before the job so that the job is destroyed first: MakeJob gets plain pointers to
    // these tasks, and they must outlive it.
    std::vector<std::unique_ptr<CPrintTask>> tasks;
    CPrintJob job;
};

// Repeats the operation's steps with the same printer data, so that tests can compare the stored
// program record by record. Callers must seed the motion word source before this and again before
// the real print.
void BuildReference(SimRig& rig, const std::vector<std::u16string>& files, ReferenceJob& ref)
{
    PrintTaskList list;
    for (const std::u16string& file : files)
    {
        ref.tasks.push_back(std::make_unique<CPrintTask>());
        ASSERT_EQ(ref.tasks.back()->LoadFile(file, 0), kTaskLoadOk);
        list.push_back(ref.tasks.back().get());
    }
    const PrinterInfo info = rig.dev.CopyPrinterInfo();
    CJobMaker maker;
    maker.SetPrinterConfig(info);
    ASSERT_EQ(maker.MakeJob(list, &ref.job), kJobOk);
    // MakeJob may append tasks of its own to the list. Those behind the loaded files are taken
    // over here so that they are freed: one file with a raft gives a list of two, and the second
    // is adopted.
    for (auto it = std::next(list.begin(), static_cast<std::ptrdiff_t>(files.size()));
         it != list.end(); ++it)
        ref.tasks.emplace_back(*it);
    // Firmware above 346 has its stored programs read into the job before it is generated. Older
    // firmware gets them inserted while the program is sent.
    if (info.nFirmwareVer > 346)
    {
        MotionCmd tables[3][64];
        const int programs[3] = {2, 5, 6};
        for (int t = 0; t < 3; ++t)
        {
            const std::vector<MotionCmd> stored =
                rig.printer.With([&](SimPrinterState& s) { return s.StoredPrograms[programs[t]]; });
            std::copy(stored.begin(), stored.end(), tables[t]);
            // A type of -1 marks the end of a table, so a stored program may have at most 63
            // records. The rig's have 4, 5 and 6.
            tables[t][stored.size()].CmdType = -1;
        }
        ref.job.LoadParamTables(tables[0], tables[1], tables[2]);
    }
    // Must be set before CreatePrintJob, which cuts the paths while it generates the commands.
    if (info.nFirmwareVer <= 331)
        ref.job.m_nPathLimit = 120;
    ref.job.m_Commands.Reset(0, 0);
    ASSERT_EQ(ref.job.CreatePrintJob(info), kJobGenerated);
}

struct ClassicRig : SimRig
{
    explicit ClassicRig(int nFirmware) : SimRig(ClassicFitting(nFirmware))
    {
        FitTasks(*this);
        printer.With(
            [](SimPrinterState& s)
            {
                // The three programs differ in length and carry their own number as tag, so a
                // mix-up between them shows in both size and content.
                s.StoredPrograms[2] = Records(4, 2);
                s.StoredPrograms[5] = Records(5, 5);
                s.StoredPrograms[6] = Records(6, 6);
                s.bLogCommands = true;
            });
    }
    // The contents of every write to a slot, in order.
    std::vector<std::string> SlotWrites(int nSlot)
    {
        std::vector<std::string> writes;
        // Keeps only commands long enough to hold a full 60-byte content after the three leading
        // bytes. The slot byte is read as unsigned because a plain char may turn values above 127
        // negative.
        for (const std::string& cmd : Sent())
            if (cmd.size() >= 63 && cmd[0] == '"' && static_cast<uint8_t>(cmd[1]) == nSlot)
                writes.push_back(cmd.substr(3, 60));
        return writes;
    }
};

TEST(CommClassicPrint, EndToEnd)
{
    TaskFolder folder;
    // Mode 3 and the preheat option; with a raft, which the job maker adds
    // as one more task.
    const int nFlags = (3 << kTaskFlagSpecialModeShift) | kTaskFlagPreheat;
    // The flags replace Save's default, which turns the raft off. The six layers of 1200 points
    // are there to make the program longer than one block of 7000 commands.
    const std::vector<std::u16string> files = {folder.Save("part.tsk", 6, 1200, nFlags)};
    ClassicRig rig(360);
    rig.dev.SeedFillerWords(7);
    ReferenceJob ref;
    ThreadMotionWordSource().Seed(99);
    BuildReference(rig, files, ref);
    // Building the reference used up numbers from this source. The same seed restarts the
    // sequence, so the operation draws the same words and the programs can match byte for byte.
    ThreadMotionWordSource().Seed(99);

    Devoperater op(&rig.dev);
    AssertRecorder reports;
    testing::internal::CaptureStdout();
    // Slot 12 is asked for, but the program ends up in slot 9, and its header in 100 + 9 = 109.
    EXPECT_EQ(op.PrintTasks(files, folder.Path(), 12, true, false, 1, false), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(reports.Total(), 0);

    // Slot 109: first marked not valid, then the final header.
    const std::vector<std::string> headers = rig.SlotWrites(109);
    ASSERT_EQ(headers.size(), 2u);
    // Byte 0 clear: not valid; no time, amount or name.
    EXPECT_EQ(headers[0].substr(0, 7), std::string(7, '\0'));
    EXPECT_EQ(headers[0].substr(13), std::string(47, '\0'));
    const std::string& h = headers[1];
    EXPECT_EQ(static_cast<uint8_t>(h[0]), 0x80);
    // The layer height is stored in hundredths of a millimetre.
    EXPECT_EQ(static_cast<uint8_t>(h[1]), 20);  // 0.2 mm
    EXPECT_EQ(static_cast<uint8_t>(h[2]), 6);   // mode 3
    double dAmount = 0;
    for (float f : ref.job.m_TaskInfo.MatUsage)
        dAmount += f;
    ByteReader in(h.data() + 3, 4);
    // Whole minutes, with the rest cut off: 150 seconds would be stored as 2. The amount that
    // follows is in tenths of 10000 units, so 25000 would be stored as 25.
    EXPECT_EQ(in.I16(), static_cast<int16_t>(TruncToInt32(ref.job.m_dEstimatedTotal / 60.0)));
    EXPECT_EQ(in.I16(), static_cast<int16_t>(TruncToInt32(dAmount * 0.0001 * 10.0)));
    // Makes sure that the minutes field is at least 1; otherwise a header with the time left at
    // zero would pass.
    EXPECT_GT(ref.job.m_dEstimatedTotal, 60.0);
    EXPECT_EQ(static_cast<uint8_t>(h[7]), 24);
    EXPECT_EQ(static_cast<uint8_t>(h[8]), 3);
    EXPECT_EQ(static_cast<uint8_t>(h[9]), 5);
    // The name comes from the task's content and not from the file, which is called part.tsk. The
    // fifth byte checks that it is terminated.
    EXPECT_EQ(h.substr(13, 5), std::string("cube\0", 5));

    // The stored program is the job's, filled to whole blocks.
    const std::vector<MotionCmd> stored = rig.printer.SlotProgram(9);
    const CMotionCmdBuffer& program = ref.job.m_Commands;
    ASSERT_GT(program.size(), 7000u);
    // Rounds up to whole blocks: 7001 commands would take 14000 records. The size is asserted
    // before the loop so that the index stays inside the stored program.
    ASSERT_EQ(stored.size(), (program.size() + 6999) / 7000 * 7000);
    for (size_t i = 0; i < program.size(); ++i)
        ASSERT_TRUE(Same(stored[i], program[i])) << i;
    // The records that fill the last block are end commands, so nothing behind the job's own end
    // can be run as motion.
    EXPECT_EQ(stored.back().CmdType, ENDCOMMAND);
    // Preheat in register 5; then the slot is selected and run.
    EXPECT_EQ(rig.printer.With([](SimPrinterState& s) { return s.nReg5; }) & 2, 2);
    const std::vector<std::string> sent = rig.Sent();
    // Guards the subtractions below, which would wrap around on a shorter list. The order matters:
    // the slot has to be selected before 'X' runs it.
    ASSERT_GE(sent.size(), 3u);
    EXPECT_TRUE(SentIs(sent[sent.size() - 3], Bytes({'C', 0})));
    EXPECT_TRUE(SentIs(sent[sent.size() - 2], Bytes({'l', 9, 0})));
    EXPECT_TRUE(SentIs(sent.back(), Bytes({'X', 0})));
    EXPECT_EQ(rig.printer.Var(22), 150);
}

TEST(CommClassicPrint, Firmware331CutsPathsAt120)
{
    TaskFolder folder;
    const std::vector<std::u16string> files = {folder.Save("part.tsk", 2, 1200)};
    ClassicRig rig(331);
    ReferenceJob ref;
    ThreadMotionWordSource().Seed(5);
    BuildReference(rig, files, ref);
    // Generated from the same seed but without the path limit. Without this second job the test
    // could pass on paths too short to be cut at all.
    ReferenceJob uncut;
    ThreadMotionWordSource().Seed(5);
    {
        PrintTaskList list;
        uncut.tasks.push_back(std::make_unique<CPrintTask>());
        ASSERT_EQ(uncut.tasks.back()->LoadFile(files[0], 0), kTaskLoadOk);
        list.push_back(uncut.tasks.back().get());
        CJobMaker maker;
        maker.SetPrinterConfig(rig.dev.CopyPrinterInfo());
        ASSERT_EQ(maker.MakeJob(list, &uncut.job), kJobOk);
        for (auto it = std::next(list.begin()); it != list.end(); ++it)
            uncut.tasks.emplace_back(*it);
        uncut.job.m_Commands.Reset(0, 0);
        uncut.job.CreatePrintJob(rig.dev.CopyPrinterInfo());
    }
    ThreadMotionWordSource().Seed(5);
    Devoperater op(&rig.dev);
    testing::internal::CaptureStdout();
    EXPECT_EQ(op.PrintTasks(files, folder.Path(), 4, true, false, 1, false), 0);
    testing::internal::GetCapturedStdout();
    // Older firmware inserts its stored programs where the job calls them.
    std::vector<MotionCmd> expected;
    for (const MotionCmd& cmd : ref.job.m_Commands)
    {
        if (cmd.CmdType != CALLCOMMAND)
        {
            expected.push_back(cmd);
            continue;
        }
        // The call's second word names the stored program, so a call of program 2 is replaced by
        // its four records and does not itself appear in the result.
        const std::vector<MotionCmd> inserted =
            rig.printer.With([&](SimPrinterState& s) { return s.StoredPrograms[cmd.Int(1)]; });
        expected.insert(expected.end(), inserted.begin(), inserted.end());
    }
    const std::vector<MotionCmd> stored = rig.printer.SlotProgram(4);
    // The sizes match exactly: unlike on firmware 360, the program is not filled up to whole
    // blocks.
    ASSERT_EQ(stored.size(), expected.size());
    EXPECT_NE(ref.job.m_Commands.size(), uncut.job.m_Commands.size());
    for (size_t i = 0; i < stored.size(); ++i)
        ASSERT_TRUE(Same(stored[i], expected[i])) << i;
    // The list is built once, before the loop starts. Each '/' command carries its size in the
    // second byte, which may be at most 3 on this firmware.
    for (int nSize :
         [&]
         {
             std::vector<int> sizes;
             for (const std::string& cmd : rig.Sent())
                 if (cmd[0] == '/')
                     sizes.push_back(static_cast<uint8_t>(cmd[1]));
             return sizes;
         }())
        ASSERT_LE(nSize, 3);
}

struct ClassicFailure
{
    const char* szName;
    // Null stands for the case of an unreadable task, for which the test adds a file that doesn't
    // exist.
    std::function<void(ClassicRig&)> fault;
    int nResult;
    bool bStoredAnything;
};

const ClassicFailure kClassicFailures[] = {
    {"a failing invalidation stores nothing",
     [](ClassicRig& r) {
         // The write that marks the slot as not valid comes first, so when it fails no program
         // data may follow.
         r.printer.AddFault(SimFault::Drop(Bytes({'"', 109})));
     },
     -2, false},
    {"a failing 'X' is returned", [](ClassicRig& r) { r.dev.ShortWrite("X"); }, kCommShortWrite,
     true},
    {"a failing final header is returned",
     [](ClassicRig& r) {
         // The 2 picks the second write to slot 109. The first one passes, so the program is
         // already stored when the final header fails.
         r.printer.AddFault(SimFault::Drop(Bytes({'"', 109}), 2));
     },
     -2, true},
    {"a failing register write is returned",
     [](ClassicRig& r) {
         r.printer.AddFault(SimFault::Drop(Bytes({'D', 5})));
     },
     kCommReadFailed, true},
    {"a failing select is returned",
     [](ClassicRig& r) {
         // The select comes between the stored program and 'X', so a failure here leaves a
         // complete slot that is not started.
         r.printer.AddFault(SimFault::Drop(Bytes({'l', 9, 0})));
     },
     kCommReadFailed, true},
    {"not ready", [](ClassicRig& r) { r.printer.SetVar(16, 2); }, -800, false},
    {"an unreadable task", nullptr, -1006, false},
};

TEST(CommClassicPrint, Failures)
{
    for (const ClassicFailure& c : kClassicFailures)
    {
        SCOPED_TRACE(c.szName);
        TaskFolder folder;
        std::vector<std::u16string> files = {folder.Save("part.tsk", 1, 100)};
        if (!c.fault)
            files.push_back(folder.Path() + u"/none.tsk");
        ClassicRig rig(360);
        if (c.fault)
            c.fault(rig);
        Devoperater op(&rig.dev);
        testing::internal::CaptureStdout();
        EXPECT_EQ(op.PrintTasks(files, folder.Path(), 9, true, false, 1, false), c.nResult);
        testing::internal::GetCapturedStdout();
        // Program data travels in '/' commands, so one of them is enough to show that storing had
        // begun.
        EXPECT_EQ(rig.printer.CountCommands("/") > 0, c.bStoredAnything);
        // The short write is the one case in which 'X' itself is attempted. Each other failure has
        // to end the print before it.
        if (c.nResult != kCommShortWrite)
        {
            EXPECT_EQ(rig.printer.CountCommands("X"), 0);
        }
    }
}

TEST(CommClassicPrint, StreamedAndGenerated)
{
    TaskFolder folder;
    const std::vector<std::u16string> files = {folder.Save("part.tsk", 1, 100)};
    ClassicRig rig(360);
    rig.printer.With(
        [](SimPrinterState& s)
        {
            // The buffer takes 2000 and loses 2000 with each query, so it has room again after a
            // query and streaming doesn't stall on a full buffer.
            s.nBufferCapacity = 2000;
            s.nDrainPerQuery = 2000;
        });
    Devoperater op(&rig.dev);
    testing::internal::CaptureStdout();
    // The fifth argument turns on streaming. The slot number 9 is then not used: the header goes
    // to 100 + 0.
    EXPECT_EQ(op.PrintTasks(files, folder.Path(), 9, true, true, 1, false), 0);
    EXPECT_EQ(op.Test_GenNCCode(files), 0);
    EXPECT_EQ(op.Test_GenNCCode({folder.Path() + u"/none.tsk"}), -1006);
    testing::internal::GetCapturedStdout();
    // Streamed as program 0 of the live buffer: no slot is written.
    EXPECT_EQ(rig.printer.CountCommands("c"), 0);
    // Streaming writes the header once, where a stored print writes it twice, first as not valid
    // and then in its final form.
    EXPECT_EQ(rig.SlotWrites(100).size(), 1u);
    EXPECT_FALSE(rig.printer.With([](SimPrinterState& s) { return s.ProgramBuffer.empty(); }));
    // Read after the call with the missing file as well, so that failure must not leave a lower
    // progress behind.
    EXPECT_EQ(op.m_nProgress, 100);
}

}  // namespace
