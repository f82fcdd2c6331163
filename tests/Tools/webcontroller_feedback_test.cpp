// Feedback tickets and crash reports of the web client, checked through the
// parts that the fake service recorded.

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <set>

#include "Tools/rvsystem.h"
#include "Tools/rvtools.h"
#include "tests/Tools/web_fixture.h"
#include "tests/support/test_files.h"

namespace
{
// The five entries of the form. The controller adds seven parts of its own, so a plain ticket
// without pictures or session arrives with 5 + 7 = 12 parts, the number the tests below count on.
QVariantMap Ticket()
{
    QVariantMap param;
    param.insert(QStringLiteral("subject"), QStringLiteral("Nozzle clogs"));
    param.insert(QStringLiteral("e_mail"), QStringLiteral("kim@example.com"));
    // The letter outside ASCII lets a test check the encoding: it has to arrive as the two UTF-8
    // bytes C3 A9.
    param.insert(QStringLiteral("description"), QStringLiteral("After 20 min \u00E9"));
    param.insert(QStringLiteral("sn"), QStringLiteral("880011"));
    param.insert(QStringLiteral("problem_type"), QStringLiteral("print"));
    return param;
}

std::vector<std::string> PartNames(const FakeRequest& request)
{
    std::vector<std::string> names;
    for (const FakePart& part : request.parts)
        names.push_back(part.strName);
    return names;
}

// The pointer leads into the request's own parts and must not outlive the request. With a
// temporary request, as in SessionOnlyWhileSignedIn, it is good for nothing more than a comparison
// with null.
const FakePart* FindPart(const FakeRequest& request, const std::string& strName)
{
    for (const FakePart& part : request.parts)
    {
        if (part.strName == strName)
            return &part;
    }
    return nullptr;
}

std::string PartText(const FakeRequest& request, const std::string& strName)
{
    const FakePart* pPart = FindPart(request, strName);
    return pPart ? pPart->strContent : std::string("<none>");
}
}  // namespace

// Tests of the blocking ticket call. Send() makes the call and gives back what the service
// received; Outcome() then takes what the interface was told. Each ticket needs its Outcome()
// before the next one, because that check counts exactly one new callback.
class WebFeedback : public WebFixture
{
protected:
    void SetUp() override
    {
        WebFixture::SetUp();
        ASSERT_TRUE(m_folder.isValid());
    }

    // Returns the path to put into "imgfiles". The check is an EXPECT because an ASSERT cannot
    // stand in a function that returns a value.
    QString Picture(const char* szName, const std::string& strBytes)
    {
        const QString strPath = m_folder.filePath(QLatin1String(szName));
        EXPECT_TRUE(WriteWholeFile(strPath.toStdString(), strBytes));
        return strPath;
    }

    // Sends the ticket and returns the one request the fake got.
    FakeRequest Send(const QVariantMap& param)
    {
        // Sign-in and earlier tickets have left requests of their own; without this the count of
        // one below would include them.
        m_service.ClearRequests();
        m_pController->feedback_SendNormal(param);
        // The call comes back only once the ticket is answered or given up, so the requests can be
        // read here without waiting.
        const std::vector<FakeRequest> requests = m_service.Requests();
        EXPECT_EQ(requests.size(), 1u);
        // The EXPECT above does not stop the test, so an empty list has to be caught before the
        // first entry is read.
        return requests.empty() ? FakeRequest() : requests[0];
    }

    // The one outcome of the last ticket, emitted before the call returned.
    QJsonObject Outcome()
    {
        // Checked before NextCallback() takes the entry: the count must already be one higher,
        // which shows that the callback came during the call and not from a later turn of the
        // event loop.
        EXPECT_EQ(m_pRecorder->Count(), m_nSeen + 1);
        const CallbackRecorder::Callback outcome = NextCallback();
        EXPECT_EQ(outcome.type, WebController::Help_FeedBack);
        // Gives a second, unwanted callback 100 ms to turn up. NextCallback() has moved m_nSeen on
        // by one, so the count must now equal it.
        SpinEventLoop(100);
        EXPECT_EQ(m_pRecorder->Count(), m_nSeen);
        return outcome.Object();
    }

