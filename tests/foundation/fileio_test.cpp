/*
 * Checks the foundation's file helpers against real files in temporary folders, and its byte
 * reader and writer in memory. The safe writer must leave the target untouched until Commit
 * succeeds. The path tests take UTF-8 and UTF-16 names and make sure that folders, FIFOs and
 * devices are refused by the openers and by the readers built on files. The byte tests write
 * fields into a string, read them back in the same order, and try reads past the end.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <vector>

#include "foundation/TLanguage.h"
#include "foundation/binio.h"
#include "foundation/cfutility.h"
#include "foundation/paramtree.h"
#include "foundation/safefile.h"
#include "foundation/widepath.h"
#include "tests/support/test_files.h"

TEST(SafeFileWriter, CommitReplacesTheTargetAndDiscardKeepsIt)
{
    TempDir dir;
    const std::string strTarget = dir.File("model.conf");
    ASSERT_TRUE(WriteWholeFile(strTarget, "old"));
    {
        // The inner block ends the writer's life, so the check after it sees the result of its
        // destructor.
        SafeFileWriter writer(strTarget);
        ASSERT_TRUE(writer.IsOpen());
        writer.Write("new content");
        // Not committed: the old file stays and no temporary file is left.
    }
    EXPECT_EQ(ReadWholeFile(strTarget), "old");
    {
        SafeFileWriter writer(strTarget);
        writer.Write("new content");
        EXPECT_EQ(ReadWholeFile(strTarget), "old");  // nothing visible before the commit
        ASSERT_TRUE(writer.Commit());
    }
    EXPECT_EQ(ReadWholeFile(strTarget), "new content");
    struct stat info;
    ASSERT_EQ(stat(dir.Path().c_str(), &info), 0);
    EXPECT_EQ(info.st_nlink, 2u) << "a temporary file was left behind";
}

TEST(SafeFileWriter, ALinkedTargetStaysALink)
{
    TempDir dir;
    const std::string strReal = dir.File("real.conf");
    const std::string strLink = dir.File("link.conf");
    ASSERT_TRUE(WriteWholeFile(strReal, "old"));
    ASSERT_EQ(symlink(strReal.c_str(), strLink.c_str()), 0);
    SafeFileWriter writer(strLink);
    writer.Write("new");
    ASSERT_TRUE(writer.Commit());
    struct stat info;
    // lstat looks at the link itself, where stat would follow it to real.conf. Replacing the link
    // with a regular file would leave real.conf at "old".
    ASSERT_EQ(lstat(strLink.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(ReadWholeFile(strReal), "new");
}

TEST(SafeFileWriter, MissingFolderFailsWithoutCreatingAnything)
{
    TempDir dir;
    SafeFileWriter writer(dir.File("missing/model.conf"));
    EXPECT_FALSE(writer.IsOpen());
    EXPECT_FALSE(writer.Write("x"));
    EXPECT_FALSE(writer.Commit());
}

TEST(SafeFileWriter, FailedWriteIsNeverCommitted)
{
    TempDir dir;
    const std::string strTarget = dir.File("a.bin");
    ASSERT_TRUE(WriteWholeFile(strTarget, "keep"));
    SafeFileWriter writer(strTarget);
    ASSERT_TRUE(writer.IsOpen());
    writer.Write("abc");
    // A stream error, as a full disk leaves it: reading a write-only stream
    // sets the stream's error flag.
    (void)std::fgetc(writer.File());
    // Commit must notice the error flag itself and refuse; otherwise incomplete content could
    // replace "keep".
    EXPECT_FALSE(writer.Commit());
    EXPECT_EQ(ReadWholeFile(strTarget), "keep");
}

TEST(WidePath, NonAsciiNamesRoundTripAndOpen)
{
    TempDir dir;
    const std::u16string strName = u"/mod\u00e8le-\u6a21\u578b.stl";
    const std::u16string strPath = Utf8ToWidePath(dir.Path()) + strName;
    EXPECT_EQ(Utf8ToWidePath(WidePathToUtf8(strPath)), strPath);
    FILE* file = OpenByWidePath(strPath, "wt");
    ASSERT_NE(file, nullptr);
    std::fputs("solid", file);
    std::fclose(file);
    // Reads back by the raw UTF-8 bytes, so that matching mistakes in both conversions cannot
    // hide: U+00E8 must be c3 a8 on disk and U+6A21 e6 a8 a1.
    EXPECT_EQ(ReadWholeFile(dir.Path() + "/mod\xc3\xa8le-\xe6\xa8\xa1\xe5\x9e\x8b.stl"), "solid");
}

TEST(WidePath, OnlyRegularFilesOpenForReading)
{
    TempDir dir;
    const std::string strFile = dir.File("model.stl");
    ASSERT_TRUE(WriteWholeFile(strFile, "solid"));
    FILE* file = OpenRegularFileForRead(Utf8ToWidePath(strFile));
    ASSERT_NE(file, nullptr);
    // Zeroed and longer than the five bytes read, so the text is terminated for the string
    // comparison.
    char szText[8] = {};
    EXPECT_EQ(std::fread(szText, 1, sizeof szText, file), 5u);
    EXPECT_STREQ(szText, "solid");
    std::fclose(file);

    const std::vector<NotAFilePath> paths = NotAFilePaths(dir, "model.stl");
    // Without this count an empty list would pass the loop unchecked.
    ASSERT_EQ(paths.size(), 4u);
    for (const NotAFilePath& path : paths)
    {
        SCOPED_TRACE(path.strKind);
        // Opening a FIFO for reading normally waits for a writer, so a plain blocking open would
        // hang here instead of returning null.
        EXPECT_EQ(OpenRegularFileForRead(path.strPath), nullptr);
        EXPECT_EQ(OpenRegularFileForRead(Utf8ToWidePath(path.strPath)), nullptr);
        EXPECT_EQ(OpenRegularFileDescriptor(path.strPath), -1);
    }
}

// Every reader of an outside file in the foundation takes a folder, a FIFO
// or a device for a missing file: at once, without reading from it.
TEST(WidePath, ReadersRefuseWhatIsNotAFile)
{
    TempDir dir;
    const std::vector<NotAFilePath> paths = NotAFilePaths(dir, "local_fr.json");
    ASSERT_EQ(paths.size(), 4u);
    ASSERT_TRUE(WriteWholeFile(dir.File("target.json"), "kept"));
    std::filesystem::create_directories(dir.File("app/Lang"));
    for (const NotAFilePath& path : paths)
    {
        SCOPED_TRACE(path.strKind);
        const QString strPath = QString::fromStdString(path.strPath);
        ParamTree tree;
        EXPECT_EQ(tree.ReadFile(path.strPath), kParamFileError);
        std::vector<std::string> lines;
        EXPECT_FALSE(ReadTextLines(path.strPath, lines));
        EXPECT_TRUE(lines.empty());
        EXPECT_EQ(TLanguage::ReadTransVersion(strPath), -1);
        // The copy must check its source before it empties the target: "kept" has to survive each
        // refusal.
        EXPECT_FALSE(CopyFileOverwrite(strPath, QString::fromStdString(dir.File("target.json"))));
        EXPECT_EQ(ReadWholeFile(dir.File("target.json")), "kept");
        TLanguage language(QString::fromStdString(dir.File("app")),
                           QString::fromStdString(dir.File("data")));
        EXPECT_FALSE(language.LoadLanguage(QStringLiteral("fr"), strPath));
    }
}

// The language setting "lang.cfg" as a folder, FIFO or device reads as no
// setting: English.
TEST(WidePath, LanguageSettingThatIsNotAFileIsEnglish)
{
    enum Kind
    {
        kFolder,
        kFifo,
        kDevice
    };
    for (const Kind kind : {kFolder, kFifo, kDevice})
    {
        SCOPED_TRACE(kind);
        TempDir dir;
        const std::string strData = dir.File("data");
        std::filesystem::create_directories(strData);
        const std::string strSetting = strData + "/lang.cfg";
        // The device case is a link to /dev/zero, whose data never ends, so a reader waiting for
        // the end of the file would not return.
        if (kind == kFolder)
            std::filesystem::create_directories(strSetting);
        else if (kind == kFifo)
            ASSERT_EQ(mkfifo(strSetting.c_str(), 0600), 0);
        else
            ASSERT_EQ(symlink("/dev/zero", strSetting.c_str()), 0);
        TLanguage language(QString::fromStdString(dir.File("app")),
                           QString::fromStdString(strData));
        EXPECT_EQ(language.LoadLangSetting(), QStringLiteral("en"));
    }
}

TEST(ByteIo, LittleEndianFieldsRoundTrip)
{
    std::string strBytes;
    ByteWriter(strBytes)
        .U8(0xAB)
        .I16(-2)
        .U32(0x01020304)
        .I64(-5)
        .F32(1.5f)
        .F64(-0.25)
        .Put(u'\u00e9');
    EXPECT_EQ(strBytes.size(), 1u + 2 + 4 + 8 + 4 + 8 + 2);
    // The fields are packed without padding: U8 takes offset 0 and I16 offsets 1 and 2, so the U32
    // starts at 3, with the 04 of 0x01020304.
    EXPECT_EQ(static_cast<unsigned char>(strBytes[3]), 0x04u);  // low byte first

    ByteReader reader(strBytes.data(), strBytes.size());
    EXPECT_EQ(reader.U8(), 0xAB);
    EXPECT_EQ(reader.I16(), -2);
    EXPECT_EQ(reader.U32(), 0x01020304u);
    EXPECT_EQ(reader.I64(), -5);
    EXPECT_EQ(reader.F32(), 1.5f);
    EXPECT_EQ(reader.F64(), -0.25);
    EXPECT_EQ(reader.Read<char16_t>(), u'\u00e9');
    EXPECT_TRUE(reader.Ok());
    EXPECT_EQ(reader.Remaining(), 0u);
}

TEST(ByteIo, ReadsPastTheEndFailAndStayFailed)
{
    const char bytes[3] = {1, 2, 3};
    ByteReader reader(bytes, sizeof bytes);
    EXPECT_TRUE(reader.HasRecords(3, 1));
    // The product of these two does not fit in 64 bits; the check must still answer false.
    EXPECT_FALSE(reader.HasRecords(std::numeric_limits<uint64_t>::max(), 50));
    // Four bytes are asked for and three are there: the result is zero, and the reader stays
    // failed.
    EXPECT_EQ(reader.U32(), 0u);
    EXPECT_FALSE(reader.Ok());
    EXPECT_EQ(reader.U8(), 0u);  // even though one byte would fit
    // Seeking back to the start does not clear the failure, so one Ok() after a run of reads
    // covers them all.
    EXPECT_FALSE(reader.Seek(0));
}

TEST(ByteIo, FixedTextIsCutAndPadded)
{
    std::string strBytes;
    ByteWriter(strBytes).FixedText("abcdef", 4).FixedText("x", 3);
    // The cut text gets no terminator: "abcd" fills its four bytes, while "x" gets two zeros to
    // make three. The length 7 is given because the constructor would otherwise stop at the first
    // zero.
    EXPECT_EQ(strBytes, std::string("abcdx\0\0", 7));
}
