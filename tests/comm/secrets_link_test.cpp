// Passwords over the real transports: the connect request's printer
// password, the access password (0x86), classic Wi-Fi (0x83) and extended
// Wi-Fi ('E' '8') reach the printer and no output or log, over TCP and USB,
// on success and on failure.

#include <gtest/gtest.h>

#include <functional>

#include "comm/usbdevice.h"
#include "tests/comm/comm_fixtures.h"
#include "tests/comm/net_fixtures.h"
#include "tests/support/simprinter/fakeusbapi.h"

namespace
{

// Fourteen characters, longer than the eight bytes that a printer password keeps, so a cut
// password can be told from a full one.
const std::string kSecret = "S3cr3tPassw0rd";

// Searches for parts instead of the whole text, because a password cut to eight bytes would slip
// past a search for all fourteen. The first eight, the remaining six and a shorter beginning are
// looked for.
void ExpectNoSecret(const std::string& out)
{
    EXPECT_EQ(out.find(kSecret.substr(0, 8)), std::string::npos) << out;
    EXPECT_EQ(out.find(kSecret.substr(8)), std::string::npos) << out;
    EXPECT_EQ(out.find("S3cr3t"), std::string::npos) << out;
}

// One way of sending the secret. bCorvid chooses an extended or a classic simulated printer, and
// strCommand holds the first bytes of the command, used to place a fault and to count what
// arrived.
struct SecretCommand
{
    const char* szName;
    bool bCorvid;
    std::function<int(CCommInterface&)> send;
    std::string strCommand;
};

const SecretCommand kCommands[] = {
    {"printer password", false, [](CCommInterface& c) { return c.SetPrinterPassword(1, kSecret); },
     std::string(1, '\x86')},
    {"classic Wi-Fi", false, [](CCommInterface& c) { return c.Zeno_AP_ConnectAP("home", kSecret); },
     std::string(1, '\x83')},
    {"extended Wi-Fi", true,
     [](CCommInterface& c) { return c.Corvid_AP_ConnectAP("home", kSecret); }, "E8"},
};

// Here the password travels in the connect request itself, before any printer command, so the
// capture has to surround Connect.
TEST(CommSecretsOnLinks, ConnectRequest)
{
    REQUIRE_TEST_NETWORK();
    NetRig rig(1);
    rig.Search(1, 1);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    std::unique_ptr<NetworkDevice> dev = rig.Connect(0, QString::fromStdString(kSecret));
    const std::string out =
        testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    // Checked only after both captures are closed, because a failing ASSERT leaves the test at
    // once and would otherwise leave the output redirected.
    ASSERT_NE(dev, nullptr);
    ExpectNoSecret(out);
    // The printer got the first eight bytes.
    EXPECT_EQ(rig.Net(0).ConnectRequests().at(0).substr(9 + 66, 8), kSecret.substr(0, 8));
    rig.Destroy(dev);
}

TEST(CommSecretsOnLinks, OverTcp)
{
    REQUIRE_TEST_NETWORK();
    for (const SecretCommand& c : kCommands)
    {
        for (bool bFail : {false, true})
        {
            SCOPED_TRACE(std::string(c.szName) + (bFail ? ", no answer" : ""));
            // A new rig for each run keeps the command count below at one and stops a fault from
            // carrying over.
            NetRig rig(1,
                       [&](int) {
                           return c.bCorvid ? SimPrinterConfig::Extended(3, 0x10505)
                                            : SimPrinterConfig::Classic(3, 345);
                       });
            std::unique_ptr<NetworkDevice> dev = rig.Connect(0);
            ASSERT_NE(dev, nullptr);
            // Done before the fault is set and before the capture starts, so the output checked
            // below belongs to the password command alone.
            ASSERT_EQ(dev->GetPrinterInfo(dev->m_PrinterInfo), 1);
            if (bFail)
            {
                dev->m_nTimeout = 200;
                rig.Net(0).AddFault(SimNetFault::Silence(c.strCommand, 1, 0));
                // Every read times out: the waits of up to 50 s pass at once.
                dev->SetClock(std::make_shared<ManualClock>());
            }
            testing::internal::CaptureStdout();
            testing::internal::CaptureStderr();
            const int nResult = c.send(*dev);
            const std::string out =
                testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
            if (bFail)
                EXPECT_LT(nResult, 0);
            else
                EXPECT_EQ(nResult, 0);
            ExpectNoSecret(out);
            // One in both runs: with the fault the printer still receives the command and only its
            // answer is missing. It also shows that the command is not repeated after the timeout.
            EXPECT_EQ(rig.Printer(0).CountCommands(c.strCommand), 1);
            rig.Destroy(dev);
        }
    }
}

// Over USB the failure lies earlier than over TCP: the device is unplugged, so the command does
// not reach the printer at all.
TEST(CommSecretsOnLinks, OverUsb)
{
    for (const SecretCommand& c : kCommands)
    {
        for (bool bFail : {false, true})
        {
            SCOPED_TRACE(std::string(c.szName) + (bFail ? ", unplugged" : ""));
            auto api = std::make_shared<FakeUsbApi>();
            // Replaces the process-wide USB interface with the fake one. The previous one is kept
            // so that it can be put back at the end of the run.
            std::shared_ptr<UsbApi> pPrevious = SetUsbApi(api);
            ASSERT_NE(pPrevious, nullptr);
            {
                // The inner block ends the lives of the device and the printer before the previous
                // interface returns. The fake device refers to the printer by pointer, so the
                // printer is declared first and outlives UsbDevice.
                SimPrinter printer(c.bCorvid ? SimPrinterConfig::Extended(4, 0x10505)
                                             : SimPrinterConfig::Classic(4, 345));
                FakeUsbDeviceSpec spec;
                spec.pPrinter = &printer;
                api->AddDevice(spec);
                UsbDevice dev;
                dev.SetClock(std::make_shared<ManualClock>());
                // The serial number matches the 4 given to the simulated printer above.
                ASSERT_EQ(dev.ConnectWithSN("4"), kUsbOpened);
                // Unplugged only after the connection is open, so that the send itself fails and
                // not the connect.
                if (bFail)
                    api->Unplug(0);
                testing::internal::CaptureStdout();
                testing::internal::CaptureStderr();
                const int nResult = c.send(dev);
                const std::string out =
                    testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
                if (bFail)
                    EXPECT_LT(nResult, 0);
                else
                    EXPECT_EQ(nResult, 0);
                ExpectNoSecret(out);
                int nSent = 0;
                // Compares only the beginning of each transfer, since the command bytes are
                // followed by the password data.
                for (const std::string& transfer : api->OutTransfers(0))
                    nSent += transfer.compare(0, c.strCommand.size(), c.strCommand) == 0 ? 1 : 0;
                EXPECT_EQ(nSent, bFail ? 0 : 1);
            }
            SetUsbApi(pPrevious);
        }
    }
}

}  // namespace
