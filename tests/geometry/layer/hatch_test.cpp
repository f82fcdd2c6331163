// Hatching: scan-line crossings, short segments, joining by the boundary
// walk and by limited links.

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <set>
#include <tuple>

#include "geometry/layer/hatch.h"
#include "tests/geometry/layer_fixtures.h"
#include "tests/support/assert_recorder.h"

namespace
{
constexpr double kMinLen = 0.01;  // the test commands' minimum length

std::vector<int64_t> XsOf(const CHatch& hatch, const HatchLine& line)
{
    std::vector<int64_t> xs;
    for (int64_t key : line.second)
        xs.push_back(hatch.CrossingX(key));
    return xs;
}

const HatchLine* LineAt(const std::vector<HatchLine>& lines, int64_t y)
{
    for (const HatchLine& line : lines)
    {
        if (line.first == y)
            return &line;
    }
    return nullptr;
}

// The fill segments of the built lines as (y, x0, x1).
using Segment = std::tuple<int64_t, int64_t, int64_t>;
std::multiset<Segment> FillSegments(const CHatch& hatch)
{
    std::multiset<Segment> segments;
    for (const HatchLine& line : hatch.m_Lines)
    {
        const std::vector<int64_t> xs = XsOf(hatch, line);
        for (size_t i = 0; i + 1 < xs.size(); i += 2)
            segments.insert({line.first, xs[i], xs[i + 1]});
    }
    return segments;
}

// Every fill segment must be traversed by exactly one result path: as two
// consecutive points on its line, in either direction.
void ExpectEachSegmentOnce(const std::multiset<Segment>& segments, const CLayer& result)
{
    std::map<Segment, int> seen;
    for (const CContour& c : result.m_Contours)
    {
        EXPECT_TRUE(c.m_nContourFlag & CONTOUR_HATCH);
        for (size_t i = 1; i < c.size(); ++i)
        {
            if (c[i].Y != c[i - 1].Y)
                continue;
            const Segment s{c[i].Y, std::min(c[i].X, c[i - 1].X), std::max(c[i].X, c[i - 1].X)};
            if (segments.count(s))
                ++seen[s];
        }
    }
    for (const Segment& s : segments)
        EXPECT_EQ(seen[s], 1) << "segment y " << std::get<0>(s) << " x " << std::get<1>(s);
}

CLayer HatchAll(CHatch& hatch, const CLayer& layer, double dSpace,
                std::multiset<Segment>* pSegments = nullptr)
{
    hatch.Build(layer, dSpace, kMinLen);
    if (pSegments)
        *pSegments = FillSegments(hatch);
    CLayer result;
    hatch.ToContours(result);
    for (const HatchLine& line : hatch.m_Lines)
        EXPECT_TRUE(line.second.empty()) << "line " << line.first << " not consumed";
    return result;
}

ClipperLib::Path Points(std::initializer_list<ClipperLib::IntPoint> points)
{
    return ClipperLib::Path(points);
}

// A block with a notch in its bottom edge that reaches above line 0.
CContour NotchedBlock()
{
    return Polyline({{0, -500},
                     {2000, -500},
                     {2000, 500},
                     {3000, 500},
                     {3000, -500},
                     {5000, -500},
                     {5000, 3000},
                     {0, 3000},
                     {0, -500}});
}

// Points as comparable pairs, for sets of paths.
using PointList = std::vector<std::pair<int64_t, int64_t>>;
PointList ListOf(const ClipperLib::Path& path)
{
    PointList list;
    for (const ClipperLib::IntPoint& p : path)
        list.emplace_back(p.X, p.Y);
    return list;
}
}  // namespace

