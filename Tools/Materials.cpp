/*
 * Keeps a list of print materials in memory, tracks which part of one is selected, and shows its
 * values as numbered editor rows. Selection is a cascade from material to printer, nozzle, layer
 * thickness and quality: each select call stores its value, refreshes the choices below it and
 * clears the next level, ending in selectQuality, which collects the matching print sets in
 * m_CurSets. The rows are filled from the material and those sets, and setParameter writes an
 * edited row back to them. m_CurSets points into the current material, so code that replaces, adds
 * or removes print sets must run a select call before the pointers are used again. Files hold one
 * material per line as JSON in hexadecimal digits; import merges them into the list and export
 * replaces the file as a whole.
 */
#include "Tools/Materials.h"

#include <sys/stat.h>

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTime>
#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "foundation/TLanguage.h"
#include "foundation/assertreport.h"
#include "foundation/cfutility.h"
#include "foundation/numtext.h"
#include "foundation/safefile.h"

namespace
{
// ---------------------------------------------------------------------------
// Traces: one line on standard output, flushed at once, beginning with the
// reporting operation's name and "() ".

class Trace
{
public:
    // Meant for use as a temporary: the chained << calls gather the text, and the object dies at
    // the end of the statement, which is when the line is printed. A named Trace would hold its
    // line back until its scope closes.
    explicit Trace(const char* szOperation) : m_strLine(szOperation) { m_strLine += "() "; }
    // Printing the gathered line in one go keeps a trace from being mixed with one started by a
    // function called inside the chain.
    ~Trace() { std::cout << m_strLine << std::endl; }
    Trace(const Trace&) = delete;
    Trace& operator=(const Trace&) = delete;

    Trace& operator<<(const std::string& str)
    {
        m_strLine += str;
        return *this;
    }
    Trace& operator<<(const char* sz)
    {
        m_strLine += sz;
        return *this;
    }
    Trace& operator<<(const QString& str) { return *this << QStrToStdStr(str); }
    Trace& operator<<(int n) { return *this << IntToText(n); }
    Trace& operator<<(size_t n) { return *this << IntToText(static_cast<int64_t>(n)); }
    Trace& operator<<(double d) { return *this << DoubleToText(d, 6); }

private:
    std::string m_strLine;
};

// The source text itself serves as the key for the translation, so changing a literal passed here
// also changes what is looked up.
QString Tr(const char* szText)
{
    return TLanguage::GetInstance()->Trans(QString::fromUtf8(szText));
}

QString TwoDecimals(double dValue)
{
    return QString::number(dValue, 'f', 2);
}

// ---------------------------------------------------------------------------
// The editor rows.

// Rows 0 to 8 show basic values of the current material, rows 9 and above
// values of the current print sets.
constexpr int kFirstSetRow = 9;
// The same number under a second name: used as a count where the basic rows are walked, while
// kFirstSetRow is used where a row number is classified.
constexpr int kBasicRowCount = kFirstSetRow;
// A row below this value has not been given a print set's value yet.
constexpr double kRowUnset = -1e10;
// Lies far above the filler -1e10, so the test for an unset row needs no exact comparison of
// doubles. A print-set value shown in a row has to stay at or above it to be recognised as set.
constexpr double kRowUnsetBelow = -100000.0;
// Print sets whose values differ by no more than this show one value.
constexpr double kRowAgreement = 0.001;
// Row states.
constexpr int kStateAgrees = 1;
// Combined with bit 0: a row of a locked material whose print sets agree has state 3, one whose
// sets differ has state 2.
constexpr int kStateReadOnly = 2;

// The position in kRows is the row number that setParameter, SaveBasicInfo and kSetRows use, so
// rows of kind -1 hold their place to keep later numbers fixed. The limits and extras are copied
// to the row model; setParameter does not compare a value with them.
struct RowDef
{
    const char* szName;
    const char* szUnit;
    int nKind;
    double fValue, fMin, fMax, fExtra1, fExtra2, fExtra3, fExtra4;
};

// clang-format off
constexpr std::array<RowDef, 45> kRows = {{
    {"Print Temp", "℃", 4, 210, 0, 400, 300, 1, 1, 50},
    {"Platfrom Temp", "℃", 4, 90, 0, 150, 100, 5, 1, 25},
    {"unused", "℃", -1, 0, 0, 400, 300, 10, 1, 20},
    {"Fila Dia", "mm", 7, 1.7, 0, 5, 3, 0.01, 0.1, 0.5},
    {"Fila Density", "g/㎤", 2, 1.05, 0, 3, 1.5, 0.01, 0.1, 0.2},
    {"unused", "℃", -1, 0, 0, 400, 300, 10, 1, 20},
    {"Shrink of X", "%", 2, 0.1, -2, 2, 0.3, 0.01, 0.01, 0.2},
    {"Shrink of Y", "%", 2, 0.1, -2, 2, 0.3, 0.01, 0.01, 0.2},
    {"Shrink of Z", "%", 2, 0.1, -2, 2, 0.3, 0.01, 0.01, 0.2},
    {"Basic Temp", "℃", 4, 0, 0, 400, 300, 1, 1, 50},
    {"Platform Temp", "℃", 4, 0, 0, 150, 100, 5, 1, 25},
    {"unused", "℃", -1, 0, 0, 400, 300, 10, 1, 20},
    {"Contour Bias", "℃", 4, 0, -20, 20, 20, 1, 1, 5},
    {"Infill Bias", "℃", 4, 0, -20, 20, 20, 1, 1, 5},
    {"Support Bias", "℃", 4, 0, -20, 20, 20, 1, 1, 5},
    {"Contour Speed", "mm/s", 5, 40, 0, 200, 100, 1, 20, 20},
    {"Infill Speed", "mm/s", 5, 50, 0, 200, 100, 1, 20, 20},
    {"Support Speed", "mm/s", 5, 60, 0, 200, 100, 1, 20, 20},
    {"Contour Acc", "mm/s²", 6, 1000, 0, 3000, 2000, 100, 250, 500},
    {"Infill Acc", "mm/s²", 6, 1200, 0, 3000, 2000, 100, 250, 500},
    {"Support Acc", "mm/s²", 6, 1500, 0, 3000, 2000, 100, 250, 500},
    {"Contour Extrude", "%", 1, 100, 50, 200, 120, 1, 1, 10},
    {"Infill Extrude", "%", 1, 105, 50, 200, 120, 1, 1, 10},
    {"Support Extrude", "%", 1, 90, 50, 200, 120, 1, 1, 10},
    {"Contour Width", "mm", 7, 0.4, 0, 2, 1, 0.01, 0.1, 0.5},
    {"Infill Width", "mm", 7, 0.5, 0, 2, 1, 0.01, 0.1, 0.4},
    {"Support Width", "mm", 7, 0.6, 0, 2, 1, 0.01, 0.1, 0.2},
    {"Raft Speed", "mm/s", 5, 10, 0, 50, 30, 1, 5, 10},
    {"Raft Temp", "℃", 4, 222, 0, 400, 300, 1, 1, 50},
    {"Plat Temp", "℃", 4, 10, 0, 150, 100, 5, 1, 25},
    {"Bottom Width", "%", 1, 123, 50, 200, 120, 1, 1, 10},
    {"Bottom Feed", "%", 1, 123, 50, 200, 120, 1, 1, 10},
    {"unused", "℃", -1, 0, 0, 400, 300, 10, 1, 20},
    {"Overlap", "%", 1, 11, 0, 100, 60, 1, 1, 10},
    {"Joint Size", "%", 1, 66, 0, 200, 130, 1, 1, 10},
    {"unused", "℃", -1, 0, 0, 400, 300, 10, 1, 20},
    {"Offset Times", "", 1, 1, 1, 100, 6, 1, 1, 10},
    {"Tolerance", "mm", 2, 0, -1, 1, 1, 0.01, 0.01, 10},
    {"unused", "℃", -1, 0, 0, 400, 300, 10, 1, 20},
    {"Corner Radiu", "mm", 2, 0.2, 0, 1, 0.6, 0.01, 0.01, 20},
    {"Corner Angle", "°", 1, 30, 5, 60, 60, 5, 5, 20},
    {"unused", "℃", -1, 0, 0, 400, 300, 10, 1, 20},
    {"Withdraw", "mm", 1, 33, 0, 200, 30, 1, 1, 20},
    {"Peel ratio", "%", 1, 20, 0, 100, 60, 1, 1, 20},
    {"unused", "℃", -1, 0, 0, 400, 300, 10, 1, 20},
}};
// clang-format on

// The one row that starts without bit 0 of its state.
constexpr int kRowStartingDisagreed = 12;

// How a row shows its stored value: as it is, as a fraction in percent, or
// in percent plus 0.0001.
enum class RowScale
{
    // The scale belongs to the row, not to the member's type: fSpeed and fExtrude are both float
    // arrays, yet the first is shown plain and the second in percent.
    Plain,
    Percent,
    PercentPlus
};

// Lifts a percentage that float storage left just under a whole number. 0.57f is about
// 0.569999993, which shows as 56.9999993 without the nudge and 57.0000993 with it.
constexpr double kPercentPlusNudge = 0.0001;

// Converts a stored value to the number the row shows; StoreScaled is the way back.
double ShowScaled(double dStored, RowScale scale)
{
    switch (scale)
    {
        case RowScale::Plain:
            return dStored;
        case RowScale::Percent:
            return dStored * 100.0;
        case RowScale::PercentPlus:
            return dStored * 100.0 + kPercentPlusNudge;
    }
    // Reached by a value outside the three enumerators, which the language allows, so that each
    // path returns something.
    return dStored;
}

// Both percent scales divide alike: 105 entered is stored as 1.05. The nudge is a matter of
// display and is not taken off here.
double StoreScaled(double dShown, RowScale scale)
{
    return scale == RowScale::Plain ? dShown : dShown / 100.0;
}

// A double truncated to an integer, saturating at the int range.
int32_t TruncateToInt(double dValue)
{
    // NaN fails both range tests below and would reach the cast, where the result is undefined.
    if (std::isnan(dValue))
        return 0;
    // The limits are tested as doubles before the cast, because converting a double outside the
    // int range is undefined behaviour. Both limits are exact in a double.
    if (dValue >= 2147483647.0)
        return INT32_MAX;
    if (dValue <= -2147483648.0)
        return INT32_MIN;
    // The cast cuts toward zero: 210.9 gives 210 and -5.9 gives -5.
    return static_cast<int32_t>(dValue);
}

// Clamping comes before the cast, since a double beyond the float range has no defined conversion.
// A finite input therefore stays finite, while NaN passes through the clamp; setParameter turns
// NaN away before it gets here.
float ToFloatSaturated(double dValue)
{
    return static_cast<float>(std::clamp(dValue, -double(FLT_MAX), double(FLT_MAX)));
}

// One print-set value behind a row: an int or float member, or one element
// of an int or float array.
struct SetRowBinding
{
    int nRow;
    // Exactly one of these four member pointers is set. Shown and Store take the first that is not
    // null, and the factory functions below keep to the rule.
    int32_t PrintSet::*pInt;
    float PrintSet::*pFloat;
    int32_t (PrintSet::*pIntArray)[3];
    float (PrintSet::*pFloatArray)[3];
    // Index into the three-element array; the bindings of single members leave it 0 and do not
    // read it.
    int nElement;
    RowScale scale;

