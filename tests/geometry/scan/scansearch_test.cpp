// The search indexes of the scan-path builder against the plain scans they
// replace: same contour, same position, same tie winner, while contours are
// taken, emptied, rotated and appended as a run does.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "geometry/scan/scanpathbuilder.h"
#include "geometry/scan/scansearch.h"
#include "tests/geometry/layer_fixtures.h"
#include "tests/support/assert_recorder.h"

namespace
{
// Contours on a coarse grid, so that exact ties are common: closed squares
// of either orientation, open polylines, a few empty ones.
std::vector<CContour> GridContours(std::mt19937& random, int nCount)
{
    std::uniform_int_distribution<int> cell(0, 40);
    std::uniform_int_distribution<int> kind(0, 9);
    std::vector<CContour> contours;
    for (int i = 0; i < nCount; ++i)
    {
        const int64_t x = cell(random) * 500;
        const int64_t y = cell(random) * 500;
        const int k = kind(random);
        if (k == 0)
            contours.emplace_back();
        else if (k <= 3)
            contours.push_back(Polyline({{x, y}, {x + 1000, y + 500}, {x + 500, y + 1500}}));
        else
            contours.push_back(Square(x, y, 500 * (1 + k % 3), k % 2 == 0, CONTOUR_PROFILE));
    }
    return contours;
}

ClipperLib::IntPoint GridPoint(std::mt19937& random)
{
    std::uniform_int_distribution<int> cell(-2, 44);
    return {cell(random) * 500, cell(random) * 500};
}

void ExpectSamePos(const ScanPos& a, const ScanPos& b, int nStep)
{
    EXPECT_EQ(a.nContourIdx, b.nContourIdx) << "step " << nStep;
    EXPECT_EQ(a.nPointIdx, b.nPointIdx) << "step " << nStep;
    EXPECT_EQ(a.dPos, b.dPos) << "step " << nStep;
}
}  // namespace

TEST(ScanSearch, NearestContourIndexPicksAsThePlainScan)
{
    AssertRecorder reports;
    for (unsigned nSeed = 1; nSeed <= 4; ++nSeed)
    {
        std::mt19937 random(nSeed);
        CScanPathBuilder builder;
        builder.m_Layer = LayerOf(GridContours(random, 300));
        builder.m_Layer.UpdateInfo();
        std::vector<CContour>& contours = builder.m_Layer.m_Contours;
        // The list in a shuffled order, one contour named twice.
        std::vector<CTopoNode> list;
        for (uint64_t i = 0; i < contours.size(); ++i)
            list.emplace_back(i, 1);
        std::shuffle(list.begin(), list.end(), random);
        list.push_back(list[list.size() / 2]);

        NearestContourIndex index(contours, list);
        std::vector<CTopoNode> remaining = list;
        std::vector<size_t> positions(list.size());
        for (size_t i = 0; i < positions.size(); ++i)
            positions[i] = i;
        std::uniform_int_distribution<size_t> any(0, contours.size() - 1);
        ClipperLib::IntPoint p = GridPoint(random);
        for (int nStep = 0;; ++nStep)
        {
            const ScanPos plain = builder.FindNearest(remaining, p);
            size_t nPos = 0;
            ScanPos fast;
            const bool bFound = index.FindNearest(p, nPos, fast);
            ASSERT_EQ(bFound, plain.nContourIdx != ScanPos::kNoContour) << "step " << nStep;
            if (!bFound)
                break;
            ExpectSamePos(fast, plain, nStep);
            // The index's position is the first remaining node of that
            // contour, as TakeNode would take it.
            const auto it =
                std::find_if(remaining.begin(), remaining.end(),
                             [&](const CTopoNode& n) { return n.nIdx == plain.nContourIdx; });
            ASSERT_NE(it, remaining.end());
            ASSERT_EQ(positions[static_cast<size_t>(it - remaining.begin())], nPos);
            positions.erase(positions.begin() + (it - remaining.begin()));
            remaining.erase(it);
            index.Remove(nPos);
            // What joints do meanwhile: empty another contour, or rotate one
            // to start at a new vertex on its first edge.
            CContour& other = contours[any(random)];
            if (nStep % 7 == 0)
                other.clear();
            else if (nStep % 5 == 0 && other.IsClosed())
                other.StartAt(0, 0.37, 10.0);
            p = nStep % 3 == 0 ? GridPoint(random) : contours[plain.nContourIdx].back();
            contours[plain.nContourIdx].clear();
        }
    }
    EXPECT_EQ(reports.Total(), 0);
}