    QTemporaryDir m_folder;
};

TEST_F(WebFeedback, TextPartsInOrderThenPictures)
{
    MakeController();
    QVariantMap param = Ticket();
    param.insert(QStringLiteral("imgfiles"),
                 QVariantList{Picture("a.jpg", "JPEG-A"), Picture("b.jpg", "JPEG-BB")});
    const FakeRequest request = Send(param);
    EXPECT_EQ(request.strMethod, "POST");
    EXPECT_EQ(request.strPath, "/kestrel/api");
    // rfind() with position 0 can match only at the very start, which makes this a test for a
    // prefix. What follows the last "&" is left open, as it holds a random value.
    EXPECT_EQ(request.strTarget.rfind("/kestrel/api?apiName=createTicket&", 0), 0u)
        << request.strTarget;
    EXPECT_EQ(request.strContentType.rfind("multipart/form-data; boundary=", 0), 0u);
    // The text parts come in the order of their keys, as QVariantMap sorts them, with the
    // controller's own fields merged in. The pictures follow, and "imgfiles" itself is not a part.
    EXPECT_EQ(PartNames(request),
              (std::vector<std::string>{"client_type", "description", "e_mail", "graphic",
                                        "gui_version", "printer_type", "problem_type", "sn",
                                        "software_type", "software_version", "subject",
                                        "system_version", "file1", "file2"}));
    // Covers the text parts, 0 to 11 of 14. Written as i + 2 < size() because size() - 2 would
    // wrap to a huge number for a request with fewer than two parts.
    for (size_t i = 0; i + 2 < request.parts.size(); ++i)
    {
        EXPECT_EQ(request.parts[i].strContentType, "") << request.parts[i].strName;
        EXPECT_EQ(request.parts[i].strFileName, "") << request.parts[i].strName;
    }
    EXPECT_EQ(PartText(request, "subject"), "Nozzle clogs");
    EXPECT_EQ(PartText(request, "description"), "After 20 min \xC3\xA9");
    EXPECT_EQ(PartText(request, "system_version"), RVSystem::GetOSName().toStdString());
    // The twelve text parts take the indexes 0 to 11, so file1 is at 12 and file2 at 13.
    const FakePart& first = request.parts[12];
    EXPECT_EQ(first.strContentType, "image/jpeg");
    EXPECT_EQ(first.strContent, "JPEG-A");
    // "JPEG-BB" has 7 bytes; the other picture has 6, so swapped contents would show.
    EXPECT_EQ(request.parts[13].Length(), 7u);
    EXPECT_EQ(Outcome().value(QStringLiteral("result")).toString(), QStringLiteral("0"));
}

TEST_F(WebFeedback, FixedFieldsReplaceTheMapsEntries)
{
    MakeController();
    QVariantMap param = Ticket();
    // The value each part must have in the end, whatever the map says. "system_version" is kept
    // out of the table because its value depends on the machine that runs the test.
    const std::vector<std::pair<const char*, const char*>> fixed = {
        {"client_type", "Mac"},        {"graphic", "01001"},       {"software_type", "zeno"},
        {"software_version", "2.6.4"}, {"printer_type", "Zeno E"}, {"gui_version", "unknown"},
    };
    for (const auto& field : fixed)
        param.insert(QLatin1String(field.first), QStringLiteral("mine"));
    param.insert(QStringLiteral("system_version"), QStringLiteral("mine"));
    const FakeRequest request = Send(param);
    for (const auto& field : fixed)
        EXPECT_EQ(PartText(request, field.first), field.second) << field.first;
    EXPECT_EQ(PartText(request, "system_version"), RVSystem::GetOSName().toStdString());
    // Still 5 + 7 parts: the map's entries were replaced and not sent a second time beside the
    // fixed ones.
    EXPECT_EQ(request.parts.size(), 12u);
    // Called for its checks alone; it also takes the callback, so that none is left over.
    Outcome();
}

