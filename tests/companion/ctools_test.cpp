// The message table, its shipped copy and the application paths.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <vector>

#include "companion/cappaths.h"
#include "companion/ctools.h"
#include "foundation/TLanguage.h"

namespace
{
// Every numeric key the table must hold.
std::vector<int> ListedCodes()
{
    // Codes written out one by one; longer runs follow in ranges below. A code belongs here only
    // if the table has a text for it, since the first test fails on an empty one.
    std::vector<int> codes = {
        0,     2,     3,     -1,    -2,    -3,    -4,    -5,    -6,    -7,    -8,    -9,
        -20,   -21,   -80,   -100,  -101,  -102,  -110,  -111,  -112,  -113,  -114,  -115,
        -300,  -400,  -401,  -402,  -530,  -531,  -560,  -561,  -562,  -563,  -630,  -631,
        -632,  -633,  -634,  -635,  -680,  -700,  -710,  -1020, -1021, -1022, -1023, -1110,
        -1130, -1131, -1520, -1700, -1701, -1910, -1911, -1912, -1913, -1914, -1915, -1916,
        -2200, -2201, -2500, -2501, -2600, -2601, -2602, -2800, -2801, -2802, -2803, -2804,
        -2805, -2900, -2901, -3181, -3650, -3651, -3800, -3801, -3900, -3901, -4000, -4001,
        -4002, -4003, -4100, -4101, -4102, -4200, -4201, -4300, -4301, -4302, -4400, -4401,
        -4501, -5000, -7000, -7001, -7002, -7003, -7004, -7201, -7202, -7203};
    // Each pair starts at the number nearer to zero and includes both ends, so {-200, -210} stands
    // for eleven codes. Numbers between two pairs, such as -3163, are left out and go unchecked.
    const std::pair<int, int> ranges[] = {
        {-200, -210},   {-500, -509},   {-600, -621},   {-800, -818},   {-900, -908},
        {-1000, -1013}, {-1100, -1109}, {-1200, -1202}, {-1300, -1302}, {-1400, -1402},
        {-1500, -1509}, {-1600, -1608}, {-1800, -1803}, {-1900, -1904}, {-2000, -2002},
        {-2100, -2109}, {-2300, -2309}, {-2700, -2708}, {-2809, -2822}, {-3000, -3007},
        {-3100, -3108}, {-3114, -3162}, {-3164, -3177}, {-3300, -3306}, {-3501, -3520},
        {-3600, -3609}, {-3700, -3703}};
    // The loop counts down, so a pair written the other way round would add nothing and its codes
    // would go untested without a failure.
    for (const auto& range : ranges)
        for (int n = range.first; n >= range.second; --n)
            codes.push_back(n);
    return codes;
}

// The path starts at the program's folder, so the working directory does not matter. A file that
// cannot be opened and one that holds no JSON object both give an empty object; the caller has to
// check for that before it compares entries.
QJsonObject ReadShipped()
{
    QFile file(QCoreApplication::applicationDirPath() + "/Lang/local_en.json");
    if (!file.open(QIODevice::ReadOnly))
        return QJsonObject();
    return QJsonDocument::fromJson(file.readAll()).object();
}
}  // namespace

TEST(CTools, EveryListedCodeHasAMessage)
{
    const QJsonObject& table = CTools::Instance()->Table();
    // The version is stored as a string; a number would read as an empty string here and end the
    // test.
    ASSERT_EQ(table.value("--trans version--").toString(), "31102");
    for (int nCode : ListedCodes())
    {
        // An unknown code gives an empty text, so emptiness is the sign of a missing entry. EXPECT
        // lets the loop go on, and one run names all the missing codes.
        EXPECT_FALSE(CTools::Instance()->GetMsgByCode(nCode).isEmpty()) << nCode;
        // The controller's messages say where they come from.
        if (nCode <= -3100 && nCode >= -3181)
        {
            EXPECT_TRUE(CTools::Instance()->GetMsgByCode(nCode).endsWith("(CTRL)")) << nCode;
        }
    }
}

