#include "foundation/paramtree.h"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <utility>

#include "foundation/numtext.h"
#include "foundation/safefile.h"
#include "foundation/widepath.h"

using boost::property_tree::ptree;

namespace
{
// Which value lists each type carries, by type number. It decides what the
// getters read, which list a set member keeps per entry, and what the file
// reader and writer exchange.
struct TypeLists
{
    bool bInts;
    bool bFloats;
    bool bStrs;
    bool bRange;
};
constexpr TypeLists kTypeLists[] = {
    {false, false, false, false},  // Root
    {false, false, false, false},  // Tab
    {true, false, false, true},    // Int
    {false, true, false, true},    // Float
    {true, false, false, false},   // Check
    {false, false, true, false},   // Str
    {true, false, true, false},    // List
    {false, false, true, false},   // FileName
    {false, false, true, false},   // Text
    {true, false, true, false},    // Group
    {false, false, false, false},  // Label
};

TypeLists ListsOf(ParamType type)
{
    const auto nType = static_cast<int32_t>(type);
    if (nType < 0 || nType >= static_cast<int32_t>(std::size(kTypeLists)))
        return {};
    return kTypeLists[nType];
}

// The list that holds an item's current value (the one GetValueIndex
// indexes): the integers where a type has them (a List's and a Group's
// strings are their choices), else its doubles or its strings.
enum class ValueList
{
    None,
    Ints,
    Floats,
    Strs,
};

ValueList CurrentListOf(ParamType type)
{
    const TypeLists lists = ListsOf(type);
    if (lists.bInts)
        return ValueList::Ints;
    if (lists.bFloats)
        return ValueList::Floats;
    if (lists.bStrs)
        return ValueList::Strs;
    return ValueList::None;
}

// Calls f with the item's current value list; false when its type has none.
template <class Item, class Function>
bool WithCurrentList(Item& item, Function&& f)
{
    switch (CurrentListOf(item.Type))
    {
        case ValueList::Ints:
            f(item.nValues);
            return true;
        case ValueList::Floats:
            f(item.fValues);
            return true;
        case ValueList::Strs:
            f(item.strValues);
            return true;
        case ValueList::None:
            break;
    }
    return false;
}

size_t CurrentListSize(const ParamItem& item)
{
    size_t nSize = 0;
    WithCurrentList(item, [&](const auto& values) { nSize = values.size(); });
    return nSize;
}

bool IsSetMemberType(ParamType type)
{
    return type == ParamType::Int || type == ParamType::Float || type == ParamType::Str ||
           type == ParamType::List;
}

// The choice a List selects at value index nIndex: its integer there, a
// negative one counting as 0. False when either index lies outside its list.
bool ChoiceAt(const ParamItem& item, size_t nIndex, size_t& nChoice)
{
    if (nIndex >= item.nValues.size())
        return false;
    nChoice = static_cast<size_t>(std::max(0, item.nValues[nIndex]));
    return nChoice < item.strValues.size();
}

// A double truncated toward zero is a 32-bit integer exactly when it lies
// strictly between these bounds; NaN fails both comparisons.
constexpr double kTruncatedIntLow = -2147483649.0;
constexpr double kTruncatedIntHigh = 2147483648.0;

bool TruncatesToInt32(double dValue)
{
    return dValue > kTruncatedIntLow && dValue < kTruncatedIntHigh;
}

// No item set comes near this many entries. A selection beyond it comes from
// a broken or hostile file, and growing a member's list to reach it would
// allocate gigabytes.
constexpr unsigned kMaxGrownIndex = 1u << 16;

std::optional<size_t> FindEntry(const std::vector<std::string>& names, const std::string& strName)
{
    const auto it = std::find(names.begin(), names.end(), strName);
    if (it == names.end())
        return std::nullopt;
    return static_cast<size_t>(it - names.begin());
}

ParamItem* SelfOrAncestorOfType(ParamItem* pItem, ParamType type)
{
    while (pItem && pItem->Type != type)
        pItem = pItem->Parent;
    return pItem;
}

// Each item, then each child's subtree in order.
template <class Item, class Visitor>
void VisitPreOrder(Item& item, Visitor& visit)
{
    visit(item);
    for (auto& child : item.SubItems)
        VisitPreOrder(child, visit);
}

// Item is ParamItem or const ParamItem: a source tree is indexed read-only.
template <class Sections, class Item>
void IndexSections(Sections& sections, std::map<std::string, Item*>& index)
{
    index.clear();
    auto enter = [&index](Item& item)
    {
        if (item.Desc.empty())
            return;
        if (!index.emplace(item.Desc, &item).second)
            std::cout << "Error, there are same item in the Param tree:" << item.Desc << std::endl;
    };
    for (auto& section : sections)
        VisitPreOrder(section.second, enter);
}

using ConstItemIndex = std::map<std::string, const ParamItem*>;

// Calls f(source item, this tree's item) for every name both indexes hold,
// in ascending name order.
template <class SourceIndex, class Function>
void ForEachCommonName(const SourceIndex& source, const ParamItemIndex& dest, Function&& f)
{
    auto itDest = dest.begin();
    for (const auto& [strName, pSource] : source)
    {
        while (itDest != dest.end() && itDest->first < strName)
            ++itDest;
        if (itDest == dest.end())
            return;
        if (itDest->first == strName)
            f(*pSource, *itDest->second);
    }
}

// One value for an added entry: the source's value of that entry when it has
// one, else the member's own first value (a zero value when it has none).
template <class T>
void AppendEntryValue(std::vector<T>& values, const std::vector<T>* pSource, size_t nEntry)
{
    T value{};
    if (pSource && nEntry < pSource->size())
        value = (*pSource)[nEntry];
    else if (!values.empty())
        value = values.front();
    values.push_back(std::move(value));
}

// A List member stores choice indexes, which mean nothing across trees: the
// source choice's text is looked up (and added when missing) in the member's
// own choices.
void AppendListEntryValue(ParamItem& member, const ParamItem* pSource, size_t nEntry)
{
    size_t nChoice = 0;
    if (!pSource || !ChoiceAt(*pSource, nEntry, nChoice))
    {
        AppendEntryValue<int32_t>(member.nValues, nullptr, 0);
        return;
    }
    const std::string& strText = pSource->strValues[nChoice];
    std::optional<size_t> nIndex = FindEntry(member.strValues, strText);
    if (!nIndex)
    {
        nIndex = member.strValues.size();
        member.strValues.push_back(strText);
    }
    member.nValues.push_back(static_cast<int32_t>(*nIndex));
}

// The source set's first member with the member's Desc and type.
const ParamItem* MatchingMember(const ParamItem& sourceSet, const ParamItem& member)
{
    for (const ParamItem& child : sourceSet.SubItems)
    {
        if (child.Inherit == kInheritSetMember && child.Type == member.Type &&
            child.Desc == member.Desc)
            return &child;
    }
    return nullptr;
}

// Adds the entries of source that dest lacks; both are sets that passed the
// integrity check. Every member of dest gains exactly one value per added
// entry, so dest passes the check afterwards too.
int32_t AddMissingEntries(const ParamItem& source, ParamItem& dest)
{
    // Names added now are not looked up again: a name the source repeats is
    // added as often as it appears.
    const std::set<std::string> known(dest.strValues.begin(), dest.strValues.end());
    int32_t nAdded = 0;
    for (size_t nEntry = 0; nEntry < source.strValues.size(); ++nEntry)
    {
        if (known.count(source.strValues[nEntry]))
            continue;
        dest.strValues.push_back(source.strValues[nEntry]);
        ++nAdded;
        for (ParamItem& member : dest.SubItems)
        {
            if (member.Inherit != kInheritSetMember)
                continue;
            const ParamItem* pMatch = MatchingMember(source, member);
            switch (member.Type)
            {
                case ParamType::Int:
                    AppendEntryValue(member.nValues, pMatch ? &pMatch->nValues : nullptr, nEntry);
                    break;
                case ParamType::Float:
                    AppendEntryValue(member.fValues, pMatch ? &pMatch->fValues : nullptr, nEntry);
                    break;
                case ParamType::Str:
                    AppendEntryValue(member.strValues, pMatch ? &pMatch->strValues : nullptr,
                                     nEntry);
                    break;
                case ParamType::List:
                    AppendListEntryValue(member, pMatch, nEntry);
                    break;
                default:  // the integrity check admits no other member type
                    break;
            }
        }
    }
    return nAdded;
}

// ---- The ".conf" format ----

// Boost's JSON parser descends recursively, one call chain per level of
// nesting, so a file of nested brackets could exhaust the stack before the
// parser fails. The files the system writes nest three levels per level of
// items and a handful of item levels deep.
constexpr int kMaxJsonNesting = 256;

// The deepest nesting of arrays and objects in the text, counted up to
// nLimit + 1. Brackets inside strings do not count.
int JsonNesting(const std::string& strText, int nLimit)
{
    int nDepth = 0;
    int nDeepest = 0;
    bool bInString = false;
    bool bEscaped = false;
    for (const char c : strText)
    {
        if (bInString)
        {
            if (bEscaped)
                bEscaped = false;
            else if (c == '\\')
                bEscaped = true;
            else if (c == '"')
                bInString = false;
            continue;
        }
        if (c == '"')
            bInString = true;
        else if (c == '[' || c == '{')
        {
            nDeepest = std::max(nDeepest, ++nDepth);
            if (nDeepest > nLimit)
                break;
        }
        else if ((c == ']' || c == '}') && nDepth > 0)
            --nDepth;
    }
    return nDeepest;
}

// Far beyond any configuration (a few hundred kilobytes), so that a device
// or a stray huge file cannot make the reader allocate without end.
constexpr size_t kMaxParamFileBytes = size_t(64) << 20;

// Whole file into strText; false with an error text in the JSON reader's
// form ("file: reason").
bool ReadFileText(const std::string& strFile, std::string& strText, std::string& strError)
{
    FILE* pFile = OpenRegularFileForRead(strFile);
    if (!pFile)
    {
        strError = strFile + ": cannot open file";
        return false;
    }
    char buffer[65536];
    size_t nRead = 0;
    while (strText.size() <= kMaxParamFileBytes &&
           (nRead = std::fread(buffer, 1, sizeof(buffer), pFile)) > 0)
        strText.append(buffer, nRead);
    const bool bReadError = std::ferror(pFile) != 0;
    std::fclose(pFile);
    if (bReadError)
        strError = strFile + ": cannot read file";
    else if (strText.size() > kMaxParamFileBytes)
        strError = strFile + ": larger than " + IntToText(kMaxParamFileBytes >> 20) + " MiB";
    return strError.empty();
}

bool ParseJsonFile(const std::string& strFile, ptree& doc, std::string& strError)
{
    std::string strText;
    if (!ReadFileText(strFile, strText, strError))
        return false;
    if (JsonNesting(strText, kMaxJsonNesting) > kMaxJsonNesting)
    {
        strError = strFile + ": nested deeper than " + IntToText(kMaxJsonNesting) + " levels";
        return false;
    }
    try
    {
        std::istringstream stream(strText);
        boost::property_tree::read_json(stream, doc);
    }
    catch (const boost::property_tree::json_parser_error& error)
    {
        strError =
            strFile + "(" + IntToText(static_cast<int64_t>(error.line())) + "): " + error.message();
        return false;
    }
    catch (const boost::property_tree::ptree_error& error)
    {
        strError = strFile + ": " + error.what();
        return false;
    }
    return true;
}

// Members are found by their literal name, never through a property_tree
// path, so a "." in a key is just a character.
const ptree* FindMember(const ptree& node, const std::string& strName)
{
    const auto it = node.find(strName);
    return it == node.not_found() ? nullptr : &it->second;
}

const std::string* MemberText(const ptree& node, const std::string& strName)
{
    const ptree* pMember = FindMember(node, strName);
    return pMember ? &pMember->data() : nullptr;
}

std::string TextOr(const ptree& node, const std::string& strName, const std::string& strDefault)
{
    const std::string* pText = MemberText(node, strName);
    return pText ? *pText : strDefault;
}

// The member's number; the default when it is absent or does not convert
// (the parsers leave the value alone then).
template <class T, class Parse>
T NumberOr(const ptree& node, const std::string& strName, T defaultValue, Parse parse)
{
    T value = defaultValue;
    if (const std::string* pText = MemberText(node, strName))
        parse(*pText, value);
    return value;
}

int32_t IntOr(const ptree& node, const std::string& strName, int32_t nDefault)
{
    return NumberOr(node, strName, nDefault, ParseWholeInt);
}

double DoubleOr(const ptree& node, const std::string& strName, double dDefault)
{
    return NumberOr(node, strName, dDefault, ParseWholeDouble);
}

// "integer" and "float": an array gives one value per element, anything else
// (a plain text, an empty array, no member) the member's own text as the
// single value; text that does not convert gives the missing value.
template <class T, class Parse>
void ReadNumberList(const ptree& props, const char* szName, std::vector<T>& values, T missing,
                    Parse parse)
{
    values.clear();
    auto convert = [&](const std::string& strText)
    {
        T value = missing;  // parse leaves it alone when the text does not convert
        parse(strText, value);
        values.push_back(value);
    };
    const ptree* pMember = FindMember(props, szName);
    if (pMember && !pMember->empty())
    {
        for (const auto& element : *pMember)
            convert(element.second.data());
    }
    else
        convert(pMember ? pMember->data() : std::string());
}

ptree& AddChildNode(ptree& node, const std::string& strName)
{
    return node.push_back(ptree::value_type(strName, ptree()))->second;
}

void AddText(ptree& node, const std::string& strName, const std::string& strText)
{
    AddChildNode(node, strName).data() = strText;
}

// An array of texts; an array element has an empty name. Property trees
// cannot hold an empty array: an empty list becomes an empty text, which
// reads back as one missing value.
template <class T, class Format>
void AddTextArray(ptree& node, const char* szName, const std::vector<T>& values, Format format)
{
    ptree& array = AddChildNode(node, szName);
    for (const T& value : values)
        AddText(array, std::string(), format(value));
}

// Digits of the file format: "%f" for the values, 17 significant digits
// (what survives a round trip of any double) for the range.
constexpr int kFloatValueDecimals = 6;
constexpr int kRangeDigits = 17;
}  // namespace

