/*
 * Checks how BuildScanLayers turns layers of contours into a task's scan layers: their order,
 * height, speed, time, material and flags. A fixture test changes items of the shipped
 * configuration, draws a few contours and has the layers planned, a task made and its scan layers
 * built, mostly through Build; Scans then reads the result from that task. Tests that loop over
 * cases put a new tree and engine in the fixture for each case, and m_Reports gathers the
 * assertions raised on the way. AddScanLayer is tested at the end on a bare task.
 */
#include "engine/scanlayers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "engine/contourpath.h"
#include "engine/dpu.h"
#include "engine/taskinfo.h"
#include "tests/engine/region_fixtures.h"
#include "tests/engine/task_fixtures.h"
#include "tests/support/assert_recorder.h"

namespace
{
// IDs the tests give their contours. The ID rather than the flag picks the speed: the ring with
// kInnerID is flagged CONTOUR_INFILL, yet it is expected at "Inner Profile Speed".
constexpr int kProfileID = 100;
constexpr int kInnerID = 200;
constexpr int kInfillID = 1200;
constexpr int kSupportID = 2000;
constexpr int kRaftID = 3000;
constexpr double kThick = 0.2;

// The part of a layer lies at x 10 to 30 mm, its support at x 50 to 60 mm:
// a scan layer's first point tells which it is.
CContour PartRing()
{
    return MakeRing(10, 10, 30, 30, CONTOUR_PROFILE, kProfileID);
}
CContour SupportLine()
{
    return MakeLine(50, 10, 60, 10, CONTOUR_SUPPORT, kSupportID);
}
bool IsPart(const CScanLayer& S)
{
    // 40 lies between the part's right edge at 30 and the support's left end at 50. Only the first
    // path is read, so a scan layer holding both goes by whichever comes first, and one without
    // paths must not be passed.
    return S.m_PathList.front()->m_vecList.front().x() < 40.0f;
}

// The engine with a plan of the heights and the scan layers of the layers.
class ScanLayersTest : public testing::Test
{
protected:
    // Plans the layers in m_Tree and builds the task's scan layers.
    void Build(CLayers& layers)
    {
        std::vector<double> heights;
        for (const CLayer& L : layers)
            heights.push_back(L.m_dHeight);
        PlanLayers(m_Dpu, m_Tree, heights, kThick);
        m_Task = NewTask(m_Dpu);
        layers.CalcBoundBox(true);
        m_Dpu.BuildScanLayers(*m_Task, layers);
    }
    // Needs a Build before it, as m_Task is null until then. A further Build puts a new task in
    // its place, so a list taken earlier must not be used after it.
    const ScanLayerList& Scans() const { return m_Task->m_ScanModel.m_LayerList; }

