#pragma once

// The G-code converter: turns G-code and the printer's raw command lines into
// the printer's binary motion program. It is built from three parts, each in
// a file pair of its own and each knowing only the parts after it:
//   - the line interpreter (GCodeInterpreter.h): G-, M- and raw lines to
//     records and queued XY moves, with the machine's modal state;
//   - the planner (MotionPlanner.h): queued moves to phases, with corner
//     rounding and constant acceleration;
//   - the record encoder (MotionRecordEncoder.h): phases to 20-byte
//     SEGMENTCOMMAND records, and the program the records go to.
// This class holds them, reads the input and names their state: the print
// job and the tests reach the fields below directly.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "PathPlan/GCodeInterpreter.h"
#include "PathPlan/GCodeLine.h"
#include "PathPlan/MotionCmd.h"
#include "PathPlan/MotionNotices.h"
#include "PathPlan/MotionPlanner.h"
#include "PathPlan/MotionRecordEncoder.h"
#include "PathPlan/MotionSegment.h"
#include "PathPlan/ProgramTime.h"

class CMotionProgam
{
public:
    static constexpr int kAxisCount = kMotionAxisCount;
    static constexpr int kAxisX = kMotionAxisX;
    static constexpr int kAxisY = kMotionAxisY;
    static constexpr int kAxisZ = kMotionAxisZ;
    static constexpr int kAxisA = kMotionAxisA;  // the extruder axis, driven by the word E

    // Results of ConvertGCodeFile, ConvertGCodeStream and ConvertGCodeLines
    // below 1 are failures.
    static constexpr int kConvertInputFailed = -1;      // cannot be opened or read
    static constexpr int kConvertOutputFailed = -2;     // cannot be opened or written
    static constexpr int kConvertSettingsRefused = -3;  // clock or axis scales unusable

    // What the converter reports about its input (MotionNotices.h).
    using Notice = MotionNotices::Notice;
    static constexpr Notice kNoticeAbsoluteA = MotionNotices::kNoticeAbsoluteA;
    static constexpr Notice kNoticeCommandTooLong = MotionNotices::kNoticeCommandTooLong;
    static constexpr Notice kNoticeCoordinateRange = MotionNotices::kNoticeCoordinateRange;
    static constexpr Notice kNoticeNozzleIndex = MotionNotices::kNoticeNozzleIndex;
    static constexpr Notice kNoticeFeedLimited = MotionNotices::kNoticeFeedLimited;
    static constexpr Notice kNoticeAccelerationLimited = MotionNotices::kNoticeAccelerationLimited;
    static constexpr Notice kNoticeMoveTooLong = MotionNotices::kNoticeMoveTooLong;
    static constexpr Notice kNoticeClockDefaulted = MotionNotices::kNoticeClockDefaulted;
    static constexpr Notice kNoticeSettingsRefused = MotionNotices::kNoticeSettingsRefused;
    static constexpr int kNoticeCount = MotionNotices::kNoticeCount;

    CMotionProgam();
    virtual ~CMotionProgam();
    CMotionProgam(const CMotionProgam&) = delete;
    CMotionProgam& operator=(const CMotionProgam&) = delete;

    // Corner rounding parameters by the kind of path converted; the three
    // profiles are the same today (kCornerProfile).
    void SetCornerProfile1();
    void SetCornerProfile2();
    void SetCornerProfile3();

    // Converts a G-code file into a program command file (the bare 20-byte
    // records). The output is written through a temporary file, so a failed
    // conversion leaves an existing file as it was. Returns the number of
    // parsed lines, or a kConvert code.
    int ConvertGCodeFile(const std::u16string& input, const std::u16string& output,
                         const float* axisScale, int clock);
    // The same between open files; axisScale holds 8 floats.
    int ConvertGCodeStream(FILE* pGCodeFile, FILE* pPROGCMDFile, const float* axisScale, int clock);
    // Converts text lines; the records stay in m_Commands for the caller.
    int ConvertGCodeLines(const std::vector<std::string>& lines, const float* axisScale, int clock);