// ---- ParamItem ----

ParamItem::ParamItem(const ParamItem& other) : ParamItemFields(other)
{
    LinkDirectChildren();
}

ParamItem::ParamItem(ParamItem&& other) noexcept : ParamItemFields(std::move(other))
{
    LinkDirectChildren();
}

ParamItem& ParamItem::operator=(const ParamItem& other)
{
    // Through a copy: other may be one of this item's own descendants.
    ParamItem copy(other);
    return *this = std::move(copy);
}

ParamItem& ParamItem::operator=(ParamItem&& other) noexcept
{
    // Taken out first: other may be one of the sub-items this assignment
    // destroys.
    ParamItemFields taken(std::move(other));
    ParamItemFields::operator=(std::move(taken));
    LinkDirectChildren();
    return *this;
}

// The sub-items' own copies relinked their children already.
void ParamItem::LinkDirectChildren()
{
    for (ParamItem& child : SubItems)
        child.Parent = this;
}

void ParamItem::LinkChildren()
{
    for (ParamItem& child : SubItems)
    {
        child.Parent = this;
        child.LinkChildren();
    }
}

unsigned ParamItem::CurrentIndex() const
{
    if (!Parent || Inherit != kInheritSetMember)
        return 0;
    HV_ASSERT_AT(!Parent->nValues.empty(), "paramtree", __LINE__);
    if (Parent->nValues.empty())
        return 0;
    return static_cast<unsigned>(std::max(0, Parent->nValues.front()));
}

