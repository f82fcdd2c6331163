// The update check, the news banner and the tutorial videos of the web
// client against the fake service.

#include <QJsonArray>

#include "Tools/rvtools.h"
#include "tests/Tools/web_fixture.h"

namespace
{
FakeReply Page(const std::string& strBody)
{
    FakeReply reply;
    reply.strBody = strBody;
    return reply;
}

// The body is a well-formed list on purpose: a client that looked at the content and not at the
// status would show this link instead of its fallback.
FakeReply FailingPage()
{
    FakeReply reply;
    reply.nStatus = 500;
    reply.strBody = "[{\"url\":\"https://www.example.invalid/\"}]";
    return reply;
}

// Text that is not a JSON array gives an empty array, so a comparison with an empty list cannot
// tell the two apart. Where that matters the tests compare the text itself.
QJsonArray ParseArray(const QString& strText)
{
    return QJsonDocument::fromJson(strText.toUtf8()).array();
}

// The entry the client adds to the videos by itself. Its link comes from the settings and not from
// the service.
QJsonObject TutorialEntry()
{
    QJsonObject entry;
    entry.insert(QStringLiteral("title"), QStringLiteral("G-code Tutorial"));
    entry.insert(QStringLiteral("url_pic"), QStringLiteral("qrc:///res/image/help_doc.png"));
    entry.insert(QStringLiteral("url"), WebServiceSettings::Defaults().strTutorialUrl);
    return entry;
}

// A list from the service whose links are of every kind.
constexpr const char* kMixedLinks =
    "[{\"url\":\"https://www.example.invalid/a\",\"path\":\"a.png\"},"
    "{\"url\":\"file:///etc/passwd\",\"path\":\"b.png\"},"
    "{\"url\":\"orvel-helper://run\"},"
    "{\"url\":\"HTTP://WWW.EXAMPLE.INVALID/c\"},"
    "{\"url\":5},"
    "{\"path\":\"no-link.png\"},"
    "\"plain\"]";
}  // namespace

class WebUpdate : public WebFixture
{
protected:
    // What the interface gets for an update reply of version "9" with these
    // further members.
    QJsonObject OfferWith(const char* szMembers)
    {
        // Hands the reply straight to the controller, without the network; the address marks it as
        // the answer to an update check. The members "URL":7 give the reply
        // {"Version":"9","URL":7}.
        m_pController->DispatchReply(QByteArray("{\"Version\":\"9\",") + szMembers + "}",
                                     m_pController->UpdateCheckUrl(), true);
        return NextCallback().Object();
    }
};

TEST_F(WebUpdate, OffersOnlyAnotherVersion)
{
    struct Case
    {
        const char* szSkip;  // nullptr: checkUpdate()
        const char* szReply;
        bool bOffer;
    };
    // The versions are compared as exact text, not by order: "2.6.4 " with a blank at its end
    // counts as another version than "2.6.4". A version that is empty or a number offers nothing,
    // and an empty version to skip rules out none.
    const std::vector<Case> cases = {
        {nullptr, "{\"Status\":\"success\"}", false}, {nullptr, "{\"Version\":\"\"}", false},
        {nullptr, "{\"Version\":3.1}", false},        {nullptr, "{\"Version\":\"3.1.3\"}", true},
        {"2.6.4", "{\"Version\":\"2.6.4\"}", false},  {"2.6.4", "{\"Version\":\"2.6.5\"}", true},
        {"2.6.4", "{\"Version\":\"2.6.4 \"}", true},  {"", "{\"Version\":\"2.6.4\"}", true},
    };
    WebController& controller = MakeController();
    for (const Case& c : cases)
    {
        m_service.ScriptPath("/update/", Page(c.szReply));
        // The count of one below and the look at the last request both need a list that starts
        // empty for each case.
        m_service.ClearRequests();
        // Tests for null and not for empty: the last case passes "" and has to take the call with
        // an argument.
        if (c.szSkip)
            controller.checkUpdate(QLatin1String(c.szSkip));
        else
            controller.checkUpdate();
        if (c.bOffer)
        {
            const CallbackRecorder::Callback offer = NextCallback();
            EXPECT_EQ(offer.type, WebController::Check_Update) << c.szReply;
        }
        else
        {
            // The request has to arrive before the silence is measured, otherwise the quiet time
            // might be over before the check had even begun.
            ASSERT_TRUE(WaitFor([this] { return m_service.RequestCount() == 1; }));
            SpinEventLoop(150);
            EXPECT_EQ(m_pRecorder->Count(), m_nSeen) << c.szReply;
        }
    }
    // The list was cleared for each case, so this is the request of the last one. The address
    // names the system but not the version to skip; the client does that comparison itself.
    const std::vector<FakeRequest> requests = m_service.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].strMethod, "GET");
    EXPECT_EQ(requests[0].strTarget, "/update/?os=orvel_win64");
}

