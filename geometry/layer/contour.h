#pragma once

// One closed polygon or open polyline of the 2D geometry, in integer units
// of 0.001 mm (geometry/layer/units.h). A closed contour stores its first point
// again as its last point; contours around material run counter-clockwise
// (positive area), holes clockwise.
//
// The measures (area, length, box) are cached in the contour and are not
// invalidated when the points change: whoever rewrites a point list calls
// UpdateInfo, or passes the force flag, before trusting them. Reading a
// measure writes its cache, so one contour must not be read from two threads
// at once.

#include <polyclipping/clipper.hpp>

#include <array>
#include <cmath>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

#include "geometry/base/boundbox2.h"

// Bits of CContour::m_nContourFlag. The slicing engine also sets 0x02
// (infill), 0x04 and 0x08 (support kinds) and writes a 4-bit number into
// bits 16 to 19; this code only carries them.
constexpr int32_t CONTOUR_PROFILE = 0x01;
constexpr int32_t CONTOUR_HATCH = 0x10;
constexpr int32_t CONTOUR_INNER = 0x20;
constexpr int32_t CONTOUR_UNCLOSED = 0x100;

enum class LoopDirection : int32_t
{
    None = -1,  // not computed, or the contour is not closed
    Outer = 0,  // closed, area >= 0
    Inner = 1,  // closed, area < 0
};

// Cuts of this many units or fewer are too short to matter: a contour is not
// cut, split or joined there.
constexpr int64_t kMinCutUnits = 9;

// The smallest corner angle of the offsets, in degrees: below it the point
// count of an arc grows without bound.
constexpr double kMinCornerAngleDeg = 1.0;

// The straight distance of two points, in units.
inline double PointDistance(const ClipperLib::IntPoint& a, const ClipperLib::IntPoint& b)
{
    const auto dx = static_cast<double>(a.X - b.X);
    const auto dy = static_cast<double>(a.Y - b.Y);
    return std::sqrt(dx * dx + dy * dy);
}

// The three tolerances of the band simplification: largest deviation to the
// right of a chord (mm), largest deviation to the left (mm), an area bound
// for the left side (mm^2).
using SimplifyTolerance = std::array<double, 3>;

class CContour : public ClipperLib::Path
{
public:
    CContour() = default;
    explicit CContour(ClipperLib::Path&& points) noexcept : ClipperLib::Path(std::move(points)) {}

    // At least 3 points and the first equals the last.
    bool IsClosed() const { return size() >= 3 && front() == back(); }
    bool IsProfile() const { return (m_nContourFlag & CONTOUR_PROFILE) != 0; }
    bool IsOuterProfile() const
    {
        return (m_nContourFlag & CONTOUR_PROFILE) && !(m_nContourFlag & CONTOUR_INNER);
    }

    // --- Measures ---------------------------------------------------------
    // Signed area in mm^2 (counter-clockwise positive), 0 unless the contour
    // has 4 or more points and is closed. A cached 0 counts as not computed.
    double GetArea_Double(bool bForce);
    // Length in mm along the point list; the closing segment counts only
    // because a closed contour repeats its first point.
    double GetLength(bool bForce);
    // The integer box; an unset box is recomputed (and stays unset for an
    // empty contour).
    const _BoundBox2<ClipperLib::IntPoint>& GetBoundBox(bool bForce = false);
    // Direction, CONTOUR_INNER (set only, never cleared), area, length and
    // box from the points.
    void UpdateInfo();

    // True when the point lies strictly inside this closed contour: a
    // crossing count on the horizontal line through the point, exact in
    // integers, half-open in y. A point on the box border is outside.
    bool IsPointInside(const ClipperLib::IntPoint& p);

    // --- Simplification (in place; flags, id, direction, caches and box
    // stay as they were) ---------------------------------------------------
    // Keeps every removed point within a band around the chord replacing it.
    void Simplify(const SimplifyTolerance& err);
    // Greedy removal of points while the deviations removed since the last
    // kept point stay below the tolerance (mm).
    void Optimize(double dTolerance);
    // Removal by accumulated turn area: a threshold (mm^2 scale) and the
    // weight of right turns.
    void Smooth(double dArea, double dWeight);

    // --- Offsets (points appended to out; contour_offset.cpp) --------------
    // Offset of this contour alone by nDist units (positive: to the right of
    // the direction of travel) with arcs beyond twice the corner angle.
    void SimpleOffset(int64_t nDist, double dCornerAngle, ClipperLib::Path& out) const;
    // The raw loop of the layer offset: miters, bevels, arcs and notches
    // through concave corners, to be cleaned by one union afterwards.
    void RawOffset(int64_t nDist, double dCornerAngle, ClipperLib::Path& out, bool bClosed) const;

    // --- Positions along the points (scan paths and joints,
    // contour_cut.cpp) ------------------------------------------------------
    // Distance to the nearest vertex strictly closer than the radius (the
    // first such vertex in order on ties) with its index in nIdx, or
    // 2147483647.0 for none. Refreshes an unset box.
    double NearestVertex(const ClipperLib::IntPoint& p, double dRadius, size_t& nIdx);
    // Rotates a closed contour to start at the fraction dPos along segment
    // nIdx; a position closer than dSnap to a segment end starts at that
    // vertex, any other becomes a new vertex. False for an open contour.
    bool StartAt(size_t nIdx, double dPos, double dSnap);
    // Length in units along the points, or dLimit * 10 + 1 as soon as the
    // running sum exceeds the limit; 0 for fewer than two points.
    double LengthUpTo(double dLimit) const;
    // Cuts nLen units off the start (or the end) and returns that piece in
    // the contour's direction, with default attributes; nothing is cut for
    // 9 units or less.
    CContour CutLength(int64_t nLen, bool bFromStart);
    // Splits an open contour at the fraction dPos along segment nIdx (ends
    // snapped within dSnap): this keeps the part before, the result is the
    // part after. A closed contour is only rotated (StartAt).
    CContour SplitAt(size_t nIdx, double dPos, double dSnap);

    // --- Data, in record order ----------------------------------------------
    int32_t m_nContourFlag = 0;
    // Id tag given by the users; the filter key of CLayer::AppendContours.
    int32_t m_nContourID = 0;
    LoopDirection m_nDirection = LoopDirection::None;
    // The real line width of the contour in mm (0 = unknown), written by the
    // slicing engine and read by the layer display.
    double m_dWidth = 0.0;
    // Values carried with the contour (lead point counts, joint counts).
    std::vector<int32_t> m_nValues;
    _BoundBox2<ClipperLib::IntPoint> m_Box;
    // Signed area in mm^2 and length in mm; 0 = not computed.
    double m_dArea = 0.0;
    double m_dLength = 0.0;
    // The predefined extruder: 0 none, 1 to 3.
    int32_t m_nPredefExtruder = 0;
};

static_assert(std::is_nothrow_move_constructible_v<CContour> &&
                  std::is_nothrow_move_assignable_v<CContour>,
              "contours move cheaply");

// Length of a point list in units, without scaling; 0 for fewer than two
// points.
double GetPolylineLength(const ClipperLib::Path& path);
