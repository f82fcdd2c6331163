/*
 * Drives a conversion from input text to motion records. Text is condensed and parsed, Accepts
 * turns a refused parse into a notice, and the interpreter runs what is left, either at once
 * (ConvertLine, RunText) or after all lines are collected (ReadGCodeFile, then RunLines).
 * Position, modes, offsets and queued moves carry over from line to line, so lines must run in
 * input order, and Flush must come last or the moves still queued stay out of the program. The
 * stream form hands the encoder an open file as its sink.
 */
#include "PathPlan/GCode.h"

#include <algorithm>

#include "foundation/assertreport.h"
#include "foundation/safefile.h"
#include "foundation/widepath.h"

namespace
{

// Axis scales beyond this many units per mm are refused: no drive resolves a
// micrometre into a thousand steps, and the limit keeps encoded positions in
// range.
constexpr float kMaxAxisScale = 1e6f;

bool IsUsableScale(float v)
{
    // A scale that is not a number fails both comparisons and is refused like zero or a negative
    // one.
    return v > 0.0f && v <= kMaxAxisScale;
}

}  // namespace

// The references bind to fields inside the parts, so the parts must be declared, and thus
// constructed, before them. A memberwise copy would still name the fields of its source.
CMotionProgam::CMotionProgam()
    : m_Encoder(m_Notices),
      m_Planner(m_Encoder, m_Notices),
      m_Interpreter(m_Planner, m_Encoder, m_Notices),
      m_AxisScale(m_Encoder.m_AxisScale),
      m_bAbsolute(m_Interpreter.m_bAbsolute),
      m_Position(m_Interpreter.m_Position),
      m_Offset(m_Interpreter.m_Offset),
      m_fFeed(m_Interpreter.m_fFeed),
      m_fAcceleration(m_Interpreter.m_fAcceleration),
      m_fDeceleration(m_Interpreter.m_fDeceleration),
      m_Segments(m_Planner.m_Segments),
      m_Commands(m_Encoder.m_Commands),
      m_fPeriod(m_Encoder.m_fPeriod),
      m_nClock(m_Encoder.m_nClock),
      m_fLastX(m_Encoder.m_fLastX),
      m_fLastY(m_Encoder.m_fLastY),
      m_dCarriedTime(m_Encoder.m_dCarriedTime),
      m_dCarriedA(m_Encoder.m_dCarriedA),
      m_dTotalTime(m_Encoder.m_dTotalTime),
      m_dAAccumulator(m_Encoder.m_dAAccumulator),
      m_fArcTolerance(m_Planner.m_fArcTolerance),
      m_fArcSpeedFactor(m_Planner.m_fArcSpeedFactor),
      m_fCentripetalFactor(m_Planner.m_fCentripetalFactor),
      m_nSmoothing(m_Planner.m_nSmoothing),
      m_RapidSpeed(m_Interpreter.m_RapidSpeed),
      m_AxisAcceleration(m_Interpreter.m_AxisAcceleration),
      m_nPlanBatch(m_Planner.m_nPlanBatch)
{
}

CMotionProgam::~CMotionProgam() = default;

void CMotionProgam::SetCornerProfile1()
{
    m_Planner.SetCornerProfile(kCornerProfile);
}

void CMotionProgam::SetCornerProfile2()
{
    m_Planner.SetCornerProfile(kCornerProfile);
}

void CMotionProgam::SetCornerProfile3()
{
    m_Planner.SetCornerProfile(kCornerProfile);
}

bool CMotionProgam::WriteCommands(FILE* file)
{
    return m_Encoder.WriteCommands(file);
}

int CMotionProgam::PlanAndEmit()
{
    return m_Planner.PlanAndEmit();
}

void CMotionProgam::RoundCorners(bool bFinal)
{
    m_Planner.RoundCorners(bFinal);
}

void CMotionProgam::RoundCorner(MotionSegment& a, MotionSegment& b,
                                std::vector<MotionSegment>& out) const
{
    m_Planner.RoundCorner(a, b, out);
}

void CMotionProgam::EmitPhase(float x1, float y1, double dA, const Velocity& v0, const Velocity& v1,
                              double duration)
{
    m_Encoder.EmitPhase(x1, y1, dA, v0, v1, duration);
}

bool CMotionProgam::IsUsableClock(int32_t clock, float period)
{
    return MotionRecordEncoder::IsUsableClock(clock, period);
}

// --- Conversion -------------------------------------------------------------

bool CMotionProgam::BeginConversion(const float* axisScale, int clock)
{
    // Positions, scales and clock are taken over even when the settings are then refused. Offsets,
    // modes, feed and accelerations are not reset here, so they keep what earlier lines or the
    // caller set.
    for (int i = 0; i < kAxisCount; ++i)
    {
        m_Position[i] = 0.0f;
        m_AxisScale[i] = axisScale[i];
    }
    if (clock == 0)
    {
        // Printers that have not set their clock variable report 0.
        m_Notices.Notify(kNoticeClockDefaulted);
        clock = kDefaultMotionClock;
    }
    m_nClock = clock;
    // X, Y and A are the axes a phase is encoded for (see EmitPhase), so it is their scales that
    // must be usable; the clock is checked after the default has replaced 0.
    const bool bUsable = IsUsableClock(clock, m_fPeriod) && IsUsableScale(axisScale[kAxisX]) &&
                         IsUsableScale(axisScale[kAxisY]) && IsUsableScale(axisScale[kAxisA]);
    if (!bUsable)
        m_Notices.Notify(kNoticeSettingsRefused);
    return bUsable;
}

