#pragma once

// Locale-independent reading of the numbers in machine text (G-code words
// and raw printer commands).
//
// The readers accept what the C library's atof accepts for decimal text
// (leading white space, a sign of either kind, an exponent) and stop at the
// first character that does not belong to the number. A text without digits
// reads as 0. Values outside the target type saturate at its limits; "inf",
// "nan" and hexadecimal floats are not numbers here. Integers are read with
// ParseIntPrefix (foundation/numtext.h), which saturates the same way.

#include <cfloat>
#include <cstdint>
#include <limits>
#include <string_view>

#include "foundation/numtext.h"
#include "foundation/saturate.h"

// Reads a decimal float from the start of text; *pEnd (when given) receives
// the count of characters consumed, 0 when no number was found.
float ParseClampedFloat(std::string_view text, size_t* pEnd = nullptr);

// The common case of ParseClampedFloat, inline for the parsers' inner loops:
// [sign] digits [. digits] with at most 15 digits from pBegin on. Such a
// mantissa and its power of ten are exact doubles, so one division gives the
// correctly rounded value. Returns where the number stops, or null (value
// untouched) when the text there is not such a number.
constexpr int kShortDecimalDigits = 15;
// The value of a short decimal: its digits as one integer (below 10^15),
// how many of them follow the point, and its sign.
inline float ShortDecimalValue(uint64_t nMantissa, int nFraction, bool bNegative)
{
    static constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                              1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const double exact = static_cast<double>(nMantissa) / kPowersOfTen[nFraction];
    return static_cast<float>(bNegative ? -exact : exact);
}

inline const char* ParseShortDecimalPrefix(const char* pBegin, const char* pEnd, float& value)
{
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
    if (nDigits == 0 || nDigits > kShortDecimalDigits || (p < pEnd && (*p == 'e' || *p == 'E')))
        return nullptr;
    value = ShortDecimalValue(mantissa, nFraction, bNegative);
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

// Reads hexadecimal digits 0-9 and A-F (upper case only) up to the first
// other character; more than eight digits saturate at 0xFFFFFFFF.
uint32_t ParseClampedHex(std::string_view text);