    CParamTree m_Tree = ShippedConfig();
    DPU m_Dpu;
    std::shared_ptr<CPrintTask> m_Task;
    AssertRecorder m_Reports;
};

TEST_F(ScanLayersTest, TheSupportBondLiftsTheFirstGroup)
{
    // Heights above the height base of the part and the support scan layer
    // of layers 1 and 2; NaN: no such scan layer.
    const float kNone = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* szName;
        bool bTwoExtruders;
        bool bRaft;
        int nBond;
        float fPart1, fSupport1, fPart2, fSupport2;
    };
    // The lifts fit kThick times (1 - bond / 100), held between 0 and kThick: 20 gives 0.2 x 0.8 =
    // 0.16, 150 would give -0.1 and becomes 0, -50 would give 0.3 and becomes 0.2. Layer 2 adds
    // 0.2, so 0.16 turns into 0.36. In the one-extruder cases with a raft the support stays at 0
    // and the part alone is lifted.
    const Case cases[] = {
        {"raft, bond 20", false, true, 20, 0.16f, 0.0f, 0.36f, 0.2f},
        {"no raft, bond 20", false, false, 20, 0.16f, 0.16f, 0.36f, kNone},
        {"two extruders, bond 150", true, true, 150, 0.0f, 0.0f, 0.2f, 0.2f},
        {"raft, bond -50", false, true, -50, 0.2f, 0.0f, 0.4f, 0.2f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.szName);
        m_Tree = ShippedConfig();
        ASSERT_TRUE(m_Tree.SetIntValue("Support Bond", c.nBond));
        ASSERT_TRUE(m_Tree.SetIntValue("Raft Enable", c.bRaft ? 1 : 0));
        ASSERT_TRUE(m_Tree.SetIntValue("Extruder 2", c.bTwoExtruders ? 1 : 0));
        // The fixture outlives the case, so a new engine keeps out the plan and the maps of the
        // case before.
        m_Dpu = DPU();
        CLayers layers = EmptyLayers({0.2, 0.4});
        for (CLayer& L : layers)
        {
            L.m_Contours.push_back(PartRing());
            L.m_Contours.push_back(SupportLine());
        }
        Build(layers);
        const float fBase = m_Task->m_PrintParams.fHeightBase;
        const float expected[2][2] = {{c.fPart1, c.fSupport1}, {c.fPart2, c.fSupport2}};
        for (int n = 1; n <= 2; ++n)
        {
            for (int kind = 0; kind < 2; ++kind)
            {
                const float fWant = expected[n - 1][kind];
                int nFound = 0;
                for (const CScanLayer* S : Scans())
                {
                    // With two extruders both share one scan layer.
                    const bool bKind = c.bTwoExtruders || IsPart(*S) == (kind == 0);
                    if (S->GetLayerNumber() != n || !bKind)
                        continue;
                    ++nFound;
                    // The layer's own place above the base is taken off, which leaves the lift.
                    // The table counts from layer 1, so layer 2 gives up 0.2: 0.36 - 0.2 = 0.16.
                    const float fHeight = static_cast<float>(layers[n - 1].m_dHeight) - fBase;
                    EXPECT_NEAR(S->m_fZ - fHeight, fWant - (n - 1) * 0.2f, 1e-5f)
                        << "layer " << n << " kind " << kind;
                }
                // Without this count a missing scan layer would pass, because the check in the
                // loop would never run.
                EXPECT_EQ(nFound, std::isnan(fWant) ? 0 : 1) << "layer " << n << " kind " << kind;
            }
        }
        // The scan layers of one number lie in ascending height.
        for (size_t i = 1; i < Scans().size(); ++i)
        {
            if (Scans()[i]->GetLayerNumber() == Scans()[i - 1]->GetLayerNumber())
            {
                EXPECT_GE(Scans()[i]->m_fZ, Scans()[i - 1]->m_fZ);
            }
        }
    }
}

TEST_F(ScanLayersTest, TheHeightBaseSitsOnTheRaftOrOnTheNozzle)
{
    struct Case
    {
        const char* szName;
        bool bRaft;
        bool bTwoExtruders;
        float fAboveFirst;
    };
    // Without a raft the model starts "Raft Thick" - "Slice Thick" higher,
    // one extruder also by its nozzle's z offset.
    const Case cases[] = {
        {"no raft, one extruder", false, false, 0.15f},
        {"no raft, two extruders", false, true, 0.05f},
        {"raft", true, false, 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.szName);
        m_Tree = ShippedConfig();
        // A bond of 150 comes out as no lift in the test above, so the heights here show the base
        // alone.
        ASSERT_TRUE(m_Tree.SetIntValue("Support Bond", 150));
        ASSERT_TRUE(m_Tree.SetIntValue("Raft Enable", c.bRaft ? 1 : 0));
        ASSERT_TRUE(m_Tree.SetIntValue("Extruder 2", c.bTwoExtruders ? 1 : 0));
        ASSERT_TRUE(m_Tree.SetDoubleValue("E1 Offset Z", 0.1));
        ASSERT_TRUE(m_Tree.SetDoubleValue("Raft Thick", 0.25));
        ASSERT_TRUE(m_Tree.SetDoubleValue("Slice Thick", 0.2));
        m_Dpu = DPU();
        CLayers layers = EmptyLayers({0.3, 0.5});
        for (CLayer& L : layers)
            L.m_Contours.push_back(PartRing());
        Build(layers);
        EXPECT_NEAR(m_Task->m_PrintParams.fHeightBase, 0.3f + c.fAboveFirst, 1e-6f);
        ASSERT_EQ(Scans().size(), 2u);
        // The scan layer's z counts from the base: without a raft and with one extruder the base
        // is 0.45, and z is 0.3 - 0.45 = -0.15.
        EXPECT_NEAR(Scans()[0]->m_fZ, 0.3f - m_Task->m_PrintParams.fHeightBase, 1e-6f);
    }
}

