// Automatic placement, dropping to the platform and the standing height.

#include <gtest/gtest.h>

#include "engine/sliceparams.h"
#include "tests/document/doc_fixture.h"
#include "tests/support/assert_recorder.h"

namespace
{
using Box = _BoundBox3<_Point3<double>>;

// The comparisons are strict, so boxes that only share an edge, such as x 0 to 10 and x 10 to 20,
// do not overlap. Height plays no part.
bool OverlapXY(const Box& a, const Box& b)
{
    return a.min.x < b.max.x && b.min.x < a.max.x && a.min.y < b.max.y && b.min.y < a.max.y;
}

// The loaders return the id worked out from the counter before the load, or -1 when loading fails.
// Shown then gives the box with the entity's transform applied, which is what placement changes.
class PlacementTest : public DocTest
{
protected:
    int LoadNamedBox(const std::string& strName, const Point& min, const Point& max)
    {
        const int nNext = m_pDoc->m_nEntityIDCounter + 1;
        return m_pDoc->LoadModel(WriteBoxStl(strName, min, max)) == 0 ? nNext : -1;
    }
    int LoadTaskFile(const std::string& strName)
    {
        const int nNext = m_pDoc->m_nEntityIDCounter + 1;
        return m_pDoc->LoadModel(WriteTask(strName, 3)) == 0 ? nNext : -1;
    }
    Box Shown(int nID) { return m_pDoc->GetEntityBox(nID, false); }
};
}  // namespace

TEST_F(PlacementTest, StandingHeightTable)
{
    const struct
    {
        const char* szName;
        // With both thicknesses at 0.2, the defaults give 4 * 0.2 + 3 * 0.2 = 1.4. Raft layers are
        // capped at four, so twelve still give 0.8. Turning the raft off gives 0 even with support
        // enabled, and negative layer counts add nothing.
        int nRaft, nSupport, nRaftLayers, nSupportLayers;
        double dHeight;
    } cases[] = {
        {"raft off", 0, 1, 4, 3, 0.0},
        {"support off", 1, 0, 4, 3, 0.8},
        {"defaults", 1, 1, 4, 3, 1.4},
        {"twelve raft layers count as four", 1, 0, 12, 3, 0.8},
        {"negative counts as none", 1, 1, -3, -2, 0.0},
    };
    const int nID = LoadBox();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.szName);
        CParamTree& general = General();
        // A setter that fails ends the test, so a height is never compared against a setting left
        // from the previous case.
        ASSERT_TRUE(general.SetIntValue("Raft Enable", c.nRaft));
        ASSERT_TRUE(general.SetIntValue("Support Enable", c.nSupport));
        ASSERT_TRUE(general.SetIntValue("Raft Layer", c.nRaftLayers));
        ASSERT_TRUE(general.SetIntValue("Support Layers", c.nSupportLayers));
        ASSERT_TRUE(general.SetDoubleValue("Raft Thick", 0.2));
        ASSERT_TRUE(general.SetDoubleValue("Slice Thick", 0.2));
        EXPECT_NEAR(m_pDoc->GetSupportRaftParams(nID), c.dHeight, 1e-9);
    }
}

TEST_F(PlacementTest, OneModelIsCentredAtItsStandingHeight)
{
    const int nID = LoadBox(Point(-30, 5, 3), Point(-10, 15, 13));
    Pump();
    const double dStand = m_pDoc->GetSupportRaftParams(nID);
    EXPECT_GT(dStand, 0.0);
    // 4242 belongs to no entity. It is passed over and does not stop the placement of the real
    // one.
    EXPECT_EQ(m_pDoc->AutoPlace({nID, 4242}, 50), 0);
    const Box platform = GetPlatformBox(General());
    const Box box = Shown(nID);
    EXPECT_NEAR(0.5 * (box.min.x + box.max.x), 0.5 * (platform.min.x + platform.max.x), 1e-3);
    EXPECT_NEAR(0.5 * (box.min.y + box.max.y), 0.5 * (platform.min.y + platform.max.y), 1e-3);
    // The box started at z = 3, so this holds only if placement sets the height as well as the
    // centre.
    EXPECT_NEAR(box.min.z, dStand, 1e-4);
    // The move is one undoable step of the record.
    EXPECT_FALSE(m_pRender->FindShaderData(nID)->undoList.empty());

    // Without a raft the standing height is 0, so the same model must now come down to the
    // platform itself.
    ASSERT_TRUE(General().SetIntValue("Raft Enable", 0));
    EXPECT_EQ(m_pDoc->MoveToPlatform({nID}), 0);
    EXPECT_NEAR(Shown(nID).min.z, 0.0, 1e-4);
}

