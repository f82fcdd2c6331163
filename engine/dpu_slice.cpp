// The region-slicing jobs of step 4: every mesh that matters is cut at the
// heights of the plan into its own entry of the layer data (or into its
// sub-model's layers). Each job runs on a thread of its own, owns its slicer
// and the solids it builds, reads the slicing parameter block and never a
// tree, and finds the entries it writes without inserting.

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <vector>

#include "engine/contourpath.h"
#include "engine/dpu.h"
#include "engine/regionops.h"
#include "geometry/base/geometryreport.h"
#include "geometry/layer/slicer.h"

namespace
{
// The slicers of the level and support-top solids simplify coarser than
// the model's: their outlines only bound regions.
constexpr double kCoarseFactor = 10.0;
constexpr double kLevelSecondTolerance = 0.5;
constexpr double kFill100SecondTolerance = 0.1;
constexpr double kSupportTopSecondTolerance = 1.0;
constexpr double kSupportTopAreaTolerance = 2.0;

// Facets reserved per merged vertex (a surface facet, its shifted copy and
// the walls along its edges), and the slack per part and per solid.
constexpr uint64_t kFacetsPerVertex = 4;
constexpr uint64_t kReservePerPart = 10;
constexpr uint64_t kLevelReserveBase = 10;

// Slices at the heights and moves the layers into the target.
void SliceInto(CSlicer& slicer, const std::set<double>& heights, CLayers& target)
{
    slicer.m_Heights = heights;
    slicer.Slice();
    TakeSlicedLayers(slicer, target);
}

// Merges the parts into one solid, turned over when asked and extruded by
// dz, with its topology; the facets are reserved ahead from the parts'
// vertex counts.
void BuildSurfaceSolid(const std::vector<CMesh*>& parts, uint64_t nReserveBase, bool bReverse,
                       double dz, CMesh& solid)
{
    if (parts.empty())
        return;
    uint64_t nVertexes = 0;
    for (const CMesh* part : parts)
        nVertexes += part->m_Vertexes.size() + kReservePerPart;
    const uint64_t nReserve =
        std::min<uint64_t>(kFacetsPerVertex * (nReserveBase + nVertexes), UINT32_MAX);
    solid.Reserve(static_cast<uint32_t>(nReserve));
    solid.Merge(parts, false);
    if (bReverse)
        solid.ReverseFacets();
    solid.ExtrudeZ(0, dz);
    solid.BuildTopology();
    if (solid.m_Facets.size() > nReserve)
    {
        std::cout << "Model estimate number is small than actual:" << solid.m_Facets.size() << " - "
                  << nReserve << std::endl;
    }
}

void MarkAllContours(CLayers& layers, int32_t nFlag)
{
    for (CLayer& layer : layers)
    {
        for (CContour& c : layer.m_Contours)
            c.m_nContourFlag = nFlag;
    }
}
}  // namespace

bool DPU::IsSmallLevelSurface(CMesh& mesh, double dMinArea)
{
    constexpr size_t kMaxSmallFacets = 9;
    const size_t nFacets = mesh.m_Facets.size();
    if (nFacets > kMaxSmallFacets)
        return false;
    return dMinArea > mesh.GetProjectedArea(true) * static_cast<double>(nFacets);
}

bool DPU::IsSmallSurface(CMesh& mesh, double dLimit)
{
    return dLimit > mesh.GetProjectedArea(true);
}

void DPU::SliceModelJob()
{
    CLayers* target = FindLayerData(LMN_Sliced);
    if (!target || !m_Mesh)
        return;
    const double c = m_SliceBlock.m_dChordError;
    CSlicer slicer({c, c, 0});
    slicer.m_dMaxGap = m_SliceBlock.m_dProfileGap;
    slicer.m_MeshList.push_back(m_Mesh);
    for (SubModel& sub : m_SubModels)
    {
        if (sub.subType == SMT_Union || sub.subType == SMT_Subtract)
            slicer.m_MeshList.push_back(&sub.mesh);
    }
    SliceInto(slicer, PlanHeights(), *target);
}

void DPU::SliceLevelJob()
{
    CLayers* target = FindLayerData(LMN_Hatch_LevelRegion);
    if (!target)
        return;
    const SliceParamBlock& b = m_SliceBlock;
    std::vector<CMesh*> tops;
    for (CMesh& mesh : m_TopSurfaces)
    {
        if (!IsSmallLevelSurface(mesh, b.m_dMinLevelArea))
            tops.push_back(&mesh);
    }
    std::vector<CMesh*> bottoms;
    for (CMesh& mesh : m_BottomSurfaces)
    {
        if (!IsSmallLevelSurface(mesh, b.m_dMinLevelArea))
            bottoms.push_back(&mesh);
    }
    CMesh topSolid;
    BuildSurfaceSolid(tops, kLevelReserveBase, false, -b.m_nTopLayers * b.m_dSliceThick, topSolid);
    CMesh bottomSolid;
    BuildSurfaceSolid(bottoms, kLevelReserveBase, false, b.m_nBottomLayers * b.m_dSliceThick,
                      bottomSolid);

    const double c = b.m_dChordError;
    CSlicer slicer({kCoarseFactor * c, kLevelSecondTolerance, 0});
    slicer.m_MeshList = {&topSolid, &bottomSolid};
    SliceInto(slicer, PlanHeights(), *target);
    m_TopSurfaces.clear();
    m_BottomSurfaces.clear();
}