TEST_F(WebFeedback, SessionOnlyWhileSignedIn)
{
    MakeController();
    // A "tran_id" of the map is no session: it is never sent as one.
    QVariantMap param = Ticket();
    // The entry stays in the map for the second ticket too, so that one also shows the real
    // session winning over it.
    param.insert(QStringLiteral("tran_id"), QStringLiteral("forged1234"));
    EXPECT_EQ(FindPart(Send(param), "tran_id"), nullptr);
    Outcome();
    SignIn("T1cketSess");
    const FakeRequest request = Send(param);
    EXPECT_EQ(PartText(request, "tran_id"), "T1cketSess");
    EXPECT_EQ(PartNames(request).back(), "tran_id");
    Outcome();
}

// A picture's part is numbered by its place in the list, not by how many were sent: gone.jpg would
// be file1, so b.jpg stays file2 and c.jpg stays file3.
TEST_F(WebFeedback, MissingPicturesAreSkippedButKeepTheirNumber)
{
    MakeController();
    QVariantMap param = Ticket();
    const QString strB = Picture("b.jpg", "BBBB");
    const QString strC = Picture("c.jpg", "CCCCCC");
    // QML's file dialogs give URLs; a plain path works too.
    param.insert(QStringLiteral("imgfiles"),
                 QVariantList{m_folder.filePath(QStringLiteral("gone.jpg")),
                              QUrl::fromLocalFile(strB), strC});
    const FakeRequest request = Send(param);
    // Has to stop the test on failure, because size() - 2 below would wrap for a shorter list.
    ASSERT_GE(request.parts.size(), 2u);
    const FakePart& second = request.parts[request.parts.size() - 2];
    const FakePart& third = request.parts.back();
    EXPECT_EQ(second.strName, "file2");
    EXPECT_EQ(third.strName, "file3");
    EXPECT_EQ(FindPart(request, "file1"), nullptr);
    EXPECT_EQ(second.strContent, "BBBB");
    EXPECT_EQ(third.strContent, "CCCCCC");
    EXPECT_EQ(second.strFileName.rfind("pic", 0), 0u);
    // The file names sent are made up by the client and start with "pic", so they have to differ
    // from each other even though they no longer show the original names.
    EXPECT_NE(second.strFileName, third.strFileName);
    // A skipped picture does not fail the ticket, but the user is told its full path.
    EXPECT_TRUE(m_pMessages->Contains(QStringLiteral("文件不存在：") +
                                      m_folder.filePath(QStringLiteral("gone.jpg"))));
    Outcome();
}

TEST_F(WebFeedback, PictureNamesAreUniqueWithinATicket)
{
    // A seed under which the numbers drawn for the pictures repeat (most
    // seeds do: 40 draws from 999 numbers repeat more often than not).
    constexpr int kPictures = 40;
    // Replays the draws the controller is going to make for this seed. It has to take the same
    // values in the same order: one for the address, then one for each picture. If the
    // controller's draws change, this must change with them, or the seed found no longer forces a
    // repeat.
    const auto repeats = [](uint32_t nSeed)
    {
        RVTools::SeedRandom(nSeed);
        RVTools::RandomNumberString();  // the ticket's address takes one value first
        std::set<int> drawn;
        bool bRepeat = false;
        for (int i = 0; i < kPictures; ++i)
            bRepeat |= !drawn.insert(RVTools::RandomInt(0, 999)).second;
        return bRepeat;
    };
    uint32_t nSeed = 1;
    // 40 draws form 780 pairs over 999 numbers, which makes a repeat about 54% likely for a seed.
    // The search therefore ends after a few seeds, and the limit of 1000 merely keeps it from
    // running forever.
    while (nSeed < 1000 && !repeats(nSeed))
        ++nSeed;
    ASSERT_LT(nSeed, 1000u);

    MakeController();
    // The same file is listed 40 times, so nothing about the pictures themselves could make their
    // names differ.
    const QString strPicture = Picture("p.jpg", "P");
    QVariantList pictures;
    for (int i = 0; i < kPictures; ++i)
        pictures.append(strPicture);
    QVariantMap param = Ticket();
    param.insert(QStringLiteral("imgfiles"), pictures);
    // Seeded again right before the ticket, since the search has moved the generator on and the
    // setup may have drawn from it too.
    RVTools::SeedRandom(nSeed);
    const FakeRequest request = Send(param);
    std::set<std::string> names;
    for (const FakePart& part : request.parts)
    {
        if (part.strName.rfind("file", 0) != 0)
            continue;
        EXPECT_TRUE(names.insert(part.strFileName).second) << part.strFileName;
        // Drops the three letters "pic"; stoi() then reads digits up to the first other character,
        // so a name that starts with "pic417" gives 417.
        const int nNumber = std::stoi(part.strFileName.substr(3));
        EXPECT_GE(nNumber, 0);
        EXPECT_LE(nNumber, 998);
    }
    // Counts the names as well, because the checks inside the loop would pass unnoticed if no
    // picture had been sent at all.
    EXPECT_EQ(names.size(), static_cast<size_t>(kPictures));
    Outcome();
}