unsigned ParamItem::GetValueIndex(bool bGrow)
{
    unsigned nIndex = CurrentIndex();
    if (bGrow)
    {
        HV_ASSERT_AT(nIndex < kMaxGrownIndex, "paramtree", __LINE__);
        if (nIndex >= kMaxGrownIndex)
            nIndex = 0;
        WithCurrentList(*this,
                        [nIndex](auto& values)
                        {
                            if (values.size() <= nIndex)
                                values.resize(static_cast<size_t>(nIndex) + 1);
                        });
    }
    return nIndex;
}

bool ParamItem::GetInt(int32_t& nValue) const
{
    const unsigned nIndex = CurrentIndex();
    if (CurrentListOf(Type) != ValueList::Ints || nIndex >= nValues.size())
        return false;
    nValue = nValues[nIndex];
    return true;
}

bool ParamItem::GetDouble(double& dValue) const
{
    const unsigned nIndex = CurrentIndex();
    if (Type == ParamType::Int && nIndex < nValues.size())
        dValue = nValues[nIndex];
    else if (Type == ParamType::Float && nIndex < fValues.size())
        dValue = fValues[nIndex];
    else
        return false;
    return true;
}

bool ParamItem::GetStr(std::string& strValue) const
{
    const unsigned nIndex = CurrentIndex();
    size_t nChoice = 0;
    if (CurrentListOf(Type) == ValueList::Strs && nIndex < strValues.size())
        strValue = strValues[nIndex];
    else if (Type == ParamType::List && ChoiceAt(*this, nIndex, nChoice))
        strValue = strValues[nChoice];
    else
        return false;
    return true;
}

