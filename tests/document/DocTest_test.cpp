// The developer's layer operations, called by name on a layer model of
// three layers of two nested squares each.

#include <gtest/gtest.h>

#include <QMetaObject>
#include <algorithm>
#include <cmath>

#include "geometry/layer/contour.h"
#include "tests/document/doc_fixture.h"
#include "tests/support/assert_recorder.h"

namespace
{
// These are the first arguments expected from signal_ActionFinish. They do not identify a slot
// uniquely: Fill, Fill_1, Accum_Down and GenSupportByLayer all finish with kLayersCode.
constexpr int kOffsetCode = 1048576;
constexpr int kLayersCode = 131072;
constexpr int kDiffCode = 4194304;
constexpr int kSmoothCode = 3145728;
constexpr int kOptimizeCode = 2097152;
constexpr int kScanPathCode = 80;

// The slots are called by name through the meta-object system, so a renamed slot is noticed only
// when the test runs, not when it is compiled.
const char* const kSlots[] = {"Offset",          "Fill",          "Fill_1",
                              "Offset_test",     "Diff_Down",     "Accum_Down",
                              "Smooth",          "Optimize_test", "GenSupportByLayer",
                              "ScanPath_backup", "SaveCLI"};

// A closed square in mm, counter-clockwise, or clockwise for a hole.
CContour Square(double dMin, double dMax, bool bHole)
{
    CContour c;
    // Contours hold whole thousandths of a millimetre, so 4 mm becomes 4000. Rounding keeps a
    // product just below a whole number from losing a unit.
    const auto u = [](double v) { return static_cast<ClipperLib::cInt>(std::llround(v * 1000)); };
    c.push_back({u(dMin), u(dMin)});
    c.push_back({u(dMax), u(dMin)});
    c.push_back({u(dMax), u(dMax)});
    c.push_back({u(dMin), u(dMax)});
    // The corners are reversed before the contour is closed, so the point appended afterwards is
    // the new first corner: (4000, 6000) for the hole from 4 to 6.
    if (bHole)
        std::reverse(c.begin(), c.end());
    // A closed contour ends where it starts.
    c.push_back(c.front());
    // A hole carries the inner flag in addition to the profile flag. Counting profile contours
    // therefore finds two a layer, or six in three layers.
    c.m_nContourFlag = CONTOUR_PROFILE | (bHole ? CONTOUR_INNER : 0);
    return c;
}

// An operation may leave an emptied contour in its layer, so the sizes of the lists alone would
// count too many.
size_t NonEmptyContours(const CLayers& layers)
{
    size_t n = 0;
    for (const CLayer& layer : layers)
        for (const CContour& c : layer.m_Contours)
            n += c.empty() ? 0 : 1;
    return n;
}

// One shared bit is enough for a match, so a mask of several flags counts contours that carry any
// of them. Emptied contours are left out here too.
size_t ContoursWithFlag(const CLayers& layers, int nFlag)
{
    size_t n = 0;
    for (const CLayer& layer : layers)
        for (const CContour& c : layer.m_Contours)
            if ((c.m_nContourFlag & nFlag) && !c.empty())
                ++n;
    return n;
}
}  // namespace

// The fixture builds layer models directly in the document, runs a slot by name and records the
// two signals the slots send, so each test can compare the results with the announcements.
class LayerOpsTest : public DocTest
{
protected:
    void SetUp() override
    {
        DocTest::SetUp();
        QObject::connect(m_pDoc.get(), &CDataDoc::signal_ActionFinish,
                         [this](int nFunc, int nRet) { m_finishes.emplace_back(nFunc, nRet); });
        // The recorded pointers serve only to compare addresses. They must not be followed once
        // their model has been removed from the document.
        QObject::connect(m_pDoc.get(), &CDataDoc::signal_AddLayerToGL,
                         [this](const CLayers* layers) { m_added.push_back(layers); });
    }

