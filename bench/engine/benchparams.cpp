/*
 * Reads one parameter tree during static initialisation and hands out edited copies of it, so a
 * benchmark's changes never reach the shared tree. A Stage reads both clocks when it is built and
 * writes the differences to the benchmark's counters on the first Stop, at the latest from its
 * destructor.
 */
#include "bench/engine/benchparams.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace
{
std::string ProgramFolder()
{
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    // If the link can't be read, the parameters are looked for under the working directory.
    return error ? std::string(".") : exe.parent_path().string();
}
}  // namespace

const CParamTree& BenchParams()
{
    static const CParamTree s_Tree = []
    {
        const std::string strFile = ProgramFolder() + "/Data/default.conf";
        CParamTree tree;
        if (tree.ReadFile(strFile) <= 0)
            std::abort();
        benchmark::AddCustomContext("parameters", strFile);
        return tree;
    }();
    return s_Tree;
}

CParamTree RoadTree(double dSliceThick, double dMaxThick)
{
    CParamTree tree = BenchParams();
    tree.SetDoubleValue("Slice Thick", dSliceThick);
    tree.SetDoubleValue("Max Slice Thick", dMaxThick);
    tree.SetIntValue("Support Enable", 0);
    tree.SetIntValue("Raft Enable", 0);
    return tree;
}

CParamTree SupportRoadTree(double dSliceThick, double dMaxThick)
{
    // RoadTree has just set both switches to 0, so they must be set after it.
    CParamTree tree = RoadTree(dSliceThick, dMaxThick);
    tree.SetIntValue("Support Enable", 1);
    tree.SetIntValue("Raft Enable", 1);
    return tree;
}

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // For example, 2 s and 500000 us give 2.5.
    const auto seconds = [](const timeval& t)
    { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

Stage::Stage(benchmark::State& state, const char* szName)
    : m_State(state),
      m_strName(szName),
      m_Start(std::chrono::steady_clock::now()),
      m_dCpu(CpuSeconds())
{
}

double Stage::Stop()
{
    // The destructor calls Stop again, and without this guard it would overwrite the times of an
    // earlier explicit stop.
    if (!m_bStopped)
    {
        m_bStopped = true;
        m_dWall = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_Start).count();
        // Can exceed the wall time: two threads busy for 1 s give about 2.
        m_dCpuUsed = CpuSeconds() - m_dCpu;
        m_State.counters[m_strName + "_wall"] = m_dWall;
        m_State.counters[m_strName + "_cpu"] = m_dCpuUsed;
    }
    return m_dWall;
}

namespace
{
// Read before the benchmarks run, so that the file is named in the context
// printed ahead of them.
const bool s_bParamsRead = (BenchParams(), true);
}  // namespace
