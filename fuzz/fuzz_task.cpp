// Feeds arbitrary bytes to the task file reader: a header-only load, a full
// load, and a keep-file load whose layers are then read one by one. A task
// that loads whole is saved again, and what the save writes must load.
//
//   scripts/fuzz.sh fuzz_task 600

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "PathPlan/PathPlan.h"
#include "foundation/assertreport.h"
#include "foundation/widepath.h"

namespace
{
std::string FuzzFile(const char* szName)
{
    const char* szDir = std::getenv("TMPDIR");
    return std::string(szDir ? szDir : "/tmp") + "/fuzz_task-" + std::to_string(getpid()) + "-" +
           szName;
}

const std::string& InputPath()
{
    static const std::string strPath = FuzzFile("input.tsk");
    return strPath;
}

const std::string& OutputPath()
{
    static const std::string strPath = FuzzFile("output.tsk");
    return strPath;
}

void RemoveFiles()
{
    std::remove(InputPath().c_str());
    std::remove(OutputPath().c_str());
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The reader's messages and the assertion reports of hostile files are
    // expected here; libFuzzer reports on standard error.
    std::freopen("/dev/null", "w", stdout);
    HvSetAssertHandler([](const AssertReport&) {});
    std::atexit(RemoveFiles);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    FILE* pFile = std::fopen(InputPath().c_str(), "wb");
    if (!pFile)
        return 0;
    const bool bWritten = std::fwrite(pData, 1, nSize, pFile) == nSize;
    if (std::fclose(pFile) != 0 || !bWritten)
        return 0;
    const std::u16string strInput = Utf8ToWidePath(InputPath());

    CPrintTask header;
    header.LoadFile(strInput, 1);

    CPrintTask whole;
    if (whole.LoadFile(strInput, 0) == kTaskLoadOk)
    {
        const std::u16string strOutput = Utf8ToWidePath(OutputPath());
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
