/*
 * Finds the places on a holder mesh that need support, gives each a record with its own meshes,
 * and cuts those meshes into layers. The Add searches fill m_Supports, the surface search first
 * because it clears the list. Build makes the top part and the body from m_TopSurf, which it moves
 * for the purpose and then puts back. SliceLayers stores the layers of one mesh under a key of
 * m_LayersData. MatchHolderLayers reads the top and body keys and writes the clipped body under a
 * third, so slicing has to come before it.
 */
#include "engine/CSupportBuilder.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <deque>
#include <limits>

#include "engine/regionops.h"
#include "geometry/base/geometryreport.h"
#include "geometry/layer/slicer.h"

namespace
{
// The slicer of support solids: their outlines only bound regions, so a
// coarse, equal band on both sides of the chords does.
constexpr double kSupportSliceTolerance = 0.05;
// Heights of a body layer and of the holder layer clipping it agree to
// this, mm.
constexpr double kHolderHeightErr = 1e-5;
// A top surface with fewer facets than this and less area than the
// builder's tolerance is too small to print.
constexpr size_t kMinTopSurfFacets = 10;
// The holder layers clipping a body are first cut to the body's xy box
// grown by this much (units): what lies outside cannot reach the body.
constexpr int64_t kHolderClipMargin = 1000;

using IntBox = _BoundBox2<ClipperLib::IntPoint>;

// Boxes that only touch count as overlapping. An unset box overlaps nothing, so a body without
// contours makes MatchHolderLayers drop the whole holder layer.
bool BoxesOverlap(const IntBox& a, const IntBox& b)
{
    return !a.IsUnset() && !b.IsUnset() && a.min.X <= b.max.X && b.min.X <= a.max.X &&
           a.min.Y <= b.max.Y && b.min.Y <= a.max.Y;
}

// Does not test for unset boxes: ClipLayerToBox asks only after BoxesOverlap has ruled them out.
// Shared borders count as inside.
bool BoxInside(const IntBox& inner, const IntBox& outer)
{
    return outer.min.X <= inner.min.X && inner.max.X <= outer.max.X && outer.min.Y <= inner.min.Y &&
           inner.max.Y <= outer.max.Y;
}

// The box of a contour without touching its cache: the holder layers are
// read by several supports at once.
IntBox ContourBox(const CContour& c)
{
    if (!c.m_Box.IsUnset())
        return c.m_Box;
    IntBox box;
    for (const ClipperLib::IntPoint& p : c)
        box.AddPoint(p);
    return box;
}

// The part of the layer within the box: contours outside it are left out,
// those inside kept whole, and those crossing its border cut to it. Within
// the box the result covers what the layer covers.
void ClipLayerToBox(const CLayer& layer, const IntBox& box, CLayer& result)
{
    result.m_Contours.clear();
    // Set before the early return below, so a layer with nothing to cut still carries its height.
    result.m_dHeight = layer.m_dHeight;
    CLayer crossing;
    for (const CContour& c : layer.m_Contours)
    {
        if (c.empty())
            continue;
        const IntBox cb = ContourBox(c);
        if (!BoxesOverlap(cb, box))
            continue;
        if (BoxInside(cb, box))
            result.m_Contours.push_back(c);
        else
            crossing.m_Contours.push_back(c);
    }
    if (crossing.m_Contours.empty())
        return;
    // The crossing contours are cut together, so that their holes stay
    // holes; the rest are kept whole beside them (the union that uses the
    // result merges them).
    crossing.m_dHeight = layer.m_dHeight;
    CLayer frame;
    // Runs counter-clockwise and repeats its first corner at the end. Positive fill counts only
    // areas with a winding number above zero, so a clockwise frame, with winding -1, would cut
    // everything away.
    CContour rect;
    rect.push_back({box.min.X, box.min.Y});
    rect.push_back({box.max.X, box.min.Y});
    rect.push_back({box.max.X, box.max.Y});
    rect.push_back({box.min.X, box.max.Y});
    rect.push_back({box.min.X, box.min.Y});
    frame.m_Contours.push_back(std::move(rect));
    CLayer cut;
    CLayer::Boolean(cut, crossing, frame, kBooleanIntersection, kFillPositive);
    // A hole wholly inside the box can belong to an outline that crosses it. The cut outline then
    // gives the hole's area winding 1 and the hole, pushed earlier, adds -1; the sum of 0 keeps it
    // open in a union with positive fill.
    for (CContour& c : cut.m_Contours)
        result.m_Contours.push_back(std::move(c));
}

void MoveZ(CMesh& mesh, double dz)
{
    for (_Point3<double>& p : mesh.m_Vertexes)
        p.z += dz;
}

void SetZ(CMesh& mesh, double z)
{
    for (_Point3<double>& p : mesh.m_Vertexes)
        p.z = z;
}

// Empties a mesh for a new build; the support's id stays.
void ResetMesh(CMesh& mesh)
{
    const int32_t nID = mesh.m_nEntityID;
    mesh = CMesh();
    mesh.m_nEntityID = nID;
}
}  // namespace