TEST_F(PlacementTest, ATaskKeepsItsHeightsUnderAutoPlaceAndDropsToZero)
{
    const int nTask = LoadTaskFile("t.tsk");
    ASSERT_GT(nTask, 0);
    Pump();
    QMatrix4x4 lift;
    lift.translate(0, 0, 5);
    SetTransform(nTask, lift);
    // Measured after the lift of 5, so an automatic placement that reset the height would be
    // noticed.
    const double dZ = Shown(nTask).min.z;
    EXPECT_EQ(m_pDoc->AutoPlace({nTask}, 5), 0);
    EXPECT_NEAR(Shown(nTask).min.z, dZ, 1e-4);
    EXPECT_EQ(m_pDoc->MoveToPlatform({nTask}), 0);
    // A task goes to 0, where a model would stop at its standing height.
    EXPECT_NEAR(Shown(nTask).min.z, 0.0, 1e-4);
}

TEST_F(PlacementTest, TheCalibrationModelIsNeverTurnedAndNothingOverlaps)
{
    // Long thin parts that a layout would like to turn beside each other.
    const int a = LoadNamedBox("a.stl", Point(0, 0, 0), Point(10, 60, 5));
    // All three parts have the same size, so only the file name sets this one apart. Its
    // upper-case extension must not get in the way.
    const int cal = LoadNamedBox("Calibrate_v1.STL", Point(0, 0, 0), Point(10, 60, 5));
    const int b = LoadNamedBox("b.stl", Point(0, 0, 0), Point(10, 60, 5));
    Pump();
    ASSERT_GT(cal, 0);
    EXPECT_EQ(m_pDoc->AutoPlace({a, cal, b}, 20), 0);
    const QMatrix4x4 m = m_pRender->GetEntityTransMatrix(cal);
    // A quarter turn about z would make the first element 0 and the second 1 or -1. The width
    // check below says the same in lengths: 10 as loaded, 60 if turned.
    EXPECT_NEAR(m(0, 0), 1.0f, 1e-6);
    EXPECT_NEAR(m(0, 1), 0.0f, 1e-6);
    const Box boxes[] = {Shown(a), Shown(cal), Shown(b)};
    EXPECT_NEAR(boxes[1].max.x - boxes[1].min.x, 10.0, 1e-3);
    // Starting j at i + 1 compares each pair once and never a box with itself.
    for (int i = 0; i < 3; ++i)
        for (int j = i + 1; j < 3; ++j)
            EXPECT_FALSE(OverlapXY(boxes[i], boxes[j])) << i << " " << j;
    // The renderer's box follows a turn.
    for (int nID : {a, cal, b})
    {
        QVector3D min, max;
        m_pRender->GetEntityBox(nID, min, max);
        EXPECT_NEAR(min.x(), Shown(nID).min.x, 1e-3);
        EXPECT_NEAR(max.y(), Shown(nID).max.y, 1e-3);
    }
}

TEST_F(PlacementTest, NoEntitiesChangeNothing)
{
    int nFinishes = 0;
    QObject::connect(m_pDoc.get(), &CDataDoc::signal_ActionFinish,
                     [&nFinishes](int, int) { ++nFinishes; });
    // Unknown ids are not an error: both calls return 0, and the missing finish signal shows that
    // nothing was done.
    EXPECT_EQ(m_pDoc->AutoPlace({4242, 4243}, 50), 0);
    EXPECT_EQ(m_pDoc->MoveToPlatform({4242}), 0);
    EXPECT_EQ(nFinishes, 0);
}

