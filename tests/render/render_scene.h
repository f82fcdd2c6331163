#pragma once

// A scene for the renderer, sent to its slots as the document sends its
// own: the platform (floor parts 100 and 101, wall 102) of a 100 x 100 x
// 100 mm printer, the six gizmo arrows 200 to 205 along +x, the six unit
// squares 300 to 305, user models, the two-layer slice layers, a print task
// and supports from the engine's records. The scene owns everything it
// sends, so the pointers stay valid while the renderer uses them.

#include <QString>
#include <QVector3D>
#include <functional>
#include <list>
#include <memory>
#include <vector>

#include "PathPlan/PrintTask.h"
#include "engine/CSupportBuilder.h"
#include "geometry/cmesh.h"
#include "geometry/path.h"
#include "render/RenderHost.h"

class CDataRender;
class QQuickWindow;

// A box of twelve outward-facing facets with its box set. With surfaces,
// each side is one surface whose id is nFirstSurface + side (sides in the
// order -z, +z, -y, +y, -x, +x), with its boundary loop.
CMesh MakeBox(QVector3D min, QVector3D max, int nEntityID, int nFirstSurface = -1);
// The platform parts of a printer box, as the document generates them
// when no platform file loads: the checkerboard floor (100, 101, with the
// direction arrow in 100) and the back wall (102), each with the printer
// box as its box.
std::vector<CMesh> MakePlatform(QVector3D min, QVector3D max);
// The two layers at 0.2 and 0.4 mm of the slice layer examples: a closed
// square (0, 0)-(10, 10) and an open profile (20, 0), (30, 0), (30, 5),
// moved by (dx, dy) mm, every contour with the line width dWidth mm.
CLayers MakeTwoLayers(int nEntityID, double dx = 0, double dy = 0, double dWidth = 0);
// A task of two layers with one square path each.
std::unique_ptr<CPrintTask> MakeSquareTask(double x0, double y0, double dSize);

struct TestScene
{
    std::vector<CMesh> platform;
    std::vector<CMesh> arrows;
    std::vector<CMesh> planes;
    // Models by id; the list keeps their addresses.
    std::list<CMesh> models;
    std::list<CLayers> layerModels;
    std::unique_ptr<CPrintTask> task;
    CSupportBuilder supports;

    TestScene();

    // The scene meshes in the document's order: platform, arrows, planes.
    void SendHelpers(CDataRender& render);
    CMesh& AddModel(CDataRender& render, CMesh mesh);
    CLayers& AddLayers(CDataRender& render, CLayers layers);
    // Supports for the model: one surface, one edge and one point support
    // (small boxes beside the model's box), enabled or not, sent with
    // UpdateSupportsData.
    void AddSupports(CDataRender& render, CMesh& holder, bool bEnabled);
};

// The renderer's outward calls, recorded; the display switches follow the
// settings facade's rule (one display always stays on).
class RecordingRenderHost : public IRenderHost
{
public:
    std::vector<std::pair<QString, int>> prompts;
    std::vector<QString> uiCmds;
    std::vector<QString> cmds;
    std::vector<std::pair<std::vector<int>, bool>> boxRequests;
    int nShow3D = 1;
    int nShow2D = 0;
    // FlipMesh calls in order; with onFlip set it answers them.
    std::vector<int> flips;
    std::function<int(int)> onFlip;
    // Wait requests (maximum time, progress flag, prompt, stop command).
    struct WaitCall
    {
        int nMaxTime;
        bool bProgress;
        QString prompt;
        QString stopCmd;
    };
    std::vector<WaitCall> waits;
    double dProgress = -1;
    int nCancel = 0;

    void PushPrompt(QString strPrompt, int nLevel) override;
    void UICmd(QString strCmd) override;
    void Cmd(QString strCmd) override;
    void UpdateEntityBoxByDoc(std::vector<int> entityIDs, bool bUpdateVolArea) override;
    int Show3D() override { return nShow3D; }
    int Show2D() override { return nShow2D; }
    void SetShow3D(int nShow) override;
    void SetShow2D(int nShow) override;
    int FlipMesh(int nEntityID) override;
    void RequestWait(int nMaxTime, bool bWaitIdle, bool bProgress, QString prompt,
                     QString stopCmd) override;
    void SetProgress(double d) override { dProgress = d; }
    int Cancel() override { return nCancel; }
    void SetCancel(int n) override { nCancel = n; }

    int CountUI(const QString& strCmd) const;
    // Runs the recorded "sel reset N" commands as the command processor
    // would (SelectModels with reset) and forgets them.
    void RunSelCommands(CDataRender& render);
    void Clear();
};

// The hub's side of the view item: takes the UI root, and on the first
// sync creates the renderer and wires it to the window as the hub does.
class TestViewHost : public IViewHost
{
public:
    QObject* pRoot = nullptr;
    std::unique_ptr<CDataRender> render;
    RecordingRenderHost host;
    int nSyncs = 0;
    // Cleared before the window goes, so that no late sync makes a renderer.
    bool bEnabled = true;

    ~TestViewHost() override;
    bool HasUIRoot() override { return pRoot != nullptr; }
    void SetUIRoot(QObject* pUIRoot) override { pRoot = pUIRoot; }
    void Sync(QQuickWindow* pWindow) override;
};
