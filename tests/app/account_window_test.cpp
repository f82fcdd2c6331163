// The account view, its login, registration and profile pages and the
// feedback view in the real main window under Xvfb, talking to the fake web
// service over TLS on 127.0.0.1 with a credential store in memory: what a
// person types and clicks, checked in what the window shows, in the stored
// settings and in what reached the service.
//
// Run under a display (CTest does: xvfb-run); without one the tests skip.

#include <gtest/gtest.h>

#include <QColor>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QSettings>
#include <QTest>
#include <QUrl>
#include <map>
#include <memory>

#include "Tools/credentialstore.h"
#include "Tools/webcontroller.h"
#include "foundation/TLanguage.h"
#include "tests/app/app_fixture.h"
#include "tests/app/link_fixture.h"
#include "tests/support/fake_web_service.h"
#include "tests/support/test_certificates.h"
#include "tests/support/test_files.h"

namespace
{
// Drives the account and feedback views of the real window with mouse and key events and checks
// the outcome on several sides: the window's state and pixels, the stored settings, the credential
// store and the requests the fake service recorded. WindowAccount starts the service, sets the web
// client's options and then opens the window; the other fixtures build on it and bring the window
// to the page they test. A restart of the window keeps the store and the settings, which is how
// the tests look at the next start. Requests gather in the service until cleared, so the place of
// a clear decides what a later check counts.
constexpr const char* kSession = "S3ss10nId0";
const QString kName = QStringLiteral("alice");
const QString kPassword = QStringLiteral("Secret42pw");
const QString kUsrInfo = QStringLiteral("ZMF.config/usr_Info");

// The user's credential store, in memory.
class MemoryStore : public ICredentialStore
{
public:
    bool Write(const QString& strKey, const QString& strSecret) override
    {
        entries[strKey] = strSecret;
        return true;
    }
    QString Read(const QString& strKey) override
    {
        const auto it = entries.find(strKey);
        // A missing key gives a null string, which Qt compares as equal to an empty one.
        return it == entries.end() ? QString() : it->second;
    }
    bool Remove(const QString& strKey) override
    {
        entries.erase(strKey);
        // Removing a key that is not there also counts as a success.
        return true;
    }

    // Public so that a test can seed an earlier sign-in and compare the whole content at once.
    std::map<QString, QString> entries;
};

// Every text a settings value holds, maps and lists opened.
QString SettingText(const QVariant& value)
{
    // A map becomes "key=value;" for each entry, with nested values opened by recursion: a map
    // holding Name with "alice" gives "Name=alice;". Keys are part of the text, so a search finds
    // them too.
    if (value.type() == QVariant::Map)
    {
        QString strText;
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            strText += it.key() + '=' + SettingText(it.value()) + ';';
        return strText;
    }
    // A string list is a variant type of its own and needs naming here; otherwise toString would
    // give an empty text for a list of several strings.
    if (value.type() == QVariant::List || value.type() == QVariant::StringList)
    {
        QString strText;
        for (const QVariant& item : value.toList())
            strText += SettingText(item) + ';';
        return strText;
    }
    return value.toString();
}

// Qt's messages (QML's console.log among them) while it lives, passed on.
class MessageLog
{
public:
    MessageLog()
    {
        // Qt takes a plain function as its handler, so Record reaches the object through this
        // static pointer. It is set before the handler goes in and cleared after the handler comes
        // out. One log may live at a time, since a second would take over the pointer.
        s_pLog = this;
        m_previous = qInstallMessageHandler(&MessageLog::Record);
    }
    ~MessageLog()
    {
        qInstallMessageHandler(m_previous);
        s_pLog = nullptr;
    }
    // A copy would put the old handler back a second time and clear the pointer while the first
    // log still lives.
    MessageLog(const MessageLog&) = delete;
    MessageLog& operator=(const MessageLog&) = delete;

    bool Holds(const QString& strText) const
    {
        for (const QString& strMessage : m_messages)
            if (strMessage.contains(strText))
                return true;
        return false;
    }

private:
    static void Record(QtMsgType type, const QMessageLogContext& context, const QString& strText)
    {
        if (s_pLog)
        {
            s_pLog->m_messages << strText;
            // Passing the message on keeps the test's normal output, and whatever the earlier
            // handler does with it, in place.
            if (s_pLog->m_previous)
                s_pLog->m_previous(type, context, strText);
        }
    }

    static MessageLog* s_pLog;
    QtMessageHandler m_previous = nullptr;
    QStringList m_messages;
};
MessageLog* MessageLog::s_pLog = nullptr;

// The base of the window tests. Its SetUp has a fixed order: service, certificates, scripted
// replies, client options, clean settings, and then the window, because the window calls the
// service as it starts. The helpers that use ASSERT return from themselves alone when they fail;
// the calling test carries on.
class WindowAccount : public AppTest
{
protected:
    void SetUp() override
    {
        // A skip ends SetUp and leaves out the test body, but TearDown still runs, so TearDown
        // also meets a service that was not started.
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs a display: run under xvfb-run with QT_QPA_PLATFORM=xcb";
        ASSERT_TRUE(m_service.Start());
        // The trusted certificate is a setting of the whole process, so a static initialiser adds
        // it once, however many tests run.
        static const bool s_bTrusted = []
        {
            TestCertificates::Trusted().TrustInQt();
            return true;
        }();
        (void)s_bTrusted;
        // The check at every start finds no offer: these flows are the
        // account's.
        FakeReply noUpdate;
        // Scripted before the window opens, because the request goes out during the start.
        noUpdate.nStatus = 404;
        m_service.ScriptPath("/update/", noUpdate);
        FakeReply login;
        // The reply to a login carries the session id under which the profiles below are stored;
        // with another id the profile page would not find them.
        login.strBody = std::string("{\"tranId\":\"") + kSession + "\"}";
        m_service.ScriptApi("login", login);
        m_service.ScriptApi("logout", "{\"result\":0}");
        m_service.SetProfile(kSession, "PLA fine", "{\"layer\":\"0.1\"}");
        m_service.SetProfile(kSession, "PETG draft", "{\"layer\":\"0.3\"}");
        // The options must be in place before SetUpApp, since the window's web client takes them
        // when it is made.
        UseStore(true);
        // The window's defaults, at its own size (an earlier test of the
        // process may have stored another).
        {
            QSettings settings;
            settings.remove(QStringLiteral("ZMF.config"));
            settings.remove(QStringLiteral("width"));
            settings.remove(QStringLiteral("height"));
        }
        SetUpApp(true);
        // An ASSERT inside SetUpApp returns from that function alone, so the failure has to be
        // asked for here before the window is used.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_pWindow.get()));
        // Drops what the start itself sent, so that a test finds its own first request at index 0.
        m_service.ClearRequests();
    }
    void TearDown() override
    {
        // The window goes first, while the service it may still be talking to is running; then the
        // options are reset and the service stops.
        AppTest::TearDown();
        WebController::SetDefaultOptions(nullptr);
        m_service.Stop();
        // Nor does a later test start in this test's folders or sign-in.
        QSettings settings;
        settings.remove(kUsrInfo);
        settings.remove(QStringLiteral("ZMF.config/curFileFolder"));
    }

