#pragma once

// What the tests of the path build and the task saving share: a task folder
// of the test's own, 20 mm cubes, and recorders of the build's signals.

#include <QMatrix4x4>
#include <QString>
#include <string>
#include <utility>
#include <vector>

#include "document/BuildJob.h"
#include "tests/document/doc_fixture.h"

class BuildTest : public DocTest
{
protected:
    void SetUp() override;

    // Loads a 20 mm cube standing on the platform at (x, y) as strName; its
    // id.
    int LoadCube(const std::string& strName, double x = 30.0, double y = 30.0, double dSide = 20.0);
    // The layer models of the document, in list order.
    std::vector<const LayerModelEntity*> LayerModels() const;
    const LayerModelEntity* LayerModel(int nEntityID) const;
    // The task folder's file.
    QString TaskFile(const std::string& strName) const;
    // The box of a task file read back; false when it does not read.
    bool ReadTaskBox(const QString& strPath, _BoundBox3<_Point3<double>>& box,
                     int* pVersion = nullptr) const;

    std::string m_strTempTask;
    std::vector<const CLayers*> m_addedLayers;
    std::vector<std::pair<const void*, int>> m_addedTasks;
    std::vector<std::pair<int, int>> m_finishes;
    int m_nTreeUpdates = 0;
};

// A quarter turn about z, then a move by (dx, dy, 0).
QMatrix4x4 MoveAfterTurn(double dx, double dy, double dDegrees);