TEST_F(PlacementTest, ATreeWithoutTheMatchedSetIsReportedAndReturned)
{
    const int nID = LoadBox();
    CParamTree& printSet = m_pDoc->GetMatchedPrintSet(nID);
    // A print set that lost the item, as an old file may give it.
    ParamItem* pItem = printSet.FindItem(kMatchedPrintSetItem);
    ASSERT_NE(pItem, nullptr);
    pItem->Desc = "Renamed";
    // Emptied together with the rename, so that an entry under the old name cannot still lead to
    // the item.
    printSet.m_ItemIndex.clear();
    m_pDoc->GetEntityProperty(nID)->mainConfig.bLink = false;
    // Created just before the call, so the asserts it counts belong to GetSubPrintSet.
    AssertRecorder recorder;
    CParamTree& tree = m_pDoc->GetSubPrintSet(nID, 1);
    EXPECT_GE(recorder.Total(), 1);
    EXPECT_EQ(tree.FindItem(kMatchedPrintSetItem), nullptr);
    // The caller still gets a usable tree, recognised here by the renamed item, and not an empty
    // one.
    EXPECT_NE(tree.FindItem("Renamed"), nullptr);
}

TEST_F(PlacementTest, GeneratingTwiceLeavesTheSecondSet)
{
    // A box held 5 mm above the platform: its bottom needs support.
    const int nID = LoadNamedBox("float.stl", Point(0, 0, 5), Point(10, 10, 15));
    Pump();
    int nFinishes = 0;
    // Adds 1 for a support finish and 0 for any other function; the result code is ignored.
    QObject::connect(m_pDoc.get(), &CDataDoc::signal_ActionFinish,
                     [&nFinishes](int nFunc, int) { nFinishes += nFunc == kFinishSupport; });
    EXPECT_EQ(m_pDoc->GenerateSupport(nID), 0);
    Pump();
    CSupportBuilder& builder = m_pDoc->GetEntityProperty(nID)->dpu.m_SupBuilder;
    const size_t nFirst = builder.m_Supports.size();
    // Without this, two runs that produce nothing would pass the comparison of counts below.
    ASSERT_GT(nFirst, 0u);
    // Copied now because the second run replaces the supports that these ids belong to.
    const std::vector<int> firstIDs = builder.GetSupportMeshIDs();
    EXPECT_TRUE(std::any_of(m_host.prompts.begin(), m_host.prompts.end(),
                            [nFirst](const RecordedPrompt& p) {
                                return p.nLevel == 0 &&
                                       p.strText.startsWith(
                                           QString("Support : %1  used:").arg(nFirst));
                            }));
    // Cleared so that the first entry afterwards is the second run's own deletion, which must name
    // the whole first set.
    m_deletions.clear();
    EXPECT_EQ(m_pDoc->GenerateSupport(nID), 0);
    Pump();
    // An equal count shows replacement; supports added to the old ones would give twice as many.
    EXPECT_EQ(builder.m_Supports.size(), nFirst);
    ASSERT_FALSE(m_deletions.empty());
    EXPECT_EQ(m_deletions.front().first, firstIDs);
    EXPECT_EQ(nFinishes, 2);
    // The model keeps its own vertices; the supports stand where it is shown.
    EXPECT_NEAR(m_pDoc->GetMesh(nID)->CalcBoundBox().min.z, 5.0, 1e-4);

    AssertRecorder recorder;
    m_deletions.clear();
    EXPECT_EQ(m_pDoc->GenerateSupport(4242), 0);
    // An unknown id trips one assert on pMesh and still returns 0. No finish is signalled, so the
    // count stays at 2.
    EXPECT_EQ(recorder.Count("pMesh"), 1);
    EXPECT_EQ(nFinishes, 2);
}
