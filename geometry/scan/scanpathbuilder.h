#pragma once

// Room geometry/scan/: the ordering of a layer into scan paths, with seams and joints.
//
// Orders the contours of one layer into the one sequence of paths the
// nozzle follows. Groups come in a fixed order (support before or after the
// rest; profiles region by region, or all infill first); inside a group the
// next path is always the one nearest to where the last one ended. A closed
// path starts at a seam vertex chosen by score and is opened there by a
// small gap; a closed profile can be joined to a neighbour of its region
// (a hole swallowed whole, a lead-in and lead-out borrowed from an infill
// loop or a hatch path) so that no travel move separates them.
//
// Every source contour is consumed: its points are cleared when it is
// added, and at the end of a run every contour of m_Layer must be empty.
// Joints may append contours to m_Layer, so contours are addressed by index
// throughout, never by a reference kept across a joint.
//
// The ordering is in scanpathbuilder.cpp, the joints and seam gaps in
// scanpathbuilder_joint.cpp, the polyline operations they use on CContour in
// geometry/layer/contour_cut.cpp.

#include <cstdint>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "geometry/path.h"
#include "geometry/scan/scanpos.h"

class CScanPathBuilder
{
public:
    // --- Option bits of m_nFlags ----------------------------------------------
    // Seam rules: near the current position (else, with kSeamFar, far from
    // it); prefer left turns (else, with kSeamRightTurn, right turns); near
    // the reference seams (else, with kSeamAwayFromRefs, away from them with
    // a random spread). The engine passes one of 1, 5, 9, 16, 32.
    static constexpr int32_t kSeamNear = 0x1;
    static constexpr int32_t kSeamFar = 0x2;
    static constexpr int32_t kSeamLeftTurn = 0x4;
    static constexpr int32_t kSeamRightTurn = 0x8;
    static constexpr int32_t kSeamNearRefs = 0x10;
    static constexpr int32_t kSeamAwayFromRefs = 0x20;
    // Support contours before the rest of the layer, else after it.
    static constexpr int32_t kSupportFirst = 0x40;
    // Joint connectors must cross, else they must not.
    static constexpr int32_t kJointCross = 0x80;
    // All infill before all profiles, without region grouping.
    static constexpr int32_t kInfillFirst = 0x200;

    // --- Contour kinds, by bits of m_nContourFlag --------------------------------
    static constexpr int32_t kInfillContour = 0x2;
    static constexpr int32_t kSupportContours = 0x4 | 0x8;
    // This support kind keeps its closed paths closed: no seam gap.
    static constexpr int32_t kNoSeamGap = 0x8;

    // m_LayerStart.X when there is no layer start.
    static constexpr int64_t kNoLayerStart = -2147483648LL;

    CScanPathBuilder();
    ~CScanPathBuilder();
    // Copies settings and data; the copy builds its search indexes anew.
    CScanPathBuilder(const CScanPathBuilder& other);
    CScanPathBuilder& operator=(const CScanPathBuilder& other);
    CScanPathBuilder(CScanPathBuilder&& other) noexcept;
    CScanPathBuilder& operator=(CScanPathBuilder&& other) noexcept;

    // --- Runs (one builder orders one layer) ------------------------------------
    // Orders the layer by its region list: the slicing engine's entry.
    void BuildFromRegions();
    // Orders the layer by its topology tree, with no infill-first mode, no
    // layer start and no leftover list.
    void BuildFromTopology();

    // --- Steps of a run -----------------------------------------------------------
    // Adds the list's contours nearest first, each outer profile followed by
    // its holes and then the rest of its region; the list is consumed.
    void OrderList(std::vector<CTopoNode>& list);
    // Appends one source contour to m_PathLayer from the start position and
    // consumes it; the number of points of the new path (0 when nothing
    // could be added).
    uint64_t AddPath(const ScanPos& start);
    // The nearest non-empty contour of the list: the nearest vertex of a
    // closed contour, the nearer end of an open one; the earlier node wins
    // ties. nContourIdx is 2147483647 when there is none.
    ScanPos FindNearest(const std::vector<CTopoNode>& list, const ClipperLib::IntPoint& p);
    // The start scores, lower is better, written into pos.dScore.
    void ScoreStart(ScanPos& pos);
    void ScoreByDistance(ScanPos& pos);
    // The signed turning angle at vertex i of a closed contour, left turns
    // positive; 0 next to a zero-length edge.
    static double TurningAngle(const CContour& c, size_t i);

