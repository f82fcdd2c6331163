#pragma once

// Locale-independent number conversion for machine text, and float-to-integer
// truncation that saturates instead of invoking undefined behaviour.
//
// The readers accept what the C library's atof and atoi accept for decimal
// text (leading white space, a sign of either kind, an exponent for floats)
// and stop at the first character that does not belong to the number. A text
// without digits reads as 0. Values outside the target type saturate at its
// limits; "inf", "nan" and hexadecimal floats are not numbers here.

#include <cfloat>
#include <cstdint>
#include <limits>
#include <string_view>

// Reads a decimal float from the start of text; *pEnd (when given) receives
// the count of characters consumed, 0 when no number was found.
float ParseClampedFloat(std::string_view text, size_t* pEnd = nullptr);

// The common case of ParseClampedFloat, inline for the parsers' inner loops:
// [sign] digits [. digits] with at most 15 digits from pBegin on. Such a
// mantissa and its power of ten are exact doubles, so one division gives the
// correctly rounded value. Returns where the number stops, or null (value
// untouched) when the text there is not such a number.
inline const char* ParseShortDecimalPrefix(const char* pBegin, const char* pEnd, float& value)
{
    static constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                              1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    constexpr int kExactDigits = 15;
    const char* p = pBegin;
    const bool bNegative = p < pEnd && *p == '-';
    if (p < pEnd && (*p == '-' || *p == '+'))
        ++p;
    uint64_t mantissa = 0;  // wraps harmlessly past 19 digits, which are refused below
    auto digits = [&]
    {
        const char* pFirst = p;
        for (unsigned d; p < pEnd && (d = static_cast<unsigned char>(*p) - unsigned{'0'}) < 10; ++p)
            mantissa = mantissa * 10 + d;
        return static_cast<int>(p - pFirst);
    };
    int nDigits = digits();
    int nFraction = 0;
    if (p < pEnd && *p == '.')
    {
        ++p;
        nFraction = digits();
        nDigits += nFraction;
    }
    if (nDigits == 0 || nDigits > kExactDigits || (p < pEnd && (*p == 'e' || *p == 'E')))
        return nullptr;
    const double exact = static_cast<double>(mantissa) / kPowersOfTen[nFraction];
    value = static_cast<float>(bNegative ? -exact : exact);
    return p;
}

// The same when the whole text must be the number.
inline bool ParseShortDecimal(std::string_view text, float& value)
{
    const char* pEnd = text.data() + text.size();
    float v = 0.0f;
    if (ParseShortDecimalPrefix(text.data(), pEnd, v) != pEnd)
        return false;
    value = v;
    return true;
}

// Reads a decimal integer like atoi, saturating at the int32 limits.
int32_t ParseClampedInt(std::string_view text);

// Reads hexadecimal digits 0-9 and A-F (upper case only) up to the first
// other character; more than eight digits saturate at 0xFFFFFFFF.
uint32_t ParseClampedHex(std::string_view text);

// Truncation toward zero that saturates at the limits of the target type; a
// NaN becomes 0. Inline: the planner runs them for every record it encodes.
inline int32_t TruncToInt32(double value)
{
    if (!(value == value))
        return 0;
    if (value >= 2147483647.0)
        return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

inline int64_t TruncToInt64(double value)
{
    constexpr double kTwoPow63 = 9223372036854775808.0;
    if (!(value == value))
        return 0;
    if (value >= kTwoPow63)
        return std::numeric_limits<int64_t>::max();
    if (value <= -kTwoPow63)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(value);
}

inline uint32_t TruncToUint32(double value)
{
    if (!(value > 0.0))
        return 0;
    if (value >= 4294967295.0)
        return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(value);
}

// The value as a float, saturated at the largest finite float (NaN stays NaN).
inline float ClampToFloat(double value)
{
    if (value > static_cast<double>(FLT_MAX))
        return FLT_MAX;
    if (value < -static_cast<double>(FLT_MAX))
        return -FLT_MAX;
    return static_cast<float>(value);
}