bool ParamItem::SetInt(int32_t nValue)
{
    const unsigned nIndex = CurrentIndex();
    if (CurrentListOf(Type) != ValueList::Ints || nIndex >= nValues.size())
        return false;
    nValues[nIndex] = nValue;
    return true;
}

bool ParamItem::SetDouble(double dValue)
{
    const unsigned nIndex = CurrentIndex();
    if (Type == ParamType::Int && nIndex < nValues.size())
    {
        // Casting NaN or a value beyond 32 bits would be undefined.
        HV_ASSERT_AT(TruncatesToInt32(dValue), "paramtree", __LINE__);
        if (!TruncatesToInt32(dValue))
            return false;
        nValues[nIndex] = static_cast<int32_t>(dValue);
    }
    else if (Type == ParamType::Float && nIndex < fValues.size())
        fValues[nIndex] = dValue;
    else
        return false;
    return true;
}

bool ParamItem::SetStr(const std::string& strValue)
{
    const unsigned nIndex = CurrentIndex();
    size_t nChoice = 0;
    if (CurrentListOf(Type) == ValueList::Strs && nIndex < strValues.size())
        strValues[nIndex] = strValue;
    else if (Type == ParamType::List && ChoiceAt(*this, nIndex, nChoice))
        strValues[nChoice] = strValue;
    else
        return false;
    return true;
}

