#pragma once

// Axis-aligned box of 2D points with members X and Y (the clipping
// library's IntPoint). The unset box has its maximum below its minimum, so
// the first point added sets both corners.

#include <algorithm>
#include <cstdint>

template <typename P>
struct _BoundBox2
{
    // The 32-bit extremes, stored in the point's own coordinate type.
    static constexpr int64_t kUnsetMin = 2147483647;
    static constexpr int64_t kUnsetMax = -2147483648LL;

    P min{kUnsetMin, kUnsetMin};
    P max{kUnsetMax, kUnsetMax};

    bool IsUnset() const { return max.X < min.X; }
    void AddPoint(const P& p)
    {
        min.X = std::min(min.X, p.X);
        min.Y = std::min(min.Y, p.Y);
        max.X = std::max(max.X, p.X);
        max.Y = std::max(max.Y, p.Y);
    }
    // Folds the corners of another box in; an unset box changes nothing.
    void AddBox(const _BoundBox2& other)
    {
        min.X = std::min(min.X, other.min.X);
        min.Y = std::min(min.Y, other.min.Y);
        max.X = std::max(max.X, other.max.X);
        max.Y = std::max(max.Y, other.max.Y);
    }
    // True when the other box lies strictly inside this one: boxes that
    // touch or are equal do not nest.
    bool StrictlyContains(const _BoundBox2& inner) const
    {
        return min.X < inner.min.X && inner.max.X < max.X && min.Y < inner.min.Y &&
               inner.max.Y < max.Y;
    }
};
