// The task list of a print request, its path check, and the values the
// operate page and the job dialog show.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QUrl>
#include <cmath>
#include <limits>

#include "companion/TeskAgent.h"
#include "companion/taskpaths.h"
#include "tests/PathPlan/job_fixtures.h"
#include "tests/PathPlan/task_fixtures.h"
#include "tests/support/test_files.h"

namespace
{
// One row of the path table. A null szFirst means that the output vector must stay empty.
struct PathCase
{
    const char* szName;
    std::function<QStringList(const QString& strDir)> items;
    int nResult;
    // The checked path of the first item, relative to the folder (when 0).
    const char* szFirst;
};
}  // namespace

// The rows fix three rules: an item must be an absolute local path or file URL that leads to a
// readable regular file, a list holds 1 to 255 items, and one bad item rejects the list with -1006
// and no paths.
TEST(CompanionTaskPaths, OneTableOfItems)
{
    TempDir dir;
    // The check returns resolved paths, so the expected ones must start from a resolved folder
    // too; a temporary folder reached through a link would otherwise not compare equal.
    const QString strDir = QDir(QString::fromStdString(dir.Path())).canonicalPath();
    std::unique_ptr<CPrintTask> task = MakeJobTask();
    ASSERT_EQ(SaveTask(*task, (strDir + "/a.tsk").toStdString()), kTaskSaveOk);
    QDir().mkpath(strDir + "/folder.tsk");
    ASSERT_EQ(::mkfifo((strDir + "/fifo.tsk").toUtf8().constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(strDir + "/a.tsk", strDir + "/link.tsk"));
    WriteWholeFile((strDir + "/secret.tsk").toStdString(), "x");
    ::chmod((strDir + "/secret.tsk").toUtf8().constData(), 0);
    // Root can read a file with mode 0, so for root the last row expects success instead of -1006.
    const bool bRoot = ::geteuid() == 0;

    const PathCase cases[] = {
        {"an absolute path", [](const QString& d) { return QStringList{d + "/a.tsk"}; }, 0,
         "a.tsk"},
        {"a file URL",
         [](const QString& d) { return QStringList{QUrl::fromLocalFile(d + "/a.tsk").toString()}; },
         0, "a.tsk"},
        {"a symbolic link gives its target",
         [](const QString& d) { return QStringList{d + "/link.tsk"}; }, 0, "a.tsk"},
        {"a relative path", [](const QString&) { return QStringList{"a.tsk"}; }, -1006, nullptr},
        {"another scheme",
         [](const QString&) { return QStringList{"http://example.invalid/a.tsk"}; }, -1006,
         nullptr},
        {"a missing file", [](const QString& d) { return QStringList{d + "/none.tsk"}; }, -1006,
         nullptr},
        {"a directory", [](const QString& d) { return QStringList{d + "/folder.tsk"}; }, -1006,
         nullptr},
        {"a FIFO", [](const QString& d) { return QStringList{d + "/fifo.tsk"}; }, -1006, nullptr},
        {"a device", [](const QString&) { return QStringList{"/dev/zero"}; }, -1006, nullptr},
        {"one bad item of two",
         [](const QString& d) {
             // The good item comes first, so a check that left its path in the output after the
             // second one failed would be caught below.
             return QStringList{d + "/a.tsk", d + "/none.tsk"};
         },
         -1006, nullptr},
        {"no item", [](const QString&) { return QStringList(); }, -1006, nullptr},
        {"255 items",
         [](const QString& d) { return QStringList(QVector<QString>(255, d + "/a.tsk").toList()); },
         0, "a.tsk"},
        {"256 items",
         [](const QString& d) { return QStringList(QVector<QString>(256, d + "/a.tsk").toList()); },
         -1006, nullptr},
        {"a file this user cannot read",
         [](const QString& d) { return QStringList{d + "/secret.tsk"}; }, bRoot ? 0 : -1006,
         bRoot ? "secret.tsk" : nullptr},
    };
    for (const PathCase& c : cases)
    {
        SCOPED_TRACE(c.szName);
        std::vector<std::u16string> paths;
        QElapsedTimer timer;
        timer.start();
        EXPECT_EQ(CheckTaskPaths(c.items(strDir), paths), c.nResult);
        // Nothing is opened: a FIFO without a writer returns at once.
        EXPECT_LT(timer.elapsed(), 2000);
        if (c.szFirst != nullptr)
        {
            ASSERT_FALSE(paths.empty());
            EXPECT_EQ(QString::fromStdU16String(paths[0]), strDir + "/" + c.szFirst);
        }
        else
        {
            EXPECT_TRUE(paths.empty());
        }
    }
}

// Empty pieces are dropped, so four semicolons in a row add nothing. A single semicolon or a space
// stays in the path, and an option such as -onebyone comes through as an ordinary item.
TEST(CompanionTaskPaths, ListTextSplitsAtDoubleSemicolons)
{
    EXPECT_EQ(SplitTaskList("/a.tsk;;/b c.tsk;;;;-onebyone;;"),
              (QStringList{"/a.tsk", "/b c.tsk", "-onebyone"}));
    EXPECT_EQ(SplitTaskList(";;"), QStringList());
    EXPECT_EQ(SplitTaskList("/a;b.tsk"), QStringList{"/a;b.tsk"});
}

// The expected step grows with the room left, dZMax minus dHeight: 4 gives 0.5, 9 gives 1, 14
// gives 2, 19 gives 5 and 25 gives 10. From height 0, 204.9 gives 50 and 205 gives 100. With bRaw
// false, the row with 4 left expects 1 in place of 0.5.
TEST(CompanionOperate, JogSteps)
{
    const struct
    {
        double dHeight;
        double dZMax;
        bool bRaw;
        double dStep;
    } cases[] = {
        {150, 205, true, 20},  // 50 mm left to the top
        {201, 205, true, 0.5}, {201, 205, false, 1}, {205, 205, true, 0.5}, {196, 205, true, 1},
        {191, 205, true, 2},   {186, 205, true, 5},  {180, 205, true, 10},  {0, 205, true, 100},
        {0, 300, true, 100},   {0, 204.9, true, 50},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TeskAgent::GetJogSpeed(c.dHeight, c.dZMax, c.bRaw), c.dStep)
            << c.dHeight << " of " << c.dZMax;
}

// The area is 220 by 200, split into 5 by 5 cells of 44 by 40. Cells count up along y first: cell
// 20 has x index 20 / 5 = 4 and y index 20 % 5 = 0, so its centre is -110 + 4.5 * 44 = 88 and -100
// + 0.5 * 40 = -80.
TEST(CompanionOperate, GridCells)
{
    PrinterInfo info;
    info.dXMin = -110;
    info.dXMax = 110;
    info.dYMin = -100;
    info.dYMax = 100;
    const struct
    {
        int nCell;
        double x;
        double y;
    } centres[] = {{12, 0, 0},    {0, -88, -80}, {4, -88, 80},
                   {20, 88, -80}, {24, 88, 80},  {5, -44, -80}};
    for (const auto& c : centres)
    {
        const QPointF centre = TeskAgent::GridCellCenter(info, c.nCell);
        EXPECT_NEAR(centre.x(), c.x, 1e-9) << c.nCell;
        EXPECT_NEAR(centre.y(), c.y, 1e-9) << c.nCell;
        EXPECT_EQ(TeskAgent::GridCellOf(info, centre.x(), centre.y()), c.nCell);
    }
    const double dInf = std::numeric_limits<double>::infinity();
    // Points outside the area go to the nearest edge cell, infinities included, and the upper
    // corner itself belongs to the last cell. A NaN x counts as index 0, and y = 0 has index 2, so
    // the cell is 0 * 5 + 2 = 2.
    const struct
    {
        double x;
        double y;
        int nCell;
    } points[] = {
        {-500, -500, 0}, {500, 500, 24}, {std::nan(""), 0, 2}, {dInf, -dInf, 20}, {110, 100, 24}};
    for (const auto& p : points)
        EXPECT_EQ(TeskAgent::GridCellOf(info, p.x, p.y), p.nCell) << p.x << " " << p.y;
}

// Raw values from 0 to 100 show as a percentage of twice the number. The other rows are degrees at
// 50 units each, so 101 gives 2 and 5050 gives 101. The colour turns red above 100 degrees: 5000
// is still blue.
TEST(CompanionOperate, HeaterTexts)
{
    const struct
    {
        int16_t nRaw;
        const char* szText;
        const char* szColor;
    } cases[] = {
        {100, "\u21DF: 200%", "blue"},      {0, "\u21DF: 0%", "blue"},
        {101, "\u21DF: 2\u2103", "blue"},   {5000, "\u21DF: 100\u2103", "blue"},
        {5050, "\u21DF: 101\u2103", "red"}, {10000, "\u21DF: 200\u2103", "red"},
        {-100, "\u21DF: -2\u2103", "blue"},
    };
    for (const auto& c : cases)
    {
        const QVariantMap entry = TeskAgent::HeaterEntry("\u21DF: ", c.nRaw, true, 1);
        EXPECT_EQ(entry["txt"].toString(), QString::fromUtf8(c.szText)) << c.nRaw;
        EXPECT_EQ(entry["tempColor"].toString(), c.szColor) << c.nRaw;
        EXPECT_EQ(entry["heaterID"].toInt(), 1);
        EXPECT_TRUE(entry["bHeat"].toBool());
    }
}

// Minutes take two places, padded with a blank, which is why 10h 0m has a gap and 596523h14m has
// none. Seconds left over are dropped: 3725 is 1 h, 2 min and 5 s. The value 1e30 is held at
// 2147483647, which is 596523 h and 847 s, so 14 min.
TEST(CompanionJobList, FormattedJobs)
{
    const struct
    {
        const char* szName;
        const char* szJob;
        const char* szStatus;
        const char* szTime;
        const char* szWeight;
        const char* szCopy;
    } cases[] = {
        {"an hour and two minutes",
         R"({"jobid":4,"jobstatus":1,"printtimes":3725,"weight":12.34,"printedCopies":1,
             "totalCopies":3,"taskname":"a","matname":"PLA"})",
         "Printing", "1h 2m", "12.3g", "1/3"},
        {"status names", R"({"jobstatus":2.95,"printtimes":59.95,"weight":0})", "Finish", "0h 1m",
         "0.0g", "0/0"},
        {"every name", R"({"jobstatus":0,"printtimes":36000})", "Waiting", "10h 0m", "0.0g", "0/0"},
        {"a status outside 0 to 4 shows its number", R"({"jobstatus":7})", "7", "0h 0m", "0.0g",
         "0/0"},
        {"a negative status", R"({"jobstatus":-3})", "-2", "0h 0m", "0.0g", "0/0"},
        {"huge numbers saturate", R"({"jobstatus":1e30,"printtimes":1e30,"printedCopies":-1e30})",
         "2147483647", "596523h14m", "0.0g", "-2147483648/0"},
        {"texts count as nothing", R"({"jobstatus":"x","printtimes":"y","weight":"z"})", "Waiting",
         "0h 0m", "0.0g", "0/0"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.szName);
        // With 1 as first argument the text is a bare array; with 0, as in the call after the
        // loop, it is an object holding the array under "list".
        const QVariantList list = TeskAgent::ParseJobList(1, std::string("[") + c.szJob + "]");
        ASSERT_EQ(list.size(), 1);
        const QVariantMap job = list[0].toMap();
        EXPECT_EQ(job["jobstatus"].toString(), c.szStatus);
        EXPECT_EQ(job["printtimes"].toString(), c.szTime);
        EXPECT_EQ(job["weight"].toString(), c.szWeight);
        EXPECT_EQ(job["copy"].toString(), c.szCopy);
    }
    // Keys the dialog shows beside these pass through.
    const QVariantMap job =
        TeskAgent::ParseJobList(0, R"({"list":[{"jobid":4,"taskname":"a","matname":"PLA"}]})")[0]
            .toMap();
    EXPECT_EQ(job["jobid"].toInt(), 4);
    EXPECT_EQ(job["taskname"].toString(), "a");
    EXPECT_EQ(job["matname"].toString(), "PLA");
}

// Neither form is accepted in place of the other: an array with 0 or an object with 1 gives an
// empty list. Entries that are not objects are left out, and cut-off JSON gives nothing rather
// than the part read so far.
TEST(CompanionJobList, TextsThatGiveNoList)
{
    const struct
    {
        int nList;
        const char* szText;
    } cases[] = {
        {0, ""},           {1, ""},
        {0, "not json"},   {1, "{\"list\":[{}]}"},
        {0, "[{}]"},       {0, "{\"list\":3}"},
        {1, "[1, \"a\"]"}, {0, "{\"list\":[1,2]}"},
        {1, "[{\"a\":1"},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(TeskAgent::ParseJobList(c.nList, c.szText).isEmpty())
            << c.nList << " " << c.szText;
}
