// The engine's slicing parameter block, read once per model.

#include "engine/dpu.h"

// Keeps a copy of the whole tree and fills the block from it; the build steps read the block, so a
// later change to the tree reaches them only through another call.
void DPU::ReadSliceParams(const CParamTree& tree)
{
    m_SliceParams = tree;
    CParamTree& t = m_SliceParams;
    SliceParamBlock& b = m_SliceBlock;
    b.m_dChordError = t.GetDoubleValue("Chord Error", 0.01);
    b.m_dProfileGap = t.GetDoubleValue("Profile Gap", 3.0);
    b.m_dSliceThick = t.GetDoubleValue("Slice Thick", 0.2);
    b.m_strCustomThick = t.GetStrValue("Custom Thick", "");
    b.thickSects = ParseThickSections(b.m_strCustomThick);
    b.m_dMaxSliceThick = t.GetDoubleValue("Max Slice Thick", 0.2);
    b.m_dThickRatio = t.GetDoubleValue("Thick Ratio", 1.0);
    b.m_nLevelEnable = t.GetIntValue("Level Enable", 1);
    b.m_dLevelAngle = t.GetDoubleValue("Level Angle", 30.0);
    // Counts, not heights: PrepareLevelMeshes multiplies them by the slice thickness, so 4 layers
    // of 0.2 give solids 0.8 deep.
    b.m_nTopLayers = t.GetIntValue("Top Layers", 4);
    b.m_nBottomLayers = t.GetIntValue("Bottom Layers", 4);
    b.m_dMinLevelArea = t.GetDoubleValue("Min Level Area", 5.0);
    b.m_nSupportEnable = t.GetIntValue("Support Enable", 1);
    b.m_nSupportLayers = t.GetIntValue("Support Layers", 3);
    b.m_dSupportAngle = t.GetDoubleValue("Support Angle", 40.0);
    b.m_dMinSupportArea = t.GetDoubleValue("Min Support Area", 5.0);
    const double dSupportWidth = t.GetDoubleValue("Support Width", 0.6);
    const int nSupportDensity = t.GetIntValue("Support Density", 20);
    // Line spacing from a percentage: width 0.6 at density 20 gives 0.6 * 100 / 20 = 3.0. A
    // density of zero or less would divide by zero or turn the spacing negative.
    b.m_dSupportSpace =
        nSupportDensity > 0 ? dSupportWidth * 100 / nSupportDensity : kNoSupportSpacing;
    b.m_dSupportSmooth = t.GetDoubleValue("Support Smooth", 0.0);
    b.m_nRaftEnable = t.GetIntValue("Raft Enable", 1);
    b.m_nRaftLayer = t.GetIntValue("Raft Layer", 4);
    // The raft step, the task's parameter block and its scan layers know
    // four raft layers; more would be read past them.
    HV_ASSERT(b.m_nRaftLayer <= MAX_RAFT_LAYERS);
    // Only the upper end is capped; BuildRaft takes zero or less as no raft.
    if (b.m_nRaftLayer > MAX_RAFT_LAYERS)
        b.m_nRaftLayer = MAX_RAFT_LAYERS;
    b.m_dRaftThick = t.GetDoubleValue("Raft Thick", 0.25);
    // Zero makes BuildRaft work out the growth from the footprint's size.
    b.m_dRaftExpand = t.GetDoubleValue("Raft Expand", 0.0);
    b.m_nRaftMode = t.GetIntValue("Raft Mode", 0);
    // ProfileRegion makes the brim only when the raft is disabled.
    b.m_nFirstLayerBrim = t.GetIntValue("First Layer Brim", 0);
    b.m_nPreheat = t.GetIntValue("Preheat", 0);
    b.m_nAutoClose = t.GetIntValue("Auto Close", 0);
}

double DPU::GetSliceThick()
{
    // An empty tree answers 1.99, a filled one without the key 0.99.
    if (m_SliceParams.m_Root.empty())
        return 1.99;
    return m_SliceParams.GetDoubleValue("Slice Thick", 0.99);
}