    // A layer model of nLayers layers 0.2 mm apart, each an outer square
    // around a 2 mm hole that shrinks by 1 mm a side per layer (or, with
    // bOverhang, grows so, each layer overhanging the one below).
    LayerModelEntity& AddModel(int nLayers, const QString& strName = "cube", bool bOverhang = false)
    {
        // The model is built where it will stay, since the address of its layers is sent out with
        // the signal below.
        m_pDoc->m_LayerModels.emplace_back();
        LayerModelEntity& model = m_pDoc->m_LayerModels.back();
        model.layers.m_nEntityID = m_pDoc->NewEntityID();
        model.property.type = EntityType::LayersEntity;
        model.property.name = strName;
        model.property.filePath = strName + ".path";
        for (int i = 0; i < nLayers; ++i)
        {
            CLayer layer;
            layer.m_dHeight = 0.2 * (i + 1);
            // For three layers the insets are 0, 1 and 2, giving squares 0..10, 1..9 and 2..8;
            // with bOverhang the order is reversed. The inset must stay below 4 or the square
            // reaches the hole, so at most four layers make sense.
            const int nInset = bOverhang ? nLayers - 1 - i : i;
            layer.m_Contours.push_back(Square(nInset, 10 - nInset, false));
            layer.m_Contours.push_back(Square(4, 6, true));
            // The topology is built from the contours, so both have to be in the layer first.
            layer.BuildTopology(layer.m_Topology, CONTOUR_PROFILE);
            model.layers.push_back(std::move(layer));
        }
        model.layers.CalcBoundBox(true);
        // The view gets its record now, as it would for a loaded model. The list is cleared after
        // pumping, so a test sees only what its slot adds.
        emit m_pDoc->signal_AddLayerToGL(&model.layers);
        Pump();
        m_added.clear();
        return model;
    }

    // An unknown slot name makes invokeMethod return false, which fails here with the name.
    // Pumping afterwards lets the renderer's queued slots finish before the test looks at the
    // result.
    void Invoke(const char* szSlot)
    {
        ASSERT_TRUE(QMetaObject::invokeMethod(m_pDoc.get(), szSlot)) << szSlot;
        Pump();
    }

    // Results are appended, so after a slot that adds models this is the newest one; after one
    // that works in place it is still the source.
    LayerModelEntity& Last() { return m_pDoc->m_LayerModels.back(); }

    std::vector<std::pair<int, int>> m_finishes;
    std::vector<const CLayers*> m_added;
};

