// Supports of the engine: generating them for the model and its second
// extruder sub-models, slicing their top parts and bodies into layers,
// clipping the bodies against the model, and the per-layer support regions
// and paths of both families (versions 1 and 2 accumulate columns from the
// top regions, version 3 hatches the clipped bodies).

#include <cmath>
#include <functional>
#include <vector>

#include "engine/EngineThreads.h"
#include "engine/contourpath.h"
#include "engine/dpu.h"
#include "engine/fillpaths.h"
#include "engine/pathtables.h"
#include "geometry/base/geometryreport.h"

namespace
{
constexpr double kPi = 3.141592653589793;
// The base plane of the bodies lies this many slice thicknesses below the
// holder, well under every support and raft layer of the plan.
constexpr double kBasePlaneLayers = 20.0;
// The smallest extent (mm) of a top surface and of a body's height that the
// stretch of a body divides by.
constexpr double kMinSupportExtent = 0.1;
// The top part is a slab down to one plane unless its surface is at least
// this many top thicknesses high.
constexpr double kFlatLimitFactor = 1.5;
// Edge bands are 1.5 "Support Expand" wide on each side, point discs have a
// radius of 2 "Support Expand".
constexpr double kEdgeHalfWidthFactor = 1.5;
constexpr double kPointRadiusFactor = 2.0;
// Regions only bound support: they grow and are cut with a coarse
// tolerance.
constexpr double kCoarseFactor = 10.0;
// "Support Smooth" up to this closes nothing.
constexpr double kMinSupportSmooth = 0.1;
// Sparse support is left out from this line spacing on (mm): no line fits.
constexpr double kMaxSparseSpacing = 100000.0;
// Insets of the first line of dense and sparse support, in path widths.
constexpr double kDenseFirstOffset = 0.01;
constexpr double kSparseFirstOffset = 0.5;

// Every enabled support of the model's builder, then of the sub-model
// builders, in order.
std::vector<CSupport*> EnabledSupports(CSupportBuilder& main, std::list<CSupportBuilder>& subs)
{
    std::vector<CSupport*> supports = main.GetSupports(true);
    for (CSupportBuilder& builder : subs)
    {
        const std::vector<CSupport*> more = builder.GetSupports(true);
        supports.insert(supports.end(), more.begin(), more.end());
    }
    return supports;
}

// Runs op on every support, on up to nThreads workers; a single support
// gains nothing from a thread and runs on the caller's.
void ForEachSupport(const std::vector<CSupport*>& supports, int nThreads,
                    const std::function<void(size_t)>& op)
{
    if (supports.size() <= 1 || nThreads <= 1)
    {
        for (size_t i = 0; i < supports.size(); ++i)
            op(i);
        return;
    }
    RunLayerWorkers(supports.size(), nThreads, nullptr, op);
}

const CLayer& EmptyLayer()
{
    static const CLayer s_Empty;
    return s_Empty;
}
}  // namespace

void DPU::SetupSupportBuilder(CSupportBuilder& builder, CMesh* mesh, CParamTree& params)
{
    builder.Clear();
    HV_ASSERT_TEXT(mesh && mesh->m_bTopology, "mesh->IsTopological()");
    // The searches follow facet neighbours: without them nothing is found.
    if (!mesh || !mesh->m_bTopology)
        return;
    builder.m_Mesh = mesh;
    builder.m_Mesher.SetMesh(mesh);

    const double dAngle = params.GetDoubleValue("Support Angle", 30);
    const double dExpand = params.GetDoubleValue("Support Expand", 2);
    const double dMinArea = params.GetDoubleValue("Min Support Area", 5);
    const double dMinEdge = params.GetDoubleValue("Min Suspend Edge Lenght", 5);
    const double dLift = params.GetDoubleValue("Suspend Lift", 1);
    const double dSliceThick = params.GetDoubleValue("Slice Thick", 0.2);
    const int nSupportLayers = params.GetIntValue("Support Layers", 4);
    const double dStretchAngle = params.GetDoubleValue("Support Stretch Angle", 0);

    const double dBaseZ = mesh->CalcBoundBox().min.z - kBasePlaneLayers * dSliceThick;

    // The surface search marks the overhang facets that the edge and point
    // searches then leave out.
    builder.AddSurfaceSupports(dAngle, dExpand);
    builder.MarkSupports(dMinArea);
    builder.AddEdgeSupports(dAngle, kEdgeHalfWidthFactor * dExpand, dLift, dMinEdge);
    builder.AddPointSupports(kPointRadiusFactor * dExpand, dLift);

    const double dTopThick = nSupportLayers * dSliceThick;
    const double dStretch = std::sin(dStretchAngle * kPi / 180);
    for (size_t n = 0; n < builder.m_Supports.size(); ++n)
    {
        CSupport& support = builder.m_Supports[n];
        int32_t nBase = -1;
        const bool bIdOk = SupportBaseID(mesh->m_nEntityID, static_cast<int64_t>(n), nBase);
        HV_ASSERT_TEXT(bIdOk, "support ids within the int range and unique per holder");
        support.SetEntityIDs(bIdOk ? nBase : -1);
        if (!bIdOk)
        {
            // All three meshes keep -1, not -1, 0 and 1.
            support.m_TopMesh.m_nEntityID = -1;
            support.m_BodyMesh.m_nEntityID = -1;
        }

        const _BoundBox3<_Point3<double>> box = support.GetBox();
        const double H = std::max(kMinSupportExtent, box.min.z - dBaseZ);
        const double F = H * dStretch;
        const double X = std::max(kMinSupportExtent, box.max.x - box.min.x);
        const double Y = std::max(kMinSupportExtent, box.max.y - box.min.y);
        support.AddPathStation(_Point3<double>(0, 0, dBaseZ), (X + F) / X, (Y + F) / Y, false);
        support.BuildBody(dTopThick, kFlatLimitFactor * dTopThick);
    }
}

