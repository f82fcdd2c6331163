#pragma once

// Free helpers shared by both programs: conversions between Qt's 16-bit
// strings and 8-bit standard strings, the command-line splitter and the frames
// of the local socket, path and file-name manipulation, folder creation and
// clearing, hexadecimal text, text-line reading and number lists.
//
// Paths are QStrings with "/" as separator unless a function says otherwise;
// on this platform they reach the file system through QFile::encodeName, the
// same encoding Qt's own file classes use.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------
// Text and code pages

// Local 8-bit text is text in the code page of the system locale. The codec is
// found on first use and kept for the life of the process. Characters the code
// page lacks are replaced as the codec does; the conversions never fail.

// The result ends before the first zero byte of the converted text.
std::string QStrToStdStr(const QString& str);
// The input ends at its first zero byte.
QString StdStrToQStr(const std::string& str);

// The wide-bytes form of a text: its UTF-16 code units, low byte first,
// followed by two zero bytes. It carries a wide-character path through
// interfaces that take 8-bit strings.
std::string QStrToWideBytes(const QString& str);
// Replaces local 8-bit text (which ends at its first zero byte) by its
// wide-bytes form.
void LocalStrToWideBytes(std::string& str);

// Every byte as two lower-case hexadecimal digits, zero bytes included.
std::string HexEncode(const std::string& strBytes);
// Pairs of hexadecimal digits back to bytes; other characters are skipped.
std::string HexDecode(const std::string& strHex);

// Splits at every comma and every white-space character, dropping empty parts.
QStringList SplitString(const QString& str);
// SplitString, then each part as a base-10 integer; parts that do not convert
// are left out.
std::vector<int32_t> StrToIntList(const QString& str);
// SplitString, then each part as a number in the C locale's form (leading "+"
// and exponents accepted); parts that do not convert are left out.
std::vector<double> StrToDoubleList(const QString& str);

// True when str equals one of the candidates exactly (case-sensitive). The
// 8-bit candidates are UTF-8 texts.
bool EqualsAnyOf(const QString& str, const char* sz1, const char* sz2, const char* sz3);
bool EqualsAnyOf(const QString& str, const char* sz1, const char* sz2, const char* sz3,
                 const char* sz4);
bool EqualsAnyOf(const QString& str, const QString& str1, const QString& str2, const QString& str3);
bool EqualsAnyOf(const QString& str, const QString& str1, const QString& str2, const QString& str3,
                 const QString& str4);

// ---------------------------------------------------------------------------
// Command lines and local-socket frames

// The first word and the rest of a line, always two elements. Leading blanks
// and the blanks after the word are skipped; the rest is kept unchanged,
// inner and trailing blanks included. Only U+0020 separates.
QStringList SplitCommand(const QString& strLine);

// prefix + the payload's length in UTF-16 code units in decimal + " " +
// payload. Both programs use the prefix "TR".
QString MakeFramedMessage(const QString& strPrefix, const QString& strPayload);

// Checks a frame and replaces it by its payload. False, with the text left
// unchanged, when the first word does not contain the prefix. Otherwise every
// occurrence of the prefix is removed from the word and the remainder read as
// the length n (0 when it is no integer); the text becomes the first n code
// units of the rest, or the whole rest when n is negative or not less than the
// rest's length.
bool ParseFramedMessage(const QString& strPrefix, QString& strFrame);

// ---------------------------------------------------------------------------
// Paths and file names (the parts of QFileInfo: the folder part, the complete
// base name without the last suffix, the suffix after the last ".")

QString GetFilePath(const QString& strPath);
QString GetFileName(const QString& strPath);
QString GetFileBaseName(const QString& strPath);
QString GetFileSuffix(const QString& strPath);
// Folder part + "/" + complete base name + tag, then "." + suffix when the
// path has a suffix. A name without a suffix gets no trailing ".", which on
// this platform would become part of the file name.
QString AppendToBaseName(const QString& strPath, const QString& strTag);
// Folder part + "/" + complete base name + "." + new suffix.
QString ReplaceSuffix(const QString& strPath, const QString& strSuffix);
// The path itself when nothing exists there; otherwise the first
// AppendToBaseName(path, tag + n) for n = nStart, nStart + 1, ... at which
// nothing exists (for n = 0 the tag and number are left out). A dangling
// symbolic link counts as existing: writing there would follow it. An empty
// text when every number up to the largest int is taken.
QString GetUniqueFileName(const QString& strPath, const QString& strTag, int32_t nStart);
// The local path when the text, parsed tolerantly as a URL, names a local
// file; otherwise the text unchanged.
QString UrlToLocalFile(const QString& strText);
// The last name of the user's home folder; "Unknown" when it is empty (the
// home folder is the root).
QString GetHomeDirName();

// ---------------------------------------------------------------------------
// Files and folders

// Creates the folder and every missing parent and prints "Create path: ", the
// path, then "  Success" or "  failed" on one line of standard output. True
// when the folder exists afterwards. A relative path is taken from the
// current working folder.
bool MakePath(const QString& strPath);

// Copies source over target. A missing or unreadable source returns false and
// leaves the target untouched; a source that is the target (the same file,
// also through a link) is success without touching it. Otherwise the bytes go
// to a temporary file beside the target that replaces it only when the whole
// copy succeeded, so a failed copy never loses the old target.
bool CopyFileOverwrite(const QString& strSource, const QString& strTarget);

// Empties a folder, recursively, and with bRemoveSelf removes it as well.
// Hidden entries (names starting with ".") and system entries (sockets,
// pipes, devices) are left alone. A symbolic link is never followed: it is
// removed as a link and its target is left as it is. An empty path gives
// false, a folder that does not exist gives true; otherwise the result is
// false when any removal failed (a folder that still holds a hidden entry
// cannot be removed).
bool ClearFolder(const QString& strPath, bool bRemoveSelf);

// Appends the lines of a text file to vLines, each with its line feed; a CR LF
// pair reads as one line feed, a last line without a line end is appended as
// it is. Lines of any length are read whole. False, with vLines unchanged,
// when the file cannot be opened or read. strPath is 8-bit text in the local
// code page.
bool ReadTextLines(const std::string& strPath, std::vector<std::string>& vLines);

// Stands where a file dialog would be asked for: the library shows none. It
// raises the assertion report and returns a list holding one empty path.
std::vector<std::string> OpenFileDialogStub(const QString& strTitle, const QString& strFilter);

// ---------------------------------------------------------------------------
// In-place byte scramblers: obfuscation, not protection. Nothing in the system
// relies on them to keep a secret.

// Default key of ScrambleBytes; any byte serves, as long as both sides agree.
constexpr uint8_t kScrambleKey = 0x5A;
// Default offset added to ScrambleBytesWith's value to form its key.
constexpr uint8_t kScrambleOffset = 0x3C;

// Every byte XOR nKey. Applying it twice gives the bytes back.
void ScrambleBytes(std::string& strBytes, uint8_t nKey = kScrambleKey);
// Every byte XOR the low byte of (nValue + nOffset).
void ScrambleBytesWith(std::string& strBytes, int nValue, uint8_t nOffset = kScrambleOffset);