TEST_F(WebUpdate, TheOfferAsTheInterfaceGetsIt)
{
    MakeController().checkUpdate(QStringLiteral("3.1.2"));
    const CallbackRecorder::Callback offer = NextCallback();
    EXPECT_EQ(offer.type, WebController::Check_Update);
    QJsonObject expected;
    expected.insert(QStringLiteral("Status"), QStringLiteral("success"));
    expected.insert(QStringLiteral("Version"), QStringLiteral("3.1.3"));
    // Each line of the notes ends with a line break, the last one included.
    expected.insert(QStringLiteral("NOTE"), QStringLiteral("Faster slicing\nFewer crashes\n"));
    expected.insert(QStringLiteral("URL"),
                    QStringLiteral("https://www.example.invalid/download/orvel-3.1.3"));
    EXPECT_EQ(offer.Object(), expected) << qPrintable(offer.strData);
    // The comparison of objects above ignores the layout; this one fixes the exact text that the
    // interface receives.
    EXPECT_EQ(offer.strData, RVTools::JsonObjectToString(expected));
    // The notes are also written to the log folder.
    EXPECT_NE(ReadFolderText(LogFolder()).find("Faster slicing"), std::string::npos);
}

TEST_F(WebUpdate, ReleaseNotes)
{
    // The notes have to be a string that itself holds a JSON array: "[\"one\",\"two\"]" becomes
    // "one\ntwo\n". A real array, an object, an empty list or plain words give the word Null
    // instead, and the update is offered all the same.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"\"NOTE\":\"[\\\"one\\\",\\\"two\\\"]\"", "one\ntwo\n"},
        {"\"NOTE\":\"[]\"", "Null"},
        {"\"NOTE\":\"no JSON here\"", "Null"},
        {"\"NOTE\":\"{\\\"a\\\":1}\"", "Null"},
        {"\"NOTE\":[\"one\",\"two\"]", "Null"},
        {"\"NOTE\":\"\"", "Null"},
        {"\"other\":1", "Null"},
    };
    MakeController();
    for (const auto& c : cases)
    {
        EXPECT_EQ(OfferWith(c.first).value(QStringLiteral("NOTE")).toString().toStdString(),
                  c.second)
            << c.first;
    }
}

TEST_F(WebUpdate, OnlyWebLinksAreOffered)
{
    // A link needs the scheme http or https, in capitals or not, and a host: "https:relative" has
    // the scheme but no host and is dropped. A link that passes keeps its spelling.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"\"URL\":\"https://www.example.invalid/get\"", "https://www.example.invalid/get"},
        {"\"URL\":\"http://www.example.invalid/get\"", "http://www.example.invalid/get"},
        {"\"URL\":\"HTTPS://www.example.invalid/get\"", "HTTPS://www.example.invalid/get"},
        {"\"URL\":\"file:///usr/bin/xterm\"", ""},
        {"\"URL\":\"orvel-helper://install\"", ""},
        {"\"URL\":\"javascript:alert(1)\"", ""},
        {"\"URL\":\"https:relative\"", ""},
        {"\"URL\":\"/download/orvel\"", ""},
        {"\"URL\":\"\"", ""},
        {"\"URL\":7", ""},
    };
    WebController& controller = MakeController();
    for (const auto& c : cases)
    {
        // Compared as JSON values, so a refused link has to be there as an empty string; leaving
        // the member out would fail.
        EXPECT_EQ(OfferWith(c.first).value(QStringLiteral("URL")),
                  QJsonValue(QLatin1String(c.second)))
            << c.first;
    }
    // Through the service as well.
    m_service.ScriptPath("/update/", Page("{\"Version\":\"3.1.3\",\"URL\":\"file:///tmp/x.sh\"}"));
    controller.checkUpdate(QStringLiteral("3.1.2"));
    const QJsonObject offer = NextCallback().Object();
    EXPECT_EQ(offer.value(QStringLiteral("URL")), QJsonValue(QString()));
    // A refused link does not cost the user the news: the version is still offered.
    EXPECT_EQ(offer.value(QStringLiteral("Version")).toString(), QStringLiteral("3.1.3"));
}

