// The extended command set and the waits: idle waits, printer-side
// operations, answers in parts and the Wi-Fi commands of both generations.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <ctime>

#include "tests/comm/comm_fixtures.h"
#include "tests/support/assert_recorder.h"

namespace
{

// Sets only what the queue tests look at; the other fields keep the defaults of SimJob.
SimJob Job(int32_t nId, const std::string& strTask)
{
    SimJob job;
    job.nId = nId;
    job.strTask = strTask;
    return job;
}

// Starting at 0, substr() cannot throw, so a command that is too short fails the comparison and
// does not end the test with an exception.
std::string Cut(const std::string& strSent, size_t nLen)
{
    return strSent.substr(0, nLen);
}

// --- waits ---------------------------------------------------------------------------

TEST(CommWaits, IdleWait)
{
    {
        SimRig rig(SimPrinterConfig::Classic(3, 345));
        rig.printer.SetVar(0, 2);  // a program runs and never ends
        testing::internal::CaptureStdout();
        EXPECT_EQ(rig.dev.WaitForPrinterIdle(5), kIdleWaitTimeout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "WaitForPrinterIdle Time out  Error Code: -3101\n");
        // The wait may give up only after the full five seconds, and then has 110 ms to notice.
        EXPECT_GT(rig.clock->ElapsedMs(), 5000);
        EXPECT_LE(rig.clock->ElapsedMs(), 5110);
    }
    {
        SimRig rig(SimPrinterConfig::Classic(3, 345));
        // The value 2 keeps the wait going and 3 ends it; the pauses on the way add up to 210 ms.
        rig.printer.ScriptVar(0, {2, 2, 3});
        EXPECT_EQ(rig.dev.WaitForPrinterIdle(5), kCommOk);
        EXPECT_EQ(rig.clock->ElapsedMs(), 210);
    }
    {
        SimRig rig(SimPrinterConfig::Classic(3, 345));
        // Still busy, so nothing but the stop flag can end this wait.
        rig.printer.SetVar(0, 2);
        rig.dev.m_bStop = 1;
        testing::internal::CaptureStdout();
        EXPECT_EQ(rig.dev.WaitForPrinterIdle(5), kCommStopped);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "WaitForPrinterIdle() stop by user  Error Code: -7\n");
        // The flag is looked at before the first query, so a stopped wait sends nothing at all.
        EXPECT_TRUE(rig.Sent().empty());
    }
    {
        SimRig rig(SimPrinterConfig::Classic(3, 345));
        // The first read is answered and the second is lost, so the failure falls in the middle of
        // the wait. One lost read is enough to end it, unlike the operation waits below, which
        // allow two in a row.
        rig.printer.AddFault(SimFault::Drop("v", 2));
        rig.printer.SetVar(0, 2);
        testing::internal::CaptureStdout();
        EXPECT_EQ(rig.dev.WaitForPrinterIdle(5), kCommReadFailed);
        EXPECT_NE(testing::internal::GetCapturedStdout().find(
                      "WaitForPrinterIdle Communicate error   Error Code: -3"),
                  std::string::npos);
    }
}

// One run of an operation: what the printer reports, an optional fault, and the outcome. The
// elapsed time is exact, as the clock is simulated, and so tells how many reads were made.
struct OperationCase
{
    const char* szName;
    std::vector<int32_t> script;  // values of the operation variable, read by read
    std::function<void(SimPrinter&)> fault;
    int nResult;
    int64_t nElapsedMs;
};