TEST(CTools, MessagesOfTheCompanionsOwnCodes)
{
    // Whole texts are compared, so even the final full stop counts: -811 ends with one, -907 does
    // not.
    const std::pair<int, const char*> cases[] = {
        {0, "Success."},
        {2, "Receive Success"},
        {3, "File Sending"},
        {-4, "Error: No Permission to Operate."},
        {-7, "Error: User Stop Current Operation."},
        {-508, "Error: Communication is disconnected."},
        {-811, "Error: Printer NOT Connected."},
        {-901, "Error: Insufficient Material."},
        {-907, "Error: Sub-Extruder material is insufficient"},
        {-1000, "Error: TASK File: Nozzle Diameter NOT Match."},
        {-1001, "Error: TASK File: Material Type/ID NOT Match."},
        {-1011, "Error: Support material does not match"},
        {-1501, "Error: Printer NOT Ready."},
        {-1506, "Error: Printing in Progress. Cannot Accept Other Requests."},
        {-1603, "Error: Transfer Failure (ID)."},
        {-2602, "Error: Printer Busy. Unable to Load Models."},
        {-3306, "Error: Printer NOT Ready for ROM Update."},
        // Codes without an entry have no message.
        {-2205, ""},
        {-2202, ""},
        {1, ""},
    };
    // QString treats null and empty as equal, so a code without an entry matches "" whichever of
    // the two it returns.
    for (const auto& c : cases)
        EXPECT_EQ(CTools::Instance()->GetMsgByCode(c.first), QString::fromUtf8(c.second))
            << c.first;
}

TEST(CTools, KeysAndTexts)
{
    CTools& tools = *CTools::Instance();
    EXPECT_EQ(tools.GetMsgByKey("Printer Material"), "Printer Material");
    // An unknown key comes back unchanged, whereas an unknown code such as -2205 gives an empty
    // text.
    EXPECT_EQ(tools.GetMsgByKey("no such key here"), "no such key here");
    // The decimal text of a code works as a key and leads to the same message as
    // GetMsgByCode(-811).
    EXPECT_EQ(tools.GetMsgByKey("-811"), "Error: Printer NOT Connected.");
    EXPECT_EQ(tools.GetMsgByKey("--trans version--"), "31102");
}

TEST(CTools, TimeStampsAndJson)
{
    // The time differs on each run, so only the shape is checked: 17 digits without separators for
    // false, a 19-character date and time for true. The anchors rule out extra characters.
    EXPECT_TRUE(QRegularExpression("^\\d{17}$").match(CTools::TimeStamp(false)).hasMatch());
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$")
                    .match(CTools::TimeStamp(true))
                    .hasMatch());
    // QJsonObject keeps its keys sorted, so the text compared below does not depend on the order
    // of insertion. The output has no padding, while the space inside "x y" stays.
    QJsonObject object;
    object["a"] = 1;
    object["b"] = "x y";
    EXPECT_EQ(CTools::JsonToString(object), "{\"a\":1,\"b\":\"x y\"}");
    EXPECT_FALSE(CTools::LocalIPv4List().contains("127.0."));
}

TEST(CTools, ReplyObjects)
{
    CTools& tools = *CTools::Instance();
    // The caller gives just the status and the extra text; the message is looked up from the
    // status, here -811.
    const QJsonObject reply = tools.MakeReplyJson(-811, "abc");
    EXPECT_EQ(reply["receipted"].toObject()["cmd"].toString(), "warning");
    EXPECT_EQ(reply["reply"].toObject()["status"].toInt(), -811);
    EXPECT_EQ(reply["reply"].toObject()["other"].toString(), "abc");
    EXPECT_EQ(reply["reply"].toObject()["message"].toString(), "Error: Printer NOT Connected.");
    // What the studio and the panels receive, key for key.
    EXPECT_EQ(
        CTools::JsonToString(tools.MakeReplyJson(-508, "x")["reply"].toObject()),
        "{\"message\":\"Error: Communication is disconnected.\",\"other\":\"x\",\"status\":-508}");

    // 255 and 256 are the two sides of a limit: the command number is left out of the reply at 255
    // and carried at 256. A null result leaves its key out too, while 7 is passed on.
    const QJsonObject small = tools.MakeSearchReplyJson(0, 255, QJsonValue());
    EXPECT_FALSE(small["reply"].toObject().contains("searchcmd"));
    EXPECT_FALSE(small["reply"].toObject().contains("result"));
    EXPECT_EQ(small["reply"].toObject()["message"].toString(), "Success.");
    const QJsonObject big = tools.MakeSearchReplyJson(-508, 256, QJsonValue(7));
    EXPECT_EQ(big["reply"].toObject()["searchcmd"].toInt(), 256);
    EXPECT_EQ(big["reply"].toObject()["result"].toInt(), 7);
}