// Support 3 of holder 2 gets 2 x 65536 + 4 x 3 = 131084, and its other two meshes 131085 and
// 131086. The last holder id that fits all its supports is 32767, where n = 16383 ends at
// 2147483646. On failure nBase keeps its old value.
bool SupportBaseID(int64_t nHolderID, int64_t n, int32_t& nBase)
{
    const int64_t nWide = nHolderID * kSupportIdsPerHolder + kSupportIdStride * n;
    // Support 16384 on numbers like the first support of the next holder;
    // beyond the int range the id would wrap.
    if (n < 0 || n >= kMaxSupportsPerHolder || nWide < std::numeric_limits<int32_t>::min() ||
        nWide + 2 > std::numeric_limits<int32_t>::max())
        return false;
    nBase = static_cast<int32_t>(nWide);
    return true;
}

CSupport::CSupport(CMesh* pHolder)
{
    m_Surface.m_ParentMesh = pHolder;
    m_SuspendPath.m_ParentMesh = pHolder;
}

// Works from the present vertices. After a build these are the unmoved ones again, so a call here
// replaces the moved box that Build left stored.
_BoundBox3<_Point3<double>> CSupport::GetBox()
{
    const _BoundBox3<_Point3<double>> box = m_TopSurf.CalcBoundBox();
    // clang-format off
    HV_ASSERT(box.min.x<INT_MAX);
    // clang-format on
    return box;
}

void CSupport::AddPathStation(const _Point3<double>& offset, double dScaleX, double dScaleY,
                              bool bClearFirst)
{
    if (bClearFirst)
        m_VerticalPath.clear();
    PathStation station;
    station.dScaleY = dScaleY;
    station.dScaleX = dScaleX;
    station.ptOffset = offset;
    m_VerticalPath.push_back(station);
}

void CSupport::SetEntityIDs(int32_t nBase)
{
    m_TopSurf.m_nEntityID = nBase;
    m_TopMesh.m_nEntityID = nBase + 1;
    m_BodyMesh.m_nEntityID = nBase + 2;
}

void CSupport::BuildBody(double dTopThick, double dFlatLimit)
{
    Build(true, true, dTopThick, dFlatLimit);
}

void CSupport::BuildPart(bool bTop, double dDis, double dFlatLimit)
{
    if (!bTop)
    {
        HV_ASSERT_TEXT(dDis == 0, "dis==0");
        // With thickness 0, m_dTopDis becomes just the lift, so the body alone starts at the
        // height the surface had before lifting, or at its lowest point when the surface is low.
        Build(false, true, 0.0, dFlatLimit);
        return;
    }
    Build(true, false, dDis, dFlatLimit);
}