TEST_F(WebUpdate, FailedChecksOfferNothing)
{
    // Both failures carry a good update in their body, so an offer would show that the delay or
    // the status had been ignored.
    FakeReply late = Page(FakeWebService::kUpdateReply);
    late.nDelayMs = 5000;
    FakeReply error = Page(FakeWebService::kUpdateReply);
    error.nStatus = 500;
    struct Case
    {
        const char* szWhat;
        bool bClosed;
        FakeReply reply;
    };
    // For the closed port the reply is not used, as no request gets as far as the fake.
    const std::vector<Case> cases = {
        {"closed port", true, FakeReply()},
        {"time-out", false, late},
        {"server error", false, error},
        {"array", false, Page("[{\"Version\":\"3.1.3\"}]")},
        {"words", false, Page("version 3.1.3")},
        {"empty", false, Page("")},
    };
    for (const Case& c : cases)
    {
        WebControllerOptions options = OptionsFor(c.bClosed ? ClosedBase() : m_service.BaseUrl());
        // The late reply takes 5000 ms, so the client's own limit of 200 ms ends that check.
        options.nReplyTimeoutMs = 200;
        WebController& controller = MakeController(std::move(options));
        m_service.ScriptPath("/update/", c.reply);
        m_service.ClearRequests();
        controller.checkUpdate(QStringLiteral("3.1.2"));
        // Waiting for a request would fail with the closed port, where none can arrive.
        if (!c.bClosed)
        {
            ASSERT_TRUE(WaitFor([this] { return m_service.RequestCount() == 1; })) << c.szWhat;
        }
        // Twice the limit of 200 ms, so that the time-out has happened and been handled before the
        // callbacks are counted.
        SpinEventLoop(400);
        EXPECT_EQ(m_pRecorder->Count(), 0u) << c.szWhat;
    }
}

using WebNews = WebFixture;

TEST_F(WebNews, BannerIsCachedAfterAGoodReply)
{
    WebController& controller = MakeController();
    controller.getBannerInfo();
    const CallbackRecorder::Callback first = NextCallback();
    EXPECT_EQ(first.type, WebController::Help_Banner);
    EXPECT_EQ(ParseArray(first.strData), ParseArray(QLatin1String(FakeWebService::kBannerReply)));
    // Indented, as the interface has always had it.
    EXPECT_EQ(first.strData,
              RVTools::JsonArrayToString(ParseArray(QLatin1String(FakeWebService::kBannerReply))));
    m_service.ClearRequests();

    controller.getBannerInfo();
    // The count has gone up with no event loop in between, so the answer came from the cache and
    // not over the network.
    ASSERT_EQ(m_pRecorder->Count(), m_nSeen + 1);  // inside the call
    EXPECT_EQ(NextCallback().strData, first.strData);
    // Leaves time for a request that the client might send behind the cached answer.
    SpinEventLoop(100);
    EXPECT_EQ(m_service.RequestCount(), 0u);
}

// A reply that arrived well but is an object and not a list: the banner is shown as empty, and the
// second call asks the service again. The videos behave differently, see
// AnyGoodVideoReplyIsCached.
TEST_F(WebNews, BannerObjectReplyIsAnEmptyListAndNotCached)
{
    m_service.ScriptPath("/banner/", Page("{\"url\":\"https://www.example.invalid/\"}"));
    WebController& controller = MakeController();
    controller.getBannerInfo();
    const CallbackRecorder::Callback reply = NextCallback();
    EXPECT_EQ(reply.type, WebController::Help_Banner);
    // Compared as text, because ParseArray() would turn broken text into an empty array as well.
    EXPECT_EQ(reply.strData, RVTools::JsonArrayToString(QJsonArray()));
    controller.getBannerInfo();
    EXPECT_EQ(NextCallback().strData, RVTools::JsonArrayToString(QJsonArray()));
    EXPECT_EQ(m_service.RequestCount(), 2u);
}

TEST_F(WebNews, FailedBannerShowsTheDefaultAndAsksAgain)
{
    m_service.ScriptPath("/banner/", FailingPage());
    WebController& controller = MakeController();
    controller.getBannerInfo();
    const CallbackRecorder::Callback fallback = NextCallback();
    EXPECT_EQ(fallback.type, WebController::Help_Banner);
    // The client's own banner is shown and not the list in the failed reply's body.
    EXPECT_EQ(fallback.strData, DefaultBannerText());

    m_service.ScriptPath("/banner/", Page(FakeWebService::kBannerReply));
    controller.getBannerInfo();
    const CallbackRecorder::Callback good = NextCallback();
    EXPECT_EQ(ParseArray(good.strData), ParseArray(QLatin1String(FakeWebService::kBannerReply)));
    // Two requests for two calls: the default banner was not kept, or the good reply would not
    // have been fetched.
    EXPECT_EQ(m_service.RequestCount(), 2u);
}

