#pragma once

// The printer settings that the converter and estimate tests, benchmarks and
// fuzz targets use, and the exact decoding of SEGMENTCOMMAND records to check
// the printer's 32-bit rule against.

#include <cstdint>
#include <utility>
#include <vector>

#include "PathPlan/MotionCmd.h"

// Axis scales of a conversion (steps per mm of the eight axes: Z 400, the
// others 100) and the clock (ticks per second).
extern const float kTestAxisScales[8];
constexpr int32_t kTestClock = 20000000;
// Speed limits (mm/s), accelerations (mm/s^2) and steps per mm of X, Y, Z and
// A for a program's time estimate.
extern const float kTestMaxSpeed[4];
extern const float kTestAcceleration[4];
extern const double kTestStepsPerMm[4];

// The exact displacement (steps) of one axis of a record, in 64 bits.
int64_t ExactSegmentSteps(int16_t nStart, int16_t nChange, uint16_t nPeriods);
// Whether the printer's 32-bit decoding gives every axis of a SEGMENTCOMMAND
// its exact displacement.
bool DecodesExactly(const MotionCmd& cmd);

// What the SEGMENTCOMMAND records of a program add up to.
struct DecodedSegments
{
    int64_t x = 0, y = 0, a = 0;  // steps
    double seconds = 0.0;
    size_t nRecords = 0;
    bool bWrapped = false;  // a record whose 32-bit decoding differs from the exact one
    std::vector<std::pair<int64_t, int64_t>> ends;  // x, y after each record
};
DecodedSegments DecodeSegments(const std::vector<MotionCmd>& cmds, int32_t clock = kTestClock);