TEST_F(LayerOpsTest, OffsetTestAddsAnOffsetModelWithTheNextId)
{
    AddModel(3);
    // The number has to be taken before the slot runs, because the counter holds the id used last.
    const int nNext = m_pDoc->m_nEntityIDCounter + 1;
    Invoke("Offset_test");
    ASSERT_EQ(m_pDoc->m_LayerModels.size(), 2u);
    LayerModelEntity& model = Last();
    EXPECT_EQ(model.property.name, "cube - Offset_test1");
    EXPECT_EQ(model.property.filePath, "cube.path");
    EXPECT_EQ(model.property.type, EntityType::LayersEntity);
    EXPECT_EQ(model.layers.m_nEntityID, nNext);
    ASSERT_EQ(model.layers.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_DOUBLE_EQ(model.layers[i].m_dHeight, 0.2 * double(i + 1));
    // One millimetre outwards, and the box is there before the view sees it.
    EXPECT_NEAR(model.layers.m_Box.min.x, -1.0, 0.02);
    EXPECT_NEAR(model.layers.m_Box.max.x, 11.0, 0.02);
    // Equal addresses mean that the view was handed the document's own layers and no temporary
    // copy.
    EXPECT_EQ(m_added, (std::vector<const CLayers*>{&model.layers}));
    EXPECT_EQ(m_finishes, (std::vector<std::pair<int, int>>{{kOffsetCode, 0}}));
}

TEST_F(LayerOpsTest, OffsetTestMethods)
{
    // The accepted values run from -1 to 2.4, fractions included, while 3 and -2 produce no model.
    const struct
    {
        double dMethod;
        bool bAppended;
    } cases[] = {{0, true},   {-1, true}, {1, true},  {1.6, true},
                 {2.4, true}, {3, false}, {-2, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.dMethod);
        m_pDoc->m_LayerModels.clear();
        AddModel(3);
        m_finishes.clear();
        // Entry 15 selects the method, and it is set again for each case because the document is
        // the same throughout.
        m_pDoc->m_TestParams[15] = c.dMethod;
        const int nCounter = m_pDoc->m_nEntityIDCounter;
        Invoke("Offset_test");
        EXPECT_EQ(m_pDoc->m_LayerModels.size(), c.bAppended ? 2u : 1u);
        EXPECT_EQ(m_added.size(), c.bAppended ? 1u : 0u);
        // The id is used either way.
        EXPECT_EQ(m_pDoc->m_nEntityIDCounter, nCounter + 1);
        // The end is announced with result 0 even when the method was not accepted and nothing was
        // appended.
        EXPECT_EQ(m_finishes, (std::vector<std::pair<int, int>>{{kOffsetCode, 0}}));
        // The hole closes at 1 mm outwards.
        if (c.bAppended)
        {
            // The hole is 2 mm wide, so 1 mm from each side leaves nothing of it. One outer
            // contour remains in each of the three layers.
            EXPECT_EQ(NonEmptyContours(Last().layers), 3u);
        }
        m_added.clear();
    }
}

TEST_F(LayerOpsTest, AccumDownStacksEverythingAboveInFallingHeight)
{
    AddModel(3);
    Invoke("Accum_Down");
    LayerModelEntity& model = Last();
    EXPECT_EQ(model.property.name, "cube - Diff_Down0.01");
    // Three source layers give four: an empty one at the front, followed by the results from the
    // top height down to the lowest.
    ASSERT_EQ(model.layers.size(), 4u);
    EXPECT_TRUE(model.layers[0].m_Contours.empty());
    EXPECT_DOUBLE_EQ(model.layers[1].m_dHeight, 0.6);
    EXPECT_DOUBLE_EQ(model.layers[2].m_dHeight, 0.4);
    EXPECT_DOUBLE_EQ(model.layers[3].m_dHeight, 0.2);
    for (size_t i = 1; i < 4; ++i)
        EXPECT_FALSE(model.layers[i].m_Contours.empty()) << i;
    EXPECT_EQ(m_finishes, (std::vector<std::pair<int, int>>{{kLayersCode, 0}}));
}

TEST_F(LayerOpsTest, DiffDownOfOneLayerCopiesIt)
{
    LayerModelEntity& source = AddModel(1);
    Invoke("Diff_Down");
    LayerModelEntity& model = Last();
    EXPECT_EQ(model.property.name, "cube - Diff_Down0.01");
    ASSERT_EQ(model.layers.size(), 1u);
    EXPECT_DOUBLE_EQ(model.layers[0].m_dHeight, 0.2);
    // A single layer has no neighbour to be compared with, so both its contours, the square and
    // the hole, come through.
    EXPECT_EQ(model.layers[0].m_Contours.size(), 2u);
    // The box of the result has to be computed for the new layers; here it must match the
    // source's.
    EXPECT_NEAR(model.layers.m_Box.min.x, source.layers.m_Box.min.x, 1e-9);
    EXPECT_NEAR(model.layers.m_Box.max.y, source.layers.m_Box.max.y, 1e-9);
    EXPECT_EQ(m_finishes, (std::vector<std::pair<int, int>>{{kDiffCode, 0}}));
}

TEST_F(LayerOpsTest, SmoothAndOptimizeNameTheirResultsByTheTolerance)
{
    LayerModelEntity& source = AddModel(3);
    // The default turn area (10 mm^2) would wear the small squares away.
    m_pDoc->m_TestParams[10] = 0.01;
    Invoke("Smooth");
    EXPECT_EQ(Last().property.name, "cube - Smooth_0.01");
    EXPECT_EQ(Last().layers.size(), 3u);

    // With entry 3 equal to entry 4: Optimize with entry 3.
    Invoke("Optimize_test");
    // Both models present at the start got one result each.
    ASSERT_EQ(m_pDoc->m_LayerModels.size(), 4u);
    // Position 2 is the first result, made from the source, and the last one comes from the
    // smoothed model.
    auto it = std::next(m_pDoc->m_LayerModels.begin(), 2);
    EXPECT_EQ(it->property.name, "cube - Reduce_0.01");
    EXPECT_EQ(Last().property.name, "cube - Smooth_0.01 - Reduce_0.01");
    // This is a copy, because Optimize changes the contour in place and the source is needed again
    // below.
    CContour expected = source.layers[0].m_Contours[0];
    expected.Optimize(0.01);
    // The casts reduce the comparison to the points, leaving out whatever else a contour carries,
    // such as its flag.
    EXPECT_EQ(static_cast<ClipperLib::Path&>(it->layers[0].m_Contours[0]),
              static_cast<ClipperLib::Path&>(expected));

    // Entry 3 below entry 4: Simplify with entries 3, 4 and 5.
    m_pDoc->m_LayerModels.resize(1);
    m_pDoc->m_TestParams[4] = 0.5;
    Invoke("Optimize_test");
    CContour simplified = source.layers[1].m_Contours[0];
    simplified.Simplify({0.01, 0.5, 0.01});
    EXPECT_EQ(static_cast<ClipperLib::Path&>(Last().layers[1].m_Contours[0]),
              static_cast<ClipperLib::Path&>(simplified));
    // There is one announcement for each call, not for each model: the first Optimize_test handled
    // two models and still appears once.
    EXPECT_EQ(m_finishes, (std::vector<std::pair<int, int>>{
                              {kSmoothCode, 0}, {kOptimizeCode, 0}, {kOptimizeCode, 0}}));
}

TEST_F(LayerOpsTest, FillAddsHatchContoursInPlaceAndRenewsTheViewData)
{
    for (const char* szSlot : {"Fill", "Fill_1"})
    {
        SCOPED_TRACE(szSlot);
        m_pDoc->m_LayerModels.clear();
        // The reference is taken anew in each round, as clearing the container destroyed the model
        // of the round before.
        LayerModelEntity& model = AddModel(3);
        m_deletions.clear();
        m_finishes.clear();
        Invoke(szSlot);
        ASSERT_EQ(m_pDoc->m_LayerModels.size(), 1u);
        // More than three hatch contours in three layers means that at least one layer has
        // several. The six profile contours must still be there beside them.
        EXPECT_GT(ContoursWithFlag(model.layers, CONTOUR_HATCH), 3u);
        EXPECT_EQ(ContoursWithFlag(model.layers, CONTOUR_PROFILE), 6u);
        ASSERT_EQ(m_deletions.size(), 1u);
        // The model keeps its id, so the old view data is announced as deleted, without a name,
        // and the same layers are then added again.
        EXPECT_EQ(m_deletions[0].first, (std::vector<int>{model.layers.m_nEntityID}));
        EXPECT_TRUE(m_deletions[0].second.isEmpty());
        EXPECT_EQ(m_added, (std::vector<const CLayers*>{&model.layers}));
        EXPECT_EQ(m_finishes, (std::vector<std::pair<int, int>>{{kLayersCode, 0}}));
        EXPECT_NE(m_pRender->FindShaderData(model.layers.m_nEntityID), nullptr);
        m_added.clear();
    }
}

TEST_F(LayerOpsTest, OffsetGrowsTheLayersInPlace)
{
    LayerModelEntity& model = AddModel(3);
    // The recorder has to exist before the slot runs in order to catch what is reported meanwhile.
    AssertRecorder recorder;
    Invoke("Offset");
    ASSERT_EQ(m_pDoc->m_LayerModels.size(), 1u);
    // The layers were changed in place, so the box stored with them must have been computed again.
    EXPECT_NEAR(model.layers.m_Box.min.x, -1.0, 0.02);
    EXPECT_EQ(m_added, (std::vector<const CLayers*>{&model.layers}));
    EXPECT_EQ(m_finishes, (std::vector<std::pair<int, int>>{{kOffsetCode, 0}}));
    EXPECT_EQ(recorder.Total(), 0);
}

TEST_F(LayerOpsTest, GenSupportByLayerAndScanPathBuildOneModelEach)
{
    // The layers widen upwards, so each overhangs the one below and there is something to support.
    // The default shape narrows upwards.
    AddModel(3, "cube", true);
    Invoke("GenSupportByLayer");
    ASSERT_EQ(m_pDoc->m_LayerModels.size(), 2u);
    EXPECT_EQ(Last().property.name, "cube - Support");
    EXPECT_EQ(Last().layers.size(), 3u);
    EXPECT_FALSE(Last().layers.m_Box.IsEmpty());

    m_pDoc->m_LayerModels.resize(1);
    m_added.clear();
    ASSERT_NE(General().FindItem("Profile Start"), nullptr);
    // The accepted range is 0 to 4. A value of 7 is reported once, and the scan path is built all
    // the same.
    General().SetIntValue("Profile Start", 7);
    AssertRecorder recorder;
    Invoke("ScanPath_backup");
    EXPECT_EQ(recorder.Count("nProfileStart>=0 && nProfileStart<5"), 1);
    EXPECT_EQ(recorder.Total(), 1);
    ASSERT_EQ(m_pDoc->m_LayerModels.size(), 2u);
    EXPECT_EQ(Last().property.name, "cube - ScanPath");
    ASSERT_EQ(Last().layers.size(), 3u);
    EXPECT_EQ(ContoursWithFlag(Last().layers, CONTOUR_PROFILE), 6u);
    EXPECT_EQ(m_added, (std::vector<const CLayers*>{&Last().layers}));
    // The list was not cleared between the two calls, so both endings appear, in order.
    EXPECT_EQ(m_finishes, (std::vector<std::pair<int, int>>{{kLayersCode, 0}, {kScanPathCode, 0}}));
}

TEST_F(LayerOpsTest, NewModelsAreNotVisitedAgain)
{
    AddModel(2, "a", true);
    AddModel(2, "b", true);
    // The scan path first: it orders profile contours, which the other
    // results no longer mark.
    for (const char* szSlot : {"ScanPath_backup", "Offset_test", "Diff_Down", "Accum_Down",
                               "Smooth", "Optimize_test", "GenSupportByLayer"})
    {
        AssertRecorder recorder;
        const size_t nBefore = m_pDoc->m_LayerModels.size();
        Invoke(szSlot);
        // Each model present at the start may add one result, so the number can at most double.
        // Starting from two models, seven slots can reach 256; visiting new results as well would
        // break this bound.
        EXPECT_LE(m_pDoc->m_LayerModels.size(), 2 * nBefore) << szSlot;
        EXPECT_GT(m_pDoc->m_LayerModels.size(), nBefore) << szSlot;
        // A recorder is made for each slot, so a report can be attributed to the slot that caused
        // it.
        for (const AssertReport& r : recorder.Reports())
            ADD_FAILURE() << szSlot << " " << r.strExpr << " " << r.strFile << ":" << r.nLine;
    }
}

TEST_F(LayerOpsTest, WithoutALayerModelNoSlotSignals)
{
    // The box is a mesh model, so the document is not empty but has no layers for the slots to
    // work on.
    LoadBox();
    m_finishes.clear();
    m_added.clear();
    AssertRecorder recorder;
    for (const char* szSlot : kSlots)
        Invoke(szSlot);
    EXPECT_TRUE(m_finishes.empty());
    EXPECT_TRUE(m_added.empty());
    EXPECT_TRUE(m_pDoc->m_LayerModels.empty());
    EXPECT_EQ(recorder.Total(), 0);
}

TEST_F(LayerOpsTest, SaveCliDoesNothing)
{
    AddModel(3);
    Invoke("SaveCLI");
    EXPECT_EQ(m_pDoc->m_LayerModels.size(), 1u);
    // Not even an ending is announced, so a caller waiting for signal_ActionFinish would get none
    // from this slot.
    EXPECT_TRUE(m_finishes.empty());
}