TEST(CommWaits, AutoLevelOperation)
{
    // Each read costs 200 ms, so three reads make 600. A value of 1 means still running, 0 is
    // success and a negative value is returned as the result. The last script value repeats, so
    // {1} never ends: the limit strikes at 300200 ms, the first read past 300 seconds. If the
    // start command itself fails, no read follows and only its own time counts.
    const OperationCase cases[] = {
        {"reads 1, 1, 0", {1, 1, 0}, nullptr, 0, 600},
        {"reads -12", {-12}, nullptr, -12, 200},
        {"reads 1, -3", {1, -3}, nullptr, -3, 400},
        // Answers too short to hold the value fail at once.
        {"three failed reads",
         {1, 1, 1, 1, 0},
         [](SimPrinter& p) { p.AddFault(SimFault::Truncate("EF", 5, 1, 3)); },
         kOperationUnreadable,
         600},
        {"failed reads not in a row",
         {1},
         [](SimPrinter& p)
         {
             // Reads 1 and 2 fail, read 3 is good, 4 and 5 fail, 6 is good and 7 brings the 0: 7 *
             // 200 = 1400 ms. Four failures in all do not end the wait, because a good read starts
             // the count again and three in a row are needed.
             p.AddFault(SimFault::Truncate("EF", 5, 1, 2));
             p.AddFault(SimFault::Truncate("EF", 5, 4, 2));
             p.AddFault(SimFault::Replace("EF", {TextAnswer('F', I32(0), 4)}, 7));
         },
         0,
         1400},
        {"still running at the limit", {1}, nullptr, kOperationTimeout, 300200},
        {"the printer refuses",
         {1, 0},
         [](SimPrinter& p) { p.AddFault(SimFault::Replace("E*", {StandardAnswer('*', 17)})); },
         17,
         0},
        {"a short answer",
         {1, 0},
         [](SimPrinter& p) { p.AddFault(SimFault::Truncate("E*", 5)); },
         kCorvidAnswerShort,
         0},
        {"no answer",
         {1, 0},
         [](SimPrinter& p) { p.AddFault(SimFault::Drop("E*")); },
         kCorvidExchangeFailed,
         kNetworkTimeoutMs},
    };
    for (const OperationCase& c : cases)
    {
        SCOPED_TRACE(c.szName);
        SimRig rig;
        rig.Identify();
        rig.printer.ScriptOperation(kOpAutoLevel, c.script);
        // Calling an empty std::function throws, and several cases carry none.
        if (c.fault)
            c.fault(rig.printer);
        testing::internal::CaptureStdout();
        EXPECT_EQ(rig.dev.RunAutoLevel(), c.nResult);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(rig.clock->ElapsedMs(), c.nElapsedMs);
        if (c.nResult != 0)
        {
            EXPECT_NE(out.find("Corvid_Exec() Error Code:" + std::to_string(c.nResult)),
                      std::string::npos);
        }
        const std::vector<std::string> sent = rig.Sent();
        ASSERT_FALSE(sent.empty());
        EXPECT_TRUE(SentIs(sent[0], Bytes({'E', '*'})));
        // After the start command only status reads may follow: an operation started twice would
        // move the machine twice.
        for (size_t i = 1; i < sent.size(); ++i)
        {
            EXPECT_TRUE(SentIs(sent[i], Bytes({'E', 'F'}) + I32(1) + I32(kOpAutoLevel)));
        }
    }
}

TEST(CommWaits, OperationTracesItsEnd)
{
    SimRig rig;
    rig.Identify();
    rig.printer.ScriptOperation(kOpAutoLevel, {1});
    // Three lost answers end the wait just as three short ones do, with the same code -3104.
    rig.printer.AddFault(SimFault::Drop("EF", 1, 3));
    testing::internal::CaptureStdout();
    rig.dev.RunAutoLevel();
    EXPECT_NE(testing::internal::GetCapturedStdout().find(
                  "Corvid_WaitOperateExit Operate:332  Error Code: -3104"),
              std::string::npos);
    // The message comes from the wait, so the stop is noticed there, after the start command has
    // been dealt with.
    rig.dev.m_bStop = 1;
    testing::internal::CaptureStdout();
    EXPECT_EQ(rig.dev.RunAutoLevel(), kCommStopped);
    EXPECT_NE(testing::internal::GetCapturedStdout().find(
                  "Corvid_WaitOperateExit() stop by user  Error Code: -7"),
              std::string::npos);
}

TEST(CommWaits, PrepareAndStartWaitsAlsoOnCodeOne)
{
    SimRig rig;
    rig.Identify();
    rig.printer.With([](SimPrinterState& s) { s.Jobs.push_back(Job(12, "a.tsk")); });
    rig.printer.ScriptOperation(kOpPrepareAndStartJob, {1, 1, 0});
    // A code other than 0 would normally be handed back at once. For this command 1 also means
    // started, so the wait must follow and its end, 0, is the result.
    rig.printer.AddFault(SimFault::Replace("E!", {StandardAnswer('!', 1)}));
    EXPECT_EQ(rig.dev.Corvid_PrepareAndStartJob(12), 0);
    EXPECT_EQ(rig.clock->ElapsedMs(), 600);
    // Three reads for the script 1, 1, 0, which also explains the 600 ms.
    EXPECT_EQ(rig.printer.CountCommands(Bytes({'E', 'F'}) + I32(1) + I32(316)), 3);
    EXPECT_TRUE(SentIs(rig.Sent()[0], Bytes({'E', '!'}) + I32(12)));

    // Code 1 on other commands is the printer's answer, not a start.
    rig.printer.ClearLog();
    rig.printer.AddFault(SimFault::Replace("E)", {StandardAnswer(')', 1)}));
    EXPECT_EQ(rig.dev.RunNozzleDetect(), 1);
    EXPECT_EQ(rig.printer.CountCommands("EF"), 0);
}

