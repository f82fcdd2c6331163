/*
 * Estimates how long a motion program runs by walking its records once, in order, up to the end
 * record. Both EstimateProgramTime overloads build a ProgramWalk and hand it their range; jog
 * pairs, segments and dwells each add their time to one total. The walk also tracks the axis
 * positions, because the length of an absolute jog depends on where earlier records left the axis.
 */
#include "PathPlan/ProgramTime.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "PathPlan/MotionCmdBuffer.h"
#include "foundation/assertreport.h"
#include "foundation/saturate.h"

float CalcMoveTime(float distance, float speed, float acceleration)
{
    // The negated comparisons also catch NaN, which then counts as no move.
    if (!(distance > 0.0f) || !(speed > 0.0f))
        return 0.0f;
    const float t1 = distance / speed;
    if (!(acceleration > 0.0f))
        return t1;
    const float t2 = speed / acceleration;
    // The full speed is reached only if the distance is at least speed² / acceleration. At 50 mm/s
    // and 100 mm/s² that is 25 mm: a move of 100 mm takes 2 + 0.5 = 2.5 s, while 1 mm never gets
    // there and takes 2 * sqrt(0.01) = 0.2 s.
    if (t2 > t1)
        return 2.0f * std::sqrt(distance / acceleration);  // never reaches its speed
    return t1 + t2;
}

namespace
{

constexpr int kAxisA = 3;
// The slowest speed the estimate lets an axis move at (mm/s).
constexpr float kMinEstimateSpeed = 0.1f;

// Meant for one program per object: the positions start at zero and carry over from record to
// record. The arrays are borrowed and must outlive the walk.
class ProgramWalk
{
public:
    ProgramWalk(const float* maxSpeed, const float* acceleration, const double* stepsPerMm,
                int32_t clockFrequency)
        : m_MaxSpeed(maxSpeed),
          m_Acceleration(acceleration),
          m_StepsPerMm(stepsPerMm),
          m_dClock(clockFrequency > 0 ? clockFrequency : kDefaultMotionClock)
    {
    }

    template <typename Iterator>
    double Run(Iterator it, Iterator end)
    {
        double total = 0.0;
        bool bEnd = false;
        while (it != end && !bEnd)
        {
            const MotionCmd& cmd = *it;
            ++it;
            switch (cmd.CmdType)
            {
                case ENDCOMMAND:
                    bEnd = true;
                    break;
                case JOGCOMMAND:
                {
                    // A pair needs its second record; a lone first record (at the
                    // end, or before another kind of record) is a move of X and Y
                    // alone, and the record after it is not swallowed.
                    float t = std::max({0.0f, AxisTime(0, cmd.Float(1), cmd.Float(2)),
                                        AxisTime(1, cmd.Float(3), cmd.Float(4))});
                    // When nothing follows the lone record, no jog report is raised here, only the
                    // one for the missing end record.
                    if (it != end)
                    {
                        HV_ASSERT((it->CmdType) == JOGCOMMAND);
                        if (it->CmdType == JOGCOMMAND)
                        {
                            const MotionCmd& second = *it;
                            ++it;
                            // The axes of a pair move together, so the slowest one sets the time:
                            // 2.5 s on X and 0.2 s on A count as 2.5 s.
                            t = std::max({t, AxisTime(2, second.Float(1), second.Float(2)),
                                          AxisTime(kAxisA, second.Float(3), second.Float(4))});
                        }
                    }
                    total += t;
                    break;
                }
                case SEGMENTCOMMAND:
                {
                    const SegmentFields f = ReadSegmentFields(cmd);
                    // 100 periods of 20000 ticks at a clock of 20000000 take 0.1 s. The cast comes
                    // first so that the product is formed in double and cannot overflow an
                    // integer.
                    total += static_cast<double>(f.nPeriods) * f.nTicks / m_dClock;
                    // Segments move X, Y and A; the Z position stays as it was.
                    MoveBySteps(0, DecodeSegmentAxis(f.nStartX, f.nChangeX, f.nPeriods));
                    MoveBySteps(1, DecodeSegmentAxis(f.nStartY, f.nChangeY, f.nPeriods));
                    MoveBySteps(kAxisA, DecodeSegmentAxis(f.nStartA, f.nChangeA, f.nPeriods));
                    break;
                }
                case DWELLCOMMAND:
                    // The dwell is in milliseconds: 1500 adds 1.5 s.
                    total += cmd.Uint(1) * 0.001;
                    break;
                default:
                    break;
            }
        }
        HV_ASSERT(bEnd);
        return total;
    }

private:
    // Time of one axis of a jog pair; updates the axis position.
    float AxisTime(int axis, float s, float v)
    {
        // The position is left alone too, since an infinite or NaN value would spoil the distances
        // of later absolute moves.
        if (!std::isfinite(v))
            return 0.0f;  // not a move any printer could make
        float speed = std::min(std::fabs(s), m_MaxSpeed[axis]);
        // Also replaces a NaN speed and a limit of zero, which keeps the division in CalcMoveTime
        // finite.
        if (!(speed >= kMinEstimateSpeed))
            speed = kMinEstimateSpeed;
        double distance = 0.0;
        // The sign of s selects the mode. From position 10, s = 50 with v = 4 is relative: 4 mm,
        // ending at 14. With s = -50 it is absolute: 6 mm, ending at 4. A zero s moves nothing and
        // takes no time.
        if (s > 0.0f)
        {
            distance = std::fabs(v);
            m_Position[axis] += v;
        }
        else if (s < 0.0f)
        {
            if (axis == kAxisA)
                HV_ASSERT(false && "Can't use absolute mode for A axis");
            distance = std::fabs(v - m_Position[axis]);
            m_Position[axis] = v;
        }
        return CalcMoveTime(ClampToFloat(distance), speed, m_Acceleration[axis]);
    }

    void MoveBySteps(int axis, int32_t nSteps)
    {
        const double scale = m_StepsPerMm[axis];
        // A scale that is zero, negative, NaN or infinite leaves the position unchanged. Otherwise
        // 800 steps at 80 steps per mm add 10 mm.
        if (scale > 0.0 && scale <= DBL_MAX)
            m_Position[axis] += nSteps / scale;
    }

    const float* m_MaxSpeed;
    const float* m_Acceleration;
    const double* m_StepsPerMm;
    double m_dClock;
    double m_Position[4] = {0.0, 0.0, 0.0, 0.0};
};

}  // namespace

double EstimateProgramTime(const MotionCmd* pCommands, size_t nCount, const float maxSpeed[4],
                           const float acceleration[4], const double stepsPerMm[4],
                           int32_t clockFrequency)
{
    ProgramWalk walk(maxSpeed, acceleration, stepsPerMm, clockFrequency);
    return walk.Run(pCommands, pCommands + nCount);
}

double EstimateProgramTime(const CMotionCmdBuffer& commands, const float maxSpeed[4],
                           const float acceleration[4], const double stepsPerMm[4],
                           int32_t clockFrequency)
{
    ProgramWalk walk(maxSpeed, acceleration, stepsPerMm, clockFrequency);
    return walk.Run(commands.begin(), commands.end());
}
