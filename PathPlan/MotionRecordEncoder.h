#pragma once

// The record encoder of the G-code converter: encodes each phase the planner
// hands it (end point, A change, the velocities at both ends, duration) as
// SEGMENTCOMMAND records of whole periods of the printer's motion clock, so
// that the printer's 32-bit decoding reaches the end point exactly. It keeps
// the program too: the line interpreter's own records go to the same list,
// in order, with their filler words from the same source. And it tells the
// planner what speeds and accelerations the records' fields can carry.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "PathPlan/MotionCmd.h"
#include "PathPlan/MotionNotices.h"
#include "PathPlan/MotionSegment.h"
#include "PathPlan/ProgramTime.h"

// A velocity (mm/s) of X, Y and the extrusion axis A.
struct MotionVelocity
{
    double x = 0.0;
    double y = 0.0;
    double a = 0.0;
};

class MotionRecordEncoder
{
public:
    // s per interpolation period, as the printers' firmware has it.
    static constexpr float kDefaultPeriod = 0.0005f;
    // Where the last record ended before any record: far off the platform.
    static constexpr float kNoLastPosition = -100000.0f;
    static constexpr float kDefaultAxisScale = 100.0f;

    explicit MotionRecordEncoder(MotionNotices& notices);
    MotionRecordEncoder(const MotionRecordEncoder&) = delete;
    MotionRecordEncoder& operator=(const MotionRecordEncoder&) = delete;

    // --- The program --------------------------------------------------------

    MotionWordSource& Words() { return m_Words; }
    void Append(const MotionCmd& cmd)
    {
        m_Commands.push_back(cmd);
        DrainToSinkWhenFull();
    }
    void AddTime(double seconds) { m_dTotalTime += seconds; }
    // While a stream conversion runs, records go to the file in batches.
    void StartSink(FILE* pFile);
    // Writes what is left to the file and stops; false when a write failed.
    bool FinishSink();
    // Writes every command as its 20 bytes and empties the command list;
    // false when the stream fails.
    bool WriteCommands(FILE* file);

    // --- Phases -------------------------------------------------------------

    // A run's first move starts at (x, y) with nothing carried.
    void StartRun(float x, float y);
    // Encodes one phase (end point, A change, start and end velocity in mm/s,
    // duration in s) as SEGMENTCOMMAND records.
    void EmitPhase(float x1, float y1, double dA, const MotionVelocity& v0,
                   const MotionVelocity& v1, double duration);

    // --- What the records can carry -----------------------------------------

    // A clock (ticks per second) whose interpolation period of the given
    // length fits the 16-bit tick field and holds at least one 50-tick unit
    // even at half length.
    static bool IsUsableClock(int32_t clock, float period);
    // Axis units of the axis that moves most over the move.
    double LargestAxisTravel(const MotionSegment& s) const
    {
        return std::max({std::fabs((double{s.end.x} - s.start.x) * m_AxisScale[kMotionAxisX]),
                         std::fabs((double{s.end.y} - s.start.y) * m_AxisScale[kMotionAxisY]),
                         std::fabs((s.end.a - s.start.a) * m_AxisScale[kMotionAxisA])});
    }
    // At the clock the records use: the axis units per second an increment
    // allows, and 1 / the longest rounded tick period (1/s), which bounds an
    // acceleration as the speed budget bounds a speed.
    struct Bounds
    {
        double speedBudget;
        double invTickPeriod;
    };
    Bounds RecordBounds()
    {
        EffectiveClock();
        return {m_dSpeedBudget, m_dInvTickPeriod};
    }
    struct EncodingLimits
    {
        double maxSpeed;         // mm/s along the move
        double maxAcceleration;  // mm/s^2
    };
    // The largest speed and acceleration of a move of length m (mm) whose
    // increments fit the fields; infinite for a move no axis travels.
    EncodingLimits LimitsFor(const MotionSegment& s, double m);

    // State (the converter names it): settings the records are encoded with,
    // and where the last record left off.
    float m_AxisScale[kMotionAxisCount];     // position units per mm; X, Y and A encode segments
    std::vector<MotionCmd> m_Commands;       // the program produced so far
    float m_fPeriod = kDefaultPeriod;        // s per interpolation period
    int32_t m_nClock = kDefaultMotionClock;  // ticks per second of the printer's motion clock
    float m_fLastX = kNoLastPosition;        // where the last segment record ended (mm)
    float m_fLastY = kNoLastPosition;
    double m_dCarriedTime = 0.0;  // phase time too short to emit, carried on
    double m_dCarriedA = 0.0;     // and the A change of that time (mm)
    double m_dTotalTime = 0.0;    // running estimate of the program's duration (s)
    // A position in axis units, summed over all segment records without
    // rounding drift; a double, since a float would drift past 16.7 m of
    // filament at 1000 units per mm.
    double m_dAAccumulator = 0.0;

private:
    void DrainToSinkWhenFull()
    {
        if (m_pSink && m_Commands.size() >= kSinkBatch)
            DrainToSink();
    }
    void DrainToSink();
    // The clock the records use (m_nClock unless that cannot be used).
    int32_t EffectiveClock()
    {
        if (m_nClock == m_nCheckedClock && m_fPeriod == m_fCheckedPeriod)
            return m_nEffectiveClock;
        return CheckClock();
    }
    int32_t CheckClock();
    void SplitPhase(int64_t nPieces, float x1, float y1, double dA, const MotionVelocity& v0,
                    const MotionVelocity& v1, double duration);
    // Encodes one record of n periods over T seconds; returns 0 when done, or
    // the number of pieces to split the phase into so that it decodes safely.
    int64_t EncodeRecord(int64_t nPeriods, double T, float x1, float y1, double dA,
                         const MotionVelocity& v0, const MotionVelocity& v1);

    // What a record takes from its period count, tick count and clock alone:
    // consecutive records often share them, and then skip the divisions.
    struct RecordTiming
    {
        int64_t nPeriods = 0;  // 0: nothing computed yet
        int64_t nTicks = 0;
        int32_t nClock = 0;
        double dSeconds = 0.0;    // the record's duration
        double dPerPeriod = 0.0;  // speed difference to change of increment
        int64_t nHalfPairs = 0;   // n(n-1)/2
    };
    const RecordTiming& TimingFor(int64_t nPeriods, int64_t nTicks, int32_t nClock);

    MotionNotices& m_Notices;
    RecordTiming m_Timing;
    MotionWordSource m_Words;  // filler words of this converter's records
    // The clock and period last checked, the clock they give, and what
    // follows from them for the increment fields.
    int32_t m_nCheckedClock = 0;
    float m_fCheckedPeriod = 0.0f;
    int32_t m_nEffectiveClock = kDefaultMotionClock;
    double m_dSpeedBudget = 0.0;    // axis units per second an increment allows
    double m_dInvTickPeriod = 0.0;  // 1 / longest rounded period (1/s)
    // 1 / m_fPeriod, and the period it was taken of: a phase's period count
    // mostly needs no division.
    float m_fReciprocalOf = 0.0f;
    double m_dPeriodReciprocal = 0.0;

    // While a stream conversion runs, records go to this file in batches of
    // this many.
    static constexpr size_t kSinkBatch = 65536;
    FILE* m_pSink = nullptr;
    bool m_bSinkFailed = false;
};