TEST_F(ScanLayersTest, RaftLayersAreLeftOutOfTheJobsRaftAndTimedByTheirArea)
{
    // Five raft layers of a 10 mm square.
    std::vector<double> heights;
    for (int i = 1; i <= 6; ++i)
        heights.push_back(0.2 * i);
    CLayers layers = EmptyLayers(heights);
    for (int i = 0; i < 5; ++i)
        layers[i].m_Contours.push_back(MakeRing(0, 0, 10, 10, CONTOUR_RAFT, kRaftID + i));
    layers[5].m_Contours.push_back(PartRing());
    // A minimum this long would slow any layer open to slowing; the raft speed checked below must
    // still be 37.5.
    ASSERT_TRUE(m_Tree.SetDoubleValue("Min Layer Time", 1e6));
    ASSERT_TRUE(m_Tree.SetDoubleValue("Raft Speed", 37.5));
    SetListText(m_Tree, "First Layer Speed", "100");
    Build(layers);

    const PrintParams& params = m_Task->m_PrintParams;
    ASSERT_EQ(Scans().size(), 6u);
    for (int i = 0; i < 5; ++i)
    {
        const CScanLayer& S = *Scans()[i];
        // The low byte holds the flags compared here; the layer number sits from bit 16 up and is
        // masked off.
        EXPECT_EQ(S.m_nFlags & 0xFF, kLayerFlagLeftOut | kLayerFlagInTask) << i;
        EXPECT_FALSE(S.m_nFlags & kLayerFlagRaft) << i;
        // A raft layer keeps its speeds however short its time.
        EXPECT_FLOAT_EQ(S.m_PathList.front()->m_fSpeed, 37.5f) << i;
    }
    EXPECT_EQ(Scans()[5]->m_nFlags & 0xFF, kLayerFlagInTask);

    // Raft layer 4 by its own line count and speed; layer 5 reads the
    // fourth's, reported.
    const double A = 100.0;
    const double Q = 2 * 40.0;
    const float fLines = static_cast<float>(params.nRaftLineCount[3]) * params.fRaftWidth;
    // The time is 1.2 times a path length over the speed. The length is the area over the lines'
    // joint width plus twice the outline: a joint width of 2 mm would give 100 / 2 + 80 = 130 mm,
    // which at 10 mm/s takes 1.2 x 13 = 15.6 s. Index 3 is the fourth raft layer.
    const auto fWant = static_cast<float>(1.2 * ((A / fLines) + Q) / params.fRaftSpeed[3]);
    // The first scan layer's time carries 100 s on top of its paths.
    const float fFirstLayerStart = 100.0f;
    EXPECT_FLOAT_EQ(Scans()[3]->m_fPrintTime, fWant);
    EXPECT_FLOAT_EQ(Scans()[4]->m_fPrintTime, fWant);
    EXPECT_EQ(m_Reports.Count("nLayerIdx<4"), 1);
    EXPECT_EQ(m_Reports.Total(), 1);
    const float fFirst = static_cast<float>(
        1.2 * ((A / (static_cast<float>(params.nRaftLineCount[0]) * params.fRaftWidth)) + Q) /
        params.fRaftSpeed[0]);
    EXPECT_FLOAT_EQ(Scans()[0]->m_fPrintTime, fFirst + fFirstLayerStart);
}