TEST_F(WebNews, VideosEndWithTheTutorialAndAreCached)
{
    WebController& controller = MakeController();
    controller.getVideoInfo();
    const CallbackRecorder::Callback first = NextCallback();
    EXPECT_EQ(first.type, WebController::Help_Video);
    QJsonArray expected = ParseArray(QLatin1String(FakeWebService::kVideoReply));
    // The tutorial is added behind the service's videos, and the cached answer further down has to
    // contain it once, not twice.
    expected.append(TutorialEntry());
    EXPECT_EQ(ParseArray(first.strData), expected) << qPrintable(first.strData);
    m_service.ClearRequests();

    controller.getVideoInfo();
    ASSERT_EQ(m_pRecorder->Count(), m_nSeen + 1);  // inside the call
    EXPECT_EQ(NextCallback().strData, first.strData);
    SpinEventLoop(100);
    EXPECT_EQ(m_service.RequestCount(), 0u);
    EXPECT_NE(ReadFolderText(LogFolder()).find("Levelling the platform"), std::string::npos);
}

// The status alone decides about the cache here. An object holds no videos, so just the tutorial
// is shown, yet the second call is answered without a request.
TEST_F(WebNews, AnyGoodVideoReplyIsCached)
{
    m_service.ScriptPath("/face/index.php", Page("{\"videos\":1}"));
    WebController& controller = MakeController();
    controller.getVideoInfo();
    EXPECT_EQ(ParseArray(NextCallback().strData), QJsonArray{TutorialEntry()});
    controller.getVideoInfo();
    ASSERT_EQ(m_pRecorder->Count(), m_nSeen + 1);
    EXPECT_EQ(ParseArray(NextCallback().strData), QJsonArray{TutorialEntry()});
    EXPECT_EQ(m_service.RequestCount(), 1u);
}

TEST_F(WebNews, FailedVideosShowTheTutorialAndAskAgain)
{
    m_service.ScriptPath("/face/index.php", FailingPage());
    WebController& controller = MakeController();
    controller.getVideoInfo();
    const CallbackRecorder::Callback fallback = NextCallback();
    EXPECT_EQ(fallback.type, WebController::Help_Video);
    EXPECT_EQ(ParseArray(fallback.strData), QJsonArray{TutorialEntry()});

    m_service.ScriptPath("/face/index.php", Page(FakeWebService::kVideoReply));
    controller.getVideoInfo();
    // The service's one video and the tutorial after it.
    EXPECT_EQ(ParseArray(NextCallback().strData).size(), 2);
    EXPECT_EQ(m_service.RequestCount(), 2u);
}

TEST_F(WebNews, ServiceLinksAreWebLinksOnly)
{
    // The studio's own entries keep what the settings say, whatever it is.
    WebControllerOptions options = OptionsFor(m_service.BaseUrl());
    // Changed before the options are moved into the controller. A file link from the service would
    // be emptied, so its survival shows that the filter leaves the client's own entry alone.
    options.settings->strTutorialUrl = QStringLiteral("file:///usr/share/doc/orvel/gcode.pdf");
    m_service.ScriptPath("/face/index.php", Page(kMixedLinks));
    m_service.ScriptPath("/banner/", Page(kMixedLinks));
    WebController& controller = MakeController(std::move(options));
    // What becomes of the links of entries 0 to 4: the two web links stay as they are, while the
    // file, the private scheme and the number turn into empty strings.
    const std::vector<QJsonValue> links = {
        QStringLiteral("https://www.example.invalid/a"), QString(), QString(),
        QStringLiteral("HTTP://WWW.EXAMPLE.INVALID/c"),  QString(),
    };
    for (const WebController::RequestType type :
         {WebController::Help_Video, WebController::Help_Banner})
    {
        if (type == WebController::Help_Video)
            controller.getVideoInfo();
        else
            controller.getBannerInfo();
        const CallbackRecorder::Callback reply = NextCallback();
        EXPECT_EQ(reply.type, type);
        const QJsonArray list = ParseArray(reply.strData);
        // Refused links do not remove their entries: the banner keeps 7, and the videos have 7 and
        // the tutorial, which makes 8. This has to stop the test, as the entries are read by index
        // below.
        ASSERT_EQ(list.size(), type == WebController::Help_Video ? 8 : 7)
            << qPrintable(reply.strData);
        for (size_t i = 0; i < links.size(); ++i)
            EXPECT_EQ(list[static_cast<int>(i)].toObject().value(QStringLiteral("url")), links[i])
                << i;
        // The filter empties the link and leaves the entry's other members as they were.
        EXPECT_EQ(list[1].toObject().value(QStringLiteral("path")).toString(),
                  QStringLiteral("b.png"));
        // An entry that had no link does not get an empty one, and the next check shows that an
        // entry that is no object passes through unchanged.
        EXPECT_FALSE(list[5].toObject().contains(QStringLiteral("url")));
        EXPECT_EQ(list[6], QJsonValue(QStringLiteral("plain")));
        if (type == WebController::Help_Video)
        {
            EXPECT_EQ(list[7].toObject().value(QStringLiteral("url")).toString(),
                      QStringLiteral("file:///usr/share/doc/orvel/gcode.pdf"));
        }
    }
}
