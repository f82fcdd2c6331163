#include "bench/engine/benchparams.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace
{
std::string ProgramFolder()
{
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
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

namespace
{
// Read before the benchmarks run, so that the file is named in the context
// printed ahead of them.
const bool s_bParamsRead = (BenchParams(), true);
}  // namespace
