#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "engine/EngineThreads.h"
#include "engine/contourpath.h"
#include "tests/engine/region_fixtures.h"
#include "tests/engine/torusknot.h"
#include "tests/support/test_files.h"

namespace
{
constexpr int kSkinLines = kSkinFlag | CONTOUR_HATCH;
constexpr int kSparseLines = CONTOUR_INFILL | CONTOUR_HATCH;

// The shipped configuration, beside the program as beside the studio, with
// supports and raft off.
CParamTree ShippedTree()
{
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe");
    CParamTree tree;
    EXPECT_GT(tree.ReadFile((exe.parent_path() / "Data" / "default.conf").string()), 0);
    EXPECT_TRUE(tree.SetIntValue("Support Enable", 0));
    EXPECT_TRUE(tree.SetIntValue("Raft Enable", 0));
    return tree;
}

// A generated 20 mm cube through the document's sequence: Clear(38),
// SetModel, a whole build; supports and raft off.
class BuildTest : public RegionTest
{
protected:
    void SetUp() override { m_Tree = ShippedTree(); }

    // The build's result; what it printed goes to m_strOutput.
    int BuildAll(DPU& dpu, int nAlgVer, int nThreads)
    {
        dpu.SetThreadCount(nThreads);
        StdoutCapture capture;
        dpu.Clear(38);
        dpu.SetModel(&m_Mesh, m_Tree, {});
        const int nResult = dpu.BuildModelPath(nAlgVer, 11, 0);
        m_strOutput = capture.Text();
        return nResult;
    }
    std::string m_strOutput;
};

// Every layer of "Scan Path" holds closed rings and fill: solid on the
// lowest "Bottom Layers" and highest "Top Layers" layers, sparse lines
// between; each layer as thick as the plan's slices.
void CheckScanPath(const DPU& dpu)
{
    const int nBottom = dpu.m_SliceBlock.m_nBottomLayers;
    const int nTop = dpu.m_SliceBlock.m_nTopLayers;
    const CLayers& scanPath = dpu.m_LayerData.at(LMN_ScanPath);
    ASSERT_EQ(scanPath.size(), dpu.m_LayerPathParams.size());
    ASSERT_GT(scanPath.size(), static_cast<size_t>(nBottom + nTop));
    for (size_t i = 0; i < scanPath.size(); ++i)
    {
        const CLayer& layer = scanPath[i];
        size_t nRings = 0;
        size_t nFill = 0;
        const bool bSolid = static_cast<int>(i) < nBottom ||
                            static_cast<int>(i) >= static_cast<int>(scanPath.size()) - nTop;
        for (const CContour& c : layer.m_Contours)
        {
            // Rings: the first (1) and further ones (2), without the line
            // bit.
            if (c.m_nContourFlag == CONTOUR_PROFILE || c.m_nContourFlag == CONTOUR_INFILL)
            {
                ++nRings;
                EXPECT_TRUE(c.IsClosed()) << i;
            }
            else
            {
                ++nFill;
                EXPECT_EQ(c.m_nContourFlag, bSolid ? kSkinLines : kSparseLines) << i;
            }
            EXPECT_EQ(c.m_nPredefExtruder, 0);
        }
        EXPECT_GE(nRings, 1u) << i;
        EXPECT_GT(nFill, 0u) << i;
        EXPECT_DOUBLE_EQ(layer.m_dThickness, dpu.m_SliceBlock.m_dSliceThick) << i;
    }
    EXPECT_TRUE(dpu.m_Warnings.empty());
}

TEST_F(BuildTest, EveryLayerHoldsClosedRingsAndFill)
{
    ASSERT_EQ(BuildAll(m_Dpu, 2, DefaultLayerThreadCount()), 0);
    EXPECT_EQ(m_strOutput.find("Can't find"), std::string::npos) << m_strOutput;
    EXPECT_EQ(m_Reports.Total(), 0);
    const double dThick = m_Dpu.m_SliceBlock.m_dSliceThick;
    EXPECT_EQ(m_Dpu.m_LayerPathParams.size(), static_cast<size_t>(std::lround(20 / dThick)));
    CheckScanPath(m_Dpu);

    // The fixture tree of the other engine tests gives the same kind of
    // layers.
    m_Tree = MakeModelOnlyTree();
    ASSERT_EQ(BuildAll(m_Dpu, 2, 2), 0);
    EXPECT_EQ(m_Dpu.m_LayerPathParams.size(), 100u);
    CheckScanPath(m_Dpu);
}

TEST_F(BuildTest, TheBenchmarkFixtureFileHoldsEveryItemABuildReads)
{
    CParamTree file;
    ASSERT_EQ(file.ReadFile(TestDataPath("engine/engine_params.conf")), 1);
    file.SetIntValue("Support Enable", 0);
    file.SetIntValue("Raft Enable", 0);
    m_Tree = file;
    ASSERT_EQ(BuildAll(m_Dpu, 2, 2), 0);
    EXPECT_EQ(m_strOutput, "");
    EXPECT_EQ(m_Reports.Total(), 0);
}

TEST_F(BuildTest, AKnotOfManyIslandsBuildsWithoutReports)
{
    // The benchmarks' knot, coarser: curved overhanging walls, layers of
    // several islands, strands that meet and part.
    TorusKnotModel knot(600, 24);
    m_Mesh = knot.Mesh();
    m_Tree = MakeModelOnlyTree();
    SetValue(m_Tree, "Slice Thick", 0.5);
    SetValue(m_Tree, "Max Slice Thick", 0.5);
    SetValue(m_Tree, "Layer Thick", 0.5);
    ASSERT_EQ(BuildAll(m_Dpu, 2, 4), 0);
    EXPECT_EQ(m_strOutput, "");
    EXPECT_EQ(m_Reports.Total(), 0);
    const CLayers& scanPath = Entry(LMN_ScanPath);
    ASSERT_EQ(scanPath.size(), 200u);
    for (size_t i = 0; i < scanPath.size(); ++i)
        EXPECT_FALSE(WithFlag(scanPath[i], CONTOUR_PROFILE).empty()) << i;
}

TEST_F(BuildTest, VersionsOneAndThreeSliceTheSameProfiles)
{
    DPU other;
    ASSERT_EQ(BuildAll(m_Dpu, 1, 2), 0);
    ASSERT_EQ(BuildAll(other, 3, 2), 0);
    const CLayers& a = m_Dpu.m_LayerData.at(LMN_Sliced);
    const CLayers& b = other.m_LayerData.at(LMN_Sliced);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
    {
        ASSERT_EQ(a[i].m_Contours.size(), b[i].m_Contours.size()) << i;
        for (size_t k = 0; k < a[i].m_Contours.size(); ++k)
            EXPECT_EQ(static_cast<const ClipperLib::Path&>(a[i].m_Contours[k]),
                      static_cast<const ClipperLib::Path&>(b[i].m_Contours[k]));
    }
    // Both have skins top and bottom.
    EXPECT_FALSE(WithFlag(m_Dpu.m_LayerData.at(LMN_ScanPath)[0], kSkinLines).empty());
    EXPECT_FALSE(WithFlag(other.m_LayerData.at(LMN_ScanPath)[99], kSkinLines).empty());
}

TEST_F(BuildTest, EveryWorkerCountGivesTheSameLayerData)
{
    // Sub-models of every kind, so that every step has work.
    AddSubModel(m_Dpu, SMT_Union, 18, 5, 0, 26, 15, 12);
    AddSubModel(m_Dpu, SMT_Subtract, 5, 5, 5, 10, 10, 10);
    AddSubModel(m_Dpu, SMT_Fill100, 12, 12, 0, 16, 16, 20);
    AddSubModel(m_Dpu, SMT_Fill25, 2, 12, 0, 8, 18, 20);
    AddSubModel(m_Dpu, SMT_Separate, 12, 2, 0, 16, 6, 15);
    AddSubModel(m_Dpu, SMT_Support, 30, 0, 0, 34, 4, 8);
    DPU one = m_Dpu;
    DPU eight = m_Dpu;
    ASSERT_EQ(BuildAll(one, 2, 1), 0);
    ASSERT_EQ(BuildAll(eight, 2, 8), 0);
    ASSERT_EQ(BuildAll(m_Dpu, 2, DefaultLayerThreadCount()), 0);
    EXPECT_EQ(CompareLayerData(one, eight), "");
    EXPECT_EQ(CompareLayerData(one, m_Dpu), "");
    EXPECT_GT(CountContours(one.m_LayerData.at(LMN_ScanPath)[30]), 0u);
}
}  // namespace
