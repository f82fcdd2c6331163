/*
 * Builds, wires and tears down the parts that QML talks to: the command processor, the renderer
 * and the document. SetUIRoot connects the QML root; the first sync then adds the renderer and
 * after it the document, and later syncs only update the viewport. Command lines from QML, the
 * renderer, the document, the server and Cmd end in CmdProcessor::ProcessCmd, while prompts and
 * wait requests go to QML as signals. The root has to be set before the first sync, since
 * AddRender connects mouse input only if the root is already there.
 */
#include "app/CUIBinder.h"

#include <QCoreApplication>
#include <QQuickWindow>
#include <QThread>
#include <cmath>
#include <set>

#include "Tools/SettingsSeams.h"
#include "Tools/paramcontrol.h"
#include "app/BGServer.h"
#include "app/CmdProcessor.h"
#include "document/CDataDoc.h"
#include "document/CSupModifier.h"
#include "document/DocumentHost.h"
#include "foundation/assertreport.h"
#include "foundation/cfutility.h"
#include "render/CDataRender.h"
#include "render/CGLPainter.h"
#include "render/RenderHost.h"
#include "render/RenderMetaTypes.h"
#include "render/RendererSeam.h"

namespace
{
// Guards s_pInstance. It is not recursive and Instance holds it while the constructor runs, so
// nothing the constructor calls may ask for the instance.
std::mutex s_instanceMutex;
CUIBinder* s_pInstance = nullptr;
}  // namespace

// The binder's answers to the seams of the renderer, the view item, the
// document and the settings services. The interfaces share some names with
// the binder's own static accessors, so they live on a member of their own.
class CUIBinder::Hosts : public IRenderHost,
                         public IViewHost,
                         public IDocumentHost,
                         public IPromptSink
{
public:
    explicit Hosts(CUIBinder& binder) : m_binder(binder) {}

    // The operate log and QML's user interface commands.
    void PushPrompt(QString strPrompt, int nLevel) override
    {
        m_binder.PushPrompt(strPrompt, nLevel);
    }
    void UICmd(QString strCmd) override { m_binder.UICmd(strCmd); }
    void Cmd(QString strCmd) override { m_binder.Cmd(strCmd); }

    // The renderer's.
    void UpdateEntityBoxByDoc(std::vector<int> entityIDs, bool bUpdateVolArea) override
    {
        // m_CurDocIt can be dereferenced only while m_Docs has an entry: it starts as end(), and
        // clearing the list leaves it invalid. So the calls that need the document test the list
        // first, and without one do nothing or give a fixed answer.
        if (!m_binder.m_Docs.empty())
            m_binder.m_CurDocIt->UpdateEntityBoxInRender(std::move(entityIDs), bUpdateVolArea);
    }
    int Show3D() override { return ParamControl::GetInstance()->show3D(); }
    int Show2D() override { return ParamControl::GetInstance()->show2D(); }
    void SetShow3D(int nShow) override { ParamControl::GetInstance()->setShow3D(nShow); }
    void SetShow2D(int nShow) override { ParamControl::GetInstance()->setShow2D(nShow); }
    int FlipMesh(int nEntityID) override
    {
        return m_binder.m_Docs.empty() ? -1 : m_binder.m_CurDocIt->FlipMesh(nEntityID);
    }
    void RequestWait(int nMaxTime, bool bWaitIdle, bool bProgress, QString prompt,
                     QString stopCmd) override
    {
        m_binder.Emit_Wait(nMaxTime, bWaitIdle, bProgress, prompt, stopCmd);
    }
    void SetProgress(double dProgress) override
    {
        if (!m_binder.m_Docs.empty())
            m_binder.m_CurDocIt->m_dProgress.store(dProgress);
    }
    int Cancel() override
    {
        // Without a document this reads as 0, and a SetCancel sent then is dropped, not kept for
        // the next document.
        return m_binder.m_Docs.empty() ? 0 : m_binder.m_CurDocIt->m_nCancel.load();
    }
    void SetCancel(int nCancel) override
    {
        if (!m_binder.m_Docs.empty())
            m_binder.m_CurDocIt->m_nCancel.store(nCancel);
    }

    // The view item's.
    bool HasUIRoot() override { return m_binder.m_UIRoot != nullptr; }
    void SetUIRoot(QObject* pRoot) override { m_binder.SetUIRoot(pRoot); }
    void Sync(QQuickWindow* pWindow) override { m_binder.sync(pWindow); }

    // The document's: the wait dialog of a project's load or save.
    void Wait(int nMaxTime, bool bWaitIdle, bool bProgress, QString prompt,
              QString stopCmd) override
    {
        m_binder.Emit_Wait(nMaxTime, bWaitIdle, bProgress, prompt, stopCmd);
    }
    CDataRender* CurRender() override
    {
        return m_binder.m_Renders.empty() ? nullptr : &*m_binder.m_CurRenderIt;
    }

private:
    CUIBinder& m_binder;
};

