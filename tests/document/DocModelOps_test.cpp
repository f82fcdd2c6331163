// Merging, decomposing and copying models and layer models.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <algorithm>
#include <functional>

#include "Tools/paramcontrol.h"
#include "tests/document/doc_fixture.h"
#include "tests/support/assert_recorder.h"

namespace
{
using Box = _BoundBox3<_Point3<double>>;

QMatrix4x4 Moved(float x, float y, float z)
{
    QMatrix4x4 m;
    m.translate(x, y, z);
    return m;
}

// Only the x and y sides are compared, so callers that care about height check z themselves.
void ExpectXY(const Box& box, double dMinX, double dMinY, double dMaxX, double dMaxY)
{
    EXPECT_NEAR(box.min.x, dMinX, 1e-3);
    EXPECT_NEAR(box.min.y, dMinY, 1e-3);
    EXPECT_NEAR(box.max.x, dMaxX, 1e-3);
    EXPECT_NEAR(box.max.y, dMaxY, 1e-3);
}

// Triangles of three unit-apart cubes of side 2, and n loose facets.
std::vector<Triangle> ThreeCubes()
{
    std::vector<Triangle> all;
    for (int i = 0; i < 3; ++i)
    {
        // Cube i spans x from 4i to 4i + 2, so the three cover 0 to 2, 4 to 6 and 8 to 10. The
        // gaps of 2 keep them from sharing a vertex, which makes each cube a shell of its own.
        const std::vector<Triangle> cube =
            BoxTriangles(Point(4.0 * i, 0, 0), Point(4.0 * i + 2, 2, 2));
        all.insert(all.end(), cube.begin(), cube.end());
    }
    return all;
}

std::vector<Triangle> LooseFacets(int n)
{
    std::vector<Triangle> all;
    for (int i = 0; i < n; ++i)
    {
        // Rows hold 100 facets at a pitch of 3 while the legs are 1 long, so no two facets touch
        // and each is a shell by itself. Facet 205 starts at x = 15, y = 6.
        const double x = 3.0 * (i % 100), y = 3.0 * (i / 100);
        all.push_back({Point(x, y, 0), Point(x + 1, y, 0), Point(x, y + 1, 0)});
    }
    return all;
}

// Adds a record of finish signals and loaders that return entity ids to the document fixture. An
// operation's outcome is read from that record, the recorded prompts and the entity lists, because
// some calls return 0 even when they refuse.
class ModelOpsTest : public DocTest
{
protected:
    void SetUp() override
    {
        DocTest::SetUp();
        // No receiver object is given, so the lambda runs directly in whichever thread emits the
        // signal. It captures the fixture, which must outlive the emissions.
        QObject::connect(m_pDoc.get(), &CDataDoc::signal_ActionFinish,
                         [this](int nFunc, int nRet) { m_finishes.emplace_back(nFunc, nRet); });
    }
    // Looks for the pair (nFunc, 0), so a finish that reports an error does not count. The whole
    // record is searched, so a test that repeats an operation has to clear m_finishes between
    // rounds.
    bool Finished(int nFunc) const
    {
        return std::find(m_finishes.begin(), m_finishes.end(), std::make_pair(nFunc, 0)) !=
               m_finishes.end();
    }
    int LoadFile(const QString& strPath)
    {
        // LoadModel returns a status and not an id, so the id is worked out beforehand as the next
        // counter value. A failed load gives -1.
        const int nNext = m_pDoc->m_nEntityIDCounter + 1;
        return m_pDoc->LoadModel(strPath) == 0 ? nNext : -1;
    }
    int LoadTriangles(const std::string& strName, const std::vector<Triangle>& triangles)
    {
        // A failed write is only recorded by EXPECT_TRUE; the load still runs and then reports its
        // own result. The count passed on has to match the number of triangles written.
        EXPECT_TRUE(WriteWholeFile(
            File(strName), MakeBinaryStl(triangles, static_cast<uint32_t>(triangles.size()))));
        return LoadFile(QFile(strName));
    }
    // Lists the temporary folders of merges directly below Temp_Task. An empty list means that the
    // merges cleaned up after themselves.
    QStringList MergeFolders() const
    {
        return QDir(m_pFacade->GetPath("Temp_Task")).entryList({"Merge_*"}, QDir::Dirs);
    }
    std::vector<std::pair<int, int>> m_finishes;
};
}  // namespace

