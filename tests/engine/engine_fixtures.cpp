/*
 * Builds the parameter trees, blocks and prepared engines that engine tests start from. Two tables
 * of names and values feed MakeEngineTree; MakeModelOnlyTree takes its result and switches items
 * off through SetValue, the setter tests can use for further changes. PrepareEngine then hands a
 * mesh and such a tree to the engine, and PlanTops and PlanThicks read the layer plan back out of
 * it as plain vectors.
 */
#include "tests/engine/engine_fixtures.h"

#include <utility>

#include "tests/foundation/paramtree_fixtures.h"
#include "tests/geometry/mesh_fixtures.h"

namespace
{
// The names are lookup keys and must match the engine's reads letter for letter, odd spellings
// included.
const std::pair<const char*, double> kFloats[] = {
    {"Chord Error", 0.01},
    {"Profile Gap", 3.0},
    {"Slice Thick", 0.2},
    {"Max Slice Thick", 0.2},
    {"Thick Ratio", 1.0},
    {"Level Angle", 30.0},
    {"Min Level Area", 5.0},
    {"Support Angle", 40.0},
    {"Min Support Area", 5.0},
    {"Support Width", 0.6},
    {"Support Smooth", 0.0},
    {"Raft Thick", 0.25},
    {"Raft Expand", 0.0},
    {"Layer Thick", 0.2},
    {"Raft Width", 1.0},
    {"Profile Width", 0.4},
    {"Fuse Radius", 0.0},
    {"Space of Part Support", 0.3},
    {"Inner Profile Width", 0.4},
    {"Profile Tolerance", 0.0},
    {"Profile Overlap", 0.2},
    {"Fill Expand", 2.0},
    {"Top Width", 0.4},
    {"Bottom Width", 0.4},
    {"Infill Width", 0.4},
    {"Bottom Overlap", 0.5},
    {"Fill Increase", 0.0},
    {"Support Expand", 2.0},
    {"Min Suspend Edge Lenght", 5.0},
    {"Suspend Lift", 1.0},
    {"Support Stretch Angle", 0.0},
    {"Support Hatch Angle", 15.0},
    {"Support Sparse Angle", 105.0},
};

// The table an item stands in decides its type, and with it how SetValue stores later values: an
// item here keeps whole numbers only.
const std::pair<const char*, int> kInts[] = {
    {"Level Enable", 1},
    {"Top Layers", 4},
    {"Bottom Layers", 4},
    {"Support Enable", 1},
    {"Support Layers", 3},
    {"Support Density", 20},
    {"Raft Enable", 1},
    {"Raft Layer", 4},
    {"Raft Mode", 0},
    {"First Layer Brim", 0},
    {"Preheat", 0},
    {"Auto Close", 0},
    {"Fill Hatch Angle", 45},
    {"Thin Wall", 0},
    {"Profile Number", 1},
    {"Profile ID", 100},
    {"Inner Profile ID", 200},
    {"Support ID", 2000},
    {"Support Hatch ID", 2100},
    {"Support Profile", 0},
    {"Support Fill", 1},
    {"Raft ID", 3000},
    {"Infill Density", 25},
    {"Special Mode", 0},
    {"Angle Increase", 90},
    {"Hatch Profile", 0},
    {"Top ID", 1000},
    {"Bottom ID", 1100},
    {"Infill ID", 1200},
    {"Top Fill", 1},
    {"Inner Fill", 1},
    {"Full Fill Area", 10},
    {"Extruder 1", 1},
    {"Extruder 2", 0},
    {"Extruder 3", 0},
};
}  // namespace

CParamTree MakeEngineTree()
{
    std::vector<ParamItem> items;
    for (const auto& [szName, dValue] : kFloats)
        items.push_back(MakeFloat(szName, {dValue}));
    for (const auto& [szName, nValue] : kInts)
        items.push_back(MakeInt(szName, {nValue}));
    // Built by hand because its value goes into strValues, which neither table fills.
    ParamItem text = MakeItem("Custom Thick", "Custom Thick", ParamType::Str);
    text.strValues = {""};
    items.push_back(std::move(text));
    CParamTree tree;
    AddSection(tree, 1, std::move(items));
    return tree;
}

CParamTree MakeModelOnlyTree()
{
    CParamTree tree = MakeEngineTree();
    // SetValue skips a name it can't find, so if either name left kInts this tree would silently
    // keep that feature out of the test's control.
    SetValue(tree, "Support Enable", 0);
    SetValue(tree, "Raft Enable", 0);
    return tree;
}

CParamTree MakeEmptyTree()
{
    CParamTree tree;
    AddSection(tree, 1, {});
    return tree;
}

void SetValue(CParamTree& tree, const std::string& strName, double dValue)
{
    ParamItem* item = tree.FindItem(strName);
    if (!item)
        return;
    // Either branch replaces the whole list with one value. The cast cuts toward zero, so 2.9
    // given to an Int item is stored as 2.
    if (item->Type == ParamType::Float)
        item->fValues = {dValue};
    else
        item->nValues = {static_cast<int32_t>(dValue)};
}

void SetText(CParamTree& tree, const std::string& strName, const std::string& strValue)
{
    ParamItem* item = tree.FindItem(strName);
    if (item)
        item->strValues = {strValue};
}

void AddFloat(CParamTree& tree, const std::string& strName, double dValue)
{
    if (!tree.FindItem(strName))
    {
        // The item goes under the first section, so the tree must already have one.
        AddChild(tree.m_Root.begin()->second, MakeFloat(strName, {dValue}));
        // The lookup above may have filled the index without the new item; clearing it keeps
        // SetValue from searching stale entries.
        tree.m_ItemIndex.clear();
    }
    SetValue(tree, strName, dValue);
}

CMesh MakeBlock(double x0, double y0, double z0, double x1, double y1, double z1)
{
    CMesh mesh = MakeBox(Point(x0, y0, z0), Point(x1, y1, z1));
    mesh.CalcBoundBox();
    return mesh;
}

void PrepareEngine(DPU& dpu, CMesh& mesh, const CParamTree& tree)
{
    // Clear comes first so that the model is set on an emptied engine. The mesh is passed by
    // address, so keep it alive while the engine is in use.
    dpu.Clear(38);
    dpu.SetModel(&mesh, tree, {});
}

std::vector<double> PlanTops(const DPU& dpu)
{
    std::vector<double> tops;
    for (const auto& entry : dpu.m_LayerPathParams)
        tops.push_back(entry.first);
    return tops;
}

std::vector<double> PlanThicks(DPU& dpu)
{
    std::vector<double> thicks;
    for (auto& entry : dpu.m_LayerPathParams)
        thicks.push_back(entry.second.GetDoubleValue("Layer Thick", -1));
    return thicks;
}
