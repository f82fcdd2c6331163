// The planner of queued moves: corner rounding, speed planning with constant
// acceleration, and the encoding of every phase of a move as SEGMENTCOMMAND
// records of fixed clock periods.
//
// The queue is planned as a stream with the result of planning it whole. The
// forward pass needs only the previous move and the next one. The backward
// pass can carry a deceleration arbitrarily far back, but it stops changing
// anything at the first move whose entry speed it cannot lower even if every
// later move ended at rest; every move before that one is final and is
// encoded at once.

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>

#include "PathPlan/GCode.h"
#include "PathPlan/ProgramTime.h"
#include "foundation/saturate.h"

namespace
{

constexpr double kPi = 3.14159265358979323846;

// Corner rounding.
constexpr double kMaxRoundedTurn = 0.8 * kPi;     // sharper turns stay corners
constexpr double kTurnPerPiece = kPi / 10;        // each arc piece turns at most this
constexpr double kMinRadiusShare = 0.1;           // radius below tolerance * this: no arc
constexpr double kMinShortenedLength = 0.05;      // mm a move must keep before its arc
constexpr double kPieceExtrusionDrop = 1.0 / 20;  // per piece, less extrusion on the arc
constexpr double kStraightJoint = 0.01;           // turns below this need no slow-down (rad)
constexpr double kFlatArcSpeedScale = 100.0;  // arc speed factor multiple for near-straight pieces

// Speed planning.
constexpr double kCornerSpeedScale = 20.0;  // corner speed limit 20 * tan(pi/2 - turn)
constexpr float kUnlimitedCornerSpeed = 2000.0f;
constexpr double kMinPlanLength = 1e-6;       // mm; shorter moves are not planned
constexpr float kMinPlanSpeed = 0.1f;         // mm/s, so that no move lasts without bound
constexpr float kMinPlanAcceleration = 1.0f;  // mm/s^2, likewise

// Encoding.
constexpr int64_t kMaxPeriodsPerRecord = 500;
constexpr int64_t kTickUnit = 50;           // record tick counts are multiples of this
constexpr int64_t kMaxRecordTicks = 65500;  // largest multiple of 50 in the 16-bit field
constexpr int64_t kIncrementScale = 512;    // increments are in 1/512 axis step
// Largest increment, and change of increment, that planning aims for (1/512
// steps per period): the int16 fields hold 32767, and rounding of positions to
// whole steps can add up to about two steps more to one record's increments.
constexpr double kMaxPlannedIncrement = 31000.0;
constexpr int64_t kInt16Max = std::numeric_limits<int16_t>::max();
constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();
// Encoded positions are kept within this many steps, so that differences of
// them times 512 stay far inside 64 bits.
constexpr int64_t kMaxStepPosition = int64_t{1} << 40;
constexpr int64_t kMinSplitPeriods = 8;  // records this short are never split further

// Scaled by this, a product of doubles stays below the exact product even
// after the few roundings of a comparison (each changes it by at most 2^-53
// relative, far less than 1e-9), which lets products stand for quotients.
constexpr double kSafelyBelow = 1.0 - 1e-9;

// The motion clock: a nominal period holds at most this many ticks and at
// least this many, so that even a half period rounds to one 50-tick unit.
constexpr double kMaxTicksPerPeriod = 65500.0;
constexpr double kMinTicksPerPeriod = 100.0;

// A double rounded to single precision as a float member stores it. GCC 12's
// SLP vectorizer folds the round trip of a pair of such values back to float
// and double into the unrounded doubles (the release builds then started a
// corner's arc from a point slightly off the one the move before it ends
// at); through a volatile the rounding always takes place.
float StoredFloat(double v)
{
    volatile float f = static_cast<float>(v);
    return f;
}

double Square(double v)
{
    return v * v;
}

// Highest speed reachable from v over distance m at acceleration a. Monotone
// in v, which the streaming backward pass relies on.
float Reach(float v, double m, float a)
{
    return static_cast<float>(std::sqrt(Square(v) + 2.0 * m * a));
}

// The lower of a speed and a limit; a NaN speed gives the limit.
float AtMost(float v, float limit)
{
    return v < limit ? v : limit;
}

// AtMost(limit, Reach(v, m, a)), without the root where the reach does not
// bind, as for most moves: with limit > 0, v^2 + 2ma >= limit^2 (a float
// squared is exact in a double) makes the correctly rounded root, and so its
// float, at least limit, and the result is limit itself.
float AtMostReach(float limit, float v, double m, float a)
{
    if (limit > 0.0f && Square(v) + 2.0 * m * a >= Square(limit))
        return limit;
    return AtMost(limit, Reach(v, m, a));
}

// Division rounding toward minus infinity, for n > 0. Dividends of real
// records fit in 32 bits, whose division is the cheaper one.
int64_t FloorDiv(int64_t a, int64_t n)
{
    int64_t q;
    if (a >= std::numeric_limits<int32_t>::min() && a <= std::numeric_limits<int32_t>::max())
        q = static_cast<int32_t>(a) / static_cast<int32_t>(n);
    else
        q = a / n;
    if (q * n != a && a < 0)
        --q;
    return q;
}

// FloorDiv(a, n) by one multiplication, for the period count n of a record
// (2 to 500), with its reciprocal c = ceil(2^64 / n) and bias quotient
// K = ceil(2^52 / n). With c = (2^64 + e) / n, 0 <= e < n, floor(c x / 2^64)
// is floor(x / n) for every 0 <= x < 2^55, as e x < 2^64 keeps the excess
// below 1/n. The bias K n (2^52 and a little more) makes x = a + K n such a
// dividend for |a| < 2^51, and floor(a / n) = floor(x / n) - K exactly.
struct PeriodDivisor
{
    uint64_t reciprocal = 0;
    int64_t biasQuotient = 0;
};
constexpr auto kPeriodDivisors = []
{
    std::array<PeriodDivisor, kMaxPeriodsPerRecord + 1> table{};
    for (int64_t n = 2; n <= kMaxPeriodsPerRecord; ++n)
    {
        table[static_cast<size_t>(n)].reciprocal =
            std::numeric_limits<uint64_t>::max() / static_cast<uint64_t>(n) + 1;
        table[static_cast<size_t>(n)].biasQuotient = ((int64_t{1} << 52) + n - 1) / n;
    }
    return table;
}();

// Other period counts and dividends take FloorDiv.
int64_t PeriodFloorDiv(int64_t a, int64_t n)
{
    constexpr int64_t kMaxFastDividend = int64_t{1} << 51;
    if (n < 2 || n > kMaxPeriodsPerRecord || a <= -kMaxFastDividend || a >= kMaxFastDividend)
        return FloorDiv(a, n);
    const PeriodDivisor& d = kPeriodDivisors[static_cast<size_t>(n)];
    const auto x = static_cast<uint64_t>(a + d.biasQuotient * n);
    const auto q = static_cast<uint64_t>((static_cast<unsigned __int128>(d.reciprocal) * x) >> 64);
    return static_cast<int64_t>(q) - d.biasQuotient;
}

// floor(a / b) for a quotient that should be positive, given r = 1 / b as
// rounded. a * r is within 3 * 2^-53 relative of the exact quotient; where it
// lies farther than kMargin from an integer, the correctly rounded quotient
// has the same floor. Near an integer (and for anything unusual) it divides.
double FloorOfQuotient(double a, double b, double r)
{
    constexpr double kMargin = 1e-9;
    constexpr double kExactIntegers = 4503599627370496.0;  // 2^52: k + 1 and fractions exact
    const double g = a * r;
    const double k = std::floor(g);
    if (g > 0.0 && g < kExactIntegers && g - k > kMargin * g && k + 1.0 - g > kMargin * g)
        return k;
    return std::floor(a / b);
}

// Truncation toward zero held within +-limit (NaN: 0), with one comparison
// for the values every record has.
int64_t TruncWithin(double v, int64_t limit)
{
    if (std::fabs(v) < static_cast<double>(limit))
        return static_cast<int64_t>(v);
    return v > 0.0 ? limit : v < 0.0 ? -limit : 0;
}

int64_t StepPosition(double units)
{
    return TruncWithin(units, kMaxStepPosition);
}

// An exit speed v held to the limit at the joint of two consecutive moves:
// AtMost(v, limit). The limit follows from the cosine c of the interior angle
// (not clamped: beyond 1 means a reversal). With the turn theta = pi - acos(c)
// it is 20 tan(pi/2 - theta), which is -20 c / sqrt(1 - c^2); no limit for a
// turn below 0.01, none left at a right angle or sharper.
float AtMostCornerLimit(float v, const MotionSegment& segment, const MotionSegment& next)
{
    const double m1 = segment.dLength;
    const double m2 = next.dLength;
    const double e2 =
        Square(double{next.end.x} - segment.start.x) + Square(double{next.end.y} - segment.start.y);
    const double c = (m1 * m1 + m2 * m2 - e2) / (2.0 * m1 * m2);
    static const double kStraightCosine = -std::cos(kStraightJoint);
    if (!std::isfinite(c) || c > 1.0 || c >= 0.0)
        return AtMost(v, 0.0f);
    if (c < kStraightCosine)
        return AtMost(v, kUnlimitedCornerSpeed);
    // Most joints do not slow the move: then the limit is at least v, and v
    // stands without the root. Here c >= -cos(0.01), so 1 - c^2 > 9.9e-5 and
    // the limit as computed is within about 1e-12 of the exact one, as is
    // this comparison of squares; its margin of 1e-9 leaves the computed
    // limit above v.
    constexpr double kSquaredMargin = 1.0 + 1e-9;
    const double scaled = kCornerSpeedScale * c;
    if (v > 0.0f && scaled * scaled >= kSquaredMargin * Square(v) * (1.0 - c * c))
        return v;
    return AtMost(v, static_cast<float>(-kCornerSpeedScale * c / std::sqrt(1.0 - c * c)));
}

// Entry speed of a move that the backward pass gives when the move after it
// enters at nextEntry.
float BackwardEntry(const MotionSegment& segment, float nextEntry)
{
    return AtMostReach(segment.fEntry, AtMost(nextEntry, segment.fExit), segment.dLength,
                       segment.fDeceleration);
}

// The backward pass at one move, given the entry speed of the move after it.
void BackwardStep(MotionSegment& segment, float nextEntry)
{
    segment.fEntry = BackwardEntry(segment, nextEntry);
    segment.fExit = AtMost(nextEntry, segment.fExit);
}

// Zero for an empty phase, which is then skipped: no division for it.
double PhaseTime(double length, double v0, double v1)
{
    if (length == 0.0)
        return 0.0;
    if (v0 + v1 > 0.0)
        return 2.0 * length / (v0 + v1);
    return length / kMinPlanSpeed;
}

// Cosine of the interior angle at the joint of segment and next (clamped to
// [-1, 1]), with the lengths of the two sides; -1 (straight) when a side has
// no length.
double JointCosine(const MotionSegment& segment, const MotionSegment& next, double& l1, double& l2)
{
    const double ax = double{segment.start.x} - segment.end.x;
    const double ay = double{segment.start.y} - segment.end.y;
    const double bx = double{next.end.x} - segment.end.x;
    const double by = double{next.end.y} - segment.end.y;
    l1 = std::sqrt(ax * ax + ay * ay);
    l2 = std::sqrt(bx * bx + by * by);
    if (!(l1 > 0.0 && l2 > 0.0))
        return -1.0;
    return std::clamp((ax * bx + ay * by) / (l1 * l2), -1.0, 1.0);
}

}  // namespace