int DPU::GenerateSupports()
{
    if (m_SliceBlock.m_nSupportEnable == 0)
        return 0;
    // Supports the document generated (and the user maybe edited) stay.
    if (m_SupBuilder.GetSupportCount() == 0 && m_Mesh)
        SetupSupportBuilder(m_SupBuilder, m_Mesh, m_SliceParams);

    HV_ASSERT_TEXT(m_SubSupBuilder.empty(), "m_SubSupBuilder.empty()");
    // Builders left from an earlier build would print their supports twice.
    m_SubSupBuilder.clear();
    for (SubModel& sub : m_SubModels)
    {
        if (sub.subType != SMT_Extruder2)
            continue;
        m_SubSupBuilder.emplace_back();
        SetupSupportBuilder(m_SubSupBuilder.back(), &sub.mesh, m_SliceParams);
    }
    return 0;
}

void DPU::SliceSupportBuilderJob()
{
    if (m_SliceBlock.m_nSupportEnable == 0)
        return;
    CLayers* target = FindLayerData(LMN_Sup_TopRegion);
    if (!target)
        return;
    CLayers& allTopRegion = *target;
    std::vector<double> heights;
    heights.reserve(m_LayerPathParams.size());
    size_t layerIdx = 0;
    for (const auto& entry : m_LayerPathParams)
    {
        if (layerIdx >= allTopRegion.size())
            break;
        HV_ASSERT_TEXT(allTopRegion[layerIdx].m_Contours.empty(),
                       "allTopRegion[layerIdx].m_Contours.empty()");
        allTopRegion[layerIdx].m_Contours.clear();
        allTopRegion[layerIdx].m_dHeight = entry.first;
        heights.push_back(entry.first);
        ++layerIdx;
    }

    // Supports share nothing but the heights: they are sliced on the layer
    // workers and appended in support order afterwards.
    const std::vector<CSupport*> supports = EnabledSupports(m_SupBuilder, m_SubSupBuilder);
    ForEachSupport(supports, m_nThreads,
                   [&supports, &heights](size_t i)
                   {
                       CSupport& support = *supports[i];
                       support.m_LayersData.clear();
                       support.m_LayerHeights = heights;
                       support.SliceLayers(true, CSupport::kBodyLayers);
                       support.SliceLayers(false, CSupport::kTopLayers);
                   });
    for (CSupport* support : supports)
        allTopRegion.AppendLayers(support->m_LayersData[CSupport::kTopLayers], 0);
    for (CLayer& layer : allTopRegion)
    {
        for (CContour& c : layer.m_Contours)
            c.m_nContourFlag = CONTOUR_OUTLINE;
    }
}

