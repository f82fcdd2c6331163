#pragma once

// A position on a contour of the layer being ordered into scan paths, and a
// start candidate of the scan-path builder (geometry/scan/scanpathbuilder.h).

#include <cstdint>

struct ScanPos
{
    // nContourIdx when the position names no contour.
    static constexpr uint64_t kNoContour = 2147483647;
    // nPointIdx of an open contour's start candidate at its last point.
    static constexpr uint64_t kLastPoint = 2147483647;

    // Index in the ordered layer's m_Contours.
    uint64_t nContourIdx = kNoContour;
    // Vertex, or segment from this vertex to the next.
    uint64_t nPointIdx = 0;
    // Fraction along the segment, 0.0 to 1.0.
    double dPos = 0.0;
    // Signed turning angle at the vertex in radians; 0 when not used.
    double dAngle = 0.0;
    // Start score, lower is better; -1.0 until scored.
    double dScore = -1.0;
};