float SegmentAngle(const MotionSegment& segment, const MotionSegment& next)
{
    double l1, l2;
    return static_cast<float>(std::acos(JointCosine(segment, next, l1, l2)));
}

bool CMotionProgam::IsUsableClock(int32_t clock, float period)
{
    const double ticks = static_cast<double>(clock) * period;
    return ticks >= kMinTicksPerPeriod && ticks <= kMaxTicksPerPeriod;
}

int32_t CMotionProgam::CheckClock()
{
    m_nCheckedClock = m_nClock;
    m_fCheckedPeriod = m_fPeriod;
    m_nEffectiveClock = m_nClock;
    if (!IsUsableClock(m_nClock, m_fPeriod))
    {
        // Set directly to something the records cannot carry (a printer
        // that reports 0): the printers' usual clock.
        Notify(kNoticeClockDefaulted);
        m_nEffectiveClock = kDefaultMotionClock;
    }
    // An increment is the way of one period, so the speed along an axis is
    // bounded by the increment budget over the nominal period; the change of
    // an increment per period bounds the acceleration likewise, over the
    // period and the longest rounded tick period.
    const double period = m_fPeriod;
    m_dSpeedBudget = kMaxPlannedIncrement / (kIncrementScale * period);
    m_dInvTickPeriod = 1.0 / (period + static_cast<double>(kTickUnit) / 2 / m_nEffectiveClock);
    return m_nEffectiveClock;
}