    // The window's web client talks to the fake service and keeps the
    // sign-in in the memory store, or in none.
    void UseStore(bool bStore)
    {
        // Makes a new, empty store at each call. Without a store the pointer is null, so a test
        // that reads its entries needs the call with true.
        m_pStore = bStore ? std::make_shared<MemoryStore>() : nullptr;
        WebServiceSettings settings = WebServiceSettings::Defaults();
        settings.strBaseUrl = m_service.BaseUrl();
        // The lambda holds copies of the settings and of the shared pointer and does not refer
        // back to the fixture. Controllers made by a later restart therefore get the same store,
        // with the entries the earlier one left.
        const std::shared_ptr<MemoryStore> pStore = m_pStore;
        WebController::SetDefaultOptions(
            [settings, pStore]
            {
                WebControllerOptions options;
                options.settings = settings;
                options.pCredentialStore = pStore;
                options.nReplyTimeoutMs = 10000;
                options.nBlockingTimeoutMs = 10000;
                return options;
            });
    }

    static bool WaitFor(const std::function<bool()>& pred, int nMs = 10000)
    {
        return RunEventsUntil(pred, nMs);
    }

    // An item reached through the account view's scope.
    QQuickItem* AccountItem(const QString& strPath)
    {
        // A path that leads to nothing, or to an object that is no visual item, gives a null
        // pointer; Click reports that as a failure.
        return qobject_cast<QQuickItem*>(Eval("mainAccount", strPath).value<QObject*>());
    }
    QVariant Account(const QString& strScript) { return Eval("mainAccount", strScript); }
    QVariant Window(const QString& strScript) { return Eval("Main QML Window", strScript); }

    void OpenAccount()
    {
        // Asking first keeps a view that is already open as it is, so a test may call this at any
        // point.
        if (!Account("opened").toBool())
            Window("openSubView(mainAccount)");
        ASSERT_TRUE(WaitFor([&] { return Account("opened").toBool(); }, 3000));
    }

    void Click(QQuickItem* pItem)
    {
        // The three checks name the item that cannot take a click. Without them the event would
        // land on whatever lies at that spot, and the failure would show up somewhere later.
        ASSERT_NE(pItem, nullptr);
        ASSERT_TRUE(pItem->isVisible()) << pItem->objectName().toStdString();
        ASSERT_TRUE(pItem->isEnabled()) << pItem->objectName().toStdString();
        // The centre of the item in window coordinates: an item 100 wide and 30 high at (20, 40)
        // is clicked at (70, 55). Anything lying over that point gets the click instead.
        const QPointF at = pItem->mapToScene(QPointF(pItem->width() / 2, pItem->height() / 2));
        QTest::mouseClick(m_pWindow.get(), Qt::LeftButton, Qt::NoModifier, at.toPoint());
        Pump();
    }

    // Clicks into a text field and types, as a person does.
    void TypeInto(QQuickItem* pField, const QString& strText)
    {
        Click(pField);
        // Key events go to the window, which hands them to the item with the focus, so without
        // this check the text could end up in another field.
        ASSERT_TRUE(pField->hasActiveFocus()) << pField->objectName().toStdString();
        // The keys go through the field's own input rules, which setting the text property does
        // not imitate. The text must be Latin-1, as other characters turn into a zero. Text
        // already in the field is not cleared.
        for (const QChar c : strText)
            QTest::keyClick(m_pWindow.get(), c.toLatin1());
        Pump();
    }

    // The text of the message dialog once it is open; empty when it does not
    // open.
    QString MessageShown()
    {
        // Waits for the dialog to be fully open and not merely visible, so that a following click
        // on its button finds it in place.
        if (!WaitFor([&] { return Window("msgDialog.opened").toBool(); }, 5000))
            return QString();
        return Window("msgDialog.text").toString();
    }
    // Presses the message's "Ok": it closes only when the message is on top.
    void CloseMessage()
    {
        QQuickItem* pOk = FindItem(
            qobject_cast<QQuickItem*>(Window("msgDialog.contentItem").value<QObject*>()), "msgOk");
        // A real click and not a call to close: a dialog covered by another view does not get the
        // click, stays visible and fails the wait below.
        Click(pOk);
        EXPECT_TRUE(WaitFor([&] { return !Window("msgDialog.visible").toBool(); }, 3000))
            << "the message lies under another view";
    }

