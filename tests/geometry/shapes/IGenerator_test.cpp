/*
 * Checks CreatePrimitive, which turns a shape type and an optional block of four floats into a
 * name and a triangle mesh. With a null block the types 1 to 12 must give their default solids,
 * compared with a table of facet counts, boxes and volumes. A second table passes explicit blocks
 * and covers the limits, the side counts written back to the block, and rejections that must leave
 * the earlier mesh in place. Two short tests cover the torus dimensions and types outside the
 * range.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "geometry/cmesh.h"
#include "geometry/shapes/IGenerator.h"
#include "tests/geometry/solid_checks.h"

namespace
{
// Expected result of one default shape. The boxes also fix how a shape is turned: the pyramid's x
// from -20 to 40 with y up to 40 * sin 60 = 34.641016 puts one of its three base corners on the
// positive x axis.
struct ShapeCase
{
    unsigned nType;
    size_t nFacets;
    const char16_t* szName;
    _Point3<double> boxMin, boxMax;
    // The cube has 80 * 80 * 80 = 512000, roof and wedge half of their box, 100 * 100 * 80 / 2 =
    // 400000.
    double dVolume;  // 0: not known in closed form, only positive
};

// The default shapes. Ring points are single precision, so boxes of round
// shapes are compared within 1e-4 mm.
const ShapeCase kShapes[] = {
    {1, 12, u"cube.zmf", {0, 0, 0}, {80, 80, 80}, 512000},
    {2, 1280, u"Sphere.zmf", {-25, -25, -25}, {25, 25, 25}, 0},
    {3, 480, u"cylinder.zmf", {-20, -20, 0}, {20, 20, 100}, 0},
    {4, 24, u"prism.zmf", {-20, -17.320508, 0}, {20, 17.320508, 100}, 0},
    {5, 240, u"cone.zmf", {-20, -20, 0}, {20, 20, 100}, 0},
    {6, 6, u"pyramid.zmf", {-20, -34.641016, 0}, {40, 34.641016, 40}, 0},
    {7, 4800, u"Torus.zmf", {-50, -50, -10}, {50, 50, 10}, 0},
    {8, 960, u"tube.zmf", {-20, -20, 0}, {20, 20, 40}, 0},
    {9, 8, u"roof.zmf", {0, 0, 0}, {100, 100, 80}, 400000},
    {10, 8, u"wedge.zmf", {0, 0, 0}, {100, 100, 80}, 400000},
    {11, 20, u"star.zmf", {-50, -47.552826, 0}, {40.450850, 47.552826, 15}, 0},
    {12, 20, u"star.zmf", {-50, -47.552826, 0}, {40.450850, 47.552826, 15}, 0},
};

void ExpectNear(const _Point3<double>& actual, const _Point3<double>& expected, double dTol)
{
    EXPECT_NEAR(actual.x, expected.x, dTol);
    EXPECT_NEAR(actual.y, expected.y, dTol);
    EXPECT_NEAR(actual.z, expected.z, dTol);
}
}  // namespace

TEST(Shapes, EveryDefaultShapeIsAClosedOutwardSolid)
{
    for (const ShapeCase& c : kShapes)
    {
        SCOPED_TRACE(c.nType);
        CMesh mesh;
        std::u16string name;
        // A failure here ends the whole test, so the shapes after it in the table are not tried.
        ASSERT_EQ(CreatePrimitive(name, c.nType, nullptr, &mesh), 1);
        EXPECT_EQ(name, c.szName);
        EXPECT_EQ(mesh.m_Facets.size(), c.nFacets);
        EXPECT_TRUE(IsClosedAndOriented(mesh));
        const double dVolume = SignedVolume(mesh);
        // Consistent orientation alone would also hold for a solid turned inside out; the sign of
        // the volume tells the two apart.
        EXPECT_GT(dVolume, 0.0);
        if (c.dVolume > 0)
        {
            // The tolerance is relative: 0.512 for the cube's 512000.
            EXPECT_NEAR(dVolume, c.dVolume, 1e-6 * c.dVolume);
        }
        const _BoundBox3<_Point3<double>> box = mesh.CalcBoundBox();
        ExpectNear(box.min, c.boxMin, 1e-4);
        ExpectNear(box.max, c.boxMax, 1e-4);
        // The caller builds the topology; every edge then has a neighbour.
        mesh.BuildTopology();
        for (const CFacet& f : mesh.m_Facets)
        {
            for (int32_t n : f.m_NeighborIdx)
                EXPECT_NE(n, -1);
        }
    }
}

TEST(Shapes, BlocksAreCheckedCorrectedOrRejected)
{
    const float kNaN = std::numeric_limits<float>::quiet_NaN();
    const float kInf = std::numeric_limits<float>::infinity();
    // A solid smaller than the 0.001 mm weld cell collapses as it is built.
    constexpr size_t kWelded = SIZE_MAX;
    struct Case
    {
        const char* szWhat;
        unsigned nType;
        CShapeParams params;
        size_t nFacets;    // 0: rejected; kWelded: built, but below the weld cell
        float fCorrected;  // the slot a side count is written to, when >= 0
    };
    // The counts show the sides used: a prism has 4 facets per side, so 2.7 sides become 3 (12
    // facets) and 7.9 are built as 7 (28) while the block keeps 7.9. A pyramid has 2 per side when
    // pointed and 4 with a flat top, hence 8 against 16 for the tops 0.05 and 0.1.
    const Case cases[] = {
        {"cube at the limit", 1, {0.001f, 0.001f, 0.001f, 0}, 12, -1},
        {"cube below the limit", 1, {10, 0.0009f, 10, 0}, 0, -1},
        {"cube not a number", 1, {10, kNaN, 10, 0}, 0, -1},
        {"cube infinite", 1, {kInf, 10, 10, 0}, 0, -1},
        {"small sphere", 2, {0.0005f, 0, 0, 0}, kWelded, -1},
        {"sphere below its limit", 2, {0.00009f, 0, 0, 0}, 0, -1},
        {"flat cylinder", 3, {10, 0, 0, 0}, 0, -1},
        {"prism of 2.7 sides", 4, {10, 10, 2.7f, 0}, 12, 3},
        {"prism of 7.9 sides", 4, {10, 10, 7.9f, 0}, 28, 7.9f},
        {"prism of 999 sides", 4, {10, 10, 999, 0}, 3996, 999},
        {"prism of 1000 sides", 4, {10, 10, 1000, 0}, 0, 1000},
        {"prism of NaN sides", 4, {10, 10, kNaN, 0}, 0, -1},
        {"cone", 5, {10, 20, 0, 0}, 240, -1},
        {"cone without height", 5, {10, -1, 0, 0}, 0, -1},
        {"pyramid of 1 side", 6, {10, 0, 10, 1}, 6, 3},
        {"pyramid with top 0.05", 6, {10, 0.05f, 10, 4}, 8, 4},
        {"pyramid with top 0.1", 6, {10, 0.1f, 10, 4}, 16, 4},
        {"pyramid without base", 6, {0.0009f, 0, 10, 4}, 0, -1},
        {"pyramid upside down", 6, {10, 0, -10, 4}, 0, -1},
        {"torus", 7, {20, 40, 0, 0}, 4800, -1},
        {"torus tube beyond the ring", 7, {-10, 40, 0, 0}, 0, -1},
        {"tube of equal diameters", 8, {20, 20, 10, 0}, 0, -1},
        {"tube", 8, {20, 21, 10, 0}, 960, -1},
        {"flat roof", 9, {10, 10, 0, 0}, 0, -1},
        {"negative wedge", 10, {10, -10, 10, 0}, 0, -1},
        {"wedge", 10, {10, 10, 0.001f, 0}, 8, -1},
        {"star of 4 points", 11, {10, 20, 5, 4}, 0, -1},
        {"star of 31 points", 11, {10, 20, 5, 31}, 0, -1},
        {"star of 5 points", 11, {10, 20, 5, 5}, 20, -1},
        {"star of 30 points", 12, {10, 20, 5, 30}, 120, -1},
        {"star tips inside", 11, {20, 10, 5, 5}, 0, -1},
        {"star without height", 11, {10, 20, 0, 5}, 0, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.szWhat);
        CMesh mesh;
        std::u16string name;
        CreatePrimitive(name, 1, nullptr, &mesh);  // a rejection must leave this cube
        // A copy, because the call may write a corrected side count into the block and the table
        // is const.
        CShapeParams params = c.params;
        const int nResult = CreatePrimitive(name, c.nType, &params, &mesh);
        // kWelded is above 0 too, so the tiny sphere must still report success before its mesh
        // checks are skipped.
        EXPECT_EQ(nResult, c.nFacets > 0 ? 1 : 0);
        if (c.nFacets == kWelded)
            continue;
        // 12 is the facet count of the cube built above. A successful build must replace that
        // cube, not add to it.
        EXPECT_EQ(mesh.m_Facets.size(), c.nFacets > 0 ? c.nFacets : 12u);
        if (c.nFacets > 0)
        {
            EXPECT_TRUE(IsClosedAndOriented(mesh));
            EXPECT_GT(SignedVolume(mesh), 0.0);
        }
        if (c.fCorrected >= 0)
        {
            // Type 4 has its side count in p2, the pyramid in p3. The check also runs for the
            // rejected prism of 1000 sides, whose block must stay as passed.
            EXPECT_EQ(c.nType == 4 ? params.p2 : params.p3, c.fCorrected);
        }
    }
}

TEST(Shapes, TorusBlockSetsRingAndTubeRadius)
{
    CMesh mesh;
    std::u16string name;
    // The values act as inner and outer diameter: (20 + 40) / 4 = 15 for the ring radius, (40 -
    // 20) / 4 = 5 for the tube.
    CShapeParams params{20, 40, 0, 0};
    ASSERT_EQ(CreatePrimitive(name, 7, &params, &mesh), 1);
    const _BoundBox3<_Point3<double>> box = mesh.CalcBoundBox();
    // Ring radius 15 and tube radius 5: from 10 to 20 around the axis.
    EXPECT_NEAR(box.max.x, 20.0, 1e-9);
    EXPECT_NEAR(box.max.z, 5.0, 1e-9);
    EXPECT_NEAR(box.min.z, -5.0, 1e-9);
}

TEST(Shapes, UnknownTypesLeaveNameAndMesh)
{
    // 0 and 13 lie directly on either side of the valid types 1 to 12.
    for (unsigned nType : {0u, 13u, 1000u})
    {
        CMesh mesh;
        std::u16string name = u"kept";
        EXPECT_EQ(CreatePrimitive(name, nType, nullptr, &mesh), 0);
        EXPECT_EQ(name, u"kept");
        EXPECT_TRUE(mesh.m_Facets.empty());
    }
}
