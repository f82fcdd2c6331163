// Lookups by name on a configuration of realistic size: the engine reads its
// parameters by description once per layer, thousands of times per slice.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "foundation/paramtree.h"

namespace
{
constexpr int kSections = 4;
constexpr int kItemsPerSection = 500;  // 2,000 items in all

std::string ItemName(int nItem)
{
    return "Print Parameter " + std::to_string(nItem);
}

// Four sections (bits 1, 2, 4, 8), each a tab of 500 items, Int and Float in
// turn, so even items are integers and odd ones doubles.
ParamTree MakeConfiguration()
{
    ParamTree tree;
    for (int nSection = 0; nSection < kSections; ++nSection)
    {
        ParamItem& tab = tree.m_Root[1 << nSection];
        tab.Type = ParamType::Tab;
        tab.Desc = "Tab " + std::to_string(nSection);
        for (int i = 0; i < kItemsPerSection; ++i)
        {
            const int nItem = nSection * kItemsPerSection + i;
            ParamItem& item = tab.SubItems.emplace_back();
            item.Parent = &tab;
            item.Key = item.Desc = ItemName(nItem);
            item.Type = nItem % 2 ? ParamType::Float : ParamType::Int;
            item.nValues = {nItem};
            item.fValues = {nItem * 0.5};
        }
    }
    return tree;
}

// Names as the callers pass them: literals turned into std::string per call.
std::vector<const char*> LookupNames(const std::vector<std::string>& storage)
{
    std::vector<const char*> names;
    for (const std::string& strName : storage)
        names.push_back(strName.c_str());
    return names;
}

template <bool bDouble>
void LookupByName(benchmark::State& state)
{
    ParamTree tree = MakeConfiguration();
    std::vector<std::string> storage;
    for (int nItem = bDouble ? 1 : 0; nItem < kSections * kItemsPerSection; nItem += 2)
        storage.push_back(ItemName(nItem));
    const std::vector<const char*> names = LookupNames(storage);
    size_t nNext = 0;
    for (auto _ : state)
    {
        const char* szName = names[nNext];
        nNext = nNext + 1 == names.size() ? 0 : nNext + 1;
        if constexpr (bDouble)
            benchmark::DoNotOptimize(tree.GetDoubleValue(szName, -1.0));
        else
            benchmark::DoNotOptimize(tree.GetIntValue(szName, -1));
    }
    if (tree.m_ItemIndex.size() != static_cast<size_t>(kSections * (kItemsPerSection + 1)))
        state.SkipWithError("the index does not hold every item");
}

void BM_GetIntValue(benchmark::State& state)
{
    LookupByName<false>(state);
}
BENCHMARK(BM_GetIntValue);

void BM_GetDoubleValue(benchmark::State& state)
{
    LookupByName<true>(state);
}
BENCHMARK(BM_GetDoubleValue);

// What one lookup would cost if the index were rebuilt for it.
void BM_BuildIndex(benchmark::State& state)
{
    ParamTree tree = MakeConfiguration();
    ParamItemIndex index;
    for (auto _ : state)
    {
        tree.BuildIndex(index);
        benchmark::DoNotOptimize(index.size());
    }
}
BENCHMARK(BM_BuildIndex)->Unit(benchmark::kMicrosecond);
}  // namespace