int DPU::CollectSupportBodies()
{
    if (m_SliceBlock.m_nSupportEnable == 0)
        return 0;
    CLayers* pP = FindLayerData(LMN_Preprocess);
    CLayers* pS = FindLayerData(LMN_Sup_BodyRegion);
    if (!pP || !pS)
        return 0;
    CLayers& P = *pP;
    CLayers& S = *pS;
    S.resize(P.size());
    std::map<double, size_t> heightIndex;
    for (size_t i = 0; i < P.size(); ++i)
    {
        S[i].m_dHeight = P[i].m_dHeight;
        heightIndex.emplace(P[i].m_dHeight, i);
        // The supports read the holder from several threads: its contour
        // boxes are computed here, before them.
        for (CContour& c : P[i].m_Contours)
            c.GetBoundBox(true);
    }

    const std::vector<CSupport*> supports = EnabledSupports(m_SupBuilder, m_SubSupBuilder);
    const CLayers& holder = P;
    ForEachSupport(supports, m_nThreads,
                   [&supports, &holder](size_t i) { supports[i]->MatchHolderLayers(holder); });
    for (CSupport* support : supports)
    {
        const CLayers& R = support->m_LayersData[CSupport::kClippedBodyLayers];
        if (R.empty())
            continue;
        const auto first = heightIndex.find(R.front().m_dHeight);
        if (first == heightIndex.end())
            continue;
        size_t index = first->second;
        for (const CLayer& l : R)
        {
            if (index >= S.size())
                break;
            CLayer& layer = S[index];
            // clang-format off
            HV_ASSERT(layer.m_dHeight == l.m_dHeight);
            // clang-format on
            layer.AppendContours(l, -1);
            ++index;
        }
    }
    return 0;
}

int DPU::SupTopRegion(size_t nLayerIdx)
{
    CLayer* pT = FindLayer(LMN_Sup_TopRegion, nLayerIdx);
    CLayer* pO = FindLayer(LMN_Outer, nLayerIdx);
    HV_ASSERT_TEXT(pT, "nLayerIdx < m_LayerData[LMN_Sup_TopRegion].size()");
    HV_ASSERT_TEXT(pO, "nLayerIdx < m_LayerData[LMN_Outer].size()");
    if (!pT || !pO)
        return 0;
    CLayer& levelRegion = *pT;
    const CLayer& outer = *pO;
    if (levelRegion.m_Contours.empty())
    {
        levelRegion.m_dHeight = outer.m_dHeight;
        return 0;
    }
    // clang-format off
    HV_ASSERT(levelRegion.m_dHeight == outer.m_dHeight);
    // clang-format on
    CParamTree* tree = FindLayerTree(levelRegion.m_dHeight);
    HV_ASSERT_TEXT(tree && !tree->m_Root.empty(),
                   "!layerParam.m_Root.empty() && \"The parameter of sup top region isn't set \"");
    if (!tree)
        return 0;
    const double dExpand = tree->GetDoubleValue("Support Expand", 2.0);
    const double c = m_SliceBlock.m_dChordError;
    CLayer grown;
    levelRegion.Offset(grown, dExpand, true, kCoarseFactor * c);
    CLayer::Boolean(levelRegion, grown, outer, kBooleanDifference, kFillPositive);
    return 0;
}

int DPU::BuildAllSupport()
{
    CLayers* pT = FindLayerData(LMN_Sup_TopRegion);
    CLayers* pO = FindLayerData(LMN_Outer);
    CLayers* pA = FindLayerData(LMN_AllSupport);
    if (!pT || !pO || !pA)
        return 0;
    CLayers& T = *pT;
    CLayers& O = *pO;
    CLayers& A = *pA;
    const size_t nLayers = std::min({T.size(), O.size(), A.size()});
    const double dSmooth = m_SliceBlock.m_dSupportSmooth;
    const bool bSmooth = dSmooth > kMinSupportSmooth;
    const double c = m_SliceBlock.m_dChordError;
    const double t = bSmooth ? c : kCoarseFactor * c;
    CLayer Q;
    for (size_t k = nLayers; k-- > 0;)
    {
        const CLayer& levelRegion = T[k];
        const CLayer& outer = O[k];
        CLayer& all = A[k];
        // clang-format off
        HV_ASSERT(levelRegion.m_dHeight == outer.m_dHeight);
        HV_ASSERT(all.m_Contours.empty());
        // clang-format on
        const CLayer& above = k + 1 < nLayers ? A[k + 1] : EmptyLayer();
        CLayer::Boolean(Q, levelRegion, above, kBooleanUnion, kFillPositive);
        Q.m_dHeight = levelRegion.m_dHeight;
        if (bSmooth)
        {
            Q.Offset(Q, dSmooth, true, t);
            Q.Offset(Q, -dSmooth, true, t);
        }
        CLayer::Boolean(all, Q, outer, kBooleanDifference, kFillPositive);
        all.m_dHeight = Q.m_dHeight;
        for (CContour& contour : all.m_Contours)
            contour.Optimize(t);
        // clang-format off
        HV_ASSERT(levelRegion.m_dHeight == all.m_dHeight);
        // clang-format on
    }
    return 0;
}

