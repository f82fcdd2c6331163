// Hatch regions of one layer (step 6): which part of the infill area is
// printed solid (top and bottom skins, small islands, infill-100
// sub-models) and which sparse, the fill sub-models that override the
// sparse density, and the fill paths of every region; then the same for
// every addition mesh.

#include "engine/contourpath.h"
#include "engine/dpu.h"
#include "engine/fillpaths.h"
#include "engine/pathtables.h"
#include "engine/regionops.h"
#include "geometry/base/geometryreport.h"

namespace
{
// "Special Mode": no sparse fill, or no fill paths at all.
constexpr int kSpecialNoSparse = 1;
constexpr int kSpecialNoFill = 2;
// "Infill Density" that makes the whole infill area solid.
constexpr int kSolidDensity = 100;
// The sparse spacing of a density of 0 or less: no line fits.
constexpr double kNoFillSpacing = 1e10;
// "Hatch Profile": a ring before the lines on odd layers, or on every one.
constexpr int kHatchProfileOdd = 1;
constexpr int kHatchProfileAll = 2;
// The level regions grow, and the skins are cut, with a coarse tolerance:
// they only bound regions.
constexpr double kCoarseFactor = 10.0;
// The topology of an infill area holds every contour kind.
constexpr int kAllContours = 255;

// The first group of a layer's hatch settings: enough to know whether the
// layer gets fill paths at all.
struct HatchWidths
{
    double dFillExpand = 2;
    double dTopWidth = 0.5;
    double dBottomWidth = 0.5;
    double dInfillWidth = 0.5;
    int nInfillDensity = 25;
    int nSpecialMode = 0;
};

HatchWidths ReadHatchWidths(CParamTree& t)
{
    HatchWidths w;
    w.dFillExpand = t.GetDoubleValue("Fill Expand", 2.0);
    w.dTopWidth = GetThickScaledValue(t, "Top Width");
    w.dBottomWidth = GetThickScaledValue(t, "Bottom Width");
    w.dInfillWidth = GetThickScaledValue(t, "Infill Width");
    w.nInfillDensity = t.GetIntValue("Infill Density", 25);
    w.nSpecialMode = t.GetIntValue("Special Mode", 0);
    return w;
}

// The rest of them.
struct HatchSettings
{
    double dProfileOverlap = 0.2;
    double dBottomOverlap = 0.5;
    double dFillHatchAngle = 45;
    int nAngleIncrease = 90;
    int nHatchProfile = 0;
    double dFillIncrease = 0;
    int nTopID = 1000;
    int nBottomID = 1100;
    int nInfillID = 1200;
    int nTopFill = kFillLines;
    int nInnerFill = kFillLines;
    int nFullFillArea = 10;
    // The flags of skins and of sparse and sub-model fills.
    int nSkinFlag = kSkinFlag;
    int nFillFlag = CONTOUR_INFILL;
};

HatchSettings ReadHatchSettings(CParamTree& t)
{
    HatchSettings s;
    s.dProfileOverlap = t.GetDoubleValue("Profile Overlap", 0.2);
    s.dBottomOverlap = t.GetDoubleValue("Bottom Overlap", 0.5);
    s.dFillHatchAngle = t.GetDoubleValue("Fill Hatch Angle", 45.0);
    s.nAngleIncrease = t.GetIntValue("Angle Increase", 90);
    s.nHatchProfile = t.GetIntValue("Hatch Profile", 0);
    s.dFillIncrease = t.GetDoubleValue("Fill Increase", 0.0);
    s.nTopID = t.GetIntValue("Top ID", 1000);
    s.nBottomID = t.GetIntValue("Bottom ID", 1100);
    s.nInfillID = t.GetIntValue("Infill ID", 1200);
    s.nTopFill = t.GetIntValue("Top Fill", 1);
    s.nInnerFill = t.GetIntValue("Inner Fill", 1);
    s.nFullFillArea = t.GetIntValue("Full Fill Area", 10);
    return s;
}

// With one extruder a Support addition is filled as support.
void UseSupportFeatures(CParamTree& t, HatchWidths& w, HatchSettings& s)
{
    const int nSupportID = t.GetIntValue("Support ID", 2000);
    s.nTopID = s.nBottomID = nSupportID;
    s.nInfillID = t.GetIntValue("Support Hatch ID", 2100);
    w.dTopWidth = w.dBottomWidth = w.dInfillWidth = GetThickScaledValue(t, "Support Width");
    s.nSkinFlag = kDenseSupportFlag;
    s.nFillFlag = CONTOUR_SUPPORT;
}

// The line density of a fill sub-model type (3 to 7).
double SubModelDensity(int nType)
{
    switch (nType)
    {
        case SMT_Fill50:
            return 0.5;
        case SMT_Fill33:
            return 0.33;
        case SMT_Fill25:
            return 0.25;
        case SMT_Fill15:
            return 0.15;
        case SMT_Fill10:
            return 0.1;
        default:
            return 1.0;
    }
}

// The layers one hatch pass reads and writes.
struct HatchLayers
{
    CLayer* all = nullptr;      // the infill area
    CLayer* level = nullptr;    // the level region that grows into it; may be null
    CLayer* fill100 = nullptr;  // infill-100 sub-models; may be null
    CLayer* prev = nullptr;     // the region of the layer below; null on layer 0
    CLayer* hatch = nullptr;    // the fill paths
    CLayer* sparse = nullptr;   // the sparse area
};

const CLayer& OrEmpty(const CLayer* layer)
{
    static const CLayer s_Empty;
    return layer ? *layer : s_Empty;
}

// The solid area of the layer: everything with a full density, else the
// grown level region, the infill-100 sub-models and (with level detection)
// the islands too small for sparse fill, within the infill area.
void SplitSolidArea(const HatchLayers& L, const HatchWidths& w, const HatchSettings& s,
                    bool bLevelEnable, double c, CLayer& solid)
{
    CLayer& A = *L.all;
    if (w.nInfillDensity == kSolidDensity)
    {
        solid = A;
        L.sparse->m_Contours.clear();
        return;
    }
    const double dExpand = w.dFillExpand;
    HV_ASSERT(dExpand > 0);
    CLayer grown;
    if (L.level)
        L.level->Offset(grown, dExpand, true, kCoarseFactor * c);
    CLayer::Boolean(grown, grown, OrEmpty(L.fill100), kBooleanUnion, kFillPositive);
    if (bLevelEnable && s.nFullFillArea > 0)
    {
        CLayer islands(A);
        islands.UpdateInfo();
        islands.BuildTopology(islands.m_Topology, kAllContours);
        islands.RemoveLargeRegion(islands.m_Topology, s.nFullFillArea);
        grown.AppendContours(islands, -1);
    }
    CLayer::Boolean(solid, grown, A, kBooleanIntersection, kFillPositive);
    CLayer::Boolean(*L.sparse, A, solid, kBooleanDifference, kFillPositive);
}

// Steps 5 to 11 of a hatch pass: the solid and sparse areas and the fill
// paths of bottom, top, fill sub-models and sparse area.
void HatchLayer(DPU& dpu, size_t nLayerIdx, const HatchLayers& L, const HatchWidths& w,
                const HatchSettings& s)
{
    const double c = dpu.m_SliceBlock.m_dChordError;
    const double h = L.all->m_dHeight;
    HatchParam common;
    common.dAngle = s.dFillHatchAngle + s.nAngleIncrease * static_cast<int>(nLayerIdx);
    common.dHatchOffset = static_cast<double>(nLayerIdx) * s.dFillIncrease;
    common.dChordErr = 2 * c;
    common.dMinHatchLen = c;
    common.bProfile = (s.nHatchProfile == kHatchProfileOdd && nLayerIdx % 2 == 1) ||
                      s.nHatchProfile == kHatchProfileAll;

    CLayer solid;
    SplitSolidArea(L, w, s, dpu.m_SliceBlock.m_nLevelEnable != 0, c, solid);

    // Bottom: what the layer below does not cover, widened by a top width
    // so that it reaches over the edge it hangs from; the rest of the solid
    // area is top.
    CLayer bottom;
    CLayer::Boolean(bottom, solid, OrEmpty(L.prev), kBooleanDifference, kFillPositive);
    bottom.Offset(bottom, w.dTopWidth, true, kCoarseFactor * c);
    CLayer::Boolean(bottom, bottom, solid, kBooleanIntersection, kFillPositive);
    CLayer top;
    CLayer::Boolean(top, solid, bottom, kBooleanDifference, kFillPositive);

    HatchParam param = common;
    param.nFillType = s.nTopFill;
    param.nEntityID = s.nBottomID;
    param.dFirstOffset = (0.5 - (s.dBottomOverlap - s.dProfileOverlap)) * w.dBottomWidth;
    param.dPathWidth = param.dHatchSpace = w.dBottomWidth;
    GenerateFillPaths(bottom, *L.hatch, param, s.nSkinFlag);

    param.nEntityID = s.nTopID;
    param.dFirstOffset = w.dTopWidth / 2;
    param.dPathWidth = param.dHatchSpace = w.dTopWidth;
    GenerateFillPaths(top, *L.hatch, param, s.nSkinFlag);

    CLayer& SP = *L.sparse;
    param = common;
    param.nFillType = s.nInnerFill;
    param.nEntityID = s.nInfillID;
    param.dFirstOffset = w.dInfillWidth / 2;
    param.dPathWidth = w.dInfillWidth;
    for (SubModel& sub : dpu.m_SubModels)
    {
        if (sub.subType < SMT_Fill50 || sub.subType > SMT_Fill0)
            continue;
        // Version 1 slices no fill sub-model: nothing overrides the density.
        if (sub.layers.empty())
            continue;
        HV_ASSERT(nLayerIdx < sub.layers.size());
        if (nLayerIdx >= sub.layers.size())
            continue;
        CLayer& subFillRegion = sub.layers[nLayerIdx];
        const double dHeight = h;
        HV_ASSERT(subFillRegion.m_dHeight == dHeight);
        CLayer X;
        CLayer::Boolean(X, SP, subFillRegion, kBooleanIntersection, kFillPositive);
        if (X.m_Contours.empty())
            continue;
        CLayer::Boolean(SP, SP, subFillRegion, kBooleanDifference, kFillPositive);
        if (sub.subType == SMT_Fill0)
            continue;
        // clang-format off
        HV_ASSERT(sub.subType > SubModelType::SMT_Fill100 && sub.subType<SubModelType::SMT_Fill0);
        // clang-format on
        param.dHatchSpace = w.dInfillWidth / SubModelDensity(sub.subType);
        GenerateFillPaths(X, *L.hatch, param, s.nFillFlag);
    }

    if (w.nSpecialMode == kSpecialNoSparse || w.nInfillDensity == 0)
        SP.m_Contours.clear();
    param.dHatchSpace =
        w.nInfillDensity > 0 ? w.dInfillWidth / (w.nInfillDensity * 0.01) : kNoFillSpacing;
    GenerateFillPaths(SP, *L.hatch, param, s.nFillFlag);
}

// The index is within the entry; otherwise the named check is reported.
bool HasLayer(DPU& dpu, const std::string& strName, size_t nLayerIdx, const char* szCheck)
{
    const auto entry = dpu.m_LayerData.find(strName);
    if (entry != dpu.m_LayerData.end() && nLayerIdx < entry->second.size())
        return true;
    HvReportAssertion(szCheck, __FILE__, __LINE__);
    return false;
}

// The hatch pass's layers of the model, or of an addition type, at one
// index; false (reported) when an entry is short.
bool FindHatchLayers(DPU& dpu, size_t i, int nType, HatchLayers& L)
{
    const auto name = [nType](const std::string& strBase) { return LayerDataName(strBase, nType); };
    bool bFound = true;
    if (nType < 0)
    {
        bFound &= HasLayer(dpu, LMN_Hatch_AllRegion, i,
                           "nLayerIdx < m_LayerData[LMN_Hatch_AllRegion].size()");
        bFound &= HasLayer(dpu, LMN_Hatch_LevelRegion, i,
                           "nLayerIdx < m_LayerData[LMN_Hatch_LevelRegion].size()");
        bFound &= HasLayer(dpu, LMN_Hatch, i, "nLayerIdx < m_LayerData[LMN_Hatch].size()");
        bFound &= HasLayer(dpu, LMN_Hatch_SparseRegion, i,
                           "nLayerIdx < m_LayerData[LMN_Hatch_SparseRegion].size()");
    }
    else
    {
        // clang-format off
        bFound &= HasLayer(dpu, name(LMN_Hatch_AllRegion), i, "nLayerIdx < m_LayerData[AdditionLayers(LMN_Hatch_AllRegion, int(subType))].size()");
        bFound &= HasLayer(dpu, name(LMN_Hatch_LevelRegion), i, "nLayerIdx < m_LayerData[AdditionLayers(LMN_Hatch_LevelRegion, int(subType))].size()");
        bFound &= HasLayer(dpu, name(LMN_Hatch), i, "nLayerIdx < m_LayerData[AdditionLayers(LMN_Hatch, int(subType))].size()");
        bFound &= HasLayer(dpu, name(LMN_Hatch_SparseRegion), i, "nLayerIdx < m_LayerData[AdditionLayers(LMN_Hatch_SparseRegion, int(subType))].size()");
        // clang-format on
    }
    if (!bFound)
        return false;
    auto layerOf = [&dpu, i](const std::string& strName)
    { return FindLayerAt(dpu.m_LayerData, strName, i); };
    L.all = layerOf(name(LMN_Hatch_AllRegion));
    // A Separate sub-model has no level solids of its own: it takes the
    // model's level region.
    L.level = layerOf(nType == SMT_Separate ? LMN_Hatch_LevelRegion : name(LMN_Hatch_LevelRegion));
    L.fill100 = layerOf(LMN_Hatch_Fill100Region);
    L.prev = i > 0 ? FindLayerAt(dpu.m_LayerData, name(LMN_Preprocess), i - 1) : nullptr;
    L.hatch = layerOf(name(LMN_Hatch));
    L.sparse = layerOf(name(LMN_Hatch_SparseRegion));
    return true;
}

// Empties the fill paths and sets the heights; the layer's tree, or null
// (reported) when the plan has none for that height.
CParamTree* StartHatchPass(DPU& dpu, const HatchLayers& L)
{
    const double h = L.all->m_dHeight;
    L.hatch->m_Contours.clear();
    L.hatch->m_dHeight = h;
    L.sparse->m_dHeight = h;
    const auto layerParam = dpu.m_LayerPathParams.find(h);
    if (layerParam == dpu.m_LayerPathParams.end() || layerParam->second.m_Root.empty())
    {
        // clang-format off
        HvReportAssertion("!layerParam.m_Root.empty() && \"The parameter of hatch region isn't set \"", __FILE__, __LINE__);
        // clang-format on
        return nullptr;
    }
    return &layerParam->second;
}
}  // namespace

