// The update offer in the real main window (suite WindowUpdate, run with
// app.Window under Xvfb): the window's web client asks the fake web service
// on 127.0.0.1 at its start and from the file menu; what a person sees is
// checked in the offer's fields, the message dialog and grabbed pixels. The
// banner and help views, which the same client fills, show its own
// pictures.

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QQuickItem>
#include <QSettings>
#include <QTest>
#include <QUrl>
#include <string>
#include <vector>

#include "Tools/paramcontrol.h"
#include "Tools/websettings.h"
#include "tests/app/app_fixture.h"
#include "tests/app/window_probe.h"
#include "tests/support/fake_web_service.h"

namespace
{
// The version ShownWindowTest runs as.
const char* const kRunning = "3.1.2";

// Stands in for the system's browser: records what the window opens.
class UrlRecorder : public QObject
{
    Q_OBJECT

public:
    // Kept in the order of opening, so a test can check both that a single link was opened and
    // which one it was.
    std::vector<QUrl> urls;

public slots:
    // QDesktopServices calls this slot by the name given to setUrlHandler, so its name and its
    // QUrl parameter must stay as they are.
    void open(const QUrl& url) { urls.push_back(url); }
};

// NOTE is a JSON string that itself holds a JSON array, hence the double escaping of its quotes.
// For "3.1.3" the link ends in "orvel-3.1.3", which the offer test compares with what the browser
// was given.
std::string UpdateReply(const std::string& strVersion)
{
    return "{\"Status\":\"success\",\"Version\":\"" + strVersion +
           "\",\"NOTE\":\"[\\\"Faster slicing\\\",\\\"Fewer crashes\\\"]\","
           "\"URL\":\"https://www.example.invalid/download/orvel-" +
           strVersion + "\"}";
}

// Expected texts go through the same translator as the window's, so the comparisons don't depend
// on English being the language in use.
QString Trans(const char* szText)
{
    return ParamControl::GetInstance()->trans_QStr(QString::fromUtf8(szText));
}

// Runs the window against a fake service. The service's address and its scripted replies have to
// be in place before StartWindow(), because the first update check is made at the window's start.
class WindowUpdate : public ShownWindowTest
{
protected:
    void SetUp() override
    {
        PrepareStart();
        // A skip inside PrepareStart() returns from that function alone, so SetUp() has to ask for
        // it before it goes on.
        if (IsSkipped())
            return;
        ASSERT_TRUE(m_service.Start());
        QSettings settings;
        settings.setValue(QStringLiteral("WebService/BaseUrl"), m_service.BaseUrl());
        settings.sync();
        // The handlers are global to the process and point at a member of this fixture. TearDown()
        // has to unset both, or a later link would be sent to a destroyed object.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &m_browser, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &m_browser, "open");
    }

    void TearDown() override
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QSettings().remove(QStringLiteral("WebService"));
        // The window goes before the service stops, so that its web client still has its server
        // while it is being torn down.
        ShownWindowTest::TearDown();
        m_service.Stop();
    }

    // Starts the window with the service answering the update check with
    // this version.
    void StartWith(const std::string& strVersion)
    {
        // The reply is scripted first, as the window may ask as soon as it starts.
        Answer(strVersion);
        StartWindow();
    }

    void Answer(const std::string& strVersion)
    {
        FakeReply reply;
        reply.strBody = UpdateReply(strVersion);
        m_service.ScriptPath("/update/", reply);
    }

    // The program's next start, on the settings left.
    void Restart()
    {
        // The count is taken before the restart: the new window's document start is recognised by
        // the list growing beyond it, not by the list being non-empty.
        const size_t nStarts = m_docStarts.size();
        RestartWindow(true, false);
        // A failed ASSERT in a helper leaves just that helper. Without this check the lines below
        // would work on a window that may not exist.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_pWindow.get()));
        ASSERT_TRUE(WaitUntil([&] { return m_docStarts.size() > nStarts; }, 10000));
    }

    // Counts the requests for exactly this path since the service began, across restarts of the
    // window; each comparison adds 0 or 1.
    size_t UpdateChecks() const
    {
        size_t nCount = 0;
        for (const FakeRequest& request : m_service.Requests())
            nCount += request.strPath == "/update/";
        return nCount;
    }

    // Waits for the n-th update request and then long enough for its reply
    // to have been handled.
    void WaitForCheck(size_t n)
    {
        ASSERT_TRUE(WaitUntil([&] { return UpdateChecks() >= n; }, 10000));
        QTest::qWait(500);
    }

    QObject* Offer() { return FindObject(*m_pWindow, QStringLiteral("appUpdateView")); }
    QObject* Message() { return FindObject(*m_pWindow, QStringLiteral("msgDialog")); }
    QQuickItem* Item(const char* szName)
    {
        return FindItem(*m_pWindow, QString::fromLatin1(szName));
    }
    // A new QSettings on every call reads what is stored now. A missing key gives an empty string.
    QString Stored()
    {
        return QSettings().value(QStringLiteral("ZMF.config/skipVersion")).toString();
    }

