/*
 * Checks the two structures built over a layer's contours: the nesting tree of BuildTopology and
 * the list of BuildRegions, in which closed outer profiles own the contours they contain and the
 * rest goes to a second list. Small hand-made layers fix the indices, levels and order of the
 * nodes. Random layers are then built both ways, by the tested methods and by slower plain
 * searches, and the flattened trees must be equal. Nodes refer to contours by index, so they have
 * meaning only together with the layer they were built from.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>

#include "geometry/path.h"
#include "tests/geometry/layer_fixtures.h"
#include "tests/support/assert_recorder.h"

namespace
{
// Selects contours with either of the two lowest flag bits, so those flagged 0x2 take part and
// those flagged only 0x4 do not.
constexpr int kProfileMask = 3;

// A tree as (index, level) pairs, depth first, with a marker per end of a
// child list, so that two trees compare equal exactly when they are equal.
void Flatten(const CTopoNode& node, std::vector<int64_t>& out)
{
    out.push_back(static_cast<int64_t>(node.nIdx));
    out.push_back(node.nLevel);
    for (const CTopoNode& child : node.childs)
        Flatten(child, out);
    // Without the marker, a node with two children and a chain of three nodes could give the same
    // list if their levels were equal.
    out.push_back(-1);
}

std::vector<int64_t> Flat(const CTopoNode& node)
{
    std::vector<int64_t> out;
    Flatten(node, out);
    return out;
}

TEST(ContourTopology, OuterHoleIsland)
{
    // The contours are stored out of nesting order: index 1 contains 2, which contains 0. The tree
    // must come from the geometry, not from the positions in the layer.
    CLayer layer = LayerOf({Square(4000, 4000, 2000, true, CONTOUR_PROFILE),
                            Square(0, 0, 10000, true, CONTOUR_PROFILE),
                            Square(2000, 2000, 6000, false, CONTOUR_PROFILE | CONTOUR_INNER)});
    EXPECT_EQ(layer.BuildTopology(layer.m_Topology, kProfileMask), 3);
    const CTopoNode& root = layer.m_Topology;
    EXPECT_TRUE(root.IsRoot());
    ASSERT_EQ(root.childs.size(), 1u);
    const CTopoNode& outer = root.childs[0];
    EXPECT_EQ(outer.nIdx, 1u);
    EXPECT_EQ(outer.nLevel, 1);
    ASSERT_EQ(outer.childs.size(), 1u);
    EXPECT_EQ(outer.childs[0].nIdx, 2u);
    EXPECT_EQ(outer.childs[0].nLevel, 2);
    ASSERT_EQ(outer.childs[0].childs.size(), 1u);
    EXPECT_EQ(outer.childs[0].childs[0].nIdx, 0u);
    EXPECT_EQ(outer.childs[0].childs[0].nLevel, 3);
    // CountNodes includes the root, so it is one more than the three contours that BuildTopology
    // reports as placed.
    EXPECT_EQ(root.CountNodes(), 4);

    CTopoNode regions, others;
    EXPECT_EQ(layer.BuildRegions(regions, others, kProfileMask), 3);
    ASSERT_EQ(regions.childs.size(), 2u);
    EXPECT_EQ(regions.childs[0].nIdx, 0u);  // the island is smaller
    EXPECT_EQ(regions.childs[0].nLevel, CTopoNode::kRegionOwner);
    EXPECT_TRUE(regions.childs[0].childs.empty());
    EXPECT_EQ(regions.childs[1].nIdx, 1u);
    // The hole belongs to the outer square around it. The island is also inside that square, but
    // it is an owner itself and so is not listed as a member.
    ASSERT_EQ(regions.childs[1].childs.size(), 1u);
    EXPECT_EQ(regions.childs[1].childs[0].nIdx, 2u);
    EXPECT_EQ(regions.childs[1].childs[0].nLevel, CTopoNode::kRegionMember);
    EXPECT_TRUE(others.childs.empty());
}

TEST(ContourTopology, SiblingsOpenContoursAndSelection)
{
    CContour open = Polyline({{1000, 1000}, {5000, 5000}, {9000, 1000}});
    open.m_nContourFlag = CONTOUR_PROFILE | CONTOUR_UNCLOSED;
    // By index: 0 is the outer square, 1 and 2 are identical, 3 is the open line, 4 is the fill
    // square, 5 falls outside the mask and 6 is empty. That leaves five to place.
    CLayer layer = LayerOf({Square(0, 0, 10000, true, CONTOUR_PROFILE),
                            Square(2000, 2000, 1000, true, CONTOUR_PROFILE),
                            Square(2000, 2000, 1000, true, CONTOUR_PROFILE), open,
                            Square(3000, 1500, 500, true, 0x2), Square(3000, 1500, 500, true, 0x4),
                            CContour()});
    layer.m_Contours.back().m_nContourFlag = CONTOUR_PROFILE;  // empty: left out
    AssertRecorder recorder;
    EXPECT_EQ(layer.BuildTopology(layer.m_Topology, kProfileMask), 5);
    EXPECT_EQ(recorder.Total(), 0);
    const CTopoNode& outer = layer.m_Topology.childs.at(0);
    EXPECT_EQ(outer.nIdx, 0u);
    // Identical boxes are siblings; the open contour is a child too, and the
    // fill square inside its box is not placed below it.
    std::vector<uint64_t> children;
    for (const CTopoNode& child : outer.childs)
    {
        children.push_back(child.nIdx);
        EXPECT_TRUE(child.childs.empty());
    }
    // Siblings follow the left edge of their boxes: 1000 for the open line, 2000 for both
    // identical squares, in index order, and 3000 for the fill square.
    EXPECT_EQ(children, (std::vector<uint64_t>{3, 1, 2, 4}));

    // In the region list the open piece stays unclaimed; the fill contour
    // is claimed by the outer profile.
    CTopoNode regions, others;
    // The five are three owners, one member and one unclaimed contour. Owners are listed from
    // small to large, which puts the outer square last.
    EXPECT_EQ(layer.BuildRegions(regions, others, kProfileMask), 5);
    ASSERT_EQ(others.childs.size(), 1u);
    EXPECT_EQ(others.childs[0].nIdx, 3u);
    EXPECT_EQ(others.childs[0].nLevel, CTopoNode::kUnclaimed);
    ASSERT_EQ(regions.childs.size(), 3u);
    EXPECT_EQ(regions.childs[2].nIdx, 0u);
    ASSERT_EQ(regions.childs[2].childs.size(), 1u);
    EXPECT_EQ(regions.childs[2].childs[0].nIdx, 4u);
}

TEST(ContourTopology, EmptySelection)
{
    CLayer layer = LayerOf({Square(0, 0, 1000, true, 0x4)});
    CTopoNode root(5, 2);
    // The root starts with an index, a level and a child of its own, so the checks below show that
    // a build resets it even when nothing is selected.
    root.childs.emplace_back(1, 3);
    EXPECT_EQ(layer.BuildTopology(root, kProfileMask), 0);
    EXPECT_TRUE(root.IsRoot());
    EXPECT_EQ(root.nLevel, 0);
    EXPECT_TRUE(root.childs.empty());
    CTopoNode regions, others;
    others.childs.emplace_back(0, 3);
    EXPECT_EQ(CLayer().BuildRegions(regions, others, kProfileMask), 0);
    EXPECT_TRUE(regions.childs.empty());
    EXPECT_TRUE(others.childs.empty());
}

// The region list as the plain search makes it: every owner tests every
// smaller contour still unclaimed.
void ReferenceRegions(CLayer& layer, CTopoNode& regions, CTopoNode& others, int nMask)
{
    regions = CTopoNode();
    others = CTopoNode();
    std::vector<uint64_t> entries;
    // The order is from small to large, so the innermost owner chooses first and a contour goes to
    // the tightest profile around it. With an island, its hole and the outer square, the island
    // becomes an owner, the hole is passed over, and the outer square then claims the hole.
    layer.SortBySize(entries, nMask);
    for (size_t v = 0; v < entries.size(); ++v)
    {
        CContour& c = layer.m_Contours[entries[v]];
        if (!(c.IsClosed() && c.IsOuterProfile()))
            continue;
        regions.childs.emplace_back(entries[v], 1);
        // INT_MAX marks an entry as used, as an owner here or as a member below, so that no
        // contour is listed twice.
        entries[v] = INT_MAX;
        for (size_t u = 0; u < v; ++u)
        {
            if (entries[u] == INT_MAX)
                continue;
            CContour& c0 = layer.m_Contours[entries[u]];
            // An open contour is never claimed, even when it lies inside an owner; it ends up in
            // the second list.
            if (c0.m_nContourFlag & CONTOUR_UNCLOSED)
                continue;
            // The box test comes first as the cheap one and must be strict, so contours with equal
            // boxes do not own each other. One point is then enough to decide.
            if (c.GetBoundBox().StrictlyContains(c0.GetBoundBox()) && c.IsPointInside(c0.front()))
            {
                regions.childs.back().childs.emplace_back(entries[u], 2);
                entries[u] = INT_MAX;
            }
        }
    }
    for (uint64_t idx : entries)
    {
        if (idx != INT_MAX)
            others.childs.emplace_back(idx, 3);
    }
}

// Random layers of nested and overlapping rectangles of both orientations,
// some open, some of another kind, with many equal coordinates.
CLayer RandomLayer(std::mt19937& random, int nContours)
{
    std::uniform_int_distribution<int> coord(0, 40);
    std::uniform_int_distribution<int> kind(0, 9);
    CLayer layer;
    for (int i = 0; i < nContours; ++i)
    {
        int x0 = coord(random), x1 = coord(random), y0 = coord(random), y1 = coord(random);
        // Rectangles without width or height are skipped, so the layer may hold fewer contours
        // than asked for.
        if (x0 == x1 || y0 == y1)
            continue;
        const int k = kind(random);
        // Coordinates are multiples of 500 from 0 to 20000, coarse enough for many edges to
        // coincide. The draw k sets the kind: 0, 3, 6 and 9 reverse the orientation, 9 also
        // changes the flag, 8 is opened and 7 is emptied below.
        CContour c = Rect(std::min(x0, x1) * 500, std::min(y0, y1) * 500, std::max(x0, x1) * 500,
                          std::max(y0, y1) * 500, k % 3 != 0, k == 9 ? 0x2 : CONTOUR_PROFILE);
        if (k == 8)
        {
            // Dropping the repeated first point is what opens the loop; the flag has to be set to
            // agree with it.
            c.pop_back();  // open
            c.m_nContourFlag |= CONTOUR_UNCLOSED;
        }
        if (k == 7)
            c.clear();
        layer.m_Contours.push_back(std::move(c));
    }
    // The measures are refreshed once all contours are final, because the builds compare their
    // boxes.
    layer.UpdateInfo();
    return layer;
}

TEST(ContourTopology, IndexedBuildsMatchThePlainSearches)
{
    // The fixed seed makes a failing round repeatable, and the generator runs on between rounds,
    // so each gets a different layer.
    std::mt19937 random(7);
    for (int nRound = 0; nRound < 30; ++nRound)
    {
        CLayer layer = RandomLayer(random, 150);
        AssertRecorder recorder;
        CTopoNode tree;
        layer.BuildTopology(tree, kProfileMask);
        CTopoNode reference;
        std::vector<uint64_t> order;
        // The plain tree is made by inserting contours one at a time in order of their left edges.
        // The comparison includes sibling order, so this order matters.
        layer.SortByBoxMinX(order, kProfileMask);
        for (uint64_t idx : order)
        {
            // Empty contours are left out here because BuildTopology leaves them out as well.
            if (!layer.m_Contours[idx].empty())
                layer.InsertToTopology(idx, reference);
        }
        EXPECT_EQ(Flat(tree), Flat(reference)) << nRound;

        CTopoNode regions, others, refRegions, refOthers;
        layer.BuildRegions(regions, others, kProfileMask);
        ReferenceRegions(layer, refRegions, refOthers, kProfileMask);
        EXPECT_EQ(Flat(regions), Flat(refRegions)) << nRound;
        EXPECT_EQ(Flat(others), Flat(refOthers)) << nRound;
        EXPECT_EQ(recorder.Count("!(nTotal & 0x01)"), 0);
    }
}
}  // namespace