bool CMotionProgam::HasQueuedMoves() const
{
    return !m_Segments.empty() || m_bHasPending || !m_Lookahead.empty();
}

void CMotionProgam::MoveQueued()
{
    // The last move stays queued: its corner needs the move after it.
    if (m_nPlanBatch > 0 && m_Segments.size() > m_nPlanBatch)
        RoundCorners(false);
}

int CMotionProgam::PlanAndEmit()
{
    RoundCorners(true);
    EndForward();
    SettleLookahead(true);
    m_bRunStarted = false;
    return 1;
}

void CMotionProgam::RoundCorners(bool bFinal)
{
    if (m_Segments.empty())
        return;
    if (!m_nSmoothing)
    {
        for (const MotionSegment& segment : m_Segments)
            PlanForward(segment);
        m_Segments.clear();
        return;
    }
    // A move whose start an earlier joint moved is used with its new start.
    for (size_t i = 0; i + 1 < m_Segments.size(); ++i)
    {
        m_Rounded.clear();
        RoundCorner(m_Segments[i], m_Segments[i + 1], m_Rounded);
        for (const MotionSegment& segment : m_Rounded)
            PlanForward(segment);
    }
    if (bFinal)
    {
        PlanForward(m_Segments.back());
        m_Segments.clear();
    }
    else
    {
        m_Segments.front() = m_Segments.back();
        m_Segments.resize(1);
    }
}

