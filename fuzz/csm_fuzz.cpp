// Feeds arbitrary bytes to the CSM reader; a mesh that loads is written
// again, in both coordinate modes, and must read back with its facet count.

#include "fuzz/fuzz_input.h"
#include "geometry/cmesh.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    CMesh mesh;
    if (mesh.LoadCsm(WriteFuzzInput(pData, nSize, "input.zmf")) != kCsmOk)
        return 0;
    for (bool bFloat : {true, false})
    {
        const std::u16string strOut = FuzzPath("output.zmf");
        if (mesh.SaveCsm(strOut, "", bFloat) != kCsmOk)
            std::abort();
        CMesh again;
        if (again.LoadCsm(strOut) != kCsmOk || again.m_Facets.size() != mesh.m_Facets.size())
            std::abort();
    }
    return 0;
}
