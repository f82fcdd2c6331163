#pragma once

// Small parameter trees built in code for the tree and file tests.

#include <string>
#include <vector>

#include "foundation/paramtree.h"

inline ParamItem MakeItem(const std::string& strKey, const std::string& strDesc, ParamType type)
{
    ParamItem item;
    item.Key = strKey;
    item.Desc = strDesc;
    item.Type = type;
    return item;
}

inline ParamItem MakeInt(const std::string& strDesc, std::vector<int32_t> values)
{
    ParamItem item = MakeItem(strDesc, strDesc, ParamType::Int);
    item.nValues = std::move(values);
    return item;
}

inline ParamItem MakeFloat(const std::string& strDesc, std::vector<double> values)
{
    ParamItem item = MakeItem(strDesc, strDesc, ParamType::Float);
    item.fValues = std::move(values);
    return item;
}

inline ParamItem MakeList(const std::string& strDesc, std::vector<std::string> choices,
                          std::vector<int32_t> selected)
{
    ParamItem item = MakeItem(strDesc, strDesc, ParamType::List);
    item.strValues = std::move(choices);
    item.nValues = std::move(selected);
    return item;
}

inline ParamItem AsMember(ParamItem item)
{
    item.Inherit = kInheritSetMember;
    return item;
}

// Appends a child to parent and links it; returns the child in its place.
inline ParamItem& AddChild(ParamItem& parent, ParamItem child)
{
    ParamItem& added = parent.SubItems.emplace_back(std::move(child));
    added.Parent = &parent;
    return added;
}

// The example item set: entries A and B with B selected, a Float member
// [0.2, 0.3] and a List member with choices off/on at [0, 1].
inline ParamItem MakeExampleSet()
{
    ParamItem set = MakeList("Quality", {"A", "B"}, {1});
    AddChild(set, AsMember(MakeFloat("Layer Height", {0.2, 0.3})));
    AddChild(set, AsMember(MakeList("Fan", {"off", "on"}, {0, 1})));
    return set;
}

// Section nSection of tree holds a Tab whose children are items.
inline ParamItem& AddSection(ParamTree& tree, int32_t nSection, std::vector<ParamItem> items)
{
    ParamItem& top = tree.m_Root[nSection];
    top = MakeItem("Tab" + std::to_string(nSection), "Tab " + std::to_string(nSection),
                   ParamType::Tab);
    for (ParamItem& item : items)
        AddChild(top, std::move(item));
    return top;
}

// Every item's name, version, values and link in visiting order.
inline std::vector<std::string> ItemValues(ParamTree& tree)
{
    std::vector<std::string> lines;
    tree.ForEachItem(nullptr,
                     [&lines](ParamItem& item)
                     {
                         std::string strLine = item.Desc + " v" + std::to_string(item.Ver) +
                                               (item.Link ? " linked" : " own");
                         for (int32_t n : item.nValues)
                             strLine += " i" + std::to_string(n);
                         for (double d : item.fValues)
                             strLine += " f" + std::to_string(d);
                         for (const std::string& str : item.strValues)
                             strLine += " s" + str;
                         lines.push_back(strLine);
                     });
    return lines;
}