// Replaces the corner between a and b by a short polygonal arc: a is handed on
// shortened (or dropped when too short), then the arc's pieces; b starts at
// the arc's end.
void CMotionProgam::RoundCorner(MotionSegment& a, MotionSegment& b,
                                std::vector<MotionSegment>& out) const
{
    // Most joints of a smooth path turn less than one piece's worth, and
    // sharp ones more than an arc rounds: both are settled by the cosine of
    // the interior angle, compared squared so that they need no root.
    static const double kTooSharp = std::cos(kPi - kMaxRoundedTurn);  // above: too sharp
    static const double kTooGentle = std::cos(kPi - kTurnPerPiece);   // below: too gentle
    {
        const double ax = double{a.start.x} - a.end.x, ay = double{a.start.y} - a.end.y;
        const double bx = double{b.end.x} - a.end.x, by = double{b.end.y} - a.end.y;
        const double dot = ax * bx + ay * by;
        const double lengths2 = (ax * ax + ay * ay) * (bx * bx + by * by);
        if ((dot > 0.0 && dot * dot > kTooSharp * kTooSharp * lengths2) ||
            (dot < 0.0 && dot * dot > kTooGentle * kTooGentle * lengths2) || !(lengths2 > 0.0))
        {
            out.push_back(a);
            return;
        }
    }
    double l1, l2;
    const double cosine = JointCosine(a, b, l1, l2);
    const double theta = kPi - std::acos(cosine);
    const int v = theta > kMaxRoundedTurn ? 0 : static_cast<int>(theta / kTurnPerPiece);
    if (v == 0)
    {
        out.push_back(a);
        return;
    }
    const double sx = a.start.x, sy = a.start.y;
    const double cx = a.end.x, cy = a.end.y;
    const double ex = b.end.x, ey = b.end.y;
    const double halfTan = std::tan(theta / 2);
    const double radius =
        std::min(m_fArcTolerance * (kPi / 2) / theta, std::min(l1, l2 / 2) / halfTan);
    if (m_fArcTolerance * kMinRadiusShare > radius)
    {
        out.push_back(a);
        return;
    }

    double turn = theta / (v + 1);
    const double phi1 = std::atan2(cy - sy, cx - sx);
    double phi2 = std::atan2(ey - cy, ex - cx);
    if (phi1 > phi2)
        phi2 += 2 * kPi;
    if (phi2 - phi1 > kPi)
        turn = -turn;

    double arcSpeed = 0.0;
    if (std::fabs(turn) < kStraightJoint)
        arcSpeed = m_fArcSpeedFactor * kFlatArcSpeedScale;
    else if (std::fabs(turn) < kPi / 2)
        arcSpeed = m_fArcSpeedFactor * std::tan(kPi / 2 - std::fabs(turn));
    const float fArcSpeed = static_cast<float>(
        std::min({arcSpeed, m_fCentripetalFactor * std::sqrt(radius * a.fAcceleration),
                  double{a.fNominal}}));

    const double tangent = radius * halfTan;
    const double chord = 2 * radius * std::sin(theta / (2 * v));
    const double fa = (l1 - tangent) / l1;  // share of a before the arc
    const double fb = tangent / l2;         // share of b inside the arc
    const double zA = a.start.z + (double{a.end.z} - a.start.z) * fa;
    const double aA = a.start.a + (a.end.a - a.start.a) * fa;
    const double zB = b.start.z + (double{b.end.z} - b.start.z) * fb;
    const double aB = b.start.a + (b.end.a - b.start.a) * fb;
    const double dz = (zB - zA) / v;
    // The more pieces, the less a rounded corner extrudes.
    const double da = (1.0 - v * kPieceExtrusionDrop) * ((aB - aA) + (a.end.a - b.start.a)) / v;

    MotionPoint point;
    point.z = static_cast<float>(zA);
    point.a = aA;
    if (l1 - tangent > kMinShortenedLength)
    {
        point.x = StoredFloat(cx + (sx - cx) * tangent / l1);
        point.y = StoredFloat(cy + (sy - cy) * tangent / l1);
        a.end = point;
        a.dLength = XYLength(a);
        a.fExit = fArcSpeed;
        out.push_back(a);
    }
    else
    {
        point.x = a.start.x;
        point.y = a.start.y;
    }

    double x = point.x, y = point.y, z = zA, e = aA;
    double direction = phi1;
    for (int j = 0; j < v; ++j)
    {
        direction += turn;
        x += chord * std::cos(direction);
        y += chord * std::sin(direction);
        z += dz;
        e += da;
        // Built in place: a piece made aside and copied in would be read
        // back before its parts are stored, which stalls.
        MotionSegment& piece = out.emplace_back();
        piece.start = point;
        point = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z), e};
        piece.end = point;
        piece.dLength = XYLength(piece);
        piece.fNominal = piece.fEntry = piece.fExit = fArcSpeed;
        piece.fAcceleration = a.fAcceleration;
        piece.fDeceleration = a.fDeceleration;
        piece.nTag = 100 * v + 1 + j;
    }
    b.start = {point.x, point.y, static_cast<float>(zB), aB};
    b.dLength = XYLength(b);
}

