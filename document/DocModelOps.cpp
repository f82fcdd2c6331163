// Merging, decomposing and copying models: new entities made of existing
// ones, appended to their lists with fresh ids and announced to the renderer.

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cmath>

#include "Tools/paramcontrol.h"
#include "document/BuildJob.h"
#include "document/CDataDoc.h"
#include "document/DocCheck.h"
#include "engine/taskfiles.h"
#include "foundation/TLanguage.h"
#include "foundation/cfutility.h"
#include "render/CDataRender.h"

namespace
{
// A cell of the copy grid is the source's extent plus this gap, in mm.
constexpr double kCopyGap = 2.0;
// Decomposing a triangle soup would make an entity, a print set and an
// engine per facet: more shells than this are refused before any is made.
constexpr size_t kMaxDecomposedShells = 10000;
// A folder of the merge could not be made.
constexpr int kMergeFolderFailed = -3506;
// Contour units per mm.
constexpr double kUnitsPerMm = 1000.0;
// The copy grid: copy i (from 0) stands in cell i + 1 of a grid whose column
// count grows with the square root of the copies.
struct CopyGrid
{
    // Starting values only; the constructor sets all three fields. Cell 0, column 0 of row 0,
    // belongs to the source, which is why copies count from cell 1.
    int nColumns = 1;
    double dCellX = 0.0;
    double dCellY = 0.0;

    // Needs n >= 1: with n = 0 the square root would be of -1 and the cast to int undefined, so
    // both callers turn such counts away first. One copy gives 1 column, 3 copies give sqrt(2) + 1
    // = 2.41, so 2 columns, and 5 copies give 3.
    CopyGrid(int n, const _BoundBox3<_Point3<double>>& box)
        : nColumns(static_cast<int>(std::sqrt(static_cast<double>(n - 1)) + 1.0)),
          dCellX(box.max.x - box.min.x + kCopyGap),
          dCellY(box.max.y - box.min.y + kCopyGap)
    {
    }
    // With 2 columns, copies 0, 1 and 2 take cells (1,0), (0,1) and (1,1). With a single column
    // the remainder is 0 throughout, so a lone copy stands beside the source in y, not in x.
    double OffsetX(int i) const { return ((i + 1) % nColumns) * dCellX; }
    double OffsetY(int i) const { return ((i + 1) / nColumns) * dCellY; }
};

// The placement of a task entity as its render record shows it: the planar
// part, the translation in mm and the lift.
TaskPlacement PlacementOf(const QMatrix4x4& matrix, double dX, double dY)
{
    // Qt stores the matrix column by column: elements 0, 1 and 4, 5 are the planar part and 14 is
    // the z translation. The x and y translation come from the caller, which may have moved them
    // to another cell.
    const float* d = matrix.constData();
    return {d[0], d[1], 0.0, d[4], d[5], 0.0, dX, dY, d[14]};
}

// The merge's output file, by default in the user's model folder.
QString MergeOutput(const QString& strFile, const char* szDefault)
{
    return strFile.isEmpty() ? ParamControl::GetInstance()->GetDir("Model") + szDefault : strFile;
}

// Composes the name only. MergeTasks makes the folder and removes it again.
QString MergeFolderName()
{
    return ParamControl::GetInstance()->GetPath("Temp_Task") + "/Merge_" +
           QDateTime::currentDateTime().toString("yyMMdd_hhmmss");
}
}  // namespace

// Sorts the ids into meshes and tasks and hands one kind to its merge. The return value is 0
// whatever happens; the outcome shows in the prompts and in the new entity.
int CDataDoc::MergeModels(const std::vector<int>& ids, const QString& fileName, bool bDelete)
{
    CheckThread();
    if (RefuseWhileBuilding())
        return 0;
    std::vector<int> models, tasks;
    for (int nID : ids)
    {
        if (FindModel(nID))
        {
            models.push_back(nID);
            continue;
        }
        const EntityProperty* property = GetLayerEntityProperty(nID);
        if (!property)
            continue;
        if (property->type == EntityType::LayersEntity)
        {
            Prompt(Trans("Can't merge preview layer model"), kPromptWarning);
            return 0;
        }
        if (property->type == EntityType::TaskLayersEntity)
            tasks.push_back(nID);
    }
    if (models.size() + tasks.size() < 2)
        return 0;
    if (!models.empty() && !tasks.empty())
    {
        Prompt(Trans("Can't merge different entities"), kPromptWarning);
        return 0;
    }
    // Past the two checks above exactly one list is filled, so an empty mesh list means tasks.
    const int nRet =
        models.empty() ? MergeTasks(tasks, fileName) : AddMergedModel(models, fileName);
    if (nRet == 0)
    {
        // The sources go only after the merge reported 0, so a failed merge leaves them in the
        // document.
        if (bDelete)
            for (int nID : ids)
                DelEntity(nID);
    }
    else
    {
        Prompt(TLanguage::GetInstance()->TransNum(nRet), kPromptWarning);
    }
    // Sent after a failed merge as well as a successful one; the refusals above return without it.
    emit signal_ActionFinish(kFinishMerge, 0);
    return 0;
}

