#pragma once

// The command fixture: the real binder, command processor, document and
// renderer (the renderer without GL: the window stays hidden, so no frame is
// drawn), small generated models loaded from files of the test's own
// folder, and spies on what the commands hand out: prompts and UI commands
// of the binder, the processor's dialog and recent-file signals, and the
// last transform given to the renderer.

#include <QSignalSpy>
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

#include "tests/app/app_fixture.h"
#include "tests/geometry/mesh_fixtures.h"

class CDataDoc;
class CDataRender;

class CmdTest : public AppTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    CDataDoc& Doc();
    CDataRender& Render();

    // Runs one line through ProcessCmd and the queued calls after it.
    void Run(const QString& strLine);
    // The path of a file in the test's folder.
    QString Path(const QString& strName) const;

    // Model files written into the test's folder and loaded through
    // "open entity": the new entity's id, or -1.
    int LoadTriangles(const QString& strName, const std::vector<Triangle>& triangles);
    int LoadCube(double dSide = 20.0, const Point& origin = Point(0, 0, 0));
    int LoadTetrahedron();
    // A 20 mm cube whose top face (two facets) points inward.
    int LoadFlippedCube();
    // Two 10 mm cubes 20 mm apart in one file.
    int LoadTwoShells();
    // A task model of the given layers.
    int LoadTask(int nLayers = 5);

    // Only these entities selected.
    void SelectOnly(const std::vector<int>& ids);
    std::vector<int> Selected();

    int CountUiCmd(const QString& strCmd) const;
    int CountModelTreeUpdates() const { return CountUiCmd(QStringLiteral("modeltree update")); }
    bool HasPromptContaining(const QString& strText, int nLevel) const;
    void ClearSpies();

    std::unique_ptr<QTemporaryDir> m_pDir;
    std::unique_ptr<QSignalSpy> m_pOpenSpy;
    std::unique_ptr<QSignalSpy> m_pSaveSpy;
    std::unique_ptr<QSignalSpy> m_pRecentSpy;
};