int DPU::HatchRegion(size_t nLayerIdx)
{
    HatchLayers L;
    if (!FindHatchLayers(*this, nLayerIdx, -1, L))
        return 1;
    CParamTree* tree = StartHatchPass(*this, L);
    if (!tree)
        return 1;
    const HatchWidths w = ReadHatchWidths(*tree);
    if (w.nSpecialMode == kSpecialNoFill)
        return 1;
    const HatchSettings s = ReadHatchSettings(*tree);
    HatchLayer(*this, nLayerIdx, L, w, s);
    AdditionHatchRegion(nLayerIdx);
    return 1;
}

int DPU::AdditionHatchRegion(size_t nLayerIdx)
{
    for (const auto& addItem : m_AdditionMeshes)
    {
        // clang-format off
        HV_ASSERT_TEXT(!addItem.second.m_Facets.empty(), "!addItem.second.Facets().empty() && \"The addtion mesh can't be empty! @ slice\"");
        // clang-format on
        const int t = addItem.first;
        HatchLayers L;
        if (!FindHatchLayers(*this, nLayerIdx, t, L))
            continue;
        CParamTree* tree = StartHatchPass(*this, L);
        if (!tree)
            continue;
        HatchWidths w = ReadHatchWidths(*tree);
        if (w.nSpecialMode == kSpecialNoFill)
            return 1;
        HatchSettings s = ReadHatchSettings(*tree);
        if (t == SMT_Support)
        {
            bool bExactlyOne = false;
            int nFirst = 0;
            GetUsedExtruders(*tree, bExactlyOne, nFirst);
            if (bExactlyOne)
                UseSupportFeatures(*tree, w, s);
        }
        HatchLayer(*this, nLayerIdx, L, w, s);
    }
    return 1;
}