TEST_F(ModelOpsTest, MergesAndTheirRefusals)
{
    struct Case
    {
        const char* szName;
        // Makes the entities; returns the ids to merge.
        std::function<std::vector<int>()> make;
        // Left empty, it selects merged.stl in the test's folder; only the case with the
        // unwritable output names its own file.
        QString strOutput;
        bool bDelete;
        QString strPrompt;  // the warning, empty for a merge that works
        int nNewEntities;
    };
    const Case cases[] = {
        {"two moved models, deleted",
         [this]
         {
             const int a = LoadBox(Point(0, 0, 0), Point(10, 10, 10));
             const int b = LoadBox(Point(0, 0, 0), Point(10, 10, 10));
             // Shown, a now covers x 5 to 15 and z 0 to 10, and b covers y 30 to 40 and z 2 to 12.
             // The merged box must therefore run from (0, 0, 0) to (15, 40, 12).
             SetTransform(a, Moved(5, 0, 0));
             SetTransform(b, Moved(0, 30, 2));
             return std::vector<int>{a, b};
         },
         "", true, "", 1},
        {"two models, kept",
         [this]
         {
             const int a = LoadBox(Point(0, 0, 0), Point(10, 10, 10));
             const int b = LoadBox(Point(20, 0, 0), Point(30, 10, 10));
             // The lift separates the two readings of a kept source: its own vertices still start
             // at z = 0, while its shown box starts at z = 7.
             SetTransform(a, Moved(0, 0, 7));
             return std::vector<int>{a, b};
         },
         "", false, "", 1},
        {"a model and a task",
         [this]
         {
             const int a = LoadBox();
             const int t = LoadFile(WriteTask("t.tsk", 3));
             return std::vector<int>{a, t};
         },
         "", true, "Can't merge different entities", 0},
        {"two tasks and a preview",
         [this]
         {
             const int t1 = LoadFile(WriteTask("t1.tsk", 3));
             const int t2 = LoadFile(WriteTask("t2.tsk", 3));
             // The preview is last in the list, after two tasks that do go together, so the
             // refusal has to take in every id and not just the first pair.
             const int p = LoadFile(WritePath("p.path", {0.2f, 0.4f}));
             return std::vector<int>{t1, t2, p};
         },
         "", true, "Can't merge preview layer model", 0},
        {"two tasks, unwritable output",
         [this]
         {
             const int t1 = LoadFile(WriteTask("u1.tsk", 3));
             const int t2 = LoadFile(WriteTask("u2.tsk", 3));
             return std::vector<int>{t1, t2};
         },
         QFile("no/such/folder/m.tsk"), true, "[ -1008 ] -1008", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.szName);
        // Each case starts from an empty document, so the entity counts are exact and the last
        // mesh is the merged one. The finish record is cleared after the pump, which keeps a late
        // signal of the previous case out of this one.
        m_pDoc->ClearAllEntity();
        Pump();
        m_finishes.clear();
        const std::vector<int> ids = c.make();
        Pump();
        // The shown boxes are taken before the merge, since deleted sources can no longer be asked
        // for theirs.
        std::vector<Box> shown;
        for (int nID : ids)
            shown.push_back(m_pDoc->GetEntityBox(nID, false));
        const size_t nBefore = m_pDoc->m_Meshes.size() + m_pDoc->m_LayerModels.size();
        m_host.prompts.clear();
        m_pDoc->MergeModels(ids, c.strOutput.isEmpty() ? QFile("merged.stl") : c.strOutput,
                            c.bDelete);
        Pump();
        const bool bMerged = c.strPrompt.isEmpty();
        if (!bMerged)
        {
            EXPECT_TRUE(m_host.HasPrompt(c.strPrompt, 3));
        }
        // A source may disappear only when the merge worked and deletion was asked for; after a
        // refusal every source is still there, even with bDelete set.
        for (int nID : ids)
            EXPECT_EQ(m_pDoc->GetEntityProperty(nID) != nullptr, !bMerged || !c.bDelete);
        const size_t nAfter = m_pDoc->m_Meshes.size() + m_pDoc->m_LayerModels.size();
        // For the deleted pair this is 2 + 1 - 2 = 1, for the kept pair 2 + 1 = 3, and for a
        // refusal the count before stays.
        EXPECT_EQ(nAfter, nBefore + c.nNewEntities - (bMerged && c.bDelete ? ids.size() : 0));
        if (!bMerged)
            continue;
        EXPECT_TRUE(Finished(kFinishMerge));
        const int nMerged = m_pDoc->m_Meshes.back().mesh.m_nEntityID;
        // An identity matrix means that the sources' moves have gone into the merged vertices. A
        // matrix left here would shift the result a second time.
        EXPECT_TRUE(m_pRender->GetEntityTransMatrix(nMerged).isIdentity());
        // The union of the first two shown boxes is enough because both cases that reach this
        // point merge exactly two models.
        Box expected = shown[0];
        expected.AddPoint(shown[1].min);
        expected.AddPoint(shown[1].max);
        const Box merged = m_pDoc->GetEntityBox(nMerged, false);
        ExpectXY(merged, expected.min.x, expected.min.y, expected.max.x, expected.max.y);
        EXPECT_NEAR(merged.min.z, expected.min.z, 1e-3);
        EXPECT_NEAR(merged.max.z, expected.max.z, 1e-3);
        if (!c.bDelete)
        {
            // A kept source shows where it stood and holds its own vertices.
            CMesh* pSource = m_pDoc->GetMesh(ids[0]);
            ASSERT_NE(pSource, nullptr);
            EXPECT_NEAR(pSource->CalcBoundBox().min.z, 0.0, 1e-4);
            EXPECT_NEAR(m_pDoc->GetEntityBox(ids[0], false).min.z, 7.0, 1e-4);
        }
    }
    // Checked once after all cases, so it covers the refused merges and the failed write as well
    // as the ones that worked.
    EXPECT_TRUE(MergeFolders().isEmpty());
}