// Lifts the top surface, stretches it down into the top part, moves it to that part's underside
// and sweeps the body from there. For a flat surface at z 10, a lift of 0.5 and dTopThick 2, the
// surface rises to 10.5, m_dTopDis is 2.5 and the underside lies at 8: the lift thickens the top
// part upwards and leaves its underside in place. Both parts are stretched from the same vertices,
// so the steps cannot change places.
void CSupport::Build(bool bTop, bool bBody, double dTopThick, double dFlatLimit)
{
    HV_ASSERT_TEXT(!m_TopSurf.m_Facets.empty(), "!m_TopSurf.Facets().empty()");
    // clang-format off
    HV_ASSERT(m_Type==SurfaceSupport || m_dLiftDis>0);
    // clang-format on
    HV_ASSERT_TEXT(!m_VerticalPath.empty(), "!m_VerticalPath.empty()");
    if (m_TopSurf.m_Facets.empty() || (bBody && m_VerticalPath.empty()))
        return;

    m_dTopDis = dTopThick + m_dLiftDis;
    // Every build moves the top surface from its unmoved vertices.
    m_TopSurf.KeepOrRestoreUntransformed();
    if (m_dLiftDis > 0)
        MoveZ(m_TopSurf, m_dLiftDis);

    // Split only when no surfaces exist yet, so later builds reuse the list. Just the front
    // surface is stretched, hence the check for exactly one.
    if (m_TopSurf.m_Surfaces.empty())
        m_TopSurf.SplitSurfaces(181);
    HV_ASSERT_TEXT(m_TopSurf.m_Surfaces.size() == 1, "m_TopSurf.Surfaces().size()==1");
    if (m_TopSurf.m_Surfaces.empty())
    {
        // The lift has already moved the vertices, so they are put back before leaving.
        m_TopSurf.RestoreUntransformedKeepBox();
        return;
    }
    CSurface& surf = m_TopSurf.m_Surfaces.front();
    surf.m_nEntityID = 1;

    Mesher mesher;
    const _BoundBox3<_Point3<double>> box = surf.GetBoundBox();
    // Only the part asked for is emptied: building the top alone leaves an earlier body mesh as it
    // was, and the reverse.
    if (bTop)
        ResetMesh(m_TopMesh);
    // The box was taken after the lift, and a height equal to the limit counts as steep. With a
    // limit of 1 and m_dTopDis 2, a surface from z 10 to 10.4 gets a flat underside at 8, while
    // one from 10 to 13 gets an underside running from 8 to 11.
    if (box.max.z - box.min.z >= dFlatLimit)
    {
        // A steep surface: a shell following it.
        if (bTop)
        {
            PathStation down;
            down.ptOffset = _Point3<double>(0, 0, -m_dTopDis);
            mesher.StretchSurface(surf, {down},
                                  STRETCH_START_CAP | STRETCH_END_CAP | STRETCH_SIDES |
                                      STRETCH_RESERVED | STRETCH_FLIP,
                                  m_TopMesh);
        }
        // Done even when no top part is built, because the body sweep below starts from these
        // vertices.
        MoveZ(m_TopSurf, -m_dTopDis);
    }
    else
    {
        // A low surface: a slab down to one plane.
        const double dPlane = box.min.z - m_dTopDis;
        if (bTop)
        {
            PathStation down;
            // STRETCH_ABSOLUTE_Z makes the offset's z a height, so the plane itself goes in here,
            // where the steep case passes the distance -m_dTopDis.
            down.ptOffset = _Point3<double>(0, 0, dPlane);
            mesher.StretchSurface(surf, {down},
                                  STRETCH_START_CAP | STRETCH_END_CAP | STRETCH_SIDES |
                                      STRETCH_RESERVED | STRETCH_FLIP | STRETCH_ABSOLUTE_Z,
                                  m_TopMesh);
        }
        SetZ(m_TopSurf, dPlane);
    }
    if (bBody)
    {
        ResetMesh(m_BodyMesh);
        // The stations' z offsets are read as heights as well, so m_VerticalPath must hold
        // absolute z values, not distances below the top part.
        mesher.StretchSurface(surf, m_VerticalPath,
                              STRETCH_START_CAP | STRETCH_END_CAP | STRETCH_SIDES |
                                  STRETCH_RESERVED | STRETCH_FLIP | STRETCH_ABSOLUTE_Z,
                              m_BodyMesh);
    }
    // The stored box stays the moved one: the support editor shows its
    // bottom as the support's height.
    m_TopSurf.CalcBoundBox();
    m_TopSurf.RestoreUntransformedKeepBox();
}