    // The file menu's "Check Update", chosen with the mouse.
    void ChooseCheckUpdate()
    {
        QObject* pMenu = FindObject(*m_pWindow, QStringLiteral("fileMenu"));
        ASSERT_NE(pMenu, nullptr);
        QMetaObject::invokeMethod(pMenu, "open");
        ASSERT_TRUE(WaitOpened(pMenu));
        QQuickItem* pEntry = nullptr;
        const int nCount = pMenu->property("count").toInt();
        // The search goes by the translated text, so the entry's place in the menu doesn't matter.
        // An item without a text property yields an empty string and is passed over.
        for (int i = 0; i < nCount && !pEntry; ++i)
        {
            QQuickItem* pItem = nullptr;
            QMetaObject::invokeMethod(pMenu, "itemAt", Q_RETURN_ARG(QQuickItem*, pItem),
                                      Q_ARG(int, i));
            if (pItem && pItem->property("text").toString() == Trans("Check Update"))
                pEntry = pItem;
        }
        ASSERT_NE(pEntry, nullptr) << "no \"Check Update\" in the file menu";
        ASSERT_TRUE(ClickItem(*m_pWindow, pEntry));
        EXPECT_TRUE(WaitClosed(pMenu));
    }

    FakeWebService m_service;
    UrlRecorder m_browser;
};

class WindowUpdateOffer : public WindowUpdate, public testing::WithParamInterface<const char*>
{
};
}  // namespace

TEST_P(WindowUpdateOffer, ANewerVersionOpensTheOfferAndUpdateOpensItsLink)
{
    const std::string strVersion = GetParam();
    StartWith(strVersion);
    if (HasFatalFailure())
        return;
    QObject* pOffer = Offer();
    // The offer depends on a reply from the service, so it gets 10 seconds instead of the default
    // 3.
    ASSERT_TRUE(WaitOpened(pOffer, 10000)) << "no offer of " << strVersion;
    QTest::qWait(100);
    EXPECT_EQ(Item("versionField")->property("text").toString(),
              Trans("Version") + " :" + QString::fromStdString(strVersion));
    EXPECT_EQ(Item("notesText")->property("text").toString(), "Faster slicing\nFewer crashes\n");

    // The offer stands white over the dimmed window, with dark text in it.
    auto* pPanel = qobject_cast<QQuickItem*>(pOffer->property("contentItem").value<QObject*>());
    // The popup itself is no visual item; its content item is what has a place and a size in the
    // scene.
    ASSERT_NE(pPanel, nullptr);
    const QRect rect =
        pPanel->mapRectToScene(QRectF(0, 0, pPanel->width(), pPanel->height())).toAlignedRect();
    const QImage image = GrabOpaque(*m_pWindow);
    // The distance is summed over three channels: (250, 250, 250) is 15 from white and counts,
    // (240, 240, 240) is 45 away and does not.
    const double dWhite =
        ShareOf(image, rect, [](QRgb p) { return ColourDistance(p, qRgb(255, 255, 255)) < 30; });
    // Text covers little of a panel, so a small share is enough: on 400 by 300 pixels, more than
    // 240 dark ones.
    const double dDark = ShareOf(image, rect, [](QRgb p) { return qGray(p) < 110; });
    EXPECT_GT(dWhite, 0.5) << "the offer's white";
    EXPECT_GT(dDark, 0.002) << "its texts";
    EXPECT_GT(
        ColourDistance(image.pixel(rect.right() + 60, rect.center().y()), qRgb(255, 255, 255)), 150)
        << "the dimmed view beside the offer";

    ASSERT_TRUE(ClickItem(*m_pWindow, Item("updateButton")));
    // Checked with ASSERT because front() on an empty vector is undefined.
    ASSERT_EQ(m_browser.urls.size(), 1u);
    EXPECT_EQ(
        m_browser.urls.front(),
        QUrl(QString::fromStdString("https://www.example.invalid/download/orvel-" + strVersion)));
    // With nothing skipped the store holds the running version, not an empty string.
    EXPECT_EQ(Stored(), kRunning) << "nothing skipped";
}

// "3.1.10" tells a comparison by numbers from one by text: 10 is greater than 2, yet as text
// "3.1.10" sorts before "3.1.2".
INSTANTIATE_TEST_SUITE_P(WindowUpdateVersions, WindowUpdateOffer,
                         testing::Values("3.1.3", "3.1.10"));

