// The blocking request of the web client (feedback tickets use it).

#include <QElapsedTimer>
#include <QHttpMultiPart>
#include <QTimer>

#include "tests/Tools/web_fixture.h"

namespace
{
// Builds a form with a single text field. The body has no parent, and the tests hand it to
// SendRequest() without deleting it themselves.
QHttpMultiPart* TextBody(const QByteArray& name, const QByteArray& value)
{
    auto* pBody = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QByteArray("form-data; name=\"") + name + "\"");
    part.setBody(value);
    pBody->append(part);
    return pBody;
}

// The trailing 77 is a bare query item without a value; GoodReplyIsReturned checks that it reaches
// the service unchanged.
QNetworkRequest TicketRequest(const QString& strBase)
{
    return QNetworkRequest(QUrl(strBase + QStringLiteral("/kestrel/api?apiName=createTicket&77")));
}
}  // namespace

using WebBlocking = WebFixture;

// Covers the whole way of a good request: the reply's data, the line in the messages, and the form
// as the fake received it.
TEST_F(WebBlocking, GoodReplyIsReturned)
{
    m_service.ScriptApi("createTicket", "{\"result\":\"0\"}");
    WebController& controller = MakeController();
    const WebController::BlockingReply reply = controller.SendRequest(
        QStringLiteral("upload_feedback"), TicketRequest(m_service.BaseUrl()),
        TextBody("subject", "It prints"));
    EXPECT_TRUE(reply.bGood);
    EXPECT_FALSE(reply.bControllerGone);
    const QJsonObject object = QJsonDocument::fromJson(reply.data).object();
    EXPECT_EQ(object.value(QStringLiteral("apiName")).toString(), QStringLiteral("createTicket"));
    EXPECT_TRUE(m_pMessages->Contains(QStringLiteral("request upload_feedback NoError")));

    const std::vector<FakeRequest> requests = m_service.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].strTarget, "/kestrel/api?apiName=createTicket&77");
    ASSERT_EQ(requests[0].parts.size(), 1u);
    EXPECT_EQ(requests[0].parts[0].strName, "subject");
    EXPECT_EQ(requests[0].parts[0].strContent, "It prints");
    // The asynchronous path saw nothing of it.
    EXPECT_EQ(m_pRecorder->Count(), 0u);
}

// The fake answers after 5000 ms and the controller waits 200. Ending below 3000 shows that the
// limit ended the wait and not the answer, with room for a slow machine.
TEST_F(WebBlocking, SilenceEndsAtTheLimit)
{
    FakeReply late;
    late.nDelayMs = 5000;
    m_service.ScriptApi("createTicket", late);
    WebControllerOptions options = OptionsFor(m_service.BaseUrl());
    options.nBlockingTimeoutMs = 200;
    WebController& controller = MakeController(std::move(options));
    QElapsedTimer timer;
    timer.start();
    const WebController::BlockingReply reply =
        controller.SendRequest(QStringLiteral("upload_feedback"),
                               TicketRequest(m_service.BaseUrl()), TextBody("subject", "late"));
    EXPECT_LT(timer.elapsed(), 3000);
    EXPECT_FALSE(reply.bGood);
    EXPECT_TRUE(m_pMessages->Contains(QStringLiteral("request upload_feedback timed out")));
    EXPECT_FALSE(m_pMessages->Contains(QStringLiteral("NoError")));
}

// A reply that arrives with an error status is not good either, and the status code appears in the
// messages. The null body also covers a request without a form.
TEST_F(WebBlocking, ErrorStatusIsNotGood)
{
    FakeReply error;
    error.nStatus = 503;
    m_service.ScriptApi("createTicket", error);
    const WebController::BlockingReply reply = MakeController().SendRequest(
        QStringLiteral("upload_feedback"), TicketRequest(m_service.BaseUrl()), nullptr);
    EXPECT_FALSE(reply.bGood);
    EXPECT_TRUE(
        m_pMessages->Contains(QStringLiteral("request upload_feedback handle errors here")));
    EXPECT_TRUE(
        m_pMessages->Contains(QStringLiteral("request upload_feedback found error ....code: 503")));
    EXPECT_FALSE(m_pMessages->Contains(QStringLiteral("NoError")));
}

