// The record encoder: every phase of a planned move becomes SEGMENTCOMMAND
// records of whole clock periods whose increments the printer decodes, in 32
// bits, to exactly the steps between the records' end points.

#include "PathPlan/MotionRecordEncoder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "foundation/saturate.h"

namespace
{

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

// The motion clock: a nominal period holds at most this many ticks and at
// least this many, so that even a half period rounds to one 50-tick unit.
constexpr double kMaxTicksPerPeriod = 65500.0;
constexpr double kMinTicksPerPeriod = 100.0;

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

int64_t StepPosition(double units)
{
    return TruncWithin(units, kMaxStepPosition);
}

}  // namespace

MotionRecordEncoder::MotionRecordEncoder(MotionNotices& notices)
    : m_Notices(notices), m_Words(ThreadMotionWordSource().Next64())
{
    std::fill(std::begin(m_AxisScale), std::end(m_AxisScale), kDefaultAxisScale);
    constexpr size_t kCommandRoom = 1024;
    m_Commands.reserve(kCommandRoom);
}

void MotionRecordEncoder::StartSink(FILE* pFile)
{
    m_pSink = pFile;
    m_bSinkFailed = false;
    DrainToSink();
}

bool MotionRecordEncoder::FinishSink()
{
    DrainToSink();
    m_pSink = nullptr;
    return !m_bSinkFailed;
}

void MotionRecordEncoder::DrainToSink()
{
    if (!m_pSink)
        return;
    if (!WriteMotionCmds(m_pSink, m_Commands.data(), m_Commands.size()))
        m_bSinkFailed = true;
    m_Commands.clear();
}

bool MotionRecordEncoder::WriteCommands(FILE* file)
{
    const bool bOk = WriteMotionCmds(file, m_Commands.data(), m_Commands.size());
    m_Commands.clear();
    return bOk;
}

void MotionRecordEncoder::StartRun(float x, float y)
{
    m_dCarriedTime = 0.0;
    m_dCarriedA = 0.0;
    m_fLastX = x;
    m_fLastY = y;
}

bool MotionRecordEncoder::IsUsableClock(int32_t clock, float period)
{
    const double ticks = static_cast<double>(clock) * period;
    return ticks >= kMinTicksPerPeriod && ticks <= kMaxTicksPerPeriod;
}

int32_t MotionRecordEncoder::CheckClock()
{
    m_nCheckedClock = m_nClock;
    m_fCheckedPeriod = m_fPeriod;
    m_nEffectiveClock = m_nClock;
    if (!IsUsableClock(m_nClock, m_fPeriod))
    {
        // Set directly to something the records cannot carry (a printer
        // that reports 0): the printers' usual clock.
        m_Notices.Notify(MotionNotices::kNoticeClockDefaulted);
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

MotionRecordEncoder::EncodingLimits MotionRecordEncoder::LimitsFor(const MotionSegment& s, double m)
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

void MotionRecordEncoder::EmitPhase(float x1, float y1, double dA, const MotionVelocity& v0,
                                    const MotionVelocity& v1, double duration)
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
void MotionRecordEncoder::SplitPhase(int64_t nPieces, float x1, float y1, double dA,
                                     const MotionVelocity& v0, const MotionVelocity& v1,
                                     double duration)
{
    const double sx = m_fLastX, sy = m_fLastY;
    const double k = static_cast<double>(nPieces);
    auto lerp = [](double from, double to, double f) { return from + (to - from) * f; };
    for (int64_t j = 1; j <= nPieces; ++j)
    {
        const double f0 = (j - 1) / k, f1 = j / k;
        const float px = j == nPieces ? x1 : static_cast<float>(lerp(sx, x1, f1));
        const float py = j == nPieces ? y1 : static_cast<float>(lerp(sy, y1, f1));
        const MotionVelocity a{lerp(v0.x, v1.x, f0), lerp(v0.y, v1.y, f0), lerp(v0.a, v1.a, f0)};
        const MotionVelocity b{lerp(v0.x, v1.x, f1), lerp(v0.y, v1.y, f1), lerp(v0.a, v1.a, f1)};
        EmitPhase(px, py, dA / k, a, b, duration / k);
    }
}

const MotionRecordEncoder::RecordTiming& MotionRecordEncoder::TimingFor(int64_t n, int64_t ticks,
                                                                        int32_t clock)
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

int64_t MotionRecordEncoder::EncodeRecord(int64_t n, double T, float x1, float y1, double dA,
                                          const MotionVelocity& v0, const MotionVelocity& v1)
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
    const double sx = m_AxisScale[kMotionAxisX], sy = m_AxisScale[kMotionAxisY],
                 sa = m_AxisScale[kMotionAxisA];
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
        m_Notices.Notify(MotionNotices::kNoticeFeedLimited);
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
    WriteSegmentCommand(m_Commands.emplace_back(), fields, m_Words);
    DrainToSinkWhenFull();

    m_dAAccumulator = accumulator;
    m_dTotalTime += recordSeconds;
    m_fLastX = x1;
    m_fLastY = y1;
    m_dCarriedTime = 0.0;
    m_dCarriedA = 0.0;
    return 0;
}
