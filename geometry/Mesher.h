#pragma once

// Room geometry/support/ (this header): surfaces that need support and support features.
//
// Groups the facets of a topological mesh into surfaces by region growing
// over facet adjacency: overhang surfaces that need support, level surfaces
// (nearly horizontal, up or down) and smooth surfaces (neighbouring normals
// within an angle), with their boundary edges and loops. The same class
// finds what else needs support (suspend edges and points) and shapes
// supports: the strip around a vertex path and the stretching of a surface
// into a solid (Mesher_supportfeature.cpp).
// The smooth surfaces and the boundaries are grown by the mesh room
// (geometry/mesh/surfacegroups.h), which the mesh splits itself with too.
//
// Work values live in the facets of the bound mesh: m_fSlopeAngle (the
// elevation of the facet's normal in degrees, -90 straight down to +90
// straight up) and the marks in m_nTempFlag. Every surface operation
// erases the marks and slope angles of its mesh first and leaves its own;
// the suspend operations read those of a preceding GetSupportSurfaces on
// the same Mesher. One operation at a time per mesh.

#include <cstdint>
#include <list>
#include <vector>

#include "foundation/assertreport.h"
#include "geometry/base/geometryreport.h"
#include "geometry/base/point3.h"
#include "geometry/cmesh.h"
#include "geometry/mesh/csurface.h"
#include "geometry/mesh/surfacegroups.h"
#include "geometry/support/supportfeature.h"

class CEdgeLoop;

// The steepest slope (degrees of normal elevation) that can need support:
// a facet whose normal lies less than 1 degree below the horizontal never
// does.
constexpr float MAX_SUPPORTANGLE = -1.0f;

class Mesher
{
public:
    Mesher() = default;
    ~Mesher() = default;

    // Binds the mesh (which must have its facet neighbours); marks and
    // slope angles stay as they are.
    void SetMesh(CMesh* mesh)
    {
        HV_ASSERT_TEXT(mesh->m_bTopology, "mesh->IsTopological()");
        m_Mesh = mesh;
    }

    // --- Surfaces (Mesher.cpp) -------------------------------------------
    // Overhang surfaces: facets whose normal lies within fAngle degrees of
    // straight down, and facets up to 3 tolerance steps (fStep degrees)
    // steeper when enough of their neighbours lie clearly within the angle.
    // Support facets keep the mark FLAG_NEEDSUPPORT.
    void GetSupportSurfaces(CMesh* mesh, float fAngle, float fStep, std::list<CSurface>& result);
    // Connected facets within fTop degrees of straight up, or within
    // fBottom degrees of straight down; up and down never share a surface.
    void GetLevelSurfaces(CMesh* mesh, float fTop, float fBottom, std::list<CSurface>& result);
    // Every facet in exactly one surface: neighbours join when they agree in
    // orientation and their normals differ by at most dAngle degrees.
    // Surfaces come in the order of their lowest facet index.
    void GetSmoothSurfaces(CMesh* mesh, double dAngle, std::list<CSurface>& result);
    // edges = the surface's boundary edges as vertex index pairs, each in the
    // direction its facet runs it. The facets of the surface's parent mesh
    // are read; the surface's facets keep its id in m_nTempFlag.
    void GetBoundaryEdges(CSurface& surf, std::vector<uint32_t>& edges);
    // Appends the surface's boundary loops (CMesh::BuildEdgeLoops).
    void BuildBoundaryLoops(CSurface& surf, std::list<std::vector<uint32_t>>& loops);

    // --- Support features (Mesher_supportfeature.cpp) ---------------------
    // Appends open paths of downward ridge edges rising less than dAngle
    // degrees; with a facet mesh, adds the two facets of each such edge to
    // it (unfinished). Works on the marks of the last GetSupportSurfaces
    // and leaves FLAG_CHECKED on every facet.
    void GetSuspendEdges(double dAngle, VertexPathList& paths, CMesh* facetMesh);
    // Appends a one-vertex path for every vertex that all its facets lie
    // above, none of them a support facet and all facing down.
    void GetSuspendPoints(VertexPathList& paths);
    // Fills the empty strip mesh with a flat hexagon of circumradius r around
    // a one-vertex path, or a band of half width r with pointed ends along a
    // longer one, and builds its topology. Positions come from the path's
    // own mesh.
    void MeshAroundEdge(const CEdgeLoop& edge, CMesh* surfMesh, double r);
    // Fills the empty result with the parts the flags ask for: the surface,
    // its copy moved by the last step, and walls along its boundary through
    // every step; builds its topology.
    void StretchSurface(CSurface& surf, const std::vector<StretchStep>& steps, unsigned nFlags,
                        CMesh& result);

private:
    using FacetPredicate = bool (Mesher::*)(const CFacet& f, float a, float b);
    using NeighborPredicate = bool (Mesher::*)(uint32_t idx0, uint32_t idx1, int32_t MarkFlag);

    // Swaps the result list into the caller's empty list (appends to a
    // list handed in non-empty).
    void GetResult(std::list<CSurface>& result)
    {
        HV_ASSERT(result.empty());
        if (result.empty())
            result.swap(m_Result);
        else
            result.splice(result.end(), m_Result);
    }
    // SetMesh, then every facet's slope angle and marks to 0. False when
    // the operation cannot run.
    bool BindAndReset(CMesh* mesh, const std::list<CSurface>& result);
    void CalcFacetAngles();
    void MarkFacets(FacetPredicate isMember, float a, float b, int32_t MarkFlag);
    void GrowSurfaces(NeighborPredicate joins, int32_t MarkFlag);
    void FloodSurface(NeighborPredicate joins, int32_t MarkFlag, uint32_t nSeed,
                      std::vector<uint32_t>& list);

    bool IsSupportFacet(const CFacet& f, float angle, float step);
    bool IsLevelFacet(const CFacet& f, float fUpLimit, float fDownLimit);
    bool IsSupportNeighbour(uint32_t idx0, uint32_t idx1, int32_t MarkFlag);
    bool IsLevelNeighbour(uint32_t idx0, uint32_t idx1, int32_t MarkFlag);

    // True when the horizontal part of the facet's unit normal points to
    // the right of the edge from vertex a to vertex b.
    bool IsNormalRightOfEdge(uint32_t nFacet, int a, int b) const;

    CMesh* m_Mesh = nullptr;
    // Facets that may seed a surface, in the order found.
    std::vector<uint32_t> m_Candidates;
    std::list<CSurface> m_Result;
};
