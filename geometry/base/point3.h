#pragma once

// Room geometry/base/: points, boxes and the assertion helpers every room uses.
//
// The 3D point and vector of the geometry code: three coordinates in
// millimetres. The same type serves as position and as direction.

#include <cmath>

template <typename T>
struct _Point3
{
    T x = 0;
    T y = 0;
    T z = 0;

    constexpr _Point3() = default;
    constexpr _Point3(T tx, T ty, T tz) : x(tx), y(ty), z(tz) {}

    constexpr _Point3 operator+(const _Point3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    constexpr _Point3 operator-(const _Point3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    constexpr _Point3 operator*(T s) const { return {x * s, y * s, z * s}; }
    constexpr _Point3 operator/(T s) const { return {x / s, y / s, z / s}; }
    constexpr bool operator==(const _Point3& o) const { return x == o.x && y == o.y && z == o.z; }
    constexpr bool operator!=(const _Point3& o) const { return !(*this == o); }

    constexpr T Dot(const _Point3& o) const { return x * o.x + y * o.y + z * o.z; }
    constexpr _Point3 Cross(const _Point3& o) const
    {
        return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x};
    }
    T Length() const { return std::sqrt(Dot(*this)); }
};
