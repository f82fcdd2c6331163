// The layer height plan: where the layers of the model, its supports and its
// raft lie, and one path parameter tree per planned layer.

#include <algorithm>
#include <cmath>

#include "engine/dpu.h"

namespace
{
// Slope measure of a band whose steepest facet normal has |z| above this:
// a near-horizontal face stops a layer from growing at once.
constexpr double kFlatNormalZ = 0.9;
constexpr double kFlatSlope = 10000000000.0;
// The accumulated slope at the start: the first layer is never grown.
constexpr double kStartSlope = 10000000000.0;
// The last adaptive layer is kept when the unplanned rest exceeds one
// minimum layer by more than this (mm).
constexpr double kRestSlack = 0.00001;
// The raft layers of the base (hatched across, sparse) and of the surface.
constexpr int kRaftBaseLayers = 2;
constexpr int kRaftBaseAngle = 90;
constexpr int kRaftSurfaceAngle = 0;
constexpr int kRaftBaseDensity = 20;
constexpr int kRaftSurfaceDensity = 50;

// Sets "Layer Thick" of a fresh copy without building the copy's name index
// (the tree's set-by-name would): a layer's tree gets its index on the
// worker thread that reads it, not once per layer here.
void SetLayerThick(CParamTree& tree, double dThick)
{
    for (auto& section : tree.m_Root)
    {
        if (ParamItem* item = section.second.FindByDesc("Layer Thick"))
        {
            item->SetDouble(dThick);
            return;
        }
    }
    HvReportAssertion("item", __FILE__, __LINE__);
}
}  // namespace

void DPU::SetModel(CMesh* mesh, const CParamTree& params,
                   const std::vector<CThickSection>& sections)
{
    std::lock_guard<std::mutex> lock(BuildMutex());
    HV_ASSERT(mesh);
    if (mesh)
        HV_ASSERT_TEXT(mesh->m_bTopology, "mesh->IsTopological()");
    m_Mesh = mesh;
    ReadSliceParams(params);
    m_PathParams = params;
    if (!sections.empty())
        m_SliceBlock.thickSects = sections;
    BuildLayerPlan();
}

void DPU::BuildLayerPlan()
{
    const SliceParamBlock& b = m_SliceBlock;
    std::map<double, double> plan;
    PlanModelLayers(plan);
    // A model lower than half a layer has no model layer to stand supports
    // and raft on: the plan stays empty and a build refuses it.
    if (!plan.empty())
    {
        if (b.m_nSupportEnable != 0 && b.m_nRaftEnable != 0)
        {
            double dBottom = plan.begin()->first - plan.begin()->second;
            for (int k = 0; k < b.m_nSupportLayers && !plan.empty(); ++k)
            {
                const double t = GetSectionThick(dBottom, b.thickSects, b.m_dSliceThick);
                if (!AddPlanLayer(plan, dBottom, t))
                    break;
                dBottom -= t;
            }
        }
        if (b.m_nRaftEnable != 0 && !plan.empty())
        {
            double dBottom = plan.begin()->first - plan.begin()->second;
            for (int k = 0; k < b.m_nRaftLayer; ++k)
            {
                if (!AddPlanLayer(plan, dBottom, b.m_dRaftThick))
                    break;
                dBottom -= b.m_dRaftThick;
            }
        }
    }

    for (const auto& [dHeight, dThick] : plan)
        SetLayerParams(dHeight, dThick, m_PathParams, true);

    if (b.m_nRaftEnable != 0)
    {
        int i = 0;
        for (auto it = m_LayerPathParams.begin();
             it != m_LayerPathParams.end() && i < b.m_nRaftLayer; ++it, ++i)
        {
            CParamTree& tree = it->second;
            const bool bBase = i < kRaftBaseLayers;
            tree.SetIntValue("Fill Hatch Angle", bBase ? kRaftBaseAngle : kRaftSurfaceAngle);
            if (!bBase)
                tree.SetDoubleValue("Raft Width", tree.GetDoubleValue("Support Width", 1.0));
            tree.SetIntValue("Support Density", bBase ? kRaftBaseDensity : kRaftSurfaceDensity);
        }
    }
}

bool DPU::AddPlanLayer(std::map<double, double>& plan, double dTop, double dThick)
{
    if (plan.size() >= kMaxPlanLayers && plan.count(dTop) == 0)
    {
        // clang-format off
        HV_ASSERT(plan.size() < kMaxPlanLayers && "The layer plan has too many layers");
        // clang-format on
        plan.clear();
        return false;
    }
    plan.emplace(dTop, dThick);
    return true;
}

int DPU::PlanModelLayers(std::map<double, double>& plan)
{
    const double a = m_SliceBlock.m_dSliceThick;
    const double b = std::max(a, m_SliceBlock.m_dMaxSliceThick);
    const double c = m_SliceBlock.m_dThickRatio;
    HV_ASSERT(m_Mesh);
    if (!m_Mesh)
        return 1;
    const auto [zmin, zmax] = GetModelHeightRange();
    const double d = zmin - 0.5 * a;
    if (b <= 1.1 * a)
        PlanFixedLayers(plan, d, a, zmax);
    else
        PlanAdaptiveLayers(plan, d, a, b, c, zmax);
    return 1;
}