bool ParamItem::SetStrValues(const std::vector<std::string>& values)
{
    if (!ListsOf(Type).bStrs)
        return false;
    strValues = values;
    return true;
}

bool ParamItem::FirstChildIsMember() const
{
    return !SubItems.empty() && SubItems.front().Inherit == kInheritSetMember;
}

bool ParamItem::IsSet() const
{
    return Type == ParamType::List && FirstChildIsMember();
}

bool ParamItem::IsSetIntegrity() const
{
    if (!FirstChildIsMember())
        return false;
    const size_t nEntries = strValues.size();
    for (const ParamItem& child : SubItems)
    {
        if (child.Inherit != kInheritSetMember)
            continue;
        if (!IsSetMemberType(child.Type))
        {
            std::cout << "IsSetIntegrity"
                      << " Item Type error" << std::endl;
            return false;
        }
        const size_t nSize = CurrentListSize(child);
        if (nSize != nEntries)
        {
            std::cout << "IsSetIntegrity" << Desc << " child size : " << nSize << " set size "
                      << nEntries << std::endl;
            return false;
        }
    }
    return true;
}

bool ParamItem::IsValidSet() const
{
    return Type == ParamType::List && IsSetIntegrity();
}

bool ParamItem::IsSetEditable(int32_t nPrior) const
{
    if (!IsSet())
    {
        std::cout << "IsSetEditable"
                  << " : Error, not set" << std::endl;
        return false;
    }
    int32_t nNeeded = 0;
    for (const ParamItem& child : SubItems)
    {
        if (child.Inherit == kInheritSetMember)
            nNeeded = std::max(nNeeded, child.Prior);
    }
    return nPrior >= nNeeded;
}

bool ParamItem::AppendSetEntry(unsigned nEntry, const std::string& strName)
{
    if (!FirstChildIsMember() || !IsSetIntegrity() || nEntry >= strValues.size())
        return false;
    strValues.push_back(strName);
    for (ParamItem& child : SubItems)
    {
        if (child.Inherit != kInheritSetMember)
            continue;
        WithCurrentList(child,
                        [nEntry](auto& values)
                        {
                            auto value = values[nEntry];
                            values.push_back(std::move(value));
                        });
    }
    return true;
}

