/*
 * Checks that paths convert between UTF-16 and UTF-8 without loss and that file readers accept
 * regular files only. The refusal tests hand a set of paths that are not files to the open helpers
 * first, then to the readers of parameters, text lines and translations and to the file copy. The
 * last test does the same for the language setting, whose fallback is English.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "foundation/TLanguage.h"
#include "foundation/cfutility.h"
#include "foundation/paramtree.h"
#include "foundation/widepath.h"
#include "tests/support/test_files.h"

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
    // Reading back through the raw UTF-8 bytes shows which name is on disk: U+00E8 takes two bytes
    // (C3 A8), each of the two Chinese characters three.
    EXPECT_EQ(ReadWholeFile(dir.Path() + "/mod\xc3\xa8le-\xe6\xa8\xa1\xe5\x9e\x8b.stl"), "solid");
}

TEST(WidePath, OnlyRegularFilesOpenForReading)
{
    TempDir dir;
    const std::string strFile = dir.File("model.stl");
    ASSERT_TRUE(WriteWholeFile(strFile, "solid"));
    FILE* file = OpenRegularFileForRead(Utf8ToWidePath(strFile));
    ASSERT_NE(file, nullptr);
    // Eight zeroed bytes for five characters leave a terminator for the string comparison.
    char szText[8] = {};
    EXPECT_EQ(std::fread(szText, 1, sizeof szText, file), 5u);
    EXPECT_STREQ(szText, "solid");
    std::fclose(file);

    const std::vector<NotAFilePath> paths = NotAFilePaths(dir, "model.stl");
    // Without this check an empty list would skip the loop and the test would pass having tried
    // nothing.
    ASSERT_EQ(paths.size(), 4u);
    for (const NotAFilePath& path : paths)
    {
        SCOPED_TRACE(path.strKind);
        // A plain blocking open of a FIFO for reading waits for a writer, and none exists here, so
        // an open without a check would hang the test instead of failing it.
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
        // The source has to be refused before the target is opened for writing, or the target
        // would lose its content.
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
        // A new folder for each kind, since all three use the same name, lang.cfg.
        TempDir dir;
        const std::string strData = dir.File("data");
        std::filesystem::create_directories(strData);
        const std::string strSetting = strData + "/lang.cfg";
        // Reading /dev/zero never reaches an end, so a reader that loops until end of file would
        // not return.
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