TEST_F(WebFeedback, AnUnreadablePictureAbandonsTheTicket)
{
    // A folder stands in for a file that cannot be read (the tests may run
    // as root); a FIFO would block the interface if it were opened.
    MakeController();
    const QString strFolder = m_folder.filePath(QStringLiteral("folder.jpg"));
    ASSERT_TRUE(QDir().mkdir(strFolder));
    const QString strFifo = m_folder.filePath(QStringLiteral("fifo.jpg"));
    // Opening a FIFO for reading waits until somebody opens it for writing, which nobody does
    // here. A client that opened it would hang this test instead of failing it.
    ASSERT_EQ(mkfifo(QFile::encodeName(strFifo).constData(), 0600), 0);
    for (const QString& strPath : {strFolder, strFifo})
    {
        QVariantMap param = Ticket();
        // The first picture is good and the second is not: the whole ticket has to be dropped, not
        // just the bad picture. A path that does not exist is treated differently, it is merely
        // skipped.
        param.insert(QStringLiteral("imgfiles"), QVariantList{Picture("a.jpg", "A"), strPath});
        // Called directly because Send() expects exactly one request to arrive, and here there
        // must be none.
        m_pController->feedback_SendNormal(param);
        EXPECT_EQ(Outcome(), FailureObject(QStringLiteral("Failed to open a picture")));
        EXPECT_EQ(m_service.RequestCount(), 0u);
        EXPECT_TRUE(m_pMessages->Contains(QStringLiteral("打开文件 失败：") + strPath));
    }
}

// A number and a truth value are neither converted to text nor left out: their parts are sent with
// no content.
TEST_F(WebFeedback, ValuesThatAreNoTextGiveEmptyParts)
{
    MakeController();
    QVariantMap param = Ticket();
    param.insert(QStringLiteral("count"), 3);
    param.insert(QStringLiteral("flag"), true);
    const FakeRequest request = Send(param);
    // Stops the test if the part is absent, since the next line reads through the pointer.
    ASSERT_NE(FindPart(request, "count"), nullptr);
    EXPECT_EQ(FindPart(request, "count")->Length(), 0u);
    EXPECT_EQ(PartText(request, "flag"), "");
    Outcome();
}

TEST_F(WebFeedback, OutcomeOfASuccess)
{
    m_service.ScriptApi("createTicket", "{\"result\":\"0\",\"ticketId\":41}");
    MakeController();
    // The reply scripted above holds no "apiName", yet the outcome has to show one; "ticketId" has
    // to come through as the number it was.
    Send(Ticket());
    const QJsonObject outcome = Outcome();
    EXPECT_EQ(outcome.value(QStringLiteral("ticketId")).toInt(), 41);
    EXPECT_EQ(outcome.value(QStringLiteral("apiName")).toString(), QStringLiteral("createTicket"));
}