    // Parses one line into a line whose parameters are unset; 1 when the line
    // yields a record, 0 otherwise (including a command that is too long or a
    // coordinate out of range).
    static int ParseLine(std::string_view text, GCodeLine& line);
    // Runs every parsed line of m_Lines (the list stays); positions, when
    // given, are 8 floats copied into m_Position first. Returns 1.
    int RunLines(const float* positions);
    // Parses one line and runs it at once, with the converter's state as it
    // stands (nothing is reset); queued moves wait for whatever flushes them,
    // so lines run one by one give the program RunLines gives. 1 when the
    // line yields a record, 0 otherwise.
    int RunText(std::string_view text);
    // The same for a line parsed already (GCodeLineBuilder), with the result
    // of its parse: no text is read. 1 when the line yields a record.
    int RunParsed(GCodeParseResult result, const GCodeLine& line);
    // Plans and emits the queued moves, if any. Returns 1.
    int Flush();
    // Writes every command as its 20 bytes and empties the command list;
    // false when the stream fails.
    bool WriteCommands(FILE* file);
    // Parses every line of an open file into m_Lines without running them;
    // returns how many yielded a record.
    int ReadGCodeFile(FILE* file);

    // The planner's steps (MotionPlanner.h): PlanAndEmit completes the queued
    // run, RoundCorners and RoundCorner round its corners.
    int PlanAndEmit();
    void RoundCorners(bool bFinal);
    void RoundCorner(MotionSegment& a, MotionSegment& b, std::vector<MotionSegment>& out) const;
    // The encoder's step (MotionRecordEncoder.h): one phase as records.
    using Velocity = MotionVelocity;
    void EmitPhase(float x1, float y1, double dA, const Velocity& v0, const Velocity& v1,
                   double duration);

    int NoticeCount(Notice notice) const { return m_Notices.Count(notice); }

    // A clock (ticks per second) whose interpolation period of the given
    // length fits the 16-bit tick field and holds at least one 50-tick unit
    // even at half length.
    static bool IsUsableClock(int32_t clock, float period);

private:
    // The parts, made before the names of their state below.
    MotionNotices m_Notices;
    MotionRecordEncoder m_Encoder;
    MotionPlanner m_Planner;
    GCodeInterpreter m_Interpreter;

public:
    // State, in the converter's order; each field lives in the part that
    // works on it, with its default there. The print job writes the
    // positions, the axis scales, the clock, the rapid speeds, the axis
    // accelerations, the A axis's absolute flag and the smoothing flag before
    // it runs lines, and reads the commands, the positions and the total time
    // afterwards.
    float (&m_AxisScale)[kAxisCount];    // position units per mm; used to encode segments
    uint8_t (&m_bAbsolute)[kAxisCount];  // 1: the axis's coordinates are absolute
    float (&m_Position)[kAxisCount];     // mm, as the G-code sees it
    float (&m_Offset)[kAxisCount];       // added to absolute coordinates (M206)
    float& m_fFeed;                      // mm/s of G1 moves
    float& m_fAcceleration;
    float& m_fDeceleration;
    std::vector<MotionSegment>& m_Segments;  // queued moves not yet rounded, lengths set
    std::vector<GCodeLine> m_Lines;          // parsed lines not yet run
    std::vector<MotionCmd>& m_Commands;      // the program produced so far
    float& m_fPeriod;                        // s per interpolation period
    int32_t& m_nClock;                       // ticks per second of the printer's motion clock
    float& m_fLastX;                         // where the last segment record ended (mm)
    float& m_fLastY;
    double& m_dCarriedTime;          // phase time too short to emit, carried on
    double& m_dCarriedA;             // and the A change of that time (mm)
    double& m_dTotalTime;            // running estimate of the program's duration (s)
    double& m_dAAccumulator;         // A position in axis units over all segment records
    float& m_fArcTolerance;          // corner rounding: radius scale (mm)
    float& m_fArcSpeedFactor;        // corner rounding: speed factor of the arc pieces
    float& m_fCentripetalFactor;     // corner rounding: factor on the centripetal limit
    int32_t& m_nSmoothing;           // non-zero: corners are rounded before planning
    float (&m_RapidSpeed)[4];        // G0, mm/s
    float (&m_AxisAcceleration)[4];  // G0, JOG, TO, LINE
    // Internal batching: queued moves are rounded and planned every this many
    // moves (0: only when the run ends). The program never depends on it.
    size_t& m_nPlanBatch;

private:
    // The converter's notices on a parse result; true when the line yields a
    // record.
    bool Accepts(GCodeParseResult result);
    // Runs one line of a conversion; counts it when it yields a record.
    void ConvertLine(const CondensedLine& condensed, int& nCount);
    // Takes the caller's axis scales and clock; false when they are refused.
    bool BeginConversion(const float* axisScale, int clock);

    GCodeLine m_LineInWork;  // the line being converted, reused line after line
};
