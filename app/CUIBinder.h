#pragma once

// The hub of the studio's core. It holds the QML root that carries the
// window's signals, the command processor, the renderer and the document,
// makes every connection between them, QML, the support editor and the
// console server, and fills the seams through which the renderer, the
// document and the settings services call outward. Other code reaches the
// current document and renderer only through its static accessors.
//
// Created on first use; in the ordinary start that is the first
// synchronisation of the 3D view item, on the GUI thread (Qt Quick's basic
// render loop), where the binder, processor, renderer and document then
// live. PushPrompt, UICmd, Cmd and the wait signals only emit, so worker
// threads may call them.

#include <QObject>
#include <QSize>
#include <QString>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CDataDoc;
class CDataRender;
class CmdProcessor;
class CRendererSeam;
class IViewHost;
class QQuickWindow;

class CUIBinder : public QObject
{
    Q_OBJECT

public:
    static CUIBinder* Instance();
    // The current document and renderer; both assert that they exist.
    static CDataDoc* CurDoc();
    static CDataRender* CurRender();
    // The same, or null while there is none: before the first document and
    // while the hub is being torn down, when late queued refreshes of the
    // window still ask. They make no hub and assert nothing.
    static CDataDoc* CurDocIfAny();
    static CDataRender* CurRenderIfAny();
    CmdProcessor* GetCmdProcessor();

    // Stores the UI root and wires it; once.
    void SetUIRoot(QObject* root);
    QObject* UIRoot() const { return m_UIRoot; }
    void StartServer();
    // True once the document has started ("docStarted" was sent).
    bool IsDocStarted() const { return m_bDocStarted; }

    // The viewport in device pixels of a window of that logical size at
    // that ratio: each side rounded to the nearest integer, halves upward.
    static QSize ViewportSize(QSize logical, qreal dRatio);

    // The view item's host until the binder exists: its first call creates
    // the binder, which then takes the calls. main installs it before the
    // window loads.
    static IViewHost* LazyViewHost();

    // Tears everything down in the order the start built it; the binder can
    // then be made anew (tests).
    static void Destroy();

    ~CUIBinder() override;

signals:
    void signal_docStarted(QString param);
    void signal_Prompt(QString prompt, int nType);
    void signal_UpdateCurSupList();
    void signal_UpdateFilterSupList();
    void signal_uiCmd(QString cmd);
    void signal_Cmd(QString cmd);
    void signal_Wait(int nMaxTime, bool bWaitIdle, bool bProgress, QString prompt, QString stopCmd);

public slots:
    void sync(QQuickWindow* wnd);
    void PushPrompt(std::string prompt, int nType);
    void PushPrompt(std::string prompt);
    void PushPrompt(QString prompt, int nType);
    void PushPrompt(QString prompt);
    void UICmd(QString cmd);
    void Cmd(QString cmd);
    void Emit_Wait(int nMaxTime, bool bWaitIdle, bool bProgress, QString prompt, QString stopCmd);
    void Emit_WaitClose();

private:
    CUIBinder();
    void AddRender(QQuickWindow* wnd);
    void AddDoc();
    // Reports a failed connection once, naming its signal.
    static bool Checked(bool bConnected, const char* szSignal);

    class Hosts;

    QObject* m_UIRoot = nullptr;
    bool m_bServerStarted = false;
    bool m_bDocStarted = false;
    std::list<CDataRender> m_Renders;
    std::list<CDataDoc> m_Docs;
    std::list<CDataRender>::iterator m_CurRenderIt;
    std::list<CDataDoc>::iterator m_CurDocIt;
    CmdProcessor* m_CmdProcessor = nullptr;
    std::unique_ptr<Hosts> m_pHosts;
    std::unique_ptr<CRendererSeam> m_pRendererSeam;
};
