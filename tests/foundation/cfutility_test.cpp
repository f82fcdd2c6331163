/*
 * Checks a set of free helper functions: text and hex conversions, number lists, path parts, file
 * and folder operations, byte scrambling, and the command lines and framed messages at the end.
 * The file tests work on real files, links and folders in a TempDir, and after a refused operation
 * they also check that the data concerned is still there. Tables of cases give the input beside
 * the expected result. The framing tests build a message with MakeFramedMessage and take it apart
 * with ParseFramedMessage, which rewrites its text argument in place.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <cstdlib>
#include <filesystem>

#include "foundation/cfutility.h"
#include "tests/support/assert_recorder.h"
#include "tests/support/decimal_comma_locale.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace
{
QString Q(const std::string& str)
{
    return QString::fromStdString(str);
}

// symlink_status looks at the link itself, so a dangling link counts as existing. The error_code
// form is used so that a failed lookup does not throw.
bool Exists(const std::string& strPath)
{
    std::error_code error;
    return fs::exists(fs::symlink_status(strPath, error));
}
}  // namespace

TEST(TextConversions, HexAndWideBytes)
{
    // The length is given because the first byte is zero and would otherwise end the string.
    const std::string strBytes("\x00\xAB", 2);
    EXPECT_EQ(HexEncode(strBytes), "00ab");
    EXPECT_EQ(HexDecode("00ab"), strBytes);
    EXPECT_EQ(HexDecode("00:AB\n"), strBytes);  // other characters are skipped
    EXPECT_EQ(HexDecode(HexEncode("\xFF\x01 z")), "\xFF\x01 z");

    // "a", the euro sign U+20AC and U+1F600 (a surrogate pair), low bytes
    // first, then two zero bytes.
    const QString strText = QString::fromUtf8("a\xE2\x82\xAC\xF0\x9F\x98\x80");
    // Ten bytes: two for "a", two for U+20AC, four for the pair D83D DE00 and two zeros at the
    // end.
    const std::string strWide("a\0\xAC\x20\x3D\xD8\x00\xDE\0\0", 10);
    EXPECT_EQ(QStrToWideBytes(strText), strWide);
    std::string strLocal = QStrToStdStr(strText);
    // Converts in place: the local text in strLocal is replaced by its wide bytes.
    LocalStrToWideBytes(strLocal);
    EXPECT_EQ(strLocal, strWide);
}

TEST(TextConversions, LocalTextEndsAtTheFirstZeroByte)
{
    // The length of 5 puts the zero byte into the input itself; what follows it is dropped in both
    // directions.
    EXPECT_EQ(QStrToStdStr(QString::fromUtf8("ab\0cd", 5)), "ab");
    EXPECT_EQ(StdStrToQStr(std::string("ab\0cd", 5)), "ab");
    const QString strAccented = QString::fromUtf8("mod\xC3\xA8le");
    EXPECT_EQ(StdStrToQStr(QStrToStdStr(strAccented)), strAccented);
}

TEST(NumberLists, SplitAndConvert)
{
    // Commas, blanks, tabs and line ends all separate, and empty pieces between them are dropped.
    EXPECT_EQ(SplitString("1, 2,,3"), QStringList({"1", "2", "3"}));
    EXPECT_EQ(SplitString("\t4\n5 \r\n"), QStringList({"4", "5"}));
    EXPECT_EQ(StrToIntList("1,x,3"), std::vector<int32_t>({1, 3}));
    // 2147483648 is one more than an int32_t can hold and 0x10 is not decimal, so both are left
    // out, not clamped or cut.
    EXPECT_EQ(StrToIntList("-7 +8 2147483648 0x10"), std::vector<int32_t>({-7, 8}));
    EXPECT_EQ(StrToDoubleList("0.5 1e2"), std::vector<double>({0.5, 100.0}));
    // Non-numbers, and numbers no geometry can use, are left out.
    EXPECT_EQ(StrToDoubleList("+2.5,abc,nan,inf,-1E-3"), std::vector<double>({2.5, -0.001}));
    EXPECT_TRUE(StrToIntList("").empty());
}

TEST(NumberLists, DoublesIgnoreADecimalCommaLocale)
{
    HV_USE_DECIMAL_COMMA_LOCALE(locale);
    // The comma stays a separator and the point stays the decimal sign: three numbers, not 0.5 and
    // 1.5.
    EXPECT_EQ(StrToDoubleList("0.5,1,5"), std::vector<double>({0.5, 1.0, 5.0}));
}

TEST(EqualsAnyOf, ExactCaseSensitiveMatch)
{
    // The candidates may be plain literals or QStrings, and three or four of them; the cases below
    // go through these forms.
    EXPECT_TRUE(EqualsAnyOf("stl", "obj", "stl", "zmf"));
    EXPECT_FALSE(EqualsAnyOf("STL", "obj", "stl", "zmf"));
    EXPECT_TRUE(EqualsAnyOf("msh", "obj", "stl", "zmf", "msh"));
    EXPECT_TRUE(EqualsAnyOf(QString::fromUtf8("\xC3\xA9t\xC3\xA9"), "a", "b", "\xC3\xA9t\xC3\xA9"));
    EXPECT_TRUE(EqualsAnyOf("c", QString("a"), QString("b"), QString("c")));
    EXPECT_FALSE(EqualsAnyOf("d", QString("a"), QString("b"), QString("c"), QString("D")));
}

TEST(PathHelpers, PartsOfAPath)
{
    struct Case
    {
        const char* szPath;
        const char* szFolder;
        const char* szName;
        const char* szBase;
        const char* szSuffix;
        const char* szAppended;  // AppendToBaseName with "_1"
        const char* szReplaced;  // ReplaceSuffix with "zip"
    };
    // The suffix starts after the last dot, so "b.tar.gz" has the base "b.tar", and ".bashrc" is
    // all suffix with an empty base. A bare name has the folder ".", which comes back as "./" when
    // a path is rebuilt. A final slash means an empty file name.
    const Case cases[] = {
        {"C:/a/b.tar.gz", "C:/a", "b.tar.gz", "b.tar", "gz", "C:/a/b.tar_1.gz", "C:/a/b.tar.zip"},
        {"C:/a/b", "C:/a", "b", "b", "", "C:/a/b_1", "C:/a/b.zip"},
        {"/home/u/.bashrc", "/home/u", ".bashrc", "", "bashrc", "/home/u/_1.bashrc",
         "/home/u/.zip"},
        {"b", ".", "b", "b", "", "./b_1", "./b.zip"},
        {"/a/dir/", "/a/dir", "", "", "", "/a/dir/_1", "/a/dir/.zip"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.szPath);
        EXPECT_EQ(GetFilePath(c.szPath), c.szFolder);
        EXPECT_EQ(GetFileName(c.szPath), c.szName);
        EXPECT_EQ(GetFileBaseName(c.szPath), c.szBase);
        EXPECT_EQ(GetFileSuffix(c.szPath), c.szSuffix);
        EXPECT_EQ(AppendToBaseName(c.szPath, "_1"), c.szAppended);
        EXPECT_EQ(ReplaceSuffix(c.szPath, "zip"), c.szReplaced);
    }
}

TEST(PathHelpers, UniqueFileName)
{
    TempDir dir;
    const QString strModel = Q(dir.File("m.stl"));
    // A free name is returned as it is; a number is added just when the name is taken.
    EXPECT_EQ(GetUniqueFileName(strModel, "_", 1), strModel);
    ASSERT_TRUE(WriteWholeFile(dir.File("m.stl"), "x"));
    ASSERT_TRUE(WriteWholeFile(dir.File("m_1.stl"), "x"));
    EXPECT_EQ(GetUniqueFileName(strModel, "_", 1), Q(dir.File("m_2.stl")));
    // A start of 0 does not yield "m_0.stl", although that name is free: the numbers tried begin
    // at 1.
    EXPECT_EQ(GetUniqueFileName(strModel, "_", 0), Q(dir.File("m_2.stl")));
    // A dangling link is something: a file written there would land elsewhere.
    ASSERT_EQ(symlink("/nonexistent/target", dir.File("m_2.stl").c_str()), 0);
    EXPECT_EQ(GetUniqueFileName(strModel, "_", 1), Q(dir.File("m_3.stl")));
    // "m.stl" is taken and "m copy 7.stl" is free, so the start number itself is used.
    EXPECT_EQ(GetUniqueFileName(strModel, " copy ", 7), Q(dir.File("m copy 7.stl")));
}

TEST(PathHelpers, UrlAndHomeFolder)
{
    // A file URL loses its scheme and its percent codes; other URLs and plain paths pass through
    // unchanged.
    EXPECT_EQ(UrlToLocalFile("file:///tmp/a%20b.stl"), "/tmp/a b.stl");
    EXPECT_EQ(UrlToLocalFile("https://example.com/a.stl"), "https://example.com/a.stl");
    EXPECT_EQ(UrlToLocalFile("/tmp/plain.stl"), "/tmp/plain.stl");

    const char* szHome = std::getenv("HOME");
    // Copied because setenv below may invalidate the pointer that getenv returned.
    const std::string strHome = szHome ? szHome : "";
    setenv("HOME", "/", 1);
    // The root folder has no last part that could serve as a name.
    EXPECT_EQ(GetHomeDirName(), "Unknown");
    setenv("HOME", "/home/printer", 1);
    EXPECT_EQ(GetHomeDirName(), "printer");
    // HOME belongs to the whole process, so it is put back, or removed again if it was not set,
    // for the tests that follow.
    if (szHome)
        setenv("HOME", strHome.c_str(), 1);
    else
        unsetenv("HOME");
}

TEST(Files, MakePathCreatesParentsAndPrints)
{
    TempDir dir;
    const std::string strDeep = dir.File("a/b/c");
    // The printed lines are part of what is checked, so capturing has to start before the first
    // call.
    testing::internal::CaptureStdout();
    EXPECT_TRUE(MakePath(Q(strDeep)));
    EXPECT_TRUE(MakePath(Q(strDeep)));  // an existing folder is success
    ASSERT_TRUE(WriteWholeFile(dir.File("file"), "x"));
    // A folder cannot be made below a regular file, whoever runs the test.
    EXPECT_FALSE(MakePath(Q(dir.File("file/sub"))));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Create path: " + strDeep + "  Success\nCreate path: " + strDeep +
                  "  Success\nCreate path: " + dir.File("file/sub") + "  failed\n");
    EXPECT_TRUE(fs::is_directory(strDeep));
}

TEST(Files, CopyFileOverwrite)
{
    TempDir dir;
    const std::string strSource = dir.File("source.json");
    const std::string strTarget = dir.File("target.json");
    ASSERT_TRUE(WriteWholeFile(strSource, "new"));
    ASSERT_TRUE(WriteWholeFile(strTarget, "old"));

    // A missing source, or one that is no file, leaves the target whole.
    EXPECT_FALSE(CopyFileOverwrite(Q(dir.File("missing.json")), Q(strTarget)));
    // The temporary folder itself serves as the source that is no file.
    EXPECT_FALSE(CopyFileOverwrite(Q(dir.Path()), Q(strTarget)));
    EXPECT_EQ(ReadWholeFile(strTarget), "old");
    // The source as its own target, also through a link, is left alone.
    EXPECT_TRUE(CopyFileOverwrite(Q(strSource), Q(strSource)));
    ASSERT_EQ(symlink(strSource.c_str(), dir.File("link.json").c_str()), 0);
    // The target leads back to the source, so opening it for writing in the usual way would empty
    // the very file to be copied.
    EXPECT_TRUE(CopyFileOverwrite(Q(strSource), Q(dir.File("link.json"))));
    EXPECT_EQ(ReadWholeFile(strSource), "new");

    EXPECT_TRUE(CopyFileOverwrite(Q(strSource), Q(strTarget)));
    EXPECT_EQ(ReadWholeFile(strTarget), "new");
    EXPECT_TRUE(CopyFileOverwrite(Q(strSource), Q(dir.File("fresh.json"))));
    EXPECT_EQ(ReadWholeFile(dir.File("fresh.json")), "new");
    // A target in a missing folder fails.
    EXPECT_FALSE(CopyFileOverwrite(Q(strSource), Q(dir.File("no/such.json"))));

    if (geteuid() != 0)  // root reads everything
    {
        // Without read permission the source exists but cannot be opened; the old target must
        // survive this too.
        ASSERT_EQ(chmod(strSource.c_str(), 0), 0);
        ASSERT_TRUE(WriteWholeFile(strTarget, "old"));
        EXPECT_FALSE(CopyFileOverwrite(Q(strSource), Q(strTarget)));
        EXPECT_EQ(ReadWholeFile(strTarget), "old");
    }
}

TEST(Files, ClearFolderLeavesLinksTargetsAndHiddenEntries)
{
    TempDir dir;
    // This folder lies beside the one to be cleared and is reached from it through links; its file
    // shows whether clearing followed them.
    const std::string strOutside = dir.File("outside");
    const std::string strFolder = dir.File("folder");
    fs::create_directories(strOutside + "/deep");
    ASSERT_TRUE(WriteWholeFile(strOutside + "/deep/keep.txt", "precious"));
    fs::create_directories(strFolder + "/sub/subsub");
    ASSERT_TRUE(WriteWholeFile(strFolder + "/a.tsk", "x"));
    ASSERT_TRUE(WriteWholeFile(strFolder + "/sub/subsub/b.tsk", "x"));
    ASSERT_TRUE(WriteWholeFile(strFolder + "/.hidden", "x"));
    // Three kinds of link are placed: to a folder, to a file one level down, and to nothing.
    fs::create_directory_symlink(strOutside, strFolder + "/link_to_folder");
    fs::create_symlink(strOutside + "/deep/keep.txt", strFolder + "/sub/link_to_file");
    fs::create_symlink("/nonexistent", strFolder + "/dangling");

    // The hidden file stays, so the folder itself cannot go.
    EXPECT_FALSE(ClearFolder(Q(strFolder), true));
    // The links were removed as entries, and the file they led to is still whole.
    EXPECT_EQ(ReadWholeFile(strOutside + "/deep/keep.txt"), "precious");
    std::vector<std::string> vLeft;
    for (const auto& entry : fs::directory_iterator(strFolder))
        vLeft.push_back(entry.path().filename().string());
    // The call reported failure but still cleared what it could, nested folders and the dangling
    // link included.
    EXPECT_EQ(vLeft, std::vector<std::string>({".hidden"}));
    // Without removing itself nothing failed.
    EXPECT_TRUE(ClearFolder(Q(strFolder), false));
    // A hidden entry deeper down makes its folder's removal fail.
    fs::create_directories(strFolder + "/sub");
    ASSERT_TRUE(WriteWholeFile(strFolder + "/sub/.keep", "x"));
    // "sub" cannot be removed while ".keep" is in it. This counts as a failure, unlike the hidden
    // file at the top, which is simply left when the folder itself stays.
    EXPECT_FALSE(ClearFolder(Q(strFolder), false));
    fs::remove(strFolder + "/sub/.keep");
    EXPECT_TRUE(ClearFolder(Q(strFolder), false));
    fs::remove(strFolder + "/.hidden");
    // With the last hidden file gone the folder is empty and can be removed as well.
    EXPECT_TRUE(ClearFolder(Q(strFolder), true));
    EXPECT_FALSE(Exists(strFolder));
}

TEST(Files, ClearFolderEdgeCases)
{
    TempDir dir;
    // An empty path is refused, while a folder that is already missing counts as cleared.
    EXPECT_FALSE(ClearFolder(QString(), true));
    EXPECT_TRUE(ClearFolder(Q(dir.File("missing")), true));
    // A folder named by a link is not followed: the link can go, its target
    // is never emptied.
    fs::create_directory(dir.File("real"));
    ASSERT_TRUE(WriteWholeFile(dir.File("real/a"), "x"));
    fs::create_directory_symlink(dir.File("real"), dir.File("link"));
    // Without leave to remove the link there is nothing the call may do, so it reports failure and
    // the link stays for the next check.
    EXPECT_FALSE(ClearFolder(Q(dir.File("link")), false));
    EXPECT_TRUE(ClearFolder(Q(dir.File("link")), true));
    EXPECT_FALSE(Exists(dir.File("link")));
    EXPECT_EQ(ReadWholeFile(dir.File("real/a")), "x");
}

TEST(Files, ReadTextLines)
{
    TempDir dir;
    // A line of 5000 characters has to arrive as one entry, not in pieces.
    const std::string strLong(5000, 'w');
    const std::string strPath = dir.File("lines.txt");
    ASSERT_TRUE(WriteWholeFile(
        strPath, "a\r\n" + strLong + "\r\n\nlone\rcr\n" + std::string("z\0ero\n", 6) + "last"));
    // The entry put in beforehand shows that lines are appended to the vector, not written over
    // it.
    std::vector<std::string> vLines = {"kept"};
    ASSERT_TRUE(ReadTextLines(strPath, vLines));
    // CR LF becomes a single LF, while a CR inside a line and a zero byte are kept. Each entry
    // keeps its line end, and the last has none because the file has none there.
    EXPECT_EQ(vLines, std::vector<std::string>({"kept", "a\n", strLong + "\n", "\n", "lone\rcr\n",
                                                std::string("z\0ero\n", 6), "last"}));

    ASSERT_TRUE(WriteWholeFile(strPath, "a\nb"));
    vLines.clear();
    ASSERT_TRUE(ReadTextLines(strPath, vLines));
    EXPECT_EQ(vLines, std::vector<std::string>({"a\n", "b"}));

    vLines = {"kept"};
    EXPECT_FALSE(ReadTextLines(dir.File("missing.txt"), vLines));
    EXPECT_FALSE(ReadTextLines(dir.Path(), vLines));  // a folder cannot be read
    // Both failed reads left the vector as it was.
    EXPECT_EQ(vLines, std::vector<std::string>({"kept"}));
}

TEST(Misc, FileDialogStubReportsAndReturnsOneEmptyPath)
{
    AssertRecorder recorder;
    EXPECT_EQ(OpenFileDialogStub("Open", "*.stl"), std::vector<std::string>({""}));
    // The stub reports the text of its own assertion, so this string has to match that expression
    // exactly.
    EXPECT_EQ(recorder.Count("0 && \"Can't use file dialog\""), 1);
    EXPECT_EQ(recorder.Reports().at(0).strFile, "foundation/cfutility.cpp");
}

TEST(Misc, ScramblersAreTheirOwnInverse)
{
    std::string strBytes("\x00\xFF secret", 9);
    ScrambleBytes(strBytes, 0x5A);
    // Exclusive or with 0x5A: 0x00 becomes 0x5A and 0xFF becomes 0xA5; the second pass turns both
    // back.
    EXPECT_EQ(strBytes.substr(0, 2), "\x5A\xA5");
    ScrambleBytes(strBytes, 0x5A);
    EXPECT_EQ(strBytes, std::string("\x00\xFF secret", 9));

    std::string strOther("\x00", 1);
    ScrambleBytesWith(strOther, 250, 0x10);  // 250 + 16 wraps to 0x0A
    EXPECT_EQ(strOther, "\x0A");
    ScrambleBytesWith(strOther, 250, 0x10);
    EXPECT_EQ(strOther, std::string("\x00", 1));
    ScrambleBytesWith(strOther, 1);
    // Without a third argument the offset is kScrambleOffset. The byte was 0, so the result is the
    // key itself, and the cast cuts the sum to eight bits as the wrap above does.
    EXPECT_EQ(static_cast<uint8_t>(strOther[0]), static_cast<uint8_t>(1 + kScrambleOffset));
}

// --- Command lines and framed messages ----------------------------------------

namespace
{
const QString kPrefix = QStringLiteral("TR");
// U+1F600, one character outside the basic plane: two UTF-16 code units,
// four UTF-8 bytes.
const QString kFace = QString::fromUtf8("\xF0\x9F\x98\x80");
}  // namespace

TEST(SplitCommand, WordAndUnchangedRest)
{
    struct Case
    {
        const char* szLine;
        const char* szWord;
        const char* szRest;
    };
    const Case cases[] = {
        {"", "", ""},
        {"   ", "", ""},
        {"open   ", "open", ""},
        {"  open entity  /a b.stl  ", "open", "entity  /a b.stl  "},
        {"a\tb c", "a\tb", "c"},  // only the blank separates
    };
    for (const Case& c : cases)
    {
        const QStringList parts = SplitCommand(QString::fromUtf8(c.szLine));
        // There are two parts even for an empty line, so a caller may index both; asserted here
        // because the next lines do.
        ASSERT_EQ(parts.size(), 2) << c.szLine;
        EXPECT_EQ(parts[0], QString::fromUtf8(c.szWord)) << c.szLine;
        EXPECT_EQ(parts[1], QString::fromUtf8(c.szRest)) << c.szLine;
    }
}

TEST(FramedMessage, MakeCountsUtf16CodeUnits)
{
    // The count is that of the payload alone, 10 for "serv_popup"; prefix, number and blank are
    // not included.
    EXPECT_EQ(MakeFramedMessage(kPrefix, QStringLiteral("serv_popup")), "TR10 serv_popup");
    // The blank after the number is written for an empty payload as well.
    EXPECT_EQ(MakeFramedMessage(kPrefix, QString()), "TR0 ");
    EXPECT_EQ(MakeFramedMessage(kPrefix, kFace), "TR2 " + kFace);
    // The payload's own first blank follows the separating one, hence two in a row.
    EXPECT_EQ(MakeFramedMessage(kPrefix, " a b "), "TR5  a b ");
}

TEST(FramedMessage, ParseCases)
{
    struct Case
    {
        QString strFrame;
        bool bAccepted;
        QString strResult;  // the text afterwards
    };
    // The first word must contain the prefix; what is left of it after the prefix is removed is
    // read as the length, and the rest is cut to that many code units. A word that is no integer
    // counts as 0 and leaves an empty text, while -1 keeps the whole rest. For "TR3 a", face, "b"
    // the 3 units are one for "a" and two for the face, so "b" is lost.
    const Case cases[] = {
        {"TR0 ", true, ""},
        {"TR5 abc", true, "abc"},     // shorter than announced
        {"TR3 abcdef", true, "abc"},  // longer: cut, the excess lost
        {"TR-1 abc def ", true, "abc def "},
        {"XTR3 abc", true, ""},         // prefix inside the word; "X3" is no length
        {"TR5abc", true, ""},           // no blank: no rest
        {"tr3 abc", false, "tr3 abc"},  // case-sensitive
        {"serv_popup", false, "serv_popup"},
        {"", false, ""},
        {"  TR5   a b  ", true, "a b  "},  // blanks after the length skipped, inner kept
        {"TR3 a" + kFace + "b", true, "a" + kFace},
        {"TR1 " + kFace, true, kFace.left(1)},  // a length cuts code units
        {"TRTR2 abc", true, "ab"},              // every occurrence of the prefix goes
        {"TR99999999999 abc", true, ""},        // out of range: no integer
    };
    for (const Case& c : cases)
    {
        // A copy, since the call overwrites its argument and the frame is still needed for the
        // messages. A refused frame must leave the text unchanged.
        QString strText = c.strFrame;
        EXPECT_EQ(ParseFramedMessage(kPrefix, strText), c.bAccepted) << qPrintable(c.strFrame);
        EXPECT_EQ(strText, c.strResult) << qPrintable(c.strFrame);
    }
}

TEST(FramedMessage, RoundTrip)
{
    // The payloads cover empty text, inner blanks, surrogate pairs at both ends and accented
    // letters. None starts with a blank, because parsing skips the blanks after the length.
    for (const QString& strPayload :
         {QString(), QStringLiteral("serv_print /tmp/a b.tsk;;/tmp/c.tsk"), kFace + "x" + kFace,
          QString::fromUtf8("serv_setcurdev \xC3\xA9t\xC3\xA9 updata")})
    {
        QString strText = MakeFramedMessage(kPrefix, strPayload);
        ASSERT_TRUE(ParseFramedMessage(kPrefix, strText));
        EXPECT_EQ(strText, strPayload);
    }
}
