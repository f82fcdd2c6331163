#pragma once

// What the renderer and the view item need of the rest of the studio. The
// renderer sits below the application hub and the document, so it calls
// them through these interfaces: the hub fills them when it creates the
// renderer, and tests install recording fakes.

#include <QString>
#include <vector>

class QObject;
class QQuickWindow;

// The renderer's outward calls.
class IRenderHost
{
public:
    virtual ~IRenderHost() = default;

    // A line for the operate log with its level (0 information, 2 error,
    // 3 warning).
    virtual void PushPrompt(QString strPrompt, int nLevel) = 0;
    // A short command text for the QML root ("modeltree update").
    virtual void UICmd(QString strCmd) = 0;
    // A command line for the command processor, delivered queued
    // ("sel reset 1001").
    virtual void Cmd(QString strCmd) = 0;
    // Asks the current document to recompute the boxes of the entities (and
    // their volume and area); they come back through UpdateEntityBox.
    virtual void UpdateEntityBoxByDoc(std::vector<int> entityIDs, bool bUpdateVolArea) = 0;

    // The settings facade's display switches (1 on, 0 off). Setting one
    // that differs stores it; when both are then off the other is turned on.
    virtual int Show3D() = 0;
    virtual int Show2D() = 0;
    virtual void SetShow3D(int nShow) = 0;
    virtual void SetShow2D(int nShow) = 0;

    // Reverses the facets of the entity's mesh in the current document (0,
    // or -1 when no mesh has the id): a transform that changed handedness
    // would otherwise leave the mesh inside out.
    virtual int FlipMesh(int nEntityID)
    {
        (void)nEntityID;
        return -1;
    }
    // The wait dialog for a long run of the view (nMaxTime in ms; -1 with
    // two empty texts closes it). A host without a dialog ignores it.
    virtual void RequestWait(int nMaxTime, bool bWaitIdle, bool bProgress, QString prompt,
                             QString stopCmd)
    {
        (void)nMaxTime, (void)bWaitIdle, (void)bProgress, (void)prompt, (void)stopCmd;
    }
    // The document's progress value (0 to 1), which the wait dialog shows,
    // and its cancel value, which the dialog's stop command sets.
    virtual void SetProgress(double dProgress) { (void)dProgress; }
    virtual int Cancel() { return 0; }
    virtual void SetCancel(int nCancel) { (void)nCancel; }
};

// What the view item's synchronisation calls: the hub, which takes the UI
// root once and creates the renderer (and the document) on its first sync.
class IViewHost
{
public:
    virtual ~IViewHost() = default;

    virtual bool HasUIRoot() = 0;
    virtual void SetUIRoot(QObject* pRoot) = 0;
    // Called on every synchronisation of the window.
    virtual void Sync(QQuickWindow* pWindow) = 0;
};
