// Cloud print profiles and bound printers of the web client against the fake
// service.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include "tests/Tools/web_fixture.h"
#include "tests/support/test_files.h"

namespace
{
constexpr const char* kSession = "Pr0f1leSes";

bool WriteText(const QString& strPath, const std::string& strText)
{
    return WriteWholeFile(strPath.toStdString(), strText);
}

// Anything but a JSON object gives an empty object, so an expected empty result needs a further
// check, as in SaveBeforeAnyDownloadWritesAnEmptyObject.
QJsonObject ParseObject(const std::string& strText)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(strText)).object();
}

// The failure the client makes up itself when a file cannot be sent. Its result is a number,
// unlike the "0" in quotes that a feedback ticket gets.
QJsonObject UploadFailure(int nResult)
{
    QJsonObject failure;
    failure.insert(QStringLiteral("result"), nResult);
    failure.insert(QStringLiteral("message"), QStringLiteral("Failed"));
    return failure;
}
}  // namespace

// Tests of the profile calls, each begun with a signed-in session. They keep two tallies:
// NextCallback() takes the callbacks one by one, and requests have to be cleared after each step,
// since ExpectQuiet() demands that both are used up.
class WebProfiles : public WebFixture
{
protected:
    void SetUp() override
    {
        WebFixture::SetUp();
        ASSERT_TRUE(m_folder.isValid());
        MakeController();
        SignIn(kSession);
    }

    QString FilePath(const char* szName) const { return m_folder.filePath(QLatin1String(szName)); }

    // The one request the fake got since the last check.
    FakeRequest OnlyRequest()
    {
        const std::vector<FakeRequest> requests = m_service.Requests();
        EXPECT_EQ(requests.size(), 1u);
        // Clearing makes the next check start from nothing; the list above is a copy and keeps the
        // request.
        m_service.ClearRequests();
        return requests.empty() ? FakeRequest() : requests[0];
    }

    // Nothing more is sent or emitted for a while.
    void ExpectQuiet()
    {
        SpinEventLoop(150);
        EXPECT_EQ(m_pRecorder->Count(), m_nSeen);
        EXPECT_EQ(m_service.RequestCount(), 0u);
    }

    // Downloads a profile that the fake keeps under the name.
    CallbackRecorder::Callback Download(const std::string& strName)
    {
        m_pController->getPrintProfile(QString::fromStdString(strName));
        // Waits for the answer, which for this call comes after it has returned.
        const CallbackRecorder::Callback reply = NextCallback();
        EXPECT_EQ(reply.type, WebController::Profile_GetFile);
        m_service.ClearRequests();
        return reply;
    }

    QTemporaryDir m_folder;
};

TEST_F(WebProfiles, UploadNames)
{
    ASSERT_TRUE(WriteText(FilePath("p.conf"), "{\"speed\":40}"));
    // One character that QString stores as two units, so a cut by length can fall into the middle
    // of it.
    const QString strPair = QStringLiteral("\U0001F600");  // two UTF-16 units
    const QString str45 = QString(45, QLatin1Char('a'));
    struct Case
    {
        QString strName;
        QString strUploaded;
    };
    // Names are cut to 46 UTF-16 units, so 47 letters lose one and 46 stay. In the third case 45 +
    // 2 + 1 = 48 units would be cut between the halves of the pair, so 45 remain; in the fourth 44
    // + 2 = 46 fits exactly and just the "b" goes.
    const std::vector<Case> cases = {
        {QString(47, QLatin1Char('n')), QString(46, QLatin1Char('n'))},
        {QString(46, QLatin1Char('m')), QString(46, QLatin1Char('m'))},
        // The 46th unit begins a pair: the pair goes whole.
        {str45 + strPair + QStringLiteral("b"), str45},
        // The pair ends at the 46th unit: it stays.
        {QString(44, QLatin1Char('a')) + strPair + QStringLiteral("b"),
         QString(44, QLatin1Char('a')) + strPair},
    };
    for (const Case& c : cases)
    {
        m_pController->updatePrintProfile(FilePath("p.conf"), c.strName);
        const CallbackRecorder::Callback change = NextCallback();
        EXPECT_EQ(change.type, WebController::Profile_UpdateFile);
        // A successful upload makes the client ask for the list by itself, which accounts for the
        // second callback and the second request.
        EXPECT_EQ(NextCallback().type, WebController::Profile_GetFilesList);
        const std::vector<FakeRequest> requests = m_service.Requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(QString::fromStdString(requests[0].Field("profileName")), c.strUploaded);
        m_service.ClearRequests();
    }
    // The four shortened names all differ, so each upload has to have made a profile of its own.
    EXPECT_EQ(m_service.Profiles(kSession).size(), cases.size());
}

