#include "PathPlan/ClampedNumber.h"

#include <charconv>
#include <limits>

namespace
{

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The white space that atof and atoi skip in the "C" locale.
bool IsCSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

size_t SkipSpace(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && IsCSpace(text[i]))
        ++i;
    return i;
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

}  // namespace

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
    size_t i = SkipSpace(text);
    bool bNegative = false;
    if (i < n && (text[i] == '+' || text[i] == '-'))
        bNegative = text[i++] == '-';
    // from_chars takes no leading '+', so the number is converted from here.
    const size_t numberBegin = i;
    while (i < n && IsDigit(text[i]))
        ++i;
    const size_t intEnd = i;
    size_t fracBegin = i;
    size_t fracEnd = i;
    if (i < n && text[i] == '.')
    {
        fracBegin = ++i;
        while (i < n && IsDigit(text[i]))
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
        if (j < n && IsDigit(text[j]))
        {
            // Saturated: only the sign of an enormous exponent matters.
            constexpr long kExponentCap = 100000;
            for (; j < n && IsDigit(text[j]); ++j)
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

int32_t ParseClampedInt(std::string_view text)
{
    size_t i = SkipSpace(text);
    bool bNegative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        bNegative = text[i++] == '-';
    // One past INT32_MAX, so that INT32_MIN itself still reads exactly.
    constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    int64_t value = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i)
        if (value < kLimit)
            value = value * 10 + (text[i] - '0');
    if (value > kLimit)
        value = kLimit;
    if (bNegative)
        return static_cast<int32_t>(-value);
    return value >= kLimit ? std::numeric_limits<int32_t>::max() : static_cast<int32_t>(value);
}

uint32_t ParseClampedHex(std::string_view text)
{
    constexpr uint64_t kMax = std::numeric_limits<uint32_t>::max();
    uint64_t value = 0;
    for (char c : text)
    {
        int nDigit;
        if (IsDigit(c))
            nDigit = c - '0';
        else if (c >= 'A' && c <= 'F')
            nDigit = c - 'A' + 10;
        else
            break;
        value = value * 16 + static_cast<uint64_t>(nDigit);
        if (value > kMax)
            value = kMax + 1;  // saturated; stays small enough to keep shifting safely
    }
    return value > kMax ? static_cast<uint32_t>(kMax) : static_cast<uint32_t>(value);
}
