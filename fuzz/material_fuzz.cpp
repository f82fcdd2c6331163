// Feeds arbitrary bytes to the material JSON reader, then checks what a read
// material must satisfy: its text reads back to a material that writes the
// same text again, its print-set list stays bounded, and the lookups over its
// print sets run without a crash.

#include <cstdint>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "Tools/PrintMaterial.h"

namespace
{
std::string Written(CPrintMaterial& material)
{
    std::string strText;
    if (material.WriteMaterialJson(strText) != 0)
        std::abort();
    return strText;
}

void RunLookups(CPrintMaterial& material)
{
    std::set<int32_t> types;
    material.GetPrinterTypes(types);
    for (int32_t nType : types)
    {
        std::vector<float> nozzles;
        material.GetNozzles(nType, nozzles);
        for (float fNozzle : nozzles)
        {
            std::vector<float> thicks;
            material.GetLayerThicks(nType, fNozzle, thicks);
            for (float fThick : thicks)
            {
                std::set<int32_t> qualities;
                material.GetQualities(nType, fNozzle, fThick, qualities);
                for (int32_t nQuality : qualities)
                    material.SelectPrintSet(nType, fNozzle, fThick, nQuality);
                material.CountPrintSets(nType, -1, fThick, -1);
            }
        }
        material.GetPrintSets(nType, -1, -1, -1);
    }
    for (PrintSet* pSet = material.FirstPrintSet(); pSet; pSet = material.NextPrintSet())
    {
        if (material.AddPrintSet(*pSet, material.GetLockDigest().c_str()) != kPrintSetReplaced)
            std::abort();
    }
    std::mt19937 rng(1);
    material.MakeMaterialID(rng);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    const std::string strInput(reinterpret_cast<const char*>(pData), nSize);
    CPrintMaterial material;
    const int nResult = material.ReadMaterialJson(strInput);
    if (nResult != 0 && nResult != 1)
        std::abort();
    if (material.GetPrintSetList().size() > kMaxPrintSets)
        std::abort();

    // Writing normalises the derived values (and may merge print sets whose
    // layers round alike); from then on the text is a fixed point.
    CPrintMaterial first;
    if (first.ReadMaterialJson(Written(material)) != nResult && nResult == 1)
        std::abort();
    const std::string strText = Written(first);
    CPrintMaterial second;
    second.ReadMaterialJson(strText);
    if (Written(second) != strText)
        std::abort();

    RunLookups(material);
    CPrintMaterial copy(material);
    copy.RemovePrintSets(-1, -1, -1, -1, copy.GetLockDigest().c_str());
    return 0;
}
