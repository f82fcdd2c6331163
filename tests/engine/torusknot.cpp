#include "tests/engine/torusknot.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "foundation/binio.h"
#include "foundation/widepath.h"
#include "geometry/meshfile/stlfile.h"

namespace
{
using Point = _Point3<double>;

// The knot winds twice around the axis of a torus of radii 2 and 1 and three
// times through its hole; the tube radius keeps 0.46 between strands, whose
// centre lines come no closer than 1.66.
constexpr int kTurnsAround = 2;
constexpr int kTurnsThrough = 3;
constexpr double kTorusRadius = 2.0;
constexpr double kTorusTube = 1.0;
constexpr double kKnotTube = 0.6;
constexpr double kPlatformMiddle = 75.0;

Point Centre(double t)
{
    const double r = kTorusRadius + kTorusTube * std::cos(kTurnsThrough * t);
    return {r * std::cos(kTurnsAround * t), r * std::sin(kTurnsAround * t),
            kTorusTube * std::sin(kTurnsThrough * t)};
}

Point Normalized(const Point& p)
{
    return p / p.Length();
}

// Ring i of the tube, in the knot's own frame: the normal points from the
// torus's core circle towards the knot, made square to the tangent, so the
// frame closes without a twist.
std::vector<Point> Rings(int nSegments, int nSides)
{
    std::vector<Point> points;
    points.reserve(static_cast<size_t>(nSegments) * nSides);
    for (int i = 0; i < nSegments; ++i)
    {
        const double t = 2 * M_PI * i / nSegments;
        const double dt = 1e-6;
        const Point c = Centre(t);
        const Point tangent = Normalized(Centre(t + dt) - Centre(t - dt));
        const Point core(kTorusRadius * std::cos(kTurnsAround * t),
                         kTorusRadius * std::sin(kTurnsAround * t), 0);
        const Point d = c - core;
        const Point normal = Normalized(d - tangent * d.Dot(tangent));
        const Point binormal = tangent.Cross(normal);
        for (int j = 0; j < nSides; ++j)
        {
            const double phi = 2 * M_PI * j / nSides;
            points.push_back(c + (normal * std::cos(phi) + binormal * std::sin(phi)) * kKnotTube);
        }
    }
    return points;
}
}  // namespace

std::string MakeTorusKnotStl(int nSegments, int nSides)
{
    std::vector<Point> points = Rings(nSegments, nSides);
    // On edge: the knot's plane turned upright about x (a rotation, so the
    // facets keep facing out), scaled to the height and placed on the
    // platform.
    Point lo(1e300, 1e300, 1e300);
    Point hi(-1e300, -1e300, -1e300);
    for (Point& p : points)
    {
        p = Point(p.x, -p.z, p.y);
        lo = Point(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
        hi = Point(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
    }
    const double dScale = kKnotHeight / (hi.z - lo.z);
    const Point shift(kPlatformMiddle - (lo.x + hi.x) / 2 * dScale,
                      kPlatformMiddle - (lo.y + hi.y) / 2 * dScale, -lo.z * dScale);
    for (Point& p : points)
        p = p * dScale + shift;

    auto at = [&](int i, int j)
    { return points[static_cast<size_t>(i % nSegments) * nSides + j % nSides]; };
    std::string strBytes;
    strBytes.reserve(84 + 50 * static_cast<size_t>(2 * nSegments * nSides));
    ByteWriter writer(strBytes);
    writer.FixedText("torus knot (2, 3)", 80).U32(static_cast<uint32_t>(2 * nSegments * nSides));
    auto facet = [&writer](const Point& a, const Point& b, const Point& c)
    {
        writer.F32(0).F32(0).F32(0);
        for (const Point& p : {a, b, c})
            writer.F32(static_cast<float>(p.x))
                .F32(static_cast<float>(p.y))
                .F32(static_cast<float>(p.z));
        writer.U16(0);
    };
    for (int i = 0; i < nSegments; ++i)
    {
        for (int j = 0; j < nSides; ++j)
        {
            facet(at(i, j), at(i, j + 1), at(i + 1, j + 1));
            facet(at(i, j), at(i + 1, j + 1), at(i + 1, j));
        }
    }
    return strBytes;
}

TorusKnotModel::TorusKnotModel(int nSegments, int nSides, bool bLoad)
{
    std::string strTemplate =
        (std::filesystem::temp_directory_path() / "hv-bench-engine-XXXXXX").string();
    if (!mkdtemp(strTemplate.data()))
        std::abort();
    m_strDir = strTemplate;
    m_strStlPath = m_strDir + "/torus_knot.stl";
    const std::string strBytes = MakeTorusKnotStl(nSegments, nSides);
    FILE* pFile = std::fopen(m_strStlPath.c_str(), "wb");
    if (!pFile || std::fwrite(strBytes.data(), 1, strBytes.size(), pFile) != strBytes.size())
        std::abort();
    std::fclose(pFile);
    if (!bLoad)
        return;
    if (Load(m_Mesh) != kStlOk ||
        m_Mesh.m_Facets.size() != static_cast<size_t>(2 * nSegments * nSides))
        std::abort();
}

TorusKnotModel::~TorusKnotModel()
{
    std::error_code error;
    std::filesystem::remove_all(m_strDir, error);
}

int TorusKnotModel::Load(CMesh& mesh) const
{
    const int nResult = mesh.LoadStl(Utf8ToWidePath(m_strStlPath));
    mesh.CalcBoundBox();
    return nResult;
}

TorusKnotModel& BenchmarkKnot()
{
    static TorusKnotModel s_Model(kKnotSegments, kKnotSides);
    return s_Model;
}