TEST(CommWaits, ExecAnswersAreBounded)
{
    AssertRecorder asserts;
    SimRig rig;
    rig.Identify();
    // Longer than the result buffer, so the copy must be bounded. The assertion reports it, and
    // the result is still read from the part that fits, here zeros.
    rig.printer.AddFault(SimFault::Replace("E(", {std::string(300, '\0')}));
    EXPECT_EQ(rig.dev.ResetPrinterSDCard(), 0);
    EXPECT_EQ(asserts.Count("nRetLen<int(sizeof(resBuf))"), 1);
    // The fault is used up, so this is an ordinary answer; the recorder's count was taken before
    // it.
    EXPECT_EQ(rig.dev.ResetPrinterSDCard(), 0);
    EXPECT_EQ(rig.printer.CountCommands("EF"), 0) << "no operation to wait for";
}

TEST(CommWaits, ExtendedCommandsOnOlderFirmware)
{
    // On this printer each extended call must return 1 by itself, without a byte on the link,
    // because the firmware does not know the commands.
    SimRig rig(SimPrinterConfig::Classic(3, 345));
    rig.Identify();
    int nValue = 0;
    std::vector<int32_t> values;
    testing::internal::CaptureStdout();
    EXPECT_EQ(rig.dev.GetSysVar(256, nValue), 1);
    EXPECT_EQ(rig.dev.GetSysVarList({1, 2}, values), 1);
    EXPECT_EQ(rig.dev.SetSysVar(263, 1), 1);
    EXPECT_EQ(rig.dev.SetSysVarList({{263, 1}}), 1);
    EXPECT_EQ(rig.dev.AccessStatus(), 1);
    EXPECT_EQ(rig.dev.AcquireAccess(600), 1);
    // The 1 returned by AcquireAccess() counts as granted, so callers on older firmware are not
    // locked out.
    EXPECT_TRUE(rig.dev.TryAcquireAccess(600));
    EXPECT_EQ(rig.dev.Corvid_CanPrepareJob(1), 1);
    EXPECT_EQ(rig.dev.Corvid_StartJob(1), 1);
    EXPECT_EQ(rig.dev.Corvid_Print_Cmd(1), 1);
    EXPECT_EQ(rig.dev.Corvid_cmd_AutoPrintFlag(true, true), 1);
    const int32_t ids[1] = {1};
    EXPECT_EQ(rig.dev.Corvid_ReprintTask(ids, 1, 0), 1);
    EXPECT_EQ(rig.dev.Corvid_AP_ConnectAP("net", "secret99"), 1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Corvid_cmd_AutoPrintFlag() Error Code:1"), std::string::npos);
    // Checked before RunAutoLevel(), which does send its command and would fill the log.
    EXPECT_TRUE(rig.Sent().empty());

    // Created only here, so that the count belongs to RunAutoLevel() alone.
    AssertRecorder asserts;
    EXPECT_EQ(rig.dev.RunAutoLevel(), kOperationUnreadable)
        << "reported, then sent as asked; older firmware has no operation variable to read";
    EXPECT_EQ(asserts.Count("IsCorvid()"), 1);
}

// --- access and system variables ---------------------------------------------------------

TEST(CommExtended, AccessAndSystemVariables)
{
    SimRig rig;
    rig.Identify();
    EXPECT_EQ(rig.dev.AccessStatus(), 1);
    EXPECT_TRUE(rig.dev.TryAcquireAccess(600));
    EXPECT_EQ(rig.dev.Corvid_AccessStatus(), 3);
    // With -1 in place of a time the access is given back; the answer is then 0.
    EXPECT_EQ(rig.dev.AcquireAccess(-1), 0);
    // TryAcquireAccess() is true only for the granting answer, so a printer that answers 0 must
    // give false.
    rig.printer.With([](SimPrinterState& s) { s.nAcquireAnswer = 0; });
    EXPECT_FALSE(rig.dev.TryAcquireAccess(600));
    // In order of the calls: 0 status, 1 acquire, 2 status, 3 release, 4 the refused acquire.
    const std::vector<std::string> sent = rig.Sent();
    EXPECT_TRUE(SentIs(sent[1], Bytes({'E', 0x03}) + I32(600)));
    EXPECT_TRUE(SentIs(sent[3], Bytes({'E', 0x03}) + I32(-1)));

    rig.printer.SetSysVar(261, 44);
    rig.printer.SetSysVar(300, -2);
    std::vector<int32_t> values;
    // The values come back in the order asked for, and a number the printer does not have reads as
    // 0 without failing the whole list.
    EXPECT_EQ(rig.dev.GetSysVarList({261, 300, 999}, values), kCommOk);
    EXPECT_EQ(values, (std::vector<int32_t>{44, -2, 0}));
    EXPECT_EQ(rig.dev.SetSysVarList({{263, 5}, {264, 6}}), kCommOk);
    EXPECT_EQ(rig.printer.SysVar(264), 6);
    EXPECT_EQ(rig.dev.SetSysVar(263, 9), kCommOk);
    EXPECT_EQ(rig.printer.SysVar(263), 9);
}

TEST(CommExtended, SystemVariableAnswersAreChecked)
{
    SimRig rig;
    rig.Identify();
    int32_t numbers[3] = {1, 2, 3};
    // Filled with 7 so that any write shows. The cut answer below has 6 header bytes and 8 value
    // bytes where 3 * 4 = 12 are needed.
    int32_t read[3] = {7, 7, 7};
    // Two values where three were asked.
    rig.printer.AddFault(SimFault::Truncate("EF", 6 + 8));
    testing::internal::CaptureStdout();
    EXPECT_EQ(rig.dev.Corvid_GetSysVars(3, numbers, read), kCorvidAnswerShort);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Corvid_GetSysVars  Error Code: -501\n");
    EXPECT_EQ(read[0], 7) << "nothing taken from a short answer";
    // The answer to a set command tells how many variables were set, so 1 for two pairs is a
    // failure even though the answer is well formed.
    rig.printer.AddFault(SimFault::Replace("EG", {StandardAnswer('G', 1)}));
    const std::pair<int32_t, int32_t> pairs[2] = {{1, 1}, {2, 2}};
    EXPECT_EQ(rig.dev.Corvid_SetSysvars(2, pairs), kCorvidAnswerShort) << "one of two set";

    AssertRecorder asserts;
    rig.printer.ClearLog();
    // One more than a single command may carry. The direct call refuses it before sending.
    std::vector<int32_t> many(1023, 5);
    std::vector<int32_t> out(1023);
    EXPECT_EQ(rig.dev.Corvid_GetSysVars(1023, many.data(), out.data()), kCorvidExchangeFailed);
    EXPECT_EQ(asserts.Count("nCount<=1022"), 1);
    EXPECT_TRUE(rig.Sent().empty());
    std::vector<int32_t> values;
    EXPECT_EQ(rig.dev.GetSysVarList(many, values), kCommOk) << "lists are split";
    EXPECT_EQ(values.size(), 1023u);
    // 1022 numbers in the first command and 1 in the second. The refused call above sent nothing,
    // so both belong to the list call.
    EXPECT_EQ(rig.printer.CountCommands("EF"), 2);
}

// --- answers in parts --------------------------------------------------------------------

TEST(CommExtended, JobListInParts)
{
    SimRig rig;
    rig.Identify();
    rig.printer.With(
        [](SimPrinterState& s) {
            // Split in the middle of the JSON, so the parts make sense only when joined in order
            // and unchanged.
            s.JobListParts = {"{\"list\":[", "{\"jobid\":1}", "]}"};
        });
    std::string list;
    EXPECT_EQ(rig.dev.GetJobList(list), 0);
    EXPECT_EQ(list, "{\"list\":[{\"jobid\":1}]}");
    const std::vector<std::string> sent = rig.Sent();
    // Three parts take four requests: the empty answer to part 3 is what ends the loop.
    ASSERT_EQ(sent.size(), 4u);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_TRUE(SentIs(sent[static_cast<size_t>(i)], Bytes({'E', 0x0A}) + I32(i)));
    }

    rig.printer.ClearLog();
    EXPECT_EQ(rig.dev.GetJobListFull(list), 0);
    // The full list has its own command byte and counts its parts from 0 again.
    EXPECT_TRUE(SentIs(rig.Sent()[0], Bytes({'E', 0x14}) + I32(0)));
}

