/*
 * Checks how the engine turns a sliced region into profile rings, an infill area, brim rings and
 * an outline for supports. A test edits the settings tree, calls Build, then reads the named layer
 * lists and compares contour counts, flags, IDs and distances from the outline. The mesh, tree,
 * engine and report recorder belong to the fixture, so changes to the tree or mesh must come
 * before Build, and a loop over cases has to reset what an earlier round left. Lengths are set in
 * mm, while contours are measured in thousandths of a mm.
 */
#include <gtest/gtest.h>

#include "engine/contourpath.h"
#include "tests/engine/region_fixtures.h"

namespace
{
// Offsets truncate to units and simplify within the chord error.
constexpr int64_t kSlack = 3;

// How far inside (negative: outside) the 20 mm cube's outline a contour
// lies, in units, from its box; the same on every side.
int64_t InsetOf(const CContour& c)
{
    // Only min.X is returned; the three checks tie the other sides to it, so a contour that is off
    // centre fails here. A box from 250 to 19750 gives 250, and one from -600 to 20600 gives -600.
    const _BoundBox2<ClipperLib::IntPoint> box = BoxOf(c);
    EXPECT_NEAR(box.min.X, box.min.Y, kSlack);
    EXPECT_NEAR(20000 - box.max.X, box.min.X, kSlack);
    EXPECT_NEAR(20000 - box.max.Y, box.min.Y, kSlack);
    return box.min.X;
}

class ProfileTest : public RegionTest
{
protected:
    // These widths give the distances expected below: the first ring lies half of 0.5 mm inside
    // the outline, 250 units. A test that assigns a new m_Tree loses both values.
    void SetUp() override
    {
        SetValue(m_Tree, "Profile Width", 0.5);
        SetValue(m_Tree, "Inner Profile Width", 0.4);
    }
    static constexpr size_t kMiddle = 50;
};

TEST_F(ProfileTest, ThreeRingsAndTheInfillAreaInside)
{
    SetValue(m_Tree, "Profile Number", 3);
    ASSERT_EQ(Build(2, 5), 0);
    const CLayer& pre = Layer(LMN_Preprocess, kMiddle);
    ASSERT_EQ(CountContours(pre), 1u);
    EXPECT_NEAR(InsetOf(pre.m_Contours[0]), 0, kSlack);
    EXPECT_DOUBLE_EQ(pre.m_dHeight, 10.1);

    const CLayer& rings = Layer(LMN_Profiles, kMiddle);
    ASSERT_EQ(CountContours(rings), 3u);
    // Half the outer width is 250. The next ring lies half of each width further in, 250 + 250 +
    // 200 = 700, and the third a full inner width beyond that, 700 + 400 = 1100.
    const int64_t nInsets[] = {250, 700, 1100};
    const int nFlags[] = {CONTOUR_PROFILE, CONTOUR_INFILL, CONTOUR_INFILL};
    const int nIDs[] = {100, 200, 200};
    for (size_t k = 0; k < 3; ++k)
    {
        EXPECT_NEAR(InsetOf(rings.m_Contours[k]), nInsets[k], kSlack) << k;
        EXPECT_EQ(rings.m_Contours[k].m_nContourFlag, nFlags[k]);
        EXPECT_EQ(rings.m_Contours[k].m_nContourID, nIDs[k]);
    }
    const CLayer& area = Layer(LMN_Hatch_AllRegion, kMiddle);
    ASSERT_EQ(CountContours(area), 1u);
    // The third ring's inner edge is at 1100 + 200 = 1300, so the infill area reaches 80 units
    // under that ring and the two overlap.
    EXPECT_NEAR(InsetOf(area.m_Contours[0]), 1220, kSlack);
    EXPECT_EQ(area.m_Contours[0].m_nContourFlag, CONTOUR_OUTLINE);
    EXPECT_EQ(area.m_Contours[0].m_nContourID, 0);

    // The outline for supports: the gap 0.3 plus half a support line.
    const CLayer& out = Layer(LMN_Outer, kMiddle);
    ASSERT_EQ(CountContours(out), 1u);
    EXPECT_NEAR(InsetOf(out.m_Contours[0]), -600, kSlack);
    EXPECT_EQ(out.m_Contours[0].m_nContourFlag, CONTOUR_OUTLINE);
    EXPECT_EQ(m_Reports.Total(), 0);
}

TEST_F(ProfileTest, NegativeNumberAlternatesOneAndTwoRings)
{
    SetValue(m_Tree, "Profile Number", -1);
    ASSERT_EQ(Build(2, 5), 0);
    EXPECT_EQ(CountContours(Layer(LMN_Profiles, 0)), 1u);
    EXPECT_EQ(CountContours(Layer(LMN_Profiles, 1)), 2u);
    EXPECT_EQ(CountContours(Layer(LMN_Profiles, 2)), 1u);
}

TEST_F(ProfileTest, NarrowRegionStopsTheRings)
{
    // 1 mm wide: the first ring leaves 0.5 mm, the second nothing.
    m_Mesh = MakeBlock(0, 0, 0, 1, 20, 20);
    SetValue(m_Tree, "Profile Number", 3);
    ASSERT_EQ(Build(2, 5), 0);
    // A second ring would lie 250 + 450 = 700 units in from both long sides, past the middle of a
    // region 1000 units wide, so the rings stop at one. InsetOf doesn't fit here, since it assumes
    // a 20 mm square.
    EXPECT_EQ(CountContours(Layer(LMN_Profiles, kMiddle)), 1u);
    EXPECT_EQ(CountContours(Layer(LMN_Hatch_AllRegion, kMiddle)), 0u);
}

TEST_F(ProfileTest, ZeroRingsLeaveTheRegionForInfill)
{
    SetValue(m_Tree, "Profile Number", 0);
    ASSERT_EQ(Build(2, 5), 0);
    EXPECT_EQ(CountContours(Layer(LMN_Profiles, kMiddle)), 0u);
    const CLayer& area = Layer(LMN_Hatch_AllRegion, kMiddle);
    ASSERT_EQ(CountContours(area), 1u);
    EXPECT_NEAR(InsetOf(area.m_Contours[0]), 0, kSlack);
}

// A zero in either width drops both the rings and the brim, even when the other width is usable,
// and the whole region goes to infill. The condition is reported once for each layer.
TEST_F(ProfileTest, WidthsOfZeroMakeNoRings)
{
    struct Case
    {
        const char* szItem;
        const char* szReport;
    };
    for (const Case& c :
         {Case{"Profile Width", "dWidth0 > 0"}, Case{"Inner Profile Width", "dWidth1 > 0"}})
    {
        // A new tree restores the width that the round before set to zero; the report count
        // likewise has to start from nothing.
        m_Tree = MakeModelOnlyTree();
        SetValue(m_Tree, "Profile Number", 3);
        SetValue(m_Tree, "First Layer Brim", 2);
        SetValue(m_Tree, c.szItem, 0);
        m_Reports.Clear();
        ASSERT_EQ(Build(2, 5), 0) << c.szItem;
        EXPECT_EQ(m_Reports.Count(c.szReport), static_cast<int>(Layers())) << c.szItem;
        // Layer 0 is where a brim would appear; the middle layer has only ordinary rings to lose.
        for (size_t i : {size_t{0}, kMiddle})
        {
            EXPECT_EQ(CountContours(Layer(LMN_Profiles, i)), 0u) << c.szItem << i;
            const CLayer& area = Layer(LMN_Hatch_AllRegion, i);
            ASSERT_EQ(CountContours(area), 1u) << c.szItem;
            EXPECT_NEAR(InsetOf(area.m_Contours[0]), 0, kSlack);
        }
    }
}

TEST_F(ProfileTest, CountsFromADamagedFileEndInTime)
{
    // Rings too narrow to move, as many as an int holds; a brim as wide.
    SetValue(m_Tree, "Profile Width", 0.0015);
    // Half the outer width is 0.75 units, which truncates to no move. The second step, half of
    // each width, is 0.001 mm, one unit.
    SetValue(m_Tree, "Inner Profile Width", 0.0005);
    SetValue(m_Tree, "Profile Number", 2147483647);
    SetValue(m_Tree, "First Layer Brim", 2147483647);
    m_Mesh = MakeBlock(0, 0, 0, 20, 20, 0.2);
    ASSERT_EQ(Build(2, 5), 0);
    ASSERT_EQ(Layers(), 1u);
    // A third ring would move by 0.0005 mm, half a unit, so the rings end there instead of running
    // on to 2147483647. With a single layer in the mesh, each report is expected once.
    EXPECT_EQ(m_Reports.Count("bMoves && \"a further ring moves less than a unit\""), 1);
    EXPECT_EQ(m_Reports.Count("b.m_nFirstLayerBrim <= kMaxBrimRings"), 1);
    // The first ring on the outline, the second a unit inside, then the
    // brim's rings.
    EXPECT_EQ(CountContours(Layer(LMN_Profiles, 0)), 2u + 1000u);
}

TEST_F(ProfileTest, AnInsetOfLessThanAUnitKeepsTheRegion)
{
    // 0.25 - 0.4995 / 2: the first ring lies on the outline.
    SetValue(m_Tree, "Profile Tolerance", 0.4995);
    // The first inset is 0.25 - 0.24975 = 0.00025 mm, a quarter of a unit. It has to count as no
    // move, not as an empty result, and the second ring then lies half of each width further in,
    // at 250 + 200 = 450.
    SetValue(m_Tree, "Profile Number", 2);
    ASSERT_EQ(Build(2, 5), 0);
    const CLayer& rings = Layer(LMN_Profiles, kMiddle);
    ASSERT_EQ(CountContours(rings), 2u);
    EXPECT_NEAR(InsetOf(rings.m_Contours[0]), 0, kSlack);
    EXPECT_NEAR(InsetOf(rings.m_Contours[1]), 450, kSlack);
}

TEST_F(ProfileTest, FuseRadiusAboveTheChordErrorClosesGaps)
{
    struct Case
    {
        double dFuse;
        size_t nRegions;
    };
    // Two blocks 0.3 mm apart; the chord error is 0.01. A negative radius
    // opens the region instead of closing it.
    for (const Case& c : {Case{0.01, 2}, Case{0.005, 2}, Case{0.5, 1}, Case{-0.5, 2}})
    {
        m_Mesh = MakeBlock(0, 0, 0, 10, 20, 20);
        // AddSubModel adds a block on each round, so the one from the round before has to go
        // first.
        m_Dpu.m_SubModels.clear();
        AddSubModel(m_Dpu, SMT_Union, 10.3, 0, 0, 20, 20, 20);
        m_Tree = MakeModelOnlyTree();
        SetValue(m_Tree, "Fuse Radius", c.dFuse);
        ASSERT_EQ(Build(2, 5), 0);
        // Closing with 0.5 grows both sides of the gap by 0.5 mm, more than the 0.15 mm each needs
        // to meet. Opening with -0.5 can't remove blocks about 10 mm wide, so two regions remain.
        EXPECT_EQ(CountContours(Layer(LMN_Preprocess, kMiddle)), c.nRegions) << c.dFuse;
    }
}

TEST_F(ProfileTest, BrimOnTheFirstLayerWithoutRaft)
{
    SetValue(m_Tree, "First Layer Brim", 2);
    ASSERT_EQ(Build(2, 5), 0);
    const CLayer& first = Layer(LMN_Profiles, 0);
    const std::vector<const CContour*> brim = WithFlag(first, CONTOUR_INFILL);
    ASSERT_EQ(brim.size(), 2u);
    // Brim rings go outward: half of the 400 wide line gives -200, and a full width more gives
    // -600. They share their flag and ID with inner rings, so the flag singles them out only while
    // the model has one profile ring.
    EXPECT_NEAR(InsetOf(*brim[0]), -200, kSlack);
    EXPECT_NEAR(InsetOf(*brim[1]), -600, kSlack);
    EXPECT_EQ(brim[0]->m_nContourID, 200);
    EXPECT_EQ(CountContours(Layer(LMN_Profiles, 1)), 1u);

    // With a raft the first layers are the raft's: no brim anywhere.
    m_Tree = MakeModelOnlyTree();
    SetValue(m_Tree, "First Layer Brim", 2);
    SetValue(m_Tree, "Raft Enable", 1);
    ASSERT_EQ(Build(2, 5), 0);
    for (const CLayer& layer : Entry(LMN_Profiles))
    {
        for (const CContour& c : layer.m_Contours)
            EXPECT_GE(InsetOf(c), 0);
    }
}

TEST_F(ProfileTest, SeparateSubModelIsCutFromTheRingsAndClippedToTheModel)
{
    AddSubModel(m_Dpu, SMT_Separate, 10, 0, 0, 30, 20, 20);
    ASSERT_EQ(Build(2, 5), 0);
    const CLayer& rings = Layer(LMN_Profiles, kMiddle);
    ASSERT_EQ(CountContours(rings), 1u);
    // The added box starts at x = 10 mm and takes that half of the model, so the model's ring
    // stops half a ring width short of the cut.
    EXPECT_NEAR(BoxOf(rings.m_Contours[0]).max.X, 10000 - 250, kSlack);
    const CLayer& area = Layer(LMN_Hatch_AllRegion, kMiddle);
    ASSERT_EQ(CountContours(area), 1u);
    EXPECT_LT(BoxOf(area.m_Contours[0]).max.X, 10000);

    const CLayer& own = Layer(AdditionLayers(LMN_Sliced, SMT_Separate), kMiddle);
    ASSERT_EQ(CountContours(own), 1u);
    EXPECT_NEAR(BoxOf(own.m_Contours[0]).min.X, 10000, kSlack);
    // The box itself reaches 30 mm, but its slice ends at the model's edge at 20 mm.
    EXPECT_NEAR(BoxOf(own.m_Contours[0]).max.X, 20000, kSlack);
    const CLayer& ownRings = Layer(AdditionLayers(LMN_Profiles, SMT_Separate), kMiddle);
    ASSERT_EQ(CountContours(ownRings), 1u);
    EXPECT_NEAR(BoxOf(ownRings.m_Contours[0]).min.X, 10000 + 250, kSlack);
    EXPECT_EQ(CountContours(Layer(AdditionLayers(LMN_Hatch_AllRegion, SMT_Separate), kMiddle)), 1u);
    // The model's outline takes in the addition's.
    EXPECT_NEAR(BoxOf(Layer(LMN_Outer, kMiddle).m_Contours[0]).max.X, 20600, kSlack);
}

TEST_F(ProfileTest, SupportAdditionWithOneExtruderIsPrintedAsSupport)
{
    SetValue(m_Tree, "Support Width", 0.6);
    AddSubModel(m_Dpu, SMT_Support, 25, 0, 0, 30, 20, 20);
    ASSERT_EQ(Build(2, 5), 0);
    const CLayer& rings = Layer(AdditionLayers(LMN_Profiles, SMT_Support), kMiddle);
    // The block lies wholly outside the model and still gets its ring: unlike the separate
    // sub-model, it isn't clipped to the model.
    ASSERT_EQ(CountContours(rings), 1u);
    EXPECT_EQ(rings.m_Contours[0].m_nContourFlag, CONTOUR_SUPPORT);
    EXPECT_EQ(rings.m_Contours[0].m_nContourID, 2000);
    // A ring of the support width.
    EXPECT_NEAR(BoxOf(rings.m_Contours[0]).min.X, 25300, kSlack);
}

TEST_F(ProfileTest, ThinWallFirstRingFollowsTheRawOutline)
{
    SetValue(m_Tree, "Thin Wall", 1);
    ASSERT_EQ(Build(2, 5), 0);
    const CLayer& rings = Layer(LMN_Profiles, kMiddle);
    ASSERT_EQ(CountContours(rings), 1u);
    EXPECT_EQ(rings.m_Contours[0].m_nContourFlag, CONTOUR_PROFILE);
    EXPECT_NEAR(InsetOf(rings.m_Contours[0]), 250, kSlack);
}
}  // namespace
