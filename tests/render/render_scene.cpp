/*
 * Builds small meshes, slice layers, a print task and supports with known coordinates, hands them
 * to a CDataRender and records what the renderer calls back. The Make functions return plain
 * values; the scene stores a mesh or layer set first and then passes the address of the stored
 * object, so the scene's containers must keep it in place while the renderer uses it. The host
 * appends incoming calls to lists, and a recorded selection command takes effect when
 * RunSelCommands replays it. The view host creates its renderer on the first enabled sync and
 * updates the viewport on that and later ones.
 */
#include "tests/render/render_scene.h"

#include <QQuickWindow>
#include <cmath>

#include "render/CDataRender.h"
#include "tests/render/render_fixtures.h"

namespace
{
// Triangles with their own vertices (no welding), as MakeRawMesh takes them.
struct RawMesh
{
    std::vector<_Point3<double>> points;
    std::vector<std::vector<uint32_t>> facets;

    // The point count is read before the insert, so with 6 points stored the new facet is {6, 7,
    // 8}. The corner order is kept and decides which way the facet faces.
    void Triangle(const _Point3<double>& a, const _Point3<double>& b, const _Point3<double>& c)
    {
        const uint32_t n = uint32_t(points.size());
        points.insert(points.end(), {a, b, c});
        facets.push_back({n, n + 1, n + 2});
    }
    // Both faces: the upward one at z, the downward one 0.01 mm below.
    void TwoSided(double x0, double y0, double x1, double y1, double x2, double y2, double z)
    {
        // The caller gives the corners counter-clockwise as seen from +z, for example (0, 0), (10,
        // 0), (0, 10). The second triangle swaps its last two corners to face down.
        Triangle({x0, y0, z}, {x1, y1, z}, {x2, y2, z});
        Triangle({x0, y0, z - 0.01}, {x2, y2, z - 0.01}, {x1, y1, z - 0.01});
    }
    // The box corners come from the caller because a part need not span them: a floor part is flat
    // but still gets the printer's full height.
    CMesh Mesh(int nEntityID, QVector3D min, QVector3D max) const
    {
        CMesh mesh = MakeRawMesh(points, facets, nEntityID);
        mesh.m_Box.AddPoint({min.x(), min.y(), min.z()});
        mesh.m_Box.AddPoint({max.x(), max.y(), max.z()});
        return mesh;
    }
};

_Point3<double> Cross(const _Point3<double>& u, const _Point3<double>& v)
{
    return {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
}

_Point3<double> Minus(const _Point3<double>& a, const _Point3<double>& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
}  // namespace

CMesh MakeBox(QVector3D min, QVector3D max, int nEntityID, int nFirstSurface)
{
    std::vector<_Point3<double>> corners;
    for (int i = 0; i < 8; ++i)
    {
        // Bit 0 of i picks x, bit 1 y and bit 2 z, so corner 5 (binary 101) is (max.x, min.y,
        // max.z). The side table below relies on this numbering.
        corners.push_back(
            {i & 1 ? max.x() : min.x(), i & 2 ? max.y() : min.y(), i & 4 ? max.z() : min.z()});
    }
    // Sides -z, +z, -y, +y, -x, +x: corners in cyclic order and the outward
    // direction.
    const struct
    {
        uint32_t quad[4];
        _Point3<double> normal;
    } sides[6] = {
        {{0, 1, 3, 2}, {0, 0, -1}}, {{4, 5, 7, 6}, {0, 0, 1}},  {{0, 1, 5, 4}, {0, -1, 0}},
        {{2, 3, 7, 6}, {0, 1, 0}},  {{0, 2, 6, 4}, {-1, 0, 0}}, {{1, 3, 7, 5}, {1, 0, 0}},
    };
    std::vector<std::vector<uint32_t>> facets;
    for (const auto& side : sides)
    {
        uint32_t q[4] = {side.quad[0], side.quad[1], side.quad[2], side.quad[3]};
        const _Point3<double> n =
            Cross(Minus(corners[q[1]], corners[q[0]]), Minus(corners[q[2]], corners[q[0]]));
        // Swapping the second and fourth corner reverses the cycle and keeps the first. Side -z
        // starts as 0, 1, 3, 2 with its product along +z, so it becomes 0, 2, 3, 1. A side without
        // area gives 0 and keeps the table's order.
        if (n.x * side.normal.x + n.y * side.normal.y + n.z * side.normal.z < 0)
            std::swap(q[1], q[3]);
        facets.push_back({q[0], q[1], q[2]});
        facets.push_back({q[0], q[2], q[3]});
    }
    CMesh mesh = MakeRawMesh(corners, facets, nEntityID);
    mesh.m_Box.AddPoint({min.x(), min.y(), min.z()});
    mesh.m_Box.AddPoint({max.x(), max.y(), max.z()});
    if (nFirstSurface >= 0)
    {
        for (uint32_t s = 0; s < 6; ++s)
        {
            CSurface surf;
            // Two facets were pushed per side in table order, so side 3 (+y) owns facets 6 and 7.
            surf.m_FacetIdx = {2 * s, 2 * s + 1};
            surf.m_nEntityID = nFirstSurface + int(s);
            const std::vector<uint32_t>& f0 = facets[2 * s];
            const std::vector<uint32_t>& f1 = facets[2 * s + 1];
            // With f0 = {q0, q1, q2} and f1 = {q0, q2, q3} this is q0, q1, q2, q3, q0: the outline
            // without the diagonal, closed by repeating its start.
            surf.m_Loops.push_back({f0[0], f0[1], f0[2], f1[2], f0[0]});
            surf.m_ParentMesh = &mesh;
            mesh.m_Surfaces.push_back(surf);
        }
    }
    return mesh;
}

std::vector<CMesh> MakePlatform(QVector3D min, QVector3D max)
{
    constexpr double kCell = 10;
    const double x0 = min.x(), y0 = min.y(), z0 = min.z(), x1 = max.x(), y1 = max.y();
    RawMesh floor[2];
    int nRow = 0;
    for (double y = y0; y < y1; y += kCell, ++nRow)
    {
        int nColumn = 0;
        for (double x = x0; x < x1; x += kCell, ++nColumn)
        {
            // Cells are cut at the far edges: a floor 95 mm wide ends with a cell from 90 to 95.
            const double xe = std::min(x + kCell, x1);
            const double ye = std::min(y + kCell, y1);
            // Equal parity of row and column goes to the first part, so neighbours along x or y
            // land in different parts.
            RawMesh& part = floor[(nRow % 2 == nColumn % 2) ? 0 : 1];
            part.TwoSided(x, y, xe, y, x, ye, z0);
            part.TwoSided(xe, y, xe, ye, x, ye, z0);
        }
    }
    // The direction arrow beside the floor, in part 100.
    const double d = (y1 - y0) / 10;
    const double cy = (y0 + y1) / 2;
    const double xa = x1 + d / 2;
    // On a 100 x 100 floor at the origin d is 10: the base runs from (105, 40) to (105, 60) and
    // the tip is at (113, 50).
    floor[0].TwoSided(xa, cy - d, xa + 0.8 * d, cy, xa, cy + d, z0);

    RawMesh wall;
    const double z1 = max.z();
    // The first two triangles face +x, into the printer; the next two repeat them 0.01 mm behind
    // with reversed corners, so they face -x.
    wall.Triangle({x0, y0, z0}, {x0, y1, z0}, {x0, y1, z1});
    wall.Triangle({x0, y0, z0}, {x0, y1, z1}, {x0, y0, z1});
    wall.Triangle({x0 - 0.01, y0, z0}, {x0 - 0.01, y1, z1}, {x0 - 0.01, y1, z0});
    wall.Triangle({x0 - 0.01, y0, z0}, {x0 - 0.01, y0, z1}, {x0 - 0.01, y1, z1});

    std::vector<CMesh> parts;
    parts.push_back(floor[0].Mesh(100, min, max));
    parts.push_back(floor[1].Mesh(101, min, max));
    parts.push_back(wall.Mesh(102, min, max));
    return parts;
}

CLayers MakeTwoLayers(int nEntityID, double dx, double dy, double dWidth)
{
    auto square = [&](int32_t nFlags)
    {
        // The fifth point repeats the first to close the square; the profile below has three
        // distinct points and stays open.
        CContour c = MakeContour(
            {{dx, dy}, {dx + 10, dy}, {dx + 10, dy + 10}, {dx, dy + 10}, {dx, dy}}, nFlags);
        c.m_dWidth = dWidth;
        return c;
    };
    auto profile = [&](int32_t nFlags)
    {
        CContour c = MakeContour({{dx + 20, dy}, {dx + 30, dy}, {dx + 30, dy + 5}}, nFlags);
        c.m_dWidth = dWidth;
        return c;
    };
    auto layer = [](double dHeight, std::vector<CContour> contours)
    {
        CLayer l;
        l.m_dHeight = dHeight;
        l.m_dThickness = 0.2;
        l.m_Contours = std::move(contours);
        return l;
    };
    CContour inner = square(0x21);
    inner.m_nValues = {1, 1};
    CLayers layers;
    layers.push_back(layer(0.2, {square(0x01), profile(0x101)}));
    layers.push_back(layer(0.4, {inner, profile(0x14)}));
    layers.m_nEntityID = nEntityID;
    // The box is written out from the known extremes: x reaches the profile's end at dx + 30, y
    // the square's top at dy + 10. It must be changed along with the contours.
    layers.m_Box.AddPoint({dx, dy, 0.2});
    layers.m_Box.AddPoint({dx + 30, dy + 10, 0.4});
    return layers;
}

std::unique_ptr<CPrintTask> MakeSquareTask(double x0, double y0, double dSize)
{
    auto task = std::make_unique<CPrintTask>();
    task->m_TaskInfo.fLayerThickness = 0.2f;
    task->m_TaskInfo.NozzleOffset.resize(1);
    for (int n = 1; n <= 2; ++n)
    {
        const float z = 0.2f * float(n);
        const float x = float(x0), y = float(y0), s = float(dSize);
        // The path returns to its start, which makes four segments; the fourth value is 0 at the
        // start and 0.1 at the points after it.
        CScanPath* path = NewPath({{x, y, z, 0},
                                   {x + s, y, z, 0.1f},
                                   {x + s, y + s, z, 0.1f},
                                   {x, y + s, z, 0.1f},
                                   {x, y, z, 0.1f}});
        task->m_ScanModel.m_LayerList.push_back(NewLayer(z, n, {path}));
    }
    return task;
}

TestScene::TestScene()
{
    platform = MakePlatform(QVector3D(0, 0, 0), QVector3D(100, 100, 100));
    for (int i = 0; i < 6; ++i)
        arrows.push_back(MakeBox(QVector3D(0, -3, -3), QVector3D(30, 3, 3), 200 + i));
    for (int i = 0; i < 6; ++i)
    {
        // Counter-clockwise corners make the square face +z; only the one with id 300 has its
        // facets reversed.
        CMesh plane = MakeRawMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}},
                                  {{0, 1, 2}, {0, 2, 3}}, 300 + i);
        if (i == 0)
            plane.ReverseFacets();
        plane.CalcBoundBox();
        planes.push_back(std::move(plane));
    }
}

