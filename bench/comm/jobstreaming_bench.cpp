// Block storage of a long motion program in a classic printer's program
// slot over the in-process transport: 3.2 million records (a long print),
// sent as verified blocks of 7000. The program is read where it lies; the
// counter "extra_bytes" is the most memory the storage held beyond it at
// any moment (goal: under 1 MiB), and a run should take under 2 s.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>

#include "PathPlan/MotionCmdBuffer.h"
#include "comm/comminterface.h"
#include "comm/commtrace.h"
#include "tests/support/simprinter/manualclock.h"
#include "tests/support/simprinter/simloopback.h"
#include "tests/support/simprinter/simprinter.h"

namespace
{

// Heap bytes allocated and not yet freed while counting is on, and their
// peak. Blocks are measured by their usable size, so a free needs no size.
std::atomic<bool> g_bCounting{false};
std::atomic<int64_t> g_nHeld{0};
std::atomic<int64_t> g_nPeak{0};

void* CountedAlloc(size_t nSize)
{
    void* p = std::malloc(nSize == 0 ? 1 : nSize);
    if (p == nullptr)
        throw std::bad_alloc();
    if (g_bCounting.load(std::memory_order_relaxed))
    {
        const int64_t nHeld = g_nHeld.fetch_add(static_cast<int64_t>(malloc_usable_size(p))) +
                              static_cast<int64_t>(malloc_usable_size(p));
        int64_t nPeak = g_nPeak.load();
        while (nHeld > nPeak && !g_nPeak.compare_exchange_weak(nPeak, nHeld))
        {
        }
    }
    return p;
}

void CountedFree(void* p)
{
    if (p == nullptr)
        return;
    if (g_bCounting.load(std::memory_order_relaxed))
        g_nHeld.fetch_sub(static_cast<int64_t>(malloc_usable_size(p)));
    std::free(p);
}

constexpr size_t kProgramRecords = 3200000;

void DiscardTrace(const char*) {}

void BM_StoreProgramInBlocks(benchmark::State& state)
{
    const CommTraceSink previous = SetCommTraceSink(DiscardTrace);
    SimPrinter printer(SimPrinterConfig::Classic(55, 360));
    // Neither a log of the commands nor the printer's copy of the program:
    // the printer side is not what is measured.
    printer.With(
        [](SimPrinterState& s)
        {
            s.bLogCommands = false;
            s.bKeepReceived = false;
        });
    SimLoopbackDevice dev(printer, kLinkUsb);
    dev.SetClock(std::make_shared<ManualClock>());
    dev.m_PrinterInfo.nFirmwareVer = 360;
    dev.m_PrinterInfo.nSystemType = 320;
    int64_t nExtra = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        CMotionCmdBuffer program;
        program.Reset(0, 0);
        MotionWordSource words(7);
        for (size_t i = 0; i < kProgramRecords; ++i)
            program.Push(NewMotionCmd(SEGMENTCOMMAND, words));
        MotionCmdRange range(program);
        g_nHeld = 0;
        g_nPeak = 0;
        g_bCounting = true;
        state.ResumeTiming();
        const int nResult = dev.StoreJobProgram(range, 9, nullptr, nullptr);
        state.PauseTiming();
        g_bCounting = false;
        nExtra = std::max(nExtra, g_nPeak.load());
        state.ResumeTiming();
        if (nResult != 0)
        {
            state.SkipWithError("storage failed");
            break;
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(kProgramRecords));
    state.counters["extra_bytes"] = static_cast<double>(nExtra);
    SetCommTraceSink(previous);
}
BENCHMARK(BM_StoreProgramInBlocks)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

// Counting allocation for the program, so that the storage's own memory can
// be told apart from the program's.
void* operator new(size_t nSize)
{
    return CountedAlloc(nSize);
}
void* operator new[](size_t nSize)
{
    return CountedAlloc(nSize);
}
void operator delete(void* p) noexcept
{
    CountedFree(p);
}
void operator delete[](void* p) noexcept
{
    CountedFree(p);
}
void operator delete(void* p, size_t) noexcept
{
    CountedFree(p);
}
void operator delete[](void* p, size_t) noexcept
{
    CountedFree(p);
}
