/*
 * Holds the shared printer settings and checks the 32-bit segment decoding against a 64-bit sum.
 * DecodeSegments adds up the 32-bit results and uses DecodesExactly to note whether a record
 * differed.
 */
#include "tests/PathPlan/motion_fixtures.h"

const float kTestAxisScales[8] = {100, 100, 400, 100, 100, 100, 100, 100};
const float kTestMaxSpeed[4] = {150, 150, 20, 1000};
const float kTestAcceleration[4] = {1000, 1000, 1000, 10000};
const double kTestStepsPerMm[4] = {100, 100, 400, 100};

int64_t ExactSegmentSteps(int16_t nStart, int16_t nChange, uint16_t nPeriods)
{
    const int64_t sum =
        int64_t{nStart} * nPeriods + int64_t{nChange} * nPeriods * (nPeriods - 1) / 2;
    // Rounds down for negative sums too, where plain division would round towards zero: -1 gives
    // -1, not 0. With start 512, change 256 and 4 periods the sum is 2048 + 1536 = 3584, which is
    // 7 steps.
    return sum >= 0 ? sum / 512 : -((-sum + 511) / 512);
}

bool DecodesExactly(const MotionCmd& cmd)
{
    const SegmentFields f = ReadSegmentFields(cmd);
    return DecodeSegmentAxis(f.nStartX, f.nChangeX, f.nPeriods) ==
               ExactSegmentSteps(f.nStartX, f.nChangeX, f.nPeriods) &&
           DecodeSegmentAxis(f.nStartY, f.nChangeY, f.nPeriods) ==
               ExactSegmentSteps(f.nStartY, f.nChangeY, f.nPeriods) &&
           DecodeSegmentAxis(f.nStartA, f.nChangeA, f.nPeriods) ==
               ExactSegmentSteps(f.nStartA, f.nChangeA, f.nPeriods);
}

DecodedSegments DecodeSegments(const std::vector<MotionCmd>& cmds, int32_t clock)
{
    DecodedSegments d;
    for (const MotionCmd& cmd : cmds)
    {
        if (cmd.CmdType != SEGMENTCOMMAND)
            continue;
        const SegmentFields f = ReadSegmentFields(cmd);
        // Once set, the flag stays set for the whole program.
        d.bWrapped = d.bWrapped || !DecodesExactly(cmd);
        d.x += DecodeSegmentAxis(f.nStartX, f.nChangeX, f.nPeriods);
        d.y += DecodeSegmentAxis(f.nStartY, f.nChangeY, f.nPeriods);
        d.a += DecodeSegmentAxis(f.nStartA, f.nChangeA, f.nPeriods);
        d.seconds += static_cast<double>(f.nPeriods) * f.nTicks / clock;
        ++d.nRecords;
        // Running totals from a start at 0, not the lengths of single records.
        d.ends.emplace_back(d.x, d.y);
    }
    return d;
}