void TestScene::SendHelpers(CDataRender& render)
{
    // Pointers to vector elements are sent, so these three vectors must not be resized afterwards.
    for (const CMesh& part : platform)
        render.AddMeshGLData(&part);
    for (const CMesh& arrow : arrows)
        render.AddMeshGLData(&arrow);
    for (const CMesh& plane : planes)
        render.AddMeshGLData(&plane);
}

CMesh& TestScene::AddModel(CDataRender& render, CMesh mesh)
{
    // Stored before it is sent, so the renderer gets the list element's address and not the
    // parameter's. Adding an id again leaves the earlier mesh in the list.
    models.push_back(std::move(mesh));
    render.AddMeshGLData(&models.back());
    return models.back();
}

CLayers& TestScene::AddLayers(CDataRender& render, CLayers layers)
{
    layerModels.push_back(std::move(layers));
    render.AddLayerGLData(&layerModels.back());
    return layerModels.back();
}

void TestScene::AddSupports(CDataRender& render, CMesh& holder, bool bEnabled)
{
    // A second call replaces the supports of the first instead of adding to them.
    supports = CSupportBuilder();
    supports.m_Mesh = &holder;
    const float x = float(holder.m_Box.max.x) + 5;
    const float y = float(holder.m_Box.min.y);
    const int types[] = {SurfaceSupport, EdgeSupport, PointSupport};
    for (int n = 0; n < 3; ++n)
    {
        CSupport sup(&holder);
        sup.m_Type = types[n];
        sup.m_bEnabled = bEnabled;
        // Each support uses three consecutive ids from nBase, so the stride must be at least 3 to
        // keep them apart.
        const int nBase = holder.m_nEntityID * kSupportIdsPerHolder + kSupportIdStride * n;
        const float x0 = x + 10 * float(n);
        // The boxes stack in z: body 0 to 4, top mesh 4 to 5, top surface 5 to 5.5. With a holder
        // ending at x = 10 the three supports start at x = 15, 25 and 35.
        sup.m_TopSurf = MakeBox(QVector3D(x0, y, 5), QVector3D(x0 + 6, y + 6, 5.5f), nBase);
        sup.m_TopMesh =
            MakeBox(QVector3D(x0 + 1, y + 1, 4), QVector3D(x0 + 5, y + 5, 5), nBase + 1);
        sup.m_BodyMesh =
            MakeBox(QVector3D(x0 + 2, y + 2, 0), QVector3D(x0 + 4, y + 4, 4), nBase + 2);
        supports.m_Supports.push_back(std::move(sup));
    }
    render.UpdateSupportsData(&supports);
}

