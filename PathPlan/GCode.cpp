#include "PathPlan/GCode.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "PathPlan/ClampedNumber.h"
#include "PathPlan/ProgramTime.h"
#include "foundation/assertreport.h"
#include "foundation/numtext.h"
#include "foundation/safefile.h"
#include "foundation/saturate.h"
#include "foundation/widepath.h"

namespace
{

// Printer registers, outputs and stored programs the G and M words drive.
constexpr int32_t kRegPause = 12;
constexpr int32_t kRegNozzleReady = 18;  // waited for after M109
constexpr int32_t kRegHeater1 = 20;
constexpr int32_t kRegPlatformHeater = 22;
constexpr int32_t kRegNozzle1Target = 57;  // + nozzle index
constexpr int32_t kRegPlatformTarget = 59;
constexpr int32_t kRegProgress = 76;
constexpr int32_t kRegPlatformWait = 97;
constexpr int32_t kPlatformWaitStart = 900;
constexpr int32_t kOutputPower = 0;
constexpr int32_t kClosingProgram = 6;
constexpr int32_t kCompareEqual = '=';

// Home command floats: the first is fixed; the second is the word's value,
// with 0 (as in "G28 X0") standing for 1.
constexpr float kHomeFirstFloat = 10.0f;
constexpr float kHomeZeroWord = 1.0f;

constexpr float kMinDirectDuration = 0.001f;  // s, shortest direct G1 move
constexpr float kMinDirectSpeed = 0.1f;       // mm/s, slowest axis of a direct G1 move
// A direct move this short in XY measures its length over all four axes.
constexpr float kDirectPlanarMin = 0.01f;
// A queued move this short in XY is not queued (mm).
constexpr double kMinQueuedLength = 0.001;
// No print move runs this long (s). Beyond it one line of a hostile file could
// make hundreds of megabytes of records; such a move is skipped.
constexpr double kMaxQueuedMoveDuration = 3600.0;

// Axis scales beyond this many units per mm are refused: no drive resolves a
// micrometre into a thousand steps, and the limit keeps encoded positions in
// range.
constexpr float kMaxAxisScale = 1e6f;
constexpr int kMaxRawTokens = 64;  // a 127-character command splits into at most 64 tokens

const char* const kNoticeTexts[CMotionProgam::kNoticeCount] = {
    "A Axis can't use the ABS mode",
    "G-code command longer than 127 characters skipped",
    "G-code coordinate beyond 1000000 mm: line skipped",
    "M104 nozzle index other than 0 or 1 skipped",
    "Move speed limited to what the motion records can hold",
    "Move acceleration limited to what the motion records can hold",
    "Move that would run longer than an hour skipped",
    "Motion clock 0 taken as 20000000",
    "Motion clock or axis scales refused",
};

int32_t WordOrZero(float v)
{
    return IsGiven(v) ? TruncToInt32(v) : 0;
}

bool IsUsableScale(float v)
{
    return v > 0.0f && v <= kMaxAxisScale;
}

// Axis of a raw jog token's letter (upper case only), or -1.
int RawAxis(char c)
{
    switch (c)
    {
        case 'X':
            return CMotionProgam::kAxisX;
        case 'Y':
            return CMotionProgam::kAxisY;
        case 'Z':
            return CMotionProgam::kAxisZ;
        case 'A':
            return CMotionProgam::kAxisA;
        default:
            return -1;
    }
}

}  // namespace

struct CMotionProgam::RawTokens
{
    std::string_view tokens[kMaxRawTokens];
    int nCount = 0;

    explicit RawTokens(std::string_view text)
    {
        size_t i = 0;
        while (i < text.size() && nCount < kMaxRawTokens)
        {
            while (i < text.size() && (text[i] == ' ' || text[i] == ','))
                ++i;
            const size_t begin = i;
            while (i < text.size() && text[i] != ' ' && text[i] != ',')
                ++i;
            if (i > begin)
                tokens[nCount++] = text.substr(begin, i - begin);
        }
    }
    int Int(int i) const { return ParseIntPrefix(tokens[i]); }
    float Float(int i) const { return ParseClampedFloat(tokens[i]); }
};