TEST_F(WebFeedback, OutcomeOfATimeOutAndOfAFailure)
{
    FakeReply late;
    late.nDelayMs = 5000;
    m_service.ScriptApi("createTicket", late);
    WebControllerOptions options = OptionsFor(m_service.BaseUrl());
    // Far shorter than the reply's delay of 5000 ms, so the wait ends by its own limit after 200
    // ms.
    options.nBlockingTimeoutMs = 200;
    MakeController(std::move(options));
    Send(Ticket());
    EXPECT_EQ(Outcome(), NetworkFailureObject());

    FakeReply error;
    error.nStatus = 500;
    // The same controller is used again after the time-out, which shows that the abandoned ticket
    // does not block the next one.
    m_service.ScriptApi("createTicket", error);
    Send(Ticket());
    EXPECT_EQ(Outcome(), NetworkFailureObject());

    MakeController(OptionsFor(ClosedBase()));
    // Nothing listens at this address, so no request reaches the fake and Send() with its count of
    // one would not fit.
    m_pController->feedback_SendNormal(Ticket());
    EXPECT_EQ(Outcome(), NetworkFailureObject());
}

TEST_F(WebFeedback, ASecondTicketWhileOneWaits)
{
    FakeReply slow;
    slow.strBody = "{\"result\":\"0\"}";
    slow.nDelayMs = 500;
    m_service.ScriptApi("createTicket", slow);
    MakeController();
    size_t nInnerAnswers = 0;
    QString strInner;
    // Fires 100 ms into the 500 ms wait of the first ticket. That works because the blocking call
    // runs an event loop while it waits, and for the same reason a user can start a second ticket
    // then. The captured locals are still alive, as the outer call has not returned yet.
    QTimer::singleShot(100,
                       [&]
                       {
                           // The counts before and after the inner call show that the refusal came
                           // inside it, and not when the first ticket was done.
                           const size_t nBefore = m_pRecorder->Count();
                           m_pController->feedback_SendNormal(Ticket());
                           nInnerAnswers = m_pRecorder->Count() - nBefore;
                           if (nInnerAnswers == 1)
                               strInner = m_pRecorder->Last().strData;
                       });
    m_pController->feedback_SendNormal(Ticket());
    EXPECT_EQ(nInnerAnswers, 1u);
    EXPECT_EQ(QJsonDocument::fromJson(strInner.toUtf8()).object(), NetworkFailureObject());
    // The refusal of the inner ticket comes first, at index 0; the success of the outer one
    // follows at index 1.
    ASSERT_EQ(m_pRecorder->Count(), 2u);
    EXPECT_EQ(m_pRecorder->Callbacks()[1].Object().value(QStringLiteral("result")).toString(),
              QStringLiteral("0"));
    // The second ticket was turned away before anything was sent.
    EXPECT_EQ(m_service.RequestCount(), 1u);
}

TEST_F(WebFeedback, ControllerClosedDuringTheWait)
{
    FakeReply late;
    late.nDelayMs = 5000;
    m_service.ScriptApi("createTicket", late);
    // Made with new rather than MakeController(), because the timer deletes it in the middle of
    // its own call and nothing else may delete it again.
    auto* pController = new WebController(OptionsFor(m_service.BaseUrl()));
    int nAnswers = 0;
    QObject::connect(pController, &WebController::signal_callback_result,
                     [&nAnswers](WebController::RequestType, const QString&) { ++nAnswers; });
    // Runs in the event loop inside feedback_SendNormal(). That function has to notice that its
    // object is gone and return without touching a member or emitting a signal. The pointer must
    // not be used after the call.
    QTimer::singleShot(100, [pController] { delete pController; });
    pController->feedback_SendNormal(Ticket());
    EXPECT_EQ(nAnswers, 0);
}

// Tests of the crash upload over a dump folder of their own and with a stopped clock. The folder's
// path is set before the controller is made, but the folder itself appears only with the first
// Dump().
class WebCrashReport : public WebFixture
{
protected:
    void SetUp() override
    {
        WebFixture::SetUp();
        ASSERT_TRUE(m_folder.isValid());
        m_strCrashes = m_folder.filePath(QStringLiteral("crashes"));
        WebControllerOptions options = OptionsFor(m_service.BaseUrl());
        options.strCrashFolder = m_strCrashes;
        // A fixed time makes the description predictable down to the millisecond: 9:08:07 and 6 ms
        // has to appear as 09:08:07.006.
        options.clock = [] { return QDateTime(QDate(2024, 3, 5), QTime(9, 8, 7, 6)); };
        MakeController(std::move(options));
    }

