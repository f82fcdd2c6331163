/*
 * Checks the estimated run time of small motion programs against times worked out by hand. The
 * fixture's helper passes a record list to the estimator with fixed limits, while a recorder
 * collects the assertion reports raised on the way, so a test can check both the seconds and the
 * reports. Malformed programs are expected to report and still give a time. The last test calls
 * the single-move formula directly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "PathPlan/MotionCmd.h"
#include "PathPlan/MotionCmdBuffer.h"
#include "PathPlan/ProgramTime.h"
#include "tests/PathPlan/motion_fixtures.h"
#include "tests/support/assert_recorder.h"

namespace
{

// Estimate fixture: the speed limits, accelerations and scales of a printer.
class ProgramEstimate : public ::testing::Test
{
protected:
    double Estimate(const std::vector<MotionCmd>& cmds)
    {
        return EstimateProgramTime(cmds.data(), cmds.size(), kTestMaxSpeed, kTestAcceleration,
                                   kTestStepsPerMm, kTestClock);
    }
    static std::vector<MotionCmd> Jog(double speed, double dx)
    {
        MotionCmd first, second;
        MakeRelativeJog(speed, dx, 0, 0, 0, first, second);
        return {first, second};
    }

    AssertRecorder m_Reports;
};

TEST_F(ProgramEstimate, RelativeJogsAccelerateAndDecelerate)
{
    // With ramps a move takes distance / speed + speed / acceleration. Ramping to 100 mm/s and
    // back at 1000 mm/s² uses 100² / 1000 = 10 mm, so this move just reaches its speed: 0.1 + 0.1
    // = 0.2 s.
    auto program = Jog(100, 10);
    program.push_back(MakeEndCommand());
    EXPECT_NEAR(Estimate(program), 10.0 / 100 + 100.0 / 1000, 1e-6);
    // 1 mm is too short for full ramps: the speed peaks at sqrt(1 * 1000), about 31.6 mm/s.
    program = Jog(100, 1);
    program.push_back(MakeEndCommand());
    EXPECT_NEAR(Estimate(program), 2 * std::sqrt(1.0 / 1000), 1e-6);  // never reaches 100 mm/s
    // Over its speed limit an axis runs at the limit.
    program = Jog(300, 30);
    program.push_back(MakeEndCommand());
    EXPECT_NEAR(Estimate(program), 30.0 / 150 + 150.0 / 1000, 1e-6);
    EXPECT_EQ(m_Reports.Total(), 0);
}

TEST_F(ProgramEstimate, DwellThenEnd)
{
    // Dwells are given in milliseconds. The 9000 after the end record must add nothing.
    EXPECT_NEAR(Estimate({MakeDwellCommand(1500), MakeEndCommand(), MakeDwellCommand(9000)}), 1.5,
                1e-9);
    EXPECT_EQ(m_Reports.Total(), 0);
}

TEST_F(ProgramEstimate, EmptyProgramReportsTheMissingEnd)
{
    EXPECT_EQ(Estimate({}), 0.0);
    EXPECT_EQ(m_Reports.Count("bEnd"), 1);
}

TEST_F(ProgramEstimate, TrailingJogIsAMoveOfItsOwn)
{
    auto program = Jog(100, 10);
    // The first record alone carries the distance and speed, so the time stays 0.2 s and only the
    // missing end is reported.
    program.pop_back();
    EXPECT_NEAR(Estimate(program), 0.2, 1e-6);
    EXPECT_EQ(m_Reports.Count("bEnd"), 1);
    EXPECT_EQ(m_Reports.Total(), 1);
}

TEST_F(ProgramEstimate, BrokenJogPairKeepsTheRecordAfterIt)
{
    auto program = Jog(100, 10);
    program.back() = MakeEndCommand();
    EXPECT_NEAR(Estimate(program), 0.2, 1e-6);
    EXPECT_EQ(m_Reports.Count("(it->CmdType) == JOGCOMMAND"), 1);
    EXPECT_EQ(m_Reports.Count("bEnd"), 0) << "the END after the lone jog record still ends it";
}

TEST_F(ProgramEstimate, AbsoluteAIsReported)
{
    MotionCmd first, second;
    MakeJogPair(0, 0, 0, 0, 0, 0, -100, 5, first, second);
    EXPECT_GT(Estimate({first, second, MakeEndCommand()}), 0.0);
    EXPECT_EQ(m_Reports.Count("false && \"Can't use absolute mode for A axis\""), 1);
}

TEST_F(ProgramEstimate, SegmentsAddTheirTimeAndMoveTheAxes)
{
    // 100 periods of 10000 ticks at 20 MHz: 0.05 s, moving X by 1000 steps
    // (10 mm); an absolute jog back to X 0 then travels 10 mm.
    SegmentFields f;
    f.nPeriods = 100;
    f.nTicks = 10000;
    f.nStartX = 5120;
    MotionCmd first, second;
    // The jog's length depends on where the segment left X. If the estimate did not track that,
    // the jog would have no length and the total would be 0.05 s.
    MakeAbsoluteJog(100, 0, kJogKeepAxis, kJogKeepAxis, kJogKeepAxis, first, second);
    const std::vector<MotionCmd> program = {MakeSegmentCommand(f), first, second, MakeEndCommand()};
    EXPECT_NEAR(Estimate(program), 0.05 + 0.2, 1e-6);

    CMotionCmdBuffer buffer;
    for (const MotionCmd& cmd : program)
        buffer.Push(cmd);
    EXPECT_NEAR(
        EstimateProgramTime(buffer, kTestMaxSpeed, kTestAcceleration, kTestStepsPerMm, kTestClock),
        0.05 + 0.2, 1e-6);
    EXPECT_EQ(m_Reports.Total(), 0);
}

TEST(CalcMoveTime, NeverDividesByZero)
{
    EXPECT_EQ(CalcMoveTime(10, 0, 1000), 0.0f);  // a zero speed leaves the axis
    EXPECT_EQ(CalcMoveTime(0, 100, 1000), 0.0f);
    EXPECT_FLOAT_EQ(CalcMoveTime(10, 100, 0), 0.1f);  // no ramp known
}

}  // namespace
