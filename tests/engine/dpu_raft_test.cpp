/*
 * Checks the raft laid under the model: how far its outline reaches past the footprint, which
 * contours, IDs and heights its layers hold, and how the lines of line mode are spaced. Most tests
 * go through Lay, which builds, swaps the footprint for a known rectangle and then calls
 * BuildRaft, so the swap has to happen between those two steps. Results are read from the scan
 * path layers, where raft outlines and raft lines differ by their flags.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <set>

#include "engine/contourpath.h"
#include "engine/dpu.h"
#include "tests/engine/engine_fixtures.h"
#include "tests/engine/region_fixtures.h"

namespace
{
constexpr int32_t kRaftLines = CONTOUR_RAFT | CONTOUR_HATCH;

// The box (mm) of the contours with the flag: x0, y0, x1, y1.
std::array<double, 4> BoxOfFlag(const CLayer& layer, int32_t nFlag)
{
    // The box starts inverted. If no contour has the flag it is returned like this, and x0 = 1e9
    // tells the caller that nothing matched.
    std::array<double, 4> b = {1e9, 1e9, -1e9, -1e9};
    for (const CContour& c : layer.m_Contours)
    {
        // The whole flag must match, so CONTOUR_RAFT picks the outlines and leaves out the lines,
        // which also carry the hatch bit.
        if (c.m_nContourFlag != nFlag)
            continue;
        for (const ClipperLib::IntPoint& p : c)
        {
            b[0] = std::min(b[0], p.X / 1000.0);
            b[1] = std::min(b[1], p.Y / 1000.0);
            b[2] = std::max(b[2], p.X / 1000.0);
            b[3] = std::max(b[3], p.Y / 1000.0);
        }
    }
    return b;
}

// A 20 mm cube with supports and raft: the plan has four raft layers and
// three support layers under the model. The footprint above the raft is
// replaced by a 40 x 20 mm rectangle before the raft is laid.
class RaftTest : public RegionTest
{
protected:
    void SetUp() override { m_Tree = MakeEngineTree(); }
    void Lay(int nVer = 2)
    {
        ASSERT_EQ(Build(nVer, 8), 0);
        // Raft layers take the indices 0 to n - 1, so n is the first layer above the raft. If the
        // ASSERT before this fails, it leaves only Lay and the calling test goes on.
        const size_t n = static_cast<size_t>(m_Dpu.m_SliceBlock.m_nRaftLayer);
        CLayer& outer = Layer(LMN_Outer, n);
        outer = CLayer();
        outer.m_Contours.push_back(RectContour(0, 0, 40, 20));
        Layer(LMN_AllSupport, n) = CLayer();
        // The support regions are emptied too, so that the rectangle alone makes up the footprint.
        for (const std::string* name : {&LMN_Sup_TopRegion, &LMN_Sup_SparseRegion})
            Layer(*name, n) = CLayer();
        m_Dpu.BuildRaft();
    }
    const CLayer& Scan(size_t i) { return Layer(LMN_ScanPath, i); }
};

TEST_F(RaftTest, NoRaftLayersNoRaft)
{
    SetValue(m_Tree, "Raft Layer", 0);
    ASSERT_EQ(Build(2, 11), 0);
    for (size_t i = 0; i < Layers(); ++i)
    {
        // Testing the bit catches raft outlines and raft lines alike.
        for (const CContour& c : Scan(i).m_Contours)
            EXPECT_EQ(c.m_nContourFlag & CONTOUR_RAFT, 0);
    }
}

TEST_F(RaftTest, AutomaticExpansionOfAFortyByTwentyFootprint)
{
    Lay();
    // d = 2 + 0.03 x 60 = 3.8: +7.6 then -3.8 mm leaves the outline 3.8 mm
    // outside the footprint.
    for (size_t i = 0; i < 4; ++i)
    {
        // The 60 is the footprint's width plus its depth, 40 + 20. The net growth moves the far
        // corner from (40, 20) to (43.8, 23.8).
        const std::array<double, 4> b = BoxOfFlag(Scan(i), CONTOUR_RAFT);
        EXPECT_NEAR(b[0], -3.8, 0.02) << i;
        EXPECT_NEAR(b[1], -3.8, 0.02) << i;
        EXPECT_NEAR(b[2], 43.8, 0.02) << i;
        EXPECT_NEAR(b[3], 23.8, 0.02) << i;
    }
    EXPECT_EQ(m_Reports.Total(), 0);
}

TEST_F(RaftTest, RaftLayersHoldOnlyRaftContours)
{
    for (int nMode : {0, 1, 2})
    {
        SetValue(m_Tree, "Raft Mode", nMode);
        Lay();
        for (size_t i = 0; i < 4; ++i)
        {
            ASSERT_FALSE(Scan(i).m_Contours.empty()) << nMode << " " << i;
            for (const CContour& c : Scan(i).m_Contours)
            {
                EXPECT_TRUE(c.m_nContourFlag == CONTOUR_RAFT || c.m_nContourFlag == kRaftLines)
                    << nMode << " " << i << " " << c.m_nContourFlag;
                EXPECT_EQ(c.m_nContourID, 3000 + static_cast<int>(i));
            }
            // Raft layer i takes its height unchanged from entry i of the plan, so exact equality
            // is right here.
            EXPECT_EQ(Scan(i).m_dHeight, std::next(m_Dpu.m_LayerPathParams.begin(), i)->first);
        }
    }
    EXPECT_EQ(m_Reports.Total(), 0);
}

TEST_F(RaftTest, LineModeRingsTheBaseLayersAtTheirOwnAngles)
{
    SetValue(m_Tree, "Raft Mode", 1);
    Lay();
    for (size_t i = 0; i < 4; ++i)
    {
        const CLayer& layer = Scan(i);
        const std::array<double, 4> ring = BoxOfFlag(layer, CONTOUR_RAFT);
        const std::array<double, 4> lines = BoxOfFlag(layer, kRaftLines);
        if (i < 2)
        {
            // One raft width (1 mm) inside the outline.
            EXPECT_NEAR(ring[0], -3.8 + 1.0, 0.02) << i;
            EXPECT_NEAR(ring[2], 43.8 - 1.0, 0.02) << i;
        }
        else
        {
            EXPECT_GT(ring[0], 1e8) << i;  // no ring
            EXPECT_NEAR(lines[0], -3.8 + 0.01, 0.35) << i;
        }
        EXPECT_LT(lines[2], 43.8) << i;
        // The base layers hatch at 90 degrees (lines along y), 1 mm wide at
        // "Support Density" 20: 5 mm apart; the others at 0 (along x), as
        // wide as the support at density 50: 1.2 mm apart.
        const bool bBase = i < 2;
        // Holds where the lines lie across their own direction: x in the base layers, y in the
        // others. The set sorts the positions and drops repeats, which the comparison of
        // neighbours below relies on.
        std::set<long long> across;
        for (const CContour& c : layer.m_Contours)
        {
            if (c.m_nContourFlag != kRaftLines)
                continue;
            for (size_t k = 1; k < c.size(); ++k)
            {
                const long long dx = c[k].X - c[k - 1].X;
                const long long dy = c[k].Y - c[k - 1].Y;
                const long long along = bBase ? dy : dx;
                const long long side = bBase ? dx : dy;
                // Lines are long and straight; the links between them run
                // along the outline.
                if (std::llabs(along) > 10000 && std::llabs(side) <= 1)
                    across.insert(bBase ? c[k].X : c[k].Y);
                // A long segment at right angles to the expected direction would mean that the
                // layer is hatched at the wrong angle.
                EXPECT_FALSE(std::llabs(side) > 10000 && std::llabs(along) <= 1) << i;
            }
        }
        ASSERT_GE(across.size(), 3u) << i;
        const double dSpace = bBase ? 5.0 : 1.2;
        for (auto it = std::next(across.begin()); it != across.end(); ++it)
        {
            const double d = static_cast<double>(*it - *std::prev(it)) / 1000;
            // The two points of one line may round 1 unit apart.
            if (d < 0.01)
                continue;
            // A gap may be a whole multiple of the spacing, because a line with no segment longer
            // than 10 mm isn't collected. At a spacing of 1.2, a gap of 2.4 gives 2 and passes,
            // while 1.8 gives 1.5 and fails.
            EXPECT_NEAR(d / dSpace, std::round(d / dSpace), 0.01) << i << " " << d;
            EXPECT_GE(d, dSpace - 0.01) << i;
        }
    }
    EXPECT_EQ(m_Reports.Total(), 0);
}

TEST_F(RaftTest, AnUnknownModeLaysTheOutline)
{
    SetValue(m_Tree, "Raft Mode", 0);
    Lay();
    // These are copies, because the second Lay builds the layers anew.
    std::vector<CLayer> outline;
    for (size_t i = 0; i < 4; ++i)
        outline.push_back(Scan(i));
    SetValue(m_Tree, "Raft Mode", 7);
    Lay();
    // Reports are counted by their text, so the string must match letter for letter, spelling
    // included.
    EXPECT_EQ(m_Reports.Count("0 && \"Unkonw raft mode, error!!\""), 1);
    for (size_t i = 0; i < 4; ++i)
    {
        ASSERT_EQ(Scan(i).m_Contours.size(), outline[i].m_Contours.size());
        for (size_t k = 0; k < outline[i].m_Contours.size(); ++k)
        {
            // The cast to the base path compares the points alone; the flag is checked separately.
            EXPECT_EQ(static_cast<const ClipperLib::Path&>(Scan(i).m_Contours[k]),
                      static_cast<const ClipperLib::Path&>(outline[i].m_Contours[k]));
            EXPECT_EQ(Scan(i).m_Contours[k].m_nContourFlag, CONTOUR_RAFT);
        }
    }
}

TEST_F(RaftTest, VersionThreeFootprintTakesTheSupportRegions)
{
    ASSERT_EQ(Build(3, 8), 0);
    const size_t n = 4;
    // Lay would empty the support regions that this footprint is made of, so the layers are set by
    // hand. The two rectangles together span 40 x 20 mm, hence the same growth of 2 + 0.03 x 60 =
    // 3.8.
    Layer(LMN_Outer, n) = CLayer();
    Layer(LMN_Sup_TopRegion, n) = CLayer();
    Layer(LMN_Sup_TopRegion, n).m_Contours.push_back(RectContour(0, 0, 10, 10));
    Layer(LMN_Sup_SparseRegion, n) = CLayer();
    Layer(LMN_Sup_SparseRegion, n).m_Contours.push_back(RectContour(30, 0, 40, 20));
    m_Dpu.BuildRaft();
    const std::array<double, 4> b = BoxOfFlag(Scan(0), CONTOUR_RAFT);
    EXPECT_NEAR(b[0], -3.8, 0.02);
    EXPECT_NEAR(b[2], 43.8, 0.02);
    EXPECT_EQ(CountContours(Layer(LMN_AllSupport, n)), 2u);
    EXPECT_EQ(m_Reports.Total(), 0);
}
}  // namespace