CMotionProgam::CMotionProgam() : m_Words(ThreadMotionWordSource().Next64())
{
    for (int i = 0; i < kAxisCount; ++i)
    {
        m_AxisScale[i] = 100.0f;
        m_bAbsolute[i] = 1;
        m_Position[i] = kGCodeUnset;
        m_Offset[i] = 0.0f;
    }
    constexpr size_t kCommandRoom = 1024;
    m_Commands.reserve(kCommandRoom);
}

CMotionProgam::~CMotionProgam() = default;

void CMotionProgam::SetCornerProfile1()
{
    m_fArcTolerance = 0.2f;
    m_fArcSpeedFactor = 8.0f;
    m_fCentripetalFactor = 1.0f;
}

void CMotionProgam::SetCornerProfile2()
{
    SetCornerProfile1();
}

void CMotionProgam::SetCornerProfile3()
{
    SetCornerProfile1();
}

void CMotionProgam::Notify(Notice notice)
{
    if (m_NoticeCounts[notice]++ == 0)
        std::fprintf(stderr, "%s\n", kNoticeTexts[notice]);
}

void CMotionProgam::AppendJogPair(float vx, float x, float vy, float y, float vz, float z, float va,
                                  float a)
{
    MotionCmd first, second;
    MakeJogPair(vx, x, vy, y, vz, z, va, a, first, second, m_Words);
    AppendCommand(first);
    AppendCommand(second);
}

void CMotionProgam::DrainToSink()
{
    if (!m_pSink)
        return;
    if (!WriteMotionCmds(m_pSink, m_Commands.data(), m_Commands.size()))
        m_bSinkFailed = true;
    m_Commands.clear();
}

bool CMotionProgam::WriteCommands(FILE* file)
{
    const bool bOk = WriteMotionCmds(file, m_Commands.data(), m_Commands.size());
    m_Commands.clear();
    return bOk;
}

// --- Conversion -------------------------------------------------------------

bool CMotionProgam::BeginConversion(const float* axisScale, int clock)
{
    for (int i = 0; i < kAxisCount; ++i)
    {
        m_Position[i] = 0.0f;
        m_AxisScale[i] = axisScale[i];
    }
    if (clock == 0)
    {
        // Printers that have not set their clock variable report 0.
        Notify(kNoticeClockDefaulted);
        clock = kDefaultMotionClock;
    }
    m_nClock = clock;
    const bool bUsable = IsUsableClock(clock, m_fPeriod) && IsUsableScale(axisScale[kAxisX]) &&
                         IsUsableScale(axisScale[kAxisY]) && IsUsableScale(axisScale[kAxisA]);
    if (!bUsable)
        Notify(kNoticeSettingsRefused);
    return bUsable;
}

