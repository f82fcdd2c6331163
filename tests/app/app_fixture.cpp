#include "tests/app/app_fixture.h"

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQuickItem>
#include <QSettings>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "Tools/paramcontrol.h"
#include "app/CModelTree.h"
#include "app/OrvelStart.h"
#include "document/CSupModifier.h"

void RegisterAppTypesOnce()
{
    static bool s_bDone = false;
    if (s_bDone)
        return;
    s_bDone = true;
    RegisterOrvelQmlTypes();
}

std::unique_ptr<QQmlEngine> MakeAppEngine()
{
    RegisterAppTypesOnce();
    auto engine = std::make_unique<QQmlEngine>();
    QQmlContext* context = engine->rootContext();
    context->setContextProperty(QStringLiteral("paramControl"), ParamControl::GetInstance());
    context->setContextProperty(QStringLiteral("supModifier"), CSupModifier::Instance());
    context->setContextProperty(QStringLiteral("modelTree"), CModelTree::Instance());
    return engine;
}

QQuickItem* FindItem(QQuickItem* pRoot, const QString& strName)
{
    if (!pRoot)
        return nullptr;
    if (pRoot->objectName() == strName)
        return pRoot;
    for (QQuickItem* pChild : pRoot->childItems())
        if (QQuickItem* pFound = FindItem(pChild, strName))
            return pFound;
    return nullptr;
}

std::unique_ptr<QQuickWindow> LoadMainWindow(QQmlEngine& engine, bool bVisible)
{
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:///src/main.qml")));
    QObject* pObject = component.beginCreate(engine.rootContext());
    if (!pObject)
    {
        ADD_FAILURE() << component.errorString().toStdString();
        return nullptr;
    }
    pObject->setProperty("visible", bVisible);
    component.completeCreate();
    auto* pWindow = qobject_cast<QQuickWindow*>(pObject);
    if (!pWindow)
    {
        ADD_FAILURE() << "the main file's root is no window";
        delete pObject;
        return nullptr;
    }
    return std::unique_ptr<QQuickWindow>(pWindow);
}

void AppTest::SetUp()
{
    SetUpApp(false);
}

void AppTest::SetUpApp(bool bVisible)
{
    SettingsTest::SetUp();
    UseFreshDataFolder();
    // The hub exists before the window's first frame, as in the program,
    // where the view item's first sync makes it.
    ConnectBinder();
    // No test contacts a companion when its document starts.
    QSettings().setValue(QStringLiteral("ZMF.config/bOnlineMode"), 0);
    // Nor does it reopen, at its document start, the last file of an earlier
    // test of the same process (gone with that test's folder: a warning).
    QSettings().remove(QStringLiteral("ZMF.config/recentFilePath"));
    m_pEngine = MakeAppEngine();
    m_pWindow = LoadMainWindow(*m_pEngine, bVisible);
    ASSERT_TRUE(m_pWindow);
}

void AppTest::ConnectBinder()
{
    m_pBinder = CUIBinder::Instance();
    m_pProcessor = m_pBinder->GetCmdProcessor();
    QObject::connect(m_pBinder, &CUIBinder::signal_Prompt,
                     [this](QString text, int nLevel) {
                         m_appPrompts.push_back({text, nLevel});
                     });
    QObject::connect(m_pBinder, &CUIBinder::signal_uiCmd,
                     [this](QString cmd) { m_uiCmds.push_back(cmd); });
    QObject::connect(m_pBinder, &CUIBinder::signal_docStarted,
                     [this](QString text) { m_docStarts.push_back(text); });
    QObject::connect(m_pBinder, &CUIBinder::signal_Wait,
                     [this](int nMax, bool bIdle, bool bProgress, QString prompt, QString stop) {
                         m_waits.push_back({nMax, bIdle, bProgress, prompt, stop});
                     });
    QObject::connect(m_pProcessor, &CmdProcessor::cmdList,
                     [this](QString list) { m_strCmdList = list; });
}

void AppTest::StartDocument()
{
    m_pBinder->SetUIRoot(m_pWindow.get());
    m_pBinder->sync(m_pWindow.get());
    Pump();
}

void AppTest::Pump()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
}

QVariant AppTest::Eval(const char* szObject, const QString& strScript)
{
    const QString strName = QString::fromLatin1(szObject);
    QObject* pObject = m_pWindow->objectName() == strName ? m_pWindow.get()
                                                          : m_pWindow->findChild<QObject*>(strName);
    if (!pObject && m_pWindow->contentItem())
        pObject = m_pWindow->contentItem()->findChild<QObject*>(strName);
    if (!pObject)
    {
        ADD_FAILURE() << "no " << szObject;
        return QVariant();
    }
    QQmlExpression expression(qmlContext(pObject), pObject, strScript);
    const QVariant value = expression.evaluate();
    EXPECT_FALSE(expression.hasError()) << expression.error().toString().toStdString();
    return value;
}

int AppTest::CountPrompts(const QString& strText, int nLevel) const
{
    int nCount = 0;
    for (const RecordedPrompt& prompt : m_appPrompts)
        nCount += prompt.strText == strText && prompt.nLevel == nLevel;
    return nCount;
}

void AppTest::EndWindow()
{
    // The window's refreshes still queued ("modeltree update" and the like)
    // run while the document they read exists.
    Pump();
    CUIBinder::Destroy();
    m_pBinder = nullptr;
    m_pProcessor = nullptr;
    Pump();
    m_pWindow.reset();
    m_pEngine.reset();
}

void AppTest::RestartWindow(bool bVisible, bool bStartDocument,
                            const std::function<void()>& prepare)
{
    EndWindow();
    if (prepare)
        prepare();
    ConnectBinder();
    m_pEngine = MakeAppEngine();
    m_pWindow = LoadMainWindow(*m_pEngine, bVisible);
    ASSERT_TRUE(m_pWindow);
    if (bStartDocument)
        StartDocument();
}

void AppTest::TearDown()
{
    // A fixture that skipped (no display) before the set-up ran has neither
    // window nor facade to end.
    if (!m_pFacade)
        return;
    EndWindow();
    SettingsTest::TearDown();
}

namespace
{
// The console reader of every started document reads standard input; in
// the tests it reads nothing and ends at once. The window's settings go to
// a configuration folder of the test program's own, never the user's.
struct TestProcessEnvironment
{
    TestProcessEnvironment()
    {
        if (!std::freopen("/dev/null", "r", stdin))
            std::perror("freopen");
        char szConfig[] = "/tmp/hv_app_config_XXXXXX";
        if (mkdtemp(szConfig))
        {
            m_strConfig = szConfig;
            setenv("XDG_CONFIG_HOME", szConfig, 1);
        }
        // The companion's socket is looked for in a runtime folder of the
        // program's own (mkdtemp makes it 0700), never where a real Tesk of
        // this user listens.
        char szRuntime[] = "/tmp/hv_app_run_XXXXXX";
        if (mkdtemp(szRuntime))
        {
            m_strRuntime = szRuntime;
            setenv("XDG_RUNTIME_DIR", szRuntime, 1);
        }
    }
    ~TestProcessEnvironment()
    {
        std::error_code error;
        if (!m_strConfig.empty())
            std::filesystem::remove_all(m_strConfig, error);
        if (!m_strRuntime.empty())
            std::filesystem::remove_all(m_strRuntime, error);
    }
    std::string m_strConfig;
    std::string m_strRuntime;
} s_testProcessEnvironment;
}  // namespace
