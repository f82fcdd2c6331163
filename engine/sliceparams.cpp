/*
 * Turns parameter texts into thickness sections and ID sets, and derives widths, the build box and
 * the thickness at a height from parameters. Both parsers cut their text into views with SplitAt
 * and convert each view as a whole, but they treat bad input differently: one bad section voids
 * the entire list, while a bad integer is merely skipped. The sections have the form that
 * GetSectionThick searches. The views refer to the caller's text and are used only during the
 * parse; the results hold plain numbers.
 */
#include "engine/sliceparams.h"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "foundation/numtext.h"

const std::set<std::string> s_SliceParamNames = {
    "Chord Error",   "Slice Thick",       "Custom Thick",     "Max Slice Thick",
    "Thick Ratio",   "Level Enable",      "Level Angle",      "Top Layers",
    "Bottom Layers", "Min Level Area",    "Support Enable",   "Support Layers",
    "Support Angle", "Min Support Area",  "Support Density",  "Support Smooth",
    "Raft Enable",   "Raft Layer",        "Raft Thick",       "Raft Expand",
    "Raft Mode",     "First Layer Speed", "First Layer Feed", "First Layer Brim",
    "Fuse Radius",   "Preheat",           "Auto Close",
};

// A model with an entry stands for exactly the IDs in its list, so it has to list itself to be
// included, as 10110 does. An ID may occur in two lists: 10104 is under both 10112 and 10005, and
// GetPrinterModelNameMap then keeps the name it meets first.
const std::map<int, std::vector<int>> s_PrinterModelAliases = {
    {10110, {10001, 10002, 10006, 10102, 10007, 10008, 10107, 10108, 10109, 10110}},
    {10113, {10113}},
    {10112, {10003, 10005, 10103, 10104, 10112}},
    {10005, {10104, 10105}},
    {10114, {10114}},
    {10111, {10111}},
    {10115, {10115}},
    {10116, {10116}},
    {10117, {10117}},
    {10118, {10118}},
};

namespace
{
// The blanks that a run of white space is made of.
constexpr std::string_view kBlanks = " \t\n\v\f\r";

// Splits at every character of the separator set and drops the empty parts.
// Split by hand: a regular expression recurses per character and overflows
// the stack on a long text.
std::vector<std::string_view> SplitAt(std::string_view strText, std::string_view strSeparators)
{
    std::vector<std::string_view> parts;
    size_t nStart = 0;
    while (nStart < strText.size())
    {
        const size_t nEnd = strText.find_first_of(strSeparators, nStart);
        const size_t nStop = nEnd == std::string_view::npos ? strText.size() : nEnd;
        if (nStop > nStart)
            parts.push_back(strText.substr(nStart, nStop - nStart));
        // When no separator is left, nStop is the text size and this step moves past the end,
        // which finishes the loop. ",5,,7" yields "5" and "7".
        nStart = nStop + 1;
    }
    return parts;
}

std::string Separators(std::string_view strMarks)
{
    return std::string(strMarks) + std::string(kBlanks);
}
}  // namespace

bool IsSliceParam(const std::string& strName)
{
    return s_SliceParamNames.count(strName) != 0;
}

std::vector<CThickSection> ParseThickSections(std::string_view strText)
{
    // Static, so the set is built once and outlives the view of it that SplitAt receives.
    static const std::string s_strFieldSeparators = Separators(",];");
    std::vector<CThickSection> sections;
    // "[0, 5, 0.1][5 20 0.2]" splits into "0, 5, 0.1]" and "5 20 0.2]". The closing bracket is
    // just another separator, so a missing one changes nothing.
    for (std::string_view part : SplitAt(strText, "["))
    {
        const std::vector<std::string_view> fields = SplitAt(part, s_strFieldSeparators);
        // A part of separators only ("  [0, 5, 0.1]") is as empty as "".
        if (fields.empty())
            continue;
        CThickSection section;
        // The count is tested first, since the later operands index three fields. Returning an
        // empty list also discards the sections already read, so a caller never gets half a plan.
        if (fields.size() != 3 || !ParseWholeDouble(fields[0], section.z0) ||
            !ParseWholeDouble(fields[1], section.z1) ||
            !ParseWholeDouble(fields[2], section.dThick) || section.dThick < kMinSectionThick)
            return {};
        sections.push_back(section);
    }
    return sections;
}

std::set<int> ParseIntSet(std::string_view strText)
{
    static const std::string s_strSeparators = Separators(",]");
    std::set<int> values;
    for (std::string_view part : SplitAt(strText, s_strSeparators))
    {
        int32_t nValue = 0;
        // The set sorts and merges duplicates: "1200, 100, x, 100" gives 100 and 1200.
        if (ParseWholeInt(part, nValue))
            values.insert(nValue);
    }
    return values;
}

double GetThickScaledValue(CParamTree& layerTree, const std::string& strName)
{
    const double dValue = layerTree.GetDoubleValue(strName, 0.5);
    const double dLayerThick = layerTree.GetDoubleValue("Layer Thick", 0.2);
    const double dSliceThick = layerTree.GetDoubleValue("Slice Thick", 0.2);
    // A width of 0.5 at "Layer Thick" 0.4 and "Slice Thick" 0.1 becomes 0.5 * sqrt(4) = 1.0; equal
    // thicknesses leave it unchanged. The ratio needs a positive "Slice Thick".
    return dValue * std::sqrt(dLayerThick / dSliceThick);
}

_BoundBox3<_Point3<double>> GetPlatformBox(CParamTree& tree)
{
    const _Point3<double> origin(tree.GetDoubleValue("Origin X", 0.0),
                                 tree.GetDoubleValue("Origin Y", 0.0),
                                 tree.GetDoubleValue("Origin Z", 0.0));
    const _Point3<double> size(tree.GetDoubleValue("Build Size X", 100.0),
                               tree.GetDoubleValue("Build Size Y", 100.0),
                               tree.GetDoubleValue("Build Size Z", 100.0));
    _BoundBox3<_Point3<double>> box;
    box.AddPoint(origin);
    box.AddPoint(origin + size);
    return box;
}

double GetSectionThick(double dHeight, const std::vector<CThickSection>& thickSects,
                       double dDefault)
{
    for (size_t i = 0; i < thickSects.size(); ++i)
    {
        // Both ends count as inside, so on a shared border the earlier section wins: with 0 to 5
        // before 5 to 20, height 5 takes the first. A section with z0 above z1 matches no height.
        if (thickSects[i].z0 <= dHeight && dHeight <= thickSects[i].z1)
        {
            HV_ASSERT(thickSects[i].dThick > 0.001);
            return thickSects[i].dThick;
        }
    }
    return dDefault;
}

void PrintDPUVersion(const int& version)
{
    // The date and time are those at which this source file was compiled; rebuilding other files
    // alone does not renew them.
    std::cout << " Release --  "
              << " DPU Version:" << version << "\n"
              << "\n\n"
              << "   ***---  DPU Build date: " << __DATE__ << " time: " << __TIME__ << "\n\n"
              << "\n";
    std::cout.flush();
}