void CSupport::SliceLayers(bool bBody, int nResultKey)
{
    HV_ASSERT_TEXT(!m_LayerHeights.empty(), "!m_LayerHeights.empty()");
    // The lookup creates the entry, so a mesh that meets no height still leaves an empty list
    // under its key.
    CLayers& result = m_LayersData[nResultKey];
    HV_ASSERT_TEXT(result.empty(), "m_LayersData[resultID].empty()");
    HV_ASSERT_TEXT(IsEnabled(), "IsEnabled()");
    CSlicer slicer({kSupportSliceTolerance, kSupportSliceTolerance, 0});
    CMesh& mesh = bBody ? m_BodyMesh : m_TopMesh;
    const _BoundBox3<_Point3<double>> box = mesh.CalcBoundBox();
    HV_ASSERT_TEXT(!box.IsEmpty(), "box.IsValid()");
    if (box.IsEmpty() || m_LayerHeights.empty())
        return;
    slicer.m_MeshList.push_back(&mesh);
    for (double h : m_LayerHeights)
    {
        // Both ends are included: for a box from 2 to 5, the heights 1, 2, 3.5, 5 and 6 leave 2,
        // 3.5 and 5.
        if (box.min.z <= h && h <= box.max.z)
            slicer.m_Heights.insert(h);
    }
    if (slicer.m_Heights.empty())
    {
        result.clear();
        return;
    }
    slicer.Slice();
    TakeSlicedLayers(slicer, result);
}

// Walks down from the body's top, gathers in K the holder met so far and subtracts K from each
// body layer. An area once blocked stays blocked further down, so the body ends on the first
// holder material under the overhang. If the holder covers the whole outline at layer 5 of 0 to 9,
// the result is an empty layer for 5 followed by 6 to 9.
void CSupport::MatchHolderLayers(const CLayers& holder)
{
    HV_ASSERT_TEXT(IsEnabled(), "IsEnabled()");
    // References into a std::map stay valid while later lookups insert keys, so all three can be
    // held at once.
    const CLayers& T = m_LayersData[kTopLayers];
    const CLayers& B = m_LayersData[kBodyLayers];
    CLayers& R = m_LayersData[kClippedBodyLayers];
    if (B.empty())
        return;
    R.reserve(R.size() + B.size());

    // Only the holder within the body's reach can clip it.
    IntBox reach;
    for (const CLayer& layer : B)
    {
        for (const CContour& c : layer.m_Contours)
            reach.AddBox(ContourBox(c));
    }
    if (!reach.IsUnset())
    {
        reach.min.X -= kHolderClipMargin;
        reach.min.Y -= kHolderClipMargin;
        reach.max.X += kHolderClipMargin;
        reach.max.Y += kHolderClipMargin;
    }

    const int n = static_cast<int>(B.size()) - 1;
    const double h = B[n].m_dHeight;
    // Heights are looked up once, then all lists step down together, so they must hold consecutive
    // layers of equal heights. If body layer 4 is the top and matches holder layer 9, body layer 0
    // meets holder layer 5. A list whose index is negative is passed over.
    int j = holder.FindLayerByHeight(h);
    int k = T.FindLayerByHeight(h);
    const size_t nFirst = R.size();
    CLayer K;
    CLayer clipped;
    for (int i = n; i >= 0; --i, --j, --k)
    {
        if (j >= 0)
        {
            ClipLayerToBox(holder[j], reach, clipped);
            // The union comes before the difference below; in the other order this holder layer
            // could cover the area of the support's own top part again.
            CLayer::Boolean(K, clipped, K, kBooleanUnion, kFillPositive);
        }
        if (k >= 0)
            CLayer::Boolean(K, K, T[k], kBooleanDifference, kFillPositive);
        const CLayer& body = B[i];
        // Skipped only after K has taken in the holder layer, so a gap in the body loses no
        // obstacle for the layers beneath it.
        if (body.m_Contours.empty())
            continue;
        HV_ASSERT_TEXT(std::fabs(body.m_dHeight - K.m_dHeight) < kHolderHeightErr,
                       "fabs(bodyLayer.m_dHeight - holderLayer.m_dHeight) < 1e-5");
        R.emplace_back();
        CLayer::Boolean(R.back(), body, K, kBooleanDifference, kFillPositive);
        // The empty layer stays in the result as its lowest one, and nothing below it is computed.
        if (R.back().m_Contours.empty())
            break;
    }
    // The layers were added from the top down. Turning only those from nFirst on leaves earlier
    // content of R in its order.
    std::reverse(R.begin() + static_cast<std::ptrdiff_t>(nFirst), R.end());
}

