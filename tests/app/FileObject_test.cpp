// The JSON file object: sections of the last read file, other files, the
// merge of parameter files and failed writes.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "app/FileObject.h"
#include "foundation/paramtree.h"
#include "tests/support/test_files.h"

namespace
{
// The fixture pairs a fresh temporary folder with one file object, and the tests drive that object
// through files they write themselves. Most follow one path: put known bytes in the folder, point
// the object at them with setSource or pass a path, then check the returned text, the kept
// sections or the bytes on disk. The source path and the sections of the last read are state
// inside the object, so a new source shows in the sections once read has run.
class FileObjectTest : public testing::Test
{
protected:
    QString Path(const std::string& strName) const
    {
        return QString::fromStdString(m_dir.File(strName));
    }
    void Write(const std::string& strName, const std::string& strBytes) const
    {
        // A failed write ends this helper alone; the test body goes on and fails at its own
        // checks.
        ASSERT_TRUE(WriteWholeFile(m_dir.File(strName), strBytes));
    }

    TempDir m_dir;
    FileObject m_file;
};
}  // namespace

TEST_F(FileObjectTest, SourceDefaultsToTheDataFolder)
{
    EXPECT_EQ(m_file.source(),
              QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/default.conf");
}

TEST_F(FileObjectTest, ReadKeepsTheSections)
{
    Write("p.json", R"({"1": {"a": 1}, "256": {"m": "x"}, "4096": 3})");
    m_file.setSource(Path("p.json"));
    EXPECT_EQ(m_file.read(), R"({"1": {"a": 1}, "256": {"m": "x"}, "4096": 3})");
    // The sections come from the object that read kept, so this has to follow the read.
    EXPECT_EQ(m_file.seliceSource().value("a").toInt(), 1);
    EXPECT_EQ(m_file.machineSource().value("m").toString(), "x");
    EXPECT_TRUE(m_file.printSource().isEmpty()) << "missing section";
    EXPECT_TRUE(m_file.materailSource().isEmpty()) << "not an object";

    // A file that is not an object empties the kept object; the text stops
    // at a zero byte; a missing file or a folder reads as empty text.
    Write("z.json", std::string("[1]\0tail", 8));
    m_file.setSource(Path("z.json"));
    // The explicit length of 8 carries the zero byte and "tail" into the file: 3 + 1 + 4 bytes, of
    // which the first 3 come back.
    EXPECT_EQ(m_file.read(), "[1]");
    EXPECT_TRUE(m_file.seliceSource().isEmpty());
    for (const QString& strPath : {Path("missing.json"), QString::fromStdString(m_dir.Path())})
    {
        m_file.setSource(strPath);
        EXPECT_EQ(m_file.read(), "");
    }
}

TEST_F(FileObjectTest, OpenFileFillsTheTextEvenWhenItIsNoJson)
{
    Write("t.txt", "not json at all");
    Write("a.json", "[1, 2]");
    QString strPath = Path("t.txt");
    QString strData;
    // The result tells whether the text parsed as JSON, not whether the file could be read; the
    // text arrives either way.
    EXPECT_FALSE(m_file.openFile(strPath, strData));
    EXPECT_EQ(strData, "not json at all");
    strPath = Path("a.json");
    EXPECT_TRUE(m_file.openFile(strPath, strData));
    // The variable still held the first file's text, so equality also shows that the new text
    // replaces it and is not appended.
    EXPECT_EQ(strData, "[1, 2]");
}

TEST_F(FileObjectTest, WritesUtf8AndKeepsTheOldFileOnFailure)
{
    m_file.setSource(Path("w.json"));
    EXPECT_TRUE(m_file.write(QString::fromUtf8("{\"n\": \"Größe 尺寸\"}")));
    EXPECT_EQ(ReadWholeFile(m_dir.File("w.json")), "{\"n\": \"Größe 尺寸\"}");

    // A target in a missing folder, or a folder, fails and writes nothing.
    QString strData = "x";
    EXPECT_FALSE(m_file.write2File(strData, Path("no/such/dir/f.json")));
    EXPECT_FALSE(m_file.write2File(strData, QString::fromStdString(m_dir.Path())));
    EXPECT_TRUE(m_file.write2File(strData, Path("other.txt")));
    EXPECT_EQ(ReadWholeFile(m_dir.File("other.txt")), "x");
}

TEST_F(FileObjectTest, MergeOfTheSameItemsAddsNoneAndStillWrites)
{
    const QString strShipped = QCoreApplication::applicationDirPath() + "/Data/default.conf";
    ASSERT_TRUE(QFile::copy(strShipped, Path("src.conf")));
    ASSERT_TRUE(QFile::copy(strShipped, Path("same.conf")));
    QFile source(Path("src.conf"));
    ASSERT_TRUE(source.open(QIODevice::ReadWrite));
    // The file is dated two days back so that a rewrite shows in its time even when the content
    // stays the same.
    const QDateTime old = QDateTime::currentDateTime().addDays(-2);
    ASSERT_TRUE(source.setFileTime(old, QFileDevice::FileModificationTime));
    source.close();
    m_file.setSource(Path("src.conf"));
    EXPECT_EQ(m_file.mergeValueByOtherTree(Path("same.conf")), 0);
    // The bound is one day ago: the old time fails it and a write made just now passes.
    EXPECT_GT(QFileInfo(Path("src.conf")).lastModified(), old.addDays(1));
    CParamTree tree;
    EXPECT_GT(tree.ReadFile(Path("src.conf").toStdString()), 0) << "a whole parameter file";
}
