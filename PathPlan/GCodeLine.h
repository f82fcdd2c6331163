#pragma once

// One parsed line of G-code or of the printer's raw command language, and the
// reading of such lines from text.
//
// Lines are read whole: a comment (from the first ';') is cut whatever its
// length, and what is left (after leading blanks) may hold at most
// kGCodeMaxCommand characters, trailing white space aside. A longer command
// is refused as a whole rather than cut, because a cut command could become
// another command.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

// The value of a word or coordinate that is not given; a value counts as
// given when it is greater than this.
constexpr float kGCodeUnset = -1e10f;
inline bool IsGiven(float v)
{
    return v > kGCodeUnset;
}

constexpr int kGCodeMaxWords = 10;           // words of a line beyond these are ignored
constexpr size_t kGCodeTextSize = 128;       // raw command text field, zero-ended
constexpr size_t kGCodeMaxCommand = 127;     // longest command of a line, comment cut
constexpr int32_t kRawCommandNumber = 1000;  // a raw command line is stored as M1000
// Coordinates (X, Y, Z, E) beyond this many millimetres are refused: no
// machine this drives is that large, and the limit keeps every later product
// of positions and axis scales finite and in range.
constexpr float kGCodeMaxCoordinate = 1e6f;

struct GCodeWord
{
    char cLetter = 0;  // upper case
    int32_t nValue = 0;
    float fValue = 0.0f;
};

struct GCodeLine
{
    int32_t nWordCount = 0;
    GCodeWord Words[kGCodeMaxWords];
    // The parameters a line's words set; F is already divided by 60 (mm/s).
    float X, Y, Z, E, F, S, T, P, I, J, D, H, R;
    char szText[kGCodeTextSize];  // the text of a raw command line

    GCodeLine() { Clear(); }
    // No words, every parameter unset, empty text.
    void Clear();
    char Letter() const { return nWordCount > 0 ? Words[0].cLetter : 0; }
    int32_t Number() const { return nWordCount > 0 ? Words[0].nValue : 0; }
    bool IsRawCommand() const { return Letter() == 'M' && Number() == kRawCommandNumber; }
};

enum class GCodeParseResult
{
    kRecord,      // the line yields a record
    kNoRecord,    // empty, blank, comment or bare line end
    kTooLong,     // more than kGCodeMaxCommand characters once the comment is cut
    kOutOfRange,  // a coordinate beyond kGCodeMaxCoordinate
};

// What of a line matters to the parser: the command after the leading blanks
// and before the comment, at most kGCodeMaxCommand characters of it (the rest
// can only be white space), and whether a comment or a line end followed.
struct CondensedLine
{
    std::string_view command;
    bool bComment = false;
    bool bLineEnd = false;
    bool bTooLong = false;
};

// Builds a CondensedLine from the bytes of one line, given in one or more
// pieces, without ever holding more than one command's worth of them, so a
// line of any length (a huge comment, a run of blanks) costs no memory.
class GCodeLineCondenser
{
public:
    // Feeds the next bytes of the line; a '\n' ends the line (bytes after it
    // are ignored), as does the end of the text at Finish.
    void Feed(const char* pData, size_t nSize);
    // The line so far; the condenser is reset for the next line.
    CondensedLine Finish();

private:
    enum class State
    {
        kLeading,  // skipping leading blanks
        kCommand,
        kIgnore,  // comment, line end seen, or refused as too long
    };
    State m_State = State::kLeading;
    char m_Command[kGCodeMaxCommand + 1];
    size_t m_nLength = 0;  // characters of the command seen, trailing white space included
    bool m_bComment = false;
    bool m_bLineEnd = false;
    bool m_bTooLong = false;
};

// Builds a line from numbers as parsing its text would give it: a word whose
// number is written as printf's "%.Nf" takes the value that text reads as,
// its rounding included, with no text written or read. Only where a number's
// text is not a short decimal (more than 15 digits, not finite) does the
// text itself decide: the builder then says so, and the caller parses the
// text instead.
class GCodeLineBuilder
{
public:
    // Clears line and gives it its command word, G or M and a number, as
    // in "G1".
    GCodeLineBuilder(GCodeLine& line, char cLetter, int32_t nNumber);
    // Appends the word of the upper-case letter with v written with
    // nDecimals decimals (0 to 6). Up to six such words are built; a line
    // of more must be read from its text.
    GCodeLineBuilder& Fixed(char cLetter, double v, int nDecimals);
    // False when the line must be read from its text.
    bool IsExact() const { return m_bExact; }
    // The parse result of the text: kRecord, or kOutOfRange for a coordinate
    // beyond kGCodeMaxCoordinate.
    GCodeParseResult Result() const
    {
        return m_bInRange ? GCodeParseResult::kRecord : GCodeParseResult::kOutOfRange;
    }

private:
    GCodeLine& m_Line;
    bool m_bExact = true;
    bool m_bInRange = true;
};

// Parses a condensed line. The line's parameters must be unset (a fresh or
// cleared GCodeLine).
GCodeParseResult ParseCondensedLine(const CondensedLine& condensed, GCodeLine& line);
// Condenses and parses one line of text.
GCodeParseResult ParseGCodeText(std::string_view text, GCodeLine& line);

// Reads an open file a line at a time, in large blocks.
class GCodeFileReader
{
public:
    explicit GCodeFileReader(FILE* pFile);
    // The next line, or false at the end of the file (or a read error).
    bool Next(CondensedLine& line);
    bool Failed() const { return m_bFailed; }

private:
    static constexpr size_t kBlockSize = size_t{1} << 18;
    FILE* m_pFile;
    std::vector<char> m_Block;
    size_t m_nPos = 0;
    size_t m_nEnd = 0;
    bool m_bEof = false;
    bool m_bFailed = false;
    GCodeLineCondenser m_Condenser;
};