namespace
{
// Keeps no pointer and looks the binder up in each call, so it also serves a binder made anew
// after Destroy. Creating the binder makes CGLPainter use Hosts instead.
class LazyBinderHost : public IViewHost
{
public:
    bool HasUIRoot() override { return CUIBinder::Instance()->UIRoot() != nullptr; }
    void SetUIRoot(QObject* pRoot) override { CUIBinder::Instance()->SetUIRoot(pRoot); }
    void Sync(QQuickWindow* pWindow) override { CUIBinder::Instance()->sync(pWindow); }
};
}  // namespace

IViewHost* CUIBinder::LazyViewHost()
{
    static LazyBinderHost s_host;
    return &s_host;
}

// The iterators start as end() of their lists, which works because the class declares the lists
// before them. Prompts and printers are filled in here; the renderer and document seams follow in
// AddRender and AddDoc.
CUIBinder::CUIBinder()
    : m_CurRenderIt(m_Renders.end()),
      m_CurDocIt(m_Docs.end()),
      m_CmdProcessor(new CmdProcessor()),
      m_pHosts(std::make_unique<Hosts>(*this))
{
    CGLPainter::SetViewHost(m_pHosts.get());
    SettingsSeams& seams = SettingsSeams::Instance();
    seams.pPrompts = m_pHosts.get();
    seams.pPrinters = m_CmdProcessor;
}

CUIBinder::~CUIBinder()
{
    BGServer::Stop();
    // A running build's worker holds copies only; it is cancelled and
    // joined before the document it reports to goes.
    m_CmdProcessor->CancelAndJoinBuild();
    // A seam is cleared only if it still points to this binder's object, so a value set by someone
    // else stays.
    SettingsSeams& seams = SettingsSeams::Instance();
    if (seams.pPrompts == m_pHosts.get())
        seams.pPrompts = nullptr;
    if (seams.pPrinters == m_CmdProcessor)
        seams.pPrinters = nullptr;
    if (!m_Docs.empty() && seams.pDocument == &*m_CurDocIt)
        seams.pDocument = nullptr;
    if (seams.pRenderer == m_pRendererSeam.get())
        seams.pRenderer = nullptr;
    // A late frame of a window that outlives the binder makes no new one.
    if (CGLPainter::ViewHost() == m_pHosts.get() || CGLPainter::ViewHost() == LazyViewHost())
        CGLPainter::SetViewHost(nullptr);
    // The processor goes first, and with it every command line still queued
    // for it: none may run on a document that is gone.
    delete m_CmdProcessor;
    m_CmdProcessor = nullptr;
    m_Docs.clear();
    // The document's last signals to the renderer are delivered before the
    // renderer goes.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    // The seam was built on the renderer, so it is released first. m_pHosts is still alive here:
    // as a member it is destroyed after this body, so the renderer's host pointer holds until the
    // end.
    m_pRendererSeam.reset();
    m_Renders.clear();
}

CUIBinder* CUIBinder::Instance()
{
    std::lock_guard<std::mutex> lock(s_instanceMutex);
    if (!s_pInstance)
        s_pInstance = new CUIBinder();
    return s_pInstance;
}

void CUIBinder::Destroy()
{
    CUIBinder* pBinder = nullptr;
    {
        // The pointer is cleared under the lock but the binder is deleted outside it: code run by
        // the destructor can then call CurDocIfAny, which takes the same lock, and gets null.
        // Calling Instance at that moment would build a new binder.
        std::lock_guard<std::mutex> lock(s_instanceMutex);
        pBinder = s_pInstance;
        s_pInstance = nullptr;
    }
    delete pBinder;
}

CDataDoc* CUIBinder::CurDoc()
{
    CUIBinder* pBinder = Instance();
    HV_ASSERT(pBinder->m_CurDocIt != pBinder->m_Docs.end());
    return pBinder->m_Docs.empty() ? nullptr : &*pBinder->m_CurDocIt;
}