TEST_F(WebProfiles, UploadOfAFileUrlUnderItsOwnName)
{
    ASSERT_TRUE(
        WriteText(FilePath("PLA.conf"), "{\n  \"name\" : \"PLA \xC3\xA9\",\n  \"speed\": 40\n}\n"));
    // With an empty name the profile is called after the file, extension included: PLA.conf.
    m_pController->updatePrintProfile(QUrl::fromLocalFile(FilePath("PLA.conf")).toString(),
                                      QString());
    EXPECT_EQ(NextCallback().type, WebController::Profile_UpdateFile);
    EXPECT_EQ(NextCallback().type, WebController::Profile_GetFilesList);
    const std::vector<FakeRequest> requests = m_service.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].strApiName, "addOrUpdatePrintProfile");
    EXPECT_EQ(requests[0].FieldNames(),
              (std::vector<std::string>{"apiName", "profileName", "profileString", "tranId"}));
    EXPECT_EQ(requests[0].Field("profileName"), "PLA.conf");
    // The file is parsed and written anew without blanks and line breaks, not sent byte for byte.
    // The letter outside ASCII stays as UTF-8.
    EXPECT_EQ(requests[0].Field("profileString"), "{\"name\":\"PLA \xC3\xA9\",\"speed\":40}");
    EXPECT_EQ(requests[0].Field("tranId"), kSession);
    EXPECT_EQ(m_service.Profiles(kSession).count("PLA.conf"), 1u);
}

TEST_F(WebProfiles, UploadSendsOnlyAnObject)
{
    ASSERT_TRUE(WriteText(FilePath("array.conf"), "[{\"speed\":40}]"));
    ASSERT_TRUE(WriteText(FilePath("words.conf"), "plain words"));
    ASSERT_TRUE(QDir(m_folder.path()).mkdir(QStringLiteral("folder.conf")));
    // A file that can be read but holds no JSON object gives -102, an array included; a path that
    // cannot be read as a file gives -207, whether it does not exist or is a folder.
    const std::vector<std::pair<const char*, int>> cases = {
        {"array.conf", -102},
        {"words.conf", -102},
        {"missing.conf", -207},
        {"folder.conf", -207},
    };
    for (const auto& c : cases)
    {
        m_pController->updatePrintProfile(FilePath(c.first), QStringLiteral("name"));
        // Told at once, inside the call.
        ASSERT_EQ(m_pRecorder->Count(), m_nSeen + 1) << c.first;
        const CallbackRecorder::Callback failure = NextCallback();
        EXPECT_EQ(failure.type, WebController::Profile_UpdateFile) << c.first;
        EXPECT_EQ(failure.Object(), UploadFailure(c.second)) << qPrintable(failure.strData);
        ExpectQuiet();
    }
    EXPECT_TRUE(m_service.Profiles(kSession).empty());
}

TEST_F(WebProfiles, UploadWhileSignedOutSendsNothing)
{
    // A valid file, so that being signed out is the one reason left for not sending it.
    ASSERT_TRUE(WriteText(FilePath("p.conf"), "{}"));
    m_service.ScriptApi("logout", "{\"result\":0}");
    m_pController->userLogout();
    // Takes the callback of the sign-out; ExpectQuiet() would count it otherwise. The requests are
    // cleared for the same reason.
    NextCallback();
    m_service.ClearRequests();
    // Unlike a bad file, this is not even reported to the interface.
    m_pController->updatePrintProfile(FilePath("p.conf"), QStringLiteral("p"));
    ExpectQuiet();
}

