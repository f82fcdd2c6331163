// The binder: its wiring of the real main window, the one renderer and
// document of the first sync, the viewport, the document start and the
// lines kept from before it.

#include <gtest/gtest.h>

#include <QFileOpenEvent>
#include <QSignalSpy>
#include <algorithm>

#include "Tools/SettingsSeams.h"
#include "app/TGuiApplication.h"
#include "document/CDataDoc.h"
#include "render/CDataRender.h"
#include "tests/app/app_fixture.h"

namespace
{
using Binder = AppTest;
}  // namespace

TEST_F(Binder, WiresTheMainWindowWithoutAFailedConnection)
{
    StartDocument();
    EXPECT_EQ(m_asserts.Total(), 0) << m_asserts.Reports().front().strExpr;
    // QML's command line reaches the processor directly.
    m_pProcessor->ClearLastRunWord();
    QMetaObject::invokeMethod(m_pWindow.get(), "processCmd", Q_ARG(QString, "view a"));
    EXPECT_EQ(m_pProcessor->LastRunWord(), "view");
    // And the queued one after the current handler.
    m_pProcessor->ClearLastRunWord();
    QMetaObject::invokeMethod(m_pWindow.get(), "processQueuedCmd", Q_ARG(QString, "repaint"));
    EXPECT_EQ(m_pProcessor->LastRunWord(), "");
    Pump();
    EXPECT_EQ(m_pProcessor->LastRunWord(), "repaint");
}

TEST_F(Binder, TheFirstSyncMakesOneRendererThenOneDocument)
{
    m_pBinder->SetUIRoot(m_pWindow.get());
    CDataRender* pRenderSeenByDoc = nullptr;
    // The document's scene is built after the renderer exists: its first
    // records reach that renderer.
    m_pBinder->sync(m_pWindow.get());
    CDataRender* pRender = CUIBinder::CurRender();
    CDataDoc* pDoc = CUIBinder::CurDoc();
    ASSERT_NE(pRender, nullptr);
    ASSERT_NE(pDoc, nullptr);
    pRenderSeenByDoc = pDoc->CurRender();
    EXPECT_EQ(pRenderSeenByDoc, pRender);
    Pump();
    EXPECT_FALSE(pRender->m_SDataMap.empty()) << "the platform and gizmo records";
    m_pBinder->sync(m_pWindow.get());
    m_pBinder->sync(m_pWindow.get());
    EXPECT_EQ(CUIBinder::CurRender(), pRender);
    EXPECT_EQ(CUIBinder::CurDoc(), pDoc);
    ASSERT_EQ(m_docStarts.size(), 1u);
    EXPECT_EQ(m_docStarts[0], "\n -------  Add a new Doc --------- \n");
    // The seams of the settings services are the hub's objects now.
    SettingsSeams& seams = SettingsSeams::Instance();
    EXPECT_EQ(seams.pDocument, pDoc);
    EXPECT_NE(seams.pRenderer, nullptr);
    EXPECT_EQ(seams.pPrinters, m_pProcessor);
    EXPECT_EQ(m_asserts.Total(), 0);
}

TEST_F(Binder, ViewportIsTheDevicePixelSizeRoundedHalfUp)
{
    EXPECT_EQ(CUIBinder::ViewportSize(QSize(800, 600), 1.25), QSize(1000, 750));
    EXPECT_EQ(CUIBinder::ViewportSize(QSize(333, 10), 1.5), QSize(500, 15));
    EXPECT_EQ(CUIBinder::ViewportSize(QSize(1024, 720), 1.0), QSize(1024, 720));
    StartDocument();
    m_pWindow->resize(800, 600);
    m_pBinder->sync(m_pWindow.get());
    EXPECT_EQ(CUIBinder::CurRender()->m_ViewportSize,
              CUIBinder::ViewportSize(QSize(800, 600), m_pWindow->effectiveDevicePixelRatio()));
}

TEST_F(Binder, ASecondUIRootIsReported)
{
    StartDocument();
    QObject other;
    m_pBinder->SetUIRoot(&other);
    EXPECT_EQ(m_asserts.Count("m_UIRoot == nullptr"), 1);
    EXPECT_EQ(m_asserts.Total(), 1);
    m_asserts.Clear();
    EXPECT_EQ(m_pBinder->UIRoot(), m_pWindow.get());
}