    // Nodes {index, level 1} of the non-empty contours sharing a bit with
    // the mask, in index order; the list's size.
    size_t CollectByFlag(std::vector<CTopoNode>& out, int nMask);
    // Copies (with subtrees) of the nodes naming outer profiles, depth first.
    void CollectOuterProfiles(const CTopoNode& node, std::vector<CTopoNode>& out);
    // Sorts one child of an outer profile and its subtree into closed holes
    // (not descended) and everything else.
    void SplitChildren(const CTopoNode& node, std::vector<CTopoNode>& holes,
                       std::vector<CTopoNode>& others);
    // Removes the first node naming the contour and returns it.
    CTopoNode TakeNode(std::vector<CTopoNode>& list, uint64_t nIdx);
    // Reports every contour of m_Layer that was not consumed.
    void CheckAllAdded();

    // --- Joints (scanpathbuilder_joint.cpp) -----------------------------------------
    // The neighbours a closed profile may be joined to: for a hole the
    // flattened children of the current region without the hole itself, for
    // an outer profile its own region's children.
    std::vector<CTopoNode> JointCandidates(const CContour& c, uint64_t nIdx);
    void FlattenChildren(const CTopoNode& node, std::vector<CTopoNode>& out);
    // The nearest point on the segments of the list's contours closer than
    // nMaxDist units; false when there is none.
    bool NearestOnSegments(const std::vector<CTopoNode>& list, const ClipperLib::IntPoint& pt,
                           ScanPos& out, int64_t nMaxDist);
    // The three joint kinds, building the head and tail from the neighbour
    // at the joint position: a hole swallowed whole, a closed loop without
    // CONTOUR_PROFILE, an open path.
    void JoinClosedInner(const ScanPos& joint, CContour& head, CContour& tail);
    void JoinClosed(const ScanPos& joint, CContour& head, CContour& tail);
    void JoinOpen(const ScanPos& joint, CContour& head, CContour& tail);

    // --- Data, in record order ---------------------------------------------------
    // The working copy being ordered (consumed, and extended by joints).
    CLayer m_Layer;
    // The result: paths in print order.
    CLayer m_PathLayer;
    // Snap distance when a joint neighbour is rotated or split, units.
    int64_t m_nSnapDist = 10;
    // Gap length of joints and seams, units.
    int64_t m_nJointGap = 500;
    // Lead length of joints, units; 1 or less turns joints off.
    int64_t m_nJointExtend = 5000;
    // Base of the joint search radii (20 and 2 times it), units.
    int64_t m_nJointSearch = 500;
    // The last point of the last path added; set before a run.
    ClipperLib::IntPoint m_CurPos{0, 0};
    // Where the profile part of the layer starts; X = kNoLayerStart: none.
    ClipperLib::IntPoint m_LayerStart{kNoLayerStart, kNoLayerStart};
    // Seams of the layers ordered before, that seam rules 16 and 32 follow
    // or avoid.
    std::vector<ClipperLib::IntPoint> m_RefPoints;
    // Output: the start point of every closed profile path, in print order.
    std::vector<ClipperLib::IntPoint> m_SeamPoints;
    // Scratch: the best start of the contour being added (at most one).
    std::vector<ScanPos> m_Candidates;
    int32_t m_nFlags = kSeamNear;
    // The region node of the outer profile added last, with its subtree.
    CTopoNode m_CurOuterTree;
    // Source contours already added.
    std::set<uint64_t> m_AddedIdx;
    // The random part of seam rule 32; seed it for repeatable seams.
    std::minstd_rand m_Random;

private:
    struct SearchCache;
    // The search indexes of the current run, made on first use; a copy (and
    // a moved-from builder) starts without them.
    class CacheHolder
    {
    public:
        CacheHolder();
        ~CacheHolder();
        CacheHolder(const CacheHolder& other);
        CacheHolder& operator=(const CacheHolder& other);
        CacheHolder(CacheHolder&& other) noexcept;
        CacheHolder& operator=(CacheHolder&& other) noexcept;
        SearchCache* operator->();

    private:
        std::unique_ptr<SearchCache> m_p;
    };

    void BeginRun();
    void FinishRun();
    void LayerStartStep();
    // Scores every start of the contour and keeps the best in m_Candidates.
    void ChooseStart(uint64_t nIdx);
    ClipperLib::IntPoint CandidatePoint(const ScanPos& pos) const;
    // The first point of a candidate list (the contour's own region
    // children or the flattened region) nearest to p, by index in a run.
    bool FindJointNeighbour(uint64_t nIdx, const ClipperLib::IntPoint& p, ScanPos& joint);
    // The joint search of a closed profile: the neighbour position, and the
    // new start of the path in start. False when no joint applies.
    bool FindJoint(uint64_t nIdx, ScanPos& start, ScanPos& joint);
    void ApplySeamGap(CContour& path) const;
    void ApplyConnectorRule(const CContour& path, CContour& head, CContour& tail) const;
    static void MergePieces(CContour& path, CContour& head, CContour& tail);
    // Records a source contour as added.
    void MarkAdded(uint64_t nIdx);

    CacheHolder m_cache;
};
