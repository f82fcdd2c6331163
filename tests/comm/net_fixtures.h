#pragma once

// Network printers for the tests: the rig of simulated printers on the test
// network (tests/support/simprinter/simnetrig.h) with the test's checks of
// their sockets and of the frames they received.

#include <functional>
#include <string>

#include "tests/support/simprinter/simnetrig.h"
#include "tests/support/simprinter/testnetwork.h"

// Fails the test (and returns from it) outside the test network.
#define REQUIRE_TEST_NETWORK()                                \
    do                                                        \
    {                                                         \
        std::string strNetWhy;                                \
        ASSERT_TRUE(testnet::Ready(&strNetWhy)) << strNetWhy; \
    } while (0)

class NetRig : public SimNetRig
{
public:
    // Every printer must bind its sockets.
    explicit NetRig(int nPrinters, std::function<SimPrinterConfig(int)> config = nullptr);
    // No printer may have received a malformed frame.
    ~NetRig();
};

// Runs fn on a new thread and waits for it.
void OnWorker(const std::function<void()>& fn);
