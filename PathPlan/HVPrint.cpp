/*
 * Turns the leading decimal digits of a bounded text field into an int, so a field filled to its
 * last byte needs no terminator.
 */
#include "PathPlan/HVPrint.h"

#include <limits>

int ParseSerialNumber(const char* szText, size_t nField)
{
    constexpr int kMax = std::numeric_limits<int>::max();
    int nValue = 0;
    for (size_t i = 0; i < nField && szText[i] >= '0' && szText[i] <= '9'; ++i)
    {
        const int nDigit = szText[i] - '0';
        // Tested before multiplying, so nothing overflows: after 214748364 a digit 7 still fits,
        // an 8 returns the maximum.
        if (nValue > (kMax - nDigit) / 10)
            return kMax;
        nValue = nValue * 10 + nDigit;
    }
    return nValue;
}

int PrinterInfo::SerialNumber() const
{
    return ParseSerialNumber(szSerialNumber, sizeof(szSerialNumber));
}
