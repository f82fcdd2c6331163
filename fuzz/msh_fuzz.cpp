// Feeds arbitrary bytes to the MSH reader; a mesh that loads is written again
// and read back.

#include "fuzz/fuzz_input.h"
#include "geometry/cmesh.h"
#include "geometry/meshfile/mshfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    CMesh mesh;
    if (mesh.LoadMsh(WriteFuzzInput(pData, nSize, "input.msh")) != kMshOk)
        return 0;
    const std::u16string strOut = FuzzPath("output.msh");
    if (mesh.SaveMsh(strOut, kMshVersion) == kMshOk)
    {
        CMesh again;
        again.LoadMsh(strOut);
    }
    return 0;
}
