#pragma once

// Hatching: horizontal scan lines through the closed contours of a layer,
// their crossings, and the zig-zag paths that fill the inside. A caller that
// wants another hatch angle rotates the layer before and the paths after.
// Lines lie on whole multiples of the spacing, two spare lines below and
// above the layer; the lower end of an edge counts as a crossing, the upper
// end does not, so a vertex on a line is counted exactly once between its
// two edges.
//
// Two builders:
// - CHatch remembers, for every crossing, which contour and which point of
//   that contour's point list it lies on, so that ToContours joins the fill
//   segments of successive lines by walking along the boundary between them.
// - CHatchLines keeps plain x values; CLayer::AddHatchPaths (path_hatch.cpp)
//   joins successive segments by straight links of limited length.
//
// Spacings and minimum lengths are in mm, truncated to units (0.001 mm).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "geometry/path.h"

// One scan line: its y in units and its crossings (packed in CHatch, plain
// x values in CHatchLines), ascending once built.
using HatchLine = std::pair<int64_t, std::vector<int64_t>>;

// The packed crossing of CHatch: x * 2^40 + contour * 2^24 + point, so that
// sorting as signed 64-bit integers sorts by x, then contour, then point.
inline int64_t HL_GetX(int64_t val)
{
    return val >> 40;
}
inline size_t HL_GetContourIdx(int64_t val)
{
    return static_cast<size_t>((val >> 24) & 0xFFFF);
}
inline size_t HL_GetPointIdx(int64_t val)
{
    return static_cast<size_t>(val & 0xFFFFFF);
}

// Removes the two neighbouring crossings a and b of one fill segment from a
// line, once the segment is part of a path.
inline void EraseCrossingPair(std::vector<int64_t>& crossings, size_t a, size_t b)
{
    const auto first = crossings.begin() + static_cast<std::ptrdiff_t>(std::min(a, b));
    crossings.erase(first, first + 2);
}

class CHatch
{
public:
    // What WalkToNextLine returns when the path ends, and FindCrossingByX
    // when there is no such crossing.
    static constexpr size_t kNoCrossing = 2147483647;
    // What the packed form holds: |x| below 8388.608 mm, 65,536 closed
    // contours, 16,777,216 points per contour with its crossings. A layer
    // beyond them gets keys of the same order in another layout.
    static constexpr int64_t kPackedXLimit = 8388608;
    static constexpr size_t kPackedLoopLimit = 65536;
    static constexpr size_t kPackedPointLimit = 16777216;

    // Replaces m_Loops and m_Lines with the crossings of the layer's closed
    // contours and removes short segments. A spacing below one unit reports
    // and yields nothing.
    void Build(const CLayer& layer, double dSpace, double dMinLen);
    // Sorts every line and removes fill segments, and gaps between them, of
    // at most nMinLen units.
    void RemoveShortSegments(int nMinLen);
    // Appends the zig-zag hatch contours (CONTOUR_HATCH) to result,
    // consuming the crossings of m_Lines.
    void ToContours(CLayer& result);
    // One step of ToContours: traverses the fill segment at crossing
    // nCrossing of line nLine and walks the boundary up to the next line.
    // The crossing at which the path goes on (nLine then names its line),
    // or kNoCrossing when the path ends.
    size_t WalkToNextLine(size_t& nLine, size_t nCrossing, CContour& path);
    // The index of the first crossing of a built (sorted) line whose x
    // equals x, or kNoCrossing.
    size_t FindCrossingByX(const HatchLine& line, int64_t x) const;

    // The parts of a crossing, in the key layout the last Build chose.
    int64_t CrossingX(int64_t key) const;
    size_t CrossingLoop(int64_t key) const;
    size_t CrossingPoint(int64_t key) const;
    bool UsesPackedKeys() const { return !m_bWideKeys; }

    // One point list per closed contour, in layer order, with every
    // crossing point inserted on its edge.
    std::vector<ClipperLib::Path> m_Loops;
    // The scan lines, lowest first.
    std::vector<HatchLine> m_Lines;

private:
    int64_t MakeKey(int64_t x, size_t nLoop, size_t nPoint, uint64_t nLoopStart) const;

    // Beyond the packed limits a key is (x - m_nKeyOriginX - 2^31) * 2^32
    // plus the point's position in all loops one after the other, which
    // sorts the same way.
    bool m_bWideKeys = false;
    int64_t m_nKeyOriginX = 0;
    std::vector<uint64_t> m_LoopStart;
};

class CHatchLines : public std::vector<HatchLine>
{
public:
    // The plain-x crossings of the layer's closed contours on the same
    // lines as CHatch::Build, sorted and filtered the same way.
    CHatchLines& Build(const CLayer& layer, double dSpace, double dMinLen);
};
