#pragma once

// An agent on the test's thread (its GUI thread) with a root stub, printers
// of the test network (tests/support/simprinter/testnetwork.h) and printers
// on a fake USB bus. Every test process gets private runtime, settings and
// data folders and a translation table in a temporary folder; the log file
// goes to a temporary folder as well (CompanionEnv).

#include <gtest/gtest.h>

#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "companion/AgentConfig.h"
#include "companion/TeskAgent.h"
#include "tests/support/root_stub.h"
#include "tests/support/simprinter/fakeusbapi.h"
#include "tests/support/simprinter/simnetprinter.h"
#include "tests/support/simprinter/simprinter.h"
#include "tests/support/simprinter/testnetwork.h"
#include "tests/support/studio_client.h"

namespace companiontest
{
// The process's private folders.
QString RuntimeDir();
QString HomeDir();
QString LogDir();
// Makes a fresh runtime folder for the next agent (0700) and points
// XDG_RUNTIME_DIR at it; its path.
QString FreshRuntimeDir();

// Leaves Qt no runtime folder: XDG_RUNTIME_DIR names a file, and so does
// the fallback Qt would make in strTmp (the caller's TMPDIR).
void BlockRuntimeFolders(const QString& strTmp);

// Runs events until pred holds or nWaitMs passed; whether it holds.
bool WaitFor(const std::function<bool()>& pred, int nWaitMs = 5000);

// Serial numbers of the rig's printers.
constexpr int kNetSerialBase = 100;
constexpr int kUsbSerialBase = 900;
}  // namespace companiontest

// Success inside the test network; the reason it is missing otherwise.
testing::AssertionResult TestNetworkReady();

struct RigNetPrinter
{
    std::unique_ptr<SimPrinter> printer;
    std::unique_ptr<SimNetPrinter> net;
};

// Short times for tests: searches of 600 ms, connect looks every 50 ms.
AgentConfig TestAgentConfig();

class AgentRig
{
public:
    // nNet printers at 10.77.0.2 on (serial 100 + i) and nUsb on the fake
    // bus (serial 900 + i); config changes a printer's configuration
    // before it is made (index, USB or not).
    AgentRig(int nNet, int nUsb, std::function<void(int, bool, SimPrinterConfig&)> config = nullptr,
             std::function<void(AgentConfig&)> agentConfig = nullptr);
    ~AgentRig();

    // Wires the agent to the root stub (the window's ConnectQml).
    void Wire();

    // Searches the network (command "searchnet") and waits for its result;
    // whether every network printer was found.
    bool SearchNet();
    // "connect SN 2[ password]" after a search; waits until it is attached.
    bool ConnectNet(int k, const QString& strPassword = QString());
    // "searchusb -silent" then "connect SN 1".
    bool ConnectUsb(int k);
    // Whether the printer with this serial number is attached.
    bool Attached(int nSN) const;
    // The attached connection of a serial number, or null.
    std::shared_ptr<CCommInterface> Device(int nSN) const;

    SimPrinter& Net(int k) { return *net[size_t(k)].printer; }
    SimNetPrinter& NetLink(int k) { return *net[size_t(k)].net; }
    SimPrinter& Usb(int k) { return *usbPrinters[size_t(k)]; }

    std::vector<RigNetPrinter> net;
    std::vector<std::unique_ptr<SimPrinter>> usbPrinters;
    std::shared_ptr<FakeUsbApi> usb;
    std::vector<int> usbDevices;  // fake bus index of each USB printer
    RootStub root;
    std::unique_ptr<TeskAgent> agent;
};