bool CMotionProgam::Accepts(GCodeParseResult result)
{
    switch (result)
    {
        case GCodeParseResult::kRecord:
            return true;
        case GCodeParseResult::kTooLong:
            Notify(kNoticeCommandTooLong);
            return false;
        case GCodeParseResult::kOutOfRange:
            Notify(kNoticeCoordinateRange);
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
    m_LineInWork.Clear();
    nCount += RunParsed(ParseCondensedLine(condensed, m_LineInWork), m_LineInWork);
}

int CMotionProgam::RunParsed(GCodeParseResult result, const GCodeLine& line)
{
    if (!Accepts(result))
        return 0;
    RunLine(line);
    return 1;
}

int CMotionProgam::ConvertGCodeStream(FILE* pGCodeFile, FILE* pPROGCMDFile, const float* axisScale,
                                      int clock)
{
    HV_ASSERT(pGCodeFile && pPROGCMDFile && axisScale);
    if (!(pGCodeFile && pPROGCMDFile && axisScale))
        return 0;
    if (!BeginConversion(axisScale, clock))
        return kConvertSettingsRefused;
    m_pSink = pPROGCMDFile;
    m_bSinkFailed = false;
    DrainToSink();

    GCodeFileReader reader(pGCodeFile);
    CondensedLine condensed;
    int nCount = 0;
    while (reader.Next(condensed))
        ConvertLine(condensed, nCount);
    Flush();
    DrainToSink();
    m_pSink = nullptr;

    if (reader.Failed())
        return kConvertInputFailed;
    if (m_bSinkFailed || std::ferror(pPROGCMDFile))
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
    std::fclose(pInput);
    if (nResult < 1)
        return nResult;  // the writer discards its temporary file
    return writer.Commit() ? nResult : kConvertOutputFailed;
}

int CMotionProgam::ParseLine(std::string_view text, GCodeLine& line)
{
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
    if (positions)
        std::copy(positions, positions + kAxisCount, m_Position);
    for (const GCodeLine& line : m_Lines)
        RunLine(line);
    Flush();
    return 1;
}

int CMotionProgam::Flush()
{
    if (HasQueuedMoves())
        PlanAndEmit();
    return 1;
}

// --- Lines ------------------------------------------------------------------

void CMotionProgam::RunLine(const GCodeLine& line)
{
    switch (line.Letter())
    {
        case 'G':
            RunGWord(line);
            break;
        case 'M':
            Flush();
            if (line.IsRawCommand())
                RunRawCommand(line.szText);
            else
                RunMWord(line);
            break;
        default:
            break;
    }
}

float CMotionProgam::AxisTarget(int axis, float word) const
{
    return word + m_Offset[axis];
}

void CMotionProgam::RunGWord(const GCodeLine& line)
{
    const int32_t nWord = line.Number();
    if (nWord != 1)
        Flush();
    switch (nWord)
    {
        case 0:
            RapidMove(line);
            break;
        case 1:
            LinearMove(line);
            break;
        case 4:
        {
            uint32_t nMilliseconds = 0;  // neither P nor S: no delay
            if (line.S > 0.0f)
                nMilliseconds = TruncToUint32(line.S * 1000.0f);
            else if (line.P > 0.0f)
                nMilliseconds = TruncToUint32(line.P);
            AppendCommand(MakeDwellCommand(nMilliseconds, m_Words));
            break;
        }
        case 28:
        {
            const float words[3] = {line.X, line.Y, line.Z};
            for (int axis = kAxisX; axis <= kAxisZ; ++axis)
            {
                if (!IsGiven(words[axis]))
                    continue;
                const float f2 = words[axis] == 0.0f ? kHomeZeroWord : words[axis];
                AppendCommand(MakeHomeCommand(axis, kHomeFirstFloat, f2, m_Words));
                m_Position[axis] = 0.0f;
            }
            break;
        }
        case 90:
            std::fill(std::begin(m_bAbsolute), std::end(m_bAbsolute), uint8_t{1});
            break;
        case 91:
            std::fill(std::begin(m_bAbsolute), std::end(m_bAbsolute), uint8_t{0});
            break;
        case 92:
            if (IsGiven(line.E))
                m_Position[kAxisA] = line.E;
            break;
        default:
            break;
    }
}

void CMotionProgam::RunMWord(const GCodeLine& line)
{
    auto set = [&](int32_t nRegister, int32_t nValue)
    { AppendCommand(MakeSetCommand(nRegister, nValue, m_Words)); };
    auto wait = [&](int32_t nRegister, int32_t nValue)
    { AppendCommand(MakeWaitCommand(nRegister, nValue, kCompareEqual, m_Words)); };
    const float xyze[4] = {line.X, line.Y, line.Z, line.E};

    switch (line.Number())
    {
        case 0:
        case 25:
            set(kRegPause, 1);
            break;
        case 1:
            AppendCommand(MakeCallCommand(kClosingProgram, m_Words));
            break;
        case 2:
            AppendCommand(MakeEndCommand(m_Words));
            break;
        case 42:
            if (line.P >= 0.0f && line.S >= 0.0f)
                AppendCommand(MakeOutCommand(TruncToInt32(line.P), TruncToInt32(line.S), m_Words));
            break;
        case 73:
            if (IsGiven(line.P))
                set(kRegProgress, TruncToInt32(line.P));
            break;
        case 80:
            AppendCommand(MakeOutCommand(kOutputPower, 1, m_Words));
            break;
        case 81:
            AppendCommand(MakeOutCommand(kOutputPower, 0, m_Words));
            break;
        case 82:
            m_bAbsolute[kAxisA] = 1;
            break;
        case 83:
            m_bAbsolute[kAxisA] = 0;
            break;
        case 92:
            for (int axis = kAxisX; axis <= kAxisA; ++axis)
                if (xyze[axis] > 0.0f)
                    m_AxisScale[axis] = xyze[axis];
            break;
        case 104:
        {
            // The small bias makes a nozzle index written as 0.99999 count as 1.
            const float nozzle = IsGiven(line.P) ? line.P + 0.01f : 0.0f;
            if (!(nozzle >= 0.0f && nozzle < 2.0f))
            {
                Notify(kNoticeNozzleIndex);  // a register beyond the two nozzles
                break;
            }
            set(kRegNozzle1Target + TruncToInt32(nozzle), WordOrZero(line.S));
            break;
        }
        case 109:
            if (line.S > 0.0f)
            {
                set(kRegNozzle1Target, TruncToInt32(line.S));
                set(kRegHeater1, 1);
                wait(kRegNozzleReady, 1);
            }
            else
            {
                set(kRegHeater1, 0);
            }
            break;
        case 140:
        case 141:
            set(kRegPlatformTarget, WordOrZero(line.S));
            break;
        case 190:
        case 191:
            if (line.S > 0.0f)
            {
                set(kRegPlatformTarget, TruncToInt32(line.S));
                set(kRegPlatformWait, kPlatformWaitStart);
                set(kRegPlatformHeater, 1);
                wait(kRegPlatformWait, 0);
            }
            else
            {
                set(kRegPlatformHeater, 0);
            }
            break;
        case 204:
            if (line.P > 0.0f)
                m_fAcceleration = m_fDeceleration = line.P;
            break;
        case 206:
            for (int axis = kAxisX; axis <= kAxisA; ++axis)
                if (IsGiven(xyze[axis]))
                    m_Offset[axis] = xyze[axis];
            break;
        default:
            break;
    }
}

void CMotionProgam::RapidMove(const GCodeLine& line)
{
    if (line.F > 0.0f)
        m_fFeed = line.F;
    const float words[4] = {line.X, line.Y, line.Z, line.E};
    float speed[4];
    float value[4];
    double tMax = 0.0;
    for (int axis = kAxisX; axis <= kAxisA; ++axis)
    {
        const float rapid = m_RapidSpeed[axis];
        double distance = 0.0;
        speed[axis] = rapid;
        value[axis] = 0.0f;
        if (IsGiven(words[axis]))
        {
            if (m_bAbsolute[axis] && axis == kAxisA)
            {
                // The A axis only ever moves relatively: the move goes to the
                // target from where A is.
                Notify(kNoticeAbsoluteA);
                const float target = AxisTarget(axis, words[axis]);
                value[axis] = target - m_Position[axis];
                distance = value[axis];
                m_Position[axis] = target;
            }
            else if (m_bAbsolute[axis])
            {
                const float target = AxisTarget(axis, words[axis]);
                value[axis] = target;
                speed[axis] = -rapid;
                distance = static_cast<double>(target) - m_Position[axis];
                m_Position[axis] = target;
            }
            else
            {
                value[axis] = words[axis];
                distance = words[axis];
                m_Position[axis] += words[axis];
            }
        }
        tMax = std::max<double>(
            tMax, CalcMoveTime(ClampToFloat(std::fabs(distance)), rapid, m_AxisAcceleration[axis]));
    }
    AppendJogPair(speed[0], value[0], speed[1], value[1], speed[2], value[2], speed[3], value[3]);
    m_dTotalTime += tMax;
}

void CMotionProgam::LinearMove(const GCodeLine& line)
{
    if (line.F > 0.0f)
        m_fFeed = line.F;
    const bool bX = IsGiven(line.X);
    const bool bY = IsGiven(line.Y);
    const bool bZ = IsGiven(line.Z);
    const bool bE = IsGiven(line.E);
    if (!(bX || bY || bZ || bE))
        return;
    if (bZ || !(bX || bY))
    {
        DirectMove(line);
        return;
    }

    // The move is built in its place in the queue, from its coordinates: a
    // move made aside and copied in would be read back before its parts
    // are stored, which stalls.
    const MotionPoint start = {m_Position[kAxisX], m_Position[kAxisY], m_Position[kAxisZ],
                               m_Position[kAxisA]};
    MotionPoint end = start;
    if (bX)
        end.x = m_bAbsolute[kAxisX] ? AxisTarget(kAxisX, line.X) : start.x + line.X;
    if (bY)
        end.y = m_bAbsolute[kAxisY] ? AxisTarget(kAxisY, line.Y) : start.y + line.Y;
    if (bE)
        end.a = m_bAbsolute[kAxisA] ? AxisTarget(kAxisA, line.E) : start.a + line.E;
    const double length = XYLength(start, end);
    if (!(length > kMinQueuedLength))
    {
        // Too short to plan in XY. Its extrusion (a retract or prime at the
        // current point) must not be lost: it goes out as a direct move.
        if (end.a != start.a)
        {
            DirectMove(line);
            return;
        }
        m_Position[kAxisX] = end.x;
        m_Position[kAxisY] = end.y;
        return;
    }
    MotionSegment& segment = m_Segments.emplace_back();
    segment.start = start;
    segment.end = end;
    segment.dLength = length;
    segment.fNominal = segment.fEntry = segment.fExit = m_fFeed;
    segment.fAcceleration = m_fAcceleration;
    segment.fDeceleration = m_fDeceleration;
    segment.nTag = 0;
    if (LastsLongerThan(segment, length, kMaxQueuedMoveDuration))
    {
        m_Segments.pop_back();
        Notify(kNoticeMoveTooLong);
        return;
    }
    m_Position[kAxisX] = end.x;
    m_Position[kAxisY] = end.y;
    m_Position[kAxisA] = end.a;
    MoveQueued();
}

void CMotionProgam::DirectMove(const GCodeLine& line)
{
    Flush();
    const float words[4] = {line.X, line.Y, line.Z, line.E};
    double delta[4];
    for (int axis = kAxisX; axis <= kAxisA; ++axis)
    {
        delta[axis] = 0.0;
        if (IsGiven(words[axis]))
            delta[axis] = m_bAbsolute[axis] ? static_cast<double>(AxisTarget(axis, words[axis])) -
                                                  m_Position[axis]
                                            : words[axis];
    }
    double length = std::hypot(delta[0], delta[1]);
    if (length <= kDirectPlanarMin)
        length = std::sqrt(delta[0] * delta[0] + delta[1] * delta[1] + delta[2] * delta[2] +
                           delta[3] * delta[3]);
    double t = m_fFeed > 0.0f ? length / m_fFeed : kMinDirectDuration;
    if (!(t >= kMinDirectDuration))
        t = kMinDirectDuration;
    m_dTotalTime += t;
    float speed[4];
    float value[4];
    for (int axis = kAxisX; axis <= kAxisA; ++axis)
    {
        speed[axis] = std::max(kMinDirectSpeed, ClampToFloat(std::fabs(delta[axis] / t)));
        value[axis] = static_cast<float>(delta[axis]);
        m_Position[axis] += value[axis];
    }
    AppendJogPair(speed[0], value[0], speed[1], value[1], speed[2], value[2], speed[3], value[3]);
}

// --- Raw printer commands ---------------------------------------------------

void CMotionProgam::RunRawCommand(const char* szText)
{
    const RawTokens t{std::string_view(szText)};
    if (t.nCount == 0)
        return;
    // Each command needs this many tokens after its own; with fewer the line
    // produces nothing.
    auto has = [&](int nArguments) { return t.nCount > nArguments; };
    switch (t.tokens[0][0])
    {
        case 'S':
            if (has(2))
            {
                const std::string_view value = t.tokens[2];
                int32_t nValue;
                if (value.size() >= 2 && value[1] == 'X')
                {
                    // A register's 32 bits written in hexadecimal.
                    const uint32_t bits = ParseClampedHex(value.substr(2));
                    std::memcpy(&nValue, &bits, sizeof nValue);
                }
                else
                {
                    nValue = ParseIntPrefix(value);
                }
                AppendCommand(MakeSetCommand(t.Int(1), nValue, m_Words));
            }
            break;
        case 'W':
            if (has(3))
                AppendCommand(MakeWaitCommand(t.Int(1), t.Int(3),
                                              static_cast<unsigned char>(t.tokens[2][0]), m_Words));
            break;
        case 'I':
            if (has(4))
                AppendCommand(MakeIfCommand(t.Int(1), t.Int(3),
                                            static_cast<unsigned char>(t.tokens[2][0]), t.Int(4),
                                            m_Words));
            break;
        case 'O':
            if (has(2))
                AppendCommand(MakeOutCommand(t.Int(1), t.Int(2), m_Words));
            break;
        case 'A':
            if (has(2))
                AppendCommand(MakeACommand(t.Int(1), t.Int(2), m_Words));
            break;
        case 'D':
            if (has(1))
            {
                // The printer takes the delay as an unsigned 32-bit number.
                const uint32_t nMilliseconds = static_cast<uint32_t>(t.Int(1));
                AppendCommand(MakeDwellCommand(nMilliseconds, m_Words));
                m_dTotalTime += nMilliseconds * 0.001;
            }
            break;
        case 'E':
            AppendCommand(MakeEndCommand(m_Words));
            break;
        case 'H':
            if (has(3))
            {
                const int32_t nAxis = t.Int(1);
                AppendCommand(MakeHomeCommand(nAxis, t.Float(2), t.Float(3), m_Words));
                if (nAxis >= 0 && nAxis < kAxisCount)
                    m_Position[nAxis] = 0.0f;
            }
            break;
        case 'J':
        case 'T':
            if (has(1))
                RawJog(t, t.tokens[0][0] == 'T');
            break;
        case 'L':
            if (has(1))
                RawLine(t);
            break;
        default:
            break;
    }
}

void CMotionProgam::RawJog(const RawTokens& t, bool bTo)
{
    const float s = std::fabs(t.Float(1));
    float speed[4] = {s, s, s, s};
    float value[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    bool bNamed[4] = {false, false, false, false};
    for (int i = 2; i < t.nCount; ++i)
    {
        const int axis = RawAxis(t.tokens[i][0]);
        if (axis < 0)
            continue;
        const float v = ParseClampedFloat(t.tokens[i].substr(1));
        if (!(std::fabs(v) <= kGCodeMaxCoordinate))
        {
            Notify(kNoticeCoordinateRange);
            return;
        }
        value[axis] = v;
        speed[axis] = bTo ? -s : s;
        bNamed[axis] = true;
    }
    double tMax = 0.0;
    for (int axis = kAxisX; axis <= kAxisA; ++axis)
    {
        double distance = std::fabs(value[axis]);
        if (bTo && bNamed[axis])
        {
            distance = std::fabs(static_cast<double>(m_Position[axis]) - value[axis]);
            if (axis == kAxisA)
            {
                // A moves only relatively: by the distance to its target.
                Notify(kNoticeAbsoluteA);
                speed[axis] = s;
                const float target = value[axis];
                value[axis] = target - m_Position[axis];
                m_Position[axis] = target;
            }
            else
            {
                m_Position[axis] = value[axis];
            }
        }
        else if (!bTo)
        {
            m_Position[axis] += value[axis];
        }
        tMax = std::max<double>(tMax,
                                CalcMoveTime(ClampToFloat(distance), s, m_AxisAcceleration[axis]));
    }
    AppendJogPair(speed[0], value[0], speed[1], value[1], speed[2], value[2], speed[3], value[3]);
    m_dTotalTime += tMax;
}

void CMotionProgam::RawLine(const RawTokens& t)
{
    const float v = t.Float(1);
    float value[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int i = 2; i < t.nCount; ++i)
    {
        const int axis = RawAxis(t.tokens[i][0]);
        if (axis < 0)
            continue;
        const float x = ParseClampedFloat(t.tokens[i].substr(1));
        if (!(std::fabs(x) <= kGCodeMaxCoordinate))
        {
            Notify(kNoticeCoordinateRange);
            return;
        }
        value[axis] = x;
    }
    const double length = std::sqrt(double{value[0]} * value[0] + double{value[1]} * value[1] +
                                    double{value[2]} * value[2] + double{value[3]} * value[3]);
    float speed[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // no direction: nothing moves
    for (int axis = kAxisX; axis <= kAxisA; ++axis)
    {
        if (length > 0.0)
            speed[axis] = ClampToFloat(std::fabs(value[axis] / length * v));
        m_Position[axis] += value[axis];
    }
    AppendJogPair(speed[0], value[0], speed[1], value[1], speed[2], value[2], speed[3], value[3]);
    // The path speed is |v| whatever the sign of the token.
    m_dTotalTime += CalcMoveTime(ClampToFloat(length), std::fabs(v), m_AxisAcceleration[kAxisX]);
}
