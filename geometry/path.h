#pragma once

// Room geometry/layer/ (this header): contours, layers, clipping, hatching, slicing, CLI.
//
// The layers of the 2D geometry: CLayer (the contours of one height with
// their containment tree) and CLayers (a stack of layers in ascending
// height: a sliced model, a support or offset stack, a loaded layer model).
// Contours are in geometry/layer/contour.h, tree nodes in
// geometry/layer/topology.h.
//
// The operations of a layer are defined by concept in geometry/layer/:
// measures, appending and removal of large regions (path.cpp), the polyline
// joiner of the slicer (path_polylinejoiner.cpp), offsets and the results of
// the clipping library (path_offset.cpp), booleans (path_boolean.cpp),
// topology and regions (path_topology.cpp) and hatch paths (path_hatch.cpp);
// the calls into the clipping library are in clipping.h.
//
// None of these types locks anything; worker threads work on distinct
// layers.

#include <array>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "geometry/base/boundbox2.h"
#include "geometry/base/boundbox3.h"
#include "geometry/base/point3.h"
#include "geometry/layer/contour.h"
#include "geometry/layer/topology.h"

struct PolylineEnds;
class CHatchLines;

// The kinds of CLayer::Boolean, with the clipping library's values, which
// callers that pass numbers keep using.
enum BooleanKind : int
{
    kBooleanIntersection = 0,
    kBooleanUnion = 1,
    kBooleanDifference = 2,  // the first operand minus the second
    kBooleanXor = 3,
};

// Fill rules: which regions of overlapping contours count as inside, by
// their winding number (the clipping library's values). The system's
// booleans and offsets use kFillPositive.
enum FillRule : int
{
    kFillEvenOdd = 0,
    kFillNonZero = 1,
    kFillPositive = 2,
    kFillNegative = 3,
};

class CLayer
{
public:
    // An empty layer reserves room for at least this many contours.
    static constexpr size_t kMinContourReserve = 64;

    // --- Measures and appending ---------------------------------------------
    // CContour::UpdateInfo on every contour, in order.
    void UpdateInfo();
    // The integer box of all contours; a contour's box is recomputed (and
    // stored) when forced or unset.
    _BoundBox2<ClipperLib::IntPoint> CalcBoundBox(bool bForce);
    // Empties every region (an outer contour with its holes) below the node
    // whose net area exceeds the limit in mm^2. Emptied contours stay in
    // place so that the tree's indices stay valid. Always 1.
    int RemoveLargeRegion(const CTopoNode& node, double dAreaLimit);
    // Appends copies of the source's non-empty contours whose id is nID
    // (every contour for -1); the number appended.
    unsigned AppendContours(const CLayer& source, int nID);

    // --- Polyline joiner (the slicer's) -------------------------------------
    // Joins mutual nearest end points of open contours closer than nGap
    // units; the number of joints made.
    int JoinPolylines(int64_t nGap);
    // Applies joints (pairs of end ids: 2i the head, 2i + 1 the tail of
    // contour i) from the last to the first.
    void JoinContours(std::vector<std::pair<int64_t, int64_t>>& joints);

    // --- Offsets (distances in mm; positive grows material) ----------------
    // Raw offset of every contour with a 20 degree corner rule and one union
    // of the result. The result may be this layer only with bCleanResult.
    // 0 when this layer has no contours, else 1.
    int Offset(CLayer& result, double dDist, bool bCleanResult, double dTolerance);
    int OffsetImpl(CLayer& result, double dDist, bool bCleanResult, double dTolerance)
    {
        return Offset(result, dDist, bCleanResult, dTolerance);
    }
    // Every contour offset by itself, without clipping; the result must be
    // another layer. 0 when this layer has no contours, else 1.
    int SimpleOffset(CLayer& result, double dDist, bool bCleanResult, double dCornerAngleDeg,
                     bool bCopyAttributes);
    // The clipping library's own offsetter with round joins.
    int ClipperOffset(CLayer& result, double dDist, bool bCleanResult, double dTolerance);

    // --- Clipping-library results -------------------------------------------
    // Appends closed contours made from paths; with bInvert the frame of an
    // inverted union is left out and the rest reversed. dTolerance > 0 runs
    // CContour::Optimize on each.
    void AddPaths(const ClipperLib::Paths& paths, bool bInvert, double dTolerance);
    // Appends the nodes of a tree in traversal order (open nodes stay open);
    // with bSkip the first node is left out and the rest reversed.
    void AddPolyTree(const ClipperLib::PolyTree& tree, bool bSkip, double dTolerance);

