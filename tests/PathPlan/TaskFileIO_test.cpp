// The print path code's readers of outside files (task files, job files and
// G-code) open only regular files: a folder, a FIFO or a device named like
// the file fails as a missing file does, at once, and nothing is read from it
// or allocated by its length.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "PathPlan/GCode.h"
#include "PathPlan/PrintJob.h"
#include "PathPlan/PrintTask.h"
#include "PathPlan/TaskFileIO.h"
#include "foundation/widepath.h"
#include "tests/PathPlan/motion_fixtures.h"
#include "tests/support/test_files.h"

namespace
{

TEST(TaskFileIO, ReadersRefuseWhatIsNotAFile)
{
    TempDir dir;
    const std::vector<NotAFilePath> paths = NotAFilePaths(dir, "model.tsk");
    ASSERT_EQ(paths.size(), 4u);
    const std::u16string strOutput = Utf8ToWidePath(dir.File("program.bin"));
    ASSERT_TRUE(WriteWholeFile(dir.File("program.bin"), "kept"));
    for (const NotAFilePath& path : paths)
    {
        SCOPED_TRACE(path.strKind);
        const std::u16string strPath = Utf8ToWidePath(path.strPath);
        EXPECT_EQ(SharedTaskFile::Open(strPath), nullptr);
        for (int nInfoOnly : {0, 1})
        {
            CPrintTask task;
            EXPECT_EQ(task.LoadFile(strPath, nInfoOnly), kTaskLoadFailed);
        }
        CPrintTask kept;
        kept.m_nKeepFile = 1;
        EXPECT_EQ(kept.LoadFile(strPath, 0), kTaskLoadFailed);
        EXPECT_EQ(kept.m_pOpenFile, nullptr);
        for (int bSkipHeader : {0, 1})
        {
            CPrintJob job;
            EXPECT_EQ(job.LoadJobFile(strPath, bSkipHeader), kJobFileFailed);
        }
        CMotionProgam converter;
        EXPECT_EQ(converter.ConvertGCodeFile(strPath, strOutput, kTestAxisScales, kTestClock),
                  CMotionProgam::kConvertInputFailed);
        EXPECT_EQ(ReadWholeFile(dir.File("program.bin")), "kept");
    }
}
}  // namespace
