// The command exchange against the simulated printer: one round trip is a
// command written, answered and read back through the connection's device
// lock. With four threads they share one connection, as a status poller and
// an operation's worker share a printer.

#include <benchmark/benchmark.h>

#include "comm/comminterface.h"
#include "tests/support/simprinter/simloopback.h"
#include "tests/support/simprinter/simprinter.h"

namespace
{

struct Link
{
    Link() : printer(SimPrinterConfig::Extended(123, 0x10505)), dev(printer, kLinkNetwork)
    {
        // A log of millions of commands would measure the allocator.
        printer.With([](SimPrinterState& s) { s.bLogCommands = false; });
    }
    SimPrinter printer;
    SimLoopbackDevice dev;
};

Link& SharedLink()
{
    static Link link;
    return link;
}

// Arg 0: 'v' 16 (the job state, four bytes); arg 1: 'r' 0x01 (the status
// record, 63 bytes).
void BM_CommandRoundTrip(benchmark::State& state)
{
    CCommInterface& dev = SharedLink().dev;
    const uint8_t cmd[2] = {state.range(0) == 0 ? uint8_t('v') : uint8_t('r'),
                            state.range(0) == 0 ? uint8_t(16) : uint8_t(0x01)};
    uint8_t answer[64];
    for (auto _ : state)
    {
        int nLen = static_cast<int>(sizeof answer);
        if (dev.GetResponse(cmd, answer, 2, &nLen) != kCommOk)
        {
            state.SkipWithError("exchange failed");
            break;
        }
        benchmark::DoNotOptimize(answer);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(state.range(0) == 0 ? "'v' 16" : "'r' 0x01");
}
BENCHMARK(BM_CommandRoundTrip)->Arg(0)->Arg(1)->Threads(1)->Threads(4)->UseRealTime();

}  // namespace
