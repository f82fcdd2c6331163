// The scene around the user's models (platform, gizmo arrows, plane meshes),
// the deletion of entities and the connection to the renderer.

#include <QVector>
#include <algorithm>
#include <cmath>

#include "Tools/paramcontrol.h"
#include "document/CDataDoc.h"
#include "document/DocCheck.h"
#include "engine/sliceparams.h"
#include "render/CDataRender.h"

namespace
{
// The squares of the generated platform floor, in mm.
constexpr double kPlatformCell = 10.0;
// Beyond this build size an axis gets kMaxPlatformCells cells instead, so a
// huge printer does not make a floor of billions of facets.
constexpr double kLargePlatformSize = 2000.0;
// 2000 mm over 200 cells is 10 mm, the normal cell size, so the step does not jump where the two
// rules of CellStep meet. Change one of the three constants and the others have to follow.
constexpr double kMaxPlatformCells = 200.0;
// The underside of every floor and wall face lies this far behind its top.
constexpr double kPlatformBackOffset = 0.01;
// The room reserved in each of the two floor meshes. A cell adds four facets to one of them, so
// 10000 facets hold 2500 cells, about half of a 700 x 700 mm floor.
constexpr uint32_t kPlatformFacets = 10000;
constexpr uint32_t kWallFacets = 1000;
constexpr uint32_t kPlaneFacets = 100;
// The defaults of the platform box's origin and size.
constexpr double kDefaultOrigin = 0.0;
constexpr double kDefaultBuildSize = 100.0;

// A floor triangle seen from both sides: on top at z facing up, and below
// at z - kPlatformBackOffset facing down.
void AddFloorTriangle(CMesh& mesh, double z, double ax, double ay, double bx, double by, double cx,
                      double cy)
{
    // The corners have to come counter-clockwise as seen from above, or the top would face down.
    // The underside gets the opposite winding by swapping b and c.
    const double top[9] = {ax, ay, z, bx, by, z, cx, cy, z};
    mesh.AddFacet(top);
    const double zb = z - kPlatformBackOffset;
    const double bottom[9] = {ax, ay, zb, cx, cy, zb, bx, by, zb};
    mesh.AddFacet(bottom);
}

// A side of 300 mm gets steps of 10 mm, while one of 4000 mm gets 4000 / 200 = 20 mm.
double CellStep(double dSize)
{
    return dSize > kLargePlatformSize ? dSize / kMaxPlatformCells : kPlatformCell;
}

// The cells from dFrom to dTo in steps of dStep; the last one ends at dTo.
int CellCount(double dFrom, double dTo, double dStep)
{
    // Rounding up makes room for a shorter last cell: 0 to 105 in steps of 10 gives 11 cells, and
    // SetMachine cuts the last one off at 105. An empty or reversed range gives 0, which leaves
    // the floor loop without work.
    return dTo > dFrom ? static_cast<int>(std::ceil((dTo - dFrom) / dStep)) : 0;
}
}  // namespace

// Meant to run once per document. SetMachine removes its old parts and can be called again, but
// the arrows and planes are appended to their lists under fixed IDs, so a second run would
// register the same IDs twice.
void CDataDoc::InitScene()
{
    SetMachine();
    LoadArrowModels();
    AddHelperModel();
}

// Returns a box that is finite with min <= max on each axis, which the cell loops in SetMachine
// rely on. The repairs are made on a local box.
_BoundBox3<_Point3<double>> CDataDoc::MachinePlatformBox()
{
    _BoundBox3<_Point3<double>> box = GetPlatformBox(GeneralConfig());
    double* pMin[3] = {&box.min.x, &box.min.y, &box.min.z};
    double* pMax[3] = {&box.max.x, &box.max.y, &box.max.z};
    for (int i = 0; i < 3; ++i)
    {
        // A configuration from outside may hold any number; an infinite
        // platform would never be covered with cells.
        if (!DOC_CHECK(std::isfinite(*pMin[i]) && std::isfinite(*pMax[i]),
                       "std::isfinite(platform box)"))
        {
            // The minimum is repaired first because the default maximum is measured from it: a
            // minimum of 50 with an infinite maximum becomes 50 to 150. Finite values are kept.
            if (!std::isfinite(*pMin[i]))
                *pMin[i] = kDefaultOrigin;
            if (!std::isfinite(*pMax[i]))
                *pMax[i] = *pMin[i] + kDefaultBuildSize;
        }
        // This also covers a repaired axis: a minimum that is not a number with a maximum of -30
        // becomes 0 and -30, and is then turned into -30 to 0.
        if (*pMin[i] > *pMax[i])
            std::swap(*pMin[i], *pMax[i]);
    }
    return box;
}

