#include "PathPlan/GCodeLine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/FixedText.h"
#include "foundation/numtext.h"
#include "foundation/saturate.h"

namespace
{

// White space that may trail a command without making it longer.
bool IsTrailingSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

// Character classes by table: the scans below run over every byte of a file.
struct CharClasses
{
    bool wordSeparator[256] = {};
    constexpr CharClasses()
    {
        for (unsigned char c : {' ', '\t', '\r', '\n'})
            wordSeparator[c] = true;
    }
};
constexpr CharClasses kClasses;

bool IsWordSeparator(char c)
{
    return kClasses.wordSeparator[static_cast<unsigned char>(c)];
}

char ToUpperAscii(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool IsCoordinateInRange(float v)
{
    return std::fabs(v) <= kGCodeMaxCoordinate;
}

// Sets the parameter of a word's letter; false for a coordinate out of range.
bool SetParameter(GCodeLine& line, char cLetter, float v)
{
    switch (cLetter)
    {
        case 'X':
            line.X = v;
            return IsCoordinateInRange(v);
        case 'Y':
            line.Y = v;
            return IsCoordinateInRange(v);
        case 'Z':
            line.Z = v;
            return IsCoordinateInRange(v);
        case 'E':
            line.E = v;
            return IsCoordinateInRange(v);
        case 'F':
            line.F = v / 60.0f;  // mm/min in the text, mm/s in the converter
            return true;
        case 'S':
            line.S = v;
            return true;
        case 'T':
            line.T = v;
            return true;
        case 'P':
            line.P = v;
            return true;
        case 'I':
            line.I = v;
            return true;
        case 'J':
            line.J = v;
            return true;
        case 'D':
            line.D = v;
            return true;
        case 'H':
            line.H = v;
            return true;
        case 'R':
            line.R = v;
            return true;
        default:
            return true;  // a word that sets nothing
    }
}

// Appends a word (the line has room for it); false for a coordinate out of
// range.
bool AddWord(GCodeLine& line, char cLetter, float fValue)
{
    GCodeWord& word = line.Words[line.nWordCount];
    word.cLetter = cLetter;
    word.fValue = fValue;
    word.nValue = TruncToInt32(fValue);
    const bool bInRange = line.nWordCount == 0 || SetParameter(line, cLetter, fValue);
    ++line.nWordCount;
    return bInRange;
}

GCodeParseResult ParseWords(std::string_view command, GCodeLine& line)
{
    bool bInRange = true;
    const char* p = command.data();
    const char* const pEnd = p + command.size();
    while (line.nWordCount < kGCodeMaxWords)
    {
        while (p < pEnd && IsWordSeparator(*p))
            ++p;
        if (p == pEnd)
            break;
        const char cLetter = ToUpperAscii(*p++);
        // Most words are a letter and a short decimal: read it in one pass.
        float fValue = 0.0f;
        const char* pStop = ParseShortDecimalPrefix(p, pEnd, fValue);
        if (pStop && (pStop == pEnd || IsWordSeparator(*pStop)))
        {
            p = pStop;
        }
        else
        {
            const char* pNumber = p;
            while (p < pEnd && !IsWordSeparator(*p))
                ++p;
            fValue = ParseClampedFloat(std::string_view(pNumber, static_cast<size_t>(p - pNumber)));
        }
        bInRange = AddWord(line, cLetter, fValue) && bInRange;
    }
    return bInRange ? GCodeParseResult::kRecord : GCodeParseResult::kOutOfRange;
}

}  // namespace

GCodeLineBuilder::GCodeLineBuilder(GCodeLine& line, char cLetter, int32_t nNumber) : m_Line(line)
{
    line.Clear();
    AddWord(line, cLetter, static_cast<float>(nNumber));
}

GCodeLineBuilder& GCodeLineBuilder::Fixed(char cLetter, double v, int nDecimals)
{
    // The digits of a short decimal, as the parser reads them, fit one
    // integer below 10^15.
    constexpr uint64_t kShortDecimalLimit = 1000000000000000;
    static_assert(kShortDecimalDigits == 15);
    // A word's text is at most 19 characters (" X-" and 16 of number); this
    // many of them after the command word ("M" and a 32-bit number) always
    // fit kGCodeMaxCommand, so the text can never be refused as too long.
    constexpr int kMaxFixedWords = 6;
    static_assert(12 + 19 * kMaxFixedWords <= kGCodeMaxCommand);
    uint64_t nScaled;
    bool bNegative;
    if (!m_bExact)
        return *this;
    if (m_Line.nWordCount > kMaxFixedWords)
    {
        m_bExact = false;
        return *this;
    }
    if (!ScaleFixed(v, nDecimals, nScaled, bNegative) || nScaled >= kShortDecimalLimit)
    {
        m_bExact = false;
        return *this;
    }
    m_bInRange =
        AddWord(m_Line, cLetter, ShortDecimalValue(nScaled, nDecimals, bNegative)) && m_bInRange;
    return *this;
}

void GCodeLine::Clear()
{
    nWordCount = 0;
    X = Y = Z = E = F = S = T = P = I = J = D = H = R = kGCodeUnset;
    szText[0] = '\0';
}

void GCodeLineCondenser::Feed(const char* pData, size_t nSize)
{
    size_t i = 0;
    if (m_State == State::kLeading)
    {
        while (i < nSize && pData[i] == ' ')
            ++i;  // only the blank: a tab starts a (raw) command
        if (i == nSize)
            return;
        m_State = State::kCommand;
    }
    if (m_State != State::kCommand)
        return;
    // The command runs to the line end, the comment or a zero byte (which
    // ends the text as it ends a C string, and keeps no line end).
    size_t end = nSize;
    for (char c : {'\n', ';', '\0'})
        if (const void* pFound = std::memchr(pData + i, c, end - i))
            end = static_cast<size_t>(static_cast<const char*>(pFound) - pData);
    const size_t nStored = std::min(m_nLength, kGCodeMaxCommand);
    const size_t nCopy = std::min(kGCodeMaxCommand - nStored, end - i);
    std::memcpy(m_Command + nStored, pData + i, nCopy);
    // Beyond the command's room only trailing white space may follow.
    for (size_t j = i + nCopy; j < end; ++j)
    {
        if (!IsTrailingSpace(pData[j]))
        {
            m_bTooLong = true;
            m_State = State::kIgnore;
            return;
        }
    }
    m_nLength += end - i;
    if (end < nSize)
    {
        (pData[end] == '\n' ? m_bLineEnd : m_bComment) = true;
        m_State = State::kIgnore;
    }
}

CondensedLine GCodeLineCondenser::Finish()
{
    CondensedLine line;
    line.command =
        std::string_view(m_Command, m_nLength < kGCodeMaxCommand ? m_nLength : kGCodeMaxCommand);
    line.bComment = m_bComment;
    line.bLineEnd = m_bLineEnd;
    line.bTooLong = m_bTooLong;
    m_State = State::kLeading;
    m_nLength = 0;
    m_bComment = m_bLineEnd = m_bTooLong = false;
    return line;
}

GCodeParseResult ParseCondensedLine(const CondensedLine& condensed, GCodeLine& line)
{
    if (condensed.bTooLong)
        return GCodeParseResult::kTooLong;
    const std::string_view command = condensed.command;
    if (command.empty())
        return GCodeParseResult::kNoRecord;
    const char cFirst = ToUpperAscii(command[0]);
    if (cFirst == 'G' || cFirst == 'M')
        return ParseWords(command, line);

    // Any other line is a raw printer command, kept as text for its handler;
    // the line end is kept when there is room, as the printer sees it.
    line.Words[0] = GCodeWord{'M', kRawCommandNumber, static_cast<float>(kRawCommandNumber)};
    line.nWordCount = 1;
    size_t n = command.size();
    std::memcpy(line.szText, command.data(), n);
    if (condensed.bLineEnd && !condensed.bComment && n < kGCodeMaxCommand)
        line.szText[n++] = '\n';
    line.szText[n] = '\0';
    return GCodeParseResult::kRecord;
}

GCodeParseResult ParseGCodeText(std::string_view text, GCodeLine& line)
{
    GCodeLineCondenser condenser;
    condenser.Feed(text.data(), text.size());
    return ParseCondensedLine(condenser.Finish(), line);
}

GCodeFileReader::GCodeFileReader(FILE* pFile) : m_pFile(pFile), m_Block(kBlockSize) {}

bool GCodeFileReader::Next(CondensedLine& line)
{
    bool bInLine = false;
    for (;;)
    {
        if (m_nPos == m_nEnd)
        {
            if (m_bFailed)
                return false;
            if (m_bEof)
            {
                if (!bInLine)
                    return false;
                line = m_Condenser.Finish();  // a last line without a line end
                return true;
            }
            m_nPos = 0;
            m_nEnd = std::fread(m_Block.data(), 1, m_Block.size(), m_pFile);
            if (m_nEnd < m_Block.size())
            {
                m_bEof = true;
                m_bFailed = std::ferror(m_pFile) != 0;
            }
            continue;
        }
        const char* p = m_Block.data() + m_nPos;
        const size_t n = m_nEnd - m_nPos;
        const char* pLineEnd = static_cast<const char*>(std::memchr(p, '\n', n));
        if (pLineEnd)
        {
            const size_t nLine = static_cast<size_t>(pLineEnd - p) + 1;
            m_Condenser.Feed(p, nLine);
            m_nPos += nLine;
            line = m_Condenser.Finish();
            return true;
        }
        m_Condenser.Feed(p, n);
        m_nPos = m_nEnd;
        bInLine = true;
    }
}
