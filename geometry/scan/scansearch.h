#pragma once

// The distance rules of the scan-path builder and the indexes that answer
// its searches fast. Each index gives exactly the answer of the builder's
// plain scan over a node list (the same distances, strictly closer wins,
// the earlier list position on ties), so the picking order of a layer does
// not depend on whether an index was used.
//
// The indexes keep the boxes the contours had when they were indexed. That
// stays a valid bound: the builder only empties, rotates, cuts and splits
// contours, and every point it makes lies on an existing segment.

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "foundation/assertreport.h"
#include "geometry/path.h"
#include "geometry/scan/boxtree.h"
#include "geometry/scan/scanpos.h"

// --- Distance rules ---------------------------------------------------------

// What a nearest-contour search measures: the nearest vertex of a closed
// contour strictly within dRadius, or the nearer end of an open one (ties
// to the last point, with no radius). The distance, or 2147483647.0; the
// vertex in nIdx.
double NearestPointDistance(CContour& c, const ClipperLib::IntPoint& p, double dRadius,
                            size_t& nIdx);
// The start position the nearest-contour search reports for vertex k: the
// last point of a contour is stored as the end of the last segment.
ScanPos NearestPointPos(const CContour& c, uint64_t nContourIdx, size_t k);

// Squared distance to the nearest point on the contour's segments; the
// first segment wins ties. The segment in nSeg and the fraction along it in
// dFrac. Infinity for a contour without segments.
double NearestSegmentDistance2(const CContour& c, const ClipperLib::IntPoint& p, size_t& nSeg,
                               double& dFrac);

// Visits the joint candidates below a region node in the order of
// CScanPathBuilder::FlattenChildren: every child, followed by the
// flattened children of a child that is not a profile (which should have
// none).
template <typename Visit>
void ForEachFlattenedChild(const CTopoNode& child, const std::vector<CContour>& contours,
                           Visit&& visit);

// --- Indexes ----------------------------------------------------------------

// Nearest-first picking over one node list (CScanPathBuilder::OrderList).
class NearestContourIndex
{
public:
    // Items are the list positions; contours are read through the vector
    // at search time, so they may be emptied or appended to meanwhile.
    NearestContourIndex(std::vector<CContour>& contours, const std::vector<CTopoNode>& list);

    // The position of the nearest non-empty contour of the list and the
    // start CScanPathBuilder::FindNearest reports for it; false when none
    // is left within 2147483647 units.
    bool FindNearest(const ClipperLib::IntPoint& p, size_t& nPos, ScanPos& pos);
    void Remove(size_t nPos) { m_tree.Remove(static_cast<uint32_t>(nPos)); }

private:
    std::vector<CContour>& m_contours;
    std::vector<uint64_t> m_idx;
    BoxTree m_tree;
    std::vector<uint32_t> m_emptied;
};

// The joint search of holes: the nearest point on the flattened children
// of the current region (CScanPathBuilder::JointCandidates and
// NearestOnSegments), with children appended while the region is worked
// on.
class JointSearchIndex
{
public:
    // Forgets everything; Sync starts again from the node's first child.
    void Reset();
    // Takes in the children appended to the region node since the last
    // call.
    void Sync(const CTopoNode& region, const std::vector<CContour>& contours);
    // As NearestOnSegments over the flattened children without the first
    // one that names nExcludeIdx.
    bool Nearest(std::vector<CContour>& contours, const ClipperLib::IntPoint& p, int64_t nMaxDist,
                 uint64_t nExcludeIdx, ScanPos& result);

private:
    void Rebuild(const std::vector<CContour>& contours);

    std::vector<uint64_t> m_idx;  // contour index per flattened position
    std::vector<BoxTree::Box> m_boxes;
    std::unordered_map<uint64_t, uint32_t> m_firstPos;
    size_t m_nChildrenSeen = 0;
    // Positions below m_nIndexed are in the tree, the rest are scanned.
    size_t m_nIndexed = 0;
    BoxTree m_tree;
    std::vector<uint32_t> m_emptied;
};

// Nearest seam reference point.
class RefPointIndex
{
public:
    void Build(const std::vector<ClipperLib::IntPoint>& points);
    // The smallest squared distance from p to a point, at most dCap.
    double MinDistance2(const ClipperLib::IntPoint& p, double dCap) const;

private:
    std::vector<ClipperLib::IntPoint> m_points;
    BoxTree m_tree;
};

// --- Template definitions ---------------------------------------------------

template <typename Visit>
void ForEachFlattenedChild(const CTopoNode& child, const std::vector<CContour>& contours,
                           Visit&& visit)
{
    visit(child);
    if (child.nIdx < contours.size() && contours[child.nIdx].IsProfile())
        return;
    const CTopoNode& node = child;
    HV_ASSERT(node.childs.empty());
    for (const CTopoNode& grandChild : child.childs)
        ForEachFlattenedChild(grandChild, contours, visit);
}
