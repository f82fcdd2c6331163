// Feeds arbitrary bytes as a task file to the engine's layer-model load
// (whole and kept open), then asks the heights of its layers and toggles
// the pauses of its layer trees, as the document does after opening a task.
//
//   scripts/fuzz.sh fuzz_tasklayermodel 600
//
// The shipped configuration beside the fuzzer is the parameter tree.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/dpu.h"
#include "fuzz/fuzz_input.h"

namespace
{
const CParamTree& ShippedTree()
{
    static const CParamTree* tree = []
    {
        auto* loaded = new CParamTree;
        const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe");
        if (loaded->ReadFile((exe.parent_path() / "Data" / "default.conf").string()) <= 0)
            std::abort();
        return loaded;
    }();
    return *tree;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    InitializeQuietFileFuzzing();
    ShippedTree();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    const std::u16string strInput = WriteFuzzInput(pData, nSize, "input.tsk");
    for (int nKeepFile : {0, 1})
    {
        DPU dpu;
        CLayers layers;
        if (dpu.LoadTasktoLayerModel(strInput, &layers, ShippedTree(), nKeepFile) != 0)
        {
            if (!dpu.m_TaskData.empty() || !layers.empty())
                __builtin_trap();  // a failed load stored something
            continue;
        }
        const int nTrees = static_cast<int>(dpu.m_LayerPathParams.size());
        for (int n = 1; n <= nTrees + 2; ++n)
            dpu.GetLayerHeight(n);
        for (int nIdx = -1; nIdx <= nTrees; ++nIdx)
        {
            const bool bWas = dpu.IsPauseAt(nIdx);
            const int nSet = dpu.SetPauseAt(nIdx, !bWas);
            if ((nSet == 1) != (nIdx >= 0 && nIdx < nTrees))
                __builtin_trap();
            if (nSet == 1 && dpu.IsPauseAt(nIdx) == bWas)
                __builtin_trap();
        }
        std::vector<int> pauses;
        dpu.GetPauseLayers(pauses);
    }
    return 0;
}
