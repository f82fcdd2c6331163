/*
 * Gathers an answer that arrives in pieces into a fixed buffer and decides where it ends. Start
 * resets the state for each answer, Add takes pieces until the state leaves More and ignores later
 * ones, and CopyTo hands out the bytes, closing 0x06 included.
 */
#include "comm/netanswer.h"

#include <algorithm>
#include <cstring>

void AnswerCollector::Start(int nMark)
{
    m_nLen = 0;
    m_nMark = nMark > 0 ? static_cast<size_t>(nMark) : 0;
    m_nSurplus = 0;
    m_State = State::More;
}

AnswerCollector::State AnswerCollector::Add(const uint8_t* pPiece, size_t nLen)
{
    if (m_State != State::More || nLen == 0)
        return m_State;
    const size_t nRoom = sizeof m_Bytes - m_nLen;
    const size_t nTake = std::min(nLen, nRoom);
    const size_t nFrom = m_nLen;
    std::memcpy(m_Bytes + m_nLen, pPiece, nTake);
    m_nLen += nTake;
    if (m_nMark > 0)
    {
        // The closing byte is the first 0x06 at the answer's size or beyond;
        // earlier ones are data.
        for (size_t i = std::max(nFrom, m_nMark); i < m_nLen; ++i)
        {
            if (m_Bytes[i] == kAck)
            {
                // Counts the bytes behind the closing one, both those stored and those that found
                // no room.
                m_nSurplus = (m_nLen - (i + 1)) + (nLen - nTake);
                m_nLen = i + 1;
                return m_State = State::Complete;
            }
        }
        if (nTake < nLen || m_nLen == sizeof m_Bytes)
            return m_State = State::TooLong;
        return m_State;
    }
    if (nTake < nLen)
        return m_State = State::TooLong;
    // Without a mark, 0x06 closes the answer only as the last byte of a piece.
    if (m_Bytes[m_nLen - 1] == kAck)
        return m_State = State::Complete;
    if (m_nLen == sizeof m_Bytes)
        return m_State = State::TooLong;
    return m_State;
}

int AnswerCollector::CopyTo(uint8_t* pBuf, int nMaxLen) const
{
    const size_t nCopy = std::min(m_nLen, static_cast<size_t>(nMaxLen > 0 ? nMaxLen : 0));
    if (pBuf != nullptr && nCopy > 0)
        std::memcpy(pBuf, m_Bytes, nCopy);
    return static_cast<int>(nCopy);
}