// Joins the meshes as the view shows them: the render transforms are applied to the source
// vertices, the merge reads those, and the sources then get their own vertices back.
int CDataDoc::AddMergedModel(const std::vector<int>& ids, const QString& fileName)
{
    CheckThread();
    const QString strName = MergeOutput(fileName, "/Merged.stl");
    const std::vector<CMesh*> sources = GetModelMeshes(ids);
    if (sources.size() < 2)
        return -1;
    for (CMesh* pMesh : sources)
        ApplyRenderTransform(*pMesh);
    m_Meshes.emplace_back();
    CMesh& mesh = m_Meshes.back().mesh;
    mesh.m_nEntityID = NewEntityID();
    mesh.Merge(sources, true);
    mesh.CalcBoundBox();
    // A source the caller keeps shows where it stood, from its own vertices.
    for (CMesh* pMesh : sources)
        RestoreMeshVertices(*pMesh);
    // The signal carries a pointer to the mesh, so its id, vertices and box have to be complete by
    // now.
    emit signal_AddMeshToGL(&mesh);
    RegisterMeshEntity(mesh, strName);
    return 0;
}

// Merges by way of files: every task is saved to a temporary folder, the saved files are joined
// into the output file, and that file is loaded as a new entity.
int CDataDoc::MergeTasks(const std::vector<int>& ids, const QString& fileName)
{
    CheckThread();
    const QString strOutput = MergeOutput(fileName, "/Merged.tsk");
    const QString strFolder = MergeFolderName();
    if (!MakePath(strFolder))
    {
        Prompt(Trans("Can't create folder") + ":" + strFolder, kPromptWarning);
        return kMergeFolderFailed;
    }
    std::vector<std::u16string> files;
    int nRet = 0;
    for (size_t k = 1; k <= ids.size() && nRet == 0; ++k)
    {
        LayerModelEntity* pModel = FindLayerModel(ids[k - 1]);
        if (!DOC_CHECK(pModel, "Can't find layer model entity to merge") ||
            !DOC_CHECK(pModel->property.type == EntityType::TaskLayersEntity,
                       "Only Merge task model"))
        {
            nRet = -1;
            break;
        }
        // A subfolder per task keeps equal file names apart: two tasks called part.tsk become
        // Task_1/part.tsk and Task_2/part.tsk instead of one overwriting the other.
        const QString strTaskFolder = strFolder + QString("/Task_%1").arg(k);
        if (!MakePath(strTaskFolder))
        {
            Prompt(Trans("Can't create folder") + ":" + strTaskFolder, kPromptWarning);
            nRet = kMergeFolderFailed;
            break;
        }
        const QString strTask = strTaskFolder + "/" + GetFileName(pModel->property.filePath);
        // Each task is written where the view shows it, its lift included,
        // so the merge lifts none of them again.
        nRet = SaveScanPath(strTask, ids[k - 1]);
        files.push_back(strTask.toStdU16String());
    }
    if (nRet == 0)
    {
        nRet = MergeTaskFiles(files, std::vector<double>(files.size(), 0.0),
                              strOutput.toStdU16String());
        if (nRet == 0)
            LoadModel(strOutput);
    }
    // The loop leaves by break, not by return, so that failures after the folder was made also
    // reach this removal.
    QDir(strFolder).removeRecursively();
    return nRet;
}