    // Signs in through the login page, the box ticked as asked, and waits
    // for the profile page.
    void SignIn(bool bAuto)
    {
        OpenAccount();
        QQuickItem* pName = AccountItem("login.nameField");
        QQuickItem* pPwd = AccountItem("login.pwdField");
        // A stored login may have filled the fields at the start, and typing would add to that
        // text, so both are emptied first.
        pName->setProperty("text", QString());
        pPwd->setProperty("text", QString());
        TypeInto(pName, kName);
        TypeInto(pPwd, kPassword);
        // A click toggles the box, so it is made only when the current state differs from the one
        // asked for.
        if (Account("login.autoBox.checked").toBool() != bAuto)
            Click(AccountItem("login.autoBox"));
        ASSERT_EQ(Account("login.autoBox.checked").toBool(), bAuto);
        Click(AccountItem("login.loginButton"));
        // The profile page takes the place of the login page after a good reply, so its being
        // visible marks the end of the sign-in.
        ASSERT_TRUE(WaitFor([&] { return Account("userAccount.visible").toBool(); }));
    }

    // Without a stored login this is an empty map.
    QVariantMap StoredLogin() const { return QSettings().value(kUsrInfo).toMap(); }
    void StoreLogin(const QVariantMap& info)
    {
        QSettings settings;
        settings.setValue(kUsrInfo, info);
        // Writes the values out at once, so that they are also in the file by the time a new
        // window or SettingsHold looks.
        settings.sync();
    }

    // Whether any value of the settings store, or its file, holds the text.
    static bool SettingsHold(const QString& strText)
    {
        QSettings settings;
        // Brings the store and its file into line, since the search below looks at both.
        settings.sync();
        for (const QString& strKey : settings.allKeys())
            if (SettingText(settings.value(strKey)).contains(strText))
                return true;
        QFile file(settings.fileName());
        // The raw bytes are searched as well, which finds text that the variants do not show as a
        // string. A file that cannot be opened counts as not holding the text.
        return file.open(QIODevice::ReadOnly) && file.readAll().contains(strText.toUtf8());
    }

    // The format without alpha lets a pixel be compared directly with a plain colour.
    QImage Grab() { return m_pWindow->grabWindow().convertToFormat(QImage::Format_RGB32); }
    // The rectangle of an item in the window's pixels.
    QRect RectOf(QQuickItem* pItem) const
    {
        // Scene coordinates are used as pixel positions in the grabbed image, which holds for a
        // device pixel ratio of 1.
        const QPointF topLeft = pItem->mapToScene(QPointF(0, 0));
        return QRect(topLeft.toPoint(), QSize(int(pItem->width()), int(pItem->height())));
    }
    // How many pixels of the rectangle are darker than mid grey.
    static int DarkPixels(const QImage& image, const QRect& rect)
    {
        int nDark = 0;
        // The right and bottom of a QRect are its last column and row, hence the inclusive bounds.
        // The grey of a shaded row, #cccccc, has the value 204 and is not counted; dark text on it
        // is.
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x)
                nDark += qGray(image.pixel(x, y)) < 100;
        return nDark;
    }

    // The API calls that reached the service (the start's update check is
    // a page, not a call).
    std::vector<std::string> ApiNames() const
    {
        std::vector<std::string> names;
        // A request for a page has an empty API name and is left out here, though it stays in the
        // service's full list of requests.
        for (const std::string& strName : m_service.ApiNames())
            if (!strName.empty())
                names.push_back(strName);
        return names;
    }

    FakeWebService m_service;
    std::shared_ptr<MemoryStore> m_pStore;
};
}  // namespace

TEST_F(WindowAccount, AnEmptyNameIsRefusedWithoutAsking)
{
    OpenAccount();
    TypeInto(AccountItem("login.pwdField"), kPassword);
    Click(AccountItem("login.loginButton"));
    EXPECT_EQ(MessageShown(), "Username and password cannot be null");
    CloseMessage();
    EXPECT_FALSE(Window("busyOverlay.visible").toBool());
    // That nothing happens cannot be waited for, so events run for 200 ms to give a wrongly sent
    // request time to arrive. The other tests that expect silence do the same.
    RunEventsUntil([] { return false; }, 200);
    EXPECT_TRUE(ApiNames().empty());
}

