/*
 * Converts text between encodings and number forms, takes command lines, frames and paths apart,
 * and scrambles bytes in place. The larger helpers build on the smaller ones: both number lists
 * start from SplitString, ParseFramedMessage reads MakeFramedMessage's format through
 * SplitCommand, and GetUniqueFileName forms its candidates with AppendToBaseName. The functions
 * keep no results between calls; what persists is the looked-up codec pointers and a per-thread
 * separator pattern, so no order of calls is needed. Of these functions only GetUniqueFileName
 * asks the file system whether a path exists; the other path helpers work on the text alone.
 */
#include "foundation/cfutility.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextCodec>
#include <QUrl>
#include <cmath>
#include <cstdio>
#include <initializer_list>

#include "foundation/assertreport.h"

// ---------------------------------------------------------------------------
// Text and code pages

std::string QStrToStdStr(const QString& str)
{
    // Qt owns the codec, so the pointer is kept but must not be deleted.
    static QTextCodec* const s_pCodec = QTextCodec::codecForLocale();
    // The converted bytes end at a zero byte, as the 8-bit callers read them.
    return std::string(s_pCodec->fromUnicode(str).constData());
}

QString StdStrToQStr(const std::string& str)
{
    static QTextCodec* const s_pCodec = QTextCodec::codecForLocale();
    return s_pCodec->toUnicode(str.c_str());
}

std::string QStrToWideBytes(const QString& str)
{
    const std::u16string strUnits = str.toStdU16String();
    std::string strBytes;
    strBytes.reserve(2 * strUnits.size() + 2);
    for (const char16_t unit : strUnits)
    {
        // U+0416 becomes the bytes 0x16, 0x04. A character above U+FFFF is two code units and so
        // takes four bytes.
        strBytes.push_back(static_cast<char>(unit & 0xFF));
        strBytes.push_back(static_cast<char>(unit >> 8));
    }
    // A wide reader needs a full zero code unit to stop at; the string's own terminator is only
    // one byte. These two bytes count in size().
    strBytes.append(2, '\0');
    return strBytes;
}

void LocalStrToWideBytes(std::string& str)
{
    str = QStrToWideBytes(StdStrToQStr(str));
}

std::string HexEncode(const std::string& strBytes)
{
    // fromRawData borrows the bytes without copying them; toHex then builds its own array, so
    // nothing refers to strBytes afterwards.
    const QByteArray hex =
        QByteArray::fromRawData(strBytes.data(), static_cast<int>(strBytes.size())).toHex();
    return std::string(hex.constData(), static_cast<size_t>(hex.size()));
}

