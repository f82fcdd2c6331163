/*
 * Checks how CLayer::Boolean combines two layers, and how AccumulateLayers and PropagateRegions
 * apply it through whole stacks. Operands are axis-aligned squares in units of 1/1000 mm, so a
 * result can be checked by the signed areas of its contours, in mm^2, holes being negative.
 * Results are often pre-filled, or are themselves an operand, to show that old contents neither
 * survive nor disturb the calculation. An AssertRecorder in scope counts the reports raised while
 * it lives, which tells a silent empty result from a reported failure.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "geometry/path.h"
#include "tests/geometry/layer_fixtures.h"
#include "tests/support/assert_recorder.h"

namespace
{
// Refreshes each contour's measures before reading its area, which is why the layer is taken as
// non-const. Sorting makes the comparison independent of the order in which the library returns
// contours, and puts holes first because their areas are negative.
std::vector<double> SortedAreas(CLayer& layer)
{
    std::vector<double> areas;
    for (CContour& c : layer.m_Contours)
    {
        c.UpdateInfo();
        areas.push_back(c.GetArea_Double(false));
    }
    std::sort(areas.begin(), areas.end());
    return areas;
}

TEST(LayerBoolean, ShortcutsForEmptyOperands)
{
    const CLayer square = LayerOf({Square(0, 0, 1000, true, CONTOUR_PROFILE)}, 1.0);
    CLayer emptyA;
    // Differs from the square's 1.0 and the result's initial 9.0, so the height check tells which
    // layer the height came from.
    emptyA.m_dHeight = 3.0;
    enum Outcome
    {
        kCopyOfA,
        kCopyOfB,
        kNoContours,
    };
    struct Case
    {
        int nType;
        bool bEmptyA;
        Outcome outcome;
    };
    const Case cases[] = {
        {kBooleanUnion, true, kCopyOfB},           {kBooleanUnion, false, kCopyOfA},
        {kBooleanDifference, true, kNoContours},   {kBooleanDifference, false, kCopyOfA},
        {kBooleanIntersection, true, kNoContours}, {kBooleanIntersection, false, kNoContours},
    };
    for (const Case& c : cases)
    {
        const CLayer& a = c.bEmptyA ? emptyA : square;
        // The conditional yields a temporary, a copy of the square or an empty layer, and binding
        // it to the const reference keeps it alive until the end of the iteration.
        const CLayer& b = c.bEmptyA ? square : CLayer();
        // Two leftover squares: if Boolean did not clear the result, the checks for no contours or
        // for exactly one would fail.
        CLayer result = LayerOf({Square(5, 5, 10), Square(6, 6, 10)}, 9.0);
        EXPECT_EQ(CLayer::Boolean(result, a, b, c.nType, kFillPositive), 1);
        // The height follows the first operand even where the contours come from the second: an
        // empty first operand united with the square gives 3.0, not 1.0.
        EXPECT_EQ(result.m_dHeight, a.m_dHeight) << c.nType;
        if (c.outcome == kNoContours)
        {
            EXPECT_TRUE(result.m_Contours.empty()) << c.nType;
            continue;
        }
        const CLayer& source = c.outcome == kCopyOfA ? a : b;
        ASSERT_EQ(result.m_Contours.size(), 1u);
        EXPECT_EQ(result.m_Contours[0], source.m_Contours[0]);
        // Copied as it is, without the library: the flags stay.
        EXPECT_EQ(result.m_Contours[0].m_nContourFlag, CONTOUR_PROFILE);
    }
    // Exclusive or has no shortcut: the result comes from the library.
    CLayer result;
    CLayer::Boolean(result, square, CLayer(), kBooleanXor, kFillPositive);
    ASSERT_EQ(result.m_Contours.size(), 1u);
    EXPECT_EQ(result.m_Contours[0].m_nContourFlag, 0);
    EXPECT_DOUBLE_EQ(SortedAreas(result)[0], 1.0);
}

TEST(LayerBoolean, OperandsOfOnlyDegenerateContoursGiveAnEmptyResultWithoutAReport)
{
    // Contours of one point each: non-empty layers, so no shortcut applies,
    // but nothing the clipping library can take.
    CContour dot;
    dot.push_back({5, 5});
    const CLayer dots = LayerOf({dot, dot});
    for (int nType : {kBooleanUnion, kBooleanDifference, kBooleanIntersection, kBooleanXor})
    {
        AssertRecorder recorder;
        // Starts with a square, so an empty result proves that it was cleared even though no path
        // reached the library.
        CLayer result = LayerOf({Square(0, 0, 10)});
        EXPECT_EQ(CLayer::Boolean(result, dots, dots, nType, kFillPositive), 1);
        EXPECT_TRUE(result.m_Contours.empty()) << nType;
        EXPECT_EQ(recorder.Total(), 0) << nType;
    }
}

TEST(LayerBoolean, UnionAndDifferenceThroughTheLibrary)
{
    const CLayer a = LayerOf({Square(0, 0, 10000)}, 0.4);
    const CLayer b = LayerOf({Square(5000, 5000, 10000)});
    CLayer united;
    CLayer::Boolean(united, a, b, kBooleanUnion, kFillPositive);
    ASSERT_EQ(united.m_Contours.size(), 1u);
    EXPECT_TRUE(united.m_Contours[0].IsClosed());
    // The 10 mm squares overlap in 5 x 5 mm: 100 + 100 - 25 = 175.
    EXPECT_EQ(SortedAreas(united), std::vector<double>{175.0});
    EXPECT_EQ(united.m_Contours[0].m_nDirection, LoopDirection::Outer);
    EXPECT_EQ(united.m_dHeight, 0.4);

    CLayer holed;
    CLayer::Boolean(holed, a, LayerOf({Square(3000, 3000, 4000)}), kBooleanDifference,
                    kFillPositive);
    // The 4 mm square lies wholly inside, so the outline keeps its full 100 and the cut appears as
    // a separate hole of -16.
    EXPECT_EQ(SortedAreas(holed), (std::vector<double>{-16.0, 100.0}));
}

TEST(LayerBoolean, OpenSubjectLineClippedByASquare)
{
    // The line passes right through the square, 5 mm beyond it on both sides, so both ends must be
    // cut at x = 0 and x = 10000.
    const CLayer line = LayerOf({Polyline({{-5000, 5000}, {15000, 5000}})});
    const CLayer square = LayerOf({Square(0, 0, 10000)});
    CLayer inside;
    CLayer::Boolean(inside, line, square, kBooleanIntersection, kFillPositive);
    ASSERT_EQ(inside.m_Contours.size(), 1u);
    ClipperLib::Path piece = inside.m_Contours[0];
    // The direction of a clipped open piece is not part of what is tested, so it is turned to run
    // from left to right first.
    if (piece.front().X > piece.back().X)
        std::reverse(piece.begin(), piece.end());
    EXPECT_EQ(piece, (ClipperLib::Path{{0, 5000}, {10000, 5000}}));  // no repeated first point
}

TEST(LayerBoolean, ResultMayBeAnOperand)
{
    CLayer a = LayerOf({Square(0, 0, 10000)}, 0.2);
    CLayer b = LayerOf({Square(5000, 0, 10000)}, 0.6);
    // The squares share a 5 x 10 mm strip: 100 + 100 - 50 = 150. Clearing the result before
    // reading the first operand would lose half of the input.
    CLayer::Boolean(a, a, b, kBooleanUnion, kFillPositive);
    EXPECT_EQ(SortedAreas(a), std::vector<double>{150.0});

    CLayer c = LayerOf({Square(0, 0, 10000)}, 0.2);
    // Here the result is the second operand. Only the left 5 x 10 mm of c remains, and the height
    // 0.2 is that of c, replacing b's own 0.6.
    CLayer::Boolean(b, c, b, kBooleanDifference, kFillPositive);
    EXPECT_EQ(SortedAreas(b), std::vector<double>{50.0});
    EXPECT_EQ(b.m_dHeight, 0.2);

    // Union of an empty first operand into the second: the copy is itself,
    // at the first operand's height.
    CLayer empty;
    empty.m_dHeight = 0.8;
    CLayer::Boolean(b, empty, b, kBooleanUnion, kFillPositive);
    EXPECT_EQ(b.m_dHeight, 0.8);
    EXPECT_EQ(b.m_Contours.size(), 1u);
}

TEST(LayerBoolean, LibraryExceptionIsReportedAndLeavesThePathOut)
{
    // Far beyond the library's coordinate range: adding the path throws.
    constexpr int64_t kFar = int64_t(1) << 62;
    const CContour far = Polyline({{0, 0}, {kFar, 0}, {kFar, kFar}, {0, 0}});
    for (int nKind : {kBooleanIntersection, kBooleanUnion})
    {
        AssertRecorder recorder;
        CLayer result;
        EXPECT_EQ(CLayer::Boolean(result, LayerOf({far}), LayerOf({Square(0, 0, 10000)}), nKind,
                                  kFillPositive),
                  1);
        // One report carries the library's own message, and the call still returns 1: the
        // exception does not leave Boolean.
        EXPECT_EQ(recorder.Count("clipping library: Coordinate outside allowed range"), 1);
        EXPECT_EQ(recorder.Total(), 1);
        // Only the square went in: nothing to intersect, the square united.
        EXPECT_EQ(SortedAreas(result),
                  nKind == kBooleanUnion ? std::vector<double>{100.0} : std::vector<double>{});
    }
}

// Makes n layers at heights 0.2, 0.4, 0.6 and so on, with a 10 mm square in the layers whose index
// is listed and no contours in the others.
CLayers Stack(size_t n, const std::vector<size_t>& withSquare)
{
    CLayers stack(n);
    for (size_t i = 0; i < n; ++i)
    {
        stack[i].m_dHeight = 0.2 * static_cast<double>(i + 1);
        if (std::count(withSquare.begin(), withSquare.end(), i))
            stack[i].m_Contours.push_back(Square(0, 0, 10000));
    }
    return stack;
}

TEST(LayerStacks, AccumulateLayersWithAShift)
{
    // Overhang: the layer above minus this layer grown.
    CLayers model = Stack(3, {0, 1, 2});
    CLayers grown;
    model.Offset(&grown, -1.0, true, 0);  // stands in for a grown model
    CLayers overhang;
    // The shifts 1 and 0 pick the operands' layers: result layer 0 is model[1] minus grown[0].
    // With an offset of -1 the latter is an 8 mm square, so a frame remains, 100 outside and -64
    // inside.
    EXPECT_EQ(
        overhang.AccumulateLayers(model, grown, kBooleanDifference, kFillPositive, 1, 0, true), 1);
    ASSERT_EQ(overhang.size(), 3u);
    EXPECT_EQ(SortedAreas(overhang[0]), (std::vector<double>{-64.0, 100.0}));
    EXPECT_EQ(overhang[1].m_Contours.size(), 2u);
    EXPECT_DOUBLE_EQ(overhang[0].m_dHeight, 0.4);  // the first operand's
    // The top layer has nothing above it.
    EXPECT_TRUE(overhang[2].m_Contours.empty());
    EXPECT_EQ(overhang[2].m_dHeight, 0.0);

    // The result as an operand: from the top, each layer unites with the
    // finished layer above it.
    CLayers carried = Stack(4, {3});
    // With shifts 0 and 1, layer i becomes its own union with layer i + 1. Only the order from the
    // top carries the square down to layer 0; from the bottom up, just layer 2 would receive it.
    carried.AccumulateLayers(carried, carried, kBooleanUnion, kFillPositive, 0, 1, false);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(carried[i].m_Contours.size(), 1u) << i;
}

TEST(LayerStacks, PropagateRegionsFromTheTop)
{
    const CLayers overhang = Stack(4, {3});
    const CLayers grownModel = Stack(4, {});
    CLayers support;
    // The first stack is the result itself, read with shift 1. Layer i is therefore source[i]
    // united with the finished support[i + 1], then reduced by grownModel[i], which also needs the
    // order from the top.
    const CLayers* stacks[] = {&support, &grownModel};
    const int types[] = {kBooleanUnion, kBooleanDifference};
    const int fills[] = {kFillPositive, kFillPositive};
    const int shifts[] = {1, 0};
    CLayers source = overhang;
    EXPECT_EQ(source.PropagateRegions(support, 2, stacks, types, fills, shifts, false), 1);
    ASSERT_EQ(support.size(), 4u);
    for (size_t i = 0; i < 4; ++i)
    {
        ASSERT_EQ(support[i].m_Contours.size(), 1u) << i;
        EXPECT_EQ(SortedAreas(support[i]), std::vector<double>{100.0});
    }
    EXPECT_DOUBLE_EQ(support[0].m_dHeight, 0.2);

    // A grown model in layer 1 cuts the support there and below it.
    const CLayers model = Stack(4, {1});
    CLayers cut;
    const CLayers* cutStacks[] = {&cut, &model};
    source.PropagateRegions(cut, 2, cutStacks, types, fills, shifts, false);
    EXPECT_EQ(cut[3].m_Contours.size(), 1u);
    EXPECT_EQ(cut[2].m_Contours.size(), 1u);
    // The model's square equals the support arriving from layer 2, so the difference is empty.
    // Layer 0 then inherits nothing, although the model has no contour there.
    EXPECT_TRUE(cut[1].m_Contours.empty());
    EXPECT_TRUE(cut[0].m_Contours.empty());

    AssertRecorder recorder;
    CLayers shorter(2);
    // A result that already has layers, but fewer than the source's four, is refused: 0 is
    // returned, one report is made and its layers stay as they were. The empty result above was
    // resized instead.
    EXPECT_EQ(source.PropagateRegions(shorter, 2, stacks, types, fills, shifts, false), 0);
    EXPECT_EQ(recorder.Count("result.size() >= nCount"), 1);
    EXPECT_TRUE(shorter[0].m_Contours.empty());
}
}  // namespace