// Takes over the mesh and announces the stored element. The ID is the base plus the position in
// the list, so the order of the calls decides which part gets which ID.
void CDataDoc::RegisterPlatformPart(CMesh&& mesh, const _BoundBox3<_Point3<double>>& box)
{
    mesh.m_nEntityID = kPlatformBaseID + static_cast<int>(m_PlatMeshes.size());
    // The part carries the box of the whole machine, not the extent of its own facets.
    mesh.m_Box = box;
    m_PlatMeshes.push_back(std::move(mesh));
    // The queued signal carries a bare pointer, so it has to be the list's element and not the
    // argument, and that element must stay in place until the renderer has handled the call.
    emit signal_AddMeshToGL(&m_PlatMeshes.back());
}

// Replaces the platform: the old parts go first, then the first usable model file becomes the
// single new part, and without one a checkered floor and a side wall are generated from the
// configured box.
void CDataDoc::SetMachine()
{
    CheckThread();
    for (const CMesh& part : m_PlatMeshes)
        emit signal_DeleteGLData({part.m_nEntityID}, QString());
    // Announcements of the old parts may still be waiting with pointers into m_PlatMeshes, so they
    // have to be worked off before the list is cleared.
    FlushRenderCalls();
    m_PlatMeshes.clear();

    CParamTree& general = GeneralConfig();
    QString strModel = QString::fromStdString(general.GetStrValue("Model Name", "Unknow"));
    // A slash in the name would be read as a directory when the file paths below are built: "A/B"
    // looks for "A-B.plat".
    strModel.replace('/', '-');
    const _BoundBox3<_Point3<double>> box = MachinePlatformBox();

    ParamControl* pFacade = ParamControl::GetInstance();
    // The order is the priority: a file in the data directory hides one of the same name beside
    // the program, and the general platform file comes last.
    const QString files[] = {
        pFacade->GetPath("Data") + "/" + strModel + ".plat",
        pFacade->GetPath("ExeData") + "/" + strModel + ".plat",
        pFacade->GetPath("ExeData") + "/plat.STL_XXX",
    };
    for (const QString& strFile : files)
    {
        CMesh plat;
        // A file that loads but holds no facets counts as a miss too, so the search goes on with
        // the next path.
        if (plat.LoadStl(strFile.toStdU16String()) >= 0 && !plat.m_Facets.empty())
        {
            RegisterPlatformPart(std::move(plat), box);
            return;
        }
    }

    const double x0 = box.min.x, y0 = box.min.y, z0 = box.min.z;
    const double x1 = box.max.x, y1 = box.max.y, z1 = box.max.z;
    // Neighbouring squares go to different meshes and so to different entity IDs, which lets the
    // two halves of the checker pattern be told apart.
    CMesh even, odd;
    even.Reserve(kPlatformFacets);
    odd.Reserve(kPlatformFacets);
    const double dStepX = CellStep(x1 - x0), dStepY = CellStep(y1 - y0);
    const int nCols = CellCount(x0, x1, dStepX), nRows = CellCount(y0, y1, dStepY);
    for (int nRow = 0; nRow < nRows; ++nRow)
    {
        // Each edge is worked out from its index instead of being added up, so rounding errors do
        // not grow along the floor. The minimum cuts the last row off at the box.
        const double y = y0 + nRow * dStepY, yn = std::min(y + dStepY, y1);
        for (int nCol = 0; nCol < nCols; ++nCol)
        {
            const double x = x0 + nCol * dStepX, xn = std::min(x + dStepX, x1);
            // Equal parity goes to the first mesh: row 0 column 0 and row 1 column 1 are even, row
            // 0 column 1 is odd.
            CMesh& part = (nRow % 2 == nCol % 2) ? even : odd;
            AddFloorTriangle(part, z0, x, y, xn, y, x, yn);
            AddFloorTriangle(part, z0, xn, y, xn, yn, x, yn);
        }
    }
    // The arrow beyond the front edge shows the printer's +x direction.
    const double d = (y1 - y0) / 10.0, cy = (y0 + y1) / 2.0, xa = x1 + d / 2.0;
    // For a depth of 200 mm d is 20: the arrow's base stands 10 mm beyond x1 and is 40 mm wide,
    // and its tip is 16 mm further out. It shares the ID of the even squares.
    AddFloorTriangle(even, z0, xa, cy - d, xa + 0.8 * d, cy, xa, cy + d);

    CMesh wall;
    wall.Reserve(kWallFacets);
    // The wall stands on the x0 side over the full depth and height. This winding faces +x, into
    // the build space; the back below reverses it.
    const double front[2][9] = {{x0, y0, z0, x0, y1, z0, x0, y1, z1},
                                {x0, y0, z0, x0, y1, z1, x0, y0, z1}};
    const double xb = x0 - kPlatformBackOffset;
    const double back[2][9] = {{xb, y0, z0, xb, y1, z1, xb, y1, z0},
                               {xb, y0, z0, xb, y0, z1, xb, y1, z1}};
    for (const auto* facets : {front, back})
        for (int i = 0; i < 2; ++i)
            wall.AddFacet(facets[i]);

    // The order of this list fixes the IDs: even squares, odd squares, then the wall at base + 2.
    // FinishBuild runs before the mesh is moved into the list and announced.
    for (CMesh* pPart : {&even, &odd, &wall})
    {
        pPart->FinishBuild();
        RegisterPlatformPart(std::move(*pPart), box);
    }
    // Holds while the wall is registered last and ID_PLAT_WALL is kPlatformBaseID + 2. Adding or
    // reordering parts means changing the constant as well.
    DOC_CHECK(m_PlatMeshes.back().m_nEntityID == ID_PLAT_WALL, "plat2.m_nEntityID == ID_PLAT_WALL");
}