// Axis units of the axis that moves most over the move.
double CMotionProgam::LargestAxisTravel(const MotionSegment& s) const
{
    return std::max({std::fabs((double{s.end.x} - s.start.x) * m_AxisScale[kAxisX]),
                     std::fabs((double{s.end.y} - s.start.y) * m_AxisScale[kAxisY]),
                     std::fabs((s.end.a - s.start.a) * m_AxisScale[kAxisA])});
}

CMotionProgam::EncodingLimits CMotionProgam::LimitsFor(const MotionSegment& s, double m)
{
    EncodingLimits limits;
    limits.maxSpeed = std::numeric_limits<double>::infinity();
    limits.maxAcceleration = limits.maxSpeed;
    const double travel = LargestAxisTravel(s);
    if (!(travel > 0.0) || !(m > 0.0))
        return limits;
    EffectiveClock();
    limits.maxSpeed = m_dSpeedBudget * m / travel;
    limits.maxAcceleration = limits.maxSpeed * m_dInvTickPeriod;
    return limits;
}

bool CMotionProgam::LastsLongerThan(const MotionSegment& s, double m, double seconds)
{
    // m / min(nominal, the largest speed the increments allow), without
    // dividing by a travel that may be zero.
    const double nominal = s.fNominal >= kMinPlanSpeed ? s.fNominal : kMinPlanSpeed;
    EffectiveClock();
    const double travel = LargestAxisTravel(s);
    // Most moves are far shorter, which products tell without the divisions:
    // rounded and scaled by kSafelyBelow they stay below the exact products,
    // so m and travel below them make both exact quotients less than the
    // seconds, and so their correctly rounded values at most that.
    if (m < seconds * nominal * kSafelyBelow && travel < seconds * m_dSpeedBudget * kSafelyBelow)
        return false;
    return std::max(m / nominal, travel / m_dSpeedBudget) > seconds;
}

// Keeps a move's speed and acceleration within what the int16 increment
// fields can carry at this move's direction and axis scales, and away from
// values so small that the move would hardly end.
void CMotionProgam::LimitForEncoding(MotionSegment& s)
{
    // The limits are quotients by the travel, and most values lie far below
    // them, which a product shows without dividing: limited * travel at most
    // budget * m (or budget * m / tick period for an acceleration), each
    // rounded as computed and scaled by kSafelyBelow, makes the exact
    // quotient, and so its correctly rounded value, exceed the limited value.
    const double travel = LargestAxisTravel(s);
    const double m = s.dLength;
    const bool bBounded = travel > 0.0 && m > 0.0;  // otherwise the limits are infinite
    double speedBound = 0.0, accelerationBound = 0.0;
    if (bBounded)
    {
        EffectiveClock();
        const double budget = m_dSpeedBudget * m;
        speedBound = budget * kSafelyBelow;
        accelerationBound = budget * m_dInvTickPeriod * kSafelyBelow;
    }
    std::optional<EncodingLimits> limits;
    auto limit = [&](float& value, float fMin, bool bAcceleration, Notice notice)
    {
        float limited = value >= fMin ? value : fMin;
        const double bound = bAcceleration ? accelerationBound : speedBound;
        if (bBounded && !(limited * travel <= bound))
        {
            if (!limits)
                limits = LimitsFor(s, m);
            const double fMax = bAcceleration ? limits->maxAcceleration : limits->maxSpeed;
            if (limited > fMax)
                limited = static_cast<float>(fMax);
        }
        if (limited != value)
        {
            Notify(notice);
            value = limited;
        }
    };
    limit(s.fNominal, kMinPlanSpeed, false, kNoticeFeedLimited);
    s.fEntry = AtMost(s.fEntry, s.fNominal);
    s.fExit = AtMost(s.fExit, s.fNominal);
    limit(s.fAcceleration, kMinPlanAcceleration, true, kNoticeAccelerationLimited);
    limit(s.fDeceleration, kMinPlanAcceleration, true, kNoticeAccelerationLimited);
}