// --- Hosts ------------------------------------------------------------------------

void RecordingRenderHost::PushPrompt(QString strPrompt, int nLevel)
{
    prompts.emplace_back(strPrompt, nLevel);
}

void RecordingRenderHost::UICmd(QString strCmd)
{
    uiCmds.push_back(strCmd);
}

void RecordingRenderHost::Cmd(QString strCmd)
{
    cmds.push_back(strCmd);
}

void RecordingRenderHost::UpdateEntityBoxByDoc(std::vector<int> entityIDs, bool bUpdateVolArea)
{
    boxRequests.emplace_back(std::move(entityIDs), bUpdateVolArea);
}

namespace
{
// The settings facade's rule: a change stores the value; when both displays
// are then off, the other one goes on.
void SetSwitch(int& nThis, int& nOther, int nShow)
{
    // An unchanged value returns before the rule is applied. From 3D on and 2D off, setting 3D to
    // 0 gives 3D off and 2D on, while setting 2D to 1 leaves both on.
    if (nThis == nShow)
        return;
    nThis = nShow;
    if (nThis == 0 && nOther == 0)
        nOther = 1;
}
}  // namespace

void RecordingRenderHost::SetShow3D(int nShow)
{
    SetSwitch(nShow3D, nShow2D, nShow);
}