TEST_F(WindowAccount, AutoLoginKeepsThePasswordInTheStoreAndFillsTheNextStart)
{
    // Made before the sign-in so that the log covers both the login and the restart further down.
    const MessageLog messages;
    SignIn(true);
    // The password went to the store, the settings hold the flag and the
    // name only.
    EXPECT_EQ(m_pStore->entries, (std::map<QString, QString>{{kName, kPassword}}));
    // The settings may be written after the profile page appears, so the name is waited for before
    // the exact comparison.
    ASSERT_TRUE(WaitFor([&] { return StoredLogin().value("Name") == kName; }));
    // Equality of the whole map also rules out a password kept under a further key.
    EXPECT_EQ(StoredLogin(), (QVariantMap{{"autoLogin", 1}, {"Name", kName}}));
    EXPECT_FALSE(SettingsHold(kPassword));
    // The login request carried it; the profile list followed.
    const std::vector<FakeRequest> requests = m_service.Requests();
    // Guards the two index accesses below; the requests count from the clear at the end of SetUp.
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests[0].Field("password"), kPassword.toStdString());
    EXPECT_EQ(requests[1].strApiName, "listPrintProfiles");
    EXPECT_EQ(requests[1].Field("tranId"), kSession);

    // The profile page lists the service's profiles, in its order.
    ASSERT_FALSE(Account("login.visible").toBool());
    ASSERT_EQ(Account("userAccount.rows.count").toInt(), 2);
    // SetUp stored "PLA fine" first, yet the service lists "PETG draft" first; the page must not
    // bring in an order of its own.
    EXPECT_EQ(Account("userAccount.rows.itemAt(0).nameLabel.text").toString(), "PETG draft");
    EXPECT_EQ(Account("userAccount.rows.itemAt(1).nameLabel.text").toString(), "PLA fine");
    // Picture: the hovered first row is shaded, its name drawn on it; the
    // second row lies on the page's white.
    QQuickItem* pFirst = AccountItem("userAccount.rows.itemAt(0)");
    QQuickItem* pSecond = AccountItem("userAccount.rows.itemAt(1)");
    ASSERT_NE(pFirst, nullptr);
    const QRect first = RectOf(pFirst);
    const QRect second = RectOf(pSecond);
    // The pointer is put on the second row first, so that the next move really crosses into the
    // first row and sets off its hover.
    QTest::mouseMove(m_pWindow.get(), QPoint(second.right() - 3, second.center().y()));
    QTest::mouseMove(m_pWindow.get(), QPoint(first.right() - 3, first.center().y()));
    ASSERT_TRUE(WaitFor([&] { return Account("userAccount.nCurRow").toInt() == 0; }, 3000));
    // The property changes before the picture does; the pause lets a frame with the shaded row be
    // drawn before the grab.
    QTest::qWait(100);
    const QImage image = Grab();
    // Right of the buttons the rows hold only their colour.
    EXPECT_EQ(QColor(image.pixel(first.right() - 3, first.center().y())), QColor("#cccccc"));
    EXPECT_EQ(QColor(image.pixel(second.right() - 3, second.center().y())), QColor(Qt::white));
    EXPECT_GT(DarkPixels(image, RectOf(AccountItem("userAccount.rows.itemAt(0).nameLabel"))), 10);
    for (const RecordedPrompt& prompt : m_appPrompts)
        EXPECT_FALSE(prompt.strText.contains(kPassword));

    // The next start: the box ticked, the name and the masked password in
    // place, nothing sent before the user signs in.
    m_service.ClearRequests();
    // The store and the settings outlive the window, so the new one starts as it would after the
    // user closed and reopened the program.
    RestartWindow(true, false);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_pWindow.get()));
    OpenAccount();
    EXPECT_TRUE(Account("login.visible").toBool());
    EXPECT_TRUE(Account("login.autoBox.checked").toBool());
    EXPECT_EQ(Account("login.nameField.text").toString(), kName);
    EXPECT_EQ(Account("login.pwdField.text").toString(), kPassword);
    EXPECT_EQ(Account("login.pwdField.echoMode").toInt(), 2) << "TextInput.Password";
    QTest::qWait(100);
    const QImage again = Grab();
    QQuickItem* pPwd = AccountItem("login.pwdField");
    // The field's text alone would not show that anything is painted, so the dark pixels of the
    // mask are counted too.
    EXPECT_GT(DarkPixels(again, RectOf(pPwd)), 20) << "the masked password is drawn";
    // Filling in the login is not signing in: no API call goes out until the button is pressed.
    EXPECT_TRUE(ApiNames().empty());
    EXPECT_FALSE(messages.Holds(kPassword)) << "no log line names the password";
}

TEST_F(WindowAccount, SigningInWithoutAutoLoginClearsTheStoredLogin)
{
    // Store and settings are seeded as an earlier automatic login would have left them. The
    // callback given to the restart writes the settings before the new window reads them.
    m_pStore->entries[kName] = kPassword;
    RestartWindow(true, false, [&] { StoreLogin({{"autoLogin", 1}, {"Name", kName}}); });
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_pWindow.get()));
    // The box must start out ticked, or SignIn(false) would have nothing to untick and the test
    // would not cover the change.
    ASSERT_TRUE(Account("login.autoBox.checked").toBool());
    SignIn(false);
    EXPECT_TRUE(m_pStore->entries.empty());
    // A missing name also compares equal to the null string, so this wait accepts both forms; the
    // next line requires the key to be there with an empty text.
    ASSERT_TRUE(WaitFor([&] { return StoredLogin().value("Name") == QString(); }));
    EXPECT_EQ(StoredLogin(), (QVariantMap{{"autoLogin", 0}, {"Name", ""}}));
    // The next start fills in nothing.
    RestartWindow(true, false);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_pWindow.get()));
    EXPECT_FALSE(Account("login.autoBox.checked").toBool());
    EXPECT_EQ(Account("login.pwdField.text").toString(), "");
}

TEST_F(WindowAccount, AReplyThatIsNoJsonKeepsTheStoredLogin)
{
    m_pStore->entries[kName] = kPassword;
    RestartWindow(true, false, [&] { StoreLogin({{"autoLogin", 1}, {"Name", kName}}); });
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_pWindow.get()));
    FakeReply garbage;
    garbage.strBody = "<html>busy</html>";
    garbage.strContentType = "text/html";
    garbage.bRaw = true;
    m_service.ScriptApi("login", garbage);
    OpenAccount();
    // With the box unticked a successful login would clear the store, as the test above shows. The
    // entries still being there at the end therefore prove that the bad reply changed nothing.
    Click(AccountItem("login.autoBox"));
    ASSERT_FALSE(Account("login.autoBox.checked").toBool());
    Click(AccountItem("login.loginButton"));
    // The web client takes an answer without a name for a failed call.
    EXPECT_EQ(MessageShown(), "Please check the network status");
    CloseMessage();
    EXPECT_FALSE(Window("busyOverlay.visible").toBool());
    EXPECT_TRUE(Account("login.visible").toBool());

    // A text that is no JSON reaching the view is shown as it came.
    const QString strData = QStringLiteral("<b>not json</b>");
    auto* pWeb = qobject_cast<WebController*>(Account("webController").value<QObject*>());
    ASSERT_NE(pWeb, nullptr);
    // The signal is sent by hand because the client turns such a reply from the service into a
    // failed call, as seen above, and the view's own handling would not be reached.
    emit pWeb->signal_callback_result(WebController::User_Login, strData);
    // The message is the translated text for "-102", then " : ", then the raw data with its tags
    // untouched.
    EXPECT_EQ(MessageShown(), TLanguage::GetInstance()->Trans("-102") + " : " + strData);
    CloseMessage();
    // Neither of the two bad answers may have touched the store or the settings, although the box
    // is unticked.
    EXPECT_EQ(m_pStore->entries, (std::map<QString, QString>{{kName, kPassword}}));
    EXPECT_EQ(StoredLogin(), (QVariantMap{{"autoLogin", 1}, {"Name", kName}}));
}

