/*
 * Turns a run of hexadecimal digits into 32 bits, saturating instead of wrapping, so an overlong
 * number cannot come out as a small one.
 */
#include "PathPlan/ClampedNumber.h"

#include <limits>

#include "foundation/numtext.h"

uint32_t ParseClampedHex(std::string_view text)
{
    constexpr uint64_t kMax = std::numeric_limits<uint32_t>::max();
    uint64_t value = 0;
    for (char c : text)
    {
        int nDigit;
        if (IsDecimalDigit(c))
            nDigit = c - '0';
        else if (c >= 'A' && c <= 'F')
            nDigit = c - 'A' + 10;
        else
            break;
        // "1F" gives 1, then 1 * 16 + 15 = 31; text without a leading digit gives 0.
        value = value * 16 + static_cast<uint64_t>(nDigit);
        if (value > kMax)
            value = kMax + 1;  // saturated; stays small enough to keep shifting safely
    }
    return value > kMax ? static_cast<uint32_t>(kMax) : static_cast<uint32_t>(value);
}
