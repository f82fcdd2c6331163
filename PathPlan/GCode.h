#pragma once

// The G-code converter: turns G-code and the printer's raw command lines into
// the printer's binary motion program. It keeps the machine's modal state
// (absolute or relative axes, offsets, feed, acceleration, axis scales),
// queues runs of XY moves, and plans them (corner rounding, constant
// acceleration) into interpolated SEGMENTCOMMAND records.
//
// Queued moves are planned as a stream: a move is encoded as soon as no later
// move can change its speeds, so a run of any length needs little memory. The
// program produced is the one a plan of the whole run at its end would give.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "PathPlan/GCodeLine.h"
#include "PathPlan/MotionCmd.h"
#include "PathPlan/MotionSegment.h"
#include "PathPlan/ProgramTime.h"

class CMotionProgam
{
public:
    static constexpr int kAxisCount = 8;
    static constexpr int kAxisX = 0;
    static constexpr int kAxisY = 1;
    static constexpr int kAxisZ = 2;
    static constexpr int kAxisA = 3;  // the extruder axis, driven by the word E

    // Results of ConvertGCodeFile, ConvertGCodeStream and ConvertGCodeLines
    // below 1 are failures.
    static constexpr int kConvertInputFailed = -1;      // cannot be opened or read
    static constexpr int kConvertOutputFailed = -2;     // cannot be opened or written
    static constexpr int kConvertSettingsRefused = -3;  // clock or axis scales unusable

    // What the converter reports about its input; each is printed once per
    // converter on standard error and counted.
    enum Notice
    {
        kNoticeAbsoluteA,            // "A Axis can't use the ABS mode": moved relatively instead
        kNoticeCommandTooLong,       // a command beyond kGCodeMaxCommand characters, skipped
        kNoticeCoordinateRange,      // a coordinate beyond kGCodeMaxCoordinate, line skipped
        kNoticeNozzleIndex,          // M104 P other than 0 or 1, skipped
        kNoticeFeedLimited,          // a move's speed kept to what the record fields can hold
        kNoticeAccelerationLimited,  // the same for its acceleration
        kNoticeMoveTooLong,          // a queued move that would run over an hour, skipped
        kNoticeClockDefaulted,       // clock 0 taken as kDefaultMotionClock
        kNoticeSettingsRefused,      // clock or axis scales refused
        kNoticeCount
    };

    CMotionProgam();
    virtual ~CMotionProgam();
    CMotionProgam(const CMotionProgam&) = delete;
    CMotionProgam& operator=(const CMotionProgam&) = delete;

    // Corner rounding parameters by the kind of path converted; the three
    // profiles are the same today.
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

    // The planner (algorithms of the flush). PlanAndEmit completes the queued
    // run: rounds its corners, plans and emits it and empties the queue.
    int PlanAndEmit();
    // Rounds the corners between the queued moves and hands them on to the
    // speed planning; the last move waits for its successor unless bFinal.
    void RoundCorners(bool bFinal);
    // Rounds the corner between consecutive moves a and b: appends a
    // (shortened, unchanged, or not at all when too short) and the pieces of
    // the arc to out, and moves b's start to the arc's end.
    void RoundCorner(MotionSegment& a, MotionSegment& b, std::vector<MotionSegment>& out) const;
    struct Velocity
    {
        double x = 0.0;
        double y = 0.0;
        double a = 0.0;
    };
    // Encodes one phase (end point, A change, start and end velocity in mm/s,
    // duration in s) as SEGMENTCOMMAND records.
    void EmitPhase(float x1, float y1, double dA, const Velocity& v0, const Velocity& v1,
                   double duration);

    int NoticeCount(Notice notice) const { return m_NoticeCounts[notice]; }

    // A clock (ticks per second) whose interpolation period of the given
    // length fits the 16-bit tick field and holds at least one 50-tick unit
    // even at half length.
    static bool IsUsableClock(int32_t clock, float period);

    // State, in the converter's order. The print job writes the positions,
    // the axis scales, the clock, the rapid speeds, the axis accelerations,
    // the A axis's absolute flag and the smoothing flag before it runs lines,
    // and reads the commands, the positions and the total time afterwards.
    float m_AxisScale[kAxisCount];  // position units per mm; used to encode segments
    uint8_t m_bAbsolute[kAxisCount];
    float m_Position[kAxisCount];  // mm, as the G-code sees it
    float m_Offset[kAxisCount];    // added to absolute coordinates (M206)
    float m_fFeed = 10.0f;         // mm/s of G1 moves
    float m_fAcceleration = 1000.0f;
    float m_fDeceleration = 1000.0f;
    std::vector<MotionSegment> m_Segments;  // queued moves not yet rounded, lengths set
    std::vector<GCodeLine> m_Lines;         // parsed lines not yet run
    std::vector<MotionCmd> m_Commands;      // the program produced so far
    float m_fPeriod = 0.0005f;              // s per interpolation period
    int32_t m_nClock = 20000000;            // ticks per second of the printer's motion clock
    float m_fLastX = -100000.0f;            // where the last segment record ended (mm)
    float m_fLastY = -100000.0f;
    double m_dCarriedTime = 0.0;  // phase time too short to emit, carried on
    double m_dCarriedA = 0.0;     // and the A change of that time (mm)
    double m_dTotalTime = 0.0;    // running estimate of the program's duration (s)
    // A position in axis units, summed over all segment records without
    // rounding drift; a double, since a float would drift past 16.7 m of
    // filament at 1000 units per mm.
    double m_dAAccumulator = 0.0;
    float m_fArcTolerance = 0.2f;       // corner rounding: radius scale (mm)
    float m_fArcSpeedFactor = 8.0f;     // corner rounding: speed factor of the arc pieces
    float m_fCentripetalFactor = 1.0f;  // corner rounding: factor on the centripetal limit
    int32_t m_nSmoothing = 1;           // non-zero: corners are rounded before planning
    float m_RapidSpeed[4] = {200.0f, 200.0f, 20.0f, 1000.0f};             // G0, mm/s
    float m_AxisAcceleration[4] = {1000.0f, 1000.0f, 1000.0f, 10000.0f};  // G0, JOG, TO, LINE

