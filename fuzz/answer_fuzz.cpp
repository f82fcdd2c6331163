// Where a network answer ends, on pieces, answer sizes and destination
// capacities the fuzzer chooses. Each answer is checked against a plain
// model of the rule: no fixed size, the answer ends with a piece whose last
// byte is 0x06; a fixed size n, it ends at the first 0x06 at byte n or later
// and the rest of that piece is surplus; nothing passes 4 KiB plus the
// closing byte. What a read copies is the start of the answer, at most the
// capacity.
//
// Input: answers in turn, each a header of four bytes (the size mark as a
// signed 16-bit number, 0 or less for none; the capacity as a signed 16-bit
// number), a piece count byte, then the pieces, each a 16-bit length and
// its bytes.
//
//   scripts/fuzz.sh fuzz_answer 600

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "comm/netanswer.h"
#include "fuzz/fuzz_input.h"

namespace
{

struct Model
{
    std::vector<uint8_t> bytes;
    bool bDone = false;
    bool bTooLong = false;
    size_t nSurplus = 0;

    void Add(const uint8_t* pPiece, size_t nLen, size_t nMark)
    {
        if (bDone || bTooLong || nLen == 0)
            return;
        const size_t nFrom = bytes.size();
        bytes.insert(bytes.end(), pPiece, pPiece + nLen);
        constexpr size_t kCap = AnswerCollector::kMaxAnswerBytes + 1;
        if (nMark > 0)
        {
            const size_t nEnd = std::min(bytes.size(), kCap);
            for (size_t i = std::max(nFrom, nMark); i < nEnd; ++i)
            {
                if (bytes[i] == AnswerCollector::kAck)
                {
                    nSurplus = bytes.size() - (i + 1);
                    bytes.resize(i + 1);
                    bDone = true;
                    return;
                }
            }
            bTooLong = bytes.size() >= kCap;
            return;
        }
        if (bytes.size() > kCap)
            bTooLong = true;
        else if (bytes.back() == AnswerCollector::kAck)
            bDone = true;
        else if (bytes.size() == kCap)
            bTooLong = true;
    }
};

int16_t I16(const uint8_t* p)
{
    return static_cast<int16_t>(p[0] | (p[1] << 8));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    static AnswerCollector collector;  // 4 KiB: kept out of the stack frame
    size_t nPos = 0;
    while (nPos + 5 <= nSize)
    {
        const int nMark = I16(pData + nPos);
        const int nCapacity = I16(pData + nPos + 2);
        int nPieces = pData[nPos + 4];
        nPos += 5;
        collector.Start(nMark);
        Model model;
        const size_t nMark0 = nMark > 0 ? static_cast<size_t>(nMark) : 0;
        while (nPieces-- > 0 && nPos + 2 <= nSize)
        {
            size_t nLen = pData[nPos] | (pData[nPos + 1] << 8);
            nPos += 2;
            nLen = std::min(nLen, nSize - nPos);
            const AnswerCollector::State state = collector.Add(pData + nPos, nLen);
            model.Add(pData + nPos, nLen, nMark0);
            nPos += nLen;
            const bool bDone = state == AnswerCollector::State::Complete;
            const bool bTooLong = state == AnswerCollector::State::TooLong;
            if (bDone != model.bDone || bTooLong != model.bTooLong)
                std::abort();
            if (bDone || bTooLong)
                break;
        }
        if (collector.Current() != AnswerCollector::State::Complete)
            continue;
        const size_t nLen = collector.Length();
        if (nLen != model.bytes.size() || collector.Surplus() != model.nSurplus ||
            nLen > AnswerCollector::kMaxAnswerBytes + 1 || nLen < nMark0 + 1 ||
            collector.Answer()[nLen - 1] != AnswerCollector::kAck ||
            std::memcmp(collector.Answer(), model.bytes.data(), nLen) != 0)
            std::abort();
        // The destination is exactly the capacity: a copy past it shows.
        std::vector<uint8_t> dest(static_cast<size_t>(std::max(nCapacity, 0)));
        const int nCopied = collector.CopyTo(dest.empty() ? nullptr : dest.data(), nCapacity);
        if (nCopied != static_cast<int>(std::min<size_t>(nLen, dest.size())) ||
            (nCopied > 0 && std::memcmp(dest.data(), model.bytes.data(), nCopied) != 0))
            std::abort();
    }
    return 0;
}