TEST_F(WebProfiles, ChangeReplies)
{
    ASSERT_TRUE(WriteText(FilePath("p.conf"), "{\"speed\":40}"));
    struct Case
    {
        const char* szApi;
        const char* szReply;  // empty: the fake's own answer, a success
        const char* szMessage;
    };
    // The order matters: the first case stores "Fine" and the second deletes it, so the lists that
    // follow read ["Fine"] and []. Both come before the scripts that replace the fake's own
    // answers. Result 1 gives the message about the name for a deletion too.
    const std::vector<Case> cases = {
        {"addOrUpdatePrintProfile", "", nullptr},
        {"delPrintProfile", "", nullptr},
        {"addOrUpdatePrintProfile", "{\"result\":1}", "The Profile name is too long"},
        {"delPrintProfile", "{\"result\":1}", "The Profile name is too long"},
        {"addOrUpdatePrintProfile", "{\"result\":5}", "Failed"},
        {"delPrintProfile", "{\"result\":5}", "Failed"},
    };
    for (const Case& c : cases)
    {
        const bool bUpload = std::string(c.szApi) == "addOrUpdatePrintProfile";
        if (*c.szReply)
            m_service.ScriptApi(c.szApi, c.szReply);
        if (bUpload)
            m_pController->updatePrintProfile(FilePath("p.conf"), QStringLiteral("Fine"));
        else
            m_pController->delPrintProfile(QStringLiteral("Fine"));
        const CallbackRecorder::Callback change = NextCallback();
        EXPECT_EQ(change.type,
                  bUpload ? WebController::Profile_UpdateFile : WebController::Profile_DelFile);
        const QJsonObject reply = change.Object();
        if (c.szMessage)
        {
            // The reply gets a message the service did not send, chosen by the result: 1 for the
            // name, 5 for a plain failure.
            EXPECT_EQ(reply.value(QStringLiteral("message")).toString().toStdString(), c.szMessage);
            // One request means that a refused change is not followed by a new list. It also
            // clears the requests, which the next check needs.
            EXPECT_EQ(OnlyRequest().strApiName, c.szApi);
            ExpectQuiet();
            continue;
        }
        // A success adds nothing and is followed by the fresh list.
        EXPECT_FALSE(reply.contains(QStringLiteral("message"))) << qPrintable(change.strData);
        const CallbackRecorder::Callback list = NextCallback();
        EXPECT_EQ(list.type, WebController::Profile_GetFilesList);
        // The list is a string that holds JSON, not an array inside the reply.
        EXPECT_EQ(list.Object().value(QStringLiteral("profiles")).toString(),
                  bUpload ? QStringLiteral("[\"Fine\"]") : QStringLiteral("[]"));
        EXPECT_EQ(m_service.ApiNames(), (std::vector<std::string>{c.szApi, "listPrintProfiles"}));
        m_service.ClearRequests();
    }
}

TEST_F(WebProfiles, DownloadThenSave)
{
    const std::string strProfile = "{\"name\":\"PETG \xC3\xA9\",\"layers\":[0.1,0.2],\"speed\":40}";
    m_service.SetProfile(kSession, "PETG", strProfile);
    const CallbackRecorder::Callback reply = Download("PETG");
    const QJsonObject object = reply.Object();
    EXPECT_EQ(object.value(QStringLiteral("result")).toInt(-1), 0);
    // The interface gets the profile's text exactly as the service sent it; the new layout applies
    // to the saved file alone.
    EXPECT_EQ(object.value(QStringLiteral("profileString")).toString().toStdString(), strProfile);
    EXPECT_FALSE(object.contains(QStringLiteral("message")));

    const QString strSaved = FilePath("PETG.conf");
    // Takes just a path: what is written is the profile from the last good download, so a download
    // has to come first.
    m_pController->saveProfile(QUrl::fromLocalFile(strSaved).toString());
    const std::string strWritten = ReadWholeFile(strSaved.toStdString());
    // Compared as objects, because the file is laid out anew; the next line then checks the
    // indentation by four blanks.
    EXPECT_EQ(ParseObject(strWritten), ParseObject(strProfile)) << strWritten;
    EXPECT_NE(strWritten.find("\n    \"speed\": 40"), std::string::npos) << strWritten;
    // A save that worked says nothing.
    ExpectQuiet();
    // A plain path does as well, and replaces what is there.
    ASSERT_TRUE(WriteText(FilePath("old.conf"), "old"));
    m_pController->saveProfile(FilePath("old.conf"));
    EXPECT_EQ(ReadWholeFile(FilePath("old.conf").toStdString()), strWritten);
}

TEST_F(WebProfiles, DownloadWithoutAProfileIsAFailure)
{
    m_service.SetProfile(kSession, "Good", "{\"speed\":40}");
    // A good download first, so that there is a profile the failed ones below could wrongly
    // replace.
    Download("Good");
    // A result of 0 is not enough: without a string that holds a JSON object it is turned into
    // -102. The service's own failure keeps its number, as the 5 does, even though the "{}" beside
    // it would be a valid profile.
    const std::vector<std::pair<const char*, int>> cases = {
        {"{\"result\":0,\"profileString\":\"[1,2]\"}", -102},
        {"{\"result\":0,\"profileString\":\"plain words\"}", -102},
        {"{\"result\":0,\"profileString\":{\"speed\":1}}", -102},
        {"{\"result\":0}", -102},
        {"{\"result\":5,\"profileString\":\"{}\"}", 5},
    };
    for (const auto& c : cases)
    {
        m_service.ScriptApi("getPrintProfile", c.first);
        const QJsonObject reply = Download("Other").Object();
        EXPECT_EQ(reply.value(QStringLiteral("result")).toInt(), c.second) << c.first;
        EXPECT_EQ(reply.value(QStringLiteral("message")).toString(), QStringLiteral("Failed"))
            << c.first;
    }
    // The profile that did arrive is still the one saved.
    m_pController->saveProfile(FilePath("saved.conf"));
    EXPECT_EQ(ParseObject(ReadWholeFile(FilePath("saved.conf").toStdString())),
              ParseObject("{\"speed\":40}"));
}

