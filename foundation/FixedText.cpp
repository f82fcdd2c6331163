#include "foundation/FixedText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
// The fast path covers the decimals the job writes. Beyond them, and for
// values whose scaled integer would not fit 64 bits, to_chars takes over.
constexpr int kMaxFastDecimals = 6;
constexpr uint64_t kPowersOfTen[kMaxFastDecimals + 1] = {1, 10, 100, 1000, 10000, 100000, 1000000};
constexpr int kMantissaBits = 53;
// A scaled mantissa (below 2^53 x 10^6 < 2^73) shifted by up to this many
// bits stays inside 128 bits.
constexpr int kMaxShift = 120;

char* Slow(double dValue, int nDecimals, char* pFirst, char* pLast)
{
    const auto result = std::to_chars(pFirst, pLast, dValue, std::chars_format::fixed, nDecimals);
    return result.ec == std::errc() ? result.ptr : nullptr;
}

// "00" to "99": the digits are written two at a time.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The nDigits last decimal digits of v, ending at pEnd.
void WriteDigitsBackward(uint64_t v, int nDigits, char* pEnd)
{
    for (; nDigits >= 2; nDigits -= 2)
    {
        const uint64_t nPair = v % 100;
        v /= 100;
        pEnd -= 2;
        std::memcpy(pEnd, kDigitPairs + 2 * nPair, 2);
    }
    if (nDigits > 0)
        *--pEnd = char('0' + v % 10);
}

int CountDigits(uint64_t v)
{
    int n = 1;
    for (; v >= 100; v /= 100)
        n += 2;
    return v >= 10 ? n + 1 : n;
}

// The digits of v, most significant first.
char* WriteUnsigned(uint64_t v, char* p, char* pLast)
{
    const int n = CountDigits(v);
    if (pLast - p < n)
        return nullptr;
    WriteDigitsBackward(v, n, p + n);
    return p + n;
}

// The scaled value as integer part, point and nDecimals digits; a constant
// divisor lets the compiler divide by multiplying.
template <int nDecimals>
char* WriteScaled(uint64_t nScaled, char* p, char* pLast)
{
    constexpr uint64_t nUnit = kPowersOfTen[nDecimals];
    p = WriteUnsigned(nScaled / nUnit, p, pLast);
    if (!p || nDecimals == 0)
        return p;
    if (pLast - p < 1 + nDecimals)
        return nullptr;
    *p++ = '.';
    WriteDigitsBackward(nScaled % nUnit, nDecimals, p + nDecimals);
    return p + nDecimals;
}
}  // namespace

bool ScaleFixed(double dValue, int nDecimals, uint64_t& nScaled, bool& bNegative)
{
    if (!std::isfinite(dValue) || nDecimals < 0 || nDecimals > kMaxFastDecimals)
        return false;
    // |v| = mantissa x 2^-shift exactly, from the bits of the double.
    uint64_t nBits;
    std::memcpy(&nBits, &dValue, sizeof nBits);
    constexpr int kFractionBits = kMantissaBits - 1;
    constexpr uint64_t kFractionMask = (uint64_t{1} << kFractionBits) - 1;
    constexpr int kExponentBias = 1023 + kFractionBits;
    const int nBiased = int((nBits >> kFractionBits) & 0x7FF);
    const uint64_t nMantissa = nBiased != 0
                                   ? (nBits & kFractionMask) | (uint64_t{1} << kFractionBits)
                                   : nBits & kFractionMask;
    const int nShift = nBiased != 0 ? kExponentBias - nBiased : kExponentBias - 1;
    if (nShift <= 0)
        return false;
    uint64_t nRounded = 0;  // |v| x 10^decimals, rounded half to even
    // Below 2^-67 a value rounds to 0 at every fast number of decimals.
    if (nShift <= kMaxShift && nMantissa != 0)
    {
        // The same rounding in 64 bits where it fits, as it does for floats
        // and most short values: without the mantissa's trailing zero bits
        // (the shift keeps at least one) the value is unchanged.
        const int nTrailing = std::min(__builtin_ctzll(nMantissa), nShift - 1);
        const uint64_t nOdd = nMantissa >> nTrailing;
        const int nOddShift = nShift - nTrailing;
        uint64_t n;
        if (nOddShift < 64 && !__builtin_mul_overflow(nOdd, kPowersOfTen[nDecimals], &n))
        {
            uint64_t q = n >> nOddShift;
            const uint64_t rest = n - (q << nOddShift);
            const uint64_t half = uint64_t{1} << (nOddShift - 1);
            if (rest > half || (rest == half && (q & 1) != 0))
                ++q;
            nScaled = q;
            bNegative = (nBits >> 63) != 0;
            return true;
        }
    }
    if (nShift <= kMaxShift)
    {
        const unsigned __int128 n = (unsigned __int128)nMantissa * kPowersOfTen[nDecimals];
        unsigned __int128 q = n >> nShift;
        const unsigned __int128 rest = n - (q << nShift);
        const unsigned __int128 half = (unsigned __int128)1 << (nShift - 1);
        if (rest > half || (rest == half && (q & 1) != 0))
            ++q;
        if (q > UINT64_MAX)
            return false;
        nRounded = uint64_t(q);
    }
    nScaled = nRounded;
    bNegative = (nBits >> 63) != 0;
    return true;
}

char* FormatFixed(double dValue, int nDecimals, char* pFirst, char* pLast)
{
    uint64_t nScaled;
    bool bNegative;
    if (!ScaleFixed(dValue, nDecimals, nScaled, bNegative))
        return Slow(dValue, nDecimals, pFirst, pLast);
    char* p = pFirst;
    if (bNegative)
    {
        if (p == pLast)
            return nullptr;
        *p++ = '-';
    }
    switch (nDecimals)
    {
        case 0:
            return WriteScaled<0>(nScaled, p, pLast);
        case 1:
            return WriteScaled<1>(nScaled, p, pLast);
        case 2:
            return WriteScaled<2>(nScaled, p, pLast);
        case 3:
            return WriteScaled<3>(nScaled, p, pLast);
        case 4:
            return WriteScaled<4>(nScaled, p, pLast);
        case 5:
            return WriteScaled<5>(nScaled, p, pLast);
        default:
            return WriteScaled<6>(nScaled, p, pLast);
    }
}
