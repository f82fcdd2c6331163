#include "foundation/frameassembler.h"

#include <QTextCodec>
#include <QTextDecoder>
#include <algorithm>

#include "foundation/cfutility.h"

namespace
{
const QChar kBlank(u' ');

std::unique_ptr<QTextDecoder> MakeDecoder(FrameEncoding eEncoding)
{
    QTextCodec* pCodec = eEncoding == FrameEncoding::Utf8 ? QTextCodec::codecForName("UTF-8")
                                                          : QTextCodec::codecForLocale();
    return std::unique_ptr<QTextDecoder>(pCodec->makeDecoder());
}

// A first word still arriving (nothing follows it in the read) whose end
// could start the prefix, as the "T" of "TR" a byte-wise sender writes
// first: the next read decides whether it is a frame.
bool MayBecomeFramed(const QString& strText, const QString& strWord, const QString& strPrefix)
{
    if (!strText.endsWith(strWord))
        return false;
    for (int n = 1; n < strPrefix.size(); ++n)
    {
        if (strWord.endsWith(strPrefix.left(n)))
            return true;
    }
    return false;
}

bool IsAllBlank(const QString& str)
{
    for (const QChar c : str)
    {
        if (c != kBlank)
            return false;
    }
    return true;
}
}  // namespace

FrameAssembler::FrameAssembler(FrameEncoding eEncoding, const QString& strPrefix)
    : m_eEncoding(eEncoding), m_strPrefix(strPrefix), m_pDecoder(MakeDecoder(eEncoding))
{
}

FrameAssembler::~FrameAssembler() = default;

std::vector<FramedText> FrameAssembler::Feed(const QByteArray& chunk)
{
    std::vector<FramedText> vOut;
    const int nZero = chunk.indexOf('\0');
    // The decoder keeps an incomplete multi-byte character for the next read.
    const QString strText = m_pDecoder->toUnicode(nZero < 0 ? chunk : chunk.left(nZero));
    if (strText.isEmpty())
        return vOut;

    const bool bAtBoundary = m_nPayloadStart < 0 && IsAllBlank(m_strPending);
    const QString strWord = SplitCommand(strText)[0];
    if (bAtBoundary && !strWord.isEmpty() && !strWord.contains(m_strPrefix) &&
        !MayBecomeFramed(strText, strWord, m_strPrefix))
    {
        m_strPending.clear();
        vOut.push_back({false, strText});
        return vOut;
    }
    m_strPending += strText;
    // Frames are taken from the front through an offset and the text they
    // used is dropped once, so many small frames in one read cost no more
    // than one pass over it.
    int nHead = 0;
    while (Step(nHead, vOut))
    {
    }
    m_strPending.remove(0, nHead);
    return vOut;
}

bool FrameAssembler::Step(int& nHead, std::vector<FramedText>& vOut)
{
    const int nSize = m_strPending.size();
    if (m_nPayloadStart < 0)
    {
        while (nHead < nSize && m_strPending[nHead] == kBlank)
            ++nHead;
        if (nHead == nSize)
            return false;
        // The blank that ends the first word, looked for no further than a
        // header can reach.
        const int nLimit = std::min(nSize, nHead + kMaxHeaderLength + 1);
        int nBlank = nHead;
        while (nBlank < nLimit && m_strPending[nBlank] != kBlank)
            ++nBlank;
        if (nBlank == nLimit)
        {
            if (nSize - nHead > kMaxHeaderLength)
                Refuse(nHead);
            return false;  // the first word is not complete yet
        }
        QString strWord = m_strPending.mid(nHead, nBlank - nHead);
        if (!strWord.contains(m_strPrefix))
        {
            vOut.push_back({false, m_strPending.mid(nHead)});
            nHead = nSize;
            return false;
        }
        strWord.remove(m_strPrefix);
        bool bOk = false;
        const int nLength = strWord.toInt(&bOk, 10);
        if (bOk && nLength > kMaxFrameLength)
        {
            Refuse(nHead);
            return false;
        }
        m_nLength = bOk ? nLength : 0;
        m_nPayloadStart = nBlank + 1 - nHead;  // relative to the head
    }

    const int nStart = nHead + m_nPayloadStart;
    const int nAvailable = nSize - nStart;
    const int nTake = m_nLength < 0 ? nAvailable : m_nLength;
    if (nAvailable < nTake)
        return false;
    vOut.push_back({true, m_strPending.mid(nStart, nTake)});
    nHead = nStart + nTake;
    m_nPayloadStart = -1;
    return true;
}

void FrameAssembler::Refuse(int& nHead)
{
    ++m_nRefused;
    nHead = m_strPending.size();  // all of it is dropped
    m_nPayloadStart = -1;
    // A character cut by the refused bytes must not glue onto the next read.
    m_pDecoder = MakeDecoder(m_eEncoding);
}