void CMotionProgam::PlanForward(const MotionSegment& segment)
{
    if (!m_bRunStarted)
    {
        m_bRunStarted = true;
        m_dCarriedTime = 0.0;
        m_dCarriedA = 0.0;
        m_fLastX = segment.start.x;
        m_fLastY = segment.start.y;
    }
    if (!(segment.dLength > kMinPlanLength))
        return;  // nothing to plan; the next move's phases cover the gap
    // Moves are copied whole before their speeds change, not after: a copy
    // that reads speeds just stored waits for the stores.
    MotionSegment* previous = nullptr;
    if (m_bHasPending)
    {
        previous = &m_Lookahead.emplace_back(m_Pending);
        previous->fExit = AtMostReach(previous->fExit, previous->fEntry, previous->dLength,
                                      previous->fAcceleration);
    }
    MotionSegment& next = m_Pending;
    next = segment;
    LimitForEncoding(next);
    if (previous)
    {
        previous->fExit = AtMostCornerLimit(previous->fExit, *previous, next);
        next.fEntry = AtMost(next.fEntry, previous->fExit);
    }
    else
    {
        next.fEntry = 0.0f;  // a run starts at rest
    }
    m_bHasPending = true;
    if (m_nPlanBatch > 0)
        SettleLookahead(false);
}

void CMotionProgam::EndForward()
{
    if (!m_bHasPending)
        return;
    MotionSegment& last = m_Pending;
    last.fExit = 0.0f;  // a run ends at rest
    m_Lookahead.push_back(last);
    m_bHasPending = false;
}

void CMotionProgam::SettleLookahead(bool bFinal)
{
    size_t nSettled = 0;
    float nextEntry = 0.0f;
    if (bFinal)
    {
        nSettled = m_Lookahead.size();
    }
    else
    {
        if (m_Lookahead.size() < m_nSettleAt)
            return;
        // From the newest move back: the first one whose entry the backward
        // pass cannot lower, even with every later move ending at rest.
        size_t nScanned = 0;
        float worst = 0.0f;
        for (size_t i = m_Lookahead.size(); i-- > 0;)
        {
            ++nScanned;
            const float entry = BackwardEntry(m_Lookahead[i], worst);
            if (entry == m_Lookahead[i].fEntry)
            {
                nSettled = i;
                nextEntry = entry;
                break;
            }
            worst = entry;
        }
        // The next attempt waits for as many moves as this one looked at, so
        // the attempts cost a constant per move however long the window grows.
        m_nSettleAt = m_Lookahead.size() - nSettled + nScanned;
    }
    for (size_t i = nSettled; i-- > 0;)
    {
        BackwardStep(m_Lookahead[i], nextEntry);
        nextEntry = m_Lookahead[i].fEntry;
    }
    for (size_t i = 0; i < nSettled; ++i)
        EmitSegment(m_Lookahead[i]);
    m_Lookahead.erase(m_Lookahead.begin(), m_Lookahead.begin() + static_cast<ptrdiff_t>(nSettled));
    if (bFinal)
        m_nSettleAt = 0;
}

// Splits one planned move into its acceleration, cruise and deceleration
// phases and encodes each.
void CMotionProgam::EmitSegment(const MotionSegment& s)
{
    const double m = s.dLength;
    // Per mm along the move.
    const double perMm = 1.0 / m;
    const double ux = (double{s.end.x} - s.start.x) * perMm;
    const double uy = (double{s.end.y} - s.start.y) * perMm;
    const double ua = (s.end.a - s.start.a) * perMm;
    const double o = s.fNominal, t = s.fEntry, u = s.fExit;
    const double acc = s.fAcceleration, dec = s.fDeceleration;
    auto velocity = [&](double w) { return Velocity{w * ux, w * uy, w * ua}; };
    // A phase from speed v0 to v1 over length, ending at distance along.
    auto phase = [&](double along, double length, double v0, double v1, double duration)
    {
        // An empty phase (a move that enters or leaves at its nominal speed)
        // would change nothing: its time and way add nothing to the carry.
        if (!(duration > 0.0) && !(length > 0.0))
            return;
        float x1 = s.end.x, y1 = s.end.y;
        if (along < m)
        {
            x1 = static_cast<float>(s.start.x + ux * along);
            y1 = static_cast<float>(s.start.y + uy * along);
        }
        EmitPhase(x1, y1, ua * length, velocity(v0), velocity(v1), duration);
    };

    const double accelLength = std::fabs(o * o - t * t) / (2 * acc);
    const double decelLength = std::fabs(o * o - u * u) / (2 * dec);
    if (m > accelLength + decelLength)
    {
        const double cruise = m - accelLength - decelLength;
        phase(accelLength, accelLength, t, o, PhaseTime(accelLength, t, o));
        phase(m - decelLength, cruise, o, o, cruise / o);
        phase(m, decelLength, o, u, PhaseTime(decelLength, o, u));
    }
    else if (m > std::fabs(t * t - u * u) / (2 * acc) && o >= t)
    {
        // With equal acceleration and deceleration the peak stays below the
        // nominal speed; the bound keeps it there when they differ.
        const double peak = std::min(o, std::sqrt((t * t + u * u + 2 * acc * m) / 2));
        const double rise = std::clamp((peak * peak - t * t) / (2 * acc), 0.0, m);
        phase(rise, rise, t, peak, PhaseTime(rise, t, peak));
        phase(m, m - rise, peak, u, PhaseTime(m - rise, peak, u));
    }
    else
    {
        phase(m, m, t, u, PhaseTime(m, t, u));
    }
}