    // An ASSERT in a helper leaves just the helper; the test goes on, marked as failed.
    void Dump(const char* szName, const std::string& strBytes)
    {
        ASSERT_TRUE(QDir().mkpath(m_strCrashes));
        ASSERT_TRUE(WriteWholeFile(QDir(m_strCrashes).filePath(QLatin1String(szName)).toStdString(),
                                   strBytes));
    }

    QTemporaryDir m_folder;
    QString m_strCrashes;
};

TEST_F(WebCrashReport, OneTicketWithTheFirstDump)
{
    // Written in the reverse order of the names, so that sorting by name and sorting by age would
    // pick different dumps.
    Dump("b.dmp", "second dump");
    Dump("a.dmp", "first dump");
    Dump("notes.txt", "not a dump");
    EXPECT_EQ(m_pController->CrashDumps(),
              (QStringList{QStringLiteral("a.dmp"), QStringLiteral("b.dmp")}));
    EXPECT_TRUE(m_pController->UploadCrashReport());
    const std::vector<FakeRequest> requests = m_service.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const FakeRequest& request = requests[0];
    EXPECT_EQ(request.strTarget.rfind("/kestrel/api?apiName=createTicket&", 0), 0u);
    // Fewer fields than a feedback ticket: those about the printer, the graphics and the user's
    // problem are not part of it, and the mail address is the one from the settings.
    EXPECT_EQ(PartNames(request),
              (std::vector<std::string>{"client_type", "description", "e_mail", "software_type",
                                        "software_version", "subject", "system_version", "file1"}));
    EXPECT_EQ(PartText(request, "client_type"), "Windows");
    EXPECT_EQ(PartText(request, "software_version"), "0.0.0.1");
    EXPECT_EQ(PartText(request, "software_type"), "zeno");
    EXPECT_EQ(PartText(request, "e_mail"),
              WebServiceSettings::Defaults().strCrashMailbox.toStdString());
    EXPECT_EQ(PartText(request, "description"), "crash 2024-03-05T09:08:07.006");
    const std::string strSubject = PartText(request, "subject");
    EXPECT_EQ(strSubject.rfind("Crash Windows 0.0.0.1", 0), 0u) << strSubject;
    EXPECT_NE(strSubject.find(RVSystem::GetOSName().toStdString()), std::string::npos);
    const FakePart& file = request.parts.back();
    // The dump is sent under a fixed name, whatever it is called in the folder; that it is a.dmp
    // can be told from its content alone.
    EXPECT_EQ(file.strFileName, "crash.dmp");
    EXPECT_EQ(file.strContentType, "text");
    EXPECT_EQ(file.strContent, "first dump");
    // Nothing of it reaches the interface.
    EXPECT_EQ(m_pRecorder->Count(), 0u);
}

TEST_F(WebCrashReport, WithoutDumpsNothingIsSent)
{
    EXPECT_TRUE(m_pController->CrashDumps().isEmpty());
    EXPECT_FALSE(m_pController->UploadCrashReport());
    // Deleting reports false when there was nothing to delete, just as uploading does when there
    // was nothing to send.
    EXPECT_FALSE(m_pController->DeleteCrashDumps());
    // The checks so far ran with no folder at all; from here on it exists but is empty, which has
    // to give the same answer.
    ASSERT_TRUE(QDir().mkpath(m_strCrashes));
    EXPECT_FALSE(m_pController->UploadCrashReport());
    EXPECT_EQ(m_service.RequestCount(), 0u);
}

TEST_F(WebCrashReport, DeletingRemovesOnlyTheDumps)
{
    Dump("a.dmp", "1");
    Dump("b.dmp", "2");
    Dump("notes.txt", "3");
    EXPECT_TRUE(m_pController->DeleteCrashDumps());
    // The full list of what is left shows both that the dumps are gone and that the other file was
    // spared.
    EXPECT_EQ(QDir(m_strCrashes).entryList(QDir::Files), QStringList{QStringLiteral("notes.txt")});
    EXPECT_FALSE(m_pController->DeleteCrashDumps());
}