TEST_F(Binder, LinesBeforeTheDocumentRunAfterItStarted)
{
    // The desktop's open request for a path with blanks, posted before the
    // first frame.
    QSignalSpy repaints(m_pProcessor, &CmdProcessor::signal_UpdateDataRender);
    QFileOpenEvent request(QStringLiteral("/m/a b/c.stl"));
    TGuiApplication::ForwardFileOpen(&request);
    m_pProcessor->ProcessCmd("ui early");
    for (int i = 0; i < 80; ++i)
        m_pProcessor->ProcessCmd("repaint");
    m_pProcessor->ProcessCmd("ui late");
    EXPECT_TRUE(m_uiCmds.empty());
    EXPECT_EQ(repaints.count(), 0);
    StartDocument();
    ASSERT_EQ(m_docStarts.size(), 1u);
    EXPECT_EQ(std::count(m_uiCmds.begin(), m_uiCmds.end(), "early"), 1);
    EXPECT_EQ(std::count(m_uiCmds.begin(), m_uiCmds.end(), "late"), 0) << "64 lines are kept";
    // "ui early" and 63 "repaint" lines are the 64 kept; the desktop's open
    // request is not one of them.
    EXPECT_EQ(repaints.count(), CmdProcessor::kMaxEarlyCmds - 1);
    // The file named with blanks was tried whole: its load failed with the
    // document's prompt naming the whole path.
    bool bNamed = false;
    for (const RecordedPrompt& prompt : m_appPrompts)
        bNamed = bNamed || prompt.strText.contains("/m/a b/c.stl");
    EXPECT_TRUE(bNamed);
}

TEST_F(Binder, WaitSignals)
{
    StartDocument();
    m_pBinder->Emit_Wait(300000, false, true, "Slicing model", "cancel");
    m_pBinder->Emit_WaitClose();
    m_pBinder->PushPrompt(QString("info line"));
    m_pBinder->PushPrompt(std::string("std line"));
    ASSERT_EQ(m_waits.size(), 2u);
    EXPECT_EQ(m_waits[0].nMaxTime, 300000);
    EXPECT_TRUE(m_waits[0].bProgress);
    EXPECT_EQ(m_waits[0].stopCmd, "cancel");
    EXPECT_EQ(m_waits[1].nMaxTime, -1);
    EXPECT_FALSE(m_waits[1].bWaitIdle);
    EXPECT_FALSE(m_waits[1].bProgress);
    EXPECT_TRUE(m_waits[1].prompt.isEmpty());
    EXPECT_TRUE(m_waits[1].stopCmd.isEmpty());
    EXPECT_EQ(CountPrompts("info line", kPromptInfo), 1);
    EXPECT_EQ(CountPrompts("std line", kPromptInfo), 1);
}

TEST_F(Binder, ARootWithoutTheSignalsReportsEachFailedConnectionOnce)
{
    // A root that declares none of the window's signals: each connection
    // that fails is reported by its signal, once.
    QObject bareRoot;
    m_pBinder->SetUIRoot(&bareRoot);
    for (const char* szSignal : {"keyPressed(int,int)", "processCmd(QString)",
                                 "receivePrompt(QString,int)", "curSupIdxChanged(int)"})
        EXPECT_EQ(m_asserts.Count(szSignal), 1) << szSignal;
    EXPECT_EQ(m_asserts.Total(), 14) << "every row of the root's table";
    m_asserts.Clear();
}

TEST_F(Binder, TheOperateLogKeepsTheLastSixPromptsAndShowsWarnings)
{
    StartDocument();
    for (int i = 1; i <= 7; ++i)
        m_pBinder->PushPrompt(QString("p%1").arg(i), kPromptInfo);
    Pump();
    QStringList shown;
    for (const QVariant& line : m_pWindow->property("promptList").toList())
        shown << line.toString();
    EXPECT_EQ(shown, (QStringList{"p2", "p3", "p4", "p5", "p6", "p7"}));

    // A warning is also shown in the message box; level 1 never reaches the
    // log; "clear" empties it.
    QObject* pMessage = m_pWindow->findChild<QObject*>("msgDialog");
    ASSERT_NE(pMessage, nullptr);
    EXPECT_FALSE(pMessage->property("visible").toBool());
    m_pBinder->PushPrompt(QString("careful"), kPromptWarning);
    m_pBinder->PushPrompt(QString("hidden"), 1);
    EXPECT_TRUE(pMessage->property("visible").toBool());
    EXPECT_EQ(pMessage->property("text").toString(), "careful");
    shown.clear();
    for (const QVariant& line : m_pWindow->property("promptList").toList())
        shown << line.toString();
    EXPECT_EQ(shown.last(), QString::fromUtf8(" <b>\u24d8  careful</b>"));
    m_pProcessor->ProcessCmd("clearp");
    EXPECT_EQ(m_pWindow->property("promptList").toList().size(), 1);
}