CDataRender* CUIBinder::CurRender()
{
    CUIBinder* pBinder = Instance();
    HV_ASSERT(pBinder->m_CurRenderIt != pBinder->m_Renders.end());
    return pBinder->m_Renders.empty() ? nullptr : &*pBinder->m_CurRenderIt;
}

CDataDoc* CUIBinder::CurDocIfAny()
{
    std::lock_guard<std::mutex> lock(s_instanceMutex);
    if (!s_pInstance || s_pInstance->m_Docs.empty())
        return nullptr;
    return &*s_pInstance->m_CurDocIt;
}

CDataRender* CUIBinder::CurRenderIfAny()
{
    std::lock_guard<std::mutex> lock(s_instanceMutex);
    if (!s_pInstance || s_pInstance->m_Renders.empty())
        return nullptr;
    return &*s_pInstance->m_CurRenderIt;
}

CmdProcessor* CUIBinder::GetCmdProcessor()
{
    HV_ASSERT(m_CmdProcessor);
    return m_CmdProcessor;
}

// Takes the result of a connect by name, which Qt checks only at run time: after a signal is
// renamed in QML the program still compiles, and the connection fails when it is made.
bool CUIBinder::Checked(bool bConnected, const char* szSignal)
{
    // Each failed connection is reported once per run.
    static std::mutex s_mutex;
    static std::set<std::string> s_reported;
    if (bConnected)
        return true;
    std::lock_guard<std::mutex> lock(s_mutex);
    if (s_reported.insert(szSignal).second)
        HvReportAssertion(szSignal, __FILE__, __LINE__);
    return false;
}

void CUIBinder::SetUIRoot(QObject* root)
{
    HV_ASSERT(m_UIRoot == nullptr);
    // A second root is ignored and the first one stays; a null root leaves the way open for a
    // later call.
    if (m_UIRoot || !root)
        return;
    m_UIRoot = root;
    CmdProcessor* processor = m_CmdProcessor;
    CSupModifier* supModifier = CSupModifier::Instance();
    const auto direct = Qt::DirectConnection;
    const auto queued = Qt::QueuedConnection;
    const auto automatic = Qt::AutoConnection;
    // The root is known only as a QObject, so its signals are matched by name and each result goes
    // through Checked. Direct means that the slot has finished before the emit returns in QML.
    Checked(
        connect(root, SIGNAL(keyPressed(int, int)), processor, SLOT(keyPressed(int, int)), direct),
        "keyPressed(int,int)");
    Checked(
        connect(root, SIGNAL(processCmd(QString)), processor, SLOT(ProcessCmd(QString)), direct),
        "processCmd(QString)");
    // Same slot as processCmd, but the line runs later from the event loop and not inside the
    // emit.
    Checked(connect(root, SIGNAL(processQueuedCmd(QString)), processor, SLOT(ProcessCmd(QString)),
                    queued),
            "processQueuedCmd(QString)");
    // Signal to signal: the root emits its own signal of this name. Automatic delivers at once
    // within one thread and queues between threads.
    Checked(connect(processor, SIGNAL(cmdList(QString)), root, SIGNAL(cmdList(QString)), automatic),
            "cmdList(QString)");
    Checked(connect(processor, SIGNAL(openWithFilter(QString, QString)), root,
                    SIGNAL(openWithFilter(QString, QString)), queued),
            "openWithFilter(QString,QString)");
    Checked(connect(processor, SIGNAL(saveWithFilter(QString, QString)), root,
                    SIGNAL(saveWithFilter(QString, QString)), automatic),
            "saveWithFilter(QString,QString)");
    Checked(connect(processor, SIGNAL(signal_add2RecentFiles(QString)), root,
                    SIGNAL(add2RecentFiles(QString)), queued),
            "add2RecentFiles(QString)");
    Checked(connect(this, SIGNAL(signal_docStarted(QString)), root, SIGNAL(docStarted(QString)),
                    automatic),
            "docStarted(QString)");
    Checked(connect(this, SIGNAL(signal_Prompt(QString, int)), root,
                    SIGNAL(receivePrompt(QString, int)), automatic),
            "receivePrompt(QString,int)");
    // Queued also within one thread, so QML acts on it from the event loop and not inside the
    // caller. The same holds for waitOperate below.
    Checked(connect(this, SIGNAL(signal_uiCmd(QString)), root, SIGNAL(uiCmd(QString)), queued),
            "uiCmd(QString)");
    Checked(connect(this, SIGNAL(signal_Wait(int, bool, bool, QString, QString)), root,
                    SIGNAL(waitOperate(int, bool, bool, QString, QString)), queued),
            "waitOperate(int,bool,bool,QString,QString)");
    Checked(connect(supModifier, SIGNAL(signal_UpdateCurSupList()), root,
                    SIGNAL(updateCurSupList()), queued),
            "updateCurSupList()");
    Checked(connect(supModifier, SIGNAL(signal_UpdateFilterSupList()), root,
                    SIGNAL(updateFilterSupList()), queued),
            "updateFilterSupList()");
    Checked(connect(supModifier, SIGNAL(signal_CurSupIdxChanged(int)), root,
                    SIGNAL(curSupIdxChanged(int)), queued),
            "curSupIdxChanged(int)");
    // Connected by member pointer, so the compiler checks the match and Checked is not needed.
    // Queued, so a line given to Cmd never runs inside the caller.
    connect(this, &CUIBinder::signal_Cmd, processor, &CmdProcessor::ProcessCmd, queued);
    processor->InitCmdMap();
}