TEST_F(ScanLayersTest, ARaftOfNoWidthOrSpeedKeepsTheJobsEstimate)
{
    for (const char* szItem : {"Raft Width", "Raft Speed"})
    {
        SCOPED_TRACE(szItem);
        m_Tree = ShippedConfig();
        // Either item stands in a divisor of the raft time worked out in the test above, so a
        // plain division by 0 would make the estimate infinite.
        ASSERT_TRUE(m_Tree.SetDoubleValue(szItem, 0.0));
        m_Dpu = DPU();
        m_Reports.Clear();
        std::vector<double> heights = {0.2, 0.4, 0.6, 0.8, 1.0};
        CLayers layers = EmptyLayers(heights);
        for (int i = 0; i < 5; ++i)
            layers[i].m_Contours.push_back(MakeRing(0, 0, 10, 10, CONTOUR_RAFT, kRaftID + i));
        Build(layers);
        ASSERT_EQ(Scans().size(), 5u);
        const float fTime = Scans()[4]->m_fPrintTime;
        EXPECT_TRUE(std::isfinite(fTime)) << fTime;
        EXPECT_GE(fTime, 0.0f);
        EXPECT_TRUE(std::isfinite(m_Task->m_TaskInfo.fPrintTime));
        EXPECT_GT(m_Reports.Total(), 0);
    }
}

// Builds the same two rings twice: first with no minimum time to learn their plain speeds, then
// with a minimum of four times what the paths take. BuildLayerPaths on a probe supplies that time
// in between.
TEST_F(ScanLayersTest, AFastLayerSlowsDownToTheMinimumLayerTime)
{
    ASSERT_TRUE(m_Tree.SetDoubleValue("Profile Speed", 40));
    ASSERT_TRUE(m_Tree.SetDoubleValue("Inner Profile Speed", 15));
    ASSERT_TRUE(m_Tree.SetDoubleValue("Slowest Speed", 10));
    // The only layer is the first one, whose speeds this percentage scales; 100 leaves them as
    // set.
    SetListText(m_Tree, "First Layer Speed", "100");
    const auto makeLayers = []
    {
        CLayers layers = EmptyLayers({0.2});
        layers[0].m_Contours.push_back(MakeRing(10, 10, 50, 50, CONTOUR_PROFILE, kProfileID));
        layers[0].m_Contours.push_back(MakeRing(11, 11, 49, 49, CONTOUR_INFILL, kInnerID));
        return layers;
    };

    // The layer's sum before the estimates, as the scan layers make it.
    ASSERT_TRUE(m_Tree.SetDoubleValue("Min Layer Time", 0));
    CLayers fast = makeLayers();
    Build(fast);
    ASSERT_EQ(Scans().size(), 1u);
    std::vector<float> speeds;
    for (const CScanPath* path : Scans()[0]->m_PathList)
        speeds.push_back(path->m_fSpeed);
    ASSERT_EQ(speeds.size(), 2u);
    EXPECT_FLOAT_EQ(speeds[0], 40.0f);
    EXPECT_FLOAT_EQ(speeds[1], 15.0f);
    CLayers again = makeLayers();
    std::vector<CContour*> group;
    for (CContour& c : again[0].m_Contours)
        group.push_back(&c);
    // The probe measures the paths by themselves, because the first scan layer's time in the task
    // holds 100 s more, which would spoil the factor of four.
    CScanLayer probe;
    probe.m_nMaterial = 0;
    probe.m_nExtruder = 0;
    ClipperLib::IntPoint prevPos{0, 0};
    // Uses the first layer's plan in m_Dpu, so this has to come before the engine is replaced
    // below.
    BuildLayerPaths(group, probe, m_Dpu.m_LayerPathParams.begin()->second, prevPos, 1);
    const float fSum = probe.m_fPrintTime;
    ASSERT_GT(fSum, 0.0f);

    // Four times that as the minimum: the speeds halve, down to the slowest.
    m_Tree = ShippedConfig();
    ASSERT_TRUE(m_Tree.SetDoubleValue("Profile Speed", 40));
    ASSERT_TRUE(m_Tree.SetDoubleValue("Inner Profile Speed", 15));
    ASSERT_TRUE(m_Tree.SetDoubleValue("Slowest Speed", 10));
    SetListText(m_Tree, "First Layer Speed", "100");
    ASSERT_TRUE(m_Tree.SetDoubleValue("Min Layer Time", 4 * fSum));
    m_Dpu = DPU();
    CLayers slow = makeLayers();
    Build(slow);
    ASSERT_EQ(Scans().size(), 1u);
    const ScanPathList& paths = Scans()[0]->m_PathList;
    ASSERT_EQ(paths.size(), 2u);
    // Speed goes with the root of the time ratio: sqrt(1 / 4) = 0.5, so 40 becomes 20, and 15
    // would become 7.5 but stops at "Slowest Speed", 10.
    EXPECT_FLOAT_EQ(paths[0]->m_fSpeed, 20.0f);
    EXPECT_FLOAT_EQ(paths[1]->m_fSpeed, 10.0f);
    // The points keep their own speeds; the estimate follows the new ones.
    EXPECT_GT(Scans()[0]->m_fPrintTime, 0.0f);
}

