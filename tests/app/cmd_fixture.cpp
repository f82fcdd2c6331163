/*
 * Drives the program through command lines and watches what comes out. Each loader writes a
 * generated model into the test's temporary folder, opens it with a command through Run, and
 * derives the new entity's id from the document's id counter. Prompts and UI commands are read
 * from the lists the base fixture records, the processor's signals from three spies. SetUp must
 * have started the document before the other helpers are used.
 */
#include "tests/app/cmd_fixture.h"

#include "PathPlan/PrintTask.h"
#include "document/CDataDoc.h"
#include "foundation/widepath.h"
#include "render/CDataRender.h"
#include "tests/engine/taskmodel_fixtures.h"
#include "tests/support/test_files.h"

void CmdTest::SetUp()
{
    AppTest::SetUp();
    // A failed ASSERT in the base only leaves that function, so the failure is asked for here
    // before the document is started.
    if (HasFailure())
        return;
    StartDocument();
    m_pDir = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(m_pDir->isValid());
    m_pOpenSpy = std::make_unique<QSignalSpy>(m_pProcessor, &CmdProcessor::openWithFilter);
    m_pSaveSpy = std::make_unique<QSignalSpy>(m_pProcessor, &CmdProcessor::saveWithFilter);
    m_pRecentSpy =
        std::make_unique<QSignalSpy>(m_pProcessor, &CmdProcessor::signal_add2RecentFiles);
}

void CmdTest::TearDown()
{
    // The spies go while the processor they watch still exists. The folder goes last, so the model
    // files outlive the document that loaded them.
    m_pOpenSpy.reset();
    m_pSaveSpy.reset();
    m_pRecentSpy.reset();
    AppTest::TearDown();
    m_pDir.reset();
}

CDataDoc& CmdTest::Doc()
{
    return *CUIBinder::CurDoc();
}

CDataRender& CmdTest::Render()
{
    return *CUIBinder::CurRender();
}

void CmdTest::Run(const QString& strLine)
{
    m_pProcessor->ProcessCmd(strLine);
    Pump();
}

QString CmdTest::Path(const QString& strName) const
{
    return m_pDir->filePath(strName);
}

int CmdTest::LoadTriangles(const QString& strName, const std::vector<Triangle>& triangles)
{
    const QString strPath = Path(strName);
    // EXPECT, because ASSERT returns without a value and cannot stand in a function that returns
    // int.
    EXPECT_TRUE(WriteWholeFile(strPath.toStdString(),
                               MakeBinaryStl(triangles, static_cast<uint32_t>(triangles.size()))));
    // The load is expected to take the next id: with the counter at 4 the result is 5, provided
    // exactly one mesh was added.
    const int nNext = Doc().m_nEntityIDCounter + 1;
    const size_t nBefore = Doc().m_Meshes.size();
    Run("open entity " + strPath);
    return Doc().m_Meshes.size() == nBefore + 1 ? nNext : -1;
}

int CmdTest::LoadCube(double dSide, const Point& origin)
{
    const Point max(origin.x + dSide, origin.y + dSide, origin.z + dSide);
    // Naming the file after the next id keeps a second cube from overwriting the first.
    return LoadTriangles(QStringLiteral("cube%1.stl").arg(Doc().m_nEntityIDCounter + 1),
                         BoxTriangles(origin, max));
}

int CmdTest::LoadTetrahedron()
{
    const Point a(0, 0, 0), b(10, 0, 0), c(0, 10, 0), d(0, 0, 10);
    // The corners of each face run counter-clockwise seen from outside, so all four normals point
    // outward.
    return LoadTriangles(QStringLiteral("tetra.stl"), {{a, c, b}, {a, b, d}, {b, c, d}, {a, d, c}});
}

int CmdTest::LoadFlippedCube()
{
    std::vector<Triangle> triangles = BoxTriangles(Point(0, 0, 0), Point(20, 20, 20));
    int nFlipped = 0;
    for (Triangle& t : triangles)
    {
        // Only the top facets have all three corners at z = 20; side facets have one or two there.
        // Swapping two corners reverses the winding.
        if (t.a.z == 20 && t.b.z == 20 && t.c.z == 20)
        {
            std::swap(t.b, t.c);
            ++nFlipped;
        }
    }
    EXPECT_EQ(nFlipped, 2);
    return LoadTriangles(QStringLiteral("flipped.stl"), triangles);
}

int CmdTest::LoadTwoShells()
{
    std::vector<Triangle> triangles = BoxTriangles(Point(0, 0, 0), Point(10, 10, 10));
    const std::vector<Triangle> second = BoxTriangles(Point(30, 0, 0), Point(40, 10, 10));
    triangles.insert(triangles.end(), second.begin(), second.end());
    return LoadTriangles(QStringLiteral("shells.stl"), triangles);
}

int CmdTest::LoadTask(int nLayers)
{
    std::vector<ScanSpec> model;
    // Layers count from 1 and the second value grows by 0.2 with each: five layers end at 1.0.
    for (int i = 1; i <= nLayers; ++i)
        model.push_back({i, 0.2f * static_cast<float>(i), 0, false});
    std::unique_ptr<CPrintTask> task = MakeTaskOf(model);
    const QString strPath = Path(QStringLiteral("task.tsk"));
    EXPECT_EQ(task->SaveFile(Utf8ToWidePath(strPath.toStdString()), 0, kTaskFileVersion),
              kTaskSaveOk);
    const int nNext = Doc().m_nEntityIDCounter + 1;
    // A task adds to the layer models, not to the meshes.
    const size_t nBefore = Doc().m_LayerModels.size();
    Run("open entity " + strPath);
    return Doc().m_LayerModels.size() == nBefore + 1 ? nNext : -1;
}

void CmdTest::SelectOnly(const std::vector<int>& ids)
{
    // The ids 3 and 7 give "sel reset 3 7"; an empty list leaves the bare reset.
    QString strLine = QStringLiteral("sel reset");
    for (int nID : ids)
        strLine += ' ' + QString::number(nID);
    Run(strLine);
}

std::vector<int> CmdTest::Selected()
{
    return Render().GetSelectedIDs();
}

int CmdTest::CountUiCmd(const QString& strCmd) const
{
    int nCount = 0;
    for (const QString& cmd : m_uiCmds)
        nCount += cmd == strCmd;
    return nCount;
}

bool CmdTest::HasPromptContaining(const QString& strText, int nLevel) const
{
    for (const RecordedPrompt& prompt : m_appPrompts)
    {
        if (prompt.nLevel == nLevel && prompt.strText.contains(strText))
            return true;
    }
    return false;
}

void CmdTest::ClearSpies()
{
    // The recorded wait requests and document starts are kept.
    m_appPrompts.clear();
    m_uiCmds.clear();
    m_pOpenSpy->clear();
    m_pSaveSpy->clear();
    m_pRecentSpy->clear();
}
