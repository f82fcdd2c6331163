/*
 * Checks the color code in two parts: the gradient maker for given step counts, then the shared
 * default table at chosen entries of its lists. Sizes are asserted before an element is read, so a
 * short list ends the test instead of being read past its end. Where assertion reports matter, an
 * AssertRecorder is created before the calls it has to watch, and its counts are compared at the
 * end. The last test asks for the table from two threads at once.
 */
#include <gtest/gtest.h>

#include <thread>

#include "foundation/ColorDef.h"
#include "tests/support/assert_recorder.h"

namespace
{
// The table's values are given to four places.
constexpr float kTolerance = 5e-5f;

// The four checks are non-fatal, so one wrong channel does not hide the others.
void ExpectColor(const ColorRGBA& color, float r, float g, float b, float a)
{
    EXPECT_NEAR(color.r, r, kTolerance);
    EXPECT_NEAR(color.g, g, kTolerance);
    EXPECT_NEAR(color.b, b, kTolerance);
    EXPECT_NEAR(color.a, a, kTolerance);
}
}  // namespace

TEST(ColorDef, GradientOfFiveSteps)
{
    AssertRecorder recorder;
    const std::vector<ColorRGBA> vColors = ColorDef::MakeGradient(5, 0.55f);
    ASSERT_EQ(vColors.size(), 5u);
    // Five steps run from pure blue at index 0 to pure red at index 4, with full green in the
    // middle; the alpha passed in reaches each entry unchanged.
    ExpectColor(vColors[0], 0.0f, 0.0f, 1.0f, 0.55f);
    ExpectColor(vColors[1], 0.0f, 0.749f, 0.22361f, 0.55f);
    ExpectColor(vColors[2], 0.5f, 1.0f, 0.0f, 0.55f);
    ExpectColor(vColors[3], 1.0f, 0.749f, 0.0f, 0.55f);
    ExpectColor(vColors[4], 1.0f, 0.0f, 0.0f, 0.55f);
    EXPECT_EQ(recorder.Total(), 0);
}

TEST(ColorDef, ShortGradientsReportAndGoOn)
{
    AssertRecorder recorder;
    // Two steps leave just the end points, blue and red; one step leaves just the blue start.
    const std::vector<ColorRGBA> vTwo = ColorDef::MakeGradient(2, 0.3f);
    ASSERT_EQ(vTwo.size(), 2u);
    ExpectColor(vTwo[0], 0.0f, 0.0f, 1.0f, 0.3f);
    ExpectColor(vTwo[1], 1.0f, 0.0f, 0.0f, 0.3f);
    const std::vector<ColorRGBA> vOne = ColorDef::MakeGradient(1, 0.3f);
    ASSERT_EQ(vOne.size(), 1u);
    ExpectColor(vOne[0], 0.0f, 0.0f, 1.0f, 0.3f);
    EXPECT_TRUE(ColorDef::MakeGradient(0, 0.3f).empty());
    EXPECT_TRUE(ColorDef::MakeGradient(-4, 0.3f).empty());
    // One report for each call above: the step counts 2, 1, 0 and -4 all break nStep>2, yet the
    // calls still return 2, 1, 0 and 0 colors.
    EXPECT_EQ(recorder.Count("nStep>2"), 4);
}

TEST(ColorDef, DefaultTable)
{
    AssertRecorder recorder;
    const ColorDef* pTable = ColorDef::GetInstance();
    ASSERT_NE(pTable, nullptr);
    // A second call has to hand out the same object, not a second table.
    EXPECT_EQ(ColorDef::GetInstance(), pTable);

    ASSERT_EQ(pTable->ModelColors.size(), 42u);
    // From the candidates 3, 17 and 24; 10 is too close to a reference.
    ExpectColor(pTable->ModelColors[0], 0.3409f, 0.3219f, 0.99f, 0.55f);
    ExpectColor(pTable->ModelColors[1], 0.0682f, 0.7727f, 0.99f, 0.55f);
    ExpectColor(pTable->ModelColors[2], 0.4959f, 0.9367f, 0.5674f, 0.55f);
    ASSERT_EQ(pTable->EntityColors.size(), pTable->ModelColors.size());
    // 41 is the last index of the 42 entries. The entity color repeats the model color's r, g and
    // b; alpha is checked against 0.55 on its own.
    ExpectColor(pTable->EntityColors[41], pTable->ModelColors[41].r, pTable->ModelColors[41].g,
                pTable->ModelColors[41].b, 0.55f);

    // The size is tied to the constant, while index 31 below needs at least 32 entries.
    ASSERT_EQ(pTable->PathColors.size(), static_cast<size_t>(ColorDef::kPathColorCount));
    ExpectColor(pTable->PathColors[0], 0.8f, 0.2f, 0.2f, 0.55f);
    ExpectColor(pTable->PathColors[15], 0.2f, 0.2f, 0.2f, 0.55f);
    ExpectColor(pTable->PathColors[16], 0.6f, 0.2f, 1.0f, 0.55f);
    ExpectColor(pTable->PathColors[31], 0.2f, 0.2f, 0.2f, 0.55f);
    ASSERT_EQ(pTable->PathHalfColors.size(), 2u);
    ExpectColor(pTable->PathHalfColors[1], 0.4f, 0.8f, 0.7f, 0.55f);

    ASSERT_EQ(pTable->GradientColors.size(), 32u);
    ExpectColor(pTable->GradientColors[0], 0.0f, 0.0f, 1.0f, 0.55f);
    ExpectColor(pTable->GradientColors[31], 1.0f, 0.0f, 0.0f, 0.55f);
    ASSERT_EQ(pTable->AxisColors.size(), 6u);
    ExpectColor(pTable->AxisColors[5], 0.1f, 0.1f, 1.0f, 0.5f);
    ASSERT_EQ(pTable->HelperColors.size(), 6u);
    ExpectColor(pTable->HelperColors[5], 0.9f, 0.2f, 0.2f, 0.5f);

    ExpectColor(pTable->SingleColors[ColorDef::kHighlight], 1.0f, 250 / 255.0f, 205 / 255.0f,
                0.55f);
    ExpectColor(pTable->SingleColors[ColorDef::kModelBase], 159 / 255.0f, 182 / 255.0f,
                205 / 255.0f, 0.4f);
    ExpectColor(pTable->SingleColors[ColorDef::kPauseLayer], 1.0f, 110 / 255.0f, 180 / 255.0f,
                1.0f);
    ExpectColor(pTable->SingleColors[ColorDef::kPathType14], 55 / 255.0f, 55 / 255.0f, 55 / 255.0f,
                0.55f);
    EXPECT_FLOAT_EQ(pTable->FadeFactor, 0.7f);
    EXPECT_EQ(recorder.Total(), 0);
}

TEST(ColorDef, FirstUseFromTwoThreadsMakesOneTable)
{
    const ColorDef* pFirst = nullptr;
    const ColorDef* pSecond = nullptr;
    // Each thread writes its own pointer, and both are read after the joins, so the test adds no
    // data race of its own.
    std::thread a([&] { pFirst = ColorDef::GetInstance(); });
    std::thread b([&] { pSecond = ColorDef::GetInstance(); });
    a.join();
    b.join();
    EXPECT_EQ(pFirst, pSecond);
    EXPECT_EQ(pFirst->ModelColors.size(), 42u);
}
