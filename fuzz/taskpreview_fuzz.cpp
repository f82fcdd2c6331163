// Feeds arbitrary bytes to the preview of a print task: what loads (in
// memory and kept in its file) is built as line strips, as line strips with
// the outlines of the printed lines, and as tubes in the automatic and the
// plain tube mode, under small budgets. The input's first line is also a
// colour scheme text, which sets the colour mode and the gradient range.
// Nothing may crash, hang, read outside its data or allocate without bound.
//
//   scripts/fuzz.sh fuzz_taskpreview 600

#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "PathPlan/PrintTask.h"
#include "foundation/ColorDef.h"
#include "fuzz/fuzz_input.h"
#include "render/GLData.h"

namespace
{
// Budgets small enough that a hostile task cannot make the fuzzer slow.
constexpr uint64_t kFuzzTubeBudget = uint64_t(8) << 20;
constexpr uint64_t kFuzzLineBudget = uint64_t(32) << 20;

void Preview(CPrintTask& task, const PathColorScheme& scheme)
{
    const int nMode = scheme.m_nPathColorMode;
    const double dFrom = scheme.m_dColorFrom;
    const double dTo = scheme.m_dColorTo;
    GLPathData lines;
    BuildTaskLineData(task, lines, false, 0, nMode, dFrom, dTo, 2, kFuzzLineBudget);
    GLPathData outlined;
    BuildTaskLineData(task, outlined, true, 0x20, nMode, dFrom, dTo, 2, kFuzzLineBudget);
    for (const bool bAutomatic : {true, false})
    {
        GLMeshData tubes;
        BuildTaskTubeData(task, tubes, 0, bAutomatic, nMode, dFrom, dTo, kFuzzTubeBudget);
        if (!tubes.empty() && (tubes.HeadIdx.empty() || tubes.HeadIdx.back() != int(tubes.size())))
            __builtin_trap();  // the group starts must end at the vertex count
    }
    if (lines.PathHeadIdx.empty() || lines.PathHeadIdx.back() != int(lines.size()) ||
        lines.LayerHeadIdx.empty() || lines.LayerHeadIdx.back() != int(lines.PathHeadIdx.size()))
        __builtin_trap();  // the strip and layer starts must end at the counts
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::freopen("/dev/null", "w", stdout);
    FuzzFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    const void* pEnd = std::memchr(pData, '\n', nSize);
    const size_t nLine = pEnd ? size_t(static_cast<const uint8_t*>(pEnd) - pData) : nSize;
    ColorDef colors;
    colors.Init();
    PathColorScheme scheme;
    scheme.LoadPathColorScheme(QString::fromUtf8(reinterpret_cast<const char*>(pData), int(nLine)),
                               colors);

    const std::u16string strInput = WriteFuzzInput(pData, nSize, "input.tsk");
    for (const int nKeepFile : {0, 1})
    {
        CPrintTask task;
        task.m_nKeepFile = nKeepFile;
        if (task.LoadFile(strInput, 0) == kTaskLoadOk)
            Preview(task, scheme);
    }
    return 0;
}
