#include "foundation/numtext.h"

#include <algorithm>
#include <cfloat>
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

// Decimal exponent of the leading digit of the mantissa digits
// [intBegin, intEnd) "." [fracBegin, fracEnd); only called for a non-zero
// mantissa. It tells an overflow from an underflow when the conversion of the
// whole number is out of range.
long LeadingDigitExponent(std::string_view text, size_t intBegin, size_t intEnd, size_t fracBegin,
                          size_t fracEnd)
{
    for (size_t i = intBegin; i < intEnd; ++i)
        if (text[i] != '0')
            return static_cast<long>(intEnd - i) - 1;
    for (size_t i = fracBegin; i < fracEnd; ++i)
        if (text[i] != '0')
            return -static_cast<long>(i - fracBegin) - 1;
    return 0;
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
    if (pEnd)
        *pEnd = 0;
    const size_t n = text.size();
    size_t i = SkipBlanks(text);
    bool bNegative = false;
    if (i < n && (text[i] == '+' || text[i] == '-'))
        bNegative = text[i++] == '-';
    // from_chars takes no leading '+', so the number is converted from here.
    const size_t numberBegin = i;
    while (i < n && IsDecimalDigit(text[i]))
        ++i;
    const size_t intEnd = i;
    size_t fracBegin = i;
    size_t fracEnd = i;
    if (i < n && text[i] == '.')
    {
        fracBegin = ++i;
        while (i < n && IsDecimalDigit(text[i]))
            ++i;
        fracEnd = i;
    }
    if (intEnd == numberBegin && fracEnd == fracBegin)
        return 0.0f;  // no digits: not a number, as atof reads it
    long nExponent = 0;
    if (i < n && (text[i] == 'e' || text[i] == 'E'))
    {
        size_t j = i + 1;
        bool bNegExp = false;
        if (j < n && (text[j] == '+' || text[j] == '-'))
            bNegExp = text[j++] == '-';
        if (j < n && IsDecimalDigit(text[j]))
        {
            // Saturated: only the sign of an enormous exponent matters.
            constexpr long kExponentCap = 100000;
            for (; j < n && IsDecimalDigit(text[j]); ++j)
                if (nExponent < kExponentCap)
                    nExponent = nExponent * 10 + (text[j] - '0');
            nExponent = bNegExp ? -nExponent : nExponent;
            i = j;
        }
    }
    if (pEnd)
        *pEnd = i;

    double value = 0.0;
    const char* pBegin = text.data() + numberBegin;
    const auto result = std::from_chars(pBegin, text.data() + i, value, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range)
    {
        const long nMagnitude =
            LeadingDigitExponent(text, numberBegin, intEnd, fracBegin, fracEnd) + nExponent;
        value = nMagnitude >= 0 ? static_cast<double>(FLT_MAX) : 0.0;
    }
    else if (result.ec != std::errc())
    {
        value = 0.0;
    }
    return ClampToFloat(bNegative ? -value : value);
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