TEST_F(WindowAccount, AnOldClearPasswordMovesToTheStoreAtStart)
{
    RestartWindow(true, false,
                  [&] {
                      // The older form of the stored login, with the password in the settings next
                      // to the name.
                      StoreLogin({{"autoLogin", 1}, {"Name", kName}, {"Pwd", kPassword}});
                  });
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_pWindow.get()));
    // Checked before the account view is opened, so the move belongs to the start itself and needs
    // no sign-in.
    EXPECT_EQ(m_pStore->entries, (std::map<QString, QString>{{kName, kPassword}}));
    // The exact map shows that the password's key is gone and not merely emptied, while flag and
    // name stay.
    EXPECT_EQ(StoredLogin(), (QVariantMap{{"autoLogin", 1}, {"Name", kName}}));
    EXPECT_FALSE(SettingsHold(kPassword));
    OpenAccount();
    EXPECT_EQ(Account("login.pwdField.text").toString(), kPassword);
}

TEST_F(WindowAccount, WithoutAStoreNothingIsKeptAndNothingWaits)
{
    // Takes effect with the restart below; the window opened by SetUp still has the client with
    // the memory store.
    UseStore(false);
    QElapsedTimer timer;
    timer.start();
    RestartWindow(true, false,
                  [&] {
                      StoreLogin({{"autoLogin", 1}, {"Name", kName}, {"Pwd", kPassword}});
                  });
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_pWindow.get()));
    // The old password leaves the settings all the same.
    EXPECT_FALSE(SettingsHold(kPassword));
    // Name and flag survive without a store; the password has nowhere to go and is dropped.
    EXPECT_EQ(StoredLogin(), (QVariantMap{{"autoLogin", 1}, {"Name", kName}}));
    OpenAccount();
    EXPECT_EQ(Account("login.nameField.text").toString(), kName);
    EXPECT_EQ(Account("login.pwdField.text").toString(), "") << "the user types it";
    // The box is already ticked from the stored flag, so SignIn leaves it alone and retypes name
    // and password.
    SignIn(true);
    EXPECT_EQ(StoredLogin(), (QVariantMap{{"autoLogin", 1}, {"Name", kName}}));
    EXPECT_FALSE(SettingsHold(kPassword));
    RestartWindow(true, false);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_pWindow.get()));
    EXPECT_EQ(Account("login.pwdField.text").toString(), "");
    // The limit spans two restarts and a sign-in, so a start that hangs on the absent store shows
    // up here.
    EXPECT_LT(timer.elapsed(), 60000);
}

// --- Registration and the forgotten password --------------------------------------------

namespace
{
// Starts from the registration page, reached by a click on the login page. The fields are numbered
// 0 to 3, and the tests check a field by moving on to another one, because its error appears when
// the focus leaves it.
class WindowRegistration : public WindowAccount
{
protected:
    void SetUp() override
    {
        WindowAccount::SetUp();
        // A skip or a failed ASSERT in the base SetUp returns from that function alone, so it has
        // to be asked for here; otherwise the clicks would go to a window that may not exist.
        if (HasFatalFailure() || IsSkipped())
            return;
        OpenAccount();
        Click(Named("toSignUp"));
        // The login view has three pages: 0 for the login, 1 for the forgotten password and 2 for
        // the registration.
        ASSERT_EQ(Account("login.nPage").toInt(), 2);
        // The item is tested for null first, because the field may not be reachable yet when the
        // wait begins.
        ASSERT_TRUE(WaitFor([&] { return Field(0) && Field(0)->isVisible(); }, 3000));
    }

    // A control of the login pages by its name.
    QQuickItem* Named(const char* szName)
    {
        QQuickItem* pItem = FindItem(AccountItem("login"), QString::fromLatin1(szName));
        // Records the missing name and still returns the null pointer, so that Click stops on it
        // without using it.
        EXPECT_NE(pItem, nullptr) << szName;
        return pItem;
    }
    // The registration field i (name, e-mail, password, confirmation).
    QQuickItem* Field(int i) { return AccountItem(QString("login.regField(%1).field").arg(i)); }
    bool ErrorShown(int i)
    {
        return Account(QString("login.regField(%1).errorLabel.visible").arg(i)).toBool();
    }
    QString ErrorText(int i)
    {
        return Account(QString("login.regField(%1).errorLabel.text").arg(i)).toString();
    }
    bool SignUpEnabled() { return Account("login.signUpButton.enabled").toBool(); }

    // Pixels of the rectangle drawn in a strong red.
    static int RedPixels(const QImage& image, const QRect& rect)
    {
        int nRed = 0;
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x)
            {
                const QColor colour(image.pixel(x, y));
                // Counts strong red: (220, 40, 40) does, while black fails on the red part and
                // white or light grey on green and blue. Pale pixels at the edges of letters may
                // fall out, so callers ask for a low minimum.
                nRed += colour.red() > 150 && colour.green() < 110 && colour.blue() < 110;
            }
        return nRed;
    }
};
}  // namespace

TEST_F(WindowRegistration, AnInvalidNameOrEmailShowsItsErrorOnLeavingTheField)
{
    // A name cannot start with a digit: the "1" is not taken.
    TypeInto(Field(0), "1ab");
    EXPECT_EQ(Field(0)->property("text").toString(), "ab");
    EXPECT_FALSE(ErrorShown(0)) << "not while typing";
    // Typing here first clicks into the e-mail field, and that takes the focus from the name. "ab"
    // has two characters, one short of the three required.
    TypeInto(Field(1), "bob@");
    ASSERT_TRUE(ErrorShown(0));
    EXPECT_EQ(ErrorText(0), "Invalid UserName:Username (3-20 Characters Starting with a Letter)");
    EXPECT_FALSE(SignUpEnabled());
    // Going on to the password field leaves "bob@" behind, which has no domain and brings up the
    // second error.
    TypeInto(Field(2), "abc123");
    ASSERT_TRUE(ErrorShown(1));
    EXPECT_EQ(ErrorText(1), "Invalid Email Address:Email (Enter an Email Address)");
    EXPECT_FALSE(SignUpEnabled());
    QTest::qWait(100);
    const QImage image = Grab();
    QQuickItem* pError = AccountItem("login.regField(1).errorLabel");
    EXPECT_GT(RedPixels(image, RectOf(pError)), 20) << "the error is drawn in red";
    // Back in the field, its error hides.
    Click(Field(0));
    EXPECT_FALSE(ErrorShown(0));
    RunEventsUntil([] { return false; }, 200);
    EXPECT_TRUE(ApiNames().empty());
}

