/*
 * Turns a layer's parameter tree into lookup tables keyed by contour ID, and sorts a layer's
 * contours into groups with the help of the extruder table. The temperature, speed and scale
 * builders share one route: read the feature IDs, work out one value per feature, insert them in a
 * fixed order and, for speed and scale, multiply the finished entries by a common factor. No state
 * is kept between calls, so a table reflects the tree as it stood when the table was built.
 * GetUsedExtruders may write to the tree, and GetNozzleOffsets and SplitByExtruder inherit that
 * side effect by calling it.
 */
#include "engine/pathtables.h"

#include <string_view>

#include "foundation/assertreport.h"

namespace
{
// The parts of a text between line feeds, empty parts dropped.
std::vector<std::string> SplitLines(const std::string& strText)
{
    std::vector<std::string> lines;
    size_t nStart = 0;
    // After a trailing line feed nStart equals the size; that round finds no further line feed,
    // adds nothing and ends the loop. "G1\n\nG2" gives "G1" and "G2", as the second line feed is
    // found right at nStart.
    while (nStart <= strText.size())
    {
        const size_t nEnd = strText.find('\n', nStart);
        const size_t nStop = nEnd == std::string::npos ? strText.size() : nEnd;
        if (nStop > nStart)
            lines.push_back(strText.substr(nStart, nStop - nStart));
        if (nEnd == std::string::npos)
            break;
        nStart = nEnd + 1;
    }
    return lines;
}

template <typename Map, typename Value>
void InsertRaftIDs(Map& map, int nRaftID, const Value& value)
{
    // A key that is already taken keeps its value while the others still go in: with "Top ID" 3004
    // and "Raft ID" 3000, key 3004 stays with the top feature and the raft gets the remaining
    // nine.
    for (int k = 0; k < kRaftIDCount; ++k)
        map.emplace(nRaftID + k, value);
}

// The values of the features in the order of FeatureIDs: first ring,
// further rings, top, bottom, infill, support, support fill, raft.
template <typename Value>
struct FeatureValues
{
    // Filled by position with members of one type, so two swapped values would compile unnoticed;
    // the builders must list them in exactly this order.
    Value profile, innerProfile, top, bottom, infill, support, supportHatch, raft;
};

// Inserts every feature's value under its ID, the earlier feature first.
template <typename Map, typename Value>
void InsertFeatures(Map& map, const FeatureIDs& ids, const FeatureValues<Value>& v)
{
    // The order of these calls is the precedence, because emplace leaves an existing key alone. If
    // top and infill both use 1000, that key holds the top value; assigning through operator[]
    // would reverse this.
    map.emplace(ids.nProfile, v.profile);
    map.emplace(ids.nInnerProfile, v.innerProfile);
    map.emplace(ids.nTop, v.top);
    map.emplace(ids.nBottom, v.bottom);
    map.emplace(ids.nInfill, v.infill);
    map.emplace(ids.nSupport, v.support);
    map.emplace(ids.nSupportHatch, v.supportHatch);
    InsertRaftIDs(map, ids.nRaft, v.raft);
}
}  // namespace

FeatureIDs ReadFeatureIDs(CParamTree& tree)
{
    FeatureIDs ids;
    // The fallback is the member's own initialiser, so the default IDs are set in the struct and
    // not repeated here.
    ids.nProfile = tree.GetIntValue("Profile ID", ids.nProfile);
    ids.nInnerProfile = tree.GetIntValue("Inner Profile ID", ids.nInnerProfile);
    ids.nTop = tree.GetIntValue("Top ID", ids.nTop);
    ids.nBottom = tree.GetIntValue("Bottom ID", ids.nBottom);
    ids.nInfill = tree.GetIntValue("Infill ID", ids.nInfill);
    ids.nSupport = tree.GetIntValue("Support ID", ids.nSupport);
    ids.nSupportHatch = tree.GetIntValue("Support Hatch ID", ids.nSupportHatch);
    ids.nRaft = tree.GetIntValue("Raft ID", ids.nRaft);
    return ids;
}

std::vector<int> GetUsedExtruders(CParamTree& tree, bool& bExactlyOne, int& nFirst)
{
    std::vector<int> used;
    for (size_t i = 0; i < MAX_EXTRUDERS; ++i)
    {
        if (tree.GetIntValue(s_EXTRUDER_DESC[i], 1) != 0)
            used.push_back(static_cast<int>(i));
    }
    if (used.empty())
    {
        // Writing the switch back keeps later reads of this tree in step, such as the switch test
        // in BuildExtruderMap. It also guarantees that the list has a front element below.
        tree.SetIntValue(s_EXTRUDER_DESC[0], 1);
        used.push_back(0);
    }
    bExactlyOne = used.size() == 1;
    nFirst = used.front();
    return used;
}