TEST(ScanSearch, JointSearchIndexFindsAsThePlainScan)
{
    AssertRecorder reports;
    for (unsigned nSeed = 1; nSeed <= 4; ++nSeed)
    {
        std::mt19937 random(nSeed);
        CScanPathBuilder builder;
        builder.m_Layer = LayerOf(GridContours(random, 200));
        std::vector<CContour>& contours = builder.m_Layer.m_Contours;
        builder.m_CurOuterTree = CTopoNode(0, 1);
        for (uint64_t i = 1; i < 150; ++i)
            builder.m_CurOuterTree.childs.emplace_back(i, 2);
        // A child that is not a profile with children of its own: they are
        // candidates too, right after it.
        contours[20].m_nContourFlag = 0x2;
        builder.m_CurOuterTree.childs[19].childs = {{160, 3}, {161, 3}};

        JointSearchIndex index;
        index.Reset();
        std::uniform_int_distribution<uint64_t> anyChild(1, 149);
        std::uniform_int_distribution<int> radius(1, 8);
        uint64_t nNext = 170;
        for (int nStep = 0; nStep < 400; ++nStep)
        {
            // Remainders appended to the region now and then.
            if (nStep % 50 == 0 && nNext < contours.size())
                builder.m_CurOuterTree.childs.emplace_back(nNext++, 2);
            index.Sync(builder.m_CurOuterTree, contours);
            const uint64_t nExclude = anyChild(random);
            std::vector<CTopoNode> candidates;
            builder.FlattenChildren(builder.m_CurOuterTree, candidates);
            const auto self = std::find_if(candidates.begin(), candidates.end(),
                                           [&](const CTopoNode& n) { return n.nIdx == nExclude; });
            if (self != candidates.end())
                candidates.erase(self);

            const ClipperLib::IntPoint p = GridPoint(random);
            const int64_t nMax = radius(random) * 400;
            ScanPos plain, fast;
            const bool bPlain = builder.NearestOnSegments(candidates, p, plain, nMax);
            const bool bFast = index.Nearest(contours, p, nMax, nExclude, fast);
            ASSERT_EQ(bFast, bPlain) << "step " << nStep;
            if (bPlain)
                ExpectSamePos(fast, plain, nStep);
            if (nStep % 3 == 0)
                contours[anyChild(random)].clear();
        }
    }
    // The flattening reports the non-profile child that has children.
    EXPECT_GT(reports.Count("node.childs.empty()"), 0);
    EXPECT_EQ(reports.Total(), reports.Count("node.childs.empty()"));
}

TEST(ScanSearch, RefPointIndexNearestDistance)
{
    std::mt19937 random(3);
    std::uniform_int_distribution<int64_t> coordinate(-300000, 300000);
    std::vector<ClipperLib::IntPoint> points;
    for (int i = 0; i < 500; ++i)
        points.emplace_back(coordinate(random), coordinate(random));
    RefPointIndex index;
    index.Build(points);
    for (int i = 0; i < 500; ++i)
    {
        const ClipperLib::IntPoint p(coordinate(random), coordinate(random));
        double dBest = 1e10;
        for (const ClipperLib::IntPoint& q : points)
        {
            const auto dx = static_cast<double>(q.X - p.X);
            const auto dy = static_cast<double>(q.Y - p.Y);
            dBest = std::min(dBest, dx * dx + dy * dy);
        }
        EXPECT_EQ(index.MinDistance2(p, 1e10), dBest);
    }
    RefPointIndex empty;
    empty.Build({});
    EXPECT_EQ(empty.MinDistance2({0, 0}, 1e10), 1e10);
}