// The shipped translation file holds the table, so TransNum shows its texts.
TEST(CTools, ShippedTranslationFileHoldsTheTable)
{
    const QJsonObject shipped = ReadShipped();
    const QJsonObject& table = CTools::Instance()->Table();
    // A missing file would otherwise show up as one failure for each key of the table.
    ASSERT_FALSE(shipped.isEmpty());
    // The comparison runs one way: the shipped file may hold further keys, but a table key it
    // lacks reads as undefined and fails.
    for (auto it = table.constBegin(); it != table.constEnd(); ++it)
        EXPECT_EQ(shipped.value(it.key()), it.value()) << it.key().toStdString();
    EXPECT_EQ(TLanguage::GetInstance()->TransNum(-811), "[ -811 ] Error: Printer NOT Connected.");
}

TEST(CAppPaths, RegistryFoldersAndNames)
{
    CAppPaths& paths = *CAppPaths::Instance();
    EXPECT_EQ(paths.Dir("Exe"), QCoreApplication::applicationDirPath());
    EXPECT_EQ(paths.Dir("ExeData"), paths.Dir("Exe") + "/Data");
    EXPECT_EQ(paths.Dir("Home"), paths.Dir("Data") + "/Model");
    // The name "Data/Video" is itself placed below the Data folder, so "Data" appears twice when
    // the path is built.
    EXPECT_EQ(paths.Dir("Data/Video"), paths.Dir("Data") + "/Data/Video");
    EXPECT_EQ(paths.Path("Model"), paths.Dir("Home"));
    // Path gives Home for "Config" as well as for "Model", although Dir knows a folder named
    // "Config" too.
    EXPECT_EQ(paths.Path("Config"), paths.Dir("Home"));
    for (const char* szName : {"Temp", "Data", "Config", "Data/Video", "Data/Banner"})
        EXPECT_TRUE(QFileInfo(paths.Dir(szName)).isDir()) << szName;
    EXPECT_TRUE(QFileInfo(paths.Path("Model")).isDir());
    // A name never set reads empty and is then registered.
    EXPECT_EQ(paths.Dir("never set"), QString());
    // Dir and Path answer to different names: "Data" is a folder for Dir, yet Path gives an empty
    // string for it.
    EXPECT_EQ(paths.Path("Data"), QString());
}

TEST(CAppPaths, FindsTeskBesideTheProgram)
{
    CAppPaths& paths = *CAppPaths::Instance();
    // The search has to run first, because it stores the path that Dir("Tesk") reads in the next
    // line.
    ASSERT_TRUE(paths.FindCompanionExe());
    EXPECT_EQ(paths.Dir("Tesk"), QDir(QCoreApplication::applicationDirPath()).filePath("Tesk"));
}

// A program with no companion beside it finds none and stores an empty path;
// it runs in a folder of its own, as every test program here has Tesk beside it.
TEST(CAppPaths, FindsNoTeskWhereThereIsNone)
{
    QProcess probe;
    // The lookup depends on the folder of the running program, so a separate process is needed to
    // see another folder.
    probe.start(QStringLiteral(CAPPATHS_ALONE_EXE), QStringList());
    // This is also false when the program could not be started, and errorString then gives the
    // reason.
    ASSERT_TRUE(probe.waitForFinished(60000)) << probe.errorString().toStdString();
    // The exit code means something only after a normal exit, so a crash is told apart first.
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
}
