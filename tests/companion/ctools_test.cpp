// The message table and the folder registry.

#include <gtest/gtest.h>

#include <QJsonObject>

#include "companion/apppaths.h"
#include "companion/ctools.h"

TEST(CTools, MessagesByCodeAndKey)
{
    CTools* pTools = CTools::Instance();
    EXPECT_EQ(pTools->GetMsgByCode(-811), "Error: Printer NOT Connected.");
    EXPECT_EQ(pTools->GetMsgByCode(0), "Success.");
    EXPECT_EQ(pTools->GetMsgByCode(-2205), "");
    EXPECT_EQ(pTools->GetMsgByKey("no such key"), "no such key");
    EXPECT_EQ(pTools->GetMsgByKey("--trans version--"), "31102");
}

TEST(CTools, TimeStampsAndReplies)
{
    const QString strStamp = CTools::TimeStamp(false);
    EXPECT_EQ(strStamp.size(), 17);
    for (const QChar c : strStamp)
        EXPECT_TRUE(c.isDigit());
    EXPECT_EQ(CTools::TimeStamp(true).size(), 19);

    const QJsonObject reply = CTools::Instance()->MakeReplyJson(-508, "x");
    EXPECT_EQ(
        CTools::JsonToString(reply["reply"].toObject()),
        "{\"message\":\"Error: Communication is disconnected.\",\"other\":\"x\",\"status\":-508}");
    const QJsonObject search = CTools::Instance()->MakeSearchReplyJson(0, 255, QJsonValue());
    EXPECT_FALSE(search["reply"].toObject().contains("searchcmd"));
    EXPECT_FALSE(search["reply"].toObject().contains("result"));
    const QJsonObject found = CTools::Instance()->MakeSearchReplyJson(0, 256, 7);
    EXPECT_EQ(found["reply"].toObject()["searchcmd"].toInt(), 256);
    EXPECT_EQ(found["reply"].toObject()["result"].toInt(), 7);
}

TEST(CAppPaths, RegistryNamesAndUnsetNames)
{
    CAppPaths& paths = CAppPaths::Instance();
    EXPECT_EQ(paths.Dir("ExeData"), paths.Dir("Exe") + "/Data");
    EXPECT_EQ(paths.Dir("Home"), paths.Dir("Data") + "/Model");
    EXPECT_EQ(paths.ModelDir("Model"), paths.Dir("Home"));
    EXPECT_FALSE(paths.Dir("Temp").isEmpty());
    EXPECT_EQ(paths.Dir("never set"), "");
    EXPECT_FALSE(paths.FindCompanionExe());
    EXPECT_EQ(paths.Dir("Tesk"), "");
}