TEST(Hatch, SquareLinesAndCrossings)
{
    AssertRecorder reports;
    CLayer layer = LayerOf({Square(0, 0, 10000)});
    CHatch hatch;
    hatch.Build(layer, 1.0, kMinLen);
    ASSERT_TRUE(hatch.UsesPackedKeys());
    ASSERT_EQ(hatch.m_Lines.size(), 15u);
    EXPECT_EQ(hatch.m_Lines.front().first, -2000);
    EXPECT_EQ(hatch.m_Lines.back().first, 12000);
    for (const HatchLine& line : hatch.m_Lines)
    {
        const bool bInside = line.first >= 0 && line.first < 10000;
        const std::vector<int64_t> expected =
            bInside ? std::vector<int64_t>{0, 10000} : std::vector<int64_t>{};
        EXPECT_EQ(XsOf(hatch, line), expected) << "y " << line.first;
    }
    // Crossings point at their own point in the loop of their contour.
    ASSERT_EQ(hatch.m_Loops.size(), 1u);
    for (const HatchLine& line : hatch.m_Lines)
    {
        for (int64_t key : line.second)
        {
            EXPECT_EQ(HL_GetContourIdx(key), 0u);
            EXPECT_EQ(hatch.m_Loops[0][HL_GetPointIdx(key)],
                      ClipperLib::IntPoint(HL_GetX(key), line.first));
        }
    }

    CLayer result;
    hatch.ToContours(result);
    ASSERT_EQ(result.m_Contours.size(), 1u);
    // One boustrophedon up the square; the walk past the top line keeps
    // the first boundary point it met.
    ClipperLib::Path expected{{10000, 0}, {0, 0}};
    for (int64_t y = 1000; y < 10000; y += 1000)
    {
        const bool bRight = (y / 1000) % 2 == 1;
        expected.emplace_back(bRight ? 0 : 10000, y);
        expected.emplace_back(bRight ? 10000 : 0, y);
    }
    expected.emplace_back(10000, 10000);
    EXPECT_EQ(static_cast<const ClipperLib::Path&>(result.m_Contours[0]), expected);
    EXPECT_EQ(reports.Total(), 0);
}

TEST(Hatch, EdgeCasesOfCrossings)
{
    struct Case
    {
        const char* szName;
        CContour contour;
        double dSpace;
        int64_t nFirstLineY;
        std::map<int64_t, std::vector<int64_t>> crossings;  // lines with crossings
    };
    const Case cases[] = {
        // minN = -1500 / 1000 - 2 = -3 (truncated toward zero).
        {"negative coordinates",
         Rect(-1500, -1500, 1500, 1500),
         1.0,
         -3000,
         {{-1000, {-1500, 1500}}, {0, {-1500, 1500}}, {1000, {-1500, 1500}}}},
        // Vertices on lines count once, through the edge of which they are
        // the lower end; the bottom vertex gives a zero-length segment that
        // the short-segment rule removes, the top vertex none at all.
        {"diamond with vertices on lines",
         Polyline({{5000, 0}, {10000, 5000}, {5000, 10000}, {0, 5000}, {5000, 0}}),
         1.0,
         -2000,
         {{1000, {4000, 6000}},
          {2000, {3000, 7000}},
          {3000, {2000, 8000}},
          {4000, {1000, 9000}},
          {5000, {0, 10000}},
          {6000, {1000, 9000}},
          {7000, {2000, 8000}},
          {8000, {3000, 7000}},
          {9000, {4000, 6000}}}},
        // A horizontal edge on a line yields nothing of its own.
        {"horizontal edges on lines",
         Polyline({{0, 0}, {3000, 0}, {3000, 2000}, {1000, 2000}, {1000, 3000}, {0, 3000}, {0, 0}}),
         1.0,
         -2000,
         {{0, {0, 3000}}, {1000, {0, 3000}}, {2000, {0, 1000}}}},
    };
    for (const Case& c : cases)
    {
        AssertRecorder reports;
        CHatch hatch;
        hatch.Build(LayerOf({c.contour}), c.dSpace, kMinLen);
        ASSERT_FALSE(hatch.m_Lines.empty()) << c.szName;
        EXPECT_EQ(hatch.m_Lines.front().first, c.nFirstLineY) << c.szName;
        for (const HatchLine& line : hatch.m_Lines)
        {
            const auto it = c.crossings.find(line.first);
            const std::vector<int64_t> expected =
                it == c.crossings.end() ? std::vector<int64_t>{} : it->second;
            EXPECT_EQ(XsOf(hatch, line), expected) << c.szName << " y " << line.first;
        }
        std::multiset<Segment> segments = FillSegments(hatch);
        CLayer result;
        hatch.ToContours(result);
        ExpectEachSegmentOnce(segments, result);
        EXPECT_EQ(reports.Total(), 0) << c.szName;
    }
}

TEST(Hatch, SquareWithHoleEveryPairOnce)
{
    AssertRecorder reports;
    CLayer layer = LayerOf({Square(0, 0, 10000), Square(3000, 3000, 4000, false)});
    CHatch hatch;
    hatch.Build(layer, 1.0, kMinLen);
    for (const HatchLine& line : hatch.m_Lines)
    {
        const bool bThroughHole = line.first >= 3000 && line.first < 7000;
        const bool bInside = line.first >= 0 && line.first < 10000;
        EXPECT_EQ(line.second.size(), bThroughHole ? 4u : (bInside ? 2u : 0u)) << line.first;
    }
    std::multiset<Segment> segments;
    CLayer result = HatchAll(hatch, layer, 1.0, &segments);
    EXPECT_EQ(segments.size(), 14u);
    ExpectEachSegmentOnce(segments, result);
    EXPECT_GE(result.m_Contours.size(), 2u);
    EXPECT_EQ(reports.Total(), 0);
}