void GetNozzleOffsets(CParamTree& tree, std::vector<_Point3<double>>& offset)
{
    HV_ASSERT(offset.empty());
    std::vector<_Point3<double>>& offsets = offset;
    offsets.assign(MAX_EXTRUDERS, _Point3<double>(0, 0, 0));
    bool bExactlyOne = false;
    int nFirst = 0;
    GetUsedExtruders(tree, bExactlyOne, nFirst);
    static_assert(s_EOFFSETX_DESC.size() == MAX_EXTRUDERS, "one offset name per extruder");
    for (size_t i = 0; i < MAX_EXTRUDERS; ++i)
    {
        offsets[i] = _Point3<double>(tree.GetDoubleValue(s_EOFFSETX_DESC[i], 0.0),
                                     tree.GetDoubleValue(s_EOFFSETY_DESC[i], 0.0),
                                     tree.GetDoubleValue(s_EOFFSETZ_DESC[i], 0.0));
    }
    if (bExactlyOne)
    {
        // Copied by value, since assign overwrites the element it would otherwise refer to. With
        // only "Extruder 2" on, nFirst is 1 and all three slots receive the E2 offsets.
        const _Point3<double> only = offsets[static_cast<size_t>(nFirst)];
        offsets.assign(MAX_EXTRUDERS, only);
    }
}

TemperatureMap BuildTemperatureMap(CParamTree& tree)
{
    const FeatureIDs ids = ReadFeatureIDs(tree);
    const int nBase = tree.GetIntValue("Mat Temp", 199);
    const int nProfile = nBase + tree.GetIntValue("Profile Temp Tune", 0);
    // The hatch tune covers further rings, top and bottom as well as infill: "Mat Temp" 210 with a
    // tune of -5 gives all four 205.
    const int nFill = nBase + tree.GetIntValue("Hatch Temp Tune", 0);
    const int nSupport = nBase + tree.GetIntValue("Support Temp Tune", 0);
    const int nRaft = nBase + tree.GetIntValue("Raft Temp Tune", 0);
    TemperatureMap map;
    InsertFeatures(
        map, ids,
        FeatureValues<int>{nProfile, nFill, nFill, nFill, nFill, nSupport, nSupport, nRaft});
    return map;
}

SpeedMap BuildSpeedMap(CParamTree& tree, float fSpeedFactor)
{
    const FeatureIDs ids = ReadFeatureIDs(tree);
    const auto acc = [&tree](const char* szName)
    { return static_cast<float>(tree.GetDoubleValue(szName, 1000.0)); };
    // Three accelerations serve eight features: further rings, top and bottom take the infill
    // value, and the raft takes the support value.
    const float fProfileAcc = acc("Profile Acc");
    const float fInfillAcc = acc("Infill Acc");
    const float fSupportAcc = acc("Support Acc");
    const auto speed = [&tree](const char* szName)
    { return static_cast<float>(tree.GetDoubleValue(szName, 20.0)); };

    using Entry = std::pair<float, float>;
    SpeedMap map;
    InsertFeatures(map, ids,
                   FeatureValues<Entry>{{speed("Profile Speed"), fProfileAcc},
                                        {speed("Inner Profile Speed"), fInfillAcc},
                                        {speed("Top Speed"), fInfillAcc},
                                        {speed("Bottom Speed"), fInfillAcc},
                                        {speed("Infill Speed"), fInfillAcc},
                                        {speed("Support Speed"), fSupportAcc},
                                        {speed("Support Hatch Speed"), fSupportAcc},
                                        {speed("Raft Speed"), fSupportAcc}});
    // Scaling the finished map touches each entry once, even where features share an ID. Only the
    // speed changes: 20 with a factor of 1.5 becomes 30, while its acceleration stays as read.
    for (auto& entry : map)
        entry.second.first *= fSpeedFactor;
    return map;
}

ScaleMap BuildScaleMap(CParamTree& tree, double dFactor)
{
    const FeatureIDs ids = ReadFeatureIDs(tree);
    const auto extrude = [&tree](const char* szName) { return tree.GetDoubleValue(szName, 1.0); };
    const double dProfile = GetThickScaledValue(tree, "Profile Width") * extrude("Profile Extrude");
    const double dInner =
        GetThickScaledValue(tree, "Inner Profile Width") * extrude("Inner Profile Extrude");
    const double dTop = GetThickScaledValue(tree, "Top Width") * extrude("Top Extrude");
    const double dBottom = GetThickScaledValue(tree, "Bottom Width") * extrude("Bottom Extrude");
    const double dInfill = GetThickScaledValue(tree, "Infill Width") * extrude("Infill Extrude");
    const double dSupport = GetThickScaledValue(tree, "Support Width") * extrude("Support Extrude");
    // Read directly, without GetThickScaledValue, so the raft width does not vary with the layer's
    // thickness; its default is 1.0 here, not the 0.5 of the other widths.
    const double dRaft = tree.GetDoubleValue("Raft Width", 1.0) * extrude("Raft Extrude");

    ScaleMap map;
    InsertFeatures(
        map, ids,
        FeatureValues<double>{dProfile, dInner, dTop, dBottom, dInfill, dSupport, dSupport, dRaft});
    // Common to all features, so it is applied after insertion. A scaled width of 0.5 with an
    // extrude factor of 1.2 enters as 0.6; at "Layer Thick" 0.2 and dFactor 1 the entry ends as
    // 0.12.
    const double dScale = tree.GetDoubleValue("Layer Thick", 0.2) * dFactor;
    for (auto& entry : map)
        entry.second *= dScale;
    return map;
}