    // Reads the bound member from the given set and scales it for display. The float array is the
    // last branch and is not tested, so a binding with all four pointers null must never be built.
    double Shown(const PrintSet& set) const
    {
        double dStored = 0;
        if (pInt)
            dStored = set.*pInt;
        else if (pFloat)
            dStored = set.*pFloat;
        else if (pIntArray)
            dStored = (set.*pIntArray)[nElement];
        else
            dStored = (set.*pFloatArray)[nElement];
        return ShowScaled(dStored, scale);
    }
    // The inverse of Shown: unscales first, then converts to the member's own type. An integer
    // member drops the fraction, so 5.8 entered in row 12 stores 5 in nTempBias[0].
    void Store(PrintSet& set, double dShown) const
    {
        const double dStored = StoreScaled(dShown, scale);
        if (pInt)
            set.*pInt = TruncateToInt(dStored);
        else if (pFloat)
            set.*pFloat = ToFloatSaturated(dStored);
        else if (pIntArray)
            (set.*pIntArray)[nElement] = TruncateToInt(dStored);
        else
            (set.*pFloatArray)[nElement] = ToFloatSaturated(dStored);
    }
};

// This function and the three after it each fill one pointer and null the others. Going through
// them, rather than writing the braces by hand, keeps the one-pointer rule of SetRowBinding.
constexpr SetRowBinding IntRow(int nRow, int32_t PrintSet::*p)
{
    return {nRow, p, nullptr, nullptr, nullptr, 0, RowScale::Plain};
}
constexpr SetRowBinding FloatRow(int nRow, float PrintSet::*p, RowScale scale = RowScale::Plain)
{
    return {nRow, nullptr, p, nullptr, nullptr, 0, scale};
}
constexpr SetRowBinding IntElementRow(int nRow, int32_t (PrintSet::*p)[3], int nElement)
{
    return {nRow, nullptr, nullptr, p, nullptr, nElement, RowScale::Plain};
}
// Element and scale are independent: row 22, for instance, binds fExtrude[1] in percent, so a
// stored 1.05 shows as 105.
constexpr SetRowBinding FloatElementRow(int nRow, float (PrintSet::*p)[3], int nElement,
                                        RowScale scale = RowScale::Plain)
{
    return {nRow, nullptr, nullptr, nullptr, p, nElement, scale};
}

// The print-set rows in the order of the row table. Rows 10 and 29 both show
// the platform temperature "p8".
constexpr std::array<SetRowBinding, 30> kSetRows = {
    IntRow(9, &PrintSet::nNozzleTemp),
    IntRow(10, &PrintSet::nPlatformTemp),
    IntElementRow(12, &PrintSet::nTempBias, 0),
    IntElementRow(13, &PrintSet::nTempBias, 1),
    IntElementRow(14, &PrintSet::nTempBias, 2),
    FloatElementRow(15, &PrintSet::fSpeed, 0),
    FloatElementRow(16, &PrintSet::fSpeed, 1),
    FloatElementRow(17, &PrintSet::fSpeed, 2),
    FloatElementRow(18, &PrintSet::fAcc, 0),
    FloatElementRow(19, &PrintSet::fAcc, 1),
    FloatElementRow(20, &PrintSet::fAcc, 2),
    FloatElementRow(21, &PrintSet::fExtrude, 0, RowScale::Percent),
    FloatElementRow(22, &PrintSet::fExtrude, 1, RowScale::Percent),
    FloatElementRow(23, &PrintSet::fExtrude, 2, RowScale::Percent),
    FloatElementRow(24, &PrintSet::fLineWidth, 0),
    FloatElementRow(25, &PrintSet::fLineWidth, 1),
    FloatElementRow(26, &PrintSet::fLineWidth, 2),
    FloatRow(27, &PrintSet::fRaftSpeed),
    IntRow(28, &PrintSet::nRaftTemp),
    IntRow(29, &PrintSet::nPlatformTemp),
    FloatRow(30, &PrintSet::fBottomWidth, RowScale::PercentPlus),
    FloatRow(31, &PrintSet::fBottomFeed, RowScale::PercentPlus),
    FloatRow(33, &PrintSet::fOverlap, RowScale::PercentPlus),
    FloatRow(34, &PrintSet::fJointSize, RowScale::PercentPlus),
    IntRow(36, &PrintSet::nOffsetTimes),
    FloatRow(37, &PrintSet::fTolerance),
    FloatRow(39, &PrintSet::fCornerRadius),
    FloatRow(40, &PrintSet::fCornerAngle),
    IntRow(42, &PrintSet::nWithdraw),
    IntRow(43, &PrintSet::nPeelRatio),
};

// Returns null for a row with no print-set value behind it, such as the placeholders 11 and 32 or
// a basic row. The pointer leads into a constant table and stays valid for the whole run.
const SetRowBinding* FindSetRow(int nRow)
{
    const auto it = std::find_if(kSetRows.begin(), kSetRows.end(),
                                 [nRow](const SetRowBinding& row) { return row.nRow == nRow; });
    return it == kSetRows.end() ? nullptr : &*it;
}

// ---------------------------------------------------------------------------
// Selection helpers.

constexpr int kNoPrinter = -1000;
// Nozzles closer than this are one nozzle, thicknesses closer than the other
// one thickness, as in the material records.
constexpr double kNozzleTolerance = 0.01;
// Compared with a strict "less than" in availNewSet, where candidates are doubles and stored
// values floats.
constexpr double kThickTolerance = 0.001;
// Bits 16 to 23 of a material ID hold its manufacturer code; the editor
// takes codes up to this one.
constexpr int32_t kMaxManufacturerCode = 3;
// Draws of a copy's ID before giving up: the ID space of one name and
// manufacturer holds 25,600 values, and a library could hold them all.
constexpr int kMaxIdDraws = 1 << 20;
// A stamp that material files use for "no stamp"; it reads as 0.
constexpr int32_t kNoStamp = -1000;

// Tolerance is needed because 0.2 as a double and 0.2f differ by about 3e-9, so an exact
// comparison would offer a used thickness again. An empty list gives false, which leaves the
// candidate available.
bool NearAny(double dValue, const std::vector<float>& values, double dTolerance)
{
    return std::any_of(values.begin(), values.end(),
                       [&](float f) { return std::fabs(double(f) - dValue) < dTolerance; });
}

// The pieces of a choice text joined, the last "|" turned into a blank.
QString JoinChoices(const QStringList& pieces)
{
    // The pieces already end in "|", so they are joined with nothing between them: "A|" and "B|"
    // become "A|B|" and then "A|B ".
    QString strText = pieces.join(QString());
    // With no choices there is no last character to overwrite, and the index would be -1.
    if (!strText.isEmpty())
        strText[strText.size() - 1] = QLatin1Char(' ');
    return strText;
}

// Whole days from 2000-01-01 00:00 local time to now.
int32_t DaysSince2000()
{
    const QDateTime start(QDate(2000, 1, 1), QTime(0, 0), Qt::LocalTime);
    // The absolute value keeps the count positive even when the system clock stands before 2000.
    const qint64 nSeconds = std::llabs(start.secsTo(QDateTime::currentDateTime()));
    // Integer division drops the part of a day: 36 hours are 129600 seconds and give 1.
    return static_cast<int32_t>(nSeconds / 86400);
}

// One counter for the whole program: copies made by any library are numbered
// in one sequence.
int g_nCopyCounter = 0;

// ---------------------------------------------------------------------------
// Material files.

bool IsBlankLine(const std::string& strLine)
{
    // An empty line counts as blank too, since all_of is true for an empty range. Import skips
    // such lines without counting them as dropped.
    return std::all_of(strLine.begin(), strLine.end(),
                       [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

bool IsHexDigit(char c)
{
    // Plain comparisons accept any char, including negative ones, for which std::isxdigit is
    // undefined.
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The material text of one line, which it shortens in place. A line of odd
// length loses its last character (the line feed). The digits are paired
// from the start: a stray digit at the end (a line cut short, a slip of an
// editor) is dropped rather than shifting every pair before it.
std::string DecodeLine(std::string& strLine)
{
    // A line as written by export has an even number of digits plus a line feed, so its length is
    // odd and the line feed goes. With "\r\n" the length is even and both characters stay, to be
    // skipped later.
    if (strLine.size() % 2 != 0)
        strLine.pop_back();
    // Counted after the cut above, so that a digit removed there is not counted again. Example:
    // "4A4\n" has length 4 and keeps its line feed, but holds three digits, so the last 4 is
    // erased and the pair 4A remains.
    const size_t nDigits =
        static_cast<size_t>(std::count_if(strLine.begin(), strLine.end(), IsHexDigit));
    if (nDigits % 2 != 0)
    {
        // An odd count means at least one digit exists, so the search from the end cannot fail.
        const auto itLast = std::find_if(strLine.rbegin(), strLine.rend(), IsHexDigit);
        // The base of a reverse iterator lies one place behind the character it refers to.
        // Stepping on once before taking the base gives a forward iterator to the digit itself.
        strLine.erase(std::next(itLast).base());
    }
    // Characters that are not digits are skipped by the decoder.
    return HexDecode(strLine);
}

// A folder, FIFO or device is not read: a FIFO would block the import.
bool IsRegularFileOrMissing(const std::string& strPath)
{
    struct stat info;
    // A path that stat cannot resolve passes as well and is left to ReadTextLines. Links are
    // followed, so a link to a regular file is accepted.
    return stat(strPath.c_str(), &info) != 0 || S_ISREG(info.st_mode);
}

// Import and export both send their names through here, including the plain paths built from
// m_strDataPath, so the conversion has to cope with those as well as with URLs.
std::string LocalPath(const QString& strFileName)
{
    return QStrToStdStr(UrlToLocalFile(strFileName));
}

// Finds the entry a read material replaces: the first, in library order,
// with the same name and manufacturer or the same ID. Entries are numbered
// in list order and the index follows their keys as materials are replaced,
// so an import costs a lookup per material, not a walk over the library.
class MergeIndex
{
public:
    // No entry can have this number, and as the largest size_t it lets Find take a minimum without
    // a special case for "nothing yet".
    static constexpr size_t kNone = SIZE_MAX;

    // Walks the library once. The index keeps list iterators, which survive insertions and splices
    // elsewhere in the list; while it lives, entries must be replaced or added through it, or its
    // numbers and keys go stale.
    explicit MergeIndex(std::list<MatEntry>& entries)
    {
        for (auto it = entries.begin(); it != entries.end(); ++it)
            Append(it);
    }

    // The number of the entry to replace, or kNone.
    size_t Find(const CPrintMaterial& material) const
    {
        // Looks up both keys and keeps the smaller number. If the ID belongs to entry 5 and the
        // name and manufacturer to entry 2, entry 2 is the one replaced. The sets are ordered, so
        // their first element is the earliest entry, and they may be empty after Replace took a
        // number out.
        size_t nFirst = kNone;
        if (const auto it = m_ByID.find(material.m_nMatID);
            it != m_ByID.end() && !it->second.empty())
            nFirst = *it->second.begin();
        if (const auto it = m_ByName.find(NameKey(material));
            it != m_ByName.end() && !it->second.empty())
            nFirst = std::min(nFirst, *it->second.begin());
        return nFirst;
    }

    MatEntry& Entry(size_t n) { return *m_Entries[n]; }

    // Nodes are added at the end of the list, so the next free position in m_Entries matches the
    // order of the library.
    void Append(std::list<MatEntry>::iterator it)
    {
        m_Entries.push_back(it);
        Learn(m_Entries.size() - 1);
    }

    // Moves the one entry of read into the library in place of entry n,
    // which it replaces keeping its vendor flag. Nodes are relinked, not
    // copied.
    void Replace(size_t n, std::list<MatEntry>& read, std::list<MatEntry>& entries)
    {
        const auto itOld = m_Entries[n];
        // The old keys are dropped while the old node still exists, because they are read from it.
        // Left in place, they would lead later lines of the same file to this entry by an ID or
        // name it may no longer have.
        m_ByID[itOld->material.m_nMatID].erase(n);
        m_ByName[NameKey(itOld->material)].erase(n);
        read.front().bVendor = itOld->bVendor;
        // The new node goes in directly before the old one, which leaves it at the old place in
        // the library once the old one is erased.
        entries.splice(itOld, read, read.begin());
        // Has to come before the erase: itOld is still needed to find its new neighbour, and
        // erasing makes it invalid.
        m_Entries[n] = std::prev(itOld);
        entries.erase(itOld);
        // Files the same number under the new material's keys, which may differ from the old ones,
        // since a match on either the ID or the name is enough.
        Learn(n);
    }

    // Moves the one entry of read to the end of the library.
    void Add(std::list<MatEntry>& read, std::list<MatEntry>& entries)
    {
        // The node changes lists without being copied, so references to its material stay good and
        // read is left empty.
        entries.splice(entries.end(), read, read.begin());
        Append(std::prev(entries.end()));
    }

private:
    static std::string NameKey(const CPrintMaterial& material)
    {
        // Names hold no zero byte, so it separates the two.
        std::string strKey = material.GetName();
        // Without a separator, name "AB" with manufacturer "C" and name "A" with manufacturer "BC"
        // would share the key "ABC".
        strKey.push_back('\0');
        strKey += material.GetManu();
        return strKey;
    }
    // Files entry n under its current ID and name. It must run after m_Entries[n] has been set, as
    // it reads the material through it.
    void Learn(size_t n)
    {
        const CPrintMaterial& material = m_Entries[n]->material;
        m_ByID[material.m_nMatID].insert(n);
        m_ByName[NameKey(material)].insert(n);
    }

    // Turns an entry number into its list node. Numbers are never reassigned; Replace puts another
    // node behind the same number.
    std::vector<std::list<MatEntry>::iterator> m_Entries;
    // A set per key, because a library may hold several entries with one ID or one name, and Find
    // needs the earliest of them.
    std::unordered_map<int32_t, std::set<size_t>> m_ByID;
    std::unordered_map<std::string, std::set<size_t>> m_ByName;
};
}  // namespace

// ---------------------------------------------------------------------------
// Construction and the row model

Materials::Materials(QObject* parent) : QObject(parent), m_IdRng(std::random_device{}())
{
    // Built in a local list and assigned once complete. The values from the table are starting
    // values, overwritten when a material is first selected.
    QVector<MatParamItem> rows;
    rows.reserve(static_cast<int>(kRows.size()));
    for (size_t i = 0; i < kRows.size(); ++i)
    {
        const RowDef& def = kRows[i];
        MatParamItem item;
        item.nID = static_cast<int>(i);
        item.nKind = def.nKind;
        // Bit 0 is the state of a row whose print sets agree; the single exception starts with no
        // bits set.
        item.nState = item.nID == kRowStartingDisagreed ? 0 : kStateAgrees;
        item.fValue = def.fValue;
        item.strName = QString::fromUtf8(def.szName);
        item.strUnit = QString::fromUtf8(def.szUnit);
        item.fMin = def.fMin;
        item.fMax = def.fMax;
        item.fExtra1 = def.fExtra1;
        item.fExtra2 = def.fExtra2;
        item.fExtra3 = def.fExtra3;
        item.fExtra4 = def.fExtra4;
        rows.push_back(item);
    }
    m_Items = rows;

    const QString strLocation = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    Trace("Materials") << "data path: " << strLocation;
    if (!QFileInfo(strLocation).isDir())
        MakePath(strLocation);
    // The location ends in the application name "Zeno Studio": cutting " Studio"
    // leaves the folder the studio's data live in.
    constexpr int kAppNameTail = 7;
    QString strDataPath = strLocation;
    // A path shorter than the tail is left whole. The cut goes by length and does not look at the
    // text, so the constant must follow any change of the application's name.
    if (strDataPath.size() >= kAppNameTail)
        strDataPath.chop(kAppNameTail);
    strDataPath += QStringLiteral("/Halvard/DB");
    Trace("Materials") << "data path of ZenoStudio: " << strDataPath;
    m_strDataPath = strDataPath;
}

Materials::~Materials() = default;

// The signals enclose the change so that a list model can open and close its row insertion around
// it. The new row has ID -1, which setParameter rejects.
void Materials::appendItem()
{
    emit preItemAppended();
    MatParamItem item;
    item.nID = -1;
    item.nKind = 1;
    item.nState = kStateAgrees;
    item.fValue = 0;
    item.strName = QStringLiteral("Add new");
    item.strUnit = QStringLiteral("mm");
    m_Items.push_back(item);
    emit postItemAppended();
}

// Removes rows of kind 0. The rows of kRows have other kinds and stay, unless setItemAt gave one
// that kind; removing one would shift the rows after it, and the print-set bindings address rows
// by position.
void Materials::removeCompletedItems()
{
    for (int i = 0; i < m_Items.size();)
    {
        if (m_Items[i].nKind != 0)
        {
            ++i;
            continue;
        }
        emit preItemRemoved(i);
        // The next row moves into position i, so the index advances only when a row is kept. The
        // signals carry the position as it stands at that moment.
        m_Items.remove(i);
        emit postItemRemoved();
    }
}

// Returns whether the row was replaced. A row of the same kind and name counts as unchanged even
// if its value differs; values go in through setParameter. No signal is sent from here.
bool Materials::setItemAt(int index, const MatParamItem& item)
{
    if (index < 0 || index >= m_Items.size())
        return false;
    MatParamItem& row = m_Items[index];
    if (row.nKind == item.nKind && row.strName == item.strName)
        return false;
    row = item;
    return true;
}

// A walk over the library that stops at the first match. The pointer leads into a list node and
// stays valid until that entry is removed or replaced by an import, whatever happens to its
// neighbours.
const MatEntry* Materials::FindEntry(int nID) const
{
    for (const MatEntry& entry : m_MatList)
    {
        if (entry.material.m_nMatID == nID)
            return &entry;
    }
    return nullptr;
}

MatEntry* Materials::FindEntry(int nID)
{
    // Casting const away is legitimate because this overload is called on a non-const object; it
    // spares a second copy of the search.
    return const_cast<MatEntry*>(static_cast<const Materials*>(this)->FindEntry(nID));
}

// Null when the library is empty or nothing has the current ID, so each caller has to check. The
// material is searched anew at each call, which keeps no pointer across an import.
CPrintMaterial* Materials::GetCurMaterial()
{
    MatEntry* pEntry = FindEntry(m_nCurMatID);
    return pEntry ? &pEntry->material : nullptr;
}

QVector<MatListRecord> Materials::GetMaterialList() const
{
    QVector<MatListRecord> records;
    records.reserve(static_cast<int>(m_MatList.size()));
    for (const MatEntry& entry : m_MatList)
    {
        MatListRecord record;
        // Names are read as Latin-1 because setMatNameAndManu stores them that way.
        record.strName = QString::fromLatin1(entry.material.GetName().c_str());
        record.strManu = QString::fromLatin1(entry.material.GetManu().c_str());
        record.nID = entry.material.m_nMatID;
        record.bCurrent = record.nID == m_nCurMatID;
        records.push_back(record);
    }
    return records;
}

bool Materials::IsHaveSameID() const
{
    std::unordered_set<int32_t> seen;
    seen.reserve(m_MatList.size());
    for (const MatEntry& entry : m_MatList)
    {
        // Inserting into the set reports a repeated ID directly, so one pass is enough. The first
        // repeat is traced and ends the search.
        if (!seen.insert(entry.material.m_nMatID).second)
        {
            Trace("IsHaveSameID") << "Error:-1   There are same Material ID in the materials, Mat "
                                     "name: "
                                  << entry.material.GetName() << "  ID:" << entry.material.m_nMatID;
            return true;
        }
    }
    return false;
}

// The entry itself is excluded by address rather than by ID, so giving a material the ID it
// already has is no conflict.
bool Materials::IsIdTakenByOther(int32_t nID, const MatEntry* pSelf) const
{
    return std::any_of(m_MatList.begin(), m_MatList.end(),
                       [&](const MatEntry& entry)
                       { return &entry != pSelf && entry.material.m_nMatID == nID; });
}

// ---------------------------------------------------------------------------
// Texts

QString Materials::curMaterial() const
{
    const MatEntry* pEntry = FindEntry(m_nCurMatID);
    if (!pEntry)
        return Tr("Material ");
    // Both texts are passed in one arg call, which fills %1 and %2 together. With chained calls a
    // name containing "%2" would itself be filled in.
    return QStringLiteral("%1 ( %2 )")
        .arg(QString::fromLatin1(pEntry->material.GetName().c_str()),
             QString::fromLatin1(pEntry->material.GetManu().c_str()));
}

QString Materials::curMatName() const
{
    const MatEntry* pEntry = FindEntry(m_nCurMatID);
    return pEntry ? QString::fromUtf8(pEntry->material.GetName().c_str()) : QString();
}

QString Materials::curManu() const
{
    const MatEntry* pEntry = FindEntry(m_nCurMatID);
    return pEntry ? QString::fromUtf8(pEntry->material.GetManu().c_str()) : QString();
}

QString Materials::curPrinter() const
{
    if (m_nCurPrinter == kNoPrinter)
        return Tr("-3D Printer-");
    return QString::fromStdString(GetPrinterName(m_nCurPrinter));
}

// The level texts share one pattern: dashes while the level above is not chosen, a prompt while
// this level itself is open, and the value otherwise. A negative value means "not chosen" here and
// in the two levels below.
QString Materials::curNozzle() const
{
    if (m_nCurPrinter == kNoPrinter)
        return QStringLiteral("----");
    if (m_fCurNozzle < 0)
        return Tr("-Nozzle-");
    return Tr("Dia: %1 ").arg(TwoDecimals(m_fCurNozzle));
}

QString Materials::curLayerThick() const
{
    if (m_fCurNozzle < 0)
        return QStringLiteral("----");
    if (m_fCurLayerThick < 0)
        return Tr("-Layer Thick-");
    return Tr("Layer: %1 ").arg(TwoDecimals(m_fCurLayerThick));
}

QString Materials::curQuality() const
{
    if (m_fCurLayerThick < 0)
        return QStringLiteral("----");
    if (m_nCurQuality < 0)
        return Tr("-Quality-");
    return TLanguage::GetInstance()->Trans(QString::fromStdString(GetQualityName(m_nCurQuality)));
}

void Materials::setCurLanguage(int nIdx)
{
    m_nCurLanguage = nIdx;
    // A negative index becomes one past the list, which switches to the
    // first code as any index outside it does.
    TLanguage::GetInstance()->SetLangIdx(static_cast<unsigned int>(nIdx));
    std::cout << " set language  idx: " << IntToText(nIdx) << std::endl;
}

// ---------------------------------------------------------------------------
// The cascade

void Materials::SetMaterialOnly(int nID)
{
    // Starts out locked, and only a material found by the requested ID can lift that. Falling back
    // to the first entry, or to ID -1 for an empty library, leaves the editor locked.
    m_bMatLocked = true;
    if (const MatEntry* pEntry = FindEntry(nID))
    {
        m_nCurMatID = nID;
        m_bMatLocked = pEntry->material.IsLocked();
    }
    else if (!m_MatList.empty())
    {
        m_nCurMatID = m_MatList.front().material.m_nMatID;
    }
    else
    {
        m_nCurMatID = -1;
    }
}

// The ID and lock flag come first because the rows, texts and choice lists that follow all read
// them. Clearing the printer then runs the cascade to its end, so print sets of the previous
// material are no longer referenced afterwards.
void Materials::selectMaterial(int nID)
{
    SetMaterialOnly(nID);
    UpdateBasicRows();
    emit curMaterialChanged(curMaterial());
    emit matChanged();
    emit bMatLockedChanged(bMatLocked());
    UpdatePrinterTypes();
    selectPrinter(kNoPrinter);
    emit printerChanged();
}

// The new value is stored before the list of nozzles is rebuilt from it, and the nozzle is cleared
// because the old one may not exist for this printer. The type is not checked against
// m_PrinterTypes.
void Materials::selectPrinter(int typeID)
{
    m_nCurPrinter = typeID;
    emit curPrinterChanged(curPrinter());
    UpdateNozzles();
    selectNozzle(-1.0f);
    emit nozzleChanged();
}

// Follows the same steps as selectPrinter one level down. nozzleDia is -1 to clear the level, and
// the layer thickness below is cleared in either case.
void Materials::selectNozzle(float nozzleDia)
{
    m_fCurNozzle = nozzleDia;
    emit curNozzleChanged(curNozzle());
    UpdateLayerThicks();
    selectLayerThick(-1.0f);
    emit layerThickChanged();
}

void Materials::selectLayerThick(float layerThick)
{
    m_fCurLayerThick = layerThick;
    emit curLayerThickChanged(curLayerThick());
    UpdateQualities();
    selectQuality(-1);
    emit qualityChanged();
}

// The end of the cascade, reached by each select call above it, and the one place that fills
// m_CurSets. It runs once per cascade, after the upper levels have their final values.
void Materials::selectQuality(int quality)
{
    m_nCurQuality = quality;
    emit curQualityChanged(curQuality());
    CPrintMaterial* pMaterial = GetCurMaterial();
    // The result holds pointers into the material's own print sets, so edits through them change
    // the material directly. With no material the list is emptied, which keeps old pointers from
    // being used.
    m_CurSets = pMaterial ? pMaterial->GetPrintSets(m_nCurPrinter, m_fCurNozzle, m_fCurLayerThick,
                                                    m_nCurQuality)
                          : std::vector<PrintSet*>();
    UpdateSetRows();
    emit matChanged();
    OutputCurrentSelects();
}

// The choice lists are cleared before the material is looked up, so they end up empty when there
// is none.
void Materials::UpdatePrinterTypes()
{
    m_PrinterTypes.clear();
    if (const CPrintMaterial* pMaterial = GetCurMaterial())
    {
        // Collecting in a set leaves each type once and in ascending order before it is copied to
        // the list.
        std::set<int32_t> types;
        pMaterial->GetPrinterTypes(types);
        m_PrinterTypes.assign(types.begin(), types.end());
    }
}

void Materials::UpdateNozzles()
{
    m_Nozzles.clear();
    if (CPrintMaterial* pMaterial = GetCurMaterial())
        pMaterial->GetNozzles(m_nCurPrinter, m_Nozzles);
}

void Materials::UpdateLayerThicks()
{
    m_LayerThicks.clear();
    if (CPrintMaterial* pMaterial = GetCurMaterial())
        pMaterial->GetLayerThicks(m_nCurPrinter, m_fCurNozzle, m_LayerThicks);
}

void Materials::UpdateQualities()
{
    m_Qualities.clear();
    if (CPrintMaterial* pMaterial = GetCurMaterial())
    {
        // Sorted and free of repeats for the same reason as the printer types.
        std::set<int32_t> qualities;
        pMaterial->GetQualities(m_nCurPrinter, m_fCurNozzle, m_fCurLayerThick, qualities);
        m_Qualities.assign(qualities.begin(), qualities.end());
    }
}

void Materials::OutputCurrentSelects()
{
    const CPrintMaterial* pMaterial = GetCurMaterial();
    if (!pMaterial)
        return;
    Trace("OutputCurrentSelects") << "Cur MatID: " << m_nCurMatID;
    Trace("OutputCurrentSelects") << "Current Material:" << m_nCurMatID
                                  << " name: " << pMaterial->GetName();
    Trace("OutputCurrentSelects") << "Current Printer: " << m_nCurPrinter
                                  << " Name: " << curPrinter();
    Trace("OutputCurrentSelects") << "Current Nozzle: " << double(m_fCurNozzle) << " "
                                  << curNozzle();
    Trace("OutputCurrentSelects") << "Current Layer Thick " << double(m_fCurLayerThick) << " "
                                  << curLayerThick();
    Trace("OutputCurrentSelects") << "Current Quality " << m_nCurQuality
                                  << " Name: " << GetQualityName(m_nCurQuality);
}

// ---------------------------------------------------------------------------
// Editor rows

void Materials::UpdateBasicRows()
{
    const CPrintMaterial* pMaterial = GetCurMaterial();
    // Rows can be removed, so there may be fewer than nine.
    const int nRows = std::min(kBasicRowCount, m_Items.size());
    for (int i = 0; i < nRows; ++i)
    {
        MatParamItem& row = m_Items[i];
        if (pMaterial)
        {
            // 1 | 2 gives state 3 for a locked material; basic values come from one material, so
            // bit 0 is set whenever there is one.
            row.nState = m_bMatLocked ? kStateAgrees | kStateReadOnly : kStateAgrees;
        }
        else
        {
            // With no material the rows show -1 and have the read-only bit alone.
            row.fValue = -1;
            row.nState = kStateReadOnly;
        }
    }
    // The assignments below use fixed row numbers up to 8 and need all nine rows. The numbers must
    // match the cases in SaveBasicInfo.
    if (!pMaterial || m_Items.size() < kBasicRowCount)
        return;
    m_Items[0].fValue = pMaterial->m_nPrintTemp;
    m_Items[1].fValue = pMaterial->m_nPlatformTemp;
    m_Items[3].fValue = pMaterial->m_fDiameter;
    m_Items[4].fValue = pMaterial->m_fDensity;
    // Shrink is stored as a fraction and shown in percent: 0.001 becomes 0.1.
    for (int i = 0; i < 3; ++i)
        m_Items[6 + i].fValue = double(pMaterial->m_fShrink[i]) * 100.0;
}

// Shows all current print sets in one column of rows: first resets the rows, then lets each set
// fill or check them. setMatNameAndManu also calls it when only the lock state has changed.
void Materials::UpdateSetRows()
{
    const int nState = m_bMatLocked ? kStateAgrees | kStateReadOnly : kStateAgrees;
    for (int i = kFirstSetRow; i < m_Items.size(); ++i)
    {
        // Rows without a binding, which are the placeholders and appended rows, keep this filler,
        // as do all rows when there are no current sets.
        m_Items[i].fValue = kRowUnset;
        m_Items[i].nState = nState;
    }
    for (const PrintSet* pSet : m_CurSets)
    {
        for (const SetRowBinding& binding : kSetRows)
        {
            // A binding may refer to a row that has been removed from the end of the list.
            if (binding.nRow >= m_Items.size())
                continue;
            MatParamItem& row = m_Items[binding.nRow];
            const double dShown = binding.Shown(*pSet);
            // The first set fills the row and later ones are compared with that value, not with
            // each other. Sets of 210 and 215 leave 210 showing with bit 0 cleared, and a third
            // set of 210 does not set the bit again. 0.4 and 0.4008 still agree.
            if (row.fValue < kRowUnsetBelow)
            {
                row.fValue = dShown;
                row.nState |= kStateAgrees;
            }
            else if (std::fabs(row.fValue - dShown) > kRowAgreement)
            {
                // The row keeps the first print set's value.
                row.nState &= ~kStateAgrees;
            }
        }
    }
}

void Materials::setParameter(int nID, double value)
{
    Trace("setParameter") << "Set print parameter ID: " << nID << " value: " << value;
    // Tested before anything is touched, so a refused edit leaves the row as well as the material
    // unchanged.
    if (m_bMatLocked)
    {
        Trace("setParameter") << "Material is locked, can't edit!";
        return;
    }
    if (nID < 0 || nID >= m_Items.size())
        return;
    // Infinity or NaN would be written to the material file as null and lose
    // the value.
    if (!std::isfinite(value))
    {
        Trace("setParameter") << "The value is not a finite number, nothing changed!";
        return;
    }
    // The row takes the value as entered, while an integer member behind it gets the truncated
    // one: 210.7 shows until the rows are next refreshed, and 210 is stored.
    m_Items[nID].fValue = value;
    if (nID < kFirstSetRow)
        SaveBasicInfo(nID, value);
    else
        SaveSetInfo(nID, value);
    emit matChanged();
}

// The inverse of the assignments in UpdateBasicRows. A new basic row needs a line in both, with
// the same number and scale.
void Materials::SaveBasicInfo(int nRow, double value)
{
    CPrintMaterial* pMaterial = GetCurMaterial();
    if (!pMaterial)
    {
        Trace("SaveBasicInfo") << "The Current Material is NULL!!";
        return;
    }
    switch (nRow)
    {
        case 0:
            pMaterial->m_nPrintTemp = TruncateToInt(value);
            break;
        case 1:
            pMaterial->m_nPlatformTemp = TruncateToInt(value);
            break;
        case 3:
            pMaterial->m_fDiameter = ToFloatSaturated(value);
            break;
        case 4:
            pMaterial->m_fDensity = ToFloatSaturated(value);
            break;
        case 6:
        case 7:
        case 8:
            // Rows 6, 7 and 8 map to elements 0, 1 and 2, from percent back to a fraction: 0.5
            // entered in row 7 stores 0.005 in m_fShrink[1].
            pMaterial->m_fShrink[nRow - 6] = ToFloatSaturated(value / 100.0);
            break;
        // Placeholder rows 2 and 5 end here and store nothing.
        default:
            break;
    }
}

// Writes one value to every current print set, which is how a whole printer or nozzle can be
// changed at once when the levels below it are open.
void Materials::SaveSetInfo(int nRow, double value)
{
    if (m_CurSets.empty())
        return;
    if (const SetRowBinding* pBinding = FindSetRow(nRow))
    {
        for (PrintSet* pSet : m_CurSets)
            pBinding->Store(*pSet, value);
    }
    // All current sets have just received the same value, so the row agrees even if they differed
    // before. The row number was checked by setParameter.
    m_Items[nRow].nState |= kStateAgrees;
}

// ---------------------------------------------------------------------------
// Lock, name and ID

int Materials::setMatNameAndManu(QString name, QString manu, QString pwMD5)
{
    Trace("setMatNameAndManu") << "Set material name and manufacturer: " << name << " / " << manu;
    CPrintMaterial* pMaterial = GetCurMaterial();
    // Results: -1 for no material, -2 for a digest that does not match, 0 for success. Nothing is
    // changed in the first two cases.
    if (!pMaterial)
        return -1;
    // The stored digest is put into lower case but the one passed in is compared as it is, so
    // callers must supply lower case.
    const QString strDigest = QString::fromLatin1(pMaterial->GetLockDigest().c_str()).toLower();
    if (!strDigest.isEmpty())
    {
        if (pwMD5 != strDigest)
            return -2;
        // Clears the editor's flag alone; the digest stays in the material, and selecting the
        // material again asks it anew whether it is locked.
        m_bMatLocked = false;
    }
    else if (!pwMD5.isEmpty())
    {
        // A material without a digest gets the one passed in, cut to the length a material can
        // hold. It stays editable for now, so the user who sets the lock can go on working.
        pMaterial->SetLockDigest(QStrToStdStr(pwMD5.left(int(kLockDigestMax))));
        m_bMatLocked = false;
    }
    // Characters outside Latin-1 do not survive this conversion.
    pMaterial->SetNameAndManu(name.toLatin1().toStdString(), manu.toLatin1().toStdString());
    // The read-only bit of the rows depends on m_bMatLocked, so both groups are refreshed although
    // no value changed.
    UpdateBasicRows();
    UpdateSetRows();
    emit curMaterialChanged(curMaterial());
    emit matChanged();
    emit bMatLockedChanged(bMatLocked());
    return 0;
}

void Materials::modifyMatID(int value)
{
    Trace("modifyMatID") << "Modify material ID: " << value;
    // The ID arrives negated: -65537 asks for ID 65537. Positive values are refused, and 0 passes
    // this test.
    MatEntry* pEntry = FindEntry(m_nCurMatID);
    // The negated value must fit an ID: -INT_MIN does not.
    if (!pEntry || m_bMatLocked || value > 0 || value == INT32_MIN)
    {
        Trace("modifyMatID") << "Modify material failed!  mat locked or MatID>0,  ID: " << value;
        return;
    }
    const int32_t nNewID = -value;
    // 65537 is 0x10001 and has code 1; 262144 is 0x40000 and has code 4, which is refused. Bits
    // above 23 are masked off and not examined.
    const int32_t nVendor = (nNewID >> 16) & 0xFF;
    if (nVendor > kMaxManufacturerCode)
    {
        Trace("modifyMatID") << "Modify material failed! vender Error: " << nVendor;
        return;
    }
    // Selection and print-set matching find a material by its ID.
    if (IsIdTakenByOther(nNewID, pEntry))
    {
        Trace("modifyMatID") << "Modify material failed! another material has the ID: " << nNewID;
        return;
    }
    pEntry->material.m_nMatID = nNewID;
    // Must change together with the material's ID; otherwise GetCurMaterial would find nothing.
    // The material stays in its node, so m_CurSets remains valid.
    m_nCurMatID = nNewID;
    Trace("modifyMatID") << "Modify material success! new ID: " << value;
    emit curMatIDChanged(nNewID);
}

// ---------------------------------------------------------------------------
// Print sets

Materials::Level Materials::SelectedLevel() const
{
    // Tested from the deepest level upward. Choosing a level clears those below it, so the first
    // one found set is the one the user chose last.
    if (m_nCurQuality >= 0)
        return Level::Quality;
    if (m_fCurLayerThick > 0)
        return Level::LayerThick;
    if (m_fCurNozzle > 0)
        return Level::Nozzle;
    // Also the result when no printer is chosen.
    return Level::Printer;
}

// Lists the values the material does not use yet at the selected level, for instance other
// qualities when a quality is chosen. The member list is filled in step with the text, so the
// position of a choice in the text is the index copyCurSets expects. Lists of other levels are
// left as they were.
QString Materials::availNewSet()
{
    CPrintMaterial* pMaterial = GetCurMaterial();
    QStringList pieces;
    switch (SelectedLevel())
    {
        case Level::Quality:
        {
            // Cleared before the check for a material, here and in the other cases, so that an
            // index cannot refer to choices offered for an earlier selection.
            m_UnusedQuality.clear();
            if (!pMaterial)
                break;
            std::set<int32_t> used;
            pMaterial->GetQualities(m_nCurPrinter, m_fCurNozzle, m_fCurLayerThick, used);
            for (int32_t nQuality : GetQualityIndices())
            {
                if (used.count(nQuality) == 0)
                {
                    m_UnusedQuality.push_back(nQuality);
                    pieces << TLanguage::GetInstance()->Trans(
                                  QString::fromStdString(GetQualityName(nQuality))) +
                                  QStringLiteral("|");
                }
            }
            break;
        }
        case Level::LayerThick:
        {
            m_UnusedLayerThick.clear();
            if (!pMaterial)
                break;
            std::vector<float> used;
            pMaterial->GetLayerThicks(m_nCurPrinter, m_fCurNozzle, used);
            for (double dThick : GetCandidateLayerThicks(m_nCurPrinter, m_fCurNozzle))
            {
                // Used values are floats from the material and candidates are doubles, hence the
                // comparison with a tolerance.
                if (!NearAny(dThick, used, kThickTolerance))
                {
                    m_UnusedLayerThick.push_back(dThick);
                    pieces << QStringLiteral("Layer: ") + TwoDecimals(dThick) +
                                  QStringLiteral("mm|");
                }
            }
            break;
        }
        case Level::Nozzle:
        {
            m_UnusedNozzle.clear();
            if (!pMaterial)
                break;
            std::vector<float> used;
            pMaterial->GetNozzles(m_nCurPrinter, used);
            for (double dNozzle : GetCandidateNozzles(m_nCurPrinter))
            {
                if (!NearAny(dNozzle, used, kNozzleTolerance))
                {
                    m_UnusedNozzle.push_back(dNozzle);
                    pieces << QStringLiteral("Dia: ") + TwoDecimals(dNozzle) +
                                  QStringLiteral("mm|");
                }
            }
            break;
        }
        case Level::Printer:
        {
            m_UnusedPrinterType.clear();
            if (!pMaterial)
                break;
            std::set<int32_t> used;
            pMaterial->GetPrinterTypes(used);
            for (int32_t nFamily : GetPrinterFamilies())
            {
                if (used.count(nFamily) == 0)
                {
                    m_UnusedPrinterType.push_back(nFamily);
                    pieces << QString::fromStdString(GetPrinterName(nFamily)) + QStringLiteral("|");
                }
            }
            break;
        }
    }
    return JoinChoices(pieces);
}

// Duplicates the current print sets under an unused value of the selected level and then selects
// that value. Returns how many sets were appended; copies that replaced an existing set are not
// counted.
int Materials::copyCurSets(int index)
{
    CPrintMaterial* pMaterial = GetCurMaterial();
    if (!pMaterial || m_bMatLocked || index < 0)
        return 0;
    // Fixed once for the whole function, because the select call at the end changes the members it
    // is derived from.
    const Level level = SelectedLevel();
    // The index must come from the last read of availNewSet.
    switch (level)
    {
        case Level::Quality:
            // The test is repeated as a plain if, so an index out of range is refused even where
            // the assertion does not stop the program. Negative indices were turned away above, so
            // the cast is harmless.
            HV_ASSERT(uint(index) < m_UnusedQuality.size());
            if (uint(index) >= m_UnusedQuality.size())
                return 0;
            break;
        case Level::LayerThick:
            HV_ASSERT(uint(index) < m_UnusedLayerThick.size());
            if (uint(index) >= m_UnusedLayerThick.size())
                return 0;
            break;
        case Level::Nozzle:
            HV_ASSERT(uint(index) < m_UnusedNozzle.size());
            if (uint(index) >= m_UnusedNozzle.size())
                return 0;
            break;
        case Level::Printer:
            HV_ASSERT(uint(index) < m_UnusedPrinterType.size());
            if (uint(index) >= m_UnusedPrinterType.size())
                return 0;
            break;
    }
    const size_t n = static_cast<size_t>(index);

    // Copied first: adding may overwrite a current set.
    std::vector<PrintSet> copies;
    copies.reserve(m_CurSets.size());
    for (const PrintSet* pSet : m_CurSets)
    {
        // The copy differs from its source in the key of one level. Copying quality 1 to quality 2
        // keeps printer, nozzle, thickness and all values.
        PrintSet copy = *pSet;
        switch (level)
        {
            case Level::Quality:
                copy.nQuality = m_UnusedQuality[n];
                break;
            case Level::LayerThick:
                copy.fLayerThick = static_cast<float>(m_UnusedLayerThick[n]);
                break;
            case Level::Nozzle:
                copy.fNozzleDia = static_cast<float>(m_UnusedNozzle[n]);
                break;
            case Level::Printer:
                copy.nPrinterType = m_UnusedPrinterType[n];
                break;
        }
        copies.push_back(copy);
    }
    int nAppended = 0;
    // From here until the select call below, m_CurSets must not be read: adding sets can change or
    // move what its pointers refer to.
    for (const PrintSet& copy : copies)
    {
        if (pMaterial->AddPrintSet(copy, pMaterial->GetLockDigest().c_str()) == kPrintSetAppended)
            ++nAppended;
    }

    // The list of the level is rebuilt and announced first, so that it already contains the new
    // value when that value is selected. The select call then renews the levels below and
    // m_CurSets.
    switch (level)
    {
        case Level::Quality:
            UpdateQualities();
            emit qualityChanged();
            selectQuality(m_UnusedQuality[n]);
            break;
        case Level::LayerThick:
            UpdateLayerThicks();
            emit layerThickChanged();
            selectLayerThick(static_cast<float>(m_UnusedLayerThick[n]));
            break;
        case Level::Nozzle:
            UpdateNozzles();
            emit nozzleChanged();
            selectNozzle(static_cast<float>(m_UnusedNozzle[n]));
            break;
        case Level::Printer:
            UpdatePrinterTypes();
            emit printerChanged();
            selectPrinter(m_UnusedPrinterType[n]);
            break;
    }
    return nAppended;
}

int Materials::removeCurSets()
{
    CPrintMaterial* pMaterial = GetCurMaterial();
    if (!pMaterial || m_bMatLocked)
        return 0;
    // Passes the selection as it stands, with -1 for levels that are open.
    const int nRemoved =
        pMaterial->RemovePrintSets(m_nCurPrinter, m_fCurNozzle, m_fCurLayerThick, m_nCurQuality,
                                   pMaterial->GetLockDigest().c_str());
    Trace("removeCurSets") << "Remove " << nRemoved << " print sets";
    // Nothing was removed, so the current pointers are still good and the selection stays.
    if (nRemoved <= 0)
        return nRemoved;
    // The pointers refer to sets that no longer exist and are dropped before a signal or select
    // call can lead to their use.
    m_CurSets.clear();
    // The tests run from the top to find the deepest chosen level, which is then cleared. With a
    // nozzle and thickness chosen and the quality open, the thickness is cleared.
    if (m_fCurNozzle < 0)
    {
        UpdatePrinterTypes();
        emit printerChanged();
        selectPrinter(kNoPrinter);
    }
    else if (m_fCurLayerThick < 0)
    {
        selectNozzle(-1.0f);
    }
    else if (m_nCurQuality < 0)
    {
        selectLayerThick(-1.0f);
    }
    else
    {
        selectQuality(-1);
    }
    return nRemoved;
}

// ---------------------------------------------------------------------------
// Whole materials

void Materials::CopyMaterial(const CPrintMaterial& source, CPrintMaterial& copy) const
{
    // Takes everything from the source, including its ID, which addCopyMaterial then replaces.
    copy = source;
    // The copy starts without a lock, so it can be edited even if its source is locked.
    copy.SetLockDigest(std::string());
    copy.m_nStamp = DaysSince2000();
    ++g_nCopyCounter;
    // A source "PLA" copied first in a run gives "PLA_Copy1". The counter starts over with the
    // program, so names may repeat across runs; it is the ID that has to be unique.
    copy.SetNameAndManu(source.GetName() + "_Copy" + IntToText(g_nCopyCounter), "Manufacturer");
    copy.m_nFallback = 0;
    copy.m_bMarked = false;
}

void Materials::addCopyMaterial(int nID)
{
    const MatEntry* pSource = FindEntry(nID);
    if (!pSource)
        return;
    // Adding a node to a list moves no other, so pSource stays valid. The copy is built in place
    // in the library.
    m_MatList.emplace_back();
    MatEntry& entry = m_MatList.back();
    entry.bVendor = false;
    CopyMaterial(pSource->material, entry.material);
    // Drawn again while another entry has the ID; bounded, since a library
    // may hold every ID the draw can give.
    std::unordered_set<int32_t> taken;
    taken.reserve(m_MatList.size());
    // Collects the IDs once, so each draw costs a lookup instead of a walk. The new entry is left
    // out, as it still carries the source's ID.
    for (const MatEntry& other : m_MatList)
    {
        if (&other != &entry)
            taken.insert(other.material.m_nMatID);
    }
    for (int nDraw = 0;; ++nDraw)
    {
        // 1048576 draws over 25,600 possible IDs are about 41 per ID, so a free one is very
        // unlikely to be missed.
        if (nDraw == kMaxIdDraws)
        {
            Trace("addCopyMaterial")
                << "No free material ID for the copy of: " << pSource->material.GetName();
            // Takes the unfinished copy out again; the selection has not been touched yet.
            m_MatList.pop_back();
            return;
        }
        // Drawn after the name and manufacturer are set, since the range of possible IDs depends
        // on them.
        if (taken.count(entry.material.MakeMaterialID(m_IdRng)) == 0)
            break;
    }
    selectMaterial(entry.material.m_nMatID);
}

void Materials::removeMaterial(int nID)
{
    auto it = std::find_if(m_MatList.begin(), m_MatList.end(),
                           [nID](const MatEntry& entry) { return entry.material.m_nMatID == nID; });
    if (it == m_MatList.end())
        return;
    const auto itNext = std::next(it);
    // Read before the erase, while the neighbour can still be reached. After the last entry it is
    // -1, which makes SetMaterialOnly fall back to the first entry, or to none.
    const int nNextID = itNext == m_MatList.end() ? -1 : itNext->material.m_nMatID;
    m_MatList.erase(it);
    // Removing another material leaves the current one's node and m_CurSets in place, so a signal
    // is enough.
    if (nID != m_nCurMatID)
        emit matChanged();
    else
        selectMaterial(nNextID);
}

// ---------------------------------------------------------------------------
// Material files

int Materials::importMaterials(QString fileName, bool bVendor)
{
    const std::string strPath = LocalPath(fileName);
    Trace("importMaterials") << "Load materials from file: " << strPath;
    std::vector<std::string> lines;
    // Something other than a regular file leaves the list of lines empty; the import then merges
    // nothing and returns 0.
    if (IsRegularFileOrMissing(strPath))
        ReadTextLines(strPath, lines);

    int nDropped = 0;
    // Built after reading and used for the whole file, so a later line replaces an earlier one
    // with the same ID or name.
    MergeIndex index(m_MatList);
    // Each material is read into a node of its own that then moves into the
    // library whole.
    std::list<MatEntry> read;
    for (std::string& strLine : lines)
    {
        if (IsBlankLine(strLine))
            continue;
        const std::string strText = DecodeLine(strLine);
        std::string().swap(strLine);  // the file is held once, not twice
        // Drops the node of a line that could not be read. After a successful line the node has
        // already moved on and the list is empty.
        read.clear();
        MatEntry& entry = read.emplace_back();
        entry.bVendor = bVendor;
        CPrintMaterial& material = entry.material;
        // The entry is not linked into the library yet, so a failed line leaves no trace there
        // beyond the count.
        if (material.ReadMaterialJson(strText) <= 0)
        {
            ++nDropped;
            continue;
        }
        if (material.m_nStamp == kNoStamp)
            material.m_nStamp = 0;
        const size_t nFound = index.Find(material);
        if (nFound != MergeIndex::kNone)
            index.Replace(nFound, read, m_MatList);
        else
            index.Add(read, m_MatList);
        // The reference is still valid here, because the node was relinked rather than copied.
        Trace("importMaterials") << "Add Mat: " << material.GetName() << " / "
                                 << material.GetManu();
    }
    Trace("importMaterials") << "Current materials is " << m_MatList.size();
    HV_ASSERT(!IsHaveSameID());
    // Needed even though the ID is the same: a replaced entry took its print sets with it, and
    // this rebuilds m_CurSets. If the ID is gone, the first entry becomes current.
    selectMaterial(m_nCurMatID);
    if (nDropped > 0)
        Trace("importMaterials") << "Dropped " << nDropped
                                 << " line(s) that hold no material, from: " << strPath;
    return nDropped;
}

bool Materials::exportMaterials(QString fileName, bool bNoVendor)
{
    // An empty library counts as success, and a file already at that path is left as it is.
    if (m_MatList.empty())
        return true;
    const std::string strPath = LocalPath(fileName);
    Trace("exportMaterials") << "Export materials to file: " << strPath;
    // The old file is replaced only by a whole new one.
    SafeFileWriter writer(strPath);
    if (!writer.IsOpen())
    {
        Trace("exportMaterials") << "Can't create the file: " << strPath;
        return false;
    }
    std::string strJson;
    for (MatEntry& entry : m_MatList)
    {
        if (bNoVendor && entry.bVendor)
            continue;
        CPrintMaterial& material = entry.material;
        // The tests run in order and stop at the first failure. A line is an even number of hex
        // digits and a line feed, the odd length DecodeLine expects.
        if (material.WriteMaterialJson(strJson) != 0 || !writer.Write(HexEncode(strJson)) ||
            !writer.Write("\n", 1))
        {
            Trace("exportMaterials") << "Export failed at: " << material.GetName() << " / "
                                     << material.GetManu() << ", the file is left as it was";
            // Returning before Commit abandons the new file, so the old one is kept whole.
            return false;
        }
        Trace("exportMaterials") << "Export Mat: " << material.GetName() << " / "
                                 << material.GetManu();
    }
    // Up to here the target has not been replaced; a failure at this last step is reported like
    // one while writing.
    if (!writer.Commit())
    {
        Trace("exportMaterials") << "Export failed, the file is left as it was: " << strPath;
        return false;
    }
    return true;
}

int Materials::importVendorMaterials()
{
    return importMaterials(m_strDataPath + QStringLiteral("/vendor.fmd"), false);
}

// An entry in the library with the same ID, or the same name and manufacturer, is replaced, so
// when several files are imported the later one wins.
int Materials::importUserMaterials()
{
    return importMaterials(m_strDataPath + QStringLiteral("/user.fmd"), false);
}

// Writes to the path importUserMaterials reads from.
bool Materials::exportUserMaterials()
{
    return exportMaterials(m_strDataPath + QStringLiteral("/user.fmd"), true);
}

bool Materials::isFileExist(QString path)
{
    // True for a folder as well as a file. The path is taken as it is, without the URL conversion
    // that import and export apply.
    return QFileInfo::exists(path);
}