int CDataDoc::DecomposeModel(int nEntityID)
{
    CheckThread();
    if (RefuseWhileBuilding())
        return 0;
    EntityProperty* pProperty = GetEntityProperty(nEntityID);
    if (!DOC_CHECK(pProperty, "pProperty"))
        return 0;
    ModelEntity* pSource = FindModel(nEntityID);
    if (!pSource)
        return 0;
    const QFileInfo info(pProperty->filePath);
    const QString strFolder = info.absolutePath();
    const QString strBase = info.completeBaseName();
    const QString strSuffix = info.suffix();

    CMesh& source = pSource->mesh;
    ApplyRenderTransform(source);
    // The extraction below works on the topology, which is built only if the mesh has none yet.
    if (!source.m_bTopology)
        source.BuildTopology();
    // Lists every facet, so the search covers the whole mesh. This list and the flags are kept
    // across the extraction calls, and a call returning 0 means no shell is left.
    std::vector<int> idxs(source.m_Facets.size());
    for (size_t i = 0; i < idxs.size(); ++i)
        idxs[i] = static_cast<int>(i);
    std::vector<int> flags(source.m_Facets.size(), 0);
    // Every shell is taken before any entity is made, so a refusal leaves
    // the document as it was.
    std::list<CMesh> shells;
    // The limit is tested with <= so that the list can grow one past it. Exactly 10000 shells end
    // with an empty extraction and are accepted; a list of 10001 shows there are too many.
    while (shells.size() <= kMaxDecomposedShells)
    {
        shells.emplace_back();
        if (source.ExtractIsolatedMesh(shells.back(), idxs, flags, 0) == 0)
        {
            shells.pop_back();
            break;
        }
    }
    // Done before the limit is tested, so a refused model also gets its vertices back.
    RestoreMeshVertices(source);
    if (shells.size() > kMaxDecomposedShells)
    {
        Prompt(Trans("The model has too many shells to decompose") +
                   QString(": %1").arg(kMaxDecomposedShells),
               kPromptWarning);
        return 0;
    }
    int nShell = 0;
    for (CMesh& shell : shells)
    {
        m_Meshes.emplace_back();
        CMesh& mesh = m_Meshes.back().mesh;
        mesh = std::move(shell);
        // The id follows the move, which replaces the whole mesh and would overwrite an id set
        // earlier.
        mesh.m_nEntityID = NewEntityID();
        mesh.FinishBuild();
        mesh.CalcBoundBox();
        emit signal_AddMeshToGL(&mesh);
        // Only the last suffix is split off: plate.v2.stl yields plate.v2_1.stl, plate.v2_2.stl
        // and so on. A model of one shell is replaced by a single entity ending in _1.
        QString strName = strFolder + "/" + strBase + "_" + QString::number(++nShell);
        if (!strSuffix.isEmpty())
            strName += "." + strSuffix;
        RegisterMeshEntity(mesh, strName);
    }
    // The id of the entity that found no shell stays used.
    NewEntityID();
    DelEntity(nEntityID);
    return 0;
}

int CDataDoc::CopyModel(int nEntityID, int n)
{
    if (RefuseWhileBuilding())
        return 0;
    if (FindModel(nEntityID))
        return CopyMeshModel(nEntityID, n);
    if (FindLayerModel(nEntityID))
        return CopyTaskModel(nEntityID, n);
    return -1;
}

int CDataDoc::CopyMeshModel(int nEntityID, int n)
{
    CheckThread();
    ModelEntity* pSource = FindModel(nEntityID);
    // A count below 1 must stop here, before the grid is built from it; the finish signal is sent
    // all the same.
    if (!pSource || n <= 0)
    {
        emit signal_ActionFinish(kFinishCopyMesh, 0);
        return 0;
    }
    const QString strName =
        pSource->property.filePath.isEmpty() ? QString("Copy model") : pSource->property.filePath;
    CMesh& source = pSource->mesh;
    ApplyRenderTransform(source);
    // Measured after the render transform is applied, so a turned model gets cells that fit its
    // shown extent.
    const CopyGrid grid(n, source.CalcBoundBox());
    // A merge of one source serves as the copy. The source stays in use while m_Meshes grows,
    // which relies on a container that does not move its elements when one is appended.
    std::vector<CMesh*> one = {&source};
    for (int i = 0; i < n; ++i)
    {
        m_Meshes.emplace_back();
        CMesh& mesh = m_Meshes.back().mesh;
        mesh.m_nEntityID = NewEntityID();
        mesh.Merge(one, true);
        // For a source of 30 by 20 mm and 3 copies the cells are 32 by 22 mm, and the copies are
        // shifted by (32,0), (0,22) and (32,22).
        const double dX = grid.OffsetX(i), dY = grid.OffsetY(i);
        for (_Point3<double>& p : mesh.m_Vertexes)
        {
            p.x += dX;
            p.y += dY;
        }
        mesh.CalcBoundBox();
        // The shifted vertices are the copy's own base; none from before the shift may remain
        // beside them.
        mesh.m_UntransformedVertexes.clear();
        emit signal_AddMeshToGL(&mesh);
        RegisterMeshEntity(mesh, strName);
    }
    RestoreMeshVertices(source);
    // The box was last computed from the transformed vertices and has to match the restored ones
    // again.
    source.CalcBoundBox();
    emit signal_ActionFinish(kFinishCopyMesh, 0);
    return 0;
}