TEST_F(WebProfiles, SaveBeforeAnyDownloadWritesAnEmptyObject)
{
    m_pController->saveProfile(FilePath("empty.conf"));
    const std::string strWritten = ReadWholeFile(FilePath("empty.conf").toStdString());
    // Needed beside the comparison below, which would also pass for an empty or broken file.
    EXPECT_TRUE(QJsonDocument::fromJson(QByteArray::fromStdString(strWritten)).isObject());
    EXPECT_EQ(ParseObject(strWritten), QJsonObject());
    ExpectQuiet();
}

TEST_F(WebProfiles, SaveThatCannotBeWrittenIsReported)
{
    const QString strMissing = FilePath("missing/profile.conf");
    // Three ways to fail: a folder that does not exist, no path at all, and a path that is a
    // folder itself.
    for (const QString& strPath : {strMissing, QString(), m_folder.path()})
    {
        m_pController->saveProfile(strPath);
        ASSERT_EQ(m_pRecorder->Count(), m_nSeen + 1) << qPrintable(strPath);
        const CallbackRecorder::Callback failure = NextCallback();
        // A failed save comes with the type Undef and not with one of the profile types.
        EXPECT_EQ(failure.type, WebController::Undef);
        EXPECT_EQ(failure.Object(), FailureObject(QStringLiteral("Failed to save the profile")));
    }
    EXPECT_FALSE(QFileInfo::exists(strMissing));
    // The client does not create the folder that is lacking on the way to the file.
    EXPECT_FALSE(QFileInfo::exists(FilePath("missing")));
    // Nothing was left behind in the folder either.
    EXPECT_TRUE(QDir(m_folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

using WebDevices = WebFixture;

TEST_F(WebDevices, BindAndUnbindAreFollowedByTheList)
{
    MakeController();
    SignIn();
    FakeReply bound;
    // The odd blanks are the point: together with bRaw they let the test see whether the reply is
    // passed on byte for byte or written anew.
    bound.strBody = "{ \"apiName\" : \"bindDevice\", \"result\" : 0 }";
    bound.bRaw = true;
    m_service.ScriptApi("bindDevice", bound);
    m_service.SetDevices({"880011"});

    // The second argument turns the call round: true binds the printer, and leaving it out, as
    // further down, unbinds it.
    m_pController->unBindDevice(QStringLiteral("880022"), true);
    const CallbackRecorder::Callback bind = NextCallback();
    EXPECT_EQ(bind.type, WebController::Account_BindDevice);
    EXPECT_EQ(bind.strData.toStdString(), bound.strBody);
    const CallbackRecorder::Callback list = NextCallback();
    EXPECT_EQ(list.type, WebController::Account_GetDeviceList);
    // The list is asked for after the change and not beside it, so that it can show the new state.
    EXPECT_EQ(m_service.ApiNames(), (std::vector<std::string>{"bindDevice", "getMyDeviceList"}));
    std::vector<FakeRequest> requests = m_service.Requests();
    EXPECT_EQ(requests[0].Field("sn"), "880022");
    EXPECT_EQ(requests[0].strPath, "/ferrule/api");
    m_service.ClearRequests();

    // Unbinds the printer set up above. The scripted bind reply added nothing to the fake's list,
    // so 880011 is its one entry and the list is empty afterwards.
    m_pController->unBindDevice(QStringLiteral("880011"));
    EXPECT_EQ(NextCallback().type, WebController::Account_unBindDevice);
    const CallbackRecorder::Callback after = NextCallback();
    EXPECT_EQ(after.type, WebController::Account_GetDeviceList);
    EXPECT_EQ(m_service.ApiNames(), (std::vector<std::string>{"unbindDevice", "getMyDeviceList"}));
    requests = m_service.Requests();
    EXPECT_EQ(requests[0].FieldNames(), (std::vector<std::string>{"apiName", "sn", "tranId"}));
    EXPECT_EQ(requests[0].Field("sn"), "880011");
    EXPECT_TRUE(m_service.Devices().empty());
    // The fake's list, as it sent it: nothing is rewritten.
    EXPECT_EQ(after.strData,
              QStringLiteral("{\"apiName\":\"getMyDeviceList\",\"devices\":[],\"result\":0}"));
}