// These pointers, like those of the mesh getters, lead into the m_Supports vector, so adding or
// clearing supports can leave them dangling.
std::vector<CSupport*> CSupportBuilder::GetSupports(bool bOnlyEnabled)
{
    std::vector<CSupport*> supports;
    supports.reserve(m_Supports.size());
    for (CSupport& support : m_Supports)
    {
        if (!bOnlyEnabled || support.IsEnabled())
            supports.push_back(&support);
    }
    return supports;
}

std::vector<int> CSupportBuilder::GetSupportEntityIDs() const
{
    std::vector<int> ids;
    ids.reserve(3 * m_Supports.size());
    for (const CSupport& support : m_Supports)
    {
        ids.push_back(support.m_TopSurf.m_nEntityID);
        ids.push_back(support.m_TopMesh.m_nEntityID);
        ids.push_back(support.m_BodyMesh.m_nEntityID);
    }
    return ids;
}

std::vector<int> CSupportBuilder::GetSupportIndices(int nState) const
{
    std::vector<int> indices;
    for (size_t i = 0; i < m_Supports.size(); ++i)
    {
        const bool bEnabled = m_Supports[i].IsEnabled();
        if (nState == 0 || (nState == -1 ? !bEnabled : bEnabled))
            indices.push_back(static_cast<int>(i));
    }
    return indices;
}

namespace
{
std::vector<CMesh*> CollectMeshes(std::vector<CSupport>& supports, CMesh CSupport::*member)
{
    std::vector<CMesh*> meshes;
    meshes.reserve(supports.size());
    for (CSupport& support : supports)
        meshes.push_back(&(support.*member));
    return meshes;
}
}  // namespace

std::vector<CMesh*> CSupportBuilder::GetTopSurfMeshes()
{
    return CollectMeshes(m_Supports, &CSupport::m_TopSurf);
}

std::vector<CMesh*> CSupportBuilder::GetTopMeshes()
{
    return CollectMeshes(m_Supports, &CSupport::m_TopMesh);
}

std::vector<CMesh*> CSupportBuilder::GetBodyMeshes()
{
    return CollectMeshes(m_Supports, &CSupport::m_BodyMesh);
}

// Supports of a copied builder still point at the first holder, hence the loop. Facet and vertex
// indices are not translated, so the new holder must number both alike. With null, FilterByArea
// takes each area as 0 and FilterByHeight leaves the supports out.
void CSupportBuilder::Rebind(CMesh* pHolder)
{
    m_Mesh = pHolder;
    if (pHolder)
        m_Mesher.SetMesh(pHolder);
    else
        m_Mesher = Mesher();
    for (CSupport& support : m_Supports)
    {
        support.m_Surface.m_ParentMesh = pHolder;
        support.m_SuspendPath.m_ParentMesh = pHolder;
    }
}

std::vector<int> CSupportBuilder::FilterByArea(const std::vector<int>& indices, bool bKeepLarge,
                                               double dThreshold)
{
    std::vector<int> kept;
    for (int i : indices)
    {
        if (i < 0 || static_cast<size_t>(i) >= m_Supports.size())
            continue;
        const CSurface& surf = m_Supports[i].m_Surface;
        const double dArea = surf.m_ParentMesh ? surf.GetProjectedArea() : 0.0;
        // An area equal to the threshold counts as large: with 5, an area of 5 passes when
        // bKeepLarge is set and fails otherwise.
        if (bKeepLarge != (dThreshold > dArea))
            kept.push_back(i);
    }
    return kept;
}

