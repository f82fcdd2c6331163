#pragma once

// Axis-aligned box of points. The empty box has its minimum above its
// maximum in every coordinate, so the first point added sets both corners.

#include <algorithm>

template <typename P>
struct _BoundBox3
{
    static constexpr double kEmptyMin = 2147483647.0;
    static constexpr double kEmptyMax = -2147483648.0;

    P min{kEmptyMin, kEmptyMin, kEmptyMin};
    P max{kEmptyMax, kEmptyMax, kEmptyMax};

    void AddPoint(const P& p)
    {
        min.x = std::min(min.x, p.x);
        min.y = std::min(min.y, p.y);
        min.z = std::min(min.z, p.z);
        max.x = std::max(max.x, p.x);
        max.y = std::max(max.y, p.y);
        max.z = std::max(max.z, p.z);
    }
    // True until a point has been added.
    bool IsEmpty() const { return min.x > max.x || min.y > max.y || min.z > max.z; }
};
