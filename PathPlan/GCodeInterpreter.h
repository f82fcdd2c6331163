#pragma once

// The line interpreter of the G-code converter: runs parsed G- and M-code
// lines and the printer's raw command lines against the machine's modal
// state (absolute or relative axes, offsets, feed, acceleration), queues the
// XY moves of G1 lines for the planner, and adds every other command's
// records (jogs, dwells, registers, homing) to the program in order. Before a
// record that is not a queued move, the queue is flushed.

#include <cstdint>
#include <string_view>

#include "PathPlan/GCodeLine.h"
#include "PathPlan/MotionNotices.h"
#include "PathPlan/MotionSegment.h"

class MotionPlanner;
class MotionRecordEncoder;

class GCodeInterpreter
{
public:
    GCodeInterpreter(MotionPlanner& planner, MotionRecordEncoder& encoder, MotionNotices& notices);
    GCodeInterpreter(const GCodeInterpreter&) = delete;
    GCodeInterpreter& operator=(const GCodeInterpreter&) = delete;

    void RunLine(const GCodeLine& line);
    // Plans and emits the queued moves, if any.
    void Flush();

    // State (the converter names it): the machine as the G-code sees it.
    uint8_t m_bAbsolute[kMotionAxisCount];
    float m_Position[kMotionAxisCount];  // mm, as the G-code sees it
    float m_Offset[kMotionAxisCount];    // added to absolute coordinates (M206)
    float m_fFeed = 10.0f;               // mm/s of G1 moves
    float m_fAcceleration = 1000.0f;     // of queued moves (M204)
    float m_fDeceleration = 1000.0f;
    float m_RapidSpeed[4] = {200.0f, 200.0f, 20.0f, 1000.0f};  // G0, mm/s
    // Accelerations of X, Y, Z and A in the time estimates of G0, JOG, TO
    // and LINE (mm/s^2).
    float m_AxisAcceleration[4] = {1000.0f, 1000.0f, 1000.0f, 10000.0f};

private:
    struct RawTokens;

    void RunGWord(const GCodeLine& line);
    void RunMWord(const GCodeLine& line);
    void RunRawCommand(const char* szText);
    void RapidMove(const GCodeLine& line);
    void LinearMove(const GCodeLine& line);
    void DirectMove(const GCodeLine& line);
    void RawJog(const RawTokens& tokens, bool bTo);
    void RawLine(const RawTokens& tokens);
    float AxisTarget(int axis, float word) const;
    void AppendJogPair(float vx, float x, float vy, float y, float vz, float z, float va, float a);

    MotionPlanner& m_Planner;
    MotionRecordEncoder& m_Encoder;
    MotionNotices& m_Notices;
};