TEST_F(ModelOpsTest, MergedTasksKeepTheLiftOfEach)
{
    const int t1 = LoadFile(WriteTask("a.tsk", 3));
    const int t2 = LoadFile(WriteTask("b.tsk", 3));
    SetTransform(t2, Moved(0, 0, 10));
    m_pDoc->MergeModels({t1, t2}, QFile("merged.tsk"), true);
    Pump();
    EXPECT_TRUE(Finished(kFinishMerge));
    ASSERT_EQ(m_pDoc->m_LayerModels.size(), 1u);
    const LayerModelEntity& merged = m_pDoc->m_LayerModels.back();
    EXPECT_EQ(merged.property.type, EntityType::TaskLayersEntity);
    std::vector<double> heights;
    for (const CLayer& layer : merged.layers)
        heights.push_back(layer.m_dHeight);
    ASSERT_FALSE(heights.empty());
    // Sorting makes the checks independent of the order in which the merge stores the two tasks'
    // layers.
    std::sort(heights.begin(), heights.end());
    // The lifted task's first layer lies 10 mm above the other's.
    const double dFirst = heights.front();
    EXPECT_TRUE(std::any_of(heights.begin(), heights.end(),
                            [dFirst](double h) { return std::fabs(h - dFirst - 10.0) < 1e-3; }));
    // The total span is the lift of 10 plus the 0.4 between the first and last layer of one task.
    // Losing the lift would leave 0.4.
    EXPECT_NEAR(heights.back() - dFirst, 10.4, 1e-3);
    EXPECT_TRUE(MergeFolders().isEmpty());
}

