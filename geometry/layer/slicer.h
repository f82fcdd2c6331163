#pragma once

// Cuts triangle meshes with horizontal planes into one layer of contours per
// height. Each mesh's facets are walked in order of their lowest height; an
// intersection loop is followed from facet to facet through the facet
// neighbours, open loops are joined across small gaps, and the contours are
// simplified last.
//
// A slicer lives for one job and is used by one thread. Slicing writes the
// facet stamps and sweep lists of its meshes: a mesh must not be sliced by
// two slicers at once.

#include <array>
#include <cstdint>
#include <set>
#include <vector>

#include "geometry/path.h"

class CMesh;

class CSlicer
{
public:
    // The simplification tolerances err[0], err[1] (mm) and err[2] (mm^2):
    // none when err[0] <= 0, CContour::Optimize with err[0] when err[0] >=
    // err[1], else CContour::Simplify with all three.
    explicit CSlicer(const SimplifyTolerance& err);
    CSlicer(const CSlicer&) = delete;
    CSlicer& operator=(const CSlicer&) = delete;
    ~CSlicer();

    // Replaces m_Layers by one layer per height of m_Heights, ascending, each
    // with its height set and its contours in the order made: closed loops,
    // pieces that stayed open and emptied contours. Meshes without topology
    // get it first. Directions, flags, boxes and caches are not set.
    void Slice();

    // The steps of Slice, for callers that time them apart.
    // Prepares every mesh for a new sweep.
    void StartSweep();
    // Appends the intersection polylines of one mesh at one height.
    void SliceMesh(CMesh* pMesh, double dHeight, std::vector<CContour>& polylines);
    // Joining passes and the check for small gaps left open.
    void JoinLayer(CLayer& layer) const;
    void SimplifyLayer(CLayer& layer) const;

    // Appends the exit point of the facet entered through the edge (lower,
    // upper), moves the edge to the exit edge and returns the facet across
    // it (-1 at an open edge).
    int32_t CrossFacet(uint32_t nFacet, uint32_t& nLower, uint32_t& nUpper, double dHeight,
                       ClipperLib::Path& polyline);

    // --- Data, in record order -------------------------------------------------
    // Not owned.
    std::vector<CMesh*> m_MeshList;
    std::set<double> m_Heights;
    CLayers m_Layers;
    // Stamp of the running pass in the facets' m_nTempFlag; grows before every
    // (height, mesh) pass and is never reset, so stamps of earlier passes
    // never match.
    int32_t m_nLayerID = 1;
    CMesh* m_pCurMesh = nullptr;
    // Drops facets that lie wholly below the plane from the sweep list.
    bool m_bRemoveBelow = true;
    SimplifyTolerance m_SimplifyErr;
    // Largest gap in mm that the joiner closes.
    double m_dMaxGap = 3.0;

private:
    ClipperLib::IntPoint IntersectEdge(uint32_t nLower, uint32_t nUpper, double dHeight) const;
};