TEST(CommExtended, JobListFromTheQueue)
{
    SimRig rig;
    rig.Identify();
    rig.printer.With(
        [](SimPrinterState& s)
        {
            // Small enough that one job's text needs several parts, which may be cut anywhere in
            // the JSON.
            s.nTextPartSize = 40;
            s.Jobs.push_back(SimJob{3, "cube.tsk", "PLA", 12.5, 3600, "2024-3-5 14:07:09", 1});
            s.History.push_back(SimJob{2, "old.tsk", "ABS", 3.0, 60, "2024-3-1 9:00:00", 6});
        });
    std::string list;
    EXPECT_EQ(rig.dev.GetJobList(list), 0);
    const QJsonObject root = QJsonDocument::fromJson(QByteArray::fromStdString(list)).object();
    // Asserted together with the size, because element 0 is read next.
    ASSERT_TRUE(root["list"].isArray());
    ASSERT_EQ(root["list"].toArray().size(), 1);
    EXPECT_EQ(root["list"].toArray()[0].toObject()["taskname"].toString(), "cube.tsk");
    EXPECT_GT(rig.Sent().size(), 3u) << "the text came in parts of 40 bytes";
    // The history is a bare array of the finished jobs.
    rig.printer.ClearLog();
    EXPECT_EQ(rig.dev.GetJobListFull(list), 0);
    const QJsonArray history = QJsonDocument::fromJson(QByteArray::fromStdString(list)).array();
    ASSERT_EQ(history.size(), 1);
    EXPECT_EQ(history[0].toObject()["taskname"].toString(), "old.tsk");
    EXPECT_GT(rig.Sent().size(), 2u) << "the text came in parts of 40 bytes";
}

