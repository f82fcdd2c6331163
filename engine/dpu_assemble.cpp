// Scan path assembly (step 8): the printable contours of every layer in
// one entry, "Scan Path": the model's rings, its fill and support lines,
// then the rings and fills of each addition mesh, which a second extruder
// prints when the print uses more than one (a Support addition always).

#include "engine/dpu.h"
#include "engine/pathtables.h"

namespace
{
// The predefined extruder of the additions printed by the second extruder.
constexpr int32_t kSecondExtruder = 2;

void SetPredefExtruder(CLayers& layers, int32_t nExtruder)
{
    for (CLayer& layer : layers)
    {
        for (CContour& c : layer.m_Contours)
            c.m_nPredefExtruder = nExtruder;
    }
}
}  // namespace

int DPU::AssembleScanPath()
{
    CLayers& S = m_LayerData[LMN_ScanPath];
    S = m_LayerData[LMN_Profiles];
    S.AppendLayers(m_LayerData[LMN_Hatch], -1);
    S.AppendLayers(m_LayerData[LMN_Support], -1);
    SetPredefExtruder(S, 0);

    bool bExactlyOne = false;
    int nFirst = 0;
    GetUsedExtruders(m_SliceParams, bExactlyOne, nFirst);
    for (const auto& addItem : m_AdditionMeshes)
    {
        const int k = addItem.first;
        CLayers& A = m_LayerData[AdditionLayers(LMN_Profiles, k)];
        CLayers& H = m_LayerData[AdditionLayers(LMN_Hatch, k)];
        if (!bExactlyOne || k == SMT_Support)
        {
            SetPredefExtruder(A, kSecondExtruder);
            SetPredefExtruder(H, kSecondExtruder);
        }
        S.AppendLayers(A, -1);
        S.AppendLayers(H, -1);
    }
    return 0;
}