ExtruderMap BuildExtruderMap(CParamTree& tree)
{
    ExtruderMap map;
    for (size_t i = 0; i < MAX_EXTRUDERS; ++i)
    {
        // The list of a switched-off extruder is ignored, so its IDs can pass to a later one: 1000
        // listed for E1 and E3 maps to index 2 when E1 is off.
        if (tree.GetIntValue(s_EXTRUDER_DESC[i], 1) == 0)
            continue;
        for (int nID : ParseIntSet(tree.GetStrValue(s_EENTITY_DESC[i], "")))
            map.emplace(nID, static_cast<int>(i));
    }
    // This default has to match FeatureIDs::nRaft, or a tree without "Raft ID" would be read
    // differently here than by the other tables.
    const int nRaftID = tree.GetIntValue("Raft ID", 3000);
    const auto raft = map.find(nRaftID);
    if (raft != map.end())
    {
        const int nExtruder = raft->second;
        // Starts at 1 because the first raft ID is already in the map. A raft layer listed by
        // itself keeps its extruder: with 3000 under E1 and 3004 under E2, 3004 stays at index 1
        // and the other nine use 0.
        for (int k = 1; k < kRaftIDCount; ++k)
            map.emplace(nRaftID + k, nExtruder);
    }
    return map;
}

void SplitByExtruder(CLayer& layer, PartContours& partContours, CParamTree& tree)
{
    ExtruderMap map = BuildExtruderMap(tree);
    bool bExactlyOne = false;
    int nDefault = 0;
    GetUsedExtruders(tree, bExactlyOne, nDefault);
    if (bExactlyOne)
    {
        // One-extruder prints split into the part and its support and raft,
        // which the scan layers lift apart.
        nDefault = 0;
        // In this branch the group numbers mean part (0) and support or raft (1), not extruder
        // indices. That is why nDefault is reset: with only "Extruder 3" on it came back as 2. The
        // entity lists play no role here.
        map.clear();
        const FeatureIDs ids = ReadFeatureIDs(tree);
        map.emplace(ids.nSupport, 1);
        map.emplace(ids.nSupportHatch, 1);
        InsertRaftIDs(map, ids.nRaft, 1);
    }
    HV_ASSERT(partContours.empty());
    partContours.assign(MAX_EXTRUDERS, {});
    const auto nGroups = static_cast<int>(partContours.size());
    for (CContour& c : layer.m_Contours)
    {
        if (c.empty())
            continue;
        int n = 0;
        if (c.m_nPredefExtruder != 0)
        {
            // The predefined number counts from 1, with 0 meaning none, so 2 selects group 1. It
            // is tested before the map, and therefore also overrides the part and support split of
            // a one-extruder print.
            n = c.m_nPredefExtruder - 1;
            // clang-format off
            HV_ASSERT(n>=0 && uint(n)<partContours.size() && "the predef extruder can't over extruder number.");
            // clang-format on
        }
        else
        {
            const auto found = map.find(c.m_nContourID);
            n = found != map.end() ? found->second : nDefault;
            // clang-format off
            HV_ASSERT(n>=0 && uint(n)<partContours.size() && "the extruder ID is bigger extruder number.");
            // clang-format on
        }
        // Nothing is written past the groups.
        if (n < 0 || n >= nGroups)
            continue;
        // The groups point into layer.m_Contours and keep its order. Adding or removing contours
        // there, or destroying the layer, would leave these pointers dangling.
        partContours[static_cast<size_t>(n)].push_back(&c);
    }
}

void GetScriptLines(CParamTree& tree, const std::string& strEnableName,
                    const std::string& strScriptName, ScriptLines& lines)
{
    lines.clear();
    if (tree.GetIntValue(strEnableName, 0) == 0)
        return;
    lines = SplitLines(tree.GetStrValue(strScriptName, ""));
}

void GetSwitchCodes(CParamTree& tree, std::vector<ScriptLines>& switchCodes)
{
    HV_ASSERT(switchCodes.empty());
    static_assert(s_ESWITCH_DESC.size() == MAX_EXTRUDERS, "one switch code per extruder");
    switchCodes.assign(MAX_EXTRUDERS, {});
    // Read for every extruder, whether it is switched on or not, so that the list index stays the
    // extruder index; an extruder without a text gets an empty list.
    for (size_t i = 0; i < MAX_EXTRUDERS; ++i)
        switchCodes[i] = SplitLines(tree.GetStrValue(s_ESWITCH_DESC[i], ""));
}