TEST(CommExtended, FiveHundredPartsEndTheLoop)
{
    SimRig rig;
    rig.Identify();
    // More parts than the loop will ask for, so only its limit of 500 can end it. The text read so
    // far is then returned with the result 0, not thrown away.
    rig.printer.With([](SimPrinterState& s) { s.JobListParts.assign(600, "x"); });
    std::string list;
    EXPECT_EQ(rig.dev.GetJobList(list), 0);
    EXPECT_EQ(list, std::string(500, 'x'));
    EXPECT_EQ(rig.Sent().size(), 500u);
}

TEST(CommExtended, TextLengthsAreCheckedAgainstTheAnswer)
{
    struct Case
    {
        const char* szName;
        std::string strAnswer;
        int nResult;
        std::string strText;
    };
    // A length beyond the answer is cut to what arrived, and that includes the acknowledge byte,
    // hence "abc" followed by 06. A negative length gives an empty text. The text with a zero
    // inside is built with an explicit size of 5, since the literal alone would end at the zero.
    const Case cases[] = {
        {"negative length", TextAnswer(0x0A, "abc", -5), 0, ""},
        {"length beyond the answer", TextAnswer(0x0A, "abc", 1 << 30), 0, "abc\x06"},
        {"text ends at a zero byte", TextAnswer(0x0A, std::string("ab\0cd", 5), 5), 0, "ab"},
        {"length within", TextAnswer(0x0A, "abcdef", 4), 0, "abcd"},
        {"under 6 bytes", Bytes({'E', 0x0A, 3, 0}), kCorvidAnswerShort, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.szName);
        SimRig rig;
        rig.Identify();
        rig.printer.AddFault(SimFault::Replace("E\x0A", {c.strAnswer}));
        // The fault supplies the first part only; with no parts in the printer the next request
        // ends the loop.
        rig.printer.With([](SimPrinterState& s) { s.JobListParts = {}; });
        // Every case expects "old" to be gone: the job list is cleared even when the call fails.
        std::string list = "old";
        EXPECT_EQ(rig.dev.GetJobList(list), c.nResult);
        EXPECT_EQ(list, c.strText);
    }
}

TEST(CommExtended, CurrentJobInfo)
{
    struct Case
    {
        const char* szName;
        std::string strAnswer;
        int nResult;
        std::string strText;
    };
    // Stricter than the job list: "abc" and the acknowledge byte are 4 bytes after the header, so
    // a length of 5 is refused and not cut. On a refusal the caller's text stays as it was, which
    // "old" shows.
    const Case cases[] = {
        {"within the answer", TextAnswer(0x0B, "{\"jobid\":4}", 11), 0, "{\"jobid\":4}"},
        {"length of the whole answer", TextAnswer(0x0B, "abc", 5), kCorvidAnswerShort, "old"},
        {"negative length", TextAnswer(0x0B, "abc", -1), 0, ""},
        {"no header", Bytes({'E', 0x0B, 1}), kCorvidAnswerShort, "old"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.szName);
        SimRig rig;
        rig.Identify();
        rig.printer.AddFault(SimFault::Replace("E\x0B", {c.strAnswer}));
        std::string info = "old";
        EXPECT_EQ(rig.dev.Corvid_GetCurJobInfo(info), c.nResult);
        EXPECT_EQ(info, c.strText);
    }
}

// --- job queue -----------------------------------------------------------------------------