// Both files are read before anything is registered, so if either one fails the scene gets no
// arrows at all rather than half a set.
void CDataDoc::LoadArrowModels()
{
    CheckThread();
    const QString strDir = ParamControl::GetInstance()->GetPath("ExeData");
    const QString strMove = strDir + "/arrow.STL";
    const QString strRotate = strDir + "/arrow_rot.STL";
    CMesh move, rotate;
    if (move.LoadStl(strMove.toStdU16String()) < 0 || move.m_Facets.empty())
    {
        Prompt("Can't load arrow file:" + strMove, kPromptInfo);
        return;
    }
    if (rotate.LoadStl(strRotate.toStdU16String()) < 0 || rotate.m_Facets.empty())
    {
        Prompt("Can't load arrow_row file:" + strRotate, kPromptInfo);
        return;
    }
    for (int i = 0; i < 2 * kSceneArrowCount; ++i)
    {
        // The first kSceneArrowCount entries are copies of the move arrow, the rest of the rotate
        // arrow, and the IDs run through both groups without a gap.
        m_ArrowMeshes.push_back(i < kSceneArrowCount ? move : rotate);
        m_ArrowMeshes.back().m_nEntityID = kArrowBaseID + i;
        emit signal_AddMeshToGL(&m_ArrowMeshes.back());
    }
}