QSize CUIBinder::ViewportSize(QSize logical, qreal dRatio)
{
    // Adds 0.5 and rounds down: 1001 x 600 at a ratio of 1.5 is 1501.5 x 900 and becomes 1502 x
    // 900.
    return QSize(static_cast<int>(std::floor(logical.width() * dRatio + 0.5)),
                 static_cast<int>(std::floor(logical.height() * dRatio + 0.5)));
}

void CUIBinder::AddRender(QQuickWindow* wnd)
{
    HV_ASSERT(m_Renders.size() < 2);
    // Entries of a std::list keep their address, which the seam, the connections and m_CurRenderIt
    // rely on.
    m_Renders.emplace_back();
    m_CurRenderIt = std::prev(m_Renders.end());
    CDataRender* render = &*m_CurRenderIt;
    render->SetHost(m_pHosts.get());
    render->m_pWindow = wnd;
    m_pRendererSeam = std::make_unique<CRendererSeam>(*render);
    SettingsSeams::Instance().pRenderer = m_pRendererSeam.get();

    QObject* root = m_UIRoot;
    CmdProcessor* processor = m_CmdProcessor;
    const auto direct = Qt::DirectConnection;
    const auto queued = Qt::QueuedConnection;
    // Direct, because painting has to happen inside the frame, before Qt Quick draws its own
    // scene; a queued call would run outside it. A null window is not made up for later, since
    // sync adds a renderer only while there is none.
    if (wnd)
        connect(wnd, &QQuickWindow::beforeRendering, render, &CDataRender::paint, direct);
    if (root)
    {
        Checked(connect(root, SIGNAL(mousePressed(qreal, qreal, int, int, int)), render,
                        SLOT(mousePressed(double, double, int, int, int)), direct),
                "mousePressed(qreal,qreal,int,int,int)");
        Checked(connect(root, SIGNAL(mouseMove(qreal, qreal, int, int, int)), render,
                        SLOT(mouseMove(double, double, int, int, int)), direct),
                "mouseMove(qreal,qreal,int,int,int)");
        Checked(connect(root, SIGNAL(mouseRelease(qreal, qreal, int, int, int)), render,
                        SLOT(mouseRelease(double, double, int, int, int)), direct),
                "mouseRelease(qreal,qreal,int,int,int)");
        Checked(connect(root, SIGNAL(mouseWheel(int, int, int)), render,
                        SLOT(mouseWheel(int, int, int)), direct),
                "mouseWheel(int,int,int)");
        Checked(
            connect(root, SIGNAL(transmitCmd(QString)), render, SLOT(TransmitCmd(QString)), queued),
            "transmitCmd(QString)");
        Checked(
            connect(root, SIGNAL(layerPos(int, int, int)), render, SLOT(layerPos(int, int, int))),
            "layerPos(int,int,int)");
        Checked(connect(render, SIGNAL(signal_SetLayerPos(int, int, int, int)), root,
                        SIGNAL(setLayerPos(int, int, int, int))),
                "setLayerPos(int,int,int,int)");
    }
    connect(render, &CDataRender::signal_FixNormal, processor, &CmdProcessor::FixNormal);
    connect(render, &CDataRender::signal_SetOrient, processor, &CmdProcessor::SetOrient);
    connect(render, &CDataRender::signal_TransmitCmd, processor, &CmdProcessor::ProcessCmd, queued);
    connect(processor, &CmdProcessor::signal_UpdateDataRender, render, &CDataRender::UpdateRender,
            queued);
    connect(render, &CDataRender::signal_SetCurSupIdx, CSupModifier::Instance(),
            &CSupModifier::SetCurSupIdx, queued);
}

