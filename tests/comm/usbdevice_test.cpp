// The USB device on a fake bus of simulated printers (FakeUsbApi), and
// once on the real libusb of this machine.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstring>

#include "comm/usbdevice.h"
#include "foundation/binio.h"
#include "tests/comm/comm_fixtures.h"
#include "tests/support/simprinter/fakeusbapi.h"

namespace
{

// Installs a fake bus for the test's lifetime.
class FakeBus
{
public:
    // SetUsbApi hands back the API that was in use, or null while a USB device still exists. A
    // test therefore has to declare its UsbDevice after the FakeBus, so that the device is gone
    // before the destructor switches back.
    FakeBus() : api(std::make_shared<FakeUsbApi>())
    {
        m_pPrevious = SetUsbApi(api);
        EXPECT_NE(m_pPrevious, nullptr) << "no USB device may live between tests";
    }
    ~FakeBus() { SetUsbApi(m_pPrevious); }
    // A copy would put the previous API back a second time.
    FakeBus(const FakeBus&) = delete;
    FakeBus& operator=(const FakeBus&) = delete;

    // A printer on the bus; its index.
    int Add(SimPrinter& printer, uint8_t nAddress, FakeUsbDeviceSpec spec = {})
    {
        // The bus only points to the printer, so the printer must stay alive while a device uses
        // it. Printer and address in the given spec are overwritten; the other fields choose the
        // faults. Indexes count from 0 in the order of adding.
        spec.pPrinter = &printer;
        spec.nAddress = nAddress;
        return api->AddDevice(spec);
    }

