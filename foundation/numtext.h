#pragma once

// Numbers in text that read and write the same under every locale: a
// decimal-comma locale must not turn "20.000000" into "20,000000" or make
// "0.5" unreadable. The readers are as lenient as the C library's stream
// conversions were (blanks around the number, a leading "+"), which
// std::from_chars alone is not.
//
// The family: this header reads and writes numbers in text;
// foundation/FixedText.h writes fixed-point text fast ("%.Nf");
// foundation/saturate.h converts doubles to narrower types without undefined
// behaviour.

#include <cstdint>
#include <string>
#include <string_view>

// The blanks of the "C" locale's isspace: space, tab, line feed, vertical
// tab, form feed and carriage return.
constexpr bool IsCBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

constexpr bool IsDecimalDigit(char c)
{
    return c >= '0' && c <= '9';
}

// --- Whole texts ---------------------------------------------------------------

// True when the whole text is one decimal integer that fits 32 bits, with
// blanks allowed around it and one leading "+" or "-". Otherwise false and
// nValue is left alone.
bool ParseWholeInt(std::string_view strText, int32_t& nValue);

// The same for a finite double in decimal notation, exponent allowed.
// Infinities, NaN and values beyond the double range do not convert.
bool ParseWholeDouble(std::string_view strText, double& dValue);

// --- Prefixes, as the C library's atoi and atof read them ------------------------

// The C library's decimal prefix conversion (strtol in base 10): leading
// blanks and a sign are skipped, the digits up to the first other character
// give the value, a text without leading digits gives 0. Values beyond 32
// bits saturate.
int32_t ParseIntPrefix(std::string_view strText);

// A decimal float from the start of the text, as atof reads decimal text
// (leading blanks, a sign of either kind, an exponent), up to the first
// character that does not belong to the number; *pEnd (when given) receives
// the count of characters consumed, 0 when no number was found. A text
// without digits reads as 0. Values beyond the float range saturate at the
// largest float, values too small for it become 0; "inf", "nan" and
// hexadecimal floats are not numbers here.
float ParseClampedFloat(std::string_view text, size_t* pEnd = nullptr);

// A float from pBegin on, as the C library's "%f" conversion and strtof read
// decimal text: leading blanks, one optional sign, then the longest decimal
// number (point and exponent allowed), "inf", "infinity" or "nan" in any
// case. Values beyond the float range become infinities and values too
// small for it zeros, with their sign, as strtof makes them; NaNs carry no
// payload. Returns where the number stops, or null (value untouched) when
// none starts there, as after a second sign. Hexadecimal floats are not
// numbers here: "0x10" reads as 0 and stops at the "x".
const char* ParseFloatPrefix(const char* pBegin, const char* pEnd, float& value);

// The common case of ParseClampedFloat, inline for parsers' inner loops:
// [sign] digits [. digits] with at most kShortDecimalDigits digits. Such a
// mantissa and its power of ten are exact doubles, so one division gives the
// correctly rounded value.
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

// A short decimal with at most this many digits after the point gives the
// correctly rounded float too, not only the correctly rounded double: such a
// number lies no closer than 2^-53 of its size to a value halfway between two
// floats (unless it is that value), so rounding the double to float cannot
// land on the wrong side of one. With more decimals it might.
constexpr int kExactFloatFractionDigits = 8;

// Reads a short decimal from pBegin on: where the number stops, or null
// (value untouched) when the text there is not such a number or has more
// than nMaxFraction digits after the point.
inline const char* ParseShortDecimalPrefix(const char* pBegin, const char* pEnd, float& value,
                                           int nMaxFraction = kShortDecimalDigits)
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
    if (nDigits == 0 || nDigits > kShortDecimalDigits || nFraction > nMaxFraction ||
        (p < pEnd && (*p == 'e' || *p == 'E')))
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

// --- Writing --------------------------------------------------------------------

// printf's "%d".
std::string IntToText(int64_t nValue);
// printf's "%.*f": nDecimals digits after the point.
std::string FixedToText(double dValue, int nDecimals);
// printf's "%.*g": nSignificant significant digits, trailing zeros dropped.
std::string DoubleToText(double dValue, int nSignificant);