std::vector<int> CSupportBuilder::FilterByHeight(const std::vector<int>& indices, int nMode,
                                                 double dZMin, double dZMax)
{
    std::vector<int> kept;
    for (int i : indices)
    {
        if (i < 0 || static_cast<size_t>(i) >= m_Supports.size())
            continue;
        const CSurface& surf = m_Supports[i].m_Surface;
        if (!surf.m_ParentMesh)
            continue;
        const _BoundBox3<_Point3<double>> box = surf.GetBoundBox();
        const bool bBottom = dZMin <= box.min.z && box.min.z <= dZMax;
        const bool bTop = dZMin <= box.max.z && box.max.z <= dZMax;
        // Mode 0 wants both ends in the range, 1 not both, 2 at least one, 3 neither. For the
        // range 0 to 10 and a box from 5 to 15, only the bottom lies inside, so modes 1 and 2 keep
        // the support while 0 and 3 drop it.
        bool bPass = (nMode & 2) ? (bBottom || bTop) : (bBottom && bTop);
        if (nMode & 1)
            bPass = !bPass;
        if (bPass)
            kept.push_back(i);
    }
    return kept;
}

std::vector<int> CSupportBuilder::FilterByMesh(const std::vector<int>&)
{
    // clang-format off
    HV_ASSERT(0 && "please add code for filter_Mesh");
    // clang-format on
    return {};
}

void CSupportBuilder::MarkSupports(double dMinArea)
{
    for (int i : FilterByArea(GetSupportIndices(0), true, dMinArea))
        m_Supports[i].m_bEnabled = true;
}

// A breadth-first search in which out is both result and queue. FLAG_NEEDSUPPORT must be set
// beforehand, and FLAG_CHECKED is not cleared here, so a second seed from a patch already
// collected yields an empty list.
void CSupportBuilder::CollectOverhangFacets(int nSeed, std::vector<int>& out)
{
    out.clear();
    HV_ASSERT_TEXT(m_Mesh, "m_Mesh");
    if (!m_Mesh || nSeed < 0 || static_cast<size_t>(nSeed) >= m_Mesh->m_Facets.size())
        return;
    std::vector<CFacet>& facets = m_Mesh->m_Facets;
    CFacet& seed = facets[nSeed];
    const bool bSeedOk = (seed.m_nTempFlag & (FLAG_CHECKED | FLAG_NEEDSUPPORT)) == FLAG_NEEDSUPPORT;
    HV_ASSERT_TEXT(bSeedOk,
                   "(f.m_nTempFlag & (FLAG_CHECKED|FLAG_NEEDSUPPORT) ) == FLAG_NEEDSUPPORT");
    if (!bSeedOk)
        return;
    seed.m_nTempFlag |= FLAG_CHECKED;
    out.push_back(nSeed);
    for (size_t next = 0; next < out.size(); ++next)
    {
        const CFacet& f = facets[out[next]];
        for (int e = 0; e < 3; ++e)
        {
            const int32_t nb = f.m_NeighborIdx[e];
            if (nb < 0 || static_cast<size_t>(nb) >= facets.size())
                continue;
            CFacet& g = facets[nb];
            if ((g.m_nTempFlag & FLAG_NEEDSUPPORT) && !(g.m_nTempFlag & FLAG_CHECKED))
            {
                // Marked when queued, not when visited, so a facet reached from two neighbours
                // enters the list once.
                g.m_nTempFlag |= FLAG_CHECKED;
                out.push_back(nb);
            }
        }
    }
}