TEST_F(WindowRegistration, AConfirmationUnlikeThePasswordKeepsSignUpDisabled)
{
    TypeInto(Field(0), "bob_1");
    TypeInto(Field(1), "bob@example.org");
    TypeInto(Field(2), "abc123");
    TypeInto(Field(3), "abc124");
    // The click serves to take the focus from the confirmation, which differs from the password in
    // its last character.
    Click(Field(0));
    ASSERT_TRUE(ErrorShown(3));
    EXPECT_EQ(ErrorText(3),
              "Confirm that the password is inconsistent with the password:"
              "Confirm Password (Input Password Agin)");
    EXPECT_FALSE(SignUpEnabled());
    // Passing through a good field leaves the confirmation's error standing,
    // and Sign Up with it.
    Click(Field(1));
    EXPECT_TRUE(ErrorShown(3));
    EXPECT_FALSE(SignUpEnabled());
    // TypeInto adds to what is there, so without this the field would hold "abc124" together with
    // the new text.
    Field(3)->setProperty("text", QString());
    TypeInto(Field(3), "abc123");
    Click(Field(0));
    EXPECT_FALSE(ErrorShown(3));
    // The button comes back once the confirmation matches and its field has been left, with no
    // other field changed.
    EXPECT_TRUE(SignUpEnabled());
}

TEST_F(WindowRegistration, ASuccessShowsTheMessageAndTheLoginPage)
{
    m_service.ScriptApi("register", "{\"result\":\"0\"}");
    TypeInto(Field(0), "bob_1");
    TypeInto(Field(1), "bob@example.org");
    TypeInto(Field(2), "abc123");
    TypeInto(Field(3), "abc123");
    // Leaves the confirmation field so that it is checked; Click in the next line requires the
    // sign-up button to be enabled.
    Click(Field(0));
    Click(Named("signUpButton"));
    EXPECT_EQ(MessageShown(), "Register Success,Please login the registration email to activate");
    CloseMessage();
    EXPECT_EQ(Account("login.nPage").toInt(), 0);
    EXPECT_TRUE(Named("loginPage")->isVisible());
    EXPECT_FALSE(Window("busyOverlay.visible").toBool());
    const std::vector<FakeRequest> requests = m_service.Requests();
    // Looks the call up by name, so the check does not depend on what else was sent before or
    // after it.
    const auto it = std::find_if(requests.begin(), requests.end(),
                                 [](const FakeRequest& r) { return r.strApiName == "register"; });
    ASSERT_NE(it, requests.end());
    EXPECT_EQ(it->Field("username"), "bob_1");
    EXPECT_EQ(it->Field("email"), "bob@example.org");
    EXPECT_TRUE(it->bMd5Ok);
}

TEST_F(WindowRegistration, AnEmptyResetFieldShowsItsMessage)
{
    // The link to the forgotten password is on the login page, so the test goes back there first.
    Click(Named("signUpBack"));
    Click(Named("toForget"));
    ASSERT_EQ(Account("login.nPage").toInt(), 1);
    Click(Named("confirmButton"));
    EXPECT_EQ(MessageShown(), "Please input UserName or Email");
    CloseMessage();
    RunEventsUntil([] { return false; }, 200);
    // The empty field is caught in the window. The name typed below then sends exactly one call,
    // which shows that the refusal does not block the page.
    EXPECT_TRUE(ApiNames().empty());
    m_service.ScriptApi("resetPassword", "{\"result\":\"0\"}");
    TypeInto(Named("resetField"), kName);
    Click(Named("confirmButton"));
    ASSERT_TRUE(WaitFor([&] { return !ApiNames().empty(); }));
    EXPECT_EQ(ApiNames(), std::vector<std::string>{"resetPassword"});
    EXPECT_EQ(m_service.Requests().back().Field("username"), kName.toStdString());
    // The wording is left open here; the test asks that some message appears and that the login
    // page follows it.
    EXPECT_FALSE(MessageShown().isEmpty());
    CloseMessage();
    EXPECT_EQ(Account("login.nPage").toInt(), 0);
}

// --- The profile page --------------------------------------------

namespace
{
// Starts on the profile page, signed in without automatic login. The requests are cleared after
// the sign-in, so the calls a test lists are those its own clicks caused.
class WindowProfiles : public WindowAccount
{
protected:
    void SetUp() override
    {
        WindowAccount::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        SignIn(false);
        m_service.ClearRequests();
    }

    // The control of the row shown for the profile.
    QQuickItem* RowControl(const QString& strProfile, const char* szControl)
    {
        // Rows are found by the name they show and not by position, so a test does not depend on
        // the order of the list.
        const int nRows = Account("userAccount.rows.count").toInt();
        for (int i = 0; i < nRows; ++i)
            if (Account(QString("userAccount.rows.itemAt(%1).nameLabel.text").arg(i)).toString() ==
                strProfile)
                return AccountItem(QString("userAccount.rows.itemAt(%1).%2").arg(i).arg(szControl));
        // Records the failure without leaving the method; the null pointer then stops the Click it
        // is passed to.
        ADD_FAILURE() << "no row " << strProfile.toStdString();
        return nullptr;
    }
    QStringList ShownProfiles()
    {
        QStringList names;
        const int nRows = Account("userAccount.rows.count").toInt();
        for (int i = 0; i < nRows; ++i)
            names
                << Account(QString("userAccount.rows.itemAt(%1).nameLabel.text").arg(i)).toString();
        return names;
    }
};
}  // namespace