TEST(Hatch, PocketLeadsBackToTheSameLine)
{
    // A notch in the bottom edge: from the right segment of line 0 the
    // boundary climbs over the notch and comes down to line 0 again, where
    // the path goes on with the left segment.
    AssertRecorder reports;
    CLayer layer = LayerOf({NotchedBlock()});
    CHatch hatch;
    std::multiset<Segment> segments;
    CLayer result = HatchAll(hatch, layer, 1.0, &segments);
    ASSERT_EQ(result.m_Contours.size(), 1u);
    const ClipperLib::Path expected{{5000, 0},    {3000, 0}, {3000, 500}, {2000, 500},
                                    {2000, 0},    {0, 0},    {0, 1000},   {5000, 1000},
                                    {5000, 2000}, {0, 2000}, {0, 3000}};
    EXPECT_EQ(static_cast<const ClipperLib::Path&>(result.m_Contours[0]), expected);
    ExpectEachSegmentOnce(segments, result);
    EXPECT_EQ(reports.Total(), 0);
}

TEST(Hatch, ShortSegmentRule)
{
    struct Case
    {
        std::vector<int64_t> xs;
        int nMinLen;
        std::vector<int64_t> expected;
        int nOddReports;
    };
    const Case cases[] = {
        {{0, 100}, 100, {}, 0},                      // a segment of the minimum goes
        {{0, 101}, 100, {0, 101}, 0},                // a longer one stays
        {{0, 1000, 1050, 2000}, 100, {0, 2000}, 0},  // a short gap merges
        {{0, 1000, 1100, 2000}, 100, {0, 2000}, 0},  // a gap of the minimum merges
        {{0, 1000, 1101, 2000}, 100, {0, 1000, 1101, 2000}, 0},
        {{0, 50, 1000, 2000}, 100, {1000, 2000}, 0},      // a short first segment goes
        {{0, 30, 60, 2000}, 100, {60, 2000}, 0},          // the cursor goes on after a pair
        {{2000, 0, 1050, 1000}, 100, {0, 2000}, 0},       // sorted first
        {{-1000, -10, 10, 1000}, 100, {-1000, 1000}, 0},  // negative x
        {{0, 1000, 3000}, 100, {0, 1000}, 1},             // odd: the last is dropped
    };
    for (const Case& c : cases)
    {
        AssertRecorder reports;
        CHatch hatch;
        hatch.m_Lines.resize(1);
        for (size_t i = 0; i < c.xs.size(); ++i)
            hatch.m_Lines[0].second.push_back(c.xs[i] * (int64_t{1} << 40) +
                                              static_cast<int64_t>(i));
        hatch.RemoveShortSegments(c.nMinLen);
        EXPECT_EQ(XsOf(hatch, hatch.m_Lines[0]), c.expected) << "case " << c.xs.size();
        EXPECT_EQ(reports.Count("!(hls.size()&1)"), c.nOddReports);
    }
    // The same rule through CHatchLines::Build: two rectangles 0.05 mm apart
    // on the same lines merge, a 0.05 mm wide sliver disappears.
    CLayer layer =
        LayerOf({Rect(0, 0, 1000, 2500), Rect(1050, 0, 2000, 2500), Rect(3000, 0, 3050, 2500)});
    CHatchLines lines;
    lines.Build(layer, 1.0, 0.1);
    const HatchLine* pLine = LineAt(lines, 1000);
    ASSERT_NE(pLine, nullptr);
    EXPECT_EQ(pLine->second, (std::vector<int64_t>{0, 2000}));
}