// Builds one unit square in the plane z = 0, facing up, and registers a copy of it for each plane.
// The bounding box is computed before copying, so the copies bring it along.
void CDataDoc::AddHelperModel()
{
    CheckThread();
    CMesh square;
    square.Reserve(kPlaneFacets);
    const double facets[2][9] = {{0, 0, 0, 1, 0, 0, 1, 1, 0}, {0, 0, 0, 1, 1, 0, 0, 1, 0}};
    for (const double* facet : facets)
        square.AddFacet(facet);
    square.FinishBuild();
    square.CalcBoundBox();
    for (int i = 0; i < kScenePlaneCount; ++i)
    {
        m_PlaneMeshes.push_back(square);
        CMesh& plane = m_PlaneMeshes.back();
        plane.m_nEntityID = kPlaneBaseID + i;
        // The first plane is seen from below.
        if (i == 0)
            plane.ReverseFacets();
        emit signal_AddMeshToGL(&plane);
    }
}

// Looks among the mesh models first and then among the layer models. An unknown ID changes nothing
// and sends no signal.
void CDataDoc::DelEntity(int nEntityID)
{
    CheckThread();
    for (auto it = m_Meshes.begin(); it != m_Meshes.end(); ++it)
    {
        if (it->mesh.m_nEntityID != nEntityID)
            continue;
        // Copied because the signal needs the name after the entry is gone.
        const QString strName = it->property.name;
        // Supports and sub-models are cleared while the model is still listed, since both calls
        // look up its property by ID. The flush then settles calls that may point into the mesh
        // before the entry is erased.
        ClearSupport({nEntityID});
        DeleteEntityData({nEntityID});
        FlushRenderCalls();
        m_Meshes.erase(it);
        emit signal_DeleteGLData({nEntityID}, strName);
        // The erase has invalidated the iterator, so the loop must not go on.
        return;
    }
    for (auto it = m_LayerModels.begin(); it != m_LayerModels.end(); ++it)
    {
        if (it->layers.m_nEntityID != nEntityID)
            continue;
        const QString strName = it->property.name;
        FlushRenderCalls();
        m_LayerModels.erase(it);
        emit signal_DeleteGLData({nEntityID}, strName);
        return;
    }
}

void CDataDoc::ClearAllEntity()
{
    CheckThread();
    // The IDs are gathered first because DelEntity erases from the very lists that would otherwise
    // be walked.
    std::vector<int> ids;
    for (const ModelEntity& model : m_Meshes)
        ids.push_back(model.mesh.m_nEntityID);
    for (const LayerModelEntity& model : m_LayerModels)
        ids.push_back(model.layers.m_nEntityID);
    for (int nID : ids)
        DelEntity(nID);
    HV_ASSERT(m_Meshes.empty());
    HV_ASSERT(m_LayerModels.empty());
    Prompt("Delete all models", kPromptInfo);
}

// Removes the supports of the given mesh entities from the renderer and then from their builders.
// Unknown IDs and entities of other types are skipped.
void CDataDoc::ClearSupport(const std::vector<int>& ids)
{
    CheckThread();
    for (int nID : ids)
    {
        EntityProperty* property = GetEntityProperty(nID);
        if (!property || property->type != EntityType::MeshEntity)
            continue;
        CSupportBuilder& builder = property->dpu.m_SupBuilder;
        // The IDs have to be read before builder.Clear below. The flush in between lets pending
        // calls finish while the support meshes still exist.
        const std::vector<int> meshIDs = builder.GetSupportMeshIDs();
        emit signal_DeleteGLData(QVector<int>(meshIDs.begin(), meshIDs.end()), QString());
        FlushRenderCalls();
        builder.Clear();
    }
}

// Drops the sub-models of each entity, first in the renderer and then in the document. The entity
// itself stays listed; removing it is left to DelEntity.
void CDataDoc::DeleteEntityData(const std::vector<int>& ids)
{
    CheckThread();
    for (int nID : ids)
    {
        EntityProperty* property = GetEntityProperty(nID);
        if (!property)
            continue;
        const std::vector<int> subIDs = property->dpu.GetSubModelIDs();
        emit signal_DeleteGLData(QVector<int>(subIDs.begin(), subIDs.end()), QString());
        FlushRenderCalls();
        // The sub-model support builders point into the sub-models' meshes.
        property->dpu.Clear(16);
        // Comes after the Clear above, so the meshes outlive the builders that point into them.
        property->dpu.m_SubModels.clear();
    }
}

