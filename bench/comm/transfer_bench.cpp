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

#include "comm/comminterface.h"
#include "comm/commtrace.h"
#include "comm/taskfiles.h"
#include "foundation/widepath.h"
#include "tests/support/simprinter/manualclock.h"
#include "tests/support/simprinter/simloopback.h"
#include "tests/support/simprinter/simprinter.h"

namespace
{

constexpr size_t kFileBytes = 100u << 20;

// A folder with a 100 MB task-like file: float coordinates of a path that
// winds around, as the layers of a task hold them.
class TaskFixture
{
public:
    TaskFixture()
    {
        std::string strTemplate =
            (std::filesystem::temp_directory_path() / "hv-bench-XXXXXX").string();
        if (const char* szDir = mkdtemp(strTemplate.data()))
            m_strDir = szDir;
        m_strTask = m_strDir + "/task.tsk";
        std::vector<float> values(kFileBytes / sizeof(float));
        uint32_t nNoise = 12345;
        for (size_t i = 0; i < values.size(); i += 2)
        {
            nNoise = nNoise * 1664525u + 1013904223u;
            const double t = static_cast<double>(i) * 0.0005;
            const float fJitter = static_cast<float>(nNoise >> 24) * 1e-4f;
            values[i] = static_cast<float>(80.0 * std::cos(t) + 0.01 * (i % 977)) + fJitter;
            if (i + 1 < values.size())
                values[i + 1] = static_cast<float>(80.0 * std::sin(t * 1.01)) + fJitter;
        }
        FILE* pFile = std::fopen(m_strTask.c_str(), "wb");
        if (pFile != nullptr)
        {
            std::fwrite(values.data(), sizeof(float), values.size(), pFile);
            std::fclose(pFile);
        }
    }
    ~TaskFixture()
    {
        std::error_code error;
        std::filesystem::remove_all(m_strDir, error);
    }
    const std::string& Task() const { return m_strTask; }
    std::string File(const std::string& strName) const { return m_strDir + "/" + strName; }

private:
    std::string m_strDir;
    std::string m_strTask;
};

const TaskFixture& Fixture()
{
    static const TaskFixture fixture;
    return fixture;
}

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
