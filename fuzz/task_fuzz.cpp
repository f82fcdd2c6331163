// Feeds arbitrary bytes to the task file reader: a header-only load, a full
// load, and a keep-file load whose layers are then read one by one. A task
// that loads whole is saved again, and what the save writes must load.
//
//   scripts/fuzz.sh fuzz_task 600

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "PathPlan/PathPlan.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    return InitializeQuietFileFuzzing();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    const std::u16string strInput = WriteFuzzInput(pData, nSize, "input.tsk");

    CPrintTask header;
    header.LoadFile(strInput, 1);

    CPrintTask whole;
    if (whole.LoadFile(strInput, 0) == kTaskLoadOk)
    {
        const std::u16string strOutput = FuzzPath("output.tsk");
        if (whole.SaveFile(strOutput, 0, whole.m_TaskInfo.nVersion) == kTaskSaveOk)
        {
            CPrintTask again;
            if (again.LoadFile(strOutput, 0) != kTaskLoadOk)
                __builtin_trap();  // the writer wrote what the reader refuses
        }
    }

    CPrintTask kept;
    kept.m_nKeepFile = 1;
    if (kept.LoadFile(strInput, 0) == kTaskLoadOk)
    {
        const float placement[9] = {0, 1, 0, -1, 0, 0, 5, 5, 1};
        TransformLayerList(kept.m_ScanModel.m_LayerList, placement);
        for (CScanLayer* layer : kept.m_ScanModel.m_LayerList)
        {
            layer->GetPathList();
            layer->ReleaseLoadedPaths();
        }
        kept.UpdateBox();
    }
    return 0;
}