void RecordingRenderHost::SetShow2D(int nShow)
{
    SetSwitch(nShow2D, nShow3D, nShow);
}

int RecordingRenderHost::FlipMesh(int nEntityID)
{
    flips.push_back(nEntityID);
    return onFlip ? onFlip(nEntityID) : 0;
}

void RecordingRenderHost::RequestWait(int nMaxTime, bool, bool bProgress, QString prompt,
                                      QString stopCmd)
{
    // The unnamed second argument is not recorded.
    waits.push_back({nMaxTime, bProgress, prompt, stopCmd});
}

int RecordingRenderHost::CountUI(const QString& strCmd) const
{
    return int(std::count(uiCmds.begin(), uiCmds.end(), strCmd));
}

void RecordingRenderHost::RunSelCommands(CDataRender& render)
{
    const QString strPrefix = "sel reset ";
    std::vector<QString> others;
    for (const QString& strCmd : cmds)
    {
        // "sel reset 1001" becomes a selection of 1001. Every replayed command resets first, so
        // after several of them the last one decides the selection.
        if (strCmd.startsWith(strPrefix))
            render.SelectModels(true, {strCmd.mid(strPrefix.size()).toInt()});
        else
            others.push_back(strCmd);
    }
    cmds = others;
}

// Empties the recorded lists only; the display switches, progress, cancel value and onFlip keep
// their state.
void RecordingRenderHost::Clear()
{
    prompts.clear();
    uiCmds.clear();
    cmds.clear();
    boxRequests.clear();
    flips.clear();
    waits.clear();
}

// Defined here because the header only declares CDataRender, and unique_ptr needs the complete
// type to delete it.
TestViewHost::~TestViewHost() = default;

void TestViewHost::Sync(QQuickWindow* pWindow)
{
    if (!bEnabled)
        return;
    ++nSyncs;
    if (!render)
    {
        render = std::make_unique<CDataRender>();
        render->SetHost(&host);
        render->m_pWindow = pWindow;
        // The direct connection runs paint inside the signal, at that point of the frame and on
        // the thread that emits it; a queued call would come too late.
        QObject::connect(pWindow, &QQuickWindow::beforeRendering, render.get(), &CDataRender::paint,
                         Qt::DirectConnection);
    }
    const qreal dRatio = pWindow->effectiveDevicePixelRatio();
    // Device pixels are rounded to the nearest integer: a width of 101 at ratio 1.5 is 151.5 and
    // becomes 152.
    render->SetViewport(QSize(int(std::floor(pWindow->width() * dRatio + 0.5)),
                              int(std::floor(pWindow->height() * dRatio + 0.5))));
}