std::string HexDecode(const std::string& strHex)
{
    // Decoding pairs digits from the end, so with an odd count the first digit stands alone: "ABC"
    // gives 0x0A, 0xBC.
    const QByteArray bytes = QByteArray::fromHex(
        QByteArray::fromRawData(strHex.data(), static_cast<int>(strHex.size())));
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

QStringList SplitString(const QString& str)
{
    // One per thread: a pattern object compiles and caches lazily.
    thread_local const QRegularExpression s_separators(QStringLiteral("[\\,\\s]"));
    // The pattern matches one character at a time, so "1, 2" first splits into "1", "" and "2";
    // skipping empty parts leaves two.
    return str.split(s_separators, Qt::SkipEmptyParts);
}

std::vector<int32_t> StrToIntList(const QString& str)
{
    std::vector<int32_t> vValues;
    for (const QString& strPart : SplitString(str))
    {
        bool bOk = false;
        // Values outside the int range fail too, as does "1.5". Dropped parts leave no gap:
        // "1,x,3" gives {1, 3}, so an index in the result need not match the position in the text.
        const int nValue = strPart.toInt(&bOk, 10);
        if (bOk)
            vValues.push_back(nValue);
    }
    return vValues;
}

std::vector<double> StrToDoubleList(const QString& str)
{
    std::vector<double> vValues;
    for (const QString& strPart : SplitString(str))
    {
        bool bOk = false;
        const double dValue = strPart.toDouble(&bOk);
        // "nan" and "inf" convert, but a coordinate, angle or scale made of
        // them would poison every result computed from it.
        if (bOk && std::isfinite(dValue))
            vValues.push_back(dValue);
    }
    return vValues;
}

namespace
{
bool EqualsOneOf(const QString& str, std::initializer_list<const char*> candidates)
{
    for (const char* szCandidate : candidates)
    {
        // A null candidate is passed over, so it matches nothing, not even an empty str.
        if (szCandidate && str == QString::fromUtf8(szCandidate))
            return true;
    }
    return false;
}

bool EqualsOneOf(const QString& str, std::initializer_list<const QString*> candidates)
{
    for (const QString* pCandidate : candidates)
    {
        if (str == *pCandidate)
            return true;
    }
    return false;
}
}  // namespace

bool EqualsAnyOf(const QString& str, const char* sz1, const char* sz2, const char* sz3)
{
    return EqualsOneOf(str, {sz1, sz2, sz3});
}

bool EqualsAnyOf(const QString& str, const char* sz1, const char* sz2, const char* sz3,
                 const char* sz4)
{
    return EqualsOneOf(str, {sz1, sz2, sz3, sz4});
}

bool EqualsAnyOf(const QString& str, const QString& str1, const QString& str2, const QString& str3)
{
    // Passing addresses picks the pointer overload and avoids copying the strings; they stay valid
    // because the list is used only during this call.
    return EqualsOneOf(str, {&str1, &str2, &str3});
}

bool EqualsAnyOf(const QString& str, const QString& str1, const QString& str2, const QString& str3,
                 const QString& str4)
{
    return EqualsOneOf(str, {&str1, &str2, &str3, &str4});
}

// ---------------------------------------------------------------------------
// Command lines and local-socket frames

QStringList SplitCommand(const QString& strLine)
{
    const QChar blank(u' ');
    const int nSize = strLine.size();
    int i = 0;
    while (i < nSize && strLine[i] == blank)
        ++i;
    const int nWordStart = i;
    while (i < nSize && strLine[i] != blank)
        ++i;
    const int nWordEnd = i;
    while (i < nSize && strLine[i] == blank)
        ++i;
    // For "  TR5 a b " the word spans 2 to 5 and the rest starts at 6, giving "TR5" and "a b ". An
    // empty or all-blank line gives two empty strings, which lets ParseFramedMessage index both
    // elements unchecked.
    return {strLine.mid(nWordStart, nWordEnd - nWordStart), strLine.mid(i)};
}

QString MakeFramedMessage(const QString& strPrefix, const QString& strPayload)
{
    return strPrefix + QString::number(strPayload.size()) + QChar(u' ') + strPayload;
}

bool ParseFramedMessage(const QString& strPrefix, QString& strFrame)
{
    const QStringList parts = SplitCommand(strFrame);
    QString strWord = parts[0];
    if (!strWord.contains(strPrefix, Qt::CaseSensitive))
        return false;
    strWord.remove(strPrefix, Qt::CaseSensitive);
    bool bOk = false;
    int nLength = strWord.toInt(&bOk, 10);
    if (!bOk)
        nLength = 0;
    const QString& strRest = parts[1];
    // "TR5 hello world" gives "hello", "TR9 hello" gives all of "hello", and "TRx hello" has
    // length 0 and gives an empty text. strRest belongs to parts, so assigning to strFrame does
    // not disturb it.
    strFrame = (nLength < 0 || nLength >= strRest.size()) ? strRest : strRest.left(nLength);
    return true;
}

// ---------------------------------------------------------------------------
// Paths and file names

QString GetFilePath(const QString& strPath)
{
    return QFileInfo(strPath).path();
}

QString GetFileName(const QString& strPath)
{
    return QFileInfo(strPath).fileName();
}

QString GetFileBaseName(const QString& strPath)
{
    return QFileInfo(strPath).completeBaseName();
}

QString GetFileSuffix(const QString& strPath)
{
    return QFileInfo(strPath).suffix();
}

QString AppendToBaseName(const QString& strPath, const QString& strTag)
{
    // Only the last suffix is split off: "a/b.tar.gz" with tag "_1" becomes "a/b.tar_1.gz". A bare
    // name has the folder part ".", so "b.txt" becomes "./b_1.txt".
    const QFileInfo info(strPath);
    QString strResult = info.path() + QChar(u'/') + info.completeBaseName() + strTag;
    const QString strSuffix = info.suffix();
    if (!strSuffix.isEmpty())
        strResult += QChar(u'.') + strSuffix;
    return strResult;
}

QString ReplaceSuffix(const QString& strPath, const QString& strSuffix)
{
    const QFileInfo info(strPath);
    return info.path() + QChar(u'/') + info.completeBaseName() + QChar(u'.') + strSuffix;
}

namespace
{
bool SomethingExistsAt(const QString& strPath)
{
    const QFileInfo info(strPath);
    // exists() follows a link and is false when its target is missing, so the link itself is asked
    // about separately.
    return info.exists() || info.isSymLink();
}
}  // namespace

QString GetUniqueFileName(const QString& strPath, const QString& strTag, int32_t nStart)
{
    if (!SomethingExistsAt(strPath))
        return strPath;
    // The counter is 64 bits wide so that stepping past INT32_MAX ends the loop instead of
    // overflowing.
    for (int64_t n = nStart; n <= INT32_MAX; ++n)
    {
        const QString strCandidate =
            AppendToBaseName(strPath, n == 0 ? QString() : strTag + QString::number(n));
        if (!SomethingExistsAt(strCandidate))
            return strCandidate;
    }
    return QString();
}

QString UrlToLocalFile(const QString& strText)
{
    const QUrl url(strText, QUrl::TolerantMode);
    return url.isLocalFile() ? url.toLocalFile() : strText;
}

QString GetHomeDirName()
{
    const QString strName = QDir::home().dirName();
    return strName.isEmpty() ? QStringLiteral("Unknown") : strName;
}

// ---------------------------------------------------------------------------
// Dialog stub and scramblers (the file functions are in cfutility_files.cpp)

std::vector<std::string> OpenFileDialogStub(const QString& strTitle, const QString& strFilter)
{
    Q_UNUSED(strTitle);
    Q_UNUSED(strFilter);
    HV_ASSERT(0 && "Can't use file dialog");
    return {std::string()};
}

void ScrambleBytes(std::string& strBytes, uint8_t nKey)
{
    // XOR keeps the length but can produce zero bytes, for instance wherever a byte equals the
    // key, so the result must be handled by size, not as a C string.
    for (char& c : strBytes)
        c = static_cast<char>(static_cast<uint8_t>(c) ^ nKey);
}

// The sum is formed in unsigned arithmetic, where wrapping is defined: 300 + 0x3C is 0x168 and
// gives the key 0x68. A second call with the same value and offset restores the bytes.
void ScrambleBytesWith(std::string& strBytes, int nValue, uint8_t nOffset)
{
    // Only the low byte of the sum takes part, so any int is a valid value.
    const auto nKey = static_cast<uint8_t>(static_cast<unsigned>(nValue) + nOffset);
    ScrambleBytes(strBytes, nKey);
}
