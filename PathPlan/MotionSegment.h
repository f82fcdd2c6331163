#pragma once

// A queued linear move of the G-code converter in the XY plane (with its Z and
// extrusion A), as the planner rounds, plans and encodes it.

#include <cmath>
#include <cstdint>

// The converter's eight axes: X, Y, Z, the extruder axis A (driven by the
// G-code word E) and four that are carried along and that no word moves.
constexpr int kMotionAxisCount = 8;
constexpr int kMotionAxisX = 0;
constexpr int kMotionAxisY = 1;
constexpr int kMotionAxisZ = 2;
constexpr int kMotionAxisA = 3;

struct MotionPoint
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    // The extrusion axis in double: a move's A change is the difference of two
    // positions that grow through a whole print, and a float would quantize
    // the change of a short move once the filament used passes a few metres.
    double a = 0.0;
};

struct MotionSegment
{
    MotionPoint start;
    MotionPoint end;
    float fNominal = 0.0f;  // mm/s
    float fEntry = 0.0f;
    float fExit = 0.0f;
    float fAcceleration = 0.0f;  // mm/s^2
    float fDeceleration = 0.0f;
    // 0 for a parsed move, 100 * v + 1 + j for piece j of a corner rounded into
    // v pieces; kept for tracing, nothing reads it.
    int32_t nTag = 0;
    // XY length (mm), XYLength of the geometry: set by whatever sets or
    // changes the end points, since planning reads it many times per move.
    double dLength = 0.0;
};

// Distance from start to end in the XY plane (mm).
inline double XYLength(const MotionPoint& start, const MotionPoint& end)
{
    const double dx = double{end.x} - start.x;
    const double dy = double{end.y} - start.y;
    return std::sqrt(dx * dx + dy * dy);
}

// Length of the segment in the XY plane (mm).
inline double XYLength(const MotionSegment& s)
{
    return XYLength(s.start, s.end);
}

// Interior angle (radians) at the joint of two consecutive segments: pi for a
// straight run, 0 for a full reversal. A joint with a zero-length side counts
// as straight.
float SegmentAngle(const MotionSegment& segment, const MotionSegment& next);
