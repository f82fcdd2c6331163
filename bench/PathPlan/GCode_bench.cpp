// Benchmarks of the motion program: converting a large G-code file (speed and
// peak memory), estimating a long program, and streaming records through a
// ring between two threads.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "PathPlan/GCode.h"
#include "PathPlan/MotionCmdBuffer.h"
#include "PathPlan/ProgramTime.h"
#include "bench/support/procmemory.h"
#include "foundation/widepath.h"
#include "tests/PathPlan/gcode_sample.h"
#include "tests/PathPlan/motion_fixtures.h"

namespace
{

constexpr double kMiB = 1024.0 * 1024.0;
// The shift gives 104,857,600 bytes. This is a lower bound for the generated file, not its exact
// size.
constexpr size_t kTargetGCodeBytes = size_t{100} << 20;

// The generated inputs live in one temporary folder, removed at exit.
class Inputs
{
public:
    static Inputs& Get()
    {
        // Built on the first call, so the folder appears only once a conversion benchmark asks for
        // it, and destroyed at normal program exit, which runs the removal in the destructor.
        static Inputs inputs;
        return inputs;
    }
    const std::string& GCode(bool bLongRuns)
    {
        std::string& path = bLongRuns ? m_LongRuns : m_Normal;
        // An empty path means the file has not been made yet. Later calls return the stored path,
        // so each of the two variants is generated at most once per process.
        if (path.empty())
            path = Generate(bLongRuns);
        return path;
    }
    std::string Output() const { return (m_Dir / "out.prog").string(); }
    ~Inputs() { std::filesystem::remove_all(m_Dir); }

private:
    // In memory where the system has a memory file system, so that the disk's
    // write-back does not take part in the measurement.
    static std::filesystem::path Folder()
    {
        // With an error_code, is_directory returns false instead of throwing when the folder does
        // not exist, and the temporary directory is used.
        std::error_code error;
        const std::filesystem::path shm = "/dev/shm";
        return std::filesystem::is_directory(shm, error) ? shm
                                                         : std::filesystem::temp_directory_path();
    }
    // The process id in the name keeps two runs at the same time from sharing, or deleting, each
    // other's files.
    Inputs() : m_Dir(Folder() / ("gcode_bench_" + std::to_string(::getpid())))
    {
        std::filesystem::create_directories(m_Dir);
    }
    std::string Generate(bool bLongRuns)
    {
        const std::string path = (m_Dir / (bLongRuns ? "long.gcode" : "normal.gcode")).string();
        std::ofstream out(path, std::ios::binary);
        size_t nBytes = 0;
        SampleGCode sample(1, bLongRuns);
        // Counts the bytes as it writes them, so that the loop below knows the size without asking
        // the file system about data still in the stream's buffer.
        auto sink = [&](std::string_view line)
        {
            out.write(line.data(), static_cast<std::streamsize>(line.size()));
            nBytes += line.size();
        };
        constexpr int kBatch = 100;
        // The size is checked between batches only, so the file can exceed the target by up to one
        // batch. The stream closes on return, which completes the file before ConvertFile reads
        // its size.
        while (nBytes < kTargetGCodeBytes)
            sample.Write(kBatch, sink);
        return path;
    }