    // --- Booleans ------------------------------------------------------------
    // result = a (nType) b through the clipping library: nType a BooleanKind
    // (0 intersection, 1 union, 2 difference, 3 exclusive or), nFill a
    // FillRule (the system passes kFillPositive). result may be a or b.
    // Always 1.
    static int Boolean(CLayer& result, const CLayer& a, const CLayer& b, int nType, int nFill);

    // --- Topology and regions -----------------------------------------------
    // Rebuilds the containment tree of the non-empty contours whose flags
    // share a bit with the mask; the number of contours inserted.
    int BuildTopology(CTopoNode& root, int nMask);
    // Inserts contour nIdx below the node: below the first child that takes
    // it, else as its last child; false when it does not belong there.
    bool InsertToTopology(uint64_t nIdx, CTopoNode& tree);
    // Selected contours by box min.x ascending, then index.
    void SortByBoxMinX(std::vector<uint64_t>& order, int nMask);
    // Fills two fresh roots: one region per closed outer profile with the
    // contours it claims, and the selected contours nobody claimed; the
    // number of selected contours.
    int BuildRegions(CTopoNode& regions, CTopoNode& others, int nMask);
    // Selected non-empty contours by box width plus height ascending, then
    // index.
    void SortBySize(std::vector<uint64_t>& order, int nMask);

    // --- Hatch paths (geometry/layer/hatch.h) ------------------------------------
    // Appends zig-zag contours (CONTOUR_HATCH) joining successive segments
    // of the lines by links shorter than dMaxLink mm, drawing only lines
    // whose number y / spacing is a multiple of n; consumes the lines.
    void AddHatchPaths(CHatchLines& lines, double dSpace, double dMaxLink, int n);

    // --- Data, in record order -------------------------------------------------
    // In the order the producing operation appended them; emptied contours
    // may stay in place.
    std::vector<CContour> m_Contours;
    CTopoNode m_Topology;
    double m_dHeight = 0.0;
    // Carried with the layer, in mm.
    double m_dThickness = 0.0;
    // Join gap of the polyline joiner in units, and its square.
    int64_t m_nJoinGap = 0;
    int64_t m_nJoinGap2 = 0;

private:
    void FindNearestEnd(PolylineEnds& ends, size_t nEnd) const;
    void FindNearestInRow(PolylineEnds& ends, size_t nRow, size_t nEnd, int64_t& nBest) const;
};

static_assert(std::is_nothrow_move_constructible_v<CLayer> &&
                  std::is_nothrow_move_assignable_v<CLayer>,
              "layers move cheaply");

class CLayers : public std::vector<CLayer>
{
public:
    using std::vector<CLayer>::vector;

    // The 3D box in mm of the non-empty layers (x, y from the contour boxes,
    // z from the heights); also stored in m_Box.
    _BoundBox3<_Point3<double>> CalcBoundBox(bool bForce);
    // The box of the stack under a row-vector transform of integer points:
    // x' = x m[0] + y m[3] + m[6], y' = x m[1] + y m[4] + m[7] (translation
    // in units); m[2], m[5] and m[8] are not read. Not stored.
    _BoundBox3<_Point3<double>> CalcTransformedBoundBox(const std::array<double, 9>& matrix);
    // The index of the layer within 1e-5 mm of the height, searching from the
    // top; -1 when there is none.
    int FindLayerByHeight(double dHeight) const;
    // Appends the contours of the other stack's layers into the layers of
    // this one whose heights match within 1e-4 mm.
    void AppendLayers(const CLayers& other, int nID);

    // Layer by layer OffsetImpl into the result stack (this one when none);
    // the number of layers offset, 0 when a non-empty result is shorter.
    int Offset(CLayers* pResult, double dDist, bool bCleanResult, double dTolerance);
    // this[f] = a[f + nShiftA] (type) b[f + nShiftB] for every layer f, from
    // the bottom or from the top; an index outside a stack gives an empty
    // operand. a or b may be this stack. Always 1.
    int AccumulateLayers(const CLayers& a, const CLayers& b, int nType, int nFill, int nShiftA,
                         int nShiftB, bool bForward);
    // For every layer f of this (source) stack: work = this[f], then n times
    // work = work (types[k]) stacks[k][f + shifts[k]]; result[f] = work.
    // The stacks may include result. 1, or 0 when result is shorter than
    // this stack.
    int PropagateRegions(CLayers& result, int n, const CLayers* const pStacks[], const int nTypes[],
                         const int nFills[], const int nShifts[], bool bForward);

    int32_t m_nEntityID = -1;
    std::string m_strName;
    _BoundBox3<_Point3<double>> m_Box;
};
