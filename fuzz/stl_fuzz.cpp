// Feeds arbitrary bytes to both STL readers and the probe.

#include "fuzz/fuzz_input.h"
#include "geometry/cmesh.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    const std::u16string strPath = WriteFuzzInput(pData, nSize, "input.stl");
    {
        CMesh mesh;
        mesh.LoadStl(strPath);
    }
    {
        CMesh mesh;
        mesh.LoadAsciiStl(strPath);
    }
    {
        CMesh mesh;
        mesh.m_dUnitScale = 25.4;
        mesh.LoadBinaryStl(strPath);
    }
    return 0;
}
