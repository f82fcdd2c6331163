// The English table shipped beside the programs: the texts the studio shows
// for its numbered messages, read through the translation table from the
// file beside the program as the studio reads it; the file itself (every
// member a text, no key twice, the studio's table and the companion's joined
// without a conflict); and the tool that joins them.

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/TLanguage.h"
#include "tests/app/cmd_fixture.h"
#include "tests/support/test_files.h"

namespace
{
QString ShippedPath()
{
    return QCoreApplication::applicationDirPath() + "/Lang/local_en.json";
}

struct Member
{
    std::string strKey;
    bool bText = false;
    std::string strValue;
};

// The members of a JSON object file in file order, a repeated key kept as
// often as it is written (the program's own reader keeps only one of them).
// False when the file does not read or is not an object.
bool ReadMembers(const QString& strPath, std::vector<Member>& members)
{
    QFile file(strPath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    const std::unique_ptr<cJSON, decltype(&cJSON_Delete)> root(
        cJSON_ParseWithLength(bytes.constData(), static_cast<size_t>(bytes.size())), &cJSON_Delete);
    if (!cJSON_IsObject(root.get()))
        return false;
    members.clear();
    for (const cJSON* item = root->child; item; item = item->next)
    {
        Member member;
        member.strKey = item->string ? item->string : "";
        member.bText = cJSON_IsString(item);
        if (member.bText)
            member.strValue = item->valuestring;
        members.push_back(member);
    }
    return true;
}

std::map<std::string, std::string> AsMap(const std::vector<Member>& members)
{
    std::map<std::string, std::string> map;
    for (const Member& member : members)
        map.emplace(member.strKey, member.strValue);
    return map;
}

// A message key: an integer in decimal. TransNum looks a number up by its
// plain decimal text, so "-07000" or "+5" would never be found.
bool IsNumberKey(const std::string& strKey, int32_t& nNumber)
{
    if (!QRegularExpression("^-?[0-9]+$").match(QString::fromStdString(strKey)).hasMatch())
        return false;
    bool bOk = false;
    nNumber = QString::fromStdString(strKey).toInt(&bOk);
    return bOk && QString::number(nNumber).toStdString() == strKey;
}

class ShippedLanguage : public CmdTest
{
protected:
    void SetUp() override
    {
        CmdTest::SetUp();
        // The fixture's table reads an empty folder; this one reads the file
        // shipped beside the test program, as the studio reads its own.
        m_pLang.reset();
        m_pLang = std::make_unique<TLanguage>(QCoreApplication::applicationDirPath(),
                                              QString::fromStdString(m_dir.File("shipped_lang")));
    }
};
}  // namespace

TEST_F(ShippedLanguage, CommandMessagesShowTheirEnglishTexts)
{
    // Before any model: a project needs one.
    ClearSpies();
    Run("save project " + Path("prj"));
    EXPECT_EQ(CountPrompts("[ -7201 ] Please Select 3D model", kPromptWarning), 1);

    const int nA = LoadCube();
    const int nB = LoadCube(10, Point(40, 0, 0));
    struct Case
    {
        std::vector<int> selected;
        QString strLine;
        QString strPrompt;  // level 3
    };
    const Case cases[] = {
        {{}, "save x", "[ -7000 ] Unknown File Type to Save"},
        {{}, "save x " + Path("x.stl"), "[ -7000 ] Unknown File Type to Save : x"},
        {{}, "save", "[ -7202 ] Please Select ONE Model to Save"},
        {{nA, nB}, "save entity", "[ -7202 ] Please Select ONE Model to Save"},
        {{}, "slice", "[ -7201 ] Please Select 3D model"},
        {{nA, nB}, "support", "[ -7203 ] Please Select ONE 3D model"},
    };
    for (const Case& c : cases)
    {
        SelectOnly(c.selected);
        ClearSpies();
        m_appPrompts.clear();
        Run(c.strLine);
        EXPECT_EQ(CountPrompts(c.strPrompt, kPromptWarning), 1) << c.strLine.toStdString();
    }
}

TEST_F(ShippedLanguage, EveryStudioMessageAndTheCompanionsCodesTranslate)
{
    TLanguage* pLang = TLanguage::GetInstance();
    const std::pair<int32_t, const char*> cases[] = {
        {-7000, "[ -7000 ] Unknown File Type to Save"},
        {-7001, "[ -7001 ] Unknown Entity Type to Save"},
        {-7201, "[ -7201 ] Please Select 3D model"},
        {-7202, "[ -7202 ] Please Select ONE Model to Save"},
        {-7203, "[ -7203 ] Please Select ONE 3D model"},
        // A print result the companion sends back, shown by the studio.
        {-508, "[ -508 ] Error: Communication is disconnected."},
        // No table has 1: its number stands for it.
        {1, "[ 1 ] 1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pLang->TransNum(c.first), QString::fromUtf8(c.second)) << c.first;

    // Every message of the studio's own table, as written there.
    std::vector<Member> studio;
    ASSERT_TRUE(ReadMembers(HV_STUDIO_LANG_SOURCE, studio));
    int nNumbers = 0;
    for (const Member& member : studio)
    {
        int32_t nNumber = 0;
        if (!IsNumberKey(member.strKey, nNumber))
            continue;
        ++nNumbers;
        EXPECT_EQ(pLang->TransNum(nNumber),
                  QString("[ %1 ] %2").arg(nNumber).arg(QString::fromStdString(member.strValue)));
    }
    EXPECT_EQ(nNumbers, 5);
}

TEST(ShippedLanguageFile, EveryEntryParsesAndNoKeyRepeats)
{
    const QString files[] = {ShippedPath(), HV_STUDIO_LANG_SOURCE, HV_COMPANION_LANG_SOURCE};
    std::map<QString, std::vector<Member>> read;
    for (const QString& strFile : files)
    {
        std::vector<Member>& members = read[strFile];
        ASSERT_TRUE(ReadMembers(strFile, members)) << strFile.toStdString();
        std::map<std::string, int> counts;
        for (const Member& member : members)
        {
            EXPECT_TRUE(member.bText) << strFile.toStdString() << ": " << member.strKey;
            EXPECT_FALSE(member.strKey.empty()) << strFile.toStdString();
            EXPECT_EQ(++counts[member.strKey], 1) << strFile.toStdString() << ": " << member.strKey;
            int32_t nNumber = 0;
            // A key that reads as a number must be its plain decimal text.
            if (QRegularExpression("^[-+0-9 ]+$")
                    .match(QString::fromStdString(member.strKey))
                    .hasMatch())
            {
                EXPECT_TRUE(IsNumberKey(member.strKey, nNumber))
                    << strFile.toStdString() << ": " << member.strKey;
            }
        }
        EXPECT_EQ(TLanguage::ReadTransVersion(strFile), 31102) << strFile.toStdString();
    }

    // The shipped file is the union of the two tables, each text as its
    // table gives it.
    const std::vector<Member>& shipped = read[ShippedPath()];
    const std::map<std::string, std::string> shippedMap = AsMap(shipped);
    std::map<std::string, std::string> joined;
    for (const QString& strSource :
         {QString(HV_STUDIO_LANG_SOURCE), QString(HV_COMPANION_LANG_SOURCE)})
    {
        for (const Member& member : read[strSource])
        {
            const auto found = shippedMap.find(member.strKey);
            ASSERT_NE(found, shippedMap.end()) << member.strKey;
            EXPECT_EQ(found->second, member.strValue) << member.strKey;
            joined.emplace(member.strKey, member.strValue);
        }
    }
    EXPECT_EQ(shippedMap, joined);

    // The program's own reader takes it whole.
    QFile file(ShippedPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    EXPECT_EQ(static_cast<size_t>(document.object().size()), shipped.size());
}

TEST(ShippedLanguageFile, JoiningRefusesRepeatedOrConflictingKeys)
{
    TempDir dir;
    const std::string strOut = dir.File("out.json");
    const std::string strOld = "{\"old\": \"kept\"}";
    struct Case
    {
        const char* szName;
        std::vector<std::string> sources;  // file contents; "" names a missing file
        bool bOk;
        std::vector<std::pair<std::string, std::string>> output;  // when ok, in order
    };
    const Case cases[] = {
        {"union in order",
         {"{\"a\": \"1\", \"-1\": \"x\"}", "{\"-1\": \"x\", \"b\": \"2 \\\"q\\\"\"}"},
         true,
         {{"a", "1"}, {"-1", "x"}, {"b", "2 \"q\""}}},
        {"one table", {"{\"-7000\": \"T\"}"}, true, {{"-7000", "T"}}},
        {"a key twice in one table", {"{\"-1\": \"x\", \"-1\": \"y\"}"}, false, {}},
        {"a key twice with the same text", {"{\"-1\": \"x\", \"-1\": \"x\"}"}, false, {}},
        {"two tables, two texts", {"{\"-1\": \"x\"}", "{\"-1\": \"y\"}"}, false, {}},
        {"not an object", {"[\"-1\", \"x\"]"}, false, {}},
        {"not JSON", {"{\"-1\": \"x\""}, false, {}},
        {"a number as text", {"{\"-1\": 5}"}, false, {}},
        {"a missing table", {"{\"-1\": \"x\"}", ""}, false, {}},
    };
    for (const Case& c : cases)
    {
        ASSERT_TRUE(WriteWholeFile(strOut, strOld));
        QStringList arguments{QString::fromStdString(strOut)};
        for (size_t i = 0; i < c.sources.size(); ++i)
        {
            const std::string strSource = dir.File("source" + std::to_string(i) + ".json");
            std::remove(strSource.c_str());
            if (!c.sources[i].empty())
            {
                ASSERT_TRUE(WriteWholeFile(strSource, c.sources[i]));
            }
            arguments << QString::fromStdString(strSource);
        }
        QProcess tool;
        tool.start(HV_MAKE_LANG_PATH, arguments);
        ASSERT_TRUE(tool.waitForFinished(60000)) << c.szName;
        EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit) << c.szName;
        EXPECT_EQ(tool.exitCode() == 0, c.bOk)
            << c.szName << ": " << tool.readAllStandardError().toStdString();
        std::vector<Member> members;
        ASSERT_TRUE(ReadMembers(QString::fromStdString(strOut), members)) << c.szName;
        if (!c.bOk)
        {
            // A refused join leaves the old file as it was.
            ASSERT_EQ(members.size(), 1u) << c.szName;
            EXPECT_EQ(members[0].strKey, "old") << c.szName;
            continue;
        }
        ASSERT_EQ(members.size(), c.output.size()) << c.szName;
        for (size_t i = 0; i < members.size(); ++i)
        {
            EXPECT_EQ(members[i].strKey, c.output[i].first) << c.szName;
            EXPECT_EQ(members[i].strValue, c.output[i].second) << c.szName;
        }
    }
}