    // Internal batching: queued moves are rounded and planned every this many
    // moves (0: only when the run ends). The program never depends on it.
    size_t m_nPlanBatch = 64;

private:
    // Lines.
    void RunLine(const GCodeLine& line);
    void RunGWord(const GCodeLine& line);
    void RunMWord(const GCodeLine& line);
    void RunRawCommand(const char* szText);
    void RapidMove(const GCodeLine& line);
    void LinearMove(const GCodeLine& line);
    void DirectMove(const GCodeLine& line);
    struct RawTokens;
    void RawJog(const RawTokens& tokens, bool bTo);
    void RawLine(const RawTokens& tokens);
    // The converter's notices on a parse result; true when the line yields a
    // record.
    bool Accepts(GCodeParseResult result);
    // Runs one line of a conversion; counts it when it yields a record.
    void ConvertLine(const CondensedLine& condensed, int& nCount);
    // Takes the caller's axis scales and clock; false when they are refused.
    bool BeginConversion(const float* axisScale, int clock);
    void Notify(Notice notice);
    void AppendCommand(const MotionCmd& cmd)
    {
        m_Commands.push_back(cmd);
        DrainToSinkWhenFull();
    }
    void AppendSegmentCommand(const SegmentFields& fields)
    {
        WriteSegmentCommand(m_Commands.emplace_back(), fields, m_Words);
        DrainToSinkWhenFull();
    }
    void DrainToSinkWhenFull()
    {
        if (m_pSink && m_Commands.size() >= kSinkBatch)
            DrainToSink();
    }
    void AppendJogPair(float vx, float x, float vy, float y, float vz, float z, float va, float a);
    void DrainToSink();
    float AxisTarget(int axis, float word) const;

    // Planner (MotionPlanner.cpp).
    // Plans the queue once a move added to it makes a batch.
    void MoveQueued();
    void PlanForward(const MotionSegment& segment);
    void EndForward();
    void SettleLookahead(bool bFinal);
    void EmitSegment(const MotionSegment& segment);
    struct EncodingLimits
    {
        double maxSpeed;         // mm/s along the move
        double maxAcceleration;  // mm/s^2
    };
    double LargestAxisTravel(const MotionSegment& segment) const;
    EncodingLimits LimitsFor(const MotionSegment& segment, double length);
    // Whether the least time the move can take once LimitForEncoding has
    // limited it exceeds the seconds.
    bool LastsLongerThan(const MotionSegment& segment, double length, double seconds);
    void LimitForEncoding(MotionSegment& segment);
    bool HasQueuedMoves() const;
    // The clock the records use (m_nClock unless that cannot be used).
    int32_t EffectiveClock()
    {
        if (m_nClock == m_nCheckedClock && m_fPeriod == m_fCheckedPeriod)
            return m_nEffectiveClock;
        return CheckClock();
    }
    int32_t CheckClock();
    void SplitPhase(int64_t nPieces, float x1, float y1, double dA, const Velocity& v0,
                    const Velocity& v1, double duration);
    // Encodes one record of n periods over T seconds; returns 0 when done, or
    // the number of pieces to split the phase into so that it decodes safely.
    int64_t EncodeRecord(int64_t nPeriods, double T, float x1, float y1, double dA,
                         const Velocity& v0, const Velocity& v1);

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

    RecordTiming m_Timing;
    MotionWordSource m_Words;  // filler words of this converter's records
    GCodeLine m_LineInWork;    // the line being converted, reused line after line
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
    int m_NoticeCounts[kNoticeCount] = {};

    // Planner pipeline between rounding and emission.
    bool m_bRunStarted = false;  // the current run has handed on its first move
    bool m_bHasPending = false;  // m_Pending waits for its successor's corner limit
    MotionSegment m_Pending;
    std::vector<MotionSegment> m_Rounded;    // output of one rounded corner
    std::vector<MotionSegment> m_Lookahead;  // forward-planned, backward pass not settled
    size_t m_nSettleAt = 0;                  // lookahead size of the next settle attempt

    // While a stream conversion runs, records go to this file in batches of
    // this many.
    static constexpr size_t kSinkBatch = 65536;
    FILE* m_pSink = nullptr;
    bool m_bSinkFailed = false;
};