TEST(Hatch, AddHatchPathsPeriods)
{
    struct Case
    {
        int n;
        ClipperLib::Path expected;
    };
    ClipperLib::Path boustrophedon;
    for (int64_t y = 0; y < 10000; y += 1000)
    {
        const bool bRight = (y / 1000) % 2 == 0;
        boustrophedon.emplace_back(bRight ? 0 : 10000, y);
        boustrophedon.emplace_back(bRight ? 10000 : 0, y);
    }
    // Only even line numbers are drawn; odd lines are touched at the
    // position and keep the direction.
    const ClipperLib::Path evenLines{{0, 0},        {10000, 0},    {10000, 1000}, {10000, 2000},
                                     {0, 2000},     {0, 3000},     {0, 4000},     {10000, 4000},
                                     {10000, 5000}, {10000, 6000}, {0, 6000},     {0, 7000},
                                     {0, 8000},     {10000, 8000}, {10000, 9000}};
    // A negative period works by the modulo like its positive.
    const Case cases[] = {{1, boustrophedon}, {2, evenLines}, {-2, evenLines}};
    for (const Case& c : cases)
    {
        AssertRecorder reports;
        CHatchLines lines;
        lines.Build(LayerOf({Square(0, 0, 10000)}), 1.0, kMinLen);
        CLayer result;
        result.AddHatchPaths(lines, 1.0, 5.0, c.n);
        ASSERT_EQ(result.m_Contours.size(), 1u) << c.n;
        EXPECT_TRUE(result.m_Contours[0].m_nContourFlag & CONTOUR_HATCH);
        EXPECT_EQ(static_cast<const ClipperLib::Path&>(result.m_Contours[0]), c.expected) << c.n;
        for (const HatchLine& line : lines)
            EXPECT_TRUE(line.second.empty());
        EXPECT_EQ(reports.Total(), 0);
    }
}

TEST(Hatch, AddHatchPathsLinkLimitAndPeriodZero)
{
    // From the right end of line 0 the next line's pair ends 500 units to
    // the left: a link of 500 needs a maximum above 0.5 mm.
    struct Case
    {
        double dMaxLink;
        int n;
        std::vector<ClipperLib::Path> expected;
        int nPeriodReports;
    };
    const Case cases[] = {
        {0.5, 1, {Points({{0, 0}, {1000, 0}}), Points({{-5000, 1000}, {500, 1000}})}, 0},
        {0.501, 1, {Points({{0, 0}, {1000, 0}, {500, 1000}, {-5000, 1000}})}, 0},
        // A period of 0 reports and works as 1.
        {0.501, 0, {Points({{0, 0}, {1000, 0}, {500, 1000}, {-5000, 1000}})}, 1},
    };
    for (const Case& c : cases)
    {
        AssertRecorder reports;
        CHatchLines lines;
        lines.push_back({0, {0, 1000}});
        lines.push_back({1000, {-5000, 500}});
        CLayer result;
        result.AddHatchPaths(lines, 1.0, c.dMaxLink, c.n);
        ASSERT_EQ(result.m_Contours.size(), c.expected.size()) << c.dMaxLink;
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_EQ(static_cast<const ClipperLib::Path&>(result.m_Contours[i]), c.expected[i]);
        EXPECT_EQ(reports.Count("n != 0"), c.nPeriodReports);
    }
}

TEST(Hatch, SpacingBelowOneUnitGivesNothing)
{
    for (const double dSpace : {0.0, -1.0, 0.0009})
    {
        AssertRecorder reports;
        CLayer layer = LayerOf({Square(0, 0, 10000)});
        CHatch hatch;
        hatch.Build(layer, dSpace, kMinLen);
        EXPECT_TRUE(hatch.m_Lines.empty());
        CLayer result;
        hatch.ToContours(result);
        EXPECT_TRUE(result.m_Contours.empty());
        CHatchLines lines;
        EXPECT_TRUE(lines.Build(layer, dSpace, kMinLen).empty());
        CHatchLines valid;
        valid.Build(layer, 1.0, kMinLen);
        result.AddHatchPaths(valid, dSpace, 5.0, 1);
        EXPECT_TRUE(result.m_Contours.empty());
        EXPECT_EQ(reports.Count("nSpace > 0"), 3) << dSpace;
    }
    // Layers without points give no lines and no report.
    AssertRecorder reports;
    CHatch hatch;
    hatch.Build(LayerOf({CContour(), CContour()}), 1.0, kMinLen);
    EXPECT_TRUE(hatch.m_Lines.empty());
    hatch.Build(CLayer(), 1.0, kMinLen);
    EXPECT_TRUE(hatch.m_Lines.empty());
    EXPECT_EQ(reports.Total(), 0);
}