int CDataDoc::CopyTaskModel(int nEntityID, int n)
{
    CheckThread();
    LayerModelEntity* pSource = FindLayerModel(nEntityID);
    if (!DOC_CHECK(pSource, "pSrcProperty"))
        return 0;
    if (n <= 0)
    {
        emit signal_ActionFinish(kFinishCopyTask, 0);
        return 0;
    }
    const EntityProperty& srcProperty = pSource->property;
    const CopyGrid grid(n, pSource->layers.CalcBoundBox(true));
    const QMatrix4x4 matrix = EntityTransform(nEntityID);
    const float* d = matrix.constData();
    // Cuts the lift to whole contour units, towards zero: 1.2345 mm becomes 1234 units and so
    // 1.234 mm.
    const double dLift = std::trunc(kUnitsPerMm * static_cast<double>(d[14])) / kUnitsPerMm;

    // The first "_Copy_" number that names no file on disk and no entity.
    int nNextCopy = 1;
    // The counter lives outside the lambda, so numbers found taken are not tried again. It is not
    // advanced on success: the next call finds that number held by the copy just named and moves
    // on. With 1 on disk, two copies get 2 and 3.
    auto nextCopyPath = [&]()
    {
        for (;; ++nNextCopy)
        {
            const QString strPath =
                AppendToBaseName(srcProperty.filePath, "_Copy_" + QString::number(nNextCopy));
            // exists() follows links and is false for one whose target is gone; the second test
            // keeps such a name from being used.
            bool bTaken = QFileInfo::exists(strPath) || QFileInfo(strPath).isSymLink();
            for (const LayerModelEntity& model : m_LayerModels)
                bTaken = bTaken || model.property.filePath == strPath;
            if (!bTaken)
                return strPath;
        }
    };

    for (int i = 0; i < n; ++i)
    {
        const bool bTask = srcProperty.type == EntityType::TaskLayersEntity;
        // Checked before anything is appended, so stopping here leaves no half-made entity. Copies
        // made so far stay, and the signals after the loop are still sent.
        if (bTask &&
            !DOC_CHECK(!srcProperty.dpu.m_TaskData.empty(), "the source dpu has not the task data"))
            break;
        m_LayerModels.emplace_back();
        LayerModelEntity& copy = m_LayerModels.back();
        const int nNewID = NewEntityID();
        copy.layers = pSource->layers;
        copy.layers.m_nEntityID = nNewID;
        const double dX = d[12] + grid.OffsetX(i);
        const double dY = d[13] + grid.OffsetY(i);
        // A fresh matrix each round: the source's turn and scale with this cell's translation,
        // while matrix itself stays unchanged for the next copy.
        QMatrix4x4 cell = matrix;
        cell(0, 3) = static_cast<float>(dX);
        cell(1, 3) = static_cast<float>(dY);
        MoveLayersInPlane(copy.layers, cell);
        // The in-plane move leaves the heights alone, so the lift is added to each layer here.
        for (CLayer& layer : copy.layers)
            layer.m_dHeight += dLift;
        copy.layers.CalcBoundBox(true);
        copy.property.filePath = srcProperty.filePath;
        copy.property.name = srcProperty.name;
        copy.property.type = srcProperty.type;
        if (bTask)
        {
            // Stored in the copy at once, since the search for the next name compares against the
            // paths of the entities.
            copy.property.filePath = nextCopyPath();
            copy.property.name = GetFileName(copy.property.filePath);
            const TaskPlacement placement = PlacementOf(matrix, dX, dY);
            copy.property.dpu.CopyTaskFrom(&srcProperty.dpu, srcProperty.dpu.GetTaskSource(),
                                           &placement, srcProperty.dpu.m_SliceParams);
            emit signal_AddTaskToGL(copy.property.dpu.FindPrintTask("").get(), nNewID);
        }
        else
        {
            copy.property.dpu = srcProperty.dpu;
            emit signal_AddLayerToGL(&copy.layers);
        }
    }
    UpdatePauseLayers();
    emit signal_UpdateModelTreeByRender();
    emit signal_ActionFinish(kFinishCopyTask, 0);
    return 0;
}