TEST_F(ScanLayersTest, AShortProfileSlowsWithTheRootOfItsLength)
{
    struct Case
    {
        double dSlowest;
        float fSpeed;
    };
    // A 15 mm ring of a 30 mm "Short Profile Length" at 40 mm/s.
    const Case cases[] = {{10.0, 40.0f * std::sqrt(0.5f)}, {35.0, 35.0f}};
    for (const Case& c : cases)
    {
        m_Tree = ShippedConfig();
        ASSERT_TRUE(m_Tree.SetDoubleValue("Profile Speed", 40));
        ASSERT_TRUE(m_Tree.SetDoubleValue("Short Profile Length", 30));
        ASSERT_TRUE(m_Tree.SetDoubleValue("Slowest Speed", c.dSlowest));
        ASSERT_TRUE(m_Tree.SetDoubleValue("Min Layer Time", 0));
        SetListText(m_Tree, "First Layer Speed", "100");
        m_Dpu = DPU();
        CLayers layers = EmptyLayers({0.2});
        layers[0].m_Contours.push_back(MakeRing(10, 10, 13.75, 13.75, CONTOUR_PROFILE, kProfileID));
        Build(layers);
        ASSERT_EQ(Scans().size(), 1u);
        EXPECT_NEAR(Scans()[0]->m_PathList.front()->m_fSpeed, c.fSpeed, 1e-4f) << c.dSlowest;
    }
    EXPECT_NEAR(40.0f * std::sqrt(0.5f), 28.28f, 0.01f);
}