TEST_F(ModelOpsTest, DecomposingGivesOneModelPerShellWhereShown)
{
    const int nID = LoadTriangles("three.stl", ThreeCubes());
    ASSERT_GT(nID, 0);
    SetTransform(nID, Moved(0, 50, 0));
    EXPECT_EQ(m_pDoc->DecomposeModel(nID), 0);
    Pump();
    EXPECT_EQ(m_pDoc->GetEntityProperty(nID), nullptr);
    ASSERT_EQ(m_pDoc->m_Meshes.size(), 3u);
    int k = 0;
    for (ModelEntity& model : m_pDoc->m_Meshes)
    {
        ++k;
        // Names count from 1 in list order, and the cubes must come in that same order, because k
        // also gives the expected x position below.
        EXPECT_EQ(model.property.filePath,
                  QDir(QString::fromStdString(m_dir.Path())).absolutePath() +
                      QString("/three_%1.stl").arg(k));
        EXPECT_EQ(model.mesh.m_Facets.size(), 12u);
        const Box box = m_pDoc->GetEntityBox(model.mesh.m_nEntityID, false);
        // For k = 2 the box is x 4 to 6 and y 50 to 52: the cube's own place in x plus the
        // source's move of 50 in y.
        ExpectXY(box, 4.0 * (k - 1), 50, 4.0 * (k - 1) + 2, 52);
    }
    // The id of the entity that found no shell stays used.
    EXPECT_EQ(m_pDoc->m_nEntityIDCounter, nID + 4);
}

TEST_F(ModelOpsTest, OneShellGivesOneModelAndASoupIsRefused)
{
    const int nOne = LoadBox();
    EXPECT_EQ(m_pDoc->DecomposeModel(nOne), 0);
    Pump();
    ASSERT_EQ(m_pDoc->m_Meshes.size(), 1u);
    // A model with a single shell is still replaced by a numbered part and not left under its old
    // name.
    EXPECT_TRUE(m_pDoc->m_Meshes.back().property.name.endsWith("_1.stl"));

    m_pDoc->ClearAllEntity();
    // With every facet a shell of its own, 10001 facets give one shell more than the 10000 named
    // in the warning.
    const int nSoup = LoadTriangles("soup.stl", LooseFacets(10001));
    ASSERT_GT(nSoup, 0);
    const int nCounter = m_pDoc->m_nEntityIDCounter;
    m_host.prompts.clear();
    EXPECT_EQ(m_pDoc->DecomposeModel(nSoup), 0);
    // DecomposeModel returns 0 for the refusal too. The unchanged counter shows that the refusal
    // came before any new entity took an id.
    EXPECT_EQ(m_pDoc->m_nEntityIDCounter, nCounter);
    ASSERT_EQ(m_pDoc->m_Meshes.size(), 1u);
    EXPECT_EQ(m_pDoc->m_Meshes.back().mesh.m_nEntityID, nSoup);
    EXPECT_TRUE(std::any_of(m_host.prompts.begin(), m_host.prompts.end(),
                            [](const RecordedPrompt& p)
                            { return p.nLevel == 3 && p.strText.contains("10000"); }));
}

