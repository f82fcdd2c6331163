/*
 * Checks how AssembleScanPath merges separately built layer entries into the scan path entry. The
 * fixture runs a build first, then puts one recognisable contour per kind into every layer, so the
 * merged order can be read back as pairs of contour ID and predefined extruder. The tests then
 * vary the additions, the extruder switch and the layer heights before assembling again.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/contourpath.h"
#include "tests/engine/region_fixtures.h"

namespace
{
// Adds a two-point contour with the ID to every layer of the entry, at the
// plan's heights.
void FillEntry(DPU& dpu, const std::string& strName, int nID, int nPredef = 0)
{
    // The entry must already exist, since at() throws on a missing name. That is why SetUp builds
    // before it fills.
    CLayers& layers = dpu.m_LayerData.at(strName);
    // Layer i takes the i-th key of the plan, so the plan needs at least as many entries as there
    // are layers.
    auto plan = dpu.m_LayerPathParams.begin();
    for (CLayer& layer : layers)
    {
        layer.m_dHeight = (plan++)->first;
        CContour& c = layer.m_Contours.emplace_back();
        c.push_back(ClipperLib::IntPoint(0, 0));
        c.push_back(ClipperLib::IntPoint(nID, 0));
        c.m_nContourID = nID;
        c.m_nPredefExtruder = nPredef;
    }
}

std::vector<std::pair<int, int>> IDsAndPredef(const CLayer& layer)
{
    std::vector<std::pair<int, int>> found;
    for (const CContour& c : layer.m_Contours)
        found.emplace_back(c.m_nContourID, c.m_nPredefExtruder);
    return found;
}

using Found = std::vector<std::pair<int, int>>;

class AssembleTest : public RegionTest
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(Build(2, 1), 0);
        FillEntry(m_Dpu, LMN_Profiles, 100, 3);
        FillEntry(m_Dpu, LMN_Hatch, 1200);
        FillEntry(m_Dpu, LMN_Support, 2000);
    }
};

TEST_F(AssembleTest, RingsThenFillThenSupportAtEqualHeights)
{
    EXPECT_EQ(m_Dpu.AssembleScanPath(), 0);
    const CLayers& scanPath = Entry(LMN_ScanPath);
    ASSERT_EQ(scanPath.size(), Layers());
    for (const CLayer& layer : scanPath)
        EXPECT_EQ(IDsAndPredef(layer), (Found{{100, 0}, {1200, 0}, {2000, 0}}));
    EXPECT_DOUBLE_EQ(scanPath[7].m_dHeight, 1.5);
    // The profile layers themselves keep their marks.
    EXPECT_EQ(Layer(LMN_Profiles, 0).m_Contours[0].m_nPredefExtruder, 3);
}

TEST_F(AssembleTest, AdditionsOfTheSecondExtruder)
{
    // Naming the key is enough to create an empty entry; the contours themselves are filled in by
    // hand below.
    m_Dpu.m_AdditionMeshes[SMT_Separate];
    m_Dpu.m_AdditionMeshes[SMT_Support];
    FillEntry(m_Dpu, AdditionLayers(LMN_Profiles, SMT_Separate), 9100);
    FillEntry(m_Dpu, AdditionLayers(LMN_Hatch, SMT_Separate), 9200);
    FillEntry(m_Dpu, AdditionLayers(LMN_Profiles, SMT_Support), 11100);
    FillEntry(m_Dpu, AdditionLayers(LMN_Hatch, SMT_Support), 11200);
    // One extruder: only the Support addition goes to the second.
    m_Dpu.AssembleScanPath();
    EXPECT_EQ(
        IDsAndPredef(Layer(LMN_ScanPath, 5)),
        (Found{{100, 0}, {1200, 0}, {2000, 0}, {9100, 0}, {9200, 0}, {11100, 2}, {11200, 2}}));
    // Two extruders: all of them.
    SetValue(m_Dpu.m_SliceParams, "Extruder 2", 1);
    // Assembling again replaces the earlier result: the list below still holds seven contours, not
    // fourteen.
    m_Dpu.AssembleScanPath();
    EXPECT_EQ(
        IDsAndPredef(Layer(LMN_ScanPath, 5)),
        (Found{{100, 0}, {1200, 0}, {2000, 0}, {9100, 2}, {9200, 2}, {11100, 2}, {11200, 2}}));
}

TEST_F(AssembleTest, AFillLayerOffTheHeightAddsNothing)
{
    CLayer& hatch = Layer(LMN_Hatch, 3);
    const double dHeight = hatch.m_dHeight;
    // 1e-4 mm off as the heights are compared.
    hatch.m_dHeight = dHeight + 1e-4;
    // Rounding can leave the sum a hair less than 1e-4 away, so the height climbs one
    // representable double at a time until the computed difference reaches the limit.
    while (std::fabs(hatch.m_dHeight - dHeight) < 1e-4)
        hatch.m_dHeight = std::nextafter(hatch.m_dHeight, 1e9);
    // Half the tolerance still counts as the same height, so layer 4 keeps its support.
    Layer(LMN_Support, 4).m_dHeight += 0.5e-4;
    m_Dpu.AssembleScanPath();
    EXPECT_EQ(IDsAndPredef(Layer(LMN_ScanPath, 3)), (Found{{100, 0}, {2000, 0}}));
    EXPECT_EQ(IDsAndPredef(Layer(LMN_ScanPath, 4)), (Found{{100, 0}, {1200, 0}, {2000, 0}}));
}
}  // namespace