void CMotionProgam::EmitPhase(float x1, float y1, double dA, const Velocity& v0, const Velocity& v1,
                              double duration)
{
    if (!(duration >= 0.0))
        duration = 0.0;
    // Planned phases stay far below this; it only bounds the pieces of a
    // phase handed in from outside.
    constexpr double kMaxPhaseDuration = 1e6;  // s
    if (duration > kMaxPhaseDuration)
        duration = kMaxPhaseDuration;
    const double period = m_fPeriod;
    const double T = m_dCarriedTime + duration;
    if (T < period)
    {
        // The next record covers this phase: its time, its A change, and
        // (since the last end point stays) its way.
        m_dCarriedTime = T;
        m_dCarriedA += dA;
        return;
    }
    if (m_fReciprocalOf != m_fPeriod)
    {
        m_fReciprocalOf = m_fPeriod;
        m_dPeriodReciprocal = 1.0 / period;
    }
    // Each of the n periods lasts at least half and less than one nominal period.
    const double n = 1.0 + FloorOfQuotient(T, period, m_dPeriodReciprocal);
    if (n > static_cast<double>(kMaxPeriodsPerRecord))
    {
        const double pieces = std::floor(n / kMaxPeriodsPerRecord) + 1.0;
        SplitPhase(static_cast<int64_t>(pieces), x1, y1, dA, v0, v1, duration);
        return;
    }
    const int64_t nPieces = EncodeRecord(static_cast<int64_t>(n), T, x1, y1, dA, v0, v1);
    if (nPieces > 0)
        SplitPhase(nPieces, x1, y1, dA, v0, v1, duration);
}

// Equal pieces: end points step linearly from where the last record ended,
// velocities linearly from v0 to v1, and the A change and duration are shared.
void CMotionProgam::SplitPhase(int64_t nPieces, float x1, float y1, double dA, const Velocity& v0,
                               const Velocity& v1, double duration)
{
    const double sx = m_fLastX, sy = m_fLastY;
    const double k = static_cast<double>(nPieces);
    auto lerp = [](double from, double to, double f) { return from + (to - from) * f; };
    for (int64_t j = 1; j <= nPieces; ++j)
    {
        const double f0 = (j - 1) / k, f1 = j / k;
        const float px = j == nPieces ? x1 : static_cast<float>(lerp(sx, x1, f1));
        const float py = j == nPieces ? y1 : static_cast<float>(lerp(sy, y1, f1));
        const Velocity a{lerp(v0.x, v1.x, f0), lerp(v0.y, v1.y, f0), lerp(v0.a, v1.a, f0)};
        const Velocity b{lerp(v0.x, v1.x, f1), lerp(v0.y, v1.y, f1), lerp(v0.a, v1.a, f1)};
        EmitPhase(px, py, dA / k, a, b, duration / k);
    }
}

const CMotionProgam::RecordTiming& CMotionProgam::TimingFor(int64_t n, int64_t ticks, int32_t clock)
{
    RecordTiming& timing = m_Timing;
    if (timing.nPeriods == n && timing.nTicks == ticks && timing.nClock == clock)
        return timing;
    timing.nPeriods = n;
    timing.nTicks = ticks;
    timing.nClock = clock;
    timing.dSeconds = static_cast<double>(n) * ticks / clock;
    timing.dPerPeriod = timing.dSeconds * kIncrementScale / static_cast<double>(n * n);
    timing.nHalfPairs = n * (n - 1) / 2;
    return timing;
}

