// The task-file transfer of a 100 MB file to the simulated printer over the
// in-process transport (one block per round trip, a CRC on each side), the
// ZIP packing of task files, and the block checksum.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/comm/taskfixture.h"
#include "comm/comminterface.h"
#include "comm/commtrace.h"
#include "comm/taskfiles.h"
#include "foundation/widepath.h"
#include "tests/support/simprinter/manualclock.h"
#include "tests/support/simprinter/simloopback.h"
#include "tests/support/simprinter/simprinter.h"

namespace
{

using benchtask::Fixture;
using benchtask::kFileBytes;

void DiscardTrace(const char*) {}

// Arg: the link kind (2 network, 4095-byte frames; 1 USB, 2047).
void BM_SendTaskFile(benchmark::State& state)
{
    const int nLink = static_cast<int>(state.range(0));
    // The trace lines (one per 51 blocks) would measure the terminal.
    const CommTraceSink previous = SetCommTraceSink(DiscardTrace);
    SimPrinter printer(SimPrinterConfig::Extended(123, 0x10505));
    // A log of the blocks, or the printer's copy of the file, would measure
    // the allocator and the kernel's fresh pages.
    printer.With(
        [](SimPrinterState& s)
        {
            s.bLogCommands = false;
            s.bKeepReceived = false;
        });
    SimLoopbackDevice dev(printer, nLink);
    dev.SetClock(std::make_shared<ManualClock>());
    dev.m_PrinterInfo.nSystemType = 10001;
    const std::u16string path = Utf8ToWidePath(Fixture().Task());
    for (auto _ : state)
    {
        // One task of a job: the printer keeps the bytes and unpacks nothing.
        if (dev.Corvid_SendTaskFile(path, "bench", nullptr, nullptr, 1, 0, 1) != 0)
        {
            state.SkipWithError("transfer failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(kFileBytes));
    state.SetLabel(nLink == kLinkUsb ? "usb frames" : "network frames");
    SetCommTraceSink(previous);
}
BENCHMARK(BM_SendTaskFile)
    ->Arg(kLinkNetwork)
    ->Arg(kLinkUsb)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_ZipFiles(benchmark::State& state)
{
    const std::string strArchive = Fixture().File("tasks.zip");
    size_t nArchive = 0;
    for (auto _ : state)
    {
        if (!ZipFiles({Fixture().Task()}, strArchive, nullptr))
        {
            state.SkipWithError("packing failed");
            break;
        }
        nArchive = static_cast<size_t>(std::filesystem::file_size(strArchive));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(kFileBytes));
    state.counters["ratio"] = static_cast<double>(nArchive) / static_cast<double>(kFileBytes);
}
BENCHMARK(BM_ZipFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

// One block's data, as the transfer checks it.
void BM_Crc32(benchmark::State& state)
{
    const std::string block(4084, '\x5A');
    uint32_t nCrc = 0;
    for (auto _ : state)
    {
        nCrc = Crc32(0, block.data(), block.size());
        benchmark::DoNotOptimize(nCrc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(block.size()));
}
BENCHMARK(BM_Crc32);

}  // namespace
