/*
 * Builds the regions of a fixture model and checks the hatch contours of chosen layers by their
 * flags, IDs, direction and spacing. A case first changes the parameter tree or adds sub-models,
 * then calls Build and reads the result through Layer, so a setting has to be in place before the
 * build. FillLines keeps the long pieces of the hatch paths, and NearPhase tests whether they lie
 * on the expected grid. Horizontal lines make that grid readable straight from y.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/contourpath.h"
#include "tests/engine/region_fixtures.h"

namespace
{
// Compared as a whole value, not bit by bit, so a contour with one flag too many fails as well.
constexpr int kSkinLines = kSkinFlag | CONTOUR_HATCH;
constexpr int kSparseLines = CONTOUR_INFILL | CONTOUR_HATCH;
// The middle of a fully dense part carries this ID too, so it does not mark the uppermost layers
// alone.
constexpr int kTopID = 1000;
constexpr int kBottomID = 1100;
constexpr int kInfillID = 1200;
// Rotations and offsets truncate to units.
constexpr int64_t kSlack = 3;

// A straight piece of a hatch path longer than 2 mm: a fill line rather
// than a step along the boundary to the next one.
struct Line
{
    // In units of 0.001 mm, like the contours they come from.
    ClipperLib::IntPoint a, b;
    int nID;
    int64_t MidX() const { return (a.X + b.X) / 2; }
    int64_t MidY() const { return (a.Y + b.Y) / 2; }
};

// Looks at neighbouring points only; the way from the last point back to the first is not counted
// as a line. Empty and one-point contours give nothing.
std::vector<Line> FillLines(const CLayer& layer)
{
    constexpr double kMinLine = 2000;
    std::vector<Line> lines;
    for (const CContour& c : layer.m_Contours)
    {
        if (!(c.m_nContourFlag & CONTOUR_HATCH))
            continue;
        for (size_t i = 1; i < c.size(); ++i)
        {
            if (PointDistance(c[i - 1], c[i]) > kMinLine)
                lines.push_back({c[i - 1], c[i], c.m_nContourID});
        }
    }
    return lines;
}

// The distance of y above the last multiple of the step, in units.
int64_t Phase(int64_t y, int64_t nStep)
{
    // The remainder takes the sign of y: -100 with a step of 1600 gives -100, which then becomes
    // 1500.
    const int64_t r = y % nStep;
    return r < 0 ? r + nStep : r;
}

bool NearPhase(int64_t y, int64_t nStep, int64_t nPhase)
{
    // Phases wrap round, so a line just below a multiple has to match as well: y 1599 with step
    // 1600 and phase 0 gives d = 1599, which is within 3 of the step.
    const int64_t d = std::llabs(Phase(y, nStep) - nPhase);
    return d <= kSlack || d >= nStep - kSlack;
}

class HatchTest : public RegionTest
{
protected:
    // A layer of sparse infill by default, outside the four solid layers at either end.
    static constexpr size_t kMiddle = 50;
    // Lines along x: their distance from the origin is their y.
    void HorizontalLines()
    {
        // Both values are needed: the first lays the lines along x, the second keeps later layers
        // from turning away from it.
        SetValue(m_Tree, "Fill Hatch Angle", 0);
        SetValue(m_Tree, "Angle Increase", 0);
    }
};

TEST_F(HatchTest, FullDensityFillsEverythingAsSkin)
{
    SetValue(m_Tree, "Infill Density", 100);
    ASSERT_EQ(Build(2, 6), 0);
    EXPECT_EQ(CountContours(Layer(LMN_Hatch_SparseRegion, kMiddle)), 0u);
    const CLayer& hatch = Layer(LMN_Hatch, kMiddle);
    ASSERT_GT(CountContours(hatch), 0u);
    for (const CContour& c : hatch.m_Contours)
    {
        EXPECT_EQ(c.m_nContourFlag, kSkinLines);
        EXPECT_EQ(c.m_nContourID, kTopID);
    }
    EXPECT_EQ(m_Reports.Total(), 0);
}

TEST_F(HatchTest, TheFirstLayerIsAllBottom)
{
    ASSERT_EQ(Build(2, 6), 0);
    const CLayer& hatch = Layer(LMN_Hatch, 0);
    ASSERT_GT(CountContours(hatch), 0u);
    for (const CContour& c : hatch.m_Contours)
    {
        EXPECT_EQ(c.m_nContourFlag, kSkinLines);
        EXPECT_EQ(c.m_nContourID, kBottomID);
    }
    EXPECT_EQ(CountContours(Layer(LMN_Hatch_SparseRegion, 0)), 0u);
    // Bottom lines lie one bottom width apart.
    EXPECT_DOUBLE_EQ(Layer(LMN_Hatch, 0).m_dHeight, 0.1);
}

TEST_F(HatchTest, TheAngleTurnsByTheIncreaseEveryLayer)
{
    // 45, 135 and 225 degrees: lines falling, rising, falling in x.
    ASSERT_EQ(Build(2, 6), 0);
    const int nSigns[] = {-1, 1, -1};
    for (size_t i = 0; i < 3; ++i)
    {
        const std::vector<Line> lines = FillLines(Layer(LMN_Hatch, i));
        ASSERT_FALSE(lines.empty()) << i;
        for (const Line& line : lines)
        {
            const int64_t dx = line.b.X - line.a.X;
            const int64_t dy = line.b.Y - line.a.Y;
            EXPECT_NEAR(std::llabs(dx), std::llabs(dy), 2 * kSlack) << i;
            // Reversing a line flips both signs, so the result does not depend on the end at which
            // the path starts.
            EXPECT_EQ((dx > 0) == (dy > 0) ? 1 : -1, nSigns[i]) << i;
        }
    }
}

TEST_F(HatchTest, FillIncreaseShiftsTheGridPerLayer)
{
    HorizontalLines();
    SetValue(m_Tree, "Fill Increase", 0.1);
    ASSERT_EQ(Build(2, 6), 0);
    // Sparse lines 0.4 / 0.25 = 1.6 mm apart, shifted by 0.7 mm on layer 7.
    for (const auto& [nLayer, nShift] : {std::pair<size_t, int64_t>{7, 700}, {6, 600}})
    {
        // Both layers lie above the four bottom skins, so their lines are sparse ones. On layer 7
        // they sit at 700, 2300, 3900 and so on.
        const std::vector<Line> lines = FillLines(Layer(LMN_Hatch, nLayer));
        ASSERT_GT(lines.size(), 5u);
        for (const Line& line : lines)
        {
            EXPECT_EQ(line.nID, kInfillID);
            EXPECT_EQ(line.a.Y, line.b.Y);
            EXPECT_TRUE(NearPhase(line.a.Y, 1600, nShift)) << nLayer << " " << line.a.Y;
        }
    }
}

TEST_F(HatchTest, SmallIslandsAreSolidOnlyWithLevelDetection)
{
    // A 3 mm column beside the cube: its infill area is below 10 mm^2.
    for (int nLevel : {1, 0})
    {
        // Each pass starts from a fresh tree and no sub-models; otherwise the second pass would
        // build two columns.
        m_Tree = MakeModelOnlyTree();
        SetValue(m_Tree, "Level Enable", nLevel);
        m_Dpu.m_SubModels.clear();
        AddSubModel(m_Dpu, SMT_Union, 25, 0, 0, 28, 3, 20);
        ASSERT_EQ(Build(2, 6), 0);
        const CLayer& sparse = Layer(LMN_Hatch_SparseRegion, kMiddle);
        bool bIslandSparse = false;
        // The column starts at x = 25 mm, so a box wholly beyond that belongs to it and not to the
        // cube. BoxOf is reached only for contours that have points.
        for (const CContour& c : sparse.m_Contours)
            bIslandSparse |= !c.empty() && BoxOf(c).min.X > 25000;
        EXPECT_EQ(bIslandSparse, nLevel == 0) << nLevel;
        bool bIslandSkin = false;
        for (const CContour& c : Layer(LMN_Hatch, kMiddle).m_Contours)
            bIslandSkin |= c.m_nContourID == kTopID && BoxOf(c).min.X > 25000;
        EXPECT_EQ(bIslandSkin, nLevel == 1) << nLevel;
    }
}

TEST_F(HatchTest, FillSubModelsOverrideTheSparseDensity)
{
    HorizontalLines();
    SetValue(m_Tree, "Infill Density", 50);
    AddSubModel(m_Dpu, SMT_Fill0, 4, 4, 0, 8, 16, 20);
    AddSubModel(m_Dpu, SMT_Fill25, 12, 4, 0, 16, 16, 20);
    ASSERT_EQ(Build(2, 6), 0);
    const CLayer& hatch = Layer(LMN_Hatch, kMiddle);
    // Nothing is printed inside the 0 % block.
    for (const CContour& c : hatch.m_Contours)
    {
        // The limits lie 0.1 mm inside the block, which leaves room for points on its boundary.
        for (const ClipperLib::IntPoint& p : c)
            EXPECT_FALSE(p.X > 4100 && p.X < 7900 && p.Y > 4100 && p.Y < 15900);
    }
    // The 25 % block: lines 4 x 0.4 mm apart; the rest 0.8 mm apart.
    size_t nInside = 0;
    bool bHalfStep = false;
    for (const Line& line : FillLines(hatch))
    {
        const bool bInside =
            line.MidX() > 12300 && line.MidX() < 15700 && line.MidY() > 4300 && line.MidY() < 15700;
        if (bInside)
        {
            ++nInside;
            EXPECT_TRUE(NearPhase(line.a.Y, 1600, 0)) << line.a.Y;
        }
        else if (line.MidX() < 3500)
        {
            EXPECT_TRUE(NearPhase(line.a.Y, 800, 0)) << line.a.Y;
            // Multiples of 1600 are multiples of 800 too, so the check above would also pass at 25
            // %. A line at 800, 2400 or 4000 proves the denser grid.
            bHalfStep |= NearPhase(line.a.Y, 1600, 800);
        }
    }
    // The window holds the multiples of 1600 from 4800 to 14400, seven rows; the bound leaves one
    // to spare.
    EXPECT_GE(nInside, 6u);
    EXPECT_TRUE(bHalfStep);
    // The sparse region keeps out of both blocks.
    for (const CContour& c : Layer(LMN_Hatch_SparseRegion, kMiddle).m_Contours)
    {
        for (const ClipperLib::IntPoint& p : c)
        {
            const bool bInY = p.Y > 4100 && p.Y < 15900;
            EXPECT_FALSE(bInY && p.X > 4100 && p.X < 7900);
            EXPECT_FALSE(bInY && p.X > 12100 && p.X < 15900);
        }
    }
}

TEST_F(HatchTest, SpecialModes)
{
    // 1: skins stay, sparse lines go; 2: no fill paths at all.
    SetValue(m_Tree, "Special Mode", 1);
    ASSERT_EQ(Build(2, 6), 0);
    EXPECT_EQ(CountContours(Layer(LMN_Hatch, kMiddle)), 0u);
    EXPECT_EQ(CountContours(Layer(LMN_Hatch_SparseRegion, kMiddle)), 0u);
    EXPECT_GT(CountContours(Layer(LMN_Hatch, Layers() - 1)), 0u);
    EXPECT_GT(CountContours(Layer(LMN_Hatch, 0)), 0u);

    // A new tree drops mode 1 before mode 2 is set.
    m_Tree = MakeModelOnlyTree();
    SetValue(m_Tree, "Special Mode", 2);
    ASSERT_EQ(Build(2, 6), 0);
    for (const CLayer& layer : Entry(LMN_Hatch))
        EXPECT_EQ(CountContours(layer), 0u);
}

TEST_F(HatchTest, TopAndBottomLayersAreSkinsTheRestSparse)
{
    ASSERT_EQ(Build(2, 6), 0);
    for (size_t i = 0; i < Layers(); ++i)
    {
        const CLayer& hatch = Layer(LMN_Hatch, i);
        const bool bSolid = i < 4 || i >= Layers() - 4;
        ASSERT_GT(CountContours(hatch), 0u) << i;
        for (const CContour& c : hatch.m_Contours)
            EXPECT_EQ(c.m_nContourFlag, bSolid ? kSkinLines : kSparseLines) << i;
    }
}
}  // namespace