TEST_F(WindowUpdate, ASkippedVersionIsSilentAtTheNextStartAndOfferedByTheMenu)
{
    StartWith("3.1.3");
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(WaitOpened(Offer(), 10000));
    ASSERT_TRUE(ClickItem(*m_pWindow, Item("skipButton")));
    EXPECT_TRUE(WaitClosed(Offer()));
    EXPECT_TRUE(WaitUntil([this] { return Stored() == "3.1.3"; }, 3000)) << Stored().toStdString();
    EXPECT_TRUE(m_browser.urls.empty());

    Restart();
    if (HasFatalFailure())
        return;
    // The first start made request 1, this start makes request 2. That no offer shows proves
    // something only after the reply has been handled.
    WaitForCheck(2);
    EXPECT_FALSE(Offer()->property("visible").toBool()) << "the skipped version is silent";
    EXPECT_FALSE(Message()->property("visible").toBool());
    EXPECT_EQ(Stored(), "3.1.3");

    ChooseCheckUpdate();
    ASSERT_TRUE(WaitOpened(Offer(), 10000)) << "the menu offers it again";
    EXPECT_EQ(Item("versionField")->property("text").toString(), Trans("Version") + " :3.1.3");
    // Two starts and one choice in the menu.
    EXPECT_EQ(UpdateChecks(), 3u);
}

TEST_F(WindowUpdate, TheRunningVersionIsSilentAtStartAndTheLatestByTheMenu)
{
    StartWith(kRunning);
    if (HasFatalFailure())
        return;
    WaitForCheck(1);
    EXPECT_FALSE(Offer()->property("visible").toBool());
    EXPECT_FALSE(Message()->property("visible").toBool()) << "the start check stays silent";

    ChooseCheckUpdate();
    ASSERT_TRUE(WaitOpened(Message(), 10000));
    EXPECT_EQ(Message()->property("text").toString(),
              Trans("The current version is already the latest version"));
    EXPECT_FALSE(Offer()->property("visible").toBool());
    EXPECT_EQ(UpdateChecks(), 2u);
}

// The web client's own pictures in the banner and help views, opened as
// the window opens its full-page views.
TEST_F(WindowUpdate, TheBannerWithoutNewsShowsItsOwnPictureAndOpensTheSite)
{
    // The failing banner request leaves the client with nothing to show but the picture built into
    // the program.
    FakeReply failure;
    failure.nStatus = 500;
    m_service.ScriptPath("/banner/", failure);
    StartWith(kRunning);
    if (HasFatalFailure())
        return;
    Eval("Main QML Window", "openSubView(mainBanner)");
    QQuickItem* pImage = Item("bannerImage");
    ASSERT_NE(pImage, nullptr);
    // Status 1 is Image.Ready; the source is compared only once the picture has really loaded.
    ASSERT_TRUE(WaitUntil([&] { return pImage->property("status").toInt() == 1; }, 10000))
        << pImage->property("source").toString().toStdString();
    EXPECT_EQ(pImage->property("source").toUrl(), QUrl("qrc:///res/image/banner_default.png"));
    QTest::qWait(100);
    // The picture's blue fills the middle of the view.
    const QPoint centre = Centre(*pImage);
    const QRect middle(centre - QPoint(100, 30), QSize(200, 60));
    // The red margin keeps pale blues out: the view's background of about (176, 196, 222) has just
    // 46 more blue than red. Of the 12000 pixels, more than 3600 must match.
    EXPECT_GT(ShareOf(GrabOpaque(*m_pWindow), middle,
                      [](QRgb p) { return qBlue(p) > qRed(p) + 60 && qBlue(p) > 150; }),
              0.3);
    ASSERT_TRUE(ClickItem(*m_pWindow, pImage));
    ASSERT_EQ(m_browser.urls.size(), 1u);
    EXPECT_EQ(m_browser.urls.front(), QUrl(WebServiceSettings::Defaults().strSiteUrl));
}

TEST_F(WindowUpdate, TheHelpPageShowsTheTutorialsPicture)
{
    FakeReply none;
    // An empty list is a valid answer without entries, so the one cell that remains comes from the
    // client itself.
    none.strBody = "[]";
    m_service.ScriptPath("/face/index.php", none);
    StartWith(kRunning);
    if (HasFatalFailure())
        return;
    Eval("Main QML Window", "openSubView(mainHelp)");
    QQuickItem* pCell = nullptr;
    // The condition also stores the cell it finds, so pCell is set once the wait succeeds.
    ASSERT_TRUE(WaitUntil([&] { return (pCell = Item("helpCell_0")) != nullptr; }, 10000));
    EXPECT_EQ(Item("helpCell_1"), nullptr) << "the tutorial alone";
    QQuickItem* pPicture = FindItem(pCell, QStringLiteral("helpPicture"));
    ASSERT_NE(pPicture, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return pPicture->property("status").toInt() == 1; }, 10000));
    EXPECT_EQ(pPicture->property("source").toUrl(), QUrl("qrc:///res/image/help_doc.png"));
    QTest::qWait(100);
    // The page's white and the title band's blue show in the picture.
    const QRect rect = pPicture->mapRectToScene(QRectF(0, 0, pPicture->width(), pPicture->height()))
                           .toAlignedRect();
    const QImage image = GrabOpaque(*m_pWindow);
    EXPECT_GT(ShareOf(image, rect, [](QRgb p) { return qBlue(p) > qRed(p) + 100; }), 0.03);
    EXPECT_GT(ShareOf(image, rect, [](QRgb p) { return qGray(p) < 90; }), 0.01) << "its lines";
}

#include "update_window_test.moc"