TEST_F(ScanLayersTest, AContourOfNoFeatureTakesTheInfillsSpeedAndTemperature)
{
    ASSERT_TRUE(m_Tree.SetDoubleValue("Min Layer Time", 0));
    CLayers layers = EmptyLayers({0.2, 0.4});
    // Both lines lie on layer 2, away from the rules for the first layer. Path 0 has the infill's
    // ID and is the reference; path 1 has 777, an ID of no feature, and must match it.
    layers[1].m_Contours.push_back(MakeLine(10, 10, 20, 10, CONTOUR_INFILL, kInfillID));
    layers[1].m_Contours.push_back(MakeLine(10, 12, 20, 12, CONTOUR_INFILL, 777));
    layers[0].m_Contours.push_back(PartRing());
    Build(layers);
    ASSERT_EQ(Scans().size(), 2u);
    const ScanPathList& paths = Scans()[1]->m_PathList;
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_GT(paths[1]->m_fSpeed, 0.0f);
    EXPECT_FLOAT_EQ(paths[1]->m_fSpeed, paths[0]->m_fSpeed);
    EXPECT_EQ(paths[1]->m_nTemperature, paths[0]->m_nTemperature);
    EXPECT_GT(paths[1]->m_nTemperature, 0);
    EXPECT_GT(paths[1]->m_fMaterialUsage, 0.0f);
    EXPECT_GT(m_Reports.Total(), 0);
}

TEST_F(ScanLayersTest, ASpeedOfNothingTakesTheSlowestSpeed)
{
    struct Case
    {
        double dSlowest;
        float fSpeed;
    };
    // "Slowest Speed" itself, or 10 when that is no speed either.
    const Case cases[] = {{12.0, 12.0f}, {0.0, 10.0f}};
    for (const Case& c : cases)
    {
        m_Tree = ShippedConfig();
        // A speed of 0 would make the print time a length divided by nothing; the fallback has to
        // step in before that, hence the check for a finite time.
        ASSERT_TRUE(m_Tree.SetDoubleValue("Infill Speed", 0));
        ASSERT_TRUE(m_Tree.SetDoubleValue("Slowest Speed", c.dSlowest));
        ASSERT_TRUE(m_Tree.SetDoubleValue("Min Layer Time", 0));
        m_Dpu = DPU();
        m_Reports.Clear();
        CLayers layers = EmptyLayers({0.2});
        layers[0].m_Contours.push_back(MakeLine(10, 10, 20, 10, CONTOUR_INFILL, kInfillID));
        Build(layers);
        ASSERT_EQ(Scans().size(), 1u);
        EXPECT_FLOAT_EQ(Scans()[0]->m_PathList.front()->m_fSpeed, c.fSpeed) << c.dSlowest;
        EXPECT_TRUE(std::isfinite(Scans()[0]->m_fPrintTime));
        EXPECT_GT(m_Reports.Total(), 0);
    }
}

TEST_F(ScanLayersTest, AFirstLayerSpeedOfNoNumberIsHalfSpeed)
{
    ASSERT_TRUE(m_Tree.SetDoubleValue("Min Layer Time", 0));
    ASSERT_TRUE(m_Tree.SetDoubleValue("Infill Speed", 40));
    SetListText(m_Tree, "First Layer Speed", "abc");
    CLayers layers = EmptyLayers({0.2, 0.4});
    for (CLayer& L : layers)
        L.m_Contours.push_back(MakeLine(10, 10, 20, 10, CONTOUR_INFILL, kInfillID));
    // Has to stand before Build, since the unreadable text is echoed to standard output during it.
    StdoutCapture capture;
    Build(layers);
    ASSERT_EQ(Scans().size(), 2u);
    EXPECT_FLOAT_EQ(Scans()[0]->m_PathList.front()->m_fSpeed, 20.0f);
    EXPECT_FLOAT_EQ(Scans()[1]->m_PathList.front()->m_fSpeed, 40.0f);
    EXPECT_NE(capture.Text().find("abc"), std::string::npos) << capture.Text();
}