bool ParamItem::CopySetEntry(unsigned nEntry, const std::string& strName)
{
    return Type == ParamType::List && AppendSetEntry(nEntry, strName);
}

bool ParamItem::CopySetEntryByName(const std::string& strSource, const std::string& strName)
{
    if (Type != ParamType::List)
        return false;
    const std::optional<size_t> nEntry = FindEntry(strValues, strSource);
    return nEntry && AppendSetEntry(static_cast<unsigned>(*nEntry), strName);
}

bool ParamItem::RemoveSetEntryAt(int32_t nEntry)
{
    if (!FirstChildIsMember() || nEntry < 0 || !IsSetIntegrity())
        return false;
    const auto nAt = static_cast<size_t>(nEntry);
    if (strValues.size() < 2 || nAt >= strValues.size())
        return false;
    strValues.erase(strValues.begin() + nAt);
    for (ParamItem& child : SubItems)
    {
        if (child.Inherit != kInheritSetMember)
            continue;
        WithCurrentList(child, [nAt](auto& values) { values.erase(values.begin() + nAt); });
    }
    return true;
}

bool ParamItem::RemoveSetEntry(int32_t nEntry)
{
    return Type == ParamType::List && RemoveSetEntryAt(nEntry);
}

bool ParamItem::RemoveSetEntryByName(const std::string& strName)
{
    if (Type != ParamType::List)
        return false;
    const std::optional<size_t> nEntry = FindEntry(strValues, strName);
    return nEntry && RemoveSetEntryAt(static_cast<int32_t>(*nEntry));
}

ParamItem* ParamItem::FindByDesc(const std::string& strDesc)
{
    if (Desc == strDesc)
        return this;
    for (ParamItem& child : SubItems)
    {
        if (ParamItem* pFound = child.FindByDesc(strDesc))
            return pFound;
    }
    return nullptr;
}

ParamItem* ParamItem::GetRootItem()
{
    return SelfOrAncestorOfType(this, ParamType::Root);
}

ParamItem* ParamItem::GetTabItem()
{
    return SelfOrAncestorOfType(this, ParamType::Tab);
}

void ParamItem::ReadJson(const ptree& node)
{
    // An object without members: an empty key and every default.
    static const ptree kNoProperties;
    const ptree* pProps = &kNoProperties;
    Key.clear();
    if (!node.empty())
    {
        Key = node.front().first;
        pProps = &node.front().second;
    }
    const ptree& props = *pProps;

    Desc = TextOr(props, "Desc", " ");
    Tip = TextOr(props, "Tip", std::string());
    Hyperlink = TextOr(props, "Hyperlink", std::string());
    Type = static_cast<ParamType>(IntOr(props, "Type", static_cast<int32_t>(kParamTypeNone)));
    Prior = IntOr(props, "Prior", 0);
    Inherit = IntOr(props, "Inherit", 0);
    Link = IntOr(props, "Link", 1) != 0;
    Ver = IntOr(props, "Ver", 0);

    // Lists the type does not carry keep what the item held.
    const TypeLists lists = ListsOf(Type);
    if (lists.bInts)
        ReadNumberList(props, "integer", nValues, kNoIntValue, ParseWholeInt);
    if (lists.bFloats)
        ReadNumberList(props, "float", fValues, kNoFloatValue, ParseWholeDouble);
    if (lists.bStrs)
    {
        strValues.clear();
        if (const ptree* pStrs = FindMember(props, "str"))
        {
            for (const auto& element : *pStrs)
                strValues.push_back(element.second.data());
        }
    }
    if (lists.bRange)
    {
        const ptree* pRange = FindMember(props, "Range");
        Range = ParamRange();
        if (pRange)
        {
            Range.Min = DoubleOr(*pRange, "min", Range.Min);
            Range.Max = DoubleOr(*pRange, "max", Range.Max);
        }
    }
    // clang-format off
    HV_ASSERT_AT(Type!=ParamType::List || !nValues.empty(), "paramtree", __LINE__);
    // clang-format on

    SubItems.clear();
    if (node.empty())
        return;
    // "SubItems" is looked for after the key member, so that even an item
    // whose key is "SubItems" keeps its properties apart from its children.
    for (auto it = std::next(node.begin()); it != node.end(); ++it)
    {
        if (it->first != "SubItems")
            continue;
        for (const auto& element : it->second)
        {
            ParamItem& child = SubItems.emplace_back();
            child.ReadJson(element.second);
            child.Parent = this;
        }
        break;
    }
}

