// Level solids and addition meshes (step 2 of versions 2 and 3): the thin
// solids under the model's upward faces and above its downward faces, which
// the level slicing job turns into the regions of top and bottom skins, and
// the merged meshes of the sub-models that get regions of their own.

#include <list>
#include <map>
#include <vector>

#include "engine/dpu.h"
#include "geometry/Mesher.h"

namespace
{
// The surfaces a level solid is stretched from need an id above 0: the
// boundary of a surface is found by the id stamped on its facets.
constexpr int32_t kTopSurfaceID = 1;
constexpr int32_t kBottomSurfaceID = 2;

// Both caps, the walls and the reserved bit: a closed solid between the
// surface and its moved copy.
constexpr unsigned kLevelStretchFlags =
    STRETCH_START_CAP | STRETCH_END_CAP | STRETCH_SIDES | STRETCH_RESERVED;

void StretchLevelSurface(CSurface& surf, double dz, CMesh& solid)
{
    StretchStep step;
    step.ptOffset = _Point3<double>(0, 0, dz);
    Mesher mesher;
    mesher.StretchSurface(surf, {step}, kLevelStretchFlags, solid);
}

// Merges the non-empty meshes into the target (finished); the target stays
// empty when there are none.
void MergeNonEmpty(const std::vector<CMesh*>& meshes, CMesh& target)
{
    std::vector<CMesh*> parts;
    for (CMesh* mesh : meshes)
    {
        if (!mesh->m_Facets.empty())
            parts.push_back(mesh);
    }
    if (!parts.empty())
        target.Merge(parts, true);
}

template <typename List>
std::vector<CMesh*> Pointers(List& meshes)
{
    std::vector<CMesh*> pointers;
    for (CMesh& mesh : meshes)
        pointers.push_back(&mesh);
    return pointers;
}
}  // namespace

int DPU::GetLevelMeshes(CMesh& mesh, CMesh& topSolid, CMesh& bottomSolid)
{
    const SliceParamBlock& b = m_SliceBlock;
    // Sub-model meshes come from the document, which may not have linked
    // their facets.
    if (!mesh.m_bTopology)
        mesh.BuildTopology();
    Mesher mesher;
    std::list<CSurface> surfaces;
    const auto fAngle = static_cast<float>(b.m_dLevelAngle);
    mesher.GetLevelSurfaces(&mesh, fAngle, fAngle, surfaces);

    CSurface top;
    top.m_ParentMesh = &mesh;
    top.m_nEntityID = kTopSurfaceID;
    CSurface bottom;
    bottom.m_ParentMesh = &mesh;
    bottom.m_nEntityID = kBottomSurfaceID;
    for (const CSurface& surf : surfaces)
    {
        if (surf.m_FacetIdx.empty())
        {
            HvReportAssertion("!surf.empty()", __FILE__, __LINE__);
            continue;
        }
        if (surf.GetProjectedArea() < b.m_dMinLevelArea)
            continue;
        // A surface goes whole to the side its first facet faces.
        const bool bUp = mesh.GetFacetNormal(surf.m_FacetIdx.front()).z > 0;
        std::vector<uint32_t>& side = bUp ? top.m_FacetIdx : bottom.m_FacetIdx;
        side.insert(side.end(), surf.m_FacetIdx.begin(), surf.m_FacetIdx.end());
    }

    if (top.m_FacetIdx.empty())
        m_Warnings.emplace_back("None top level surface!");
    else
        StretchLevelSurface(top, -b.m_nTopLayers * b.m_dSliceThick, topSolid);
    if (bottom.m_FacetIdx.empty())
        m_Warnings.emplace_back("None bottom level surface!");
    else
        StretchLevelSurface(bottom, b.m_nBottomLayers * b.m_dSliceThick, bottomSolid);
    return 0;
}

int DPU::PrepareLevelMeshes()
{
    m_LevelMeshes.clear();
    m_AdditionMeshes.clear();
    const bool bLevel = m_SliceBlock.m_nLevelEnable != 0;

    std::map<int, std::vector<CMesh*>> additions;
    for (SubModel& sub : m_SubModels)
    {
        if (sub.subType >= SMT_Separate && sub.subType <= SMT_Support)
            additions[sub.subType].push_back(&sub.mesh);
    }
    for (auto& [nType, meshes] : additions)
    {
        CMesh& addition = m_AdditionMeshes[nType];
        addition.Merge(meshes, true);
        if (bLevel)
            GetLevelMeshes(addition, m_LevelMeshes[nType + kAdditionTopKeyBase],
                           m_LevelMeshes[nType + kAdditionBottomKeyBase]);
    }

    if (bLevel)
    {
        std::list<CMesh> tops;
        std::list<CMesh> bottoms;
        std::vector<CMesh*> fill100;
        for (SubModel& sub : m_SubModels)
        {
            // A Subtract mesh is inside out here: its upward faces count as
            // bottom, the skin over the hole it cuts.
            if (sub.subType == SMT_Union || sub.subType == SMT_Subtract)
            {
                tops.emplace_back();
                bottoms.emplace_back();
                GetLevelMeshes(sub.mesh, tops.back(), bottoms.back());
            }
            else if (sub.subType == SMT_Fill100)
            {
                fill100.push_back(&sub.mesh);
            }
        }
        MergeNonEmpty(fill100, m_LevelMeshes[kLevelFill100Key]);
        if (m_Mesh && !tops.empty())
        {
            tops.emplace_back();
            bottoms.emplace_back();
            GetLevelMeshes(*m_Mesh, tops.back(), bottoms.back());
            MergeNonEmpty(Pointers(tops), m_LevelMeshes[kLevelTopKey]);
            MergeNonEmpty(Pointers(bottoms), m_LevelMeshes[kLevelBottomKey]);
        }
        else if (m_Mesh)
        {
            GetLevelMeshes(*m_Mesh, m_LevelMeshes[kLevelTopKey], m_LevelMeshes[kLevelBottomKey]);
        }
    }

    // The slicing jobs only find these.
    for (int nKey : {kLevelTopKey, kLevelBottomKey, kLevelFill100Key})
        m_LevelMeshes[nKey];
    for (const auto& addition : m_AdditionMeshes)
    {
        m_LevelMeshes[addition.first + kAdditionTopKeyBase];
        m_LevelMeshes[addition.first + kAdditionBottomKeyBase];
    }
    return 0;
}