bool CMotionProgam::Accepts(GCodeParseResult result)
{
    // A line without a record is dropped silently; the two refusals leave a notice, the one trace
    // of a line missing from the program.
    switch (result)
    {
        case GCodeParseResult::kRecord:
            return true;
        case GCodeParseResult::kTooLong:
            m_Notices.Notify(kNoticeCommandTooLong);
            return false;
        case GCodeParseResult::kOutOfRange:
            m_Notices.Notify(kNoticeCoordinateRange);
            return false;
        case GCodeParseResult::kNoRecord:
            break;
    }
    return false;
}

// Each line runs as soon as it is parsed. Queued G1 moves are flushed only by
// what flushes them when all lines of a run are collected first (another G
// word, an M line, a direct move, the end), so the program is the same.
void CMotionProgam::ConvertLine(const CondensedLine& condensed, int& nCount)
{
    // The line object is reused, so it is cleared first; otherwise words of the previous line
    // could linger in this one.
    m_LineInWork.Clear();
    nCount += RunParsed(ParseCondensedLine(condensed, m_LineInWork), m_LineInWork);
}

int CMotionProgam::RunParsed(GCodeParseResult result, const GCodeLine& line)
{
    if (!Accepts(result))
        return 0;
    m_Interpreter.RunLine(line);
    return 1;
}

int CMotionProgam::ConvertGCodeStream(FILE* pGCodeFile, FILE* pPROGCMDFile, const float* axisScale,
                                      int clock)
{
    HV_ASSERT(pGCodeFile && pPROGCMDFile && axisScale);
    // This returns 0, not a kConvert code, but it is still below 1 and so counts as a failure.
    if (!(pGCodeFile && pPROGCMDFile && axisScale))
        return 0;
    if (!BeginConversion(axisScale, clock))
        return kConvertSettingsRefused;
    m_Encoder.StartSink(pPROGCMDFile);

    GCodeFileReader reader(pGCodeFile);
    CondensedLine condensed;
    int nCount = 0;
    while (reader.Next(condensed))
        ConvertLine(condensed, nCount);
    // Flush comes before FinishSink so that the last queued moves still reach the output. Both run
    // after a read error too, because the reader's state is looked at only afterwards.
    Flush();
    const bool bSinkOk = m_Encoder.FinishSink();

    // When both sides fail, the input error is the one reported.
    if (reader.Failed())
        return kConvertInputFailed;
    if (!bSinkOk || std::ferror(pPROGCMDFile))
        return kConvertOutputFailed;
    return nCount;
}

int CMotionProgam::ConvertGCodeLines(const std::vector<std::string>& lines, const float* axisScale,
                                     int clock)
{
    HV_ASSERT(axisScale);
    if (!axisScale)
        return 0;
    if (!BeginConversion(axisScale, clock))
        return kConvertSettingsRefused;
    GCodeLineCondenser condenser;
    int nCount = 0;
    for (const std::string& text : lines)
    {
        condenser.Feed(text.data(), text.size());
        ConvertLine(condenser.Finish(), nCount);
    }
    Flush();
    return nCount;
}

int CMotionProgam::ConvertGCodeFile(const std::u16string& input, const std::u16string& output,
                                    const float* axisScale, int clock)
{
    // The input is opened first, so a missing input returns before any output is begun.
    FILE* pInput = OpenRegularFileForRead(input);
    if (!pInput)
        return kConvertInputFailed;
    SafeFileWriter writer(output);
    if (!writer.IsOpen())
    {
        std::fclose(pInput);
        return kConvertOutputFailed;
    }
    const int nResult = ConvertGCodeStream(pInput, writer.File(), axisScale, clock);
    // Closed before the commit, so the input is no longer held open when the output is put in
    // place.
    std::fclose(pInput);
    // This includes 0: an input without a single accepted line is not committed and leaves the
    // existing output alone.
    if (nResult < 1)
        return nResult;  // the writer discards its temporary file
    return writer.Commit() ? nResult : kConvertOutputFailed;
}

int CMotionProgam::ParseLine(std::string_view text, GCodeLine& line)
{
    // Being static, this has no notices to raise, so the caller cannot tell a refused line from
    // one without a record.
    return ParseGCodeText(text, line) == GCodeParseResult::kRecord ? 1 : 0;
}

int CMotionProgam::RunText(std::string_view text)
{
    GCodeLineCondenser condenser;
    condenser.Feed(text.data(), text.size());
    int nCount = 0;
    ConvertLine(condenser.Finish(), nCount);
    return nCount;
}

int CMotionProgam::ReadGCodeFile(FILE* file)
{
    // Reserved here rather than in the constructor: a line is a few hundred
    // bytes, and most converters (one per path of a print job) never read a
    // file.
    constexpr size_t kLineRoom = 512;
    // Lines are appended to what m_Lines holds already, so a second file follows the first. After
    // a read error the lines parsed so far stay in the list although the result is
    // kConvertInputFailed.
    m_Lines.reserve(kLineRoom);
    GCodeFileReader reader(file);
    CondensedLine condensed;
    int nCount = 0;
    while (reader.Next(condensed))
    {
        GCodeLine line;
        if (Accepts(ParseCondensedLine(condensed, line)))
        {
            m_Lines.push_back(line);
            ++nCount;
        }
    }
    return reader.Failed() ? kConvertInputFailed : nCount;
}

int CMotionProgam::RunLines(const float* positions)
{
    // Without positions the run goes on from where the last one ended. The copy must come before
    // the first line, since relative words and move distances are worked out from m_Position.
    if (positions)
        std::copy(positions, positions + kAxisCount, m_Position);
    for (const GCodeLine& line : m_Lines)
        m_Interpreter.RunLine(line);
    Flush();
    return 1;
}

int CMotionProgam::Flush()
{
    m_Interpreter.Flush();
    return 1;
}