TEST(CommExtended, JobQueueCommands)
{
    SimRig rig;
    rig.Identify();
    rig.printer.With(
        [](SimPrinterState& s)
        {
            s.Jobs = {Job(1, "a"), Job(2, "b"), Job(3, "c")};
            s.History = {Job(9, "old")};
            // Fixes the number that the reprinted job will get, so the calls below can name it.
            s.nNextJobId = 10;
        });
    EXPECT_EQ(rig.dev.Corvid_AdjustJobSequence(3, false), 0);
    EXPECT_EQ(rig.dev.Corvid_AdjustJobSequence(1, true), 0);
    EXPECT_EQ(rig.dev.Corvid_DeleteJobTask(0, 2), 0);
    EXPECT_EQ(rig.dev.Corvid_DeleteJobTask(0, 42), -1) << "the printer's code";
    // Job 9 is in the history, not in the queue; reprinting puts a new job with number 10 into the
    // queue.
    const int32_t ids[1] = {9};
    EXPECT_EQ(rig.dev.Corvid_ReprintTask(ids, 1, 2), 0);
    EXPECT_EQ(rig.dev.Corvid_CanPrepareJob(10), 0);
    EXPECT_EQ(rig.dev.Corvid_PrepareJob(10), 0);
    EXPECT_EQ(rig.dev.Corvid_StartJob(10), 0);
    EXPECT_EQ(rig.printer.Var(16), 2);
    EXPECT_EQ(rig.dev.Corvid_Print_Cmd(1), 0);
    EXPECT_EQ(rig.printer.Var(16), 3);
    EXPECT_EQ(rig.dev.Corvid_cmd_AutoPrintFlag(true, true), 0);
    // The first argument chooses between setting and asking. The second is false here and must not
    // clear the flag, which still reads 1 from the call before.
    EXPECT_EQ(rig.dev.Corvid_cmd_AutoPrintFlag(false, false), 1) << "the query answers the flag";
    std::vector<int32_t> order;
    rig.printer.With(
        [&](SimPrinterState& s)
        {
            for (const SimJob& job : s.Jobs)
                order.push_back(job.nId);
        });
    // The moves leave job 3 ahead of job 1, job 2 was deleted, and the reprint came in at the end.
    EXPECT_EQ(order, (std::vector<int32_t>{3, 1, 10}));
    // Flag 1 clears the history; the queue stays.
    EXPECT_EQ(rig.dev.Corvid_DeleteJobTask(1, -1), 0);
    EXPECT_EQ(rig.printer.With([](SimPrinterState& s) { return s.History.size(); }), 0u);
    EXPECT_EQ(rig.printer.With([](SimPrinterState& s) { return s.Jobs.size(); }), 3u);

    rig.printer.ClearLog();
    const int32_t two[2] = {9, 9};
    // Taken from the simulated clock, the one the device uses, so the time text in the command can
    // be compared in full.
    const std::tm now = rig.clock->LocalTime();
    char szTime[32] = {};
    std::strftime(szTime, sizeof szTime, "%Y-%m-%d %H:%M:%S", &now);
    // The history is empty by now, so the result does not matter; only the bytes sent are checked.
    rig.dev.Corvid_ReprintTask(two, 2, 1);
    const std::string sent = rig.Sent()[0];
    // 4 bytes, two job numbers of 4 bytes and two texts of 32 bytes make 76. Asserted because
    // substr() throws when its start lies beyond the end.
    ASSERT_EQ(sent.size(), 4u * 2 + 68);
    // Byte 2 is the last argument of the call and byte 3 the number of jobs.
    EXPECT_EQ(Cut(sent, 12), Bytes({'E', 0x16, 1, 2}) + I32(9) + I32(9));
    // The time has 19 characters and is filled up with 13 zeros to 32 bytes; the name behind it
    // has 13 and takes 19.
    EXPECT_EQ(sent.substr(12, 32), std::string(szTime) + std::string(13, '\0'));
    EXPECT_EQ(std::string(szTime).substr(0, 14), "2024-03-05 14:");
    EXPECT_EQ(sent.substr(44, 32), std::string("Server_client") + std::string(19, '\0'));
}

TEST(CommExtended, ReprintCountTravelsInOneByte)
{
    AssertRecorder asserts;
    SimRig rig;
    rig.Identify();
    // 256 is the first count that one byte cannot hold: it would travel as 0 while 256 numbers
    // follow.
    std::vector<int32_t> ids(256, 1);
    EXPECT_EQ(rig.dev.Corvid_ReprintTask(ids.data(), 256, 0), kCorvidExchangeFailed);
    EXPECT_EQ(asserts.Count("nCount>=0 && nCount<=255"), 1);
    EXPECT_TRUE(rig.Sent().empty());
}