void CUIBinder::AddDoc()
{
    HV_ASSERT(m_Docs.size() < 2);
    m_Docs.emplace_back();
    m_CurDocIt = std::prev(m_Docs.end());
    // The renderer has to exist by now, because it is dereferenced below to connect it to the
    // document. sync keeps this order.
    HV_ASSERT(m_CurRenderIt != m_Renders.end());
    CDataDoc& doc = *m_CurDocIt;
    doc.m_pBinder = m_pHosts.get();
    SettingsSeams::Instance().pDocument = &doc;
    CSupModifier::Instance()->SetDocument(&doc);

    // Ahead of the connections, because Qt can queue a signal only if it knows the types of its
    // arguments.
    RegisterRenderMetaTypes();
    CDataRender* render = &*m_CurRenderIt;
    connect(render, &CDataRender::signal_SelectEntity, &doc, &CDataDoc::SelectEntifyInfo);
    connect(render, &CDataRender::signal_ElementInfo, &doc, &CDataDoc::ElementInfo);
    connect(render, &CDataRender::signal_PreviewModeChanged, &doc, &CDataDoc::PreviewModeChanged);
    ConnectDocumentToRender(doc, *render);
    connect(&doc, &CDataDoc::signal_ProcessCmd, m_CmdProcessor, &CmdProcessor::ProcessCmd,
            Qt::QueuedConnection);

    // Called after the connections, so signals sent while the scene is set up have their
    // receivers.
    doc.InitScene();
    // Set before the signal: a handler that asks for the model list at once finds IsDocStarted
    // true instead of getting an empty list.
    m_bDocStarted = true;
    emit signal_docStarted(QStringLiteral("\n -------  Add a new Doc --------- \n"));
    StartServer();
    // Lines kept from before the start run after the document-start text
    // has reached QML.
    QMetaObject::invokeMethod(m_CmdProcessor, &CmdProcessor::RunEarlyCmds, Qt::QueuedConnection);
}

void CUIBinder::sync(QQuickWindow* wnd)
{
    if (m_Renders.empty())
        AddRender(wnd);
    if (m_Docs.empty())
        AddDoc();
    CDataRender* render = CurRender();
    // Repeated on each sync, so a resized window or a changed pixel ratio is picked up.
    if (render && wnd)
        render->SetViewport(ViewportSize(wnd->size(), wnd->effectiveDevicePixelRatio()));
}

void CUIBinder::StartServer()
{
    HV_ASSERT(!m_bServerStarted);
    if (m_bServerStarted)
        return;
    m_bServerStarted = true;
    std::shared_ptr<BGServer> server = BGServer::Instance();
    // Connected before the console starts, so no early command is missed. A command emitted on
    // another thread is queued to the processor's thread.
    connect(server.get(), &BGServer::signal_BGCmd, m_CmdProcessor, &CmdProcessor::ProcessCmd);
    server->StartConsole();
}

void CUIBinder::PushPrompt(std::string prompt, int nType)
{
    // Reaches QML at once when sent on the root's thread and queued when sent from a worker.
    // Before SetUIRoot the root is not connected, and the prompt does not reach it later.
    emit signal_Prompt(StdStrToQStr(prompt), nType);
}

void CUIBinder::PushPrompt(std::string prompt)
{
    PushPrompt(std::move(prompt), kPromptInfo);
}

void CUIBinder::PushPrompt(QString prompt, int nType)
{
    emit signal_Prompt(prompt, nType);
}

void CUIBinder::PushPrompt(QString prompt)
{
    PushPrompt(prompt, kPromptInfo);
}

void CUIBinder::UICmd(QString cmd)
{
    emit signal_uiCmd(cmd);
}

void CUIBinder::Cmd(QString cmd)
{
    emit signal_Cmd(cmd);
}

void CUIBinder::Emit_Wait(int nMaxTime, bool bWaitIdle, bool bProgress, QString prompt,
                          QString stopCmd)
{
    emit signal_Wait(nMaxTime, bWaitIdle, bProgress, prompt, stopCmd);
}

void CUIBinder::Emit_WaitClose()
{
    // Closing uses the same queued signal as opening, with a time of -1, so it cannot overtake a
    // wait request sent before it from the same thread.
    emit signal_Wait(-1, false, false, QString(), QString());
}
