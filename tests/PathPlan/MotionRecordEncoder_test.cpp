// The record encoder on its own: phases become records of at most 500
// periods, phases shorter than a period are carried, and an unusable clock
// is the printers' usual one.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "PathPlan/GCode.h"
#include "PathPlan/MotionRecordEncoder.h"
#include "tests/PathPlan/motion_fixtures.h"

namespace
{

TEST(MotionRecordEncoder, PhasesSplitIntoRecordsOfAtMost500Periods)
{
    struct Case
    {
        double duration;
        size_t nRecords;
    };
    for (const Case& c : {Case{0.4, 2}, Case{2.0, 9}, Case{0.2, 1}})
    {
        MotionNotices notices;
        MotionRecordEncoder encoder(notices);
        // Gives the encoder a known last position, so the first phase is measured from the origin.
        encoder.m_fLastX = encoder.m_fLastY = 0;
        const MotionVelocity v{25, 0, 0};
        // Equal start and end velocities make a constant speed phase: 25 mm/s for 0.4 s ends at 10
        // mm, or 1000 steps, however many records it is split into.
        encoder.EmitPhase(static_cast<float>(25 * c.duration), 0, 0, v, v, c.duration);
        const DecodedSegments d = DecodeSegments(encoder.m_Commands);
        EXPECT_EQ(d.nRecords, c.nRecords) << c.duration;
        EXPECT_EQ(d.x, static_cast<int64_t>(std::lround(2500 * c.duration)));
        for (const MotionCmd& cmd : encoder.m_Commands)
            EXPECT_LE(ReadSegmentFields(cmd).nPeriods, 500);
    }
}

TEST(MotionRecordEncoder, PhaseShorterThanAPeriodIsCarried)
{
    MotionNotices notices;
    MotionRecordEncoder encoder(notices);
    encoder.m_fLastX = encoder.m_fLastY = 0;
    const MotionVelocity v{10, 0, 0};
    encoder.EmitPhase(0.003f, 0, 0, v, v, 0.0003);
    EXPECT_TRUE(encoder.m_Commands.empty());
    EXPECT_NEAR(encoder.m_dCarriedTime, 0.0003, 1e-12);
    // The end is an absolute position, so 0.006 takes in the 0.003 mm of the phase that gave no
    // record. Both phases, 0.0006 s together, come out as one record of two periods, and nothing
    // is left to carry.
    encoder.EmitPhase(0.006f, 0, 0, v, v, 0.0003);
    ASSERT_EQ(encoder.m_Commands.size(), 1u);
    EXPECT_EQ(ReadSegmentFields(encoder.m_Commands[0]).nPeriods, 2);
    EXPECT_EQ(encoder.m_dCarriedTime, 0.0);
}

TEST(MotionRecordEncoder, ClockWrittenAsZeroIsTheUsualClock)
{
    CMotionProgam prog;
    prog.m_nClock = 0;  // as from a printer whose clock variable reads 0
    GCodeLine line;
    ASSERT_EQ(CMotionProgam::ParseLine("G1 X10 F3000", line), 1);
    // The line is put into the program directly and run, because ConvertGCodeLines takes a clock
    // of its own as an argument.
    prog.m_Lines.push_back(line);
    const float zero[8] = {};
    prog.RunLines(zero);
    EXPECT_EQ(prog.NoticeCount(CMotionProgam::kNoticeClockDefaulted), 1);
    // Decoding with the usual clock gives 0.25 s only if the records were written for that clock.
    const DecodedSegments d = DecodeSegments(prog.m_Commands, kDefaultMotionClock);
    EXPECT_NEAR(d.seconds, 0.25, 1e-3);
    EXPECT_EQ(d.x, 1000);
}

}  // namespace
