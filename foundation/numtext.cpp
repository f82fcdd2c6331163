#include "foundation/numtext.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "foundation/FixedText.h"

namespace
{
// The blanks of the "C" locale's isspace.
constexpr std::string_view kBlanks = " \t\n\v\f\r";

std::string_view TrimBlanks(std::string_view strText)
{
    const size_t nFirst = strText.find_first_not_of(kBlanks);
    if (nFirst == std::string_view::npos)
        return {};
    const size_t nLast = strText.find_last_not_of(kBlanks);
    return strText.substr(nFirst, nLast - nFirst + 1);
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
    const size_t nFirst = strText.find_first_not_of(kBlanks);
    if (nFirst == std::string_view::npos)
        return 0;
    strText.remove_prefix(nFirst);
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
        if (c < '0' || c > '9')
            break;
        if (nMagnitude <= kLimit)
            nMagnitude = nMagnitude * 10 + (c - '0');
    }
    if (bNegative)
        return static_cast<int32_t>(-std::min(nMagnitude, kLimit));
    return static_cast<int32_t>(std::min<int64_t>(nMagnitude, std::numeric_limits<int32_t>::max()));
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
