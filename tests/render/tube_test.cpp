/*
 * Builds tubes of triangles from contours and tool paths at four levels of detail, 0 the finest
 * and 3 the coarsest, and checks them against positions and counts worked out by hand. A test
 * makes a mesh from a few points, then counts its triangles or looks for single vertices. The
 * measuring functions have to predict exactly the vertex count that the builders produce. The
 * level choice turns such counts into bytes and compares them with a budget.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>

#include "render/BuildReports.h"
#include "render/TubeGeometry.h"
#include "tests/render/render_fixtures.h"
#include "tests/support/assert_recorder.h"

namespace
{
// The section is a hexagon 0.4 wide at mid-height and 0.2 wide at top and bottom. With the top at
// 1.0, its heights are 1.0, 1.0 - 0.099 = 0.901 and 1.0 - 0.198 = 0.802, the numbers that the
// tests look for.
constexpr double kW = 0.2;
constexpr double kH = 0.198;
constexpr double kTop = 1.0;
constexpr float kEps = 1e-5f;

// Three vertices in a row make one triangle and none are shared, so the division leaves no
// remainder.
size_t ContourTriangles(const CContour& contour, int nLevel)
{
    GLMeshData data;
    BuildContourTube(contour, data, kW, kH, kTop, 7, 3, nLevel);
    return data.size() / 3;
}

bool HasVertex(const GLMeshData& data, double x, double y, double z)
{
    for (const MeshVertex& v : data)
    {
        if (std::fabs(v.x - x) < kEps && std::fabs(v.y - y) < kEps && std::fabs(v.z - z) < kEps)
            return true;
    }
    return false;
}

// An extrusion that gives a segment of the length the half-width kW at the
// tube height kH.
float ExtrusionFor(double dLength)
{
    return float(kW * kH * dLength / 0.05);
}
}  // namespace

TEST(TubeGeometry, StraightContourSectionsPerLevel)
{
    const CContour line = MakeContour({{0, 0}, {10, 0}});
    struct Case
    {
        int nLevel;
        size_t nTriangles;
    };
    // Two triangles per side of the section: six sides at level 0, three at level 1, the two
    // slopes of a roof at level 2 and one flat strip at level 3.
    for (const Case& c : {Case{0, 12}, Case{1, 6}, Case{2, 4}, Case{3, 2}})
        EXPECT_EQ(ContourTriangles(line, c.nLevel), c.nTriangles) << c.nLevel;

    GLMeshData data;
    BuildContourTube(line, data, kW, kH, kTop, 7 + 32 * 5, 3, 0);
    std::set<std::pair<int, int>> corners;  // |y| and z in 0.001 steps
    for (const MeshVertex& v : data)
    {
        EXPECT_EQ(v.group, 167.0f);
        EXPECT_EQ(v.facet, 3.0f);
        // Taking |y| folds the six corners into three pairs, and rounding to thousandths keeps
        // float noise from splitting one corner into several entries of the set.
        corners.insert({int(std::lround(std::fabs(v.y) * 1000)), int(std::lround(v.z * 1000))});
        if (std::fabs(v.z - 0.901f) < kEps)
        {
            // Side corners carry the side normal, top and bottom up and down.
            EXPECT_FLOAT_EQ(v.ny, v.y > 0 ? 1.0f : -1.0f);
            EXPECT_EQ(v.nz, 0.0f);
        }
        else
        {
            EXPECT_EQ(v.nz, v.z > 0.9f ? 1.0f : -1.0f);
        }
    }
    EXPECT_EQ(corners, (std::set<std::pair<int, int>>{{200, 901}, {100, 1000}, {100, 802}}));

    GLMeshData band;
    BuildContourTube(line, band, kW, kH, kTop, 0, 0, 3);
    // At level 3 the strip is tilted, from the lower edge on the left to the upper edge on the
    // right.
    EXPECT_TRUE(HasVertex(band, 0, 0.2, 0.802));
    EXPECT_TRUE(HasVertex(band, 0, -0.2, 1.0));
    GLMeshData roof;
    BuildContourTube(line, roof, kW, kH, kTop, 0, 0, 2);
    EXPECT_TRUE(HasVertex(roof, 10, 0, 1.0)) << "the ridge";
}

TEST(TubeGeometry, JointsByTurnAngle)
{
    const double c20 = std::cos(20 * M_PI / 180);
    const double s20 = std::sin(20 * M_PI / 180);
    const double c45 = std::cos(45 * M_PI / 180);
    struct Case
    {
        const char* szName;
        CContour contour;
        size_t nTriangles[4];
    };
    // Level 0 has 12 triangles per segment plus the joint: 24 + 12 for 90 degrees, 24 + 6 for 45
    // and nothing extra for 20. Level 1 halves these counts. Levels 2 and 3 have no joints, only 4
    // and 2 triangles per segment.
    const Case cases[] = {
        {"90 degrees left", MakeContour({{0, 0}, {10, 0}, {10, 10}}), {36, 18, 8, 4}},
        {"90 degrees right", MakeContour({{0, 0}, {10, 0}, {10, -10}}), {36, 18, 8, 4}},
        {"45 degrees", MakeContour({{0, 0}, {10, 0}, {10 + 10 * c45, 10 * c45}}), {30, 15, 8, 4}},
        {"20 degrees", MakeContour({{0, 0}, {10, 0}, {10 + 10 * c20, 10 * s20}}), {24, 12, 8, 4}},
        {"closed square",
         MakeContour({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}),
         {4 * 12 + 3 * 12, 4 * 6 + 3 * 6, 16, 8}},
        {"turning back", MakeContour({{0, 0}, {10, 0}, {0, 0}}), {36, 18, 8, 4}},
        {"repeated point", MakeContour({{0, 0}, {10, 0}, {10, 0}, {20, 0}}), {60, 30, 12, 6}},
    };
    // The closed square has four segments but three joints, since its closing corner gets none.
    // The repeated point still makes a segment of length zero with a joint on either side: 3 * 12
    // + 2 * 12 = 60.
    for (const Case& c : cases)
    {
        for (int nLevel = 0; nLevel < 4; ++nLevel)
        {
            EXPECT_EQ(ContourTriangles(c.contour, nLevel), c.nTriangles[nLevel])
                << c.szName << " level " << nLevel;
            EXPECT_EQ(MeasureContourTube(c.contour).Vertices(nLevel), 3 * c.nTriangles[nLevel])
                << c.szName << " level " << nLevel;
        }
    }
}

TEST(TubeGeometry, WedgeOfARightAngle)
{
    GLMeshData data;
    BuildContourTube(MakeContour({{0, 0}, {10, 0}, {10, 10}}), data, kW, kH, kTop, 0, 0, 0);
    // A left turn: the wedge on the right, its middle on the diagonal.
    const double d = 1 / std::sqrt(2.0);
    EXPECT_TRUE(HasVertex(data, 10 + 0.2 * d, -0.2 * d, 0.901));
    EXPECT_TRUE(HasVertex(data, 10 + 0.1 * d, -0.1 * d, 1.0));
    EXPECT_TRUE(HasVertex(data, 10 + 0.1 * d, -0.1 * d, 0.802));
    EXPECT_FALSE(HasVertex(data, 10 - 0.2 * d, 0.2 * d, 0.901));
    // The joint triangles (after the first body) face out along the
    // diagonal at the side corners.
    const std::vector<Triangle3> triangles = Triangles(data);
    // Two bodies and the joint have 12 triangles each. ASSERT ends the test on a mismatch, before
    // the fixed indices below could run past the end.
    ASSERT_EQ(triangles.size(), 36u);
    int nOutward = 0;
    for (size_t t = 12; t < 24; ++t)
    {
        for (const MeshVertex* v : triangles[t].v)
        {
            if (std::fabs(v->z - 0.901f) < kEps && std::fabs(v->nx - d) < kEps &&
                std::fabs(v->ny + d) < kEps)
                ++nOutward;
        }
    }
    EXPECT_GT(nOutward, 0);
    // A right turn mirrors it to the left, in the reversed order.
    GLMeshData right;
    BuildContourTube(MakeContour({{0, 0}, {10, 0}, {10, -10}}), right, kW, kH, kTop, 0, 0, 0);
    EXPECT_TRUE(HasVertex(right, 10 + 0.2 * d, 0.2 * d, 0.901));
    const std::vector<Triangle3> mirrored = Triangles(right);
    EXPECT_FLOAT_EQ(mirrored[12].v[0]->z, 1.0f) << "the joint starts at the centre top";
    // Mirroring alone would turn the faces inside out, so the last two vertices change places:
    // v[1] here matches v[2] of the left turn with y negated.
    EXPECT_FLOAT_EQ(mirrored[12].v[1]->y, triangles[12].v[2]->y * -1.0f);
}

TEST(TubeGeometry, MitredCornerWidensTheSection)
{
    const double a = 20 * M_PI / 180;
    GLMeshData data;
    BuildContourTube(MakeContour({{0, 0}, {10, 0}, {10 + 10 * std::cos(a), 10 * std::sin(a)}}),
                     data, kW, kH, kTop, 0, 0, 1);
    // The corner section lies on the bisector at 0.2 / cos 20.
    const double s = 0.2 / std::cos(a);
    // The bisector is the first segment's left normal (0, 1) turned by half the angle, (-sin 10,
    // cos 10) in degrees. The distance s along it is 0.2 / 0.9397 = 0.2128.
    const double bx = -std::sin(a / 2);
    const double by = std::cos(a / 2);
    EXPECT_TRUE(HasVertex(data, 10 + s * bx, s * by, 0.802));
    EXPECT_TRUE(HasVertex(data, 10 - s * bx, -s * by, 0.802));
}

TEST(TubeGeometry, ToolPathCapAndWidthFromExtrusion)
{
    const CScanPath path = MakePath({{0, 0, 0.2f, 0}, {10, 0, 0.2f, ExtrusionFor(10)}});
    GLMeshData data;
    BuildPathTube(path, data, 0, 0.2, kH, NozzleShift(), 5, 2, 0);
    ASSERT_EQ(data.size(), 3u * 18);
    EXPECT_EQ(MeasurePathTube(path, 0, 0).Vertices(0), data.size());
    // Top at z + half the minimum thickness; the tip s behind the start.
    const double top = double(0.2f) + 0.1;
    const double ref = top - kH / 2;
    EXPECT_TRUE(HasVertex(data, -0.2, 0, ref));
    EXPECT_TRUE(HasVertex(data, 0, 0.2, ref));
    EXPECT_TRUE(HasVertex(data, 10, -0.1, top));
    const std::vector<Triangle3> triangles = Triangles(data);
    // The cap comes first in the mesh, ahead of the 12 body triangles, and its six triangles start
    // at the tip.
    for (size_t t = 0; t < 6; ++t)
    {
        const MeshVertex& tip = *triangles[t].v[0];
        EXPECT_NEAR(tip.x, -0.2, kEps);
        EXPECT_FLOAT_EQ(tip.nx, -1.0f) << "the cap faces back";
    }
    GLMeshData roof;
    BuildPathTube(path, roof, 0, 0.2, kH, NozzleShift(), 5, 2, 2);
    EXPECT_EQ(roof.size(), 3u * 10);
}

TEST(TubeGeometry, ToolPathSkipsPointsTooCloseToTheLastOne)
{
    const CScanPath path =
        MakePath({{0, 0, 0.2f, 0}, {0.005f, 0, 0.2f, 1}, {10, 0, 0.2f, ExtrusionFor(10)}});
    GLMeshData data;
    BuildPathTube(path, data, 0, 0.2, kH, NozzleShift(), 0, 0, 0);
    EXPECT_EQ(data.size(), 3u * 18) << "one segment from the first to the third point";
    // The half-width stays 0.2, so the skipped point's extrusion of 1 is not added to the third
    // point's 7.92. With it the result would be 0.05 * 8.92 / (0.198 * 10) = 0.225.
    EXPECT_TRUE(HasVertex(data, 10, 0.2, double(0.2f) + 0.1 - kH / 2));

    const CScanPath all = MakePath({{0, 0, 0.2f, 1}, {0.005f, 0, 0.2f, 1}, {0, 0.009f, 0.2f, 1}});
    GLMeshData none;
    BuildPathTube(all, none, 0, 0.2, kH, NozzleShift(), 0, 0, 0);
    EXPECT_TRUE(none.empty());
    GLMeshData single;
    BuildPathTube(MakePath({{0, 0, 0.2f, 1}}), single, 0, 0.2, kH, NozzleShift(), 0, 0, 0);
    EXPECT_TRUE(single.empty());
}

TEST(TubeGeometry, ToolPathWithoutExtrusionIsFlatAndReportedOnce)
{
    AssertRecorder recorder;
    const CScanPath path = MakePath({{0, 0, 0.2f, 0}, {10, 0, 0.2f, 0}, {20, 0, 0.2f, -1}});
    GLMeshData data;
    BuildReports reports;
    BuildPathTube(path, data, 0, 0.2, kH, NozzleShift(), 0, 0, 0, &reports);
    BuildPathTube(path, data, 0, 0.2, kH, NozzleShift(), 0, 0, 0, &reports);
    // Two builds over two segments without positive extrusion give a single report, because both
    // are handed the same reports object.
    EXPECT_EQ(recorder.Count("dCurA>0"), 1);
    for (size_t i = 0; i < 3 * 18; ++i)
        EXPECT_EQ(data[i].y, 0.0f) << "width 0";
    // Extrusion is spread over length times height, so a height of 0 would mean a division by
    // zero; hence the check for finite values.
    GLMeshData flat;
    BuildPathTube(MakePath({{0, 0, 0.2f, 0}, {10, 0, 0.2f, 1}}), flat, 0, 0.2, 0, NozzleShift(), 0,
                  0, 0);
    for (const MeshVertex& v : flat)
    {
        EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
        EXPECT_EQ(v.y, 0.0f) << "a tube height of 0 has no width";
    }
}

TEST(TubeGeometry, ToolPathHeightFollowsTheEndPointAndTheOffsets)
{
    const CScanPath path = MakePath({{0, 0, 0.2f, 0}, {10, 0, 0.5f, ExtrusionFor(10)}});
    GLMeshData data;
    BuildPathTube(path, data, 0.25, 0.2, kH, NozzleShift{1, 2, 0.05}, 0, 0, 0);
    const double top = double(0.5f) + 0.05 + 0.25 + 0.1;
    float fMaxZ = -1;
    for (const MeshVertex& v : data)
        fMaxZ = std::max(fMaxZ, v.z);
    EXPECT_FLOAT_EQ(fMaxZ, float(top)) << "cap included";
    EXPECT_TRUE(HasVertex(data, 1 - 0.2, 2, top - kH / 2)) << "the tip, moved by the offset";
}

TEST(TubeGeometry, MeasuredSizeIsTheBuiltSize)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<double> coordinate(-5, 5);
    std::uniform_int_distribution<int> small(0, 3);
    for (int nCase = 0; nCase < 40; ++nCase)
    {
        CContour contour;
        std::vector<PathPoint> points;
        const int n = 2 + nCase % 17;
        for (int i = 0; i < n; ++i)
        {
            // Some points repeat or lie within the skip distance.
            const bool bNear = small(random) == 0 && !points.empty();
            const double x = bNear ? points.back().x + 0.004 : coordinate(random);
            const double y = bNear ? points.back().y : coordinate(random);
            contour.emplace_back(std::llround(x * 1000), std::llround(y * 1000));
            points.push_back(PathPoint{float(x), float(y), 0.2f, 0.01f});
        }
        const CScanPath path = MakePath(points);
        for (int nLevel = 0; nLevel < 4; ++nLevel)
        {
            GLMeshData a;
            BuildContourTube(contour, a, kW, kH, kTop, 0, 0, nLevel);
            EXPECT_EQ(MeasureContourTube(contour).Vertices(nLevel), a.size()) << nCase;
            GLMeshData b;
            BuildPathTube(path, b, 0, 0.2, kH, NozzleShift{0.3, -0.2, 0}, 0, 0, nLevel);
            EXPECT_EQ(MeasurePathTube(path, 0.3, -0.2).Vertices(nLevel), b.size()) << nCase;
        }
    }
}

TEST(TubeGeometry, LevelChoice)
{
    struct Case
    {
        uint64_t nPoints;
        uint64_t nDrawn;
        bool bAutomatic;
        int nLevel;
    };
    // A drawn point takes 18 triangles of 96 bytes at level 0, 9 at level 1 and 2 at level 3. At
    // level 0, 310689 * 1728 = 536870592 bytes fit in 512 MiB = 536870912, and one more point does
    // not. The automatic choice leaves level 0 at 200000 points although memory would allow it. -1
    // means that no level fits, also for the last case, whose byte count exceeds 64 bits.
    const Case cases[] = {
        {0, 0, true, 0},
        {199999, 199999, true, 0},
        {200000, 200000, true, 1},
        {200001, 200001, true, 1},
        {20000000, 20000000, true, -1},
        {19999999, 19999999, true, -1},  // level 3 would take 3.84 GB
        {2500000, 2500000, true, 3},
        {300000, 300000, false, 0},
        {310689, 310689, false, 0},  // the last that level 0 holds in 512 MiB
        {310690, 310690, false, 1},
        {1000000, 1000000, false, 2},  // level 1 would need 864 MB
        {20000000, 20000000, false, -1},
        {100, 10000000, false, -1},  // auxiliary copies alone
        {100, 2796202, false, 3},
        {100, 2796203, false, -1},
        {~uint64_t(0), ~uint64_t(0), false, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChooseTubeLevel(c.nPoints, c.nDrawn, c.bAutomatic), c.nLevel)
            << c.nPoints << " / " << c.nDrawn << (c.bAutomatic ? " automatic" : "");
    // The budget is inclusive: exactly 1728000 bytes keep level 0, one byte less drops to level 1,
    // and a budget of 0 leaves no level.
    EXPECT_EQ(ChooseTubeLevel(1000, 1000, false, 1000 * 18 * 96), 0);
    EXPECT_EQ(ChooseTubeLevel(1000, 1000, false, 1000 * 18 * 96 - 1), 1);
    EXPECT_EQ(ChooseTubeLevel(1000, 1000, false, 0), -1);
}

TEST(TubeGeometry, GroupCodesStayExactInAFloat)
{
    EXPECT_EQ(TubeGroupCode(0, 15), 15);
    EXPECT_EQ(TubeGroupCode(3, 25), 121);
    // A float holds whole numbers exactly up to 2^24 = 16777216. The first number therefore wraps
    // at 524288, and 524287 * 32 + 31 = 16777215 is the largest code.
    EXPECT_EQ(TubeGroupCode(524287, 31), 16777215);
    EXPECT_EQ(TubeGroupCode(524288, 9), 9);
    EXPECT_EQ(TubeGroupCode(600000, 7), (600000 - 524288) * 32 + 7);
    // 599999 wraps to 75711, and 75711 * 32 + 25 = 2422777. Floats of that size are 0.25 apart, so
    // the added 0.1 rounds away and the remainder is exactly 25.
    const float f = float(TubeGroupCode(599999, 25));
    EXPECT_EQ(int(std::fmod(f + 0.1f, 32.0f)), 25);
}