void DPU::SliceSupportTopJob()
{
    const SliceParamBlock& b = m_SliceBlock;
    CLayers* target = FindLayerData(LMN_Sup_TopRegion);
    if (!target || b.m_nSupportEnable == 0)
        return;
    std::vector<CMesh*> parts;
    for (CMesh& mesh : m_SupportSurfaces)
    {
        if (!IsSmallSurface(mesh, b.m_dMinSupportArea))
            parts.push_back(&mesh);
    }
    // The overhangs face down: turned over, their copy below closes the
    // solid under them.
    CMesh solid;
    BuildSurfaceSolid(parts, 0, true, -b.m_nSupportLayers * b.m_dSliceThick, solid);

    const double c = b.m_dChordError;
    CSlicer slicer({kCoarseFactor * c, kSupportTopSecondTolerance, kSupportTopAreaTolerance});
    slicer.m_MeshList = {&solid};
    SliceInto(slicer, PlanHeights(), *target);
    MarkAllContours(*target, CONTOUR_OUTLINE);
}

void DPU::SliceLevelFill100Job()
{
    const double c = m_SliceBlock.m_dChordError;
    const std::set<double> heights = PlanHeights();
    auto addSolid = [this](CSlicer& slicer, int nKey)
    {
        const auto solid = m_LevelMeshes.find(nKey);
        if (solid != m_LevelMeshes.end())
            slicer.m_MeshList.push_back(&solid->second);
    };
    if (CLayers* level = FindLayerData(LMN_Hatch_LevelRegion))
    {
        CSlicer slicer({kCoarseFactor * c, kLevelSecondTolerance, 0});
        addSolid(slicer, kLevelTopKey);
        addSolid(slicer, kLevelBottomKey);
        SliceInto(slicer, heights, *level);
    }
    if (CLayers* fill100 = FindLayerData(LMN_Hatch_Fill100Region))
    {
        CSlicer slicer({kCoarseFactor * c, kFill100SecondTolerance, 0});
        addSolid(slicer, kLevelFill100Key);
        SliceInto(slicer, heights, *fill100);
    }
}

void DPU::SliceSubModelFillJob()
{
    const double c = m_SliceBlock.m_dChordError;
    const std::set<double> heights = PlanHeights();
    CSlicer slicer({kCoarseFactor * c, kCoarseFactor * c, 0});
    for (SubModel& sub : m_SubModels)
    {
        if (sub.subType < SMT_Fill50 || sub.subType > SMT_Fill0)
            continue;
        slicer.m_MeshList = {&sub.mesh};
        SliceInto(slicer, heights, sub.layers);
    }
}

void DPU::SliceAdditionJob()
{
    const double c = m_SliceBlock.m_dChordError;
    const std::set<double> heights = PlanHeights();
    for (auto& addItem : m_AdditionMeshes)
    {
        // clang-format off
        HV_ASSERT_TEXT(!addItem.second.m_Facets.empty(), "!addItem.second.Facets().empty() && \"The addtion mesh can't be empty! @ slice\"");
        // clang-format on
        CLayers* target = FindLayerData(AdditionLayers(LMN_Sliced, addItem.first));
        if (!target)
            continue;
        CSlicer slicer({c, c, 0});
        slicer.m_dMaxGap = m_SliceBlock.m_dProfileGap;
        slicer.m_MeshList = {&addItem.second};
        SliceInto(slicer, heights, *target);
    }
}

void DPU::SliceAdditionLevelJob()
{
    const double c = m_SliceBlock.m_dChordError;
    const std::set<double> heights = PlanHeights();
    for (const auto& addItem : m_AdditionMeshes)
    {
        // clang-format off
        HV_ASSERT_TEXT(!addItem.second.m_Facets.empty(), "!addItem.second.Facets().empty() && \"The addtion mesh can't be empty! @ level slice\"");
        // clang-format on
        CLayers* target = FindLayerData(AdditionLayers(LMN_Hatch_LevelRegion, addItem.first));
        if (!target)
            continue;
        CSlicer slicer({kCoarseFactor * c, kLevelSecondTolerance, 0});
        for (int nKey :
             {addItem.first + kAdditionTopKeyBase, addItem.first + kAdditionBottomKeyBase})
        {
            const auto solid = m_LevelMeshes.find(nKey);
            if (solid != m_LevelMeshes.end())
                slicer.m_MeshList.push_back(&solid->second);
        }
        SliceInto(slicer, heights, *target);
    }
}
