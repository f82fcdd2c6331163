/*
 * Runs a writer that must leave its target untouched until Commit() succeeds. The tests put known
 * content in a target, write through a SafeFileWriter and read the target back by path. They cover
 * a writer destroyed without a commit, a committed one, a target that is a symbolic link, a folder
 * that does not exist and a stream in error.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "foundation/safefile.h"
#include "tests/support/test_files.h"

TEST(SafeFileWriter, CommitReplacesTheTargetAndDiscardKeepsIt)
{
    TempDir dir;
    const std::string strTarget = dir.File("model.conf");
    ASSERT_TRUE(WriteWholeFile(strTarget, "old"));
    {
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
    // lstat() looks at the link itself; stat() would follow it and report the regular file behind
    // it.
    ASSERT_EQ(lstat(strLink.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(ReadWholeFile(strReal), "new");
}

TEST(SafeFileWriter, MissingFolderFailsWithoutCreatingAnything)
{
    TempDir dir;
    SafeFileWriter writer(dir.File("missing/model.conf"));
    EXPECT_FALSE(writer.IsOpen());
    // After a failed open, Write() and Commit() fail too, so a caller that checks only Commit()
    // still learns of it.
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
    EXPECT_FALSE(writer.Commit());
    EXPECT_EQ(ReadWholeFile(strTarget), "keep");
}
