/*
 * Turns raw command and answer bytes into text without reading past the bytes received, and
 * discards implausible scale corrections.
 */
#include "comm/commdetail.h"

#include <cmath>

namespace commdetail
{

std::string CommandHead(const uint8_t* pCmd, int nLen)
{
    std::string strHead;
    for (int i = 0; i < 3 && i < nLen; ++i)
        strHead += (pCmd[i] >= 0x20 && pCmd[i] < 0x7F) ? static_cast<char>(pCmd[i]) : '.';
    return strHead;
}

std::string FieldText(const uint8_t* pField, size_t nMax)
{
    size_t n = 0;
    while (n < nMax && pField[n] != 0)
        ++n;
    return std::string(reinterpret_cast<const char*>(pField), n);
}

std::string ExtendedText(const uint8_t* pAnswer, int nLen)
{
    int32_t nTextLen = 0;
    if (nLen < 6 || !AnswerI32(pAnswer, nLen, 2, nTextLen))
        return std::string();
    if (nTextLen < 0)
        nTextLen = 0;
    // The printer's length is not relied on: 100 claimed in an answer of 10 bytes is cut to the 4
    // that follow the header.
    if (nTextLen > nLen - 6)
        nTextLen = nLen - 6;
    return FieldText(pAnswer + 6, static_cast<size_t>(nTextLen));
}

void ClampAxisScaleErrors(AxisScaleErrors& e)
{
    // Beyond this a correction is a measurement error, not calibration.
    constexpr double kMaxScaleError = 0.05;
    // NaN needs its own test because both range comparisons are false for it. A bad value becomes
    // 0, not the nearest limit.
    for (double* pValue :
         {&e.XScaleError, &e.YScaleError, &e.ZScaleError, &e.XYScale, &e.XZScale, &e.YZScale})
        if (std::isnan(*pValue) || *pValue < -kMaxScaleError || *pValue > kMaxScaleError)
            *pValue = 0;
}

}  // namespace commdetail