int DPU::SupBodyRegion(size_t nLayerIdx)
{
    CLayer* pO = FindLayer(LMN_Outer, nLayerIdx);
    CLayer* pT = FindLayer(LMN_Sup_TopRegion, nLayerIdx);
    CLayer* pB = FindLayer(LMN_Sup_BodyRegion, nLayerIdx);
    CLayer* pSP = FindLayer(LMN_Sup_SparseRegion, nLayerIdx);
    HV_ASSERT_TEXT(pO, "nLayerIdx < m_LayerData[LMN_Outer].size()");
    HV_ASSERT_TEXT(pT, "nLayerIdx < m_LayerData[LMN_Sup_TopRegion].size()");
    HV_ASSERT_TEXT(pB, "nLayerIdx < m_LayerData[LMN_Sup_BodyRegion].size()");
    HV_ASSERT_TEXT(pSP, "nLayerIdx < m_LayerData[LMN_Sup_SparseRegion].size()");
    if (!pO || !pT || !pB || !pSP)
        return 0;
    CLayer& sparseRegion = *pSP;
    CLayer& body = *pB;
    const CLayer& outer = *pO;
    // clang-format off
    HV_ASSERT(sparseRegion.m_Contours.empty());
    // clang-format on
    sparseRegion.m_Contours.clear();
    sparseRegion.m_dHeight = body.m_dHeight;
    if (body.m_Contours.empty())
        return 0;
    CParamTree* tree = FindLayerTree(body.m_dHeight);
    HV_ASSERT_TEXT(tree && !tree->m_Root.empty(),
                   "!layerParam.m_Root.empty() && \"The parameter of sup body region isn't set \"");
    if (!tree)
        return 0;
    const double dExpand = tree->GetDoubleValue("Support Expand", 2.0);
    const double c = m_SliceBlock.m_dChordError;
    // The bodies were cut along the model's finely sliced outlines; the
    // offset keeps only the coarse tolerance anyway, and its cost grows
    // with the points it is given.
    CLayer coarse(body);
    for (CContour& contour : coarse.m_Contours)
        contour.Optimize(kCoarseFactor * c);
    CLayer grown;
    coarse.Offset(grown, dExpand, true, kCoarseFactor * c);
    CLayer::Boolean(grown, grown, outer, kBooleanDifference, kFillPositive);
    CLayer::Boolean(sparseRegion, grown, *pT, kBooleanDifference, kFillPositive);
    sparseRegion.m_dHeight = body.m_dHeight;
    // clang-format off
    HV_ASSERT(sparseRegion.m_dHeight == outer.m_dHeight);
    // clang-format on
    return 0;
}

namespace
{
// The support settings of one layer's tree.
struct SupportPathSettings
{
    double w = 0.5;
    double a1 = 15;
    double a2 = 105;
    bool bProfile = false;
    int nFill = kFillLines;
    int nSupportID = 2000;
    int nHatchID = 2100;
    bool bOneExtruder = true;
};

SupportPathSettings ReadSupportPathSettings(CParamTree& t, size_t nLayerIdx)
{
    SupportPathSettings s;
    s.w = GetThickScaledValue(t, "Support Width");
    s.a1 = t.GetDoubleValue("Support Hatch Angle", 15.0);
    s.a2 = t.GetDoubleValue("Support Sparse Angle", 105.0);
    if (s.a2 == 0)
        s.a1 = s.a2 = s.a1 + 90.0 * static_cast<double>(nLayerIdx);
    s.bProfile = t.GetIntValue("Support Profile", 0) != 0;
    s.nFill = t.GetIntValue("Support Fill", 1);
    s.nSupportID = t.GetIntValue("Support ID", 2000);
    s.nHatchID = t.GetIntValue("Support Hatch ID", 2100);
    int nFirst = 0;
    GetUsedExtruders(t, s.bOneExtruder, nFirst);
    return s;
}

// Dense support over the top region and sparse support over the sparse
// area, both less what the layer below prints with the same extruder.
void FillSupportLayer(const SupportPathSettings& s, double c, double dSpacing, const CLayer& top,
                      const CLayer& sparse, const CLayer& prev, CLayer& support)
{
    CLayer dense;
    CLayer::Boolean(dense, top, prev, kBooleanDifference, kFillPositive);
    HatchParam d;
    d.nFillType = kFillLines;
    d.bProfile = false;
    d.nEntityID = s.nSupportID;
    d.dFirstOffset = kDenseFirstOffset * s.w;
    d.dPathWidth = d.dHatchSpace = s.w;
    d.dAngle = s.a1;
    d.dHatchOffset = 0;
    d.dChordErr = kCoarseFactor * c;
    d.dMinHatchLen = c;
    GenerateFillPaths(dense, support, d, kDenseSupportFlag);

    HatchParam p;
    p.nFillType = s.nFill;
    p.bProfile = s.bProfile;
    p.nEntityID = s.nHatchID;
    p.dFirstOffset = kSparseFirstOffset * s.w;
    p.dPathWidth = s.w;
    p.dHatchSpace = dSpacing;
    p.dAngle = s.a2;
    p.dHatchOffset = 0;
    p.dChordErr = kCoarseFactor * c;
    p.dMinHatchLen = c;
    GenerateFillPaths(sparse, support, p, CONTOUR_SUPPORT);
}
}  // namespace