// --- networks ----------------------------------------------------------------------------

TEST(CommNetwork, WifiListInParts)
{
    SimRig rig;
    rig.Identify();
    rig.printer.With(
        [](SimPrinterState& s)
        {
            s.nSearchingParts = 2;
            s.AccessPoints = {{"home", true}, {"guest", false}};
        });
    std::string list;
    EXPECT_EQ(rig.dev.Corvid_AP_GetList(list), 0);
    // Names and states are two parallel lists, matched by position: "guest" is second, and so is
    // its 0.
    EXPECT_EQ(list, "{\"name\":\"home|guest\",\"state\":\"1|0\"}");
    EXPECT_EQ(rig.clock->ElapsedMs(), 2000) << "a second after each \"Searching\"";
    const std::vector<std::string> sent = rig.Sent();
    // Requests 0 and 1 are answered by "Searching", 2 brings the list and 3 finds the end.
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_TRUE(SentIs(sent[2], Bytes({'E', '7'}) + I32(2))) << "\"Searching\" counts as a part";

    // A rig of its own, so that neither the clock nor the log carries over from the search above.
    SimRig off;
    off.Identify();
    off.printer.With([](SimPrinterState& s) { s.bWifiDisabled = true; });
    list = "old";
    EXPECT_EQ(off.dev.Corvid_AP_GetList(list), 0);
    // Switched-off Wi-Fi is no error: the result is 0, the list is emptied, and there is no
    // further request or wait.
    EXPECT_EQ(list, "");
    EXPECT_EQ(off.Sent().size(), 1u);
}

TEST(CommNetwork, CurrentNetworkAndStaticSettings)
{
    SimRig rig;
    rig.Identify();
    std::string info;
    // The first argument picks the command: 1 sends E2 and 0 sends E3.
    EXPECT_EQ(rig.dev.Corvid_AP_GetCurrentNetworkInfo(1, info), 0);
    const QJsonObject root = QJsonDocument::fromJson(QByteArray::fromStdString(info)).object();
    EXPECT_EQ(root["ip"].toString(), "192.168.1.50");
    EXPECT_EQ(root["mac"].toString(), "5E-4D-3C-2B-1A-00");
    EXPECT_TRUE(SentIs(rig.Sent()[0], Bytes({'E', '2', 0, 0, 0, 0})));
    EXPECT_EQ(rig.dev.Corvid_AP_GetCurrentNetworkInfo(0, info), 0);
    EXPECT_TRUE(SentIs(rig.Sent()[1], Bytes({'E', '3', 0, 0, 0, 0})));

    EXPECT_EQ(rig.dev.Corvid_AP_SetCurrentNetworkInfoForStatic(2, "{\"ip\":\"10.1.1.9\"}"), 0);
    // Number 2 lands in the second slot, so the numbers of the call start at 1.
    EXPECT_EQ(rig.printer.With([](SimPrinterState& s) { return s.StaticSettings[1]; }),
              "{\"ip\":\"10.1.1.9\"}");
    rig.printer.AddFault(SimFault::Truncate("E4", 4));
    EXPECT_EQ(rig.dev.Corvid_AP_SetCurrentNetworkInfoForStatic(1, "{}"), kCorvidAnswerShort);

    // Two texts of 32 bytes each, both ending in a zero, the second starting at byte 32.
    uint8_t record[64] = {};
    EXPECT_EQ(rig.dev.Corvid_AP_GetSSID(record), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(record), "workshop");
    EXPECT_STREQ(reinterpret_cast<const char*>(record + 32), "eth0");
    // 69 bytes hold the 6 header bytes and 63 of the record's 64. The acknowledge byte makes 70
    // and must not pass for the missing one.
    rig.printer.AddFault(SimFault::Truncate("E6", 69));
    EXPECT_EQ(rig.dev.Corvid_AP_GetSSID(record), kCorvidAnswerShort) << "70 bytes are too few";
}

TEST(CommNetwork, JoinAccessPoint)
{
    SimRig rig;
    rig.Identify();
    rig.printer.ScriptOperation(kOpWifiConnect, {1, 0});
    // The quotes inside the name must be escaped in the JSON sent and arrive at the printer as
    // they were typed.
    EXPECT_EQ(rig.dev.Corvid_AP_ConnectAP("home \"5G\"", "pw"), 0);
    EXPECT_EQ(rig.printer.With([](SimPrinterState& s) { return s.strJoinedAp; }), "home \"5G\"");
    // Two reads of the operation variable, 1 and then 0, at 200 ms each.
    EXPECT_EQ(rig.clock->ElapsedMs(), 400);
    EXPECT_TRUE(SentIs(rig.Sent()[0], "E8{\"ap_ssid\":\"home \\\"5G\\\"\",\"ap_pw\":\"pw\"}"));
    rig.printer.ScriptOperation(kOpWifiConnect, {1, -4});
    EXPECT_EQ(rig.dev.Corvid_AP_ConnectAP("home", "pw"), -4);
}

