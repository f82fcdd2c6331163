/*
 * Runs parsed G, M and raw command lines against the machine's modal state and turns them into
 * printer records. G1 moves in XY wait in the planner's queue; everything else is appended to the
 * encoder directly, so the queue must be flushed first or records would overtake earlier moves.
 * m_Position follows each command and is the base for relative words and for the next move's
 * distance. Jog records carry the mode in the sign of the speed: a positive speed moves by the
 * value, a negative one moves to it. Direct moves and jogs also add their estimated time to the
 * program's total.
 */
#include "PathPlan/GCodeInterpreter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "PathPlan/ClampedNumber.h"
#include "PathPlan/MotionCmd.h"
#include "PathPlan/MotionPlanner.h"
#include "PathPlan/MotionRecordEncoder.h"
#include "PathPlan/ProgramTime.h"
#include "foundation/numtext.h"
#include "foundation/saturate.h"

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

// A lower bound for the time of a direct move, which also keeps its speeds from being divided by
// zero.
constexpr float kMinDirectDuration = 0.001f;  // s, shortest direct G1 move
constexpr float kMinDirectSpeed = 0.1f;       // mm/s, slowest axis of a direct G1 move
// A direct move this short in XY measures its length over all four axes.
constexpr float kDirectPlanarMin = 0.01f;
// A queued move this short in XY is not queued (mm).
constexpr double kMinQueuedLength = 0.001;
// No print move runs this long (s). Beyond it one line of a hostile file could
// make hundreds of megabytes of records; such a move is skipped.
constexpr double kMaxQueuedMoveDuration = 3600.0;
// 64 one-character tokens with 63 separators between them make exactly 127 characters.
constexpr int kMaxRawTokens = 64;  // a 127-character command splits into at most 64 tokens

int32_t WordOrZero(float v)
{
    // A word left out counts as 0, so M104 without S sets the nozzle's target to 0.
    return IsGiven(v) ? TruncToInt32(v) : 0;
}

// Axis of a raw jog token's letter (upper case only), or -1.
int RawAxis(char c)
{
    // Raw commands call the extruder axis A, while G and M lines use the word E; an E token here
    // is no axis.
    switch (c)
    {
        case 'X':
            return kMotionAxisX;
        case 'Y':
            return kMotionAxisY;
        case 'Z':
            return kMotionAxisZ;
        case 'A':
            return kMotionAxisA;
        default:
            return -1;
    }
}

}  // namespace

// Splits a raw command at spaces and commas: "S 57,210" gives "S", "57" and "210". The tokens are
// views into the text, so the text must outlive this object.
struct GCodeInterpreter::RawTokens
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
            // Runs of separators and trailing ones make no token. So each stored token has at
            // least one character, which the code relies on when it reads a token's first letter
            // unchecked.
            if (i > begin)
                tokens[nCount++] = text.substr(begin, i - begin);
        }
    }
    int Int(int i) const { return ParseIntPrefix(tokens[i]); }
    float Float(int i) const { return ParseClampedFloat(tokens[i]); }
    // The values of the axis tokens from the third on ("X12.5": X, Y, Z and
    // A; a later token of an axis wins), and which axes they name; false when
    // one lies beyond kGCodeMaxCoordinate.
    bool AxisValues(float value[4], bool bNamed[4]) const
    {
        // Tokens 0 and 1 are the command and its speed, so the axes begin at index 2. Tokens with
        // another first letter are skipped.
        for (int i = 2; i < nCount; ++i)
        {
            const int axis = RawAxis(tokens[i][0]);
            if (axis < 0)
                continue;
            const float v = ParseClampedFloat(tokens[i].substr(1));
            // The negated comparison also refuses a value that is not a number. Earlier tokens may
            // have been stored by then, so callers must drop the whole command on false.
            if (!(std::fabs(v) <= kGCodeMaxCoordinate))
                return false;
            value[axis] = v;
            bNamed[axis] = true;
        }
        return true;
    }
};

GCodeInterpreter::GCodeInterpreter(MotionPlanner& planner, MotionRecordEncoder& encoder,
                                   MotionNotices& notices)
    : m_Planner(planner), m_Encoder(encoder), m_Notices(notices)
{
    // All axes start absolute with no offset. Positions start unset, so real ones must be put in
    // before the first line that moves, as BeginConversion does with zeros.
    std::fill(std::begin(m_bAbsolute), std::end(m_bAbsolute), uint8_t{1});
    std::fill(std::begin(m_Position), std::end(m_Position), kGCodeUnset);
    std::fill(std::begin(m_Offset), std::end(m_Offset), 0.0f);
}

