// Feeds arbitrary bytes to the PATH segment file reader, appending to a
// layer list that already holds a layer: a refused file must leave exactly
// that layer, an accepted one only finite coordinates.
//
//   scripts/fuzz.sh fuzz_pathfile 600

#include <cmath>
#include <cstdint>
#include <string>

#include "engine/taskfiles.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    return InitializeQuietFileFuzzing();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    const std::u16string strInput = WriteFuzzInput(pData, nSize, "input.path");
    CLayers layers;
    layers.emplace_back();
    const int nResult = LoadPathFile(strInput, layers);
    if (nResult != 0 && layers.size() != 1)
        __builtin_trap();  // a refused file left layers behind
    for (const CLayer& layer : layers)
    {
        if (!std::isfinite(layer.m_dHeight) || std::fabs(layer.m_dHeight) > 1e6)
            __builtin_trap();
    }
    return 0;
}