TEST_F(ScanLayersTest, TheTaskAndTheEngineCountEveryScanLayer)
{
    ASSERT_TRUE(m_Tree.SetIntValue("Layer Pause", 0));
    CLayers layers = EmptyLayers({0.2, 0.4, 0.6});
    for (CLayer& L : layers)
    {
        L.m_Contours.push_back(PartRing());
        L.m_Contours.push_back(SupportLine());
    }
    std::vector<double> heights = {0.2, 0.4, 0.6};
    // Build is not used here: the pause has to be set in the plan of the last layer after
    // PlanLayers and before BuildScanLayers. The steps are otherwise those of Build.
    PlanLayers(m_Dpu, m_Tree, heights, kThick);
    ASSERT_TRUE(m_Dpu.m_LayerPathParams.rbegin()->second.SetIntValue("Layer Pause", 1));
    m_Task = NewTask(m_Dpu);
    layers.CalcBoundBox(true);
    m_Dpu.BuildScanLayers(*m_Task, layers);

    const TaskInfo& info = m_Task->m_TaskInfo;
    EXPECT_EQ(info.nLayerCount, 3);
    // The box runs from the part's left edge at 10 to the support's right end at 60.
    EXPECT_FLOAT_EQ(info.dSizeX[0], 10.0f);
    EXPECT_FLOAT_EQ(info.dSizeX[1], 60.0f);
    double dSum = 0.0;
    float fUsage = 0.0f;
    for (const CScanLayer* S : Scans())
    {
        dSum += S->m_fPrintTime;
        fUsage += S->m_fMaterialUsage;
        // The pause goes before the first scan layer the layer made: the part.
        EXPECT_EQ((S->m_nFlags & kLayerFlagPause) != 0, S->GetLayerNumber() == 3 && IsPart(*S))
            << S->GetLayerNumber();
    }
    EXPECT_NEAR(info.fPrintTime, dSum, 1e-3);
    EXPECT_NEAR(info.MatUsage[0], fUsage, 1e-4);
    double dMapped = 0.0;
    for (const auto& [n, t] : m_Dpu.m_EstTimeMap)
        dMapped += t;
    // The map leaves out the 100 s that the first scan layer carries, so they are added back
    // before the sums are compared.
    EXPECT_NEAR(dMapped + 100.0, dSum, 1e-3);
    EXPECT_EQ(m_Dpu.m_IndexMap.size(), 1u);
    EXPECT_EQ(m_Dpu.m_IndexMap[0], 3);
}

TEST(AddScanLayer, ALayerOfTheSameNumberAndHeightGoesBeforeIt)
{
    CPrintTask task;
    // Three entries make materials 0 to 2 valid; material 3 at the end lies just past them.
    task.m_TaskInfo.MatUsage = {0, 0, 0};
    auto* a = new CScanLayer();
    a->m_fZ = 1.0f;
    a->m_nMaterial = 0;
    AddScanLayer(task, a, 5);
    auto* b = new CScanLayer();
    b->m_fZ = 1.0f;
    b->m_nMaterial = 0;
    AddScanLayer(task, b, 5);
    auto* c = new CScanLayer();
    c->m_fZ = 1.2f;
    c->m_nMaterial = 1;
    c->m_fMaterialUsage = 2.0f;
    AddScanLayer(task, c, 5);
    const ScanLayerList& list = task.m_ScanModel.m_LayerList;
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0], b);
    EXPECT_EQ(list[1], a);
    EXPECT_EQ(list[2], c);
    // The number sits from bit 16 up: 5 << 16 is 327680, and the flag for being in the task is
    // added below it.
    EXPECT_EQ(c->m_nFlags, kLayerFlagInTask | (5 << 16));
    EXPECT_FLOAT_EQ(task.m_TaskInfo.MatUsage[1], 2.0f);

    // A material beyond the usage list adds its time, not its usage.
    AssertRecorder reports;
    auto* d = new CScanLayer();
    d->m_nMaterial = 3;
    d->m_fPrintTime = 7.0f;
    d->m_fMaterialUsage = 1.0f;
    AddScanLayer(task, d, 6);
    // The first three set no print time, so the total is d's 7 s alone.
    EXPECT_FLOAT_EQ(task.m_TaskInfo.fPrintTime, 7.0f);
    EXPECT_EQ(reports.Count("false"), 1);
}
}  // namespace
