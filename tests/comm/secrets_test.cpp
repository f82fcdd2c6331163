// Printer and Wi-Fi passwords reach the printer and nothing else: no trace
// line, on success or on any failure, holds them.

#include <gtest/gtest.h>

#include <functional>

#include "tests/comm/comm_fixtures.h"

namespace
{

// Longer than eight bytes on purpose of the cut: the printer password loses its last six
// characters, while the search below covers both halves.
const std::string kSecret = "S3cr3tPassw0rd";

// Checks the exact bytes of the command, then reads the password back through the matching query,
// for a set password, an empty one and an answer that is too short.
TEST(CommSecrets, PrinterPasswordIsCutToEightBytes)
{
    SimRig rig(SimPrinterConfig::Classic(3, 345));
    EXPECT_EQ(rig.dev.SetPrinterPassword(1, "0123456789"), kCommOk);
    const std::vector<std::string> sent = rig.Sent();
    ASSERT_EQ(sent.size(), 1u);
    // The command is always 27 bytes here: three of header, sixteen zeros and eight for the
    // password. The third byte is 0x22 for mode 1 and 0x20 for mode 0, and "89" is cut off.
    EXPECT_TRUE(SentIs(sent[0], Bytes({0x86, 0x00, 0x22}) + std::string(16, '\0') + "01234567"));
    int nMode = -1;
    std::string strPassword;
    EXPECT_EQ(rig.dev.GetPrinterPassword(nMode, strPassword), kCommOk);
    EXPECT_EQ(nMode, 1);
    EXPECT_EQ(strPassword, "01234567");

    EXPECT_EQ(rig.dev.SetPrinterPassword(0, ""), kCommOk);
    // Index 2, because the first set and the query after it come before this command in the log.
    EXPECT_TRUE(SentIs(rig.Sent()[2], Bytes({0x86, 0x00, 0x20}) + std::string(24, '\0')));
    EXPECT_EQ(rig.dev.GetPrinterPassword(nMode, strPassword), kCommOk);
    EXPECT_EQ(nMode, 0);
    EXPECT_EQ(strPassword, "");

    // A short answer leaves the outputs alone.
    rig.printer.AddFault(SimFault::Truncate({static_cast<char>(0x87)}, 25));
    // Values that differ from the printer's current mode 0 and empty password, so a partial update
    // of the outputs would show. The call still returns kCommOk, so a caller can't tell from the
    // result that nothing was filled in.
    nMode = 7;
    strPassword = "kept";
    EXPECT_EQ(rig.dev.GetPrinterPassword(nMode, strPassword), kCommOk);
    EXPECT_EQ(nMode, 7);
    EXPECT_EQ(strPassword, "kept");
}

// Pairs a call that carries the secret with the kind of printer that understands it and the bytes
// by which the command is recognised.
struct SecretCase
{
    const char* szName;
    bool bCorvid;
    std::function<int(CCommInterface&)> send;
    std::string strCommand;  // first bytes of the command that carries the secret
};

const SecretCase kSecretCases[] = {
    {"printer password",
     false,
     [](CCommInterface& c) { return c.SetPrinterPassword(1, kSecret); },
     {static_cast<char>(0x86)}},
    {"classic Wi-Fi",
     false,
     [](CCommInterface& c) { return c.Zeno_AP_ConnectAP("home", kSecret); },
     {static_cast<char>(0x83)}},
    {"extended Wi-Fi", true,
     [](CCommInterface& c) { return c.Corvid_AP_ConnectAP("home", kSecret); }, "E8"},
};

// ShortWrite cuts the command on its way out, while Timeout delivers it and drops the answer. The
// two leave through different error paths, each with its own trace.
enum class Outcome
{
    Success,
    ShortWrite,
    Timeout,
};

// Runs every command through every outcome. The result, the trace and the delivery are checked
// together, so a run can't pass merely because nothing was sent.
TEST(CommSecrets, NoTraceHoldsAPassword)
{
    for (const SecretCase& c : kSecretCases)
    {
        for (Outcome outcome : {Outcome::Success, Outcome::ShortWrite, Outcome::Timeout})
        {
            SCOPED_TRACE(std::string(c.szName) + " " + std::to_string(int(outcome)));
            SimRig rig(c.bCorvid ? SimPrinterConfig::Extended(3, 0x10505)
                                 : SimPrinterConfig::Classic(3, 345));
            rig.Identify();
            if (outcome == Outcome::ShortWrite)
                rig.dev.ShortWrite(c.strCommand);
            if (outcome == Outcome::Timeout)
                rig.printer.AddFault(SimFault::Drop(c.strCommand));
            // Capturing starts after Identify and the fault setup, so the output comes from the
            // send alone.
            testing::internal::CaptureStdout();
            testing::internal::CaptureStderr();
            const int nResult = c.send(rig.dev);
            const std::string out =
                testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
            if (outcome == Outcome::Success)
            {
                EXPECT_EQ(nResult, 0);
            }
            else
                EXPECT_LT(nResult, 0);
            // Both halves are searched, since a trace of the cut password would hold only the
            // first eight characters.
            EXPECT_EQ(out.find(kSecret.substr(0, 8)), std::string::npos) << out;
            EXPECT_EQ(out.find(kSecret.substr(8)), std::string::npos) << out;
            // An empty trace would pass the search above without proving anything, so a failure
            // must also have been reported.
            if (outcome != Outcome::Success)
            {
                EXPECT_FALSE(out.empty()) << "the failure is traced, without the secret";
            }
            // The printer itself got it, unless the write was cut.
            const bool bDelivered = rig.printer.CountCommands(c.strCommand) == 1;
            // A dropped answer still counts as delivered, so Timeout expects one command at the
            // printer and ShortWrite expects none.
            EXPECT_EQ(bDelivered, outcome != Outcome::ShortWrite);
        }
    }
}

}  // namespace
