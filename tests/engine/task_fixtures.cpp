/*
 * Builds the inputs of print task tests: parameter trees read from the default configuration,
 * contours given in millimetres, and a layer plan put straight into a DPU. A tree goes through
 * PlanLayers into the engine, and NewTask then reads the engine's m_SliceParams, so the plan has
 * to be laid before the task is made. Failed steps are reported as gtest expectations, and the
 * helpers that return a value still return it.
 */
#include "tests/engine/task_fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/taskinfo.h"
#include "geometry/layer/units.h"

namespace
{
// Rounds to the nearest unit, because a plain cast would lose one unit whenever the floating-point
// product lands just below a whole number.
ClipperLib::IntPoint Units(double x, double y)
{
    return {static_cast<ClipperLib::cInt>(std::llround(x * kUnitsPerMm)),
            static_cast<ClipperLib::cInt>(std::llround(y * kUnitsPerMm))};
}
}  // namespace

CParamTree ShippedConfig()
{
    // The link resolves to the running binary, so the data folder is found whatever the working
    // directory is.
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe");
    CParamTree tree;
    EXPECT_GT(tree.ReadFile((exe.parent_path() / "Data" / "default.conf").string()), 0);
    return tree;
}

CParamTree ShippedModelConfig()
{
    CParamTree tree = ShippedConfig();
    EXPECT_TRUE(tree.SetIntValue("Support Enable", 0));
    EXPECT_TRUE(tree.SetIntValue("Raft Enable", 0));
    return tree;
}

void SetListText(CParamTree& tree, const std::string& strName, const std::string& strText)
{
    ParamItem* item = tree.FindItem(strName);
    // A failed ASSERT leaves only this function: the calling test goes on with the item unchanged.
    ASSERT_TRUE(item) << strName;
    item->strValues = {strText};
    item->nValues = {0};
}

CContour MakeRing(double x0, double y0, double x1, double y1, int nFlag, int nID)
{
    CContour c;
    for (const auto& [x, y] : {std::pair{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}})
        c.push_back(Units(x, y));
    c.m_nContourFlag = nFlag;
    c.m_nContourID = nID;
    c.UpdateInfo();
    return c;
}

CContour MakeLine(double x0, double y0, double x1, double y1, int nFlag, int nID)
{
    CContour c;
    c.push_back(Units(x0, y0));
    c.push_back(Units(x1, y1));
    c.m_nContourFlag = nFlag;
    c.m_nContourID = nID;
    c.UpdateInfo();
    return c;
}

void PlanLayers(DPU& dpu, const CParamTree& tree, const std::vector<double>& heights, double dThick)
{
    dpu.m_SliceParams = tree;
    dpu.m_LayerPathParams.clear();
    for (double h : heights)
    {
        // The exact double is the key, so a later lookup must use the same value. "Layer Thick"
        // changes in the layer trees only; m_SliceParams keeps the value of the given tree.
        CParamTree& layerTree = dpu.m_LayerPathParams[h];
        layerTree = tree;
        EXPECT_TRUE(layerTree.SetDoubleValue("Layer Thick", dThick));
    }
}

CLayers EmptyLayers(const std::vector<double>& heights)
{
    CLayers layers;
    for (double h : heights)
    {
        layers.emplace_back();
        layers.back().m_dHeight = h;
    }
    return layers;
}

std::shared_ptr<CPrintTask> NewTask(DPU& dpu)
{
    auto task = std::make_shared<CPrintTask>();
    EXPECT_EQ(FillTaskInfo(task->m_TaskInfo, "task", "user", dpu.m_SliceParams), 0);
    // Reads the header that the line above filled, so the two calls cannot be swapped.
    EXPECT_EQ(FillPrintParams(task->m_PrintParams, task->m_TaskInfo, dpu.m_SliceParams), 0);
    return task;
}

std::string FileBytes(const std::string& strPath)
{
    std::ifstream in(strPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