TEST(Hatch, HugeSpacingLeavesTheLineThroughZero)
{
    // Beyond the range of unit coordinates every spacing leaves only the
    // line y = 0 among the points; huge and infinite ones must give what a
    // spacing of 1000 mm gives, without overflowing the line arithmetic.
    const CLayer layer = LayerOf({Rect(-5000, -5000, 5000, 5000)});
    auto crossingsOf = [](const CHatch& hatch)
    {
        std::map<int64_t, std::vector<int64_t>> crossings;
        for (const HatchLine& line : hatch.m_Lines)
        {
            if (!line.second.empty())
                crossings[line.first] = XsOf(hatch, line);
        }
        return crossings;
    };
    CHatch reference;
    reference.Build(layer, 1e6, kMinLen);
    const std::map<int64_t, std::vector<int64_t>> expected = crossingsOf(reference);
    ASSERT_EQ(expected, (std::map<int64_t, std::vector<int64_t>>{{0, {-5000, 5000}}}));
    CLayer referencePaths;
    reference.ToContours(referencePaths);
    ASSERT_EQ(referencePaths.m_Contours.size(), 1u);
    for (const double dSpace : {1e7, 1e300, std::numeric_limits<double>::infinity()})
    {
        AssertRecorder reports;
        CHatch hatch;
        hatch.Build(layer, dSpace, kMinLen);
        EXPECT_EQ(crossingsOf(hatch), expected) << dSpace;
        CLayer paths;
        hatch.ToContours(paths);
        ASSERT_EQ(paths.m_Contours.size(), 1u) << dSpace;
        EXPECT_EQ(static_cast<const ClipperLib::Path&>(paths.m_Contours[0]),
                  static_cast<const ClipperLib::Path&>(referencePaths.m_Contours[0]))
            << dSpace;
        CHatchLines lines;
        lines.Build(layer, dSpace, kMinLen);
        CLayer linked;
        linked.AddHatchPaths(lines, dSpace, 5 * dSpace, 1);
        ASSERT_EQ(linked.m_Contours.size(), 1u) << dSpace;
        EXPECT_EQ(static_cast<const ClipperLib::Path&>(linked.m_Contours[0]),
                  (ClipperLib::Path{{-5000, 0}, {5000, 0}}))
            << dSpace;
        EXPECT_EQ(reports.Total(), 0) << dSpace;
    }
}

TEST(Hatch, BeyondThePackedLimits)
{
    // A layer 9 m to the right needs the wide keys; its paths are the paths
    // of the same layer at the origin, moved.
    constexpr int64_t kShift = 9000000;
    std::vector<CContour> near = {Square(0, 0, 10000), Square(3000, 3000, 4000, false),
                                  NotchedBlock()};
    std::vector<CContour> far = near;
    for (CContour& c : far)
    {
        for (ClipperLib::IntPoint& p : c)
            p.X += kShift;
    }
    AssertRecorder reports;
    CHatch nearHatch, farHatch;
    CLayer nearResult = HatchAll(nearHatch, LayerOf(near), 0.7);
    CLayer farResult = HatchAll(farHatch, LayerOf(far), 0.7);
    EXPECT_TRUE(nearHatch.UsesPackedKeys());
    EXPECT_FALSE(farHatch.UsesPackedKeys());
    ASSERT_EQ(farResult.m_Contours.size(), nearResult.m_Contours.size());
    for (size_t i = 0; i < farResult.m_Contours.size(); ++i)
    {
        ClipperLib::Path moved = farResult.m_Contours[i];
        for (ClipperLib::IntPoint& p : moved)
            p.X -= kShift;
        EXPECT_EQ(moved, static_cast<const ClipperLib::Path&>(nearResult.m_Contours[i])) << i;
    }

    // More closed contours than the contour field holds: a lattice of
    // 65,537 small squares, one line through each.
    constexpr int kColumns = 256;
    constexpr int kSquares = 65537;
    std::vector<CContour> lattice;
    lattice.reserve(kSquares);
    std::set<PointList> expected;
    for (int i = 0; i < kSquares; ++i)
    {
        const int64_t x = (i % kColumns) * 1000;
        const int64_t y = (i / kColumns) * 1000;
        lattice.push_back(Rect(x, y - 100, x + 600, y + 500));
        expected.insert(ListOf({{x + 600, y}, {x, y}, {x, y + 500}}));
    }
    CHatch latticeHatch;
    CLayer latticeResult = HatchAll(latticeHatch, LayerOf(std::move(lattice)), 1.0);
    EXPECT_FALSE(latticeHatch.UsesPackedKeys());
    std::set<PointList> got;
    for (const CContour& c : latticeResult.m_Contours)
        got.insert(ListOf(c));
    EXPECT_EQ(latticeResult.m_Contours.size(), static_cast<size_t>(kSquares));
    EXPECT_EQ(got, expected);
    EXPECT_EQ(reports.Total(), 0);
}
