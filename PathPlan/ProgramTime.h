#pragma once

// How long a motion program runs: the move time of an axis that starts and
// ends at rest, and the estimate of a whole program.

#include <cstddef>
#include <cstdint>

#include "PathPlan/MotionCmd.h"

class CMotionCmdBuffer;

// Duration (s) of a move over distance (mm) with a speed limit (mm/s) and a
// constant acceleration (mm/s^2), from rest to rest, in single precision. A
// move whose distance or speed is not positive takes no time (a zero speed
// leaves the axis where it is); a non-positive acceleration counts as no ramp.
float CalcMoveTime(float distance, float speed, float acceleration);

// Motion clock used when a printer reports none.
constexpr int32_t kDefaultMotionClock = 20000000;

// Duration (s) of a motion program. The arrays hold X, Y, Z and A: the speed
// limits (mm/s), the accelerations (mm/s^2) and the axis scales (steps per
// mm); clockFrequency is ticks per second (0 or less: kDefaultMotionClock).
// Raises "(it->CmdType) == JOGCOMMAND" for a jog record without its second
// record (the lone record counts as a move of X and Y), "false && \"Can't use
// absolute mode for A axis\"" for an absolute A move, and "bEnd" when the
// program has no ENDCOMMAND; the estimate goes on after each.
double EstimateProgramTime(const MotionCmd* pCommands, size_t nCount, const float maxSpeed[4],
                           const float acceleration[4], const double stepsPerMm[4],
                           int32_t clockFrequency);
// The same over a buffer in list mode (a ring shows as an empty program).
double EstimateProgramTime(const CMotionCmdBuffer& commands, const float maxSpeed[4],
                           const float acceleration[4], const double stepsPerMm[4],
                           int32_t clockFrequency);
