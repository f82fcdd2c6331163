// The planner of queued moves: corner rounding and speed planning with
// constant acceleration; the record encoder encodes the phases.
//
// The queue is planned as a stream with the result of planning it whole. The
// forward pass needs only the previous move and the next one. The backward
// pass can carry a deceleration arbitrarily far back, but it stops changing
// anything at the first move whose entry speed it cannot lower even if every
// later move ended at rest; every move before that one is final and is
// encoded at once.

#include "PathPlan/MotionPlanner.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "PathPlan/MotionRecordEncoder.h"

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

// Scaled by this, a product of doubles stays below the exact product even
// after the few roundings of a comparison (each changes it by at most 2^-53
// relative, far less than 1e-9), which lets products stand for quotients.
constexpr double kSafelyBelow = 1.0 - 1e-9;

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

MotionPlanner::MotionPlanner(MotionRecordEncoder& encoder, MotionNotices& notices)
    : m_Encoder(encoder), m_Notices(notices)
{
}

void MotionPlanner::SetCornerProfile(const CornerProfile& profile)
{
    m_fArcTolerance = profile.fArcTolerance;
    m_fArcSpeedFactor = profile.fArcSpeedFactor;
    m_fCentripetalFactor = profile.fCentripetalFactor;
}

bool MotionPlanner::HasQueuedMoves() const
{
    return !m_Segments.empty() || m_bHasPending || !m_Lookahead.empty();
}

void MotionPlanner::MoveQueued()
{
    // The last move stays queued: its corner needs the move after it.
    if (m_nPlanBatch > 0 && m_Segments.size() > m_nPlanBatch)
        RoundCorners(false);
}

int MotionPlanner::PlanAndEmit()
{
    RoundCorners(true);
    EndForward();
    SettleLookahead(true);
    m_bRunStarted = false;
    return 1;
}

void MotionPlanner::RoundCorners(bool bFinal)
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
void MotionPlanner::RoundCorner(MotionSegment& a, MotionSegment& b,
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

bool MotionPlanner::LastsLongerThan(const MotionSegment& s, double m, double seconds)
{
    // m / min(nominal, the largest speed the increments allow), without
    // dividing by a travel that may be zero.
    const double nominal = s.fNominal >= kMinPlanSpeed ? s.fNominal : kMinPlanSpeed;
    const double budget = m_Encoder.RecordBounds().speedBudget;
    const double travel = m_Encoder.LargestAxisTravel(s);
    // Most moves are far shorter, which products tell without the divisions:
    // rounded and scaled by kSafelyBelow they stay below the exact products,
    // so m and travel below them make both exact quotients less than the
    // seconds, and so their correctly rounded values at most that.
    if (m < seconds * nominal * kSafelyBelow && travel < seconds * budget * kSafelyBelow)
        return false;
    return std::max(m / nominal, travel / budget) > seconds;
}

void MotionPlanner::LimitForEncoding(MotionSegment& s)
{
    // The limits are quotients by the travel, and most values lie far below
    // them, which a product shows without dividing: limited * travel at most
    // budget * m (or budget * m / tick period for an acceleration), each
    // rounded as computed and scaled by kSafelyBelow, makes the exact
    // quotient, and so its correctly rounded value, exceed the limited value.
    const double travel = m_Encoder.LargestAxisTravel(s);
    const double m = s.dLength;
    const bool bBounded = travel > 0.0 && m > 0.0;  // otherwise the limits are infinite
    double speedBound = 0.0, accelerationBound = 0.0;
    if (bBounded)
    {
        const MotionRecordEncoder::Bounds bounds = m_Encoder.RecordBounds();
        const double budget = bounds.speedBudget * m;
        speedBound = budget * kSafelyBelow;
        accelerationBound = budget * bounds.invTickPeriod * kSafelyBelow;
    }
    std::optional<MotionRecordEncoder::EncodingLimits> limits;
    auto limit = [&](float& value, float fMin, bool bAcceleration, MotionNotices::Notice notice)
    {
        float limited = value >= fMin ? value : fMin;
        const double bound = bAcceleration ? accelerationBound : speedBound;
        if (bBounded && !(limited * travel <= bound))
        {
            if (!limits)
                limits = m_Encoder.LimitsFor(s, m);
            const double fMax = bAcceleration ? limits->maxAcceleration : limits->maxSpeed;
            if (limited > fMax)
                limited = static_cast<float>(fMax);
        }
        if (limited != value)
        {
            m_Notices.Notify(notice);
            value = limited;
        }
    };
    limit(s.fNominal, kMinPlanSpeed, false, MotionNotices::kNoticeFeedLimited);
    s.fEntry = AtMost(s.fEntry, s.fNominal);
    s.fExit = AtMost(s.fExit, s.fNominal);
    limit(s.fAcceleration, kMinPlanAcceleration, true, MotionNotices::kNoticeAccelerationLimited);
    limit(s.fDeceleration, kMinPlanAcceleration, true, MotionNotices::kNoticeAccelerationLimited);
}

void MotionPlanner::PlanForward(const MotionSegment& segment)
{
    if (!m_bRunStarted)
    {
        m_bRunStarted = true;
        m_Encoder.StartRun(segment.start.x, segment.start.y);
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

void MotionPlanner::EndForward()
{
    if (!m_bHasPending)
        return;
    MotionSegment& last = m_Pending;
    last.fExit = 0.0f;  // a run ends at rest
    m_Lookahead.push_back(last);
    m_bHasPending = false;
}

void MotionPlanner::SettleLookahead(bool bFinal)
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
void MotionPlanner::EmitSegment(const MotionSegment& s)
{
    const double m = s.dLength;
    // Per mm along the move.
    const double perMm = 1.0 / m;
    const double ux = (double{s.end.x} - s.start.x) * perMm;
    const double uy = (double{s.end.y} - s.start.y) * perMm;
    const double ua = (s.end.a - s.start.a) * perMm;
    const double o = s.fNominal, t = s.fEntry, u = s.fExit;
    const double acc = s.fAcceleration, dec = s.fDeceleration;
    auto velocity = [&](double w) { return MotionVelocity{w * ux, w * uy, w * ua}; };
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
        m_Encoder.EmitPhase(x1, y1, ua * length, velocity(v0), velocity(v1), duration);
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