TEST(CommNetwork, ClassicWifiList)
{
    SimRig rig(SimPrinterConfig::Classic(3, 345));
    rig.Identify();
    rig.printer.With(
        [](SimPrinterState& s) {
            // The third name is longer than its field of 32 characters and must come back cut to
            // that length.
            s.AccessPoints = {{"alpha", true}, {"beta", false}, {std::string(40, 'n'), true}};
        });
    // Matches only the read of entry 1, "beta"; entries 0 and 2 are still answered.
    rig.printer.AddFault(SimFault::Drop(Bytes({0x81, 0, 1})));
    std::string list;
    EXPECT_EQ(rig.dev.Zeno_AP_GetList(list), 0);
    EXPECT_EQ(list, "{\"name\":\"alpha|" + std::string(32, 'n') + "\",\"state\":\"1|1\"}")
        << "an entry that cannot be read is left out";
    const std::vector<std::string> sent = rig.Sent();
    // One request for the number of entries, then one for each of the three, including the one
    // that fails.
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_TRUE(SentIs(sent[0], Bytes({0x80, 0})));
    EXPECT_TRUE(SentIs(sent[3], Bytes({0x81, 0, 2, 0, 0, 0})));
}

TEST(CommNetwork, ClassicWifiOnADeadLinkEndsAfterTenSeconds)
{
    SimRig rig(SimPrinterConfig::Classic(3, 345));
    rig.Identify();
    // The cast is needed because 0x80 does not fit a signed char and braces forbid the narrowing.
    rig.printer.AddFault(SimFault::Drop({static_cast<char>(0x80)}));
    std::string list = "old";
    testing::internal::CaptureStdout();
    EXPECT_EQ(rig.dev.Zeno_AP_GetList(list), kCommReadFailed);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Zeno_AP_GetList  Error Code: -3"),
              std::string::npos);
    // A failed call leaves the caller's list alone, unlike switched-off Wi-Fi on the newer
    // printers, which empties it.
    EXPECT_EQ(list, "old");
    EXPECT_GE(rig.clock->ElapsedMs(), 10000);
    EXPECT_LE(rig.clock->ElapsedMs(), 10010);
    // However long the wait, a lost answer is one failure, so a single slow command cannot use up
    // the six that close the link.
    EXPECT_EQ(rig.dev.m_nErrCount, 1);

    rig.printer.AddFault(SimFault::Drop({static_cast<char>(0x83)}));
    // The clock already stands at ten seconds, so the join is measured from here. It is allowed
    // fifty, five times the wait for the list.
    const int64_t nStart = rig.clock->ElapsedMs();
    EXPECT_EQ(rig.dev.Zeno_AP_ConnectAP("alpha", "pw"), kCommReadFailed);
    EXPECT_GE(rig.clock->ElapsedMs() - nStart, 50000);
    EXPECT_LE(rig.clock->ElapsedMs() - nStart, 50010);
}

TEST(CommNetwork, ClassicJoin)
{
    SimRig rig(SimPrinterConfig::Classic(3, 345));
    rig.Identify();
    rig.printer.With([](SimPrinterState& s) { s.nJoinResult = -2; });
    // The printer's own result is handed through unchanged.
    EXPECT_EQ(rig.dev.Zeno_AP_ConnectAP("alpha", "pw123"), -2);
    const std::string sent = rig.Sent()[0];
    // 5 leading bytes and two fields of 32: the name starts at 5 and the password at 5 + 32 = 37.
    // Asserted because substr() below depends on it.
    ASSERT_EQ(sent.size(), 69u);
    EXPECT_EQ(Cut(sent, 10), Bytes({0x83, 0, 0, 5, 5, 'a', 'l', 'p', 'h', 'a'}));
    // The sixth byte checks that the password is followed by a zero; it is added as a character,
    // since a literal would drop it.
    EXPECT_EQ(sent.substr(37, 6), std::string("pw123") + '\0');
    EXPECT_EQ(rig.printer.With([](SimPrinterState& s) { return s.strJoinedPassword; }), "pw123");
}

}  // namespace