int64_t CMotionProgam::EncodeRecord(int64_t n, double T, float x1, float y1, double dA,
                                    const Velocity& v0, const Velocity& v1)
{
    const int32_t clock = EffectiveClock();
    // The period in ticks, in single precision as the printers' tools have
    // always computed it, rounded to a multiple of 50.
    const float rawTicks =
        static_cast<float>(T) * static_cast<float>(clock) / static_cast<float>(n);
    const int64_t ticks =
        std::min((TruncToInt64(rawTicks) + kTickUnit / 2) / kTickUnit * kTickUnit, kMaxRecordTicks);
    const RecordTiming& timing = TimingFor(n, ticks, clock);
    const double recordSeconds = timing.dSeconds;
    const double perPeriod = timing.dPerPeriod;
    const int64_t halfPairs = timing.nHalfPairs;

    struct Axis
    {
        int64_t start;
        int64_t change;
    };
    // Start increment x0 and its change B of one axis moving delta steps:
    // x0 = floor((delta * 512 + 511 - n(n-1)/2 * B) / n), so that the
    // printer's decoding gives exactly delta.
    auto encode = [&](int64_t delta, double v0Units, double v1Units) -> Axis
    {
        const int64_t change = TruncWithin((v1Units - v0Units) * perPeriod, kInt32Max);
        const int64_t start =
            PeriodFloorDiv(delta * kIncrementScale + (kIncrementScale - 1) - halfPairs * change, n);
        return {start, change};
    };
    const double sx = m_AxisScale[kAxisX], sy = m_AxisScale[kAxisY], sa = m_AxisScale[kAxisA];
    const double accumulator = m_dAAccumulator + (m_dCarriedA + dA) * sa;
    Axis axes[3] = {
        encode(StepPosition(x1 * sx) - StepPosition(m_fLastX * sx), v0.x * sx, v1.x * sx),
        encode(StepPosition(y1 * sy) - StepPosition(m_fLastY * sy), v0.y * sy, v1.y * sy),
        encode(StepPosition(accumulator) - StepPosition(m_dAAccumulator), v0.a * sa, v1.a * sa),
    };

    // The printer decodes (x0 * n + ((B * n * (n - 1)) >> 1)) >> 9 in 32 bits.
    // With int16 fields and at most 500 periods x0 * n always fits, and so
    // does the rest while |B| stays below this.
    constexpr int64_t kAlwaysSafeChange =
        kInt32Max / 4 / (kMaxPeriodsPerRecord * kMaxPeriodsPerRecord);
    auto decodesSafely = [&](const Axis& axis)
    {
        if (std::abs(axis.start) > kInt16Max || std::abs(axis.change) > kInt16Max)
            return false;
        if (std::abs(axis.change) <= kAlwaysSafeChange)
            return true;
        const int64_t quadratic = axis.change * 2 * halfPairs;
        return std::abs(quadratic) <= kInt32Max &&
               std::abs(axis.start * n + quadratic / 2) <= kInt32Max;
    };
    bool bSafe = true;
    int64_t maxChange = 0;
    for (const Axis& axis : axes)
    {
        bSafe = bSafe && decodesSafely(axis);
        maxChange = std::max(maxChange, std::abs(axis.change));
    }
    if (!bSafe)
    {
        // A large change of increment overflows only over many periods:
        // fewer periods per record fix it. Anything else means increments
        // beyond the fields, which planning keeps from happening; they are
        // then held at the fields' limits.
        const bool bFieldsFit = std::all_of(
            std::begin(axes), std::end(axes),
            [](const Axis& a)
            { return std::abs(a.start) <= kInt16Max && std::abs(a.change) <= kInt16Max; });
        if (bFieldsFit && n >= kMinSplitPeriods)
        {
            const double maxPeriods = std::sqrt(static_cast<double>(kInt32Max) / 2 / maxChange);
            return static_cast<int64_t>(std::ceil(n / std::max(1.0, maxPeriods))) + 1;
        }
        Notify(kNoticeFeedLimited);
        const int64_t changeBound =
            std::min(kInt16Max, kInt32Max / 4 / std::max<int64_t>(1, 2 * halfPairs));
        for (Axis& axis : axes)
        {
            axis.start = std::clamp(axis.start, -kInt16Max, kInt16Max);
            axis.change = std::clamp(axis.change, -changeBound, changeBound);
        }
    }

    SegmentFields fields;
    fields.nPeriods = static_cast<uint16_t>(n);
    fields.nTicks = static_cast<uint16_t>(ticks);
    fields.nStartX = static_cast<int16_t>(axes[0].start);
    fields.nStartY = static_cast<int16_t>(axes[1].start);
    fields.nStartA = static_cast<int16_t>(axes[2].start);
    fields.nChangeX = static_cast<int16_t>(axes[0].change);
    fields.nChangeY = static_cast<int16_t>(axes[1].change);
    fields.nChangeA = static_cast<int16_t>(axes[2].change);
    AppendSegmentCommand(fields);

    m_dAAccumulator = accumulator;
    m_dTotalTime += recordSeconds;
    m_fLastX = x1;
    m_fLastY = y1;
    m_dCarriedTime = 0.0;
    m_dCarriedA = 0.0;
    return 0;
}
