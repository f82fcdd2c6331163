/*
 * Checks the tables the engine derives from a parameter tree: used extruders, the extruder of each
 * ID, temperatures, speeds, scales, script lines and nozzle offsets, and the split of a layer's
 * contours by extruder. A TableCase names the items it changes; MakeTree lays them over BaseItems,
 * and the one parameterized test runs the case's check on that tree and expects no reports. The
 * last test stands outside the table because it does expect reports. GroupIDs turns a split into
 * plain IDs, so that groups and their order can be compared at once.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "engine/pathtables.h"
#include "tests/engine/region_fixtures.h"
#include "tests/foundation/paramtree_fixtures.h"

namespace
{
// A tree of the named items: numbers as Int when whole, else Float; texts
// as Str.
struct Item
{
    const char* szName;
    double dValue = 0;
    // Null marks a number. Any other pointer makes the item a Str, and dValue is then ignored.
    const char* szText = nullptr;
};

// Every item the tables read, with the defaults of the reads.
const std::vector<Item>& BaseItems()
{
    // Built once and shared by all cases, which is why MakeTree works on a copy.
    static const std::vector<Item> s_Items = {
        {"Profile ID", 100},
        {"Inner Profile ID", 200},
        {"Top ID", 1000},
        {"Bottom ID", 1100},
        {"Infill ID", 1200},
        {"Support ID", 2000},
        {"Support Hatch ID", 2100},
        {"Raft ID", 3000},
        {"Mat Temp", 199},
        {"Profile Temp Tune", 0},
        {"Hatch Temp Tune", 0},
        {"Support Temp Tune", 0},
        {"Raft Temp Tune", 0},
        {"Profile Acc", 1000},
        {"Infill Acc", 1000},
        {"Support Acc", 1000},
        {"Profile Speed", 20},
        {"Inner Profile Speed", 20},
        {"Top Speed", 20},
        {"Bottom Speed", 20},
        {"Infill Speed", 20},
        {"Support Speed", 20},
        {"Support Hatch Speed", 20},
        {"Raft Speed", 20},
        {"Profile Width", 0.5},
        {"Inner Profile Width", 0.5},
        {"Top Width", 0.5},
        {"Bottom Width", 0.5},
        {"Infill Width", 0.5},
        {"Support Width", 0.5},
        {"Raft Width", 1},
        {"Profile Extrude", 1},
        {"Inner Profile Extrude", 1},
        {"Top Extrude", 1},
        {"Bottom Extrude", 1},
        {"Infill Extrude", 1},
        {"Support Extrude", 1},
        {"Raft Extrude", 1},
        {"Layer Thick", 0.2},
        {"Slice Thick", 0.2},
        {"Extruder 1", 1},
        {"Extruder 2", 0},
        {"Extruder 3", 0},
        {"E1 Entity ID", 0, ""},
        {"E2 Entity ID", 0, ""},
        {"E3 Entity ID", 0, ""},
        {"E1 Switch", 0, ""},
        {"E2 Switch", 0, ""},
        {"E3 Switch", 0, ""},
        {"E1 Offset X", 0},
        {"E1 Offset Y", 0},
        {"E1 Offset Z", 0},
        {"E2 Offset X", 0},
        {"E2 Offset Y", 0},
        {"E2 Offset Z", 0},
        {"E3 Offset X", 0},
        {"E3 Offset Y", 0},
        {"E3 Offset Z", 0},
    };
    return s_Items;
}

// The base items with the case's values in their place, then the case's
// further items.
CParamTree MakeTree(const std::vector<Item>& overrides)
{
    std::vector<Item> items = BaseItems();
    for (const Item& item : overrides)
    {
        // Compared as strings, since two const char* values would be compared by address.
        auto same = std::find_if(items.begin(), items.end(),
                                 [&item](const Item& base)
                                 { return std::string(base.szName) == item.szName; });
        if (same != items.end())
            *same = item;
        else
            items.push_back(item);
    }
    std::vector<ParamItem> params;
    for (const Item& item : items)
    {
        // The type follows the value and not the name: "Raft Width" is an Int with the base value
        // 1 and a Float when a case sets 1.5, so the reads have to cope with both.
        if (item.szText)
        {
            ParamItem text = MakeItem(item.szName, item.szName, ParamType::Str);
            text.strValues = {item.szText};
            params.push_back(std::move(text));
        }
        else if (item.dValue == std::floor(item.dValue))
        {
            params.push_back(MakeInt(item.szName, {static_cast<int32_t>(item.dValue)}));
        }
        else
        {
            params.push_back(MakeFloat(item.szName, {item.dValue}));
        }
    }
    CParamTree tree;
    AddSection(tree, 1, std::move(params));
    return tree;
}

// One layer of contours with the given IDs and predefined extruders.
CLayer MakeLayer(const std::vector<std::pair<int, int>>& idsAndPredef)
{
    CLayer layer;
    for (const auto& [nID, nPredef] : idsAndPredef)
    {
        CContour& c = layer.m_Contours.emplace_back();
        // The points only keep the contour from being empty, because a split leaves empty contours
        // out.
        c.push_back(ClipperLib::IntPoint(0, 0));
        c.push_back(ClipperLib::IntPoint(1000, 0));
        c.m_nContourID = nID;
        // Counted from 1: a preset of 1 means group 0 and 2 means group 1, while 0 leaves the
        // choice to the ID.
        c.m_nPredefExtruder = nPredef;
    }
    return layer;
}

// The IDs in each extruder group of a split.
std::vector<std::vector<int>> GroupIDs(const PartContours& parts)
{
    std::vector<std::vector<int>> ids;
    for (const auto& group : parts)
    {
        // An empty group still gets its entry, so a comparison also checks the number of groups.
        std::vector<int>& groupIDs = ids.emplace_back();
        // The groups hold pointers to contours, so the layer that was split must outlive them.
        for (const CContour* c : group)
            groupIDs.push_back(c->m_nContourID);
    }
    return ids;
}

struct TableCase
{
    // Becomes part of the test's name through CaseName, so it must be unique and made of letters,
    // digits or underscores.
    const char* szName;
    std::vector<Item> items;
    // Takes the tree by non-const reference because a check may edit it, and some of the tested
    // reads change it themselves.
    std::function<void(CParamTree& tree)> check;
};

class PathTableTest : public testing::TestWithParam<TableCase>
{
};

TEST_P(PathTableTest, Reads)
{
    CParamTree tree = MakeTree(GetParam().items);
    // Created after the tree, so only the check's own reports are counted.
    AssertRecorder reports;
    GetParam().check(tree);
    EXPECT_EQ(reports.Total(), 0);
}

std::string CaseName(const testing::TestParamInfo<TableCase>& info)
{
    return info.param.szName;
}

using Groups = std::vector<std::vector<int>>;

INSTANTIATE_TEST_SUITE_P(
    Tables, PathTableTest,
    testing::Values(
        TableCase{"NoSwitchOnUsesTheFirst",
                  {{"Extruder 1", 0}, {"Extruder 2", 0}, {"Extruder 3", 0}},
                  [](CParamTree& tree)
                  {
                      // Both outputs start with values other than the expected ones, so the call
                      // has to set them.
                      bool bOne = false;
                      int nFirst = -1;
                      EXPECT_EQ(GetUsedExtruders(tree, bOne, nFirst), std::vector<int>{0});
                      EXPECT_TRUE(bOne);
                      EXPECT_EQ(nFirst, 0);
                      // The fallback is also written back: the switch was 0 in the tree and is 1
                      // after the call.
                      EXPECT_EQ(tree.GetIntValue("Extruder 1", -1), 1);
                  }},
        TableCase{"SecondAndThird",
                  {{"Extruder 1", 0},
                   {"Extruder 2", 1},
                   {"Extruder 3", 1},
                   {"E1 Entity ID", 0, ""},
                   {"E2 Entity ID", 0, "1002"},
                   {"E3 Entity ID", 0, "1003, 1004]"}},
                  [](CParamTree& tree)
                  {
                      bool bOne = true;
                      int nFirst = -1;
                      EXPECT_EQ(GetUsedExtruders(tree, bOne, nFirst), (std::vector<int>{1, 2}));
                      EXPECT_FALSE(bOne);
                      EXPECT_EQ(nFirst, 1);
                      // 1002 and 1003 follow their lists, the latter despite the comma and bracket
                      // in its text. 777 is in no list and goes to the first used extruder, index
                      // 1. The preset of 5 puts it in group 0 although that extruder is off.
                      // Within a group the layer's order is kept.
                      CLayer layer = MakeLayer({{1003, 0}, {777, 0}, {1002, 0}, {5, 1}});
                      PartContours parts;
                      SplitByExtruder(layer, parts, tree);
                      EXPECT_EQ(GroupIDs(parts), (Groups{{5}, {777, 1002}, {1003}}));
                  }},
        TableCase{"AnIDOfTwoExtrudersGoesToTheLower",
                  {{"Extruder 1", 1},
                   {"Extruder 2", 1},
                   {"Extruder 3", 0},
                   {"E1 Entity ID", 0, "1001"},
                   {"E2 Entity ID", 0, "1001 1005"},
                   {"E3 Entity ID", 0, "1005"}},
                  [](CParamTree& tree)
                  {
                      // 1001 is listed for indexes 0 and 1, 1005 for 1 and 2; each keeps the
                      // smaller one.
                      const ExtruderMap map = BuildExtruderMap(tree);
                      EXPECT_EQ(map, (ExtruderMap{{1001, 0}, {1005, 1}}));
                  }},
        TableCase{"RaftLayersFollowTheRaftID",
                  {{"Extruder 1", 1},
                   {"Extruder 2", 1},
                   {"Extruder 3", 1},
                   {"E1 Entity ID", 0, ""},
                   {"E2 Entity ID", 0, ""},
                   {"E3 Entity ID", 0, "3000"},
                   {"Raft ID", 3000}},
                  [](CParamTree& tree)
                  {
                      const ExtruderMap map = BuildExtruderMap(tree);
                      // Listing the raft ID brings in ten IDs, 3000 to 3009, all on the same
                      // extruder.
                      ASSERT_EQ(map.size(), 10u);
                      EXPECT_EQ(map.at(3001), 2);
                      EXPECT_EQ(map.at(3009), 2);
                      EXPECT_EQ(map.count(3010), 0u);
                      ParamItem* item = tree.FindItem("E3 Entity ID");
                      // FindItem points into the tree, so this edits it in place. With 3000 gone
                      // from the list, the next map has no raft entries at all.
                      item->strValues = {"1001"};
                      EXPECT_EQ(BuildExtruderMap(tree), (ExtruderMap{{1001, 2}}));
                  }},
        TableCase{"OneExtruderSplitsPartFromSupportAndRaft",
                  {{"Extruder 1", 1},
                   {"Extruder 2", 0},
                   {"Extruder 3", 0},
                   {"E1 Entity ID", 0, "2000"},
                   {"E2 Entity ID", 0, "100"},
                   {"E3 Entity ID", 0, ""},
                   {"Support ID", 2000},
                   {"Support Hatch ID", 2100},
                   {"Raft ID", 3000}},
                  [](CParamTree& tree)
                  {
                      // With one extruder on, the entity lists don't count: 2000 is listed for the
                      // first and 100 for the second, yet they land the other way round. Support
                      // and raft IDs form group 1 and the rest group 0, with 3010 just past the
                      // raft's range. Presets come before this rule, so 1200 goes to group 1 and
                      // the second 2000 to group 0.
                      CLayer layer = MakeLayer({{100, 0},
                                                {2000, 0},
                                                {2100, 0},
                                                {3000, 0},
                                                {3009, 0},
                                                {3010, 0},
                                                {1200, 2},
                                                {2000, 1}});
                      // Has a support ID but no points; group 1 below lists 2000 just once, so
                      // this contour was dropped.
                      layer.m_Contours.emplace_back().m_nContourID = 2000;  // empty
                      PartContours parts;
                      SplitByExtruder(layer, parts, tree);
                      EXPECT_EQ(GroupIDs(parts),
                                (Groups{{100, 3010, 2000}, {2000, 2100, 3000, 3009, 1200}, {}}));
                  }},
        TableCase{"SharedIDKeepsTheFirstFeature",
                  {{"Profile ID", 100},
                   {"Top ID", 100},
                   {"Mat Temp", 210},
                   {"Profile Temp Tune", 5},
                   {"Hatch Temp Tune", -5},
                   {"Support Temp Tune", 0},
                   {"Raft Temp Tune", 10},
                   {"Profile Speed", 30},
                   {"Top Speed", 60},
                   {"Profile Acc", 500},
                   {"Infill Acc", 2000}},
                  [](CParamTree& tree)
                  {
                      const TemperatureMap temperatures = BuildTemperatureMap(tree);
                      // Profile and top share ID 100, and the profile's values stay: 210 + 5 =
                      // 215, not the 205 that the hatch tune would give.
                      EXPECT_EQ(temperatures.at(100), 215);
                      const SpeedMap speeds = BuildSpeedMap(tree, 0.5f);
                      // The factor 0.5 applies to the speed alone: 30 becomes 15 while the
                      // acceleration stays 500. The top's values would have given 30 and 2000.
                      EXPECT_EQ(speeds.at(100), std::make_pair(15.0f, 500.0f));
                  }},
        TableCase{"ScriptLinesWithAnEmptyLine",
                  {{"Enable Layer Start Script", 1},
                   {"Layer Start Script", 0, "G1 X1\n\nG1 Y2\n"},
                   {"Enable Layer End Script", 0},
                   {"Layer End Script", 0, "M400\n"},
                   {"E1 Switch", 0, "T0\r\nG92 E0\n"},
                   {"E2 Switch", 0, ""},
                   {"E3 Switch", 0, "\n\n"}},
                  [](CParamTree& tree)
                  {
                      // The old entry shows that the call replaces the list rather than adding to
                      // it.
                      ScriptLines lines{"old"};
                      GetScriptLines(tree, "Enable Layer Start Script", "Layer Start Script",
                                     lines);
                      EXPECT_EQ(lines, (ScriptLines{"G1 X1", "G1 Y2"}));
                      // The script has a text but is switched off, so the two lines from the call
                      // before must be cleared.
                      GetScriptLines(tree, "Enable Layer End Script", "Layer End Script", lines);
                      EXPECT_TRUE(lines.empty());
                      std::vector<ScriptLines> codes;
                      GetSwitchCodes(tree, codes);
                      // Texts are split at line feeds only, so the carriage return stays on "T0".
                      // Blank lines are dropped, which leaves nothing of the third text, but each
                      // extruder keeps its entry.
                      EXPECT_EQ(codes, (std::vector<ScriptLines>{{"T0\r", "G92 E0"}, {}, {}}));
                  }},
        TableCase{"WidthsScaleWithTheLayer",
                  {{"Layer Thick", 0.3},
                   {"Slice Thick", 0.2},
                   {"Profile Width", 0.4},
                   {"Profile Extrude", 1},
                   {"Raft Width", 1.5},
                   {"Raft Extrude", 1},
                   {"Raft ID", 3000}},
                  [](CParamTree& tree)
                  {
                      const ScaleMap scales = BuildScaleMap(tree, 1);
                      // The layer is 0.3 / 0.2 = 1.5 times the slice, and the width grows by the
                      // root of that: 0.4 * 1.2247 is about 0.49, and times the thickness 0.3
                      // about 0.147. The extrude value and the factor are both 1 and change
                      // nothing.
                      EXPECT_NEAR(scales.at(100), 0.4 * std::sqrt(1.5) * 0.3, 1e-12);
                      // The raft's width is not scaled.
                      EXPECT_NEAR(scales.at(3005), 1.5 * 0.3, 1e-12);
                      // Seven IDs for profiles, fills and supports, plus ten for the raft.
                      EXPECT_EQ(scales.size(), 17u);
                  }},
        TableCase{"NozzleOffsets",
                  {{"Extruder 1", 0},
                   {"Extruder 2", 1},
                   {"Extruder 3", 0},
                   {"E1 Offset X", 1.5},
                   {"E1 Offset Y", 0},
                   {"E1 Offset Z", 0},
                   {"E2 Offset X", 20.5},
                   {"E2 Offset Y", -3.5},
                   {"E2 Offset Z", 0.25},
                   {"E3 Offset X", 0},
                   {"E3 Offset Y", 0},
                   {"E3 Offset Z", 0}},
                  [](CParamTree& tree)
                  {
                      std::vector<_Point3<double>> offsets;
                      GetNozzleOffsets(tree, offsets);
                      ASSERT_EQ(offsets.size(), 3u);
                      // Only the second extruder is on, so its offset fills all three entries, and
                      // the 1.5 set for the first appears nowhere.
                      for (const _Point3<double>& p : offsets)
                      {
                          EXPECT_DOUBLE_EQ(p.x, 20.5);
                          EXPECT_DOUBLE_EQ(p.y, -3.5);
                          EXPECT_DOUBLE_EQ(p.z, 0.25);
                      }
                  }}),
    CaseName);

TEST(PathTables, SplitSkipsAGroupBeyondTheThree)
{
    CParamTree tree = MakeTree({{"Extruder 1", 1},
                                {"Extruder 2", 1},
                                {"Extruder 3", 0},
                                {"E1 Entity ID", 0, ""},
                                {"E2 Entity ID", 0, ""},
                                {"E3 Entity ID", 0, ""}});
    // Less one, the presets 4 and -2 give indexes 3 and -3, one past the last group and one below
    // zero. 200 has no preset and goes to the first used extruder.
    CLayer layer = MakeLayer({{100, 4}, {200, 0}, {300, -2}});
    PartContours parts;
    AssertRecorder reports;
    SplitByExtruder(layer, parts, tree);
    // The two bad contours are left out of every group instead of being moved to a valid one.
    EXPECT_EQ(GroupIDs(parts), (Groups{{200}, {}, {}}));
    // One report for each skipped contour. The text must equal the engine's asserted condition
    // exactly, its message included.
    EXPECT_EQ(reports.Count("n>=0 && uint(n)<partContours.size() && \"the predef extruder can't "
                            "over extruder number.\""),
              2);
}
}  // namespace
