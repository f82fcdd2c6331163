/*
 * Splits a client's bytes into commands, keeping the unfinished command and the skip states
 * between calls.
 */
#include "companion/commandlines.h"

void CommandLines::EndCommand(std::vector<QString>& out)
{
    // CR LF gives one command, as the LF finds nothing pending. Decoding waits for the whole
    // command, so a character cut between two Feed calls survives.
    if (!m_Pending.isEmpty())
        out.push_back(QString::fromUtf8(m_Pending));
    m_Pending.clear();
}

std::vector<QString> CommandLines::Feed(const QByteArray& bytes)
{
    std::vector<QString> out;
    for (const char c : bytes)
    {
        if (m_bOverflow)
            break;
        const bool bLineEnd = c == '\n' || c == '\r';
        if (m_bSkipLine)
        {
            m_bSkipLine = !bLineEnd;
            continue;
        }
        if (bLineEnd)
        {
            EndCommand(out);
            continue;
        }
        if (c == '\0')
        {
            EndCommand(out);
            m_bSkipLine = true;
            continue;
        }
        m_Pending.append(c);
        // 8192 pending bytes still pass, one more refuses the client.
        if (m_Pending.size() > kMaxPendingBytes)
        {
            m_Pending.clear();
            m_bOverflow = true;
        }
    }
    return out;
}

std::vector<QString> CommandLines::Finish()
{
    std::vector<QString> out;
    if (!m_bOverflow && !m_bSkipLine)
        EndCommand(out);
    m_Pending.clear();
    return out;
}
