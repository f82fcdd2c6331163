/*
 * Pins down the numbers that the colour class functions give for path flags, extruders and values.
 * Contour and path kinds are looked up by flag bits and shifted by extruder, gradients spread a
 * value over classes 0 to 31, and GetPathColorClass picks between such results by colour mode.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "PathPlan/ScanLayer.h"
#include "render/PathColorClass.h"
#include "tests/support/assert_recorder.h"

TEST(PathColorClass, ContourKinds)
{
    struct Case
    {
        unsigned nFlags;
        int nExtruder;
        int nClass;
    };
    // Each extruder shifts the class by 16: 0x14 gives 7 and 23, and 0x08 gives 9 for extruder 0
    // and 9 + 32 = 41 for extruder 2.
    const Case cases[] = {
        {0x01, 0, 0},  {0x21, 0, 1}, {0x02, 0, 2},  {0x52, 0, 3},  {0x12, 0, 4}, {0x04, 0, 5},
        {0x54, 0, 6},  {0x14, 0, 7}, {0x18, 0, 8},  {0x08, 0, 9},  {0x00, 0, 0}, {0x100, 0, 0},
        {0x14, 1, 23}, {0x0F, 0, 0}, {0x21, 1, 17}, {0x08, 2, 41},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetContourColorClass(c.nFlags, c.nExtruder), c.nClass)
            << std::hex << c.nFlags << " extruder " << c.nExtruder;
}

TEST(PathColorClass, PathKinds)
{
    struct Case
    {
        unsigned nFlags;
        int nExtruder;
        int nClass;
    };
    // Here the shift is 16 at most: extruder 7 turns class 8 into 24, as extruder 1 would, and a
    // negative extruder counts as 0.
    const Case cases[] = {
        {0x01, 0, 0}, {0x15, 0, 0}, {0x02, 0, 1},  {0x04, 0, 2},  {0x34, 0, 3},  {0x14, 0, 4},
        {0x48, 0, 8}, {0x58, 0, 9}, {0x08, 0, 5},  {0x38, 0, 6},  {0x18, 0, 7},  {0x4C, 0, 2},
        {0x00, 0, 0}, {0x40, 0, 0}, {0x58, 1, 25}, {0x48, 7, 24}, {0x02, -3, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetPathTypeColorClass(c.nFlags, c.nExtruder), c.nClass)
            << std::hex << c.nFlags << " extruder " << c.nExtruder;
}

TEST(PathColorClass, GradientSteps)
{
    struct Case
    {
        double dValue;
        int nClass;
    };
    // The range from 20 to 51 makes steps of 1, rounded to the nearest: 35.5 is 15.5 steps up and
    // gives 16. Values outside, even infinite ones, end at 0 or 31, and NaN gives 0.
    for (const Case& c : {Case{20, 0}, Case{20.49, 0}, Case{20.5, 1}, Case{51, 31}, Case{100, 31},
                          Case{10, 0}, Case{35.5, 16}, Case{3e38, 31}, Case{-3e38, 0},
                          Case{std::numeric_limits<double>::infinity(), 31}, Case{std::nan(""), 0}})
        EXPECT_EQ(GetGradientColorClass(c.dValue, 20, 51), c.nClass) << c.dValue;
}

TEST(PathColorClass, EmptyRangesAreReportedAndGiveClassZero)
{
    AssertRecorder recorder;
    EXPECT_EQ(GetGradientColorClass(30, 20, 20), 0);
    EXPECT_EQ(GetGradientColorClass(30, 20, 10), 0);
    EXPECT_EQ(GetGradientColorClass(3e38, 0, 0), 0);
    // A NaN bound makes the step NaN, which is not above 0 either, so it is reported like an empty
    // range.
    EXPECT_EQ(GetGradientColorClass(30, std::nan(""), 10), 0);
    EXPECT_EQ(recorder.Count("step>0 && \"The value range is invalid!\""), 4);
    // The value is some 1e303 steps up, far beyond an int, so it must be limited before it is
    // converted.
    EXPECT_EQ(GetGradientColorClass(30, 0, 1e-300), 31) << "tiny but positive";
    EXPECT_EQ(recorder.Total(), 4);
}

TEST(PathColorClass, PathClassByMode)
{
    CScanPath path;
    path.m_nPathFlag = 0x58;
    path.m_nExtruder = 1;
    path.m_fSpeed = 35.5f;
    path.m_nTemperature = 210;
    // Modes 0 and 1 both give the path kind, 9 + 16 = 25. Mode 2 grades the speed, 15.5 steps up,
    // and mode 3 the temperature, 10 steps above 200; an unknown mode gives 0.
    EXPECT_EQ(GetPathColorClass(path, 0, 20, 51), 25);
    EXPECT_EQ(GetPathColorClass(path, 1, 20, 51), 25);
    EXPECT_EQ(GetPathColorClass(path, 2, 20, 51), 16);
    EXPECT_EQ(GetPathColorClass(path, 3, 200, 231), 10);
    EXPECT_EQ(GetPathColorClass(path, 255, 20, 51), 14);
    EXPECT_EQ(GetPathColorClass(path, 7, 20, 51), 0);
    path.m_fSpeed = 3e38f;
    EXPECT_EQ(GetPathColorClass(path, 2, 0, 10), 31);
}