void CDataDoc::UpdatePauseLayers()
{
    std::map<int, std::vector<uint>> layers;
    for (LayerModelEntity& model : m_LayerModels)
    {
        std::vector<int> pauses;
        model.property.dpu.GetPauseLayers(pauses);
        if (!pauses.empty())
            layers[model.layers.m_nEntityID].assign(pauses.begin(), pauses.end());
    }
    // Sent even when the map is empty, so the renderer also hears that the last pause was removed.
    // Models without pauses have no entry.
    emit signal_UpdatePauseLayers(layers);
}

void CDataDoc::Emit_ProcessCmd(QString cmd)
{
    emit signal_ProcessCmd(cmd);
}

// To be called once for each pair: connecting the same two objects again would make each slot run
// twice per signal.
void ConnectDocumentToRender(CDataDoc& doc, CDataRender& render)
{
    // Queued slots run later from the receiver's event loop. Arguments are copied into the queue,
    // but a pointer still refers to the document's own data, which is why the document flushes
    // these calls before it frees or changes what they point to.
    const auto queued = Qt::QueuedConnection;
    QObject::connect(&doc, &CDataDoc::signal_AddMeshToGL, &render, &CDataRender::AddMeshGLData,
                     queued);
    QObject::connect(&doc, &CDataDoc::signal_AddLayerToGL, &render, &CDataRender::AddLayerGLData,
                     queued);
    QObject::connect(&doc, &CDataDoc::signal_AddTaskToGL, &render, &CDataRender::AddTaskGLData,
                     queued);
    QObject::connect(&doc, &CDataDoc::signal_SetMeshTypeColor, &render,
                     &CDataRender::SetEntityTypeColor, queued);
    QObject::connect(&doc, &CDataDoc::signal_SetEntitySDataFlags, &render,
                     &CDataRender::SetEntitySDataFlags, queued);
    QObject::connect(&doc, &CDataDoc::signal_UpdateMeshGLData, &render,
                     &CDataRender::UpdateMeshGLData, queued);
    QObject::connect(&doc, &CDataDoc::signal_UpdateSupportsData, &render,
                     &CDataRender::UpdateSupportsData, queued);
    QObject::connect(&doc, &CDataDoc::signal_UpdateSupGLData, &render,
                     &CDataRender::UpdateSupportData, queued);
    QObject::connect(&doc, &CDataDoc::signal_UpdateLayerGLData, &render,
                     &CDataRender::UpdateLayersGLData, queued);
    QObject::connect(&doc, &CDataDoc::signal_UpdateTaskGLData, &render,
                     &CDataRender::UpdateTaskGLData, queued);
    QObject::connect(&doc, &CDataDoc::signal_SetParent, &render, &CDataRender::SetParent, queued);
    QObject::connect(&doc, &CDataDoc::signal_ActionFinish, &render, &CDataRender::ActionFinish,
                     queued);
    // Queued calls from one sender to one receiver arrive in the order they were emitted, so an ID
    // can be deleted and added again directly afterwards.
    QObject::connect(&doc, &CDataDoc::signal_DeleteGLData, &render, &CDataRender::DelEntityData,
                     queued);
    QObject::connect(&doc, &CDataDoc::signal_UpdateDataRender, &render, &CDataRender::UpdateRender,
                     queued);
    QObject::connect(&doc, &CDataDoc::signal_UpdatePauseLayers, &render,
                     &CDataRender::SetPauseLayers, queued);
    QObject::connect(&doc, &CDataDoc::signal_UpdateModelTreeByRender, &render,
                     &CDataRender::UpdateModelTreeByRender, queued);
}
