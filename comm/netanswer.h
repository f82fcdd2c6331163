#pragma once

// Where a network answer ends. The printer's answers arrive on the TCP
// connection without a header, each ended by the byte 0x06, in pieces as
// TCP delivers them.
//
// - An answer of no fixed size ends when a piece ends with 0x06.
// - An answer of a fixed size (the caller's mark: the bytes before its
//   closing byte) ends at the first 0x06 at byte mark + 1 or later: a data
//   byte 0x06 that a piece happens to end on is no end there. What the
//   pieces hold beyond that closing byte is surplus, dropped by the reader.
// - No answer passes 4 KiB: a collection that would grow beyond it fails.
//
// The collector holds its bytes in a fixed buffer, so reads allocate
// nothing.

#include <cstddef>
#include <cstdint>

class AnswerCollector
{
public:
    // The most bytes an answer holds before its closing byte.
    static constexpr size_t kMaxAnswerBytes = 4096;
    static constexpr uint8_t kAck = 0x06;

    enum class State
    {
        More,      // not complete yet
        Complete,  // Answer() holds it, closing byte included
        TooLong,   // it would pass kMaxAnswerBytes
    };

    // Begins a new answer; nMark > 0 is its fixed size without the closing byte.
    void Start(int nMark);
    // Adds one piece as it arrived.
    State Add(const uint8_t* pPiece, size_t nLen);

    State Current() const { return m_State; }
    const uint8_t* Answer() const { return m_Bytes; }
    // Bytes of the answer, its closing byte included, once complete;
    // the bytes collected so far otherwise.
    size_t Length() const { return m_nLen; }
    // Bytes after the closing byte in the pieces that completed the answer.
    size_t Surplus() const { return m_nSurplus; }
    // Copies the first min(nMaxLen, Length()) bytes to pBuf (nothing when
    // pBuf is null or nMaxLen is 0 or less); their count.
    int CopyTo(uint8_t* pBuf, int nMaxLen) const;

private:
    uint8_t m_Bytes[kMaxAnswerBytes + 1] = {};
    size_t m_nLen = 0;
    size_t m_nMark = 0;
    size_t m_nSurplus = 0;
    State m_State = State::More;
};