void GCodeInterpreter::Flush()
{
    if (m_Planner.HasQueuedMoves())
        m_Planner.PlanAndEmit();
}

void GCodeInterpreter::AppendJogPair(float vx, float x, float vy, float y, float vz, float z,
                                     float va, float a)
{
    MotionCmd first, second;
    MakeJogPair(vx, x, vy, y, vz, z, va, a, first, second, m_Encoder.Words());
    m_Encoder.Append(first);
    m_Encoder.Append(second);
}

// --- Lines ------------------------------------------------------------------

void GCodeInterpreter::RunLine(const GCodeLine& line)
{
    // Any M line ends the queued run, even one whose number is unknown. M92 shows why: the scale
    // it changes is used when moves are encoded, so moves queued earlier must go out with the old
    // one.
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

float GCodeInterpreter::AxisTarget(int axis, float word) const
{
    // Offsets count for absolute words only: after M206 X5 an absolute X10 goes to 15, while a
    // relative X10 still moves by 10.
    return word + m_Offset[axis];
}

void GCodeInterpreter::RunGWord(const GCodeLine& line)
{
    const int32_t nWord = line.Number();
    // G1 alone may extend the queue. An unknown G word does nothing itself but still flushes, and
    // so ends the run of moves.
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
            // S is in seconds and wins over P, which is in milliseconds: S2 gives 2000 and P250
            // gives 250.
            uint32_t nMilliseconds = 0;  // neither P nor S: no delay
            if (line.S > 0.0f)
                nMilliseconds = TruncToUint32(line.S * 1000.0f);
            else if (line.P > 0.0f)
                nMilliseconds = TruncToUint32(line.P);
            m_Encoder.Append(MakeDwellCommand(nMilliseconds, m_Encoder.Words()));
            break;
        }
        case 28:
        {
            // One home command goes out for each axis named, in the order X, Y, Z; without any of
            // these words nothing is sent. The tracked position becomes 0 whatever value the word
            // has.
            const float words[3] = {line.X, line.Y, line.Z};
            for (int axis = kMotionAxisX; axis <= kMotionAxisZ; ++axis)
            {
                if (!IsGiven(words[axis]))
                    continue;
                const float f2 = words[axis] == 0.0f ? kHomeZeroWord : words[axis];
                m_Encoder.Append(MakeHomeCommand(axis, kHomeFirstFloat, f2, m_Encoder.Words()));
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
            // This renames the extruder's current position without sending anything to the
            // printer. After G92 E0, an absolute E2 with no offset extrudes 2 mm, wherever the
            // count stood before.
            if (IsGiven(line.E))
                m_Position[kMotionAxisA] = line.E;
            break;
        default:
            break;
    }
}

void GCodeInterpreter::RunMWord(const GCodeLine& line)
{
    auto set = [&](int32_t nRegister, int32_t nValue)
    { m_Encoder.Append(MakeSetCommand(nRegister, nValue, m_Encoder.Words())); };
    auto wait = [&](int32_t nRegister, int32_t nValue)
    { m_Encoder.Append(MakeWaitCommand(nRegister, nValue, kCompareEqual, m_Encoder.Words())); };
    // The order follows the axis numbers from X to A, because the loops of M92 and M206 index this
    // array by axis.
    const float xyze[4] = {line.X, line.Y, line.Z, line.E};

    switch (line.Number())
    {
        case 0:
        case 25:
            set(kRegPause, 1);
            break;
        case 1:
            m_Encoder.Append(MakeCallCommand(kClosingProgram, m_Encoder.Words()));
            break;
        case 2:
            m_Encoder.Append(MakeEndCommand(m_Encoder.Words()));
            break;
        case 42:
            // Both words are needed; with one missing or negative no output is switched.
            if (line.P >= 0.0f && line.S >= 0.0f)
                m_Encoder.Append(
                    MakeOutCommand(TruncToInt32(line.P), TruncToInt32(line.S), m_Encoder.Words()));
            break;
        case 73:
            if (IsGiven(line.P))
                set(kRegProgress, TruncToInt32(line.P));
            break;
        case 80:
            m_Encoder.Append(MakeOutCommand(kOutputPower, 1, m_Encoder.Words()));
            break;
        case 81:
            m_Encoder.Append(MakeOutCommand(kOutputPower, 0, m_Encoder.Words()));
            break;
        case 82:
            m_bAbsolute[kMotionAxisA] = 1;
            break;
        case 83:
            m_bAbsolute[kMotionAxisA] = 0;
            break;
        case 92:
            // A scale of zero or below is ignored and the axis keeps its old one.
            for (int axis = kMotionAxisX; axis <= kMotionAxisA; ++axis)
                if (xyze[axis] > 0.0f)
                    m_Encoder.m_AxisScale[axis] = xyze[axis];
            break;
        case 104:
        {
            // The small bias makes a nozzle index written as 0.99999 count as 1.
            const float nozzle = IsGiven(line.P) ? line.P + 0.01f : 0.0f;
            // P0.99999 becomes 1.00999, index 1, register 58. Index 2 must be refused because 57 +
            // 2 = 59 is the platform's target register. The negated test also stops a value that
            // is not a number.
            if (!(nozzle >= 0.0f && nozzle < 2.0f))
            {
                m_Notices.Notify(
                    MotionNotices::kNoticeNozzleIndex);  // a register beyond the two nozzles
                break;
            }
            set(kRegNozzle1Target + TruncToInt32(nozzle), WordOrZero(line.S));
            break;
        }
        case 109:
            // The target is written before the heater is switched on, and the wait comes last.
            // With S missing or 0 the heater is switched off and the program goes on without
            // waiting.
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
            // The wait ends when the register equals 0, so a non-zero start value is written
            // first; a 0 left from an earlier wait would otherwise let the program pass at once.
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
            // One word sets both rates. Each queued move takes its own copy of them in LinearMove,
            // so the change applies to moves that follow.
            if (line.P > 0.0f)
                m_fAcceleration = m_fDeceleration = line.P;
            break;
        case 206:
            // An offset moves nothing and leaves m_Position alone; it shows in the next absolute
            // word of that axis.
            for (int axis = kMotionAxisX; axis <= kMotionAxisA; ++axis)
                if (IsGiven(xyze[axis]))
                    m_Offset[axis] = xyze[axis];
            break;
        default:
            break;
    }
}

void GCodeInterpreter::RapidMove(const GCodeLine& line)
{
    // The feed is kept for later G1 moves; the rapid move itself runs at m_RapidSpeed.
    if (line.F > 0.0f)
        m_fFeed = line.F;
    const float words[4] = {line.X, line.Y, line.Z, line.E};
    float speed[4];
    float value[4];
    double tMax = 0.0;
    for (int axis = kMotionAxisX; axis <= kMotionAxisA; ++axis)
    {
        const float rapid = m_RapidSpeed[axis];
        double distance = 0.0;
        // An axis that is not named keeps a positive speed and the value 0, so it moves by
        // nothing. With a negative speed it would be sent to 0.
        speed[axis] = rapid;
        value[axis] = 0.0f;
        if (IsGiven(words[axis]))
        {
            if (m_bAbsolute[axis] && axis == kMotionAxisA)
            {
                // The A axis only ever moves relatively: the move goes to the
                // target from where A is.
                m_Notices.Notify(MotionNotices::kNoticeAbsoluteA);
                const float target = AxisTarget(axis, words[axis]);
                // With A at 12 and a target of 15, the value sent is 3 at a positive speed.
                value[axis] = target - m_Position[axis];
                distance = value[axis];
                m_Position[axis] = target;
            }
            else if (m_bAbsolute[axis])
            {
                const float target = AxisTarget(axis, words[axis]);
                value[axis] = target;
                // The negative speed marks the value as a target, so the printer gets the
                // coordinate itself, while the distance serves the time estimate only.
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
        // The axes start together, so the slowest one decides how long the move lasts.
        tMax = std::max<double>(
            tMax, CalcMoveTime(ClampToFloat(std::fabs(distance)), rapid, m_AxisAcceleration[axis]));
    }
    AppendJogPair(speed[0], value[0], speed[1], value[1], speed[2], value[2], speed[3], value[3]);
    m_Encoder.AddTime(tMax);
}

void GCodeInterpreter::LinearMove(const GCodeLine& line)
{
    // The feed is taken before the check for coordinates, so a line with F alone still changes the
    // speed of the moves after it.
    if (line.F > 0.0f)
        m_fFeed = line.F;
    const bool bX = IsGiven(line.X);
    const bool bY = IsGiven(line.Y);
    const bool bZ = IsGiven(line.Z);
    const bool bE = IsGiven(line.E);
    if (!(bX || bY || bZ || bE))
        return;
    // Moves with Z, and moves of the extruder alone, cannot be planned as an XY path and go out as
    // jogs. X or Y, with or without E, goes to the queue.
    if (bZ || !(bX || bY))
    {
        DirectMove(line);
        return;
    }

    // The move is built in its place in the queue, from its coordinates: a
    // move made aside and copied in would be read back before its parts
    // are stored, which stalls.
    const MotionPoint start = {m_Position[kMotionAxisX], m_Position[kMotionAxisY],
                               m_Position[kMotionAxisZ], m_Position[kMotionAxisA]};
    // Axes without a word keep their start value, so Z stays constant along each queued move.
    MotionPoint end = start;
    if (bX)
        end.x = m_bAbsolute[kMotionAxisX] ? AxisTarget(kMotionAxisX, line.X) : start.x + line.X;
    if (bY)
        end.y = m_bAbsolute[kMotionAxisY] ? AxisTarget(kMotionAxisY, line.Y) : start.y + line.Y;
    if (bE)
        end.a = m_bAbsolute[kMotionAxisA] ? AxisTarget(kMotionAxisA, line.E) : start.a + line.E;
    const double length = XYLength(start, end);
    // Written as a negation so that a length that is not a number is kept out of the queue too.
    if (!(length > kMinQueuedLength))
    {
        // Too short to plan in XY. Its extrusion (a retract or prime at the
        // current point) must not be lost: it goes out as a direct move.
        if (end.a != start.a)
        {
            // m_Position must still be untouched here, because DirectMove works out its distances
            // from it; moving the position first would reduce the extrusion to nothing.
            DirectMove(line);
            return;
        }
        // The tiny step sends no record but still counts, so a following relative move starts from
        // where the G-code stands.
        m_Position[kMotionAxisX] = end.x;
        m_Position[kMotionAxisY] = end.y;
        return;
    }
    MotionSegment& segment = m_Planner.NewMove();
    segment.start = start;
    segment.end = end;
    segment.dLength = length;
    segment.fNominal = segment.fEntry = segment.fExit = m_fFeed;
    segment.fAcceleration = m_fAcceleration;
    segment.fDeceleration = m_fDeceleration;
    segment.nTag = 0;
    // A 100 mm move at 0.01 mm/s would take about 10000 s and is dropped. The position is updated
    // only after this test, so a dropped move leaves it alone and the next move starts from the
    // old point.
    if (m_Planner.LastsLongerThan(segment, length, kMaxQueuedMoveDuration))
    {
        m_Planner.DropNewMove();
        m_Notices.Notify(MotionNotices::kNoticeMoveTooLong);
        return;
    }
    m_Position[kMotionAxisX] = end.x;
    m_Position[kMotionAxisY] = end.y;
    m_Position[kMotionAxisA] = end.a;
    // This comes last because the planner may now work on a full batch of the queue; the segment
    // reference must not be used afterwards.
    m_Planner.MoveQueued();
}

void GCodeInterpreter::DirectMove(const GCodeLine& line)
{
    // G1 is the one G word that arrives here without a flush, so the moves queued before it have
    // to go out now.
    Flush();
    const float words[4] = {line.X, line.Y, line.Z, line.E};
    double delta[4];
    for (int axis = kMotionAxisX; axis <= kMotionAxisA; ++axis)
    {
        delta[axis] = 0.0;
        if (IsGiven(words[axis]))
            delta[axis] = m_bAbsolute[axis] ? static_cast<double>(AxisTarget(axis, words[axis])) -
                                                  m_Position[axis]
                                            : words[axis];
    }
    // The feed applies to the XY path if there is one. A retract of 2 mm at 40 mm/s has none, so
    // its length over all four axes, 2, gives 0.05 s.
    double length = std::hypot(delta[0], delta[1]);
    if (length <= kDirectPlanarMin)
        length = std::sqrt(delta[0] * delta[0] + delta[1] * delta[1] + delta[2] * delta[2] +
                           delta[3] * delta[3]);
    // Without a usable feed the move gets the shortest duration rather than a division by zero.
    double t = m_fFeed > 0.0f ? length / m_fFeed : kMinDirectDuration;
    if (!(t >= kMinDirectDuration))
        t = kMinDirectDuration;
    m_Encoder.AddTime(t);
    float speed[4];
    float value[4];
    for (int axis = kMotionAxisX; axis <= kMotionAxisA; ++axis)
    {
        // Each axis gets the speed that covers its distance in the common time t. For X30 Z5 from
        // 0 at 30 mm/s, t is 1 s, X runs at 30 and Z at 5; Y and A get the minimum 0.1 with a
        // distance of 0. The speeds are positive, so the jog is relative even for absolute words.
        speed[axis] = std::max(kMinDirectSpeed, ClampToFloat(std::fabs(delta[axis] / t)));
        value[axis] = static_cast<float>(delta[axis]);
        // The position grows by the same rounded float that is sent, so the tracked position
        // follows what the printer is told.
        m_Position[axis] += value[axis];
    }
    AppendJogPair(speed[0], value[0], speed[1], value[1], speed[2], value[2], speed[3], value[3]);
}

// --- Raw printer commands ---------------------------------------------------

void GCodeInterpreter::RunRawCommand(const char* szText)
{
    const RawTokens t{std::string_view(szText)};
    // An empty command has to leave here, as the switch reads the first letter of the first token.
    if (t.nCount == 0)
        return;
    // Each command needs this many tokens after its own; with fewer the line
    // produces nothing.
    auto has = [&](int nArguments) { return t.nCount > nArguments; };
    // Only the first letter of the first token selects the command; the rest of that token is
    // ignored.
    switch (t.tokens[0][0])
    {
        case 'S':
            if (has(2))
            {
                const std::string_view value = t.tokens[2];
                int32_t nValue;
                // "0X1F" is recognized by its second character, and "1F" is then read as 31. A
                // lower case x does not match, so such a value is read as a decimal number.
                if (value.size() >= 2 && value[1] == 'X')
                {
                    // A register's 32 bits written in hexadecimal.
                    const uint32_t bits = ParseClampedHex(value.substr(2));
                    // The bits are copied, not converted: 0xFFFFFFFF becomes -1, so the upper half
                    // of the range keeps its pattern in the signed field.
                    std::memcpy(&nValue, &bits, sizeof nValue);
                }
                else
                {
                    nValue = ParseIntPrefix(value);
                }
                m_Encoder.Append(MakeSetCommand(t.Int(1), nValue, m_Encoder.Words()));
            }
            break;
        case 'W':
            // The tokens are register, comparison sign and value: "W 97 = 0" waits until register
            // 97 equals 0. Only the first character of the sign is used.
            if (has(3))
                m_Encoder.Append(MakeWaitCommand(t.Int(1), t.Int(3),
                                                 static_cast<unsigned char>(t.tokens[2][0]),
                                                 m_Encoder.Words()));
            break;
        case 'I':
            if (has(4))
                m_Encoder.Append(MakeIfCommand(t.Int(1), t.Int(3),
                                               static_cast<unsigned char>(t.tokens[2][0]), t.Int(4),
                                               m_Encoder.Words()));
            break;
        case 'O':
            if (has(2))
                m_Encoder.Append(MakeOutCommand(t.Int(1), t.Int(2), m_Encoder.Words()));
            break;
        case 'A':
            if (has(2))
                m_Encoder.Append(MakeACommand(t.Int(1), t.Int(2), m_Encoder.Words()));
            break;
        case 'D':
            if (has(1))
            {
                // The printer takes the delay as an unsigned 32-bit number.
                const uint32_t nMilliseconds = static_cast<uint32_t>(t.Int(1));
                m_Encoder.Append(MakeDwellCommand(nMilliseconds, m_Encoder.Words()));
                // The estimate counts seconds, so a delay of 1500 adds 1.5.
                m_Encoder.AddTime(nMilliseconds * 0.001);
            }
            break;
        case 'E':
            m_Encoder.Append(MakeEndCommand(m_Encoder.Words()));
            break;
        case 'H':
            if (has(3))
            {
                const int32_t nAxis = t.Int(1);
                m_Encoder.Append(MakeHomeCommand(nAxis, t.Float(2), t.Float(3), m_Encoder.Words()));
                // The axis number comes straight from the text. The command is sent with any
                // number, but m_Position is touched only inside its bounds.
                if (nAxis >= 0 && nAxis < kMotionAxisCount)
                    m_Position[nAxis] = 0.0f;
            }
            break;
        case 'J':
        case 'T':
            // The speed is required and the axes are optional; without axes the jog pair goes out
            // with distances of 0.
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

void GCodeInterpreter::RawJog(const RawTokens& t, bool bTo)
{
    // The sign of the speed is needed to mark the mode, so a minus sign in the text is dropped.
    // Neither G90 and G91 nor the M206 offsets play a part in this command; the letter alone
    // decides between "by" and "to".
    const float s = std::fabs(t.Float(1));
    float speed[4] = {s, s, s, s};
    float value[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    bool bNamed[4] = {false, false, false, false};
    if (!t.AxisValues(value, bNamed))
    {
        m_Notices.Notify(MotionNotices::kNoticeCoordinateRange);
        return;
    }
    if (bTo)
    {
        // Unnamed axes keep the positive speed with the value 0 and stay where they are; a
        // negative speed would drive them to 0.
        for (int axis = kMotionAxisX; axis <= kMotionAxisA; ++axis)
            if (bNamed[axis])
                speed[axis] = -s;  // to the value, where a positive speed moves by it
    }
    double tMax = 0.0;
    for (int axis = kMotionAxisX; axis <= kMotionAxisA; ++axis)
    {
        double distance = std::fabs(value[axis]);
        if (bTo && bNamed[axis])
        {
            // Measured before m_Position takes the new target below; afterwards the distance would
            // be 0 and the time estimate would lose this axis.
            distance = std::fabs(static_cast<double>(m_Position[axis]) - value[axis]);
            if (axis == kMotionAxisA)
            {
                // A moves only relatively: by the distance to its target.
                m_Notices.Notify(MotionNotices::kNoticeAbsoluteA);
                speed[axis] = s;
                const float target = value[axis];
                // With A at 8, "T 20 A10" sends 2 at speed 20 and sets the position to 10.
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
        // All four axes run at the same speed s, so the time follows from the longest distance and
        // each axis's own acceleration.
        tMax = std::max<double>(tMax,
                                CalcMoveTime(ClampToFloat(distance), s, m_AxisAcceleration[axis]));
    }
    AppendJogPair(speed[0], value[0], speed[1], value[1], speed[2], value[2], speed[3], value[3]);
    m_Encoder.AddTime(tMax);
}

void GCodeInterpreter::RawLine(const RawTokens& t)
{
    // The speed is that of the whole path, and each axis gets its share. "L 10 X3 Y4" has length
    // 5, so X runs at 6 and Y at 8, and both arrive together.
    const float v = t.Float(1);
    float value[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    bool bNamed[4] = {false, false, false, false};
    if (!t.AxisValues(value, bNamed))
    {
        m_Notices.Notify(MotionNotices::kNoticeCoordinateRange);
        return;
    }
    const double length = std::sqrt(double{value[0]} * value[0] + double{value[1]} * value[1] +
                                    double{value[2]} * value[2] + double{value[3]} * value[3]);
    float speed[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // no direction: nothing moves
    for (int axis = kMotionAxisX; axis <= kMotionAxisA; ++axis)
    {
        // With no distance at all the speeds stay 0, which avoids dividing by a zero length.
        if (length > 0.0)
            speed[axis] = ClampToFloat(std::fabs(value[axis] / length * v));
        // The values are distances, added to the position whatever mode G90 or G91 has set.
        m_Position[axis] += value[axis];
    }
    // The speeds are absolute values and the direction lies in the sign of each value; a negative
    // speed would turn the distance into a target.
    AppendJogPair(speed[0], value[0], speed[1], value[1], speed[2], value[2], speed[3], value[3]);
    // The path speed is |v| whatever the sign of the token.
    m_Encoder.AddTime(
        CalcMoveTime(ClampToFloat(length), std::fabs(v), m_AxisAcceleration[kMotionAxisX]));
}
