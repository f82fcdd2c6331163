// Feeds arbitrary text to the "Custom Thick" and entity-list parsers and
// checks what their results must satisfy: sections are finite with a
// thickness of at least 0.001 mm and survive being written out and parsed
// again; integer sets do the same. The sections then plan a small block in
// fixed and adaptive mode, which must end and stay within the plan's bounds.

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "engine/dpu.h"
#include "foundation/assertreport.h"

namespace
{
std::string NumberText(double dValue)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), dValue);
    return std::string(buffer, result.ptr);
}

std::string SectionsText(const std::vector<CThickSection>& sections)
{
    std::string strText;
    for (const CThickSection& s : sections)
        strText += "[" + NumberText(s.z0) + ", " + NumberText(s.z1) + " ;" +
                   NumberText(s.dThick) + "]";
    return strText;
}

bool SameSections(const std::vector<CThickSection>& a, const std::vector<CThickSection>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
    {
        if (a[i].z0 != b[i].z0 || a[i].z1 != b[i].z1 || a[i].dThick != b[i].dThick)
            return false;
    }
    return true;
}

// A closed block of 2 x 2 x 2 mm with its topology.
CMesh& Block()
{
    static CMesh* s_pMesh = []
    {
        auto* pMesh = new CMesh;
        const double v[8][3] = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0},
                                {0, 0, 2}, {2, 0, 2}, {2, 2, 2}, {0, 2, 2}};
        const int f[12][3] = {{0, 3, 2}, {0, 2, 1}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                              {3, 7, 6}, {3, 6, 2}, {0, 4, 7}, {0, 7, 3}, {1, 2, 6}, {1, 6, 5}};
        pMesh->Reserve(12);
        for (const auto& facet : f)
        {
            double p[9];
            for (int k = 0; k < 3; ++k)
                for (int c = 0; c < 3; ++c)
                    p[3 * k + c] = v[facet[k]][c];
            pMesh->AddFacet(p);
        }
        pMesh->FinishBuild();
        pMesh->CalcBoundBox();
        return pMesh;
    }();
    return *s_pMesh;
}

// The items the plan reads, so that no lookup misses.
CParamTree PlanTree(double dMaxThick)
{
    CParamTree tree;
    ParamItem& top = tree.m_Root[1];
    top.Desc = "Slice";
    top.Type = ParamType::Tab;
    auto add = [&top](const char* szName, ParamType type, double dValue)
    {
        ParamItem item;
        item.Key = item.Desc = szName;
        item.Type = type;
        item.fValues = {dValue};
        item.nValues = {static_cast<int32_t>(dValue)};
        top.SubItems.push_back(item);
    };
    for (const char* szName :
         {"Chord Error", "Profile Gap", "Thick Ratio", "Level Angle", "Min Level Area",
          "Support Angle", "Min Support Area", "Support Smooth", "Raft Thick", "Raft Expand"})
        add(szName, ParamType::Float, 1.0);
    for (const char* szName :
         {"Level Enable", "Top Layers", "Bottom Layers", "Support Enable", "Support Layers",
          "Raft Enable", "Raft Layer", "Raft Mode", "First Layer Brim", "Preheat", "Auto Close"})
        add(szName, ParamType::Int, 3.0);
    add("Slice Thick", ParamType::Float, 0.2);
    add("Max Slice Thick", ParamType::Float, dMaxThick);
    add("Layer Thick", ParamType::Float, 0.2);
    add("Support Width", ParamType::Float, 0.5);
    add("Raft Width", ParamType::Float, 1.0);
    add("Fill Hatch Angle", ParamType::Int, 45);
    add("Support Density", ParamType::Int, 20);
    add("Custom Thick", ParamType::Str, 0.0);
    top.SubItems.back().strValues = {""};
    tree.LinkParents();
    return tree;
}

void CheckPlan(const std::vector<CThickSection>& sections, double dMaxThick)
{
    // Thin sections over the block give up to 2 / 0.001 layers.
    DPU dpu;
    dpu.SetModel(&Block(), PlanTree(dMaxThick), sections);
    if (dpu.m_LayerPathParams.size() > kMaxPlanLayers)
        std::abort();
    double dPrevious = -INFINITY;
    for (const auto& entry : dpu.m_LayerPathParams)
    {
        if (!std::isfinite(entry.first) || !(entry.first > dPrevious))
            std::abort();
        dPrevious = entry.first;
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    static const bool s_bQuiet = []
    {
        HvSetAssertHandler([](const AssertReport&) {});
        return true;
    }();
    (void)s_bQuiet;
    const std::string_view strText(reinterpret_cast<const char*>(pData), nSize);

    const std::vector<CThickSection> sections = ParseThickSections(strText);
    for (const CThickSection& s : sections)
    {
        if (!std::isfinite(s.z0) || !std::isfinite(s.z1) || !std::isfinite(s.dThick) ||
            s.dThick < kMinSectionThick)
            std::abort();
    }
    if (!SameSections(ParseThickSections(SectionsText(sections)), sections))
        std::abort();

    const std::set<int> values = ParseIntSet(strText);
    std::string strValues;
    for (int n : values)
        strValues += std::to_string(n) + (n % 2 ? ", " : "]\t");
    if (ParseIntSet(strValues) != values)
        std::abort();

    // Planning costs a tree copy per layer: only short texts plan.
    if (nSize <= 256)
    {
        CheckPlan(sections, 0.2);
        CheckPlan(sections, 0.6);
    }
    return 0;
}