void CSupportBuilder::AddSurfaceSupports(double dAngle, double dExpand)
{
    HV_ASSERT_TEXT(m_Mesh, "m_Mesh");
    if (!m_Mesh)
        return;
    std::list<CSurface> surfaces;
    m_Mesher.GetSupportSurfaces(m_Mesh, static_cast<float>(dAngle), static_cast<float>(dExpand),
                                surfaces);
    m_Supports.clear();
    Mesher stretcher;
    for (CSurface& surf : surfaces)
    {
        HV_ASSERT_TEXT(!surf.m_FacetIdx.empty(), "!surf.empty()");
        if (surf.m_FacetIdx.empty())
            continue;
        m_Supports.emplace_back(m_Mesh);
        CSupport& support = m_Supports.back();
        support.m_Type = SurfaceSupport;
        support.m_Surface = surf;
        support.m_Surface.m_ParentMesh = m_Mesh;
        stretcher.StretchSurface(support.m_Surface, {}, STRETCH_START_CAP, support.m_TopSurf);
        // Both conditions must hold to drop a support: with the tolerance at 0.01, four facets
        // covering 0.02 stay, and so do twelve facets covering 0.001.
        if (support.m_TopSurf.m_Facets.size() < kMinTopSurfFacets &&
            support.m_TopSurf.GetProjectedArea(true) < m_dTolerance)
            m_Supports.pop_back();
    }
}

void CSupportBuilder::AddEdgeSupports(double dAngle, double dHalfWidth, double dLift,
                                      double dMinEdgeLength)
{
    HV_ASSERT_TEXT(m_Mesh, "m_Mesh");
    if (!m_Mesh)
        return;
    VertexPathList paths;
    m_Mesher.GetSuspendEdges(dAngle, paths, nullptr);
    const std::vector<_Point3<double>>& vertexes = m_Mesh->m_Vertexes;
    const double dStep = std::min(dMinEdgeLength, dHalfWidth);
    auto distance = [&vertexes](int a, int b)
    {
        const _Point3<double>& p = vertexes[a];
        const _Point3<double>& q = vertexes[b];
        return std::sqrt((p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y) +
                         (p.z - q.z) * (p.z - q.z));
    };
    Mesher strip;
    for (const VertexPath& path : paths)
    {
        HV_ASSERT_TEXT(!path.empty(), "!path.empty()");
        if (path.empty())
            continue;
        m_Supports.emplace_back(m_Mesh);
        CSupport& support = m_Supports.back();
        support.m_Type = EdgeSupport;
        CEdgeLoop& edge = support.m_SuspendPath;
        edge.push_back(static_cast<uint32_t>(path.front()));
        for (auto it = std::next(path.begin()); it != path.end(); ++it)
        {
            // Thins the ridge by measuring from the last kept vertex, so short segments add up.
            // With a step of 1 and vertices at 0, 0.6, 1.2 and 1.5 along a line, 0 and 1.2 are
            // kept.
            if (distance(static_cast<int>(edge.back()), *it) > dStep)
                edge.push_back(static_cast<uint32_t>(*it));
        }
        // The ridge must reach its true end. The last kept vertex is overwritten, turning 0 and
        // 1.2 into 0 and 1.5 without a short final piece; if only the first was kept, the end is
        // appended so that the start survives.
        if (path.size() > 1)
        {
            if (edge.size() > 1)
                edge.back() = static_cast<uint32_t>(path.back());
            else
                edge.push_back(static_cast<uint32_t>(path.back()));
        }
        strip.MeshAroundEdge(edge, &support.m_TopSurf, dHalfWidth);
        support.m_TopSurf.ReverseFacets();
        // Build expects a lift above 0 for edge and point supports; only surface supports may do
        // without.
        support.m_dLiftDis = dLift;
        support.m_bEnabled = edge.GetLength() > dMinEdgeLength;
    }
}

void CSupportBuilder::AddPointSupports(double dRadius, double dLift)
{
    HV_ASSERT_TEXT(m_Mesh, "m_Mesh");
    if (!m_Mesh)
        return;
    VertexPathList points;
    m_Mesher.GetSuspendPoints(points);
    Mesher disc;
    for (const VertexPath& point : points)
    {
        if (point.empty())
            continue;
        m_Supports.emplace_back(m_Mesh);
        CSupport& support = m_Supports.back();
        support.m_Type = PointSupport;
        support.m_SuspendPath.push_back(static_cast<uint32_t>(point.front()));
        // A path of one vertex takes the place of a ridge here, with dRadius passed where edge
        // supports give their half width.
        disc.MeshAroundEdge(support.m_SuspendPath, &support.m_TopSurf, dRadius);
        support.m_TopSurf.ReverseFacets();
        support.m_dLiftDis = dLift;
        support.m_bEnabled = false;
    }
}