void ParamItem::WriteJson(ptree& node) const
{
    // Property trees copy what is pushed into them, so every node is added
    // empty and filled in place.
    ptree& props = AddChildNode(node, Key);
    AddText(props, "Desc", Desc);
    AddText(props, "Tip", Tip);
    if (!Hyperlink.empty())
        AddText(props, "Hyperlink", Hyperlink);
    AddText(props, "Type", IntToText(static_cast<int32_t>(Type)));
    AddText(props, "Prior", IntToText(Prior));
    AddText(props, "Inherit", IntToText(Inherit));
    AddText(props, "Link", Link ? "1" : "0");
    if (Type == ParamType::Root)
        AddText(props, "Ver", IntToText(Ver));
    const TypeLists lists = ListsOf(Type);
    if (lists.bInts)
        AddTextArray(props, "integer", nValues, IntToText);
    if (lists.bFloats)
    {
        AddTextArray(props, "float", fValues,
                     [](double dValue) { return FixedToText(dValue, kFloatValueDecimals); });
    }
    if (lists.bRange && Range.Exists())
    {
        ptree& range = AddChildNode(props, "Range");
        AddText(range, "min", DoubleToText(Range.Min, kRangeDigits));
        AddText(range, "max", DoubleToText(Range.Max, kRangeDigits));
    }
    if (lists.bStrs && !strValues.empty())
        AddTextArray(props, "str", strValues, [](const std::string& strValue) { return strValue; });

    if (SubItems.empty())
        return;
    ptree& children = AddChildNode(node, "SubItems");
    for (const ParamItem& child : SubItems)
        child.WriteJson(AddChildNode(children, std::string()));
}

// ---- ParamTree ----

ParamTree::ParamTree(const ParamTree& p) : m_Root(p.m_Root)
{
    DetachSections();
}

void ParamTree::DetachSections()
{
    for (auto& section : m_Root)
        section.second.Parent = nullptr;
}

void ParamTree::LinkParents()
{
    for (auto& section : m_Root)
    {
        section.second.Parent = nullptr;
        section.second.LinkChildren();
    }
}

void ParamTree::ForEachItem(ParamItem* pStart, const std::function<void(ParamItem&)>& visitor)
{
    if (pStart)
    {
        VisitPreOrder(*pStart, visitor);
        return;
    }
    for (auto& section : m_Root)
        VisitPreOrder(section.second, visitor);
}

void ParamTree::BuildItemVec(std::vector<ParamItem*>& items, ParamItem* pStart)
{
    ForEachItem(pStart, [&items](ParamItem& item) { items.push_back(&item); });
}

void ParamTree::BuildIndex(ParamItemIndex& index)
{
    IndexSections(m_Root, index);
}

ParamItem* ParamTree::FindItem(const std::string& strName)
{
    const ParamItemIndex& index = ItemIndex();
    const auto it = index.find(strName);
    return it == index.end() ? nullptr : it->second;
}

namespace
{
void MergeItemValues(const ParamItem& source, ParamItem& dest, bool bOnlyLinked, bool bCopyLink)
{
    if (bOnlyLinked && !dest.Link)
        return;
    dest.Ver = source.Ver;
    dest.nValues = source.nValues;
    dest.fValues = source.fValues;
    dest.strValues = source.strValues;
    if (bCopyLink)
        dest.Link = source.Link;
}

// Stamps of kept indexes: unique across all trees, so that a tree made
// where a dropped one lay is never taken for it.
std::atomic<uint64_t> s_nLastIndexStamp{0};
}  // namespace

const ParamItemIndex& ParamTree::ItemIndex()
{
    if (m_ItemIndex.empty())
    {
        BuildIndex(m_ItemIndex);
        m_nIndexStamp = ++s_nLastIndexStamp;
    }
    return m_ItemIndex;
}

