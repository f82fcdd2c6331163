/*
 * Checks where support goes and how it is hatched, both under an overhang and for hand-made
 * regions. Top regions mark the support right below an overhang, LMN_AllSupport carries them down
 * layer by layer less the model's outline, and SupportPath turns regions into dense and sparse
 * lines told apart by contour flag. Full builds check this chain on a slab on a post, while the
 * smaller fixtures call BuildAllSupport or SupportPath alone on regions written into m_LayerData.
 * Helpers reduce a layer to one number or a yes or no.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>

#include "engine/contourpath.h"
#include "engine/dpu.h"
#include "tests/engine/engine_fixtures.h"
#include "tests/engine/region_fixtures.h"
#include "tests/engine/supportmodels.h"

namespace
{
// HasFlag compares whole flag values and not single bits, so hatch lines and plain contours of the
// same kind of support have to be asked for separately.
constexpr int32_t kSparseLines = CONTOUR_SUPPORT | CONTOUR_HATCH;
constexpr int32_t kDenseLines = kDenseSupportFlag | CONTOUR_HATCH;

double Area(const CLayer& layer)
{
    double a = 0;
    // The areas are signed, so a hole, wound the other way from its outline, is taken off the sum.
    for (CContour c : layer.m_Contours)
        a += c.GetArea_Double(true);
    return a;
}

double AreaOf(const CLayer& a, const CLayer& b, int nType)
{
    CLayer r;
    // A result near 0 means that the regions are apart for an intersection, and that a lies within
    // b for a difference.
    CLayer::Boolean(r, a, b, nType, kFillPositive);
    return Area(r);
}

bool HasFlag(const CLayer& layer, int32_t nFlag)
{
    for (const CContour& c : layer.m_Contours)
    {
        if (!c.empty() && c.m_nContourFlag == nFlag)
            return true;
    }
    return false;
}

// The direction (degrees, 0 to 180) of the longest segment of the
// contours with the flag.
double LineDirection(const CLayer& layer, int32_t nFlag)
{
    double dBest = 0;
    // Stays -1, which is no valid direction, if no segment with the flag is found.
    double dDir = -1;
    for (const CContour& c : layer.m_Contours)
    {
        if (c.m_nContourFlag != nFlag)
            continue;
        for (size_t i = 1; i < c.size(); ++i)
        {
            const double dx = static_cast<double>(c[i].X - c[i - 1].X);
            const double dy = static_cast<double>(c[i].Y - c[i - 1].Y);
            const double len = std::hypot(dx, dy);
            if (len > dBest)
            {
                dBest = len;
                // Both ways along a line give the same angle: -20 becomes 340 and then 160, and
                // the opposite way, 160, becomes 520 and then 160.
                dDir = std::fmod(std::atan2(dy, dx) * 180 / M_PI + 360, 180);
            }
        }
    }
    return dDir;
}

// The smallest x (mm) of the contours with the flag.
double MinX(const CLayer& layer, int32_t nFlag)
{
    // Stays at 1e9 if no contour has the flag.
    double x = 1e9;
    for (const CContour& c : layer.m_Contours)
    {
        if (c.m_nContourFlag != nFlag)
            continue;
        for (const ClipperLib::IntPoint& p : c)
            x = std::min(x, p.X / 1000.0);
    }
    return x;
}

class SupportRegionTest : public RegionTest
{
protected:
    void SetUp() override
    {
        m_Tree = MakeEngineTree();
        SetValue(m_Tree, "Raft Enable", 0);
        m_Mesh = MakeSlabOnPost();
    }
    CParamTree& LayerTree(size_t i)
    {
        return std::next(m_Dpu.m_LayerPathParams.begin(), i)->second;
    }
};

TEST_F(SupportRegionTest, SupportsOffGiveNoSupportPaths)
{
    SetValue(m_Tree, "Support Enable", 0);
    for (int nVer : {1, 2, 3})
    {
        ASSERT_EQ(Build(nVer, 11), 0);
        for (size_t i = 0; i < Layers(); ++i)
        {
            EXPECT_EQ(CountContours(Layer(LMN_Support, i)), 0u) << nVer << " " << i;
            // Here the bit itself is tested, so support in combination with any other flag is
            // caught too.
            for (const CContour& c : Layer(LMN_ScanPath, i).m_Contours)
                EXPECT_EQ(c.m_nContourFlag & CONTOUR_SUPPORT, 0) << nVer << " " << i;
        }
    }
    EXPECT_EQ(m_Reports.Total(), 0);
}

TEST_F(SupportRegionTest, ASingleOverhangFillsTheColumnBelowIt)
{
    for (int nVer : {1, 2})
    {
        ASSERT_EQ(Build(nVer, 7), 0);
        const CLayers& T = Entry(LMN_Sup_TopRegion);
        const CLayers& A = Entry(LMN_AllSupport);
        const CLayers& O = Entry(LMN_Outer);
        const CLayers& S = Entry(LMN_Support);
        int nTop = -1;
        for (size_t k = 0; k < T.size(); ++k)
        {
            // The last hit wins, so this ends as the highest layer with a top region.
            if (!T[k].m_Contours.empty())
                nTop = static_cast<int>(k);
        }
        // This also stops the test if no top region was found, before -1 is used as an index.
        ASSERT_GT(nTop, 10) << nVer;
        EXPECT_LT(T[nTop].m_dHeight, 10.0);
        for (size_t k = 0; k < A.size(); ++k)
        {
            // The column has no gaps: it is filled in each layer from the bottom up to nTop and
            // empty above.
            const bool bBelow = static_cast<int>(k) <= nTop;
            EXPECT_EQ(A[k].m_Contours.empty(), !bBelow) << nVer << " " << k;
            EXPECT_NEAR(AreaOf(A[k], O[k], kBooleanIntersection), 0, 1.0) << nVer << " " << k;
            if (bBelow && static_cast<int>(k) < nTop)
            {
                CLayer carried;
                // The column is checked from one layer to the next: what stands in layer k + 1,
                // less the outline of layer k, has to be found again in layer k. Otherwise support
                // would hang in the air.
                CLayer::Boolean(carried, A[k + 1], O[k], kBooleanDifference, kFillPositive);
                EXPECT_NEAR(AreaOf(carried, A[k], kBooleanDifference), 0, 0.5) << nVer << " " << k;
            }
            // Dense support only where the top region itself is.
            const bool bDense = HasFlag(S[k], kDenseLines) || HasFlag(S[k], kDenseSupportFlag);
            // This holds both ways, so a layer with a top region must have dense support and one
            // without must not.
            EXPECT_EQ(bDense, !T[k].m_Contours.empty()) << nVer << " " << k;
        }
        // Under the slab the column holds the slab's grown outline less the
        // post's outline.
        EXPECT_GT(Area(A[20]), 400.0);
        EXPECT_TRUE(HasFlag(S[20], kSparseLines));
    }
    EXPECT_EQ(m_Reports.Total(), 0);
}

// One layer of the columns: two top regions 0.8 mm apart.
class SmoothTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // All three entries need their single layer before BuildAllSupport runs, the result entry
        // included.
        for (const std::string* name : {&LMN_Sup_TopRegion, &LMN_Outer, &LMN_AllSupport})
            m_Dpu.m_LayerData[*name].resize(1);
        CLayer& T = m_Dpu.m_LayerData[LMN_Sup_TopRegion][0];
        T.m_Contours.push_back(RectContour(0, 0, 10, 10));
        // The first square ends at x = 10, so the gap is 0.8 mm wide.
        CContour bumped = RectContour(10.8, 0, 20.8, 10);
        // A point 0.05 mm off the lower edge.
        bumped.insert(bumped.begin() + 1, ClipperLib::IntPoint{15800, -50});
        T.m_Contours.push_back(bumped);
    }
    const CLayer& All() { return m_Dpu.m_LayerData[LMN_AllSupport][0]; }
    DPU m_Dpu;
};

TEST_F(SmoothTest, HalfAMillimetreClosesTheGap)
{
    m_Dpu.m_SliceBlock.m_dSupportSmooth = 0.5;
    m_Dpu.BuildAllSupport();
    EXPECT_EQ(CountContours(All()), 1u);
    // Growing both squares by 0.5 mm spans the gap, as 2 x 0.5 is more than 0.8. The expected 208
    // mm^2 is the squares plus the filled gap, so the outer edges have to end where they began.
    // The bump adds just 0.25 mm^2, within the tolerance.
    EXPECT_NEAR(Area(All()), 200 + 0.8 * 10, 0.5);
}

TEST_F(SmoothTest, PointOneOrLessClosesNothingAndSimplifiesCoarsely)
{
    for (double dSmooth : {0.1, 0.0})
    {
        // Clears the result of the previous turn, so that the count speaks for this one alone.
        m_Dpu.m_LayerData[LMN_AllSupport][0] = CLayer();
        m_Dpu.m_SliceBlock.m_dSupportSmooth = dSmooth;
        m_Dpu.BuildAllSupport();
        // Five points per contour are the four corners and the first one again; a bump left in
        // place would make six.
        ASSERT_EQ(CountContours(All()), 2u);
        // The 0.05 mm bump goes with the tolerance of 0.1 mm.
        for (const CContour& c : All().m_Contours)
            EXPECT_EQ(c.size(), 5u) << dSmooth;
    }
}

TEST_F(SupportRegionTest, NoDensityNoSparseSupport)
{
    for (int nVer : {1, 2, 3})
    {
        SetValue(m_Tree, "Support Density", 0);
        ASSERT_EQ(Build(nVer, 7), 0);
        bool bDense = false;
        for (size_t i = 0; i < Layers(); ++i)
        {
            const CLayer& S = Layer(LMN_Support, i);
            EXPECT_FALSE(HasFlag(S, kSparseLines) || HasFlag(S, CONTOUR_SUPPORT))
                << nVer << " " << i;
            // Dense lines are found in some layers only, so the hits are gathered over the whole
            // build. Without this check a build with no support at all would pass.
            bDense = bDense || HasFlag(S, kDenseLines);
        }
        EXPECT_TRUE(bDense) << nVer;
    }
    EXPECT_EQ(m_Reports.Total(), 0);
}

TEST_F(SupportRegionTest, VersionThreeKeepsTheSparseRegionAndRaftWithoutDensity)
{
    SetValue(m_Tree, "Raft Enable", 1);
    ASSERT_EQ(Build(3, 9), 0);
    // A copy keeps the result of the build with density, since the next Build overwrites the
    // regions in m_Dpu.
    DPU dense(m_Dpu);
    SetValue(m_Tree, "Support Density", 0);
    ASSERT_EQ(Build(3, 9), 0);
    const CLayers& a = dense.m_LayerData[LMN_Sup_SparseRegion];
    const CLayers& b = Entry(LMN_Sup_SparseRegion);
    ASSERT_EQ(a.size(), b.size());
    bool bAny = false;
    for (size_t i = 0; i < a.size(); ++i)
    {
        ASSERT_EQ(a[i].m_Contours.size(), b[i].m_Contours.size()) << i;
        for (size_t k = 0; k < a[i].m_Contours.size(); ++k)
            EXPECT_EQ(static_cast<const ClipperLib::Path&>(a[i].m_Contours[k]),
                      static_cast<const ClipperLib::Path&>(b[i].m_Contours[k]));
        // Guards against a comparison of nothing but empty layers.
        bAny = bAny || !a[i].m_Contours.empty();
    }
    EXPECT_TRUE(bAny);
    // The mode-0 raft is the same outline.
    for (size_t i = 0; i < 4; ++i)
    {
        const CLayer& ra = dense.m_LayerData[LMN_ScanPath][i];
        const CLayer& rb = Layer(LMN_ScanPath, i);
        ASSERT_EQ(ra.m_Contours.size(), rb.m_Contours.size());
        // Two empty rafts would be equal as well, so the raft has to be there.
        ASSERT_FALSE(ra.m_Contours.empty());
        for (size_t k = 0; k < ra.m_Contours.size(); ++k)
            EXPECT_EQ(static_cast<const ClipperLib::Path&>(ra.m_Contours[k]),
                      static_cast<const ClipperLib::Path&>(rb.m_Contours[k]));
    }
}

// Layer 3 of a 20 mm cube with made-up support regions beside it.
class LayerPathTest : public RegionTest
{
protected:
    void Prepare(double x0)
    {
        ASSERT_EQ(Build(2, 6), 0);
        // Assigning a fresh CLayer below also drops its height, so it is read from the
        // preprocessed layer and put back at the end.
        const double h = Layer(LMN_Preprocess, 3).m_dHeight;
        CLayer& T = Layer(LMN_Sup_TopRegion, 3);
        CLayer& A = Layer(LMN_AllSupport, 3);
        T = CLayer();
        A = CLayer();
        T.m_Contours.push_back(RectContour(x0, 0, x0 + 10, 10));
        // The whole support is twice as wide as the top region. The left 10 mm become dense and
        // the right 10 mm are left for sparse lines.
        A.m_Contours.push_back(RectContour(x0, 0, x0 + 20, 10));
        T.m_dHeight = A.m_dHeight = h;
    }
    CParamTree& Tree3() { return std::next(m_Dpu.m_LayerPathParams.begin(), 3)->second; }
};

TEST_F(LayerPathTest, SparseAngleZeroTurnsBothAnglesWithTheLayer)
{
    // Set before Prepare, so that Build hands it to the trees of the layers. Later changes go
    // straight into the tree of layer 3.
    SetValue(m_Tree, "Support Hatch Angle", 20);
    Prepare(30);
    m_Dpu.SupportPath(3);
    // Lines run at minus the angle: dense at 160, sparse at 105 gives 75.
    EXPECT_NEAR(LineDirection(Layer(LMN_Support, 3), kDenseLines), 160, 0.5);
    EXPECT_NEAR(LineDirection(Layer(LMN_Support, 3), kSparseLines), 75, 0.5);

    // At 0 the sparse lines have no angle of their own and follow the dense ones.
    SetValue(Tree3(), "Support Sparse Angle", 0);
    m_Dpu.SupportPath(3);
    // 20 + 3 x 90 = 290 for both.
    EXPECT_NEAR(LineDirection(Layer(LMN_Support, 3), kDenseLines), 70, 0.5);
    // Minus 290 degrees is the same direction as 70, since 360 - 290 = 70.
    EXPECT_NEAR(LineDirection(Layer(LMN_Support, 3), kSparseLines), 70, 0.5);
    EXPECT_EQ(m_Reports.Total(), 0);
}

TEST_F(LayerPathTest, OneExtruderLeavesOutTheOutlineBelow)
{
    // The regions start inside the cube's outline of layer 2.
    Prepare(15);
    m_Dpu.SupportPath(3);
    const double dOuter = 20.0;
    // The dense region spans x 15 to 25 and the cube ends at 20, so only the part beyond 20 may be
    // hatched.
    EXPECT_GT(MinX(Layer(LMN_Support, 3), kDenseLines), dOuter);
    EXPECT_GT(MinX(Layer(LMN_Support, 3), kSparseLines), dOuter);

    // With this set, the outline below is no longer taken off, and the dense lines start near x =
    // 15 again.
    SetValue(Tree3(), "Extruder 2", 1);
    m_Dpu.SupportPath(3);
    EXPECT_LT(MinX(Layer(LMN_Support, 3), kDenseLines), 16);
    EXPECT_EQ(m_Reports.Total(), 0);
}

TEST_F(SupportRegionTest, VersionThreeHatchesTheClippedBodies)
{
    ASSERT_EQ(Build(3, 7), 0);
    const CLayers& B = Entry(LMN_Sup_BodyRegion);
    const CLayers& O = Entry(LMN_Outer);
    bool bSparse = false;
    for (size_t i = 0; i < Layers(); ++i)
    {
        // The bodies never run through the post.
        EXPECT_NEAR(AreaOf(B[i], Entry(LMN_Preprocess)[i], kBooleanIntersection), 0, 0.05) << i;
        // The sparse region is held against the outer outline, the bodies above against the
        // preprocessed one. The 0.05 mm^2 leaves room for rounding along shared edges.
        const CLayer& SP = Layer(LMN_Sup_SparseRegion, i);
        EXPECT_NEAR(AreaOf(SP, O[i], kBooleanIntersection), 0, 0.05) << i;
        bSparse = bSparse || HasFlag(Layer(LMN_Support, i), kSparseLines);
    }
    // Regions alone are not enough: at least one layer has to carry sparse lines made from them.
    EXPECT_TRUE(bSparse);
    // Directly under the post nothing stands: layer 20 (z 4.2) has the
    // body around the post.
    EXPECT_GT(Area(B[20]), 300.0);
    EXPECT_EQ(m_Reports.Total(), 0);
}
}  // namespace
