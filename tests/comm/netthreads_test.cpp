// Many printers, many threads: workers exchange with sixteen printers while
// searches run on the socket thread. Meant for the ThreadSanitizer build as
// much as for this one.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/comm/net_fixtures.h"

namespace
{

constexpr int kPrinters = 16;
constexpr int kExchanges = 1000;

TEST(CommNetThreads, SixteenPrintersOnWorkersDuringSearches)
{
    REQUIRE_TEST_NETWORK();
    NetRig rig(kPrinters);
    ASSERT_EQ(rig.Search(1, kPrinters).size(), size_t(kPrinters));
    std::vector<std::unique_ptr<NetworkDevice>> devices;
    for (int k = 0; k < kPrinters; ++k)
    {
        rig.Printer(k).SetVar(16, k);
        rig.Printer(k).With([](SimPrinterState& s) { s.bLogCommands = false; });
        devices.push_back(rig.Connect(k));
        ASSERT_NE(devices.back(), nullptr) << k;
    }

    std::atomic<int> nFailures{0};
    std::vector<std::thread> workers;
    for (int k = 0; k < kPrinters; ++k)
    {
        workers.emplace_back(
            [&, k]
            {
                NetworkDevice& dev = *devices[size_t(k)];
                for (int i = 0; i < kExchanges; ++i)
                {
                    int nValue = -1;
                    if (i % 2 == 0)
                    {
                        if (dev.GetVar(16, nValue) != kCommOk || nValue != k)
                            ++nFailures;
                    }
                    else if (dev.GetPrinterStatus() != 1)
                    {
                        ++nFailures;
                    }
                }
            });
    }
    // Three searches while they run; the printers' connections stay.
    for (int nSearch = 0; nSearch < 3; ++nSearch)
        rig.Search(3, kPrinters);
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_EQ(nFailures.load(), 0);
    for (int k = 0; k < kPrinters; ++k)
    {
        EXPECT_TRUE(devices[size_t(k)]->IsConnected()) << k;
        EXPECT_EQ(devices[size_t(k)]->GetStatus().nJobState, k) << k;
        rig.Destroy(devices[size_t(k)]);
    }
}

}  // namespace