    std::shared_ptr<FakeUsbApi> api;

private:
    std::shared_ptr<UsbApi> m_pPrevious;
};

bool StartsWith(const std::string& str, const std::string& strPrefix)
{
    // compare stops at the end of a shorter str and then reports a difference, so a transfer
    // shorter than the prefix does not match and does not throw.
    return str.compare(0, strPrefix.size(), strPrefix) == 0;
}

int CountStarting(const std::vector<std::string>& transfers, const std::string& strPrefix)
{
    int n = 0;
    for (const std::string& transfer : transfers)
        n += StartsWith(transfer, strPrefix) ? 1 : 0;
    return n;
}

// One open attempt. The setup decides which of the two printers, serials 11 and 22, are on the bus
// and how they misbehave. An empty strSerial accepts any printer.
struct OpenCase
{
    const char* szName;
    std::function<void(FakeBus&, SimPrinter&, SimPrinter&)> setup;
    std::string strSerial;
    int nResult;
    // Failed opens expect 0: the device has to give back the handle of each printer it tried and
    // rejected.
    int nOpenHandles;  // after the open
};

TEST(CommUsb, OpenTable)
{
    // With several printers the search goes on after a failure, and if none opens, the last
    // failure is the result: a refused claim (-4) followed by a refused open (-3) gives -3. A
    // printer that was identified but has the wrong serial counts as no failure, so the search for
    // "33" ends with -2.
    const OpenCase cases[] = {
        {"the second of two printers by serial",
         [](FakeBus& bus, SimPrinter& a, SimPrinter& b)
         {
             bus.Add(a, 2);
             bus.Add(b, 3);
         },
         "22", kUsbOpened, 1},
        {"any printer: the first",
         [](FakeBus& bus, SimPrinter& a, SimPrinter& b)
         {
             bus.Add(a, 2);
             bus.Add(b, 3);
         },
         "", kUsbOpened, 1},
        {"-1 the device list cannot be read",
         [](FakeBus& bus, SimPrinter& a, SimPrinter&)
         {
             bus.Add(a, 2);
             bus.api->SetFailList(true);
         },
         "", kUsbNoList, 0},
        {"-2 no printer of the family",
         [](FakeBus& bus, SimPrinter& a, SimPrinter&)
         {
             FakeUsbDeviceSpec spec;
             spec.nVendor = 0x1234;
             bus.Add(a, 2, spec);
         },
         "", kUsbNoPrinter, 0},
        {"-2 every printer identified, none with the serial",
         [](FakeBus& bus, SimPrinter& a, SimPrinter& b)
         {
             bus.Add(a, 2);
             bus.Add(b, 3);
         },
         "33", kUsbNoPrinter, 0},
        {"-3 cannot be opened",
         [](FakeBus& bus, SimPrinter& a, SimPrinter&)
         {
             FakeUsbDeviceSpec spec;
             spec.bFailOpen = true;
             bus.Add(a, 2, spec);
         },
         "", kUsbOpenFailed, 0},
        {"-4 interface not claimed",
         [](FakeBus& bus, SimPrinter& a, SimPrinter&)
         {
             FakeUsbDeviceSpec spec;
             spec.bFailClaim = true;
             bus.Add(a, 2, spec);
         },
         "", kUsbClaimFailed, 0},
        {"-5 configuration unreadable",
         [](FakeBus& bus, SimPrinter& a, SimPrinter&)
         {
             FakeUsbDeviceSpec spec;
             spec.bFailDescriptorWhenOpen = true;
             bus.Add(a, 2, spec);
         },
         "", kUsbConfigFailed, 0},
        {"-6 information unreadable",
         [](FakeBus& bus, SimPrinter& a, SimPrinter&)
         {
             FakeUsbDeviceSpec spec;
             spec.bSilent = true;
             bus.Add(a, 2, spec);
         },
         "", kUsbInfoFailed, 0},
        {"the last failure met: -3 after -4",
         [](FakeBus& bus, SimPrinter& a, SimPrinter& b)
         {
             FakeUsbDeviceSpec claim;
             claim.bFailClaim = true;
             bus.Add(a, 2, claim);
             FakeUsbDeviceSpec open;
             open.bFailOpen = true;
             bus.Add(b, 3, open);
         },
         "", kUsbOpenFailed, 0},
        {"a kernel driver detached",
         [](FakeBus& bus, SimPrinter& a, SimPrinter&)
         {
             FakeUsbDeviceSpec spec;
             spec.bKernelDriver = true;
             bus.Add(a, 2, spec);
         },
         "", kUsbOpened, 1},
        {"a kernel driver that cannot be detached: the claim decides",
         [](FakeBus& bus, SimPrinter& a, SimPrinter&)
         {
             FakeUsbDeviceSpec spec;
             spec.bKernelDriver = true;
             spec.bDetachFails = true;
             bus.Add(a, 2, spec);
         },
         "", kUsbClaimFailed, 0},
        {"a printer that keeps talking is drained 64 reads",
         [](FakeBus& bus, SimPrinter& a, SimPrinter&)
         {
             FakeUsbDeviceSpec spec;
             spec.bChatty = true;
             bus.Add(a, 2, spec);
         },
         "", kUsbOpened, 1},
    };
    for (const OpenCase& c : cases)
    {
        SCOPED_TRACE(c.szName);
        FakeBus bus;
        SimPrinter a(SimPrinterConfig::Extended(11, 0x10505));
        SimPrinter b(SimPrinterConfig::Extended(22, 0x10505));
        c.setup(bus, a, b);
        UsbDevice dev;
        EXPECT_EQ(dev.ConnectWithSN(c.strSerial), c.nResult);
        EXPECT_EQ(bus.api->OpenHandles(), c.nOpenHandles);
        EXPECT_EQ(dev.IsConnected(), c.nResult == kUsbOpened);
        if (c.nResult == kUsbOpened)
        {
            // The top bit of a USB endpoint address gives the direction: 0x81 is endpoint 1
            // towards the computer, 0x02 is endpoint 2 towards the printer.
            EXPECT_EQ(dev.m_EndpointIn, 0x81);
            EXPECT_EQ(dev.m_EndpointOut, 0x02);
            EXPECT_STREQ(dev.m_PrinterInfo.szSerialNumber, c.strSerial == "22" ? "22" : "11");
            EXPECT_EQ(dev.m_nSysVersion, 0x10505);
        }
        const std::string strName = c.szName;
        // These extra checks are tied to the text of the case name, so renaming a case drops its
        // check without any failure.
        if (strName.find("kernel driver detached") != std::string::npos)
        {
            EXPECT_TRUE(bus.api->DriverDetached(0));
        }
        if (strName.find("keeps talking") != std::string::npos)
        {
            // 64 drain reads, then one per command of the identification
            // and parameter load.
            EXPECT_EQ(bus.api->InTransfers(0),
                      64 + static_cast<int>(bus.api->OutTransfers(0).size()));
        }
        if (c.strSerial == "22")
        {
            // The first was opened, identified and closed on the way.
            const std::vector<std::string> first = bus.api->OutTransfers(0);
            EXPECT_EQ(CountStarting(first, Bytes({0x01, 0x00})), 1);
            EXPECT_EQ(CountStarting(first, Bytes({'R', 0, 0, 0})), 1);
        }
        // Also runs after a failed open, where it must do no harm, and leaves no device on the
        // fake bus when the printers go away.
        dev.Disconnect();
        EXPECT_EQ(bus.api->OpenHandles(), 0);
    }
}

// The open reads the printer's parameter memory with its identity; a
// parameter slot that cannot be read fails the open as unreadable
// information.
TEST(CommUsb, OpenLoadsTheParameters)
{
    for (const bool bSlotFails : {false, true})
    {
        SCOPED_TRACE(bSlotFails ? "slot 12 unreadable" : "slots readable");
        FakeBus bus;
        SimPrinter printer(SimPrinterConfig::Extended(11, 0x10505));
        std::string slot;
        // Two doubles fill the first 16 of the slot's 60 bytes and the rest stays zero. The second
        // one, 0.8, must come back as the nozzle diameter.
        ByteWriter(slot).F64(123456.0).F64(0.8);
        printer.With(
            [&](SimPrinterState& s)
            {
                std::array<uint8_t, 60> bytes{};
                std::memcpy(bytes.data(), slot.data(), slot.size());
                s.Slots[40] = bytes;
            });
        // The fault must be in place before the open, since the parameters are read during it.
        // Slot 12 is not the slot with the nozzle value: any unreadable slot on the way is enough
        // to fail.
        if (bSlotFails)
            printer.AddFault(SimFault::Drop(Bytes({'#', 12})));
        bus.Add(printer, 2);
        UsbDevice dev;
        testing::internal::CaptureStdout();
        EXPECT_EQ(dev.ConnectWithSN(""), bSlotFails ? kUsbInfoFailed : kUsbOpened);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(bus.api->OpenHandles(), bSlotFails ? 0 : 1);
        if (!bSlotFails)
        {
            // Exact comparison is right here, because the double travels as its bytes and is never
            // converted to text or rounded.
            EXPECT_EQ(dev.CopyPrinterInfo().dNozzleDiameter, 0.8);
            EXPECT_EQ(printer.CountCommands(Bytes({'#', 40})), 1);
        }
    }
}

TEST(CommUsb, Transfers)
{
    FakeBus bus;
    SimPrinter classic(SimPrinterConfig::Classic(31, 345));
    // Set before the open, because the device reads the system type while it identifies the
    // printer and later picks its second status command by it.
    classic.With([](SimPrinterState& s) { s.Config.nSystemType = 320; });
    SimPrinter extended(SimPrinterConfig::Extended(32, 0x10505));
    bus.Add(classic, 2);
    bus.Add(extended, 3);
    for (int k = 0; k < 2; ++k)
    {
        SCOPED_TRACE(k == 0 ? "system type 320" : "system type 10001");
        UsbDevice dev;
        // The address packs the bus into the low byte and the device number into the high byte: 1
        // + 256 * 2 = 513 is device 2 on bus 1, and 769 is device 3.
        ASSERT_EQ(dev.OpenPrinter(static_cast<uint16_t>(1 + 256 * (2 + k)), ""), kUsbOpened);
        // The open has already sent commands, so the status frames are counted from here.
        const size_t nBefore = bus.api->OutTransfers(k).size();
        EXPECT_EQ(dev.GetPrinterStatus(), 1);
        const std::vector<std::string> out = bus.api->OutTransfers(k);
        ASSERT_EQ(out.size() - nBefore, 2u);
        EXPECT_EQ(out[nBefore], Bytes({'r', 0x01}));
        if (k == 0)
            EXPECT_EQ(out[nBefore + 1], Bytes({'m', 0x00}));
        else
            EXPECT_EQ(out[nBefore + 1], Bytes({'E', 0x01}));

        // A command of whole packets gets a zero byte.
        std::string cmd = Bytes({'V', 40}) + I32(9);
        // 128 bytes are exactly two packets of 64, with no short packet to mark the end. The byte
        // added makes 129, so a third packet of one byte ends the transfer.
        cmd.resize(128, '\0');
        // The caller gets back its own 128, not the 129 bytes that went over the bus.
        EXPECT_EQ(dev.Write(reinterpret_cast<const uint8_t*>(cmd.data()), 128, 1000), 128);
        EXPECT_EQ(bus.api->OutTransfers(k).back(), cmd + std::string(1, '\0'));
        uint8_t answer[8];
        EXPECT_EQ(dev.Read(answer, 8, 100), 1) << "the acknowledge of 'V'";
        int nValue = 0;
        // Reads the value back to show that the padded command was still taken as setting variable
        // 40 to 9.
        EXPECT_EQ(dev.GetVar(40, nValue), kCommOk);
        EXPECT_EQ(nValue, 9);
    }
}

TEST(CommUsb, UnplugMidWrite)
{
    FakeBus bus;
    SimPrinter printer(SimPrinterConfig::Extended(41, 0x10505));
    bus.Add(printer, 2);
    UsbDevice dev;
    ASSERT_EQ(dev.ConnectWithSN("41"), kUsbOpened);
    bus.api->Unplug(0);
    const uint8_t cmd[6] = {'V', 20, 1, 0, 0, 0};
    // The libusb error is passed on unchanged. The device also closes its handle by itself,
    // without a call of Disconnect, so the next command fails as not connected.
    EXPECT_EQ(dev.Write(cmd, 6, 1000), LIBUSB_ERROR_NO_DEVICE);
    EXPECT_FALSE(dev.IsConnected());
    EXPECT_EQ(bus.api->OpenHandles(), 0);
    EXPECT_EQ(dev.SetVar(20, 1), kCommNotConnected);
}

struct InfoCase
{
    const char* szName;
    // True makes the printer deliver its information in several parts instead of one long answer.
    bool bParts;
    // Applied after the open, for the read the case is about.
    std::function<void(SimPrinter&, FakeUsbDeviceSpec&)> change;
    int nResult;
    uint32_t nDevices;
};

SimPrinterConfig WithDeviceRecords(int nRecords)
{
    SimPrinterConfig config = SimPrinterConfig::Classic(51, 345);
    // Chosen above 100 so that the two forms differ: read in parts, the nozzle count is the
    // remainder 203 % 100 = 3.
    config.nInfoValue24 = 203;
    for (int i = 0; i < nRecords; ++i)
    {
        SimDeviceRecord record;
        record.strName = "dev" + std::to_string(i);
        // Each value is unique across the records: value 7 of record 3 is 307, so a shifted or
        // swapped record is noticed.
        for (int v = 0; v < 30; ++v)
            record.fValues[v] = static_cast<float>(i * 100 + v);
        config.Devices.push_back(record);
    }
    return config;
}

TEST(CommUsb, InformationTable)
{
    // Makes the change for a case in which the given part arrives too short. nPart is captured by
    // value because the returned lambda outlives this call.
    auto shortPart = [](int nPart)
    { return [nPart](SimPrinter&, FakeUsbDeviceSpec& spec) { spec.nShortPart = nPart; }; };
    const InfoCase cases[] = {
        {"the long form", false, nullptr, 1, 10},
        {"700 bytes", false,
         [](SimPrinter& printer, FakeUsbDeviceSpec&)
         { printer.AddFault(SimFault::Replace("R", {std::string(700, '\x01')})); },
         0, 0},
        {"older firmware, 12 records announced, 10 read", true,
         [](SimPrinter&, FakeUsbDeviceSpec& spec) { spec.nAnnouncedRecords = 12; }, 1, 10},
        {"older firmware, a short identity part", true, shortPart(0), 0, 0},
        {"older firmware, a short geometry part", true, shortPart(2), 0, 0},
        {"older firmware, a short half of values", true, shortPart(5), 0, 0},
    };
    PrinterInfo expected;
    {
        // The expected values come from asking a second printer of the same configuration
        // directly, with no USB in between. The table then compares the way over the bus with
        // plain unpacking.
        SimPrinter reference(WithDeviceRecords(10));
        const uint8_t cmd[2] = {'R', 0};
        const std::string info = reference.OnCommand(cmd, 2).at(0);
        ASSERT_TRUE(UnpackPrinterInfo(reinterpret_cast<const unsigned char*>(info.data()),
                                      info.size(), expected));
    }
    for (const InfoCase& c : cases)
    {
        SCOPED_TRACE(c.szName);
        FakeBus bus;
        SimPrinter printer(WithDeviceRecords(10));
        FakeUsbDeviceSpec spec;
        spec.bInfoInParts = c.bParts;
        const int nDevice = bus.Add(printer, 2, spec);
        UsbDevice dev;
        // Waits between the reads pass on this clock and take no real time.
        dev.SetClock(std::make_shared<ManualClock>());
        // The open reads the information too, so the fault may only be set after it; earlier it
        // would already fail the open.
        ASSERT_EQ(dev.ConnectWithSN(""), kUsbOpened);
        // The first case has no change, and calling an empty std::function would throw.
        if (c.change)
            bus.api->Update(nDevice, [&](FakeUsbDeviceSpec& s) { c.change(printer, s); });
        PrinterInfo info;
        EXPECT_EQ(dev.GetPrinterInfo(info), c.nResult);
        if (c.nResult != 1)
            continue;
        EXPECT_EQ(info.nDeviceCount, c.nDevices);
        EXPECT_STREQ(info.szSerialNumber, expected.szSerialNumber);
        EXPECT_STREQ(info.szModel, expected.szModel);
        EXPECT_EQ(info.dZMax, expected.dZMax);
        EXPECT_EQ(info.dStepsPerMM[2], expected.dStepsPerMM[2]);
        // Only here do the two forms give different results; everything else must be equal.
        EXPECT_EQ(info.nNozzleCount, c.bParts ? 3 : expected.nNozzleCount) << "203 % 100 in parts";
        for (uint32_t i = 0; i < c.nDevices; ++i)
        {
            EXPECT_STREQ(info.Devices[i].szName, expected.Devices[i].szName) << i;
            for (int v = 0; v < 30; ++v)
                EXPECT_EQ(info.Devices[i].dValues[v], expected.Devices[i].dValues[v])
                    << i << " " << v;
        }
    }
}

TEST(CommUsb, FailedInitNeverCallsLibusb)
{
    FakeBus bus;
    SimPrinter printer(SimPrinterConfig::Extended(61, 0x10505));
    bus.Add(printer, 2);
    bus.api->SetFailInit(true);
    {
        UsbDevice dev;
        // Creating the device makes the one attempt to initialise. From then on the count must not
        // move, whatever is called.
        const int nCalls = bus.api->Calls();
        EXPECT_EQ(nCalls, 1) << "the init";
        EXPECT_EQ(dev.ConnectWithSN(""), kUsbNoList);
        EXPECT_TRUE(FindHalvDevices().empty());
        EXPECT_TRUE(GetHalvDevAddr().empty());
        EXPECT_EQ(UsbDevice::ListUsbDevices(), kUsbNoList);
        EXPECT_EQ(bus.api->Calls(), nCalls);
    }
    // An initialisation that failed must not be paired with an exit. The scope above ends first so
    // that the next device finds no other one alive and starts afresh.
    EXPECT_EQ(bus.api->Exits(), 0);
    // The next device tries again.
    bus.api->SetFailInit(false);
    UsbDevice dev;
    EXPECT_EQ(bus.api->Inits(), 2);
    EXPECT_EQ(dev.ConnectWithSN("61"), kUsbOpened);
}

TEST(CommUsb, SearchAndListing)
{
    FakeBus bus;
    SimPrinter a(SimPrinterConfig::Extended(71, 0x10505));
    SimPrinter b(SimPrinterConfig::Classic(72, 345));
    SimPrinter other(SimPrinterConfig::Extended(73, 0x10505));
    bus.Add(a, 2);
    bus.Add(b, 3);
    FakeUsbDeviceSpec foreign;
    // A printer of another vendor: the searches must leave it out, while the plain listing still
    // shows it.
    foreign.nVendor = 0x0BDA;
    bus.Add(other, 4, foreign);
    {
        // Without it the devices of the search would be the last ones alive and would shut the
        // library down in between, and the count of one exit at the end would not hold.
        UsbDevice keeper;  // keeps libusb initialised across the search
        const std::vector<std::pair<uint8_t, uint8_t>> addresses = GetHalvDevAddr();
        EXPECT_EQ(addresses, (std::vector<std::pair<uint8_t, uint8_t>>{{1, 2}, {1, 3}}));
        // Keyed by the serial number as an integer, while the structure keeps it as text. Each
        // printer has to be opened to learn it.
        const std::map<int, PrinterInfo> found = FindHalvDevices();
        ASSERT_EQ(found.size(), 2u);
        EXPECT_STREQ(found.at(71).szSerialNumber, "71");
        EXPECT_STREQ(found.at(72).szSerialNumber, "72");
        EXPECT_EQ(bus.api->OpenHandles(), 0) << "each search device closed its handle";

        testing::internal::CaptureStdout();
        EXPECT_EQ(UsbDevice::ListUsbDevices(), 0);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("Dev (bus 1, device 2): Halvard - Sim printer VID/PID: 4745 - 0001"),
                  std::string::npos)
            << out;
        EXPECT_NE(out.find("  - Serial Number: 72"), std::string::npos) << out;
        EXPECT_NE(out.find("bEndpointAddress:    81h"), std::string::npos) << out;
        EXPECT_NE(out.find("Dev (bus 1, device 4): Halvard - Sim printer VID/PID: 0BDA - 0001"),
                  std::string::npos)
            << out;
    }
    EXPECT_EQ(bus.api->Exits(), 1) << "the last device ends libusb";
}

TEST(CommUsb, RealLibusb)
{
    // A null pointer selects the real library. The result must not be null, which would mean that
    // a device of an earlier test is still alive.
    ASSERT_NE(SetUsbApi(nullptr), nullptr);
    UsbDevice dev;
    // No printer of the family is attached here; whatever the machine has
    // is listed, or the list fails, without a crash.
    EXPECT_TRUE(FindHalvDevices().empty());
    // Which negative code comes back depends on the machine: no readable list or no printer found.
    EXPECT_LT(dev.ConnectWithSN(""), 0);
    testing::internal::CaptureStdout();
    const int nListed = UsbDevice::ListUsbDevices();
    testing::internal::GetCapturedStdout();
    // 0 means that the devices were listed, a negative value that the list could not be read.
    EXPECT_LE(nListed, 0);
}

}  // namespace