void ParamTree::MergeValues(const ParamTree& src, bool bOnlyLinked, bool bCopyLink)
{
    ConstItemIndex sourceIndex;
    IndexSections(src.m_Root, sourceIndex);
    ParamItemIndex destIndex;
    BuildIndex(destIndex);
    ForEachCommonName(sourceIndex, destIndex,
                      [&](const ParamItem& source, ParamItem& dest)
                      { MergeItemValues(source, dest, bOnlyLinked, bCopyLink); });
}

void ParamTree::MergeValuesByKeptIndex(ParamTree& src, bool bOnlyLinked, bool bCopyLink)
{
    if (&src == this)
        return;
    // Both indexes first: a rebuild gives its tree a new stamp.
    const ParamItemIndex& sourceIndex = src.ItemIndex();
    const ParamItemIndex& ownIndex = ItemIndex();
    MergePlan& plan = m_MergePlan;
    if (plan.pSource != &src || plan.nSourceStamp != src.m_nIndexStamp ||
        plan.nOwnStamp != m_nIndexStamp)
    {
        plan.pairs.clear();
        ForEachCommonName(sourceIndex, ownIndex,
                          [&plan](const ParamItem& source, ParamItem& dest)
                          { plan.pairs.emplace_back(&source, &dest); });
        plan.pSource = &src;
        plan.nSourceStamp = src.m_nIndexStamp;
        plan.nOwnStamp = m_nIndexStamp;
    }
    for (const auto& [pSource, pDest] : plan.pairs)
        MergeItemValues(*pSource, *pDest, bOnlyLinked, bCopyLink);
}

int32_t ParamTree::MergeItems(const ParamTree& src)
{
    ConstItemIndex sourceIndex;
    IndexSections(src.m_Root, sourceIndex);
    ParamItemIndex destIndex;
    BuildIndex(destIndex);
    int32_t nAdded = 0;
    ForEachCommonName(
        sourceIndex, destIndex,
        [&](const ParamItem& source, ParamItem& dest)
        {
            if (dest.IsSet() && source.IsSet() && dest.IsSetIntegrity() && source.IsSetIntegrity())
                nAdded += AddMissingEntries(source, dest);
        });
    return nAdded;
}

bool ParamTree::CopySections(int32_t nMask, ParamTree& dest) const
{
    bool bMatched = false;
    for (const auto& [nSection, top] : m_Root)
    {
        if ((nSection & nMask) == 0)
            continue;
        bMatched = true;
        dest.m_Root.try_emplace(nSection, top);  // a section dest holds stays its own
    }
    // The index would not know the new sections' items.
    dest.m_ItemIndex.clear();
    dest.LinkParents();
    return bMatched;
}

int32_t ParamTree::ReadFile(const std::string& strFile)
{
    ptree doc;
    std::string strError;
    if (!ParseJsonFile(strFile, doc, strError))
    {
        std::cout << "Read Param from JSON file, error:" << strError << std::endl;
        return kParamFileError;
    }
    // Reading replaces sub-items the index points at.
    m_ItemIndex.clear();
    for (const auto& member : doc)
        m_Root[ParseIntPrefix(member.first)].ReadJson(member.second);
    // Built only for its report of repeated descriptions.
    ParamItemIndex check;
    BuildIndex(check);
    return static_cast<int32_t>(std::min<size_t>(doc.size(), INT32_MAX));
}

int32_t ParamTree::WriteFile(const std::string& strFile) const
{
    ptree doc;
    for (const auto& [nSection, top] : m_Root)
        top.WriteJson(AddChildNode(doc, IntToText(nSection)));
    std::ostringstream text;
    std::string strError;
    try
    {
        boost::property_tree::write_json(text, doc, true);
    }
    catch (const boost::property_tree::ptree_error& error)
    {
        strError = strFile + ": " + error.what();
    }
    if (strError.empty())
    {
        SafeFileWriter writer(strFile);
        if (!writer.IsOpen())
            strError = strFile + ": cannot open file";
        else if (!writer.Write(text.str()) || !writer.Commit())
            strError = strFile + ": write error";
    }
    if (strError.empty())
        return 0;
    std::cout << "Write param tree to file, Error: " << strError << std::endl;
    return kParamFileError;
}
