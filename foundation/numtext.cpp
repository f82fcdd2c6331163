#include "foundation/numtext.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "foundation/FixedText.h"
#include "foundation/saturate.h"

namespace
{
size_t SkipBlanks(std::string_view strText)
{
    size_t i = 0;
    while (i < strText.size() && IsCBlank(strText[i]))
        ++i;
    return i;
}

std::string_view TrimBlanks(std::string_view strText)
{
    strText.remove_prefix(SkipBlanks(strText));
    while (!strText.empty() && IsCBlank(strText.back()))
        strText.remove_suffix(1);
    return strText;
}

// from_chars takes a "-" but no "+": drop one "+" unless another sign
// follows it, which no conversion accepts.
bool StripPlus(std::string_view& strText)
{
    if (strText.empty() || strText.front() != '+')
        return true;
    strText.remove_prefix(1);
    return strText.empty() || (strText.front() != '+' && strText.front() != '-');
}

// The whole text as one number of type T, blanks around it and a "+" allowed.
template <class T, class... Format>
bool ParseWhole(std::string_view strText, T& value, Format... format)
{
    strText = TrimBlanks(strText);
    if (!StripPlus(strText) || strText.empty())
        return false;
    T read{};
    const char* pEnd = strText.data() + strText.size();
    const auto result = std::from_chars(strText.data(), pEnd, read, format...);
    if (result.ec != std::errc() || result.ptr != pEnd)
        return false;
    value = read;
    return true;
}

// Whether a decimal number text (digits, an optional point and digits, an
// optional exponent) that is out of range for a type is too large for it
// rather than too small: the decimal exponent of its first non-zero digit,
// with the exponent part added, is not negative.
bool IsBeyondLargest(const char* p, const char* pEnd)
{
    long nLeading = 0;  // decimal exponent of the first non-zero digit, once found
    bool bFound = false;
    long nIntDigits = 0;
    for (; p < pEnd && IsDecimalDigit(*p); ++p, ++nIntDigits)
    {
        if (!bFound && *p != '0')
        {
            bFound = true;
            nLeading = -nIntDigits;  // becomes the exponent once the digits are counted
        }
    }
    if (bFound)
        nLeading += nIntDigits - 1;
    if (p < pEnd && *p == '.')
    {
        ++p;
        for (long nPlace = 1; p < pEnd && IsDecimalDigit(*p); ++p, ++nPlace)
        {
            if (!bFound && *p != '0')
            {
                bFound = true;
                nLeading = -nPlace;
            }
        }
    }
    if (!bFound)
        return false;
    long nExponent = 0;
    if (p < pEnd && (*p == 'e' || *p == 'E'))
    {
        ++p;
        const bool bNegative = p < pEnd && *p == '-';
        if (p < pEnd && (*p == '+' || *p == '-'))
            ++p;
        // Saturated: only the sign of an enormous exponent matters.
        constexpr long kExponentCap = 100000;
        for (; p < pEnd && IsDecimalDigit(*p); ++p)
            if (nExponent < kExponentCap)
                nExponent = nExponent * 10 + (*p - '0');
        if (bNegative)
            nExponent = -nExponent;
    }
    return nLeading + nExponent >= 0;
}

// The prefix readers' common part: blanks, one optional sign, then the
// longest number std::from_chars reads as T (decimal; the named values inf
// and nan only when bNamed). Out of range, the value is an infinity or a
// zero, as the C library's conversions make it. Null when no number starts
// there.
template <class T>
const char* ParseNumberPrefix(const char* p, const char* pEnd, T& value, bool bNamed)
{
    while (p < pEnd && IsCBlank(*p))
        ++p;
    bool bNegative = false;
    if (p < pEnd && (*p == '+' || *p == '-'))
        bNegative = *p++ == '-';
    // from_chars reads the magnitude: it takes a minus sign (which would let
    // a second sign through) but no plus sign.
    if (p == pEnd || *p == '+' || *p == '-' || (!bNamed && !IsDecimalDigit(*p) && *p != '.'))
        return nullptr;
    T magnitude{};
    const std::from_chars_result result =
        std::from_chars(p, pEnd, magnitude, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range)
        magnitude = IsBeyondLargest(p, result.ptr) ? std::numeric_limits<T>::infinity() : T{0};
    else if (result.ec != std::errc())
        return nullptr;
    value = bNegative ? -magnitude : magnitude;
    return result.ptr;
}

// Enough for "%f" of the largest double: 309 digits, sign, point, decimals.
constexpr size_t kNumberBufferSize = 400;

std::string FormatDouble(double dValue, std::chars_format format, int nPrecision)
{
    char szBuffer[kNumberBufferSize];
    const auto result =
        std::to_chars(szBuffer, szBuffer + sizeof(szBuffer), dValue, format, nPrecision);
    if (result.ec != std::errc())
        return {};
    return std::string(szBuffer, result.ptr);
}
}  // namespace

