/*
 * Checks the exact text a logger prints and writes. Tests change settings through the dl_set_
 * functions, call dl_log, and compare the captured stdout and the day's file with records built by
 * the helpers at the top. The settings belong to the process, so the fixture restores them after
 * each test; it also moves into a temporary folder, so relative log folders land there.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "foundation/dllog.h"
#include "tests/support/assert_recorder.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace
{
// Printed ahead of console records from level 4 up: in the tests below, levels 1 to 3 come without
// the bells, 4 to 7 with them.
const std::string kBells(6, '\a');

// The day's file name part, as the library forms it from the local date.
std::string Today()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_year counts from 1900 and tm_mon from 0. Month and day get no leading zero, so the fifth
    // of March ends in "-3-5".
    return std::to_string(local.tm_year + 1900) + "-" + std::to_string(local.tm_mon + 1) + "-" +
           std::to_string(local.tm_mday);
}

// A record the library prints about itself. It has no line end, so whatever is printed next
// follows on the same line.
std::string Report(const char* szFunction, int nLine, const char* szDescription)
{
    return std::string("LEVEL:error     FILE:Tools\\dllog.cpp     FUNC:") + szFunction +
           "     LINE:" + std::to_string(nLine) + "     DESCRIPTION:" + szDescription;
}

// Runs in a fresh working folder, so the default log folder "./dllog/" is a
// temporary one, and puts every setting back to its default afterwards.
class LogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char szCwd[4096];
        ASSERT_NE(getcwd(szCwd, sizeof szCwd), nullptr);
        m_strOldCwd = szCwd;
        ASSERT_EQ(chdir(m_dir.Path().c_str()), 0);
    }
    void TearDown() override
    {
        dl_set_console_enable(1);
        dl_set_file_enable(1);
        dl_set_console_level(1);
        dl_set_file_level(3);
        dl_set_abort_level(3);
        dl_set_abort_enable(0);
        dl_set_console_mode(3);
        dl_set_option(0);
        dl_set_dir("./dllog/");
        dl_set_file_prefix("dllog");
        // Leaves the temporary folder before m_dir is destroyed, which happens only after
        // TearDown.
        EXPECT_EQ(chdir(m_strOldCwd.c_str()), 0);
    }
    // Orvel's start-up settings.
    static void UseOrvelSettings()
    {
        dl_set_console_enable(1);
        dl_set_file_enable(1);
        dl_set_file_level(5);
        dl_set_abort_level(6);
        dl_set_abort_enable(1);
    }
    std::string DayFile() const
    {
        return ReadWholeFile(m_dir.File("dllog/dllog" + Today() + ".dllog"));
    }

    TempDir m_dir;
    std::string m_strOldCwd;
};

std::string ConsoleRecord(const char* szLevel, const std::string& strMessage, int nLine = 12)
{
    char szHead[128];
    // The level is padded to ten columns, so "debug" is followed by five spaces. Only the head
    // goes through the fixed buffer; the message is joined as a string, so a long one is not cut.
    std::snprintf(szHead, sizeof szHead, "LEVEL:%-10sFILE:src/a.cpp   FUNC:Run     LINE:%d",
                  szLevel, nLine);
    return std::string(szHead) + "     DESCRIPTION:" + strMessage + "\n";
}

std::string FileRecord(const char* szLevel, const std::string& strMessage, int nLine = 12)
{
    char szHead[128];
    // The file layout puts the line number second, also padded to ten: 12 is followed by eight
    // spaces.
    std::snprintf(szHead, sizeof szHead, "LEVEL:%-10sLINE:%-10dFILE:src/a.cpp", szLevel, nLine);
    return std::string(szHead) + "   FUNC:Run   DESCRIPTION:" + strMessage + "\n";
}
}  // namespace

TEST_F(LogTest, DefaultSettings)
{
    AssertRecorder recorder;
    testing::internal::CaptureStdout();
    dl_log(1, 12, "Run", "src/a.cpp", "slice %d of %s", 3, "cube");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), ConsoleRecord("debug", "slice 3 of cube"));
    EXPECT_FALSE(fs::exists(m_dir.File("dllog")));  // below the file level

    testing::internal::CaptureStdout();
    dl_log(3, 12, "Run", "src/a.cpp", "%s", "careful");
    dl_log(7, 12, "Run", "src/a.cpp", "%s", "fatal");  // stopping is off by default
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              ConsoleRecord("warning", "careful") + kBells + ConsoleRecord("fatal", "fatal"));
    EXPECT_EQ(DayFile(), FileRecord("warning", "careful") + FileRecord("fatal", "fatal"));
    EXPECT_EQ(recorder.Total(), 0);
}

TEST_F(LogTest, OrvelSettings)
{
    UseOrvelSettings();
    AssertRecorder recorder;
    testing::internal::CaptureStdout();
    dl_log(4, 12, "Run", "src/a.cpp", "%s", "console only");
    dl_log(5, 12, "Run", "src/a.cpp", "%s", "no printer");
    // Level 6 adds the text of the current errno, so it is set directly before the call.
    errno = ENOENT;
    dl_log(6, 12, "Run", "src/a.cpp", "%s", "open");
    // Level 6 equals the abort level and raises nothing; a higher one is needed. The console and
    // file levels differ: they let an equal level through.
    EXPECT_EQ(recorder.Total(), 0);
    dl_log(7, 99, "Run", "src/a.cpp", "%s", "gone");
    const std::string strSysError =
        "open   system errno:2 system error description:" + std::string(std::strerror(ENOENT));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              kBells + ConsoleRecord("null", "console only") + kBells +
                  ConsoleRecord("error", "no printer") + kBells +
                  ConsoleRecord("syserror", strSysError) + kBells +
                  ConsoleRecord("fatal", "gone", 99));
    EXPECT_EQ(DayFile(), FileRecord("error", "no printer") + FileRecord("syserror", strSysError) +
                             FileRecord("fatal", "gone", 99));
    // Only the level above the abort level raised the report, with its fixed
    // source and line.
    ASSERT_EQ(recorder.Total(), 1);
    EXPECT_EQ(recorder.Reports()[0].strExpr, "0");
    EXPECT_EQ(recorder.Reports()[0].strFile, "Tools\\dllog.cpp");
    EXPECT_EQ(recorder.Reports()[0].nLine, 308);
}

TEST_F(LogTest, LongMessageIsWrittenWhole)
{
    const std::string strLong(3000, 'm');
    testing::internal::CaptureStdout();
    dl_log(5, 12, "Run", "src/a.cpp", "%s", strLong.c_str());
    // 3000 characters outgrow the formatter's first buffer, and enlarging it prints a notice. That
    // goes to stdout ahead of the record and does not reach the file.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "re malloc Func:DLlogFormat Line:341\n" + kBells + ConsoleRecord("error", strLong));
    EXPECT_EQ(DayFile(), FileRecord("error", strLong));

    testing::internal::CaptureStdout();
    char* szShort = _mallocStrFormat("%d-%s", 7, "x");
    char* szLong = _mallocStrFormat("%s", strLong.c_str());
    // Two calls give one report: "7-x" fits the first buffer, the long text does not.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), Report("_mallocStrFormat", 181, "re malloc"));
    EXPECT_STREQ(szShort, "7-x");
    EXPECT_EQ(szLong, strLong);
    // The caller owns the returned buffers and releases them with free, not delete.
    std::free(szShort);
    std::free(szLong);
}

TEST_F(LogTest, ConsoleModesLevelsAndLayout)
{
    dl_set_file_enable(0);
    struct Case
    {
        int nMode;
        int nOption;
        int nLevel;
        std::string strExpected;
    };
    const std::string strRecordLong =
        "LEVEL:info\nFILE:src/a.cpp\nFUNC:Run\nLINE:12\nDESCRIPTION:m\n";
    // Mode 2 prints the bare message for levels 1 and 3 but the whole record for 5. Mode 1 prints
    // the bare message even for 7, keeping the bells. Mode 3 prints the whole record, one field a
    // line under option 1. Mode 5 is unknown and yields only a report. Level 9 passes the console
    // level, so a record named "unknown" follows its report.
    const Case cases[] = {
        {2, 0, 1, "m\n"},
        {2, 0, 3, "m\n"},
        {2, 0, 5, kBells + ConsoleRecord("error", "m")},
        {1, 0, 2, "m\n"},
        {1, 0, 7, kBells + "m\n"},
        {3, 1, 2, strRecordLong},
        {5, 0, 2, Report("_checkLogMode", 280, "unkown log mode")},
        // Level 0 lies below the console level: only the report is printed.
        {3, 0, 0, Report("_getLogLevelStr", 159, "undifined log_level")},
        {3, 0, 9,
         Report("_getLogLevelStr", 159, "undifined log_level") + kBells +
             ConsoleRecord("unknown", "m")},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE("mode " + std::to_string(c.nMode) + " level " + std::to_string(c.nLevel));
        dl_set_console_mode(c.nMode);
        dl_set_option(c.nOption);
        testing::internal::CaptureStdout();
        dl_log(c.nLevel, 12, "Run", "src/a.cpp", "%s", "m");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.strExpected);
    }
    // Below the console level nothing is printed.
    dl_set_console_mode(3);
    dl_set_option(0);
    dl_set_console_level(4);
    testing::internal::CaptureStdout();
    dl_log(3, 12, "Run", "src/a.cpp", "%s", "m");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(LogTest, FolderThatCannotBeMade)
{
    // One level is made, like mkdir: a missing parent makes it fail.
    std::string strDir = "missing/deeper/";
    dl_set_dir(strDir.c_str());
    strDir.assign("changed/");  // the setting is a copy
    testing::internal::CaptureStdout();
    // Level 5 passes the default file level 3, so the folder is needed. The console record comes
    // first, then a report with an empty description, which the folder text follows directly.
    dl_log(5, 12, "Run", "src/a.cpp", "%s", "lost");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              kBells + ConsoleRecord("error", "lost") + Report("_createFilePath", 211, "") +
                  "dir:missing/deeper/ create dir fail errno:2 errordesc:" + std::strerror(ENOENT) +
                  " \n");
    EXPECT_FALSE(fs::exists(m_dir.File("missing")));
    EXPECT_FALSE(fs::exists(m_dir.File("changed")));
}

TEST_F(LogTest, FolderAndPrefixSettings)
{
    TempDir other;
    dl_set_console_enable(0);
    // This string dies at the end of the statement, so the logger must hold its own copy by the
    // time dl_log runs.
    dl_set_dir((other.Path() + "/logs/").c_str());  // absolute: used as it is
    dl_set_file_prefix("orvel");
    dl_log(3, 12, "Run", "src/a.cpp", "%s", "here");
    EXPECT_EQ(ReadWholeFile(other.File("logs/orvel" + Today() + ".dllog")),
              FileRecord("warning", "here"));
    // A relative folder starts from the working folder, here m_dir. The prefix set above stays in
    // force.
    dl_set_dir("rel/");
    dl_log(3, 12, "Run", "src/a.cpp", "%s", "there");
    EXPECT_EQ(ReadWholeFile(m_dir.File("rel/orvel" + Today() + ".dllog")),
              FileRecord("warning", "there"));
}