TEST_F(WindowProfiles, ADownloadOpensTheSaveDialogAndTheFileReadsBackAsTheProfile)
{
    Click(RowControl("PETG draft", "downloadBtn"));
    ASSERT_TRUE(WaitFor([&] { return Eval("dialogs", "saveDlg.visible").toBool(); }));
    // The flag marks the dialog as serving a download; after the accept below it must be off
    // again, so that the next ordinary save is not taken for one.
    EXPECT_TRUE(Eval("dialogs", "saveDlg.bWeb").toBool());
    EXPECT_EQ(Eval("dialogs", "saveDlg.nameFilters").toStringList(), QStringList{"conf(*.conf )"});
    EXPECT_EQ(ApiNames(), std::vector<std::string>{"getPrintProfile"});
    EXPECT_EQ(m_service.Requests().back().Field("profileName"), "PETG draft");
    // The person chooses a file: the dialog's accept.
    const QString strFile = QString::fromStdString(m_dir.File("petg.conf"));
    const QString strUrl = QUrl::fromLocalFile(strFile).toString();
    // The test does not click through the dialog: it closes it and calls the accept function with
    // the file's URL and the type the dialog holds.
    Eval("dialogs", QString("saveDlg.close(); acceptSave(\"%1\", saveDlg.fileType)").arg(strUrl));
    EXPECT_FALSE(Eval("dialogs", "saveDlg.bWeb").toBool());
    QFile file(strFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    // Both sides are compared as parsed objects, so spacing and line breaks in the saved file do
    // not matter.
    EXPECT_EQ(doc.object(), QJsonDocument::fromJson("{\"layer\":\"0.3\"}").object());
}

TEST_F(WindowProfiles, AnUploadThroughTheFileDialogReachesTheService)
{
    const std::string strFile = m_dir.File("fine.conf");
    WriteWholeFile(strFile, "{\"layer\":\"0.05\"}");
    const QString strUrl = QUrl::fromLocalFile(QString::fromStdString(strFile)).toString();
    // The button belongs to a row, so the file's content goes into that profile, whatever the file
    // is called.
    Click(RowControl("PLA fine", "uploadBtn"));
    ASSERT_TRUE(WaitFor([&] { return Account("userAccount.fileDlg.visible").toBool(); }));
    EXPECT_EQ(Account("userAccount.fileDlg.nameFilters").toStringList(),
              QStringList{"conf(*.conf )"});
    Account(QString("userAccount.fileDlg.close(); userAccount.acceptUpload([\"%1\"])").arg(strUrl));
    // The stored profile held 0.1 before, so finding 0.05 in it means that the upload has arrived.
    ASSERT_TRUE(WaitFor(
        [&]
        { return m_service.Profiles(kSession).at("PLA fine").find("0.05") != std::string::npos; }));
    EXPECT_EQ(QJsonDocument::fromJson(
                  QByteArray::fromStdString(m_service.Profiles(kSession).at("PLA fine")))
                  .object(),
              QJsonDocument::fromJson("{\"layer\":\"0.05\"}").object());
    // The folder of the chosen file is remembered in the settings, which is why TearDown removes
    // that key.
    EXPECT_EQ(Eval("Main QML Window", "appConfig.curFileFolder").toString(),
              QUrl::fromLocalFile(QString::fromStdString(m_dir.Path())).toString());
    // "Upload" names a new profile after its file.
    Click(AccountItem("userAccount.uploadButton"));
    ASSERT_TRUE(WaitFor([&] { return Account("userAccount.fileDlg.visible").toBool(); }));
    Account(QString("userAccount.fileDlg.close(); userAccount.acceptUpload([\"%1\"])").arg(strUrl));
    ASSERT_TRUE(WaitFor([&] { return ShownProfiles().size() == 3; }));
    // The new name comes last. That agrees with byte order, where capital letters stand before
    // small ones; an order that ignores case would put "fine.conf" first.
    EXPECT_EQ(ShownProfiles(), (QStringList{"PETG draft", "PLA fine", "fine.conf"}));
}

TEST_F(WindowProfiles, RemovingAsksFirstAndCancelSendsNothing)
{
    Click(RowControl("PLA fine", "removeBtn"));
    ASSERT_TRUE(WaitFor([&] { return Account("userAccount.removeDlg.opened").toBool(); }, 3000));
    // The profile's name stands on a line of its own at the end of the question, so the user sees
    // which one is meant.
    EXPECT_TRUE(Account("userAccount.removeDlg.text").toString().endsWith("\nPLA fine"));
    QQuickItem* pButtons = AccountItem("userAccount.removeDlg.footer");
    // The first footer button cancels and the second, used further down, confirms.
    Click(FindItem(pButtons, "footer_0"));
    ASSERT_TRUE(WaitFor([&] { return !Account("userAccount.removeDlg.visible").toBool(); }, 3000));
    RunEventsUntil([] { return false; }, 200);
    EXPECT_TRUE(ApiNames().empty());
    // Asks the service itself as well, since an unchanged list in the window would not prove that
    // the profile is still stored.
    EXPECT_EQ(m_service.Profiles(kSession).size(), 2u);

    Click(RowControl("PLA fine", "removeBtn"));
    ASSERT_TRUE(WaitFor([&] { return Account("userAccount.removeDlg.opened").toBool(); }, 3000));
    Click(FindItem(pButtons, "footer_1"));
    ASSERT_TRUE(WaitFor([&] { return ShownProfiles() == QStringList{"PETG draft"}; }));
    // The deletion is followed by a new listing, so the rows shown come from the service's answer
    // and are not just struck out in the window.
    EXPECT_EQ(ApiNames(), (std::vector<std::string>{"delPrintProfile", "listPrintProfiles"}));
    EXPECT_EQ(m_service.Profiles(kSession).count("PLA fine"), 0u);
}

TEST_F(WindowProfiles, LogoutReturnsToTheLoginPage)
{
    Click(AccountItem("userAccount.logoutButton"));
    ASSERT_TRUE(WaitFor([&] { return Account("login.visible").toBool(); }));
    EXPECT_FALSE(Account("userAccount.visible").toBool());
    EXPECT_EQ(Account("login.nPage").toInt(), 0);
    EXPECT_EQ(ApiNames(), std::vector<std::string>{"logout"});
    // The logout names the session of the sign-in, so the service can tell which one to end.
    EXPECT_EQ(m_service.Requests().back().Field("tranId"), kSession);
}

// --- The feedback view --------------------------------------------

namespace
{
// Opens the feedback view by script, after making sure that it was hidden at the start. The tests
// read the form's outcome from the view and the sent tickets from the service.
class WindowFeedback : public WindowAccount
{
protected:
    void SetUp() override
    {
        WindowAccount::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        EXPECT_FALSE(Feedback("visible").toBool()) << "no control shows it";
        Window("openSubView(mainFeedback)");
        ASSERT_TRUE(WaitFor([&] { return Feedback("visible").toBool(); }, 3000));
    }
    QVariant Feedback(const QString& strScript) { return Eval("mainFeedback", strScript); }
    QQuickItem* FeedbackItem(const QString& strPath)
    {
        return qobject_cast<QQuickItem*>(Feedback(strPath).value<QObject*>());
    }
    std::vector<FakeRequest> Tickets() const
    {
        std::vector<FakeRequest> tickets;
        // Keeps the ticket requests and drops other traffic, so a test can count tickets exactly.
        for (const FakeRequest& request : m_service.Requests())
            if (request.strApiName == "createTicket")
                tickets.push_back(request);
        return tickets;
    }
    static std::string PartText(const FakeRequest& request, const std::string& strName)
    {
        for (const FakePart& part : request.parts)
            if (part.strName == strName)
                return part.strContent;
        // A missing part gives the same empty text as an empty one, so compare with a text that is
        // not empty to prove a part was sent.
        return std::string();
    }
};
}  // namespace

TEST_F(WindowFeedback, ATicketReachesTheServiceAndItsOutcomeShows)
{
    TypeInto(FeedbackItem("descField"), "The preview stays grey");
    TypeInto(FeedbackItem("emailField"), "bob@example.org");
    TypeInto(FeedbackItem("snField"), "123456");
    Click(FeedbackItem("sendButton"));
    // The outcome is empty until the service has answered, so any text in it ends the wait; the
    // next line checks which.
    ASSERT_TRUE(WaitFor([&] { return !Feedback("outcome").toString().isEmpty(); }));
    EXPECT_EQ(Feedback("outcomeLabel.text").toString(), "Feedback sent");
    const std::vector<FakeRequest> tickets = Tickets();
    ASSERT_EQ(tickets.size(), 1u);
    EXPECT_EQ(PartText(tickets[0], "content"), "The preview stays grey");
    EXPECT_EQ(PartText(tickets[0], "email"), "bob@example.org");
    EXPECT_EQ(PartText(tickets[0], "sn"), "123456");
    // The test chose no type, so this is the form's preset value.
    EXPECT_EQ(PartText(tickets[0], "problem_type"), "Software");
    QTest::qWait(100);
    EXPECT_GT(DarkPixels(Grab(), RectOf(FeedbackItem("outcomeLabel"))), 10);

    // A refused ticket shows the service's word.
    m_service.ScriptApi("createTicket", "{\"result\":\"3\",\"message\":\"Too many tickets\"}");
    // Nothing is typed again: the form keeps its fields after a success, so a second press sends
    // another ticket.
    Click(FeedbackItem("sendButton"));
    ASSERT_TRUE(WaitFor([&] { return Feedback("outcome").toString() == "Too many tickets"; }));
    // "Close" leaves the view.
    Click(FindItem(m_pWindow->contentItem(), "feedbackClose"));
    EXPECT_FALSE(Feedback("visible").toBool());
}

TEST_F(WindowFeedback, ASerialNumberOfThreeDigitsIsRefused)
{
    TypeInto(FeedbackItem("descField"), "Printer not found");
    TypeInto(FeedbackItem("snField"), "123");
    Click(FeedbackItem("sendButton"));
    // Read without waiting, because the refusal is decided in the window during the click. Three
    // digits fall short of the lower limit of four; the six digits in the test above pass.
    EXPECT_EQ(Feedback("outcomeLabel.text").toString(), "The serial number has 4 to 10 digits");
    RunEventsUntil([] { return false; }, 200);
    // The service must not see the refused ticket at all.
    EXPECT_TRUE(Tickets().empty());
    QTest::qWait(100);
    // The label must also be drawn, not just hold the text.
    EXPECT_GT(DarkPixels(Grab(), RectOf(FeedbackItem("outcomeLabel"))), 10);
}

TEST_F(WindowProfiles, CloseLeavesTheAccountViewSignedIn)
{
    Click(AccountItem("userAccount.closeButton"));
    ASSERT_TRUE(WaitFor([&] { return !Account("visible").toBool(); }, 3000));
    RunEventsUntil([] { return false; }, 200);
    EXPECT_TRUE(ApiNames().empty()) << "no sign-out";
    // Opened again, it shows the profiles still.
    Window("openSubView(mainAccount)");
    ASSERT_TRUE(WaitFor([&] { return Account("opened").toBool(); }, 3000));
    EXPECT_TRUE(Account("userAccount.visible").toBool());
    // Both profiles are still listed without a new sign-in, so closing the view hides it and
    // leaves the session as it was.
    EXPECT_EQ(ShownProfiles(), (QStringList{"PETG draft", "PLA fine"}));
}
