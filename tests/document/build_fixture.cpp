/*
 * Prepares a document for path builds and records what a build announces. Set-up extends the
 * document fixture with a task folder inside the test's own folder and connects lambdas that
 * append each signal's arguments to the fixture's lists. Tests then load cubes, run a build and
 * compare the recorded pointers and results with the document's layer models or with a task file
 * read back from disk. The recorded pointers are not owned here.
 */
#include "tests/document/build_fixture.h"

#include <filesystem>

#include "PathPlan/PrintTask.h"
#include "engine/taskfiles.h"

void BuildTest::SetUp()
{
    DocTest::SetUp();
    m_strTempTask = File("Temp_Task");
    std::filesystem::create_directories(m_strTempTask);
    // The folder is created first, so the path the facade hands out already exists.
    m_pFacade->m_Paths["Temp_Task"] = QString::fromStdString(m_strTempTask);
    // Supports and raft are the engine's own; without them a cube builds in
    // a fraction of the time.
    General().SetIntValue("Support Enable", 0);
    // DocTest::SetUp has saved the general settings by now, and its TearDown restores them.
    General().SetIntValue("Raft Enable", 0);
    // Connected without a context object, these lambdas run directly when the signal is emitted;
    // the lists are filled without a call to Pump.
    QObject::connect(m_pDoc.get(), &CDataDoc::signal_AddLayerToGL,
                     [this](const CLayers* layers) { m_addedLayers.push_back(layers); });
    QObject::connect(m_pDoc.get(), &CDataDoc::signal_AddTaskToGL,
                     [this](const void* task, int nID) { m_addedTasks.emplace_back(task, nID); });
    QObject::connect(m_pDoc.get(), &CDataDoc::signal_ActionFinish,
                     [this](int nFunc, int nRet) { m_finishes.emplace_back(nFunc, nRet); });
    QObject::connect(m_pDoc.get(), &CDataDoc::signal_UpdateModelTreeByRender,
                     [this]() { ++m_nTreeUpdates; });
}

int BuildTest::LoadCube(const std::string& strName, double x, double y, double dSide)
{
    // The id is foretold from the counter: at 4, the cube is expected to become entity 5. It is
    // returned only when the load gives 0.
    const int nID = m_pDoc->m_nEntityIDCounter + 1;
    const QString strPath =
        WriteBoxStl(strName, Point(x, y, 0), Point(x + dSide, y + dSide, dSide));
    return m_pDoc->LoadModel(strPath) == 0 ? nID : -1;
}

std::vector<const LayerModelEntity*> BuildTest::LayerModels() const
{
    std::vector<const LayerModelEntity*> models;
    for (const LayerModelEntity& model : m_pDoc->m_LayerModels)
        models.push_back(&model);
    return models;
}

const LayerModelEntity* BuildTest::LayerModel(int nEntityID) const
{
    for (const LayerModelEntity& model : m_pDoc->m_LayerModels)
        if (model.layers.m_nEntityID == nEntityID)
            return &model;
    return nullptr;
}

QString BuildTest::TaskFile(const std::string& strName) const
{
    return QString::fromStdString(m_strTempTask + "/" + strName);
}

bool BuildTest::ReadTaskBox(const QString& strPath, _BoundBox3<_Point3<double>>& box,
                            int* pVersion) const
{
    CPrintTask task;
    // On a failed load neither box nor *pVersion is touched.
    if (task.LoadFile(strPath.toStdU16String(), 0) != kTaskLoadOk)
        return false;
    box = GetTaskBox(task);
    if (pVersion)
        *pVersion = task.m_TaskInfo.nVersion;
    return true;
}

QMatrix4x4 MoveAfterTurn(double dx, double dy, double dDegrees)
{
    QMatrix4x4 m;
    // QMatrix4x4 multiplies each call on the right, so the rotation written last acts first. With
    // (5, 0, 90) the point (1, 0, 0) turns to (0, 1, 0) and then moves to (5, 1, 0).
    m.translate(static_cast<float>(dx), static_cast<float>(dy), 0.0f);
    m.rotate(static_cast<float>(dDegrees), 0.0f, 0.0f, 1.0f);
    return m;
}