TEST_F(WebBlocking, OnlyTheServiceIsAsked)
{
    // A plain http base sends nothing; neither does a foreign address.
    WebController& plain =
        MakeController(OptionsFor(QStringLiteral("http://127.0.0.1:%1").arg(m_service.Port())));
    // Base and request share the same http address, so the refusal comes from the missing
    // encryption and not from a mismatch.
    EXPECT_FALSE(
        plain
            .SendRequest(QStringLiteral("upload_feedback"),
                         TicketRequest(QStringLiteral("http://127.0.0.1:%1").arg(m_service.Port())),
                         TextBody("a", "b"))
            .bGood);
    WebController& controller = MakeController();
    EXPECT_FALSE(controller
                     .SendRequest(QStringLiteral("upload_feedback"),
                                  TicketRequest(
                                      QStringLiteral("https://localhost:%1").arg(m_service.Port())),
                                  TextBody("a", "b"))
                     .bGood);
    EXPECT_EQ(m_service.RequestCount(), 0u);
}

// The blocking wait runs the event loop, so a timer can start a second request inside it. At 100
// ms the outer request is still waiting for its answer at 500 ms; the inner one must fail at once
// and leave the outer one intact.
TEST_F(WebBlocking, SecondWaitIsRefused)
{
    FakeReply late;
    late.strBody = "{\"result\":\"0\"}";
    late.nDelayMs = 500;
    m_service.ScriptApi("createTicket", late);
    WebController& controller = MakeController();
    // Starts as true so that only the refused call can make it false; bInnerRan shows that the
    // timer fired at all.
    bool bInnerGood = true;
    bool bInnerRan = false;
    QTimer::singleShot(100,
                       [&]
                       {
                           bInnerRan = true;
                           bInnerGood = controller
                                            .SendRequest(QStringLiteral("inner"),
                                                         TicketRequest(m_service.BaseUrl()),
                                                         TextBody("a", "b"))
                                            .bGood;
                       });
    const WebController::BlockingReply outer = controller.SendRequest(
        QStringLiteral("outer"), TicketRequest(m_service.BaseUrl()), TextBody("a", "b"));
    EXPECT_TRUE(bInnerRan);
    EXPECT_FALSE(bInnerGood);
    EXPECT_TRUE(outer.bGood);
    // Only the outer request reached the service.
    EXPECT_EQ(m_service.RequestCount(), 1u);
    EXPECT_TRUE(m_pMessages->Contains(QStringLiteral("request inner refused")));
}

// A slot may delete the controller while its own SendRequest() is still waiting. The call must
// then return promptly and say so in its reply.
TEST_F(WebBlocking, ControllerDestroyedDuringTheWait)
{
    FakeReply late;
    late.nDelayMs = 5000;
    m_service.ScriptApi("createTicket", late);
    // Made by hand rather than with MakeController(), because the timer deletes it and the
    // fixture's owning pointer would delete it a second time.
    auto* pController = new WebController(OptionsFor(m_service.BaseUrl()));
    QTimer::singleShot(100, [pController] { delete pController; });
    QElapsedTimer timer;
    timer.start();
    // The pointer is dangling once this returns; only the reply, which is held by value, may be
    // used afterwards.
    const WebController::BlockingReply reply =
        pController->SendRequest(QStringLiteral("upload_feedback"),
                                 TicketRequest(m_service.BaseUrl()), TextBody("subject", "gone"));
    EXPECT_TRUE(reply.bControllerGone);
    EXPECT_FALSE(reply.bGood);
    EXPECT_LT(timer.elapsed(), 3000);
}