TEST_F(ModelOpsTest, CopiesStandInTheGrid)
{
    const struct
    {
        int n;
        // The pitch is the box side of 10 plus a gap of 2. The source holds cell (0, 0), so three
        // copies fill a 2 by 2 grid, and a single copy goes behind the source in y, not beside it.
        std::vector<std::pair<double, double>> cells;  // minimum corners of the copies
    } cases[] = {
        {0, {}},
        {1, {{0, 12}}},
        {3, {{12, 0}, {0, 12}, {12, 12}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.n);
        m_pDoc->ClearAllEntity();
        m_finishes.clear();
        const int nID = LoadBox(Point(0, 0, 0), Point(10, 10, 10));
        // The grid starts at the place where the source is shown. The first of three copies thus
        // covers x 112 to 122, not 12 to 22.
        SetTransform(nID, Moved(100, 0, 0));
        EXPECT_EQ(m_pDoc->CopyModel(nID, c.n), 0);
        Pump();
        // Asking for zero copies also ends with a successful finish signal, though it adds
        // nothing.
        EXPECT_TRUE(Finished(kFinishCopyMesh));
        ASSERT_EQ(m_pDoc->m_Meshes.size(), c.cells.size() + 1);
        // The source stays at the front of the list and the copies follow in the order of the
        // cells.
        auto it = std::next(m_pDoc->m_Meshes.begin());
        for (const auto& [x, y] : c.cells)
        {
            EXPECT_EQ(it->property.filePath, m_pDoc->m_Meshes.front().property.filePath);
            ExpectXY(m_pDoc->GetEntityBox(it->mesh.m_nEntityID, false), 100 + x, y, 110 + x,
                     y + 10);
            ++it;
        }
        // The source keeps its own vertices.
        EXPECT_NEAR(m_pDoc->m_Meshes.front().mesh.CalcBoundBox().min.x, 0.0, 1e-4);
    }
    // An unknown id is an error here, unlike zero copies.
    EXPECT_EQ(m_pDoc->CopyModel(4242, 2), -1);
}

TEST_F(ModelOpsTest, TaskCopiesGetDistinctNames)
{
    // The second round removes the file after loading, so the copies must come from what the
    // document holds, not from a second read of the disk.
    for (bool bFilePresent : {true, false})
    {
        SCOPED_TRACE(bFilePresent);
        m_pDoc->ClearAllEntity();
        const QString strTask = WriteTask("job.tsk", 3);
        const int nID = LoadFile(strTask);
        ASSERT_GT(nID, 0);
        if (!bFilePresent)
        {
            // Inside the fixture, plain QFile is a helper that turns a name into a path in the
            // test's folder. The Qt class has to be written as ::QFile.
            ASSERT_TRUE(::QFile::remove(strTask));
        }
        EXPECT_EQ(m_pDoc->CopyModel(nID, 3), 0);
        Pump();
        EXPECT_TRUE(Finished(kFinishCopyTask));
        ASSERT_EQ(m_pDoc->m_LayerModels.size(), 4u);
        int k = 0;
        for (const LayerModelEntity& model : m_pDoc->m_LayerModels)
        {
            // Entry 0 is the source and keeps its name; the copies are numbered from 1.
            if (k > 0)
            {
                EXPECT_EQ(model.property.name, QString("job_Copy_%1.tsk").arg(k));
                EXPECT_EQ(model.property.type, EntityType::TaskLayersEntity);
                EXPECT_FALSE(model.property.dpu.m_TaskData.empty());
            }
            ++k;
        }
    }
}

TEST_F(ModelOpsTest, ALayerCopysBoxIsAtItsCell)
{
    const int nID = LoadFile(WritePath("lines.path", {0.2f, 0.4f}));
    ASSERT_GT(nID, 0);
    const Box source = m_pDoc->GetLayers(nID)->CalcBoundBox(true);
    SetTransform(nID, Moved(5, 0, 0));
    EXPECT_EQ(m_pDoc->CopyModel(nID, 1), 0);
    Pump();
    ASSERT_EQ(m_pDoc->m_LayerModels.size(), 2u);
    const LayerModelEntity& copy = m_pDoc->m_LayerModels.back();
    EXPECT_EQ(copy.property.type, EntityType::LayersEntity);
    // One cell is the depth of the source's box plus the gap of 2. A box 10 deep would give a step
    // of 12.
    const double dDepth = source.max.y - source.min.y + 2.0;
    // The box stored with the layers is read directly, without a transform, so both the source's
    // move of 5 in x and the step in y must already be part of it.
    ExpectXY(copy.layers.m_Box, source.min.x + 5, source.min.y + dDepth, source.max.x + 5,
             source.max.y + dDepth);
}