    std::filesystem::path m_Dir;
    std::string m_Normal;
    std::string m_LongRuns;
};

void ConvertFile(benchmark::State& state, bool bLongRuns)
{
    // Generating the input happens here, before the timed loop.
    const std::string input = Inputs::Get().GCode(bLongRuns);
    const std::string output = Inputs::Get().Output();
    const auto nInputBytes = static_cast<int64_t>(std::filesystem::file_size(input));
    // The -1 remains if the peak could not be reset, and then marks the peak counters as having no
    // reading.
    double peakMiB = -1, outputMiB = 0;
    for (auto _ : state)
    {
        // The order matters: reset the peak, note the resident size, and only then create the
        // converter. The later difference is then the memory that the conversion added, without
        // what the process held before.
        const bool bPeak = ResetPeakMemory();
        const double dBeforeMiB = StatusMB("VmRSS");
        CMotionProgam prog;
        const int nLines = prog.ConvertGCodeFile(Utf8ToWidePath(input), Utf8ToWidePath(output),
                                                 kTestAxisScales, kTestClock);
        if (nLines < 1)
            state.SkipWithError("conversion failed");
        benchmark::DoNotOptimize(nLines);
        if (bPeak)
            peakMiB = StatusMB("VmHWM") - dBeforeMiB;
        outputMiB = std::filesystem::file_size(output) / kMiB;
    }
    // The rate counts the G-code bytes read, not the program bytes written.
    state.SetBytesProcessed(state.iterations() * nInputBytes);
    state.counters["gcode_MiB"] = nInputBytes / kMiB;
    state.counters["program_MiB"] = outputMiB;
    state.counters["peak_extra_MiB"] = peakMiB;
    state.counters["peak_per_program"] = peakMiB / outputMiB;
}

void BM_ConvertGCodeFile(benchmark::State& state)
{
    ConvertFile(state, false);
}
// A fixed count replaces the library's own search for an iteration count, so a run converts the
// file three times.
BENCHMARK(BM_ConvertGCodeFile)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ConvertGCodeFileLongRuns(benchmark::State& state)
{
    ConvertFile(state, true);
}
BENCHMARK(BM_ConvertGCodeFileLongRuns)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_EstimateProgramTime(benchmark::State& state)
{
    constexpr size_t kRecords = 10000000;
    // A real program: the converted sample, repeated up to ten million records.
    std::vector<MotionCmd> program;
    {
        std::vector<std::string> lines;
        // The lines are copied into strings because the view handed to the callback need not stay
        // valid after it returns.
        SampleGCode(2).Write(40, [&](std::string_view line) { lines.emplace_back(line); });
        CMotionProgam prog;
        prog.ConvertGCodeLines(lines, kTestAxisScales, kTestClock);
        program = prog.m_Commands;
        program.pop_back();  // the END, which would stop the walk
    }
    CMotionCmdBuffer buffer;
    // Stops one record short to leave room for the END: 9,999,999 pushes plus one make ten
    // million. The index wraps to 0 after the last sample record, which needs a sample with at
    // least one record.
    for (size_t i = 0; buffer.size() + 1 < kRecords; i = (i + 1) % program.size())
        buffer.Push(program[i]);
    buffer.Push(MakeEndCommand());
    for (auto _ : state)
        benchmark::DoNotOptimize(EstimateProgramTime(buffer, kTestMaxSpeed, kTestAcceleration,
                                                     kTestStepsPerMm, kTestClock));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(buffer.size()));
}
BENCHMARK(BM_EstimateProgramTime)->Unit(benchmark::kMillisecond);

void BM_RingThroughput(benchmark::State& state)
{
    constexpr int kRecords = 10000000;
    const int capacity = static_cast<int>(state.range(0));
    const MotionCmd cmd = MakeSetCommand(1, 2);
    for (auto _ : state)
    {
        CMotionCmdBuffer ring;
        // The second argument follows the capacity: 32 for a ring of 256 and 512 for one of 4096.
        ring.Reset(capacity, capacity / 8);
        std::thread producer(
            [&]
            {
                for (int i = 0; i < kRecords; ++i)
                    ring.Push(cmd);
                // Called after the last push, so the consumer learns that nothing more will come.
                // Its loop ends on the first Pop that returns anything but kPopTaken.
                ring.SetFinished();
            });
        MotionCmd taken;
        int64_t n = 0;
        while (ring.Pop(taken) == CMotionCmdBuffer::kPopTaken)
            ++n;
        // The producer uses the ring by reference, so it must end before the ring is destroyed.
        // Destroying a thread that is still joinable would also terminate the process.
        producer.join();
        benchmark::DoNotOptimize(n);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
// Wall time is used because the work is shared by two threads, and the CPU time of the main thread
// would leave out the producer.
BENCHMARK(BM_RingThroughput)->Arg(256)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