int DPU::SupportPath(size_t nLayerIdx)
{
    return LayerSupportPaths(nLayerIdx, false);
}

int DPU::SupportPath_V3(size_t nLayerIdx)
{
    return LayerSupportPaths(nLayerIdx, true);
}

int DPU::LayerSupportPaths(size_t nLayerIdx, bool bBodies)
{
    CLayer* pT = FindLayer(LMN_Sup_TopRegion, nLayerIdx);
    CLayer* pS = FindLayer(LMN_Support, nLayerIdx);
    CLayer* pSP = FindLayer(LMN_Sup_SparseRegion, nLayerIdx);
    CLayer* pA = FindLayer(LMN_AllSupport, nLayerIdx);
    CLayer* pP = FindLayer(LMN_Preprocess, nLayerIdx);
    HV_ASSERT_TEXT(pT, "nLayerIdx < m_LayerData[LMN_Sup_TopRegion].size()");
    HV_ASSERT_TEXT(pS, "nLayerIdx < m_LayerData[LMN_Support].size()");
    HV_ASSERT_TEXT(pSP, "nLayerIdx < m_LayerData[LMN_Sup_SparseRegion].size()");
    HV_ASSERT_TEXT(pA, "nLayerIdx < m_LayerData[LMN_AllSupport].size()");
    if (!pT || !pS || !pSP || !pA || !pP)
        return 1;
    const double dHeight = pP->m_dHeight;
    pS->m_dHeight = dHeight;
    const CLayer& all = *pA;
    const CLayer& levelRegion = *pT;
    CLayer& sparse = *pSP;
    if (bBodies)
    {
        // The bodies' sparse region was made by SupBodyRegion and stays.
        if (!sparse.m_Contours.empty())
        {
            // clang-format off
            HV_ASSERT(sparse.m_dHeight == dHeight);
            // clang-format on
        }
    }
    else
    {
        sparse.m_dHeight = dHeight;
        if (!all.m_Contours.empty())
        {
            // clang-format off
            HV_ASSERT(all.m_dHeight == dHeight);
            // clang-format on
        }
    }
    if (!levelRegion.m_Contours.empty())
    {
        // clang-format off
        HV_ASSERT(levelRegion.m_dHeight == dHeight);
        // clang-format on
    }
    CParamTree* tree = FindLayerTree(dHeight);
    if (!tree)
        return 1;
    const SupportPathSettings s = ReadSupportPathSettings(*tree, nLayerIdx);
    pS->m_Contours.clear();
    const CLayer* prev = &EmptyLayer();
    if (s.bOneExtruder && nLayerIdx > 0)
    {
        if (const CLayer* below = FindLayer(LMN_Outer, nLayerIdx - 1))
            prev = below;
    }

    // Without a density there is no sparse support in any version; the
    // bodies' sparse region stays for the raft's footprint all the same.
    const double dSpacing = m_SliceBlock.m_dSupportSpace;
    const bool bSparse = dSpacing < kMaxSparseSpacing;
    CLayer bodyArea;
    CLayer& area = bBodies ? bodyArea : sparse;
    if (bBodies)
    {
        if (bSparse)
            CLayer::Boolean(area, sparse, *prev, kBooleanDifference, kFillPositive);
    }
    else
    {
        area.m_Contours.clear();
        if (bSparse)
            CLayer::Boolean(area, all, levelRegion, kBooleanDifference, kFillPositive);
        CLayer::Boolean(area, area, *prev, kBooleanDifference, kFillPositive);
    }
    area.m_dHeight = dHeight;
    FillSupportLayer(s, m_SliceBlock.m_dChordError, dSpacing, levelRegion, area, *prev, *pS);
    return 1;
}