bool ParseWholeInt(std::string_view strText, int32_t& nValue)
{
    return ParseWhole(strText, nValue);
}

bool ParseWholeDouble(std::string_view strText, double& dValue)
{
    double dRead = 0.0;
    if (!ParseWhole(strText, dRead, std::chars_format::general) || !std::isfinite(dRead))
        return false;
    dValue = dRead;
    return true;
}

int32_t ParseIntPrefix(std::string_view strText)
{
    strText.remove_prefix(SkipBlanks(strText));
    bool bNegative = false;
    if (!strText.empty() && (strText.front() == '+' || strText.front() == '-'))
    {
        bNegative = strText.front() == '-';
        strText.remove_prefix(1);
    }
    // Accumulated as a negative number, whose range reaches the int32 minimum.
    constexpr int64_t kLimit = -static_cast<int64_t>(std::numeric_limits<int32_t>::min());
    int64_t nMagnitude = 0;
    for (const char c : strText)
    {
        if (!IsDecimalDigit(c))
            break;
        if (nMagnitude <= kLimit)
            nMagnitude = nMagnitude * 10 + (c - '0');
    }
    if (bNegative)
        return static_cast<int32_t>(-std::min(nMagnitude, kLimit));
    return static_cast<int32_t>(std::min<int64_t>(nMagnitude, std::numeric_limits<int32_t>::max()));
}

float ParseClampedFloat(std::string_view text, size_t* pEnd)
{
    float shortValue;
    if (ParseShortDecimal(text, shortValue))
    {
        if (pEnd)
            *pEnd = text.size();
        return shortValue;
    }
    // Machine text has no named values: "inf" and "nan" are not numbers.
    double value = 0.0;
    const char* pBegin = text.data();
    const char* pStop = ParseNumberPrefix(pBegin, pBegin + text.size(), value, false);
    if (pEnd)
        *pEnd = pStop ? static_cast<size_t>(pStop - pBegin) : 0;
    return pStop ? ClampToFloat(value) : 0.0f;  // no digits: 0, as atof reads it
}

const char* ParseFloatPrefix(const char* pBegin, const char* pEnd, float& value)
{
    const char* p = pBegin;
    while (p < pEnd && IsCBlank(*p))
        ++p;
    // Fixed decimals, as most exporters write them, the fast way; the
    // general reader gives the same floats for them.
    if (const char* pStop = ParseShortDecimalPrefix(p, pEnd, value, kExactFloatFractionDigits))
        return pStop;
    return ParseNumberPrefix(p, pEnd, value, true);
}

std::string IntToText(int64_t nValue)
{
    char szBuffer[24];
    const auto result = std::to_chars(szBuffer, szBuffer + sizeof(szBuffer), nValue);
    return std::string(szBuffer, result.ptr);
}

std::string FixedToText(double dValue, int nDecimals)
{
    char szBuffer[kNumberBufferSize];
    const char* pEnd = FormatFixed(dValue, nDecimals, szBuffer, szBuffer + sizeof(szBuffer));
    return pEnd ? std::string(static_cast<const char*>(szBuffer), pEnd) : std::string();
}

std::string DoubleToText(double dValue, int nSignificant)
{
    return FormatDouble(dValue, std::chars_format::general, nSignificant);
}
