#include "foundation/frameassembler.h"

#include <QTextCodec>
#include <QTextDecoder>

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
    if (bAtBoundary && !strWord.isEmpty() && !strWord.contains(m_strPrefix))
    {
        m_strPending.clear();
        vOut.push_back({false, strText});
        return vOut;
    }
    m_strPending += strText;
    while (Step(vOut))
    {
    }
    return vOut;
}

bool FrameAssembler::Step(std::vector<FramedText>& vOut)
{
    if (m_nPayloadStart < 0)
    {
        int nSkip = 0;
        while (nSkip < m_strPending.size() && m_strPending[nSkip] == kBlank)
            ++nSkip;
        m_strPending.remove(0, nSkip);
        if (m_strPending.isEmpty())
            return false;
        const int nBlank = m_strPending.indexOf(kBlank);
        if (nBlank < 0)
        {
            if (m_strPending.size() > kMaxHeaderLength)
                Refuse();
            return false;  // the first word is not complete yet
        }
        QString strWord = m_strPending.left(nBlank);
        if (!strWord.contains(m_strPrefix))
        {
            vOut.push_back({false, m_strPending});
            m_strPending.clear();
            return false;
        }
        strWord.remove(m_strPrefix);
        bool bOk = false;
        const int nLength = strWord.toInt(&bOk, 10);
        if (bOk && nLength > kMaxFrameLength)
        {
            Refuse();
            return false;
        }
        m_nLength = bOk ? nLength : 0;
        m_nPayloadStart = nBlank + 1;
    }

    const int nAvailable = m_strPending.size() - m_nPayloadStart;
    const int nTake = m_nLength < 0 ? nAvailable : m_nLength;
    if (nAvailable < nTake)
        return false;
    vOut.push_back({true, m_strPending.mid(m_nPayloadStart, nTake)});
    m_strPending.remove(0, m_nPayloadStart + nTake);
    m_nPayloadStart = -1;
    return true;
}

void FrameAssembler::Refuse()
{
    ++m_nRefused;
    m_strPending.clear();
    m_nPayloadStart = -1;
    // A character cut by the refused bytes must not glue onto the next read.
    m_pDecoder = MakeDecoder(m_eEncoding);
}