void DPU::PlanFixedLayers(std::map<double, double>& plan, double d, double a, double zmax)
{
    const std::vector<CThickSection> sections = m_SliceBlock.thickSects;
    bool bThinReported = false;
    for (;;)
    {
        const double dThick = GetSectionThick(d, sections, a);
        if (!bThinReported && !(dThick > 0.001))
        {
            HV_ASSERT(dThick > 0.001);
            bThinReported = true;
        }
        // A thickness that does not move the top would never end the plan.
        if (!(dThick > 0.0) || !std::isfinite(dThick))
        {
            plan.clear();
            return;
        }
        const double dTop = d + dThick;
        if (dTop > zmax)
            return;
        if (!AddPlanLayer(plan, dTop, dThick))
            return;
        d = dTop;
    }
}

void DPU::PlanAdaptiveLayers(std::map<double, double>& plan, double d, double a, double b, double c,
                             double zmax)
{
    const std::vector<CThickSection> sections = m_SliceBlock.thickSects;
    // The band steps by the minimum thickness: without one the sweep would
    // never reach the top.
    // clang-format off
    HV_ASSERT(a > 0.001 && "The minimum layer thickness must exceed 0.001");
    // clang-format on
    if (!(a > 0.001) || !std::isfinite(a))
        return;
    double cur = d;
    double last = d;
    double acc = kStartSlope;
    std::vector<double> cache;
    while (cur < zmax)
    {
        const double g = GetSectionThick(cur, sections, -1.0);
        if (g > 0)
        {
            if (!AddPlanLayer(plan, cur + g, g))
                return;
            last = cur = cur + g;
            acc = 0;
            continue;
        }
        const double l = m_Mesh->GetActiveFacets(cache, cur, cur + a);
        const double s = l > kFlatNormalZ ? kFlatSlope : l / std::sqrt(1 - l * l);
        if (c > acc + s && b > (cur + a) - last)
        {
            cur += a;
            acc += s;
            continue;
        }
        double dGrowth = (c - acc) / s * a;
        if (!(dGrowth > 0))
            dGrowth = 0;  // also for 0 / 0 on a band of walls with no ratio left
        double t = dGrowth + (cur - last);
        if (!(t >= a))
            t = a;
        if (t > b)
            t = b;
        last += t;
        if (!AddPlanLayer(plan, last, t))
            return;
        cur = last;
        acc = 0;
    }
    if (cur - last > a + kRestSlack)
    {
        const double dTop = cur - a;
        const double dThick = dTop - last;
        const double minThick = a;
        // clang-format off
        HV_ASSERT(dThick>(0.9*minThick));
        // clang-format on
        if (plan.count(dTop) == 0)
            AddPlanLayer(plan, dTop, dThick);
    }
}

std::pair<double, double> DPU::GetModelHeightRange() const
{
    double zmin = m_Mesh ? m_Mesh->m_Box.min.z : _BoundBox3<_Point3<double>>::kEmptyMin;
    double zmax = m_Mesh ? m_Mesh->m_Box.max.z : _BoundBox3<_Point3<double>>::kEmptyMax;
    for (const SubModel& sub : m_SubModels)
    {
        if (sub.subType == SMT_Union || sub.subType == SMT_Extruder2)
        {
            zmin = std::min(zmin, sub.mesh.m_Box.min.z);
            zmax = std::max(zmax, sub.mesh.m_Box.max.z);
        }
    }
    return {zmin, zmax};
}

void DPU::SetLayerParams(double dHeight, double dThick, const CParamTree& tree, bool bInsert)
{
    CParamTree* pTree = nullptr;
    if (bInsert)
    {
        const auto it = m_LayerPathParams.emplace(dHeight, tree);
        HV_ASSERT(it.second);
        if (it.second)
            pTree = &it.first->second;
    }
    else
    {
        const auto item = m_LayerPathParams.find(dHeight);
        // clang-format off
        HV_ASSERT(item!=m_LayerPathParams.end());
        // clang-format on
        if (item != m_LayerPathParams.end())
        {
            item->second = tree;
            pTree = &item->second;
        }
    }
    if (pTree)
        SetLayerThick(*pTree, dThick);
}

void DPU::SetLayerPathParams(double z0, double z1, const CParamTree& tree)
{
    // An empty plan (a model lower than half a layer) has no layer to give
    // the tree to.
    for (auto it = m_LayerPathParams.lower_bound(z0 - 0.001);
         it != m_LayerPathParams.end() && it->first <= z1 + 0.001; ++it)
    {
        const double dThick = it->second.GetDoubleValue("Layer Thick", 0.2);
        SetLayerParams(it->first, dThick, tree, false);
    }
}

DPU::LayerParamEntry DPU::GetNthLayer(int n)
{
    // clang-format off
    HV_ASSERT(n>0);
    // clang-format on
    if (n <= 0 || static_cast<size_t>(n) > m_LayerPathParams.size())
        return {false, m_LayerPathParams.end()};
    return {true, std::next(m_LayerPathParams.begin(), n - 1)};
}

DPU::LayerParamEntry DPU::FindLayerAtHeight(double dHeight)
{
    if (m_LayerPathParams.empty())
        return {false, m_LayerPathParams.end()};
    // clang-format off
    HV_ASSERT((dHeight-LAYER_HEIGHT_ERR) > m_LayerPathParams.begin()->first);
    HV_ASSERT((dHeight+LAYER_HEIGHT_ERR) < m_LayerPathParams.rbegin()->first);
    // clang-format on
    const auto it = m_LayerPathParams.upper_bound(dHeight - LAYER_HEIGHT_ERR);
    return {it != m_LayerPathParams.end(), it};
}
