#pragma once

// Helpers the command wrappers share: building commands as byte strings and
// reading answers only as far as the bytes received.

#include <cstdint>
#include <string>

#include "PathPlan/HVPrint.h"
#include "foundation/binio.h"

namespace commdetail
{

inline const uint8_t* Bytes(const std::string& str)
{
    return reinterpret_cast<const uint8_t*>(str.data());
}
inline int Length(const std::string& str)
{
    return static_cast<int>(str.size());
}

// The first three command bytes for a trace line, unprintable ones as '.'.
std::string CommandHead(const uint8_t* pCmd, int nLen);

// The int32 at nOffset when the answer holds it.
inline bool AnswerI32(const uint8_t* pAnswer, int nLen, int nOffset, int32_t& nValue)
{
    if (nOffset < 0 || nLen < nOffset + 4)
        return false;
    nValue = ByteReader::FromLittleEndian<int32_t>(pAnswer + nOffset);
    return true;
}

// Text of at most nMax bytes ending at its first zero byte.
std::string FieldText(const uint8_t* pField, size_t nMax);

// The text of an extended text answer: the length at byte 2 (a negative one
// counts as 0), the text from byte 6, cut to the bytes received and ended at
// its first zero byte. Empty for an answer below 6 bytes.
std::string ExtendedText(const uint8_t* pAnswer, int nLen);

// Scale corrections that are NaN or beyond 0.05 either way become 0.
void ClampAxisScaleErrors(AxisScaleErrors& errors);

// Whether the nLen bytes received are exactly an answer of nExpected bytes.
// The answer's closing 0x06 is the last byte a network read returns, so
// there it must follow; other links may leave it out.
inline bool AnswerIsExactly(const uint8_t* pAnswer, int nLen, int nExpected, bool bAckAlways)
{
    const bool bWithAck = nLen == nExpected + 1 && pAnswer[nLen - 1] == 0x06;
    return bWithAck || (!bAckAlways && nLen == nExpected);
}

}  // namespace commdetail
