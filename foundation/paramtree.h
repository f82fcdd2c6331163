#pragma once

// The parameter tree: numbered sections, each a tree of typed parameter items
// that are found by their description text, read and written through typed
// getters with a caller's default, merged from tree to tree and stored in
// JSON ".conf" files.
//
// Items hold raw pointers to their parent and the name index holds raw
// pointers to items, so an item never moves while it is in a tree: sub-items
// live in a std::list and sections in a std::map, whose elements keep their
// addresses. Copying or moving an item or a tree relinks the parents into
// the copy.
//
// A tree takes no lock. A lookup by name builds the index on first use and so
// writes to the tree: readers and writers of one tree must not run at once.

#include <boost/property_tree/ptree_fwd.hpp>
#include <cstdint>
#include <functional>
#include <iostream>
#include <list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "foundation/assertreport.h"

enum class ParamType : int32_t
{
    Root = 0,  // root item of a configuration; carries the configuration's version
    Tab = 1,   // a page that groups items
    Int = 2,
    Float = 3,
    Check = 4,  // on/off, held as an integer
    Str = 5,
    List = 6,  // a choice: the integer indexes the item's strings
    FileName = 7,
    Text = 8,
    Group = 9,  // an integer and strings
    Label = 10,
};

// The type of a fresh item, which carries no values.
constexpr ParamType kParamTypeNone = static_cast<ParamType>(-1);

// The Inherit value that makes a child of a List a member of an item set.
constexpr int32_t kInheritSetMember = 5;

// The values a fresh item holds, and what a file's missing or unreadable
// numbers read as.
constexpr int32_t kNoIntValue = -1;
constexpr double kNoFloatValue = -10000000000.0;

// ReadFile and WriteFile: the file could not be opened, parsed or written.
constexpr int32_t kParamFileError = -1;

// Allowed range of an Int or Float item; there is one only when Max > Min.
struct ParamRange
{
    double Min = -1.0;
    double Max = -1.0;
    bool Exists() const { return Max > Min; }
};

class ParamItem;

// The fields of one parameter, each with a fresh item's value. ParamItem adds
// the operations and keeps the sub-items' Parent links right when an item is
// copied or moved.
struct ParamItemFields
{
    std::string Key;   // the name the item is stored under in a file
    std::string Desc;  // the name the item is found by in the tree
    std::string Tip;
    std::string Hyperlink;
    int32_t Ver = 100;  // meaningful on Root items: the configuration's version
    ParamType Type = kParamTypeNone;
    // One value per set entry for set members; a List's first integer is its
    // selected index.
    std::vector<int32_t> nValues{kNoIntValue};
    std::vector<double> fValues{kNoFloatValue};
    // A List's choices; for a set's List, the names of the set entries.
    std::vector<std::string> strValues;
    ParamRange Range;
    int32_t Prior = 3;              // the user level from which the item may be edited
    int32_t Inherit = 0;            // kInheritSetMember marks a set member
    std::list<ParamItem> SubItems;  // owned, in order
    ParamItem* Parent = nullptr;    // the item whose SubItems hold this one; null on top
    bool Link = true;               // selects the items whose values follow another tree
};

// One parameter. A List whose first child has Inherit kInheritSetMember is an
// item set: its strings name the entries (variants), its first integer selects
// the current one, and every member child holds one value per entry, so that
// the members' getters and setters work on the selected entry's values.
class ParamItem : public ParamItemFields
{
public:
    ParamItem() = default;
    // A copy holds deep copies of the sub-items, linked to the copy. Its own
    // Parent is the original's, as every other field, so a copied set member
    // reads its set's selection for as long as that set exists.
    ParamItem(const ParamItem& other);
    ParamItem(ParamItem&& other) noexcept;
    ParamItem& operator=(const ParamItem& other);
    ParamItem& operator=(ParamItem&& other) noexcept;
    ~ParamItem() = default;

    // The index of the current value: for a set member the set's selected
    // entry (a negative selection counts as 0), else 0. With bGrow the value
    // list of the item's type is lengthened with zero values to hold it; a
    // selection too far out to grow to (65536 or more) is reported and
    // counts as 0 then.
    unsigned GetValueIndex(bool bGrow);

    // The current value. False, with the out value untouched, for a type that
    // carries no such value or when the current index lies outside the list.
    // Integers: Int, Check, List, Group. Doubles: Int and Float. Strings: Str,
    // FileName, Text and, for a List, the text of the selected choice (a
    // negative choice counts as 0).
    bool GetInt(int32_t& nValue) const;
    bool GetDouble(double& dValue) const;
    bool GetStr(std::string& strValue) const;
    // Writes the current value under the same rules; false writes nothing. An
    // Int takes a double truncated toward zero, and refuses (with a report)
    // NaN and values outside 32 bits. A List's SetStr renames its selected
    // choice.
    bool SetInt(int32_t nValue);
    bool SetDouble(double dValue);
    bool SetStr(const std::string& strValue);
    // Replaces the strings of Str, List, FileName, Text and Group items.
    bool SetStrValues(const std::vector<std::string>& values);

    // A List whose first child is a set member.
    bool IsSet() const;
    // The first child is a member and every member is an Int, Float, Str or
    // List holding one value per entry; prints what is wrong otherwise.
    bool IsSetIntegrity() const;
    bool IsValidSet() const;  // IsSetIntegrity of a List
    // For a set: nPrior is not below any member's Prior (nor below 0).
    bool IsSetEditable(int32_t nPrior) const;

    // Adds an entry named strName whose member values copy entry nEntry's.
    bool AppendSetEntry(unsigned nEntry, const std::string& strName);
    bool CopySetEntry(unsigned nEntry, const std::string& strName);  // on a List
    bool CopySetEntryByName(const std::string& strSource, const std::string& strName);
    // Removes an entry from the names and every member; a set keeps at least
    // one entry. The selection is left to the caller.
    bool RemoveSetEntryAt(int32_t nEntry);
    bool RemoveSetEntry(int32_t nEntry);  // on a List
    bool RemoveSetEntryByName(const std::string& strName);

    // This item or the first descendant, depth first, whose Desc is strDesc.
    ParamItem* FindByDesc(const std::string& strDesc);
    // This item or its nearest ancestor of type Root, or Tab; null if none.
    ParamItem* GetRootItem();
    ParamItem* GetTabItem();
    // Sets the Parent of every descendant to the item that holds it.
    void LinkChildren();

    // Fills the item and its sub-items from a ".conf" item object: the key
    // is the object's first member, its properties that member's value, and
    // the sub-items (replacing the old ones) the "SubItems" array. Pointers
    // to the old sub-items, an index's included, go stale.
    void ReadJson(const boost::property_tree::ptree& node);
    // Adds the item's key member with its properties and, when it has
    // sub-items, "SubItems" to node.
    void WriteJson(boost::property_tree::ptree& node) const;

private:
    unsigned CurrentIndex() const;
    bool FirstChildIsMember() const;
    void LinkDirectChildren();
};

// Description text to item. Never owning: valid while the items exist.
using ParamItemIndex = std::map<std::string, ParamItem*>;

class ParamTree
{
public:
    // The sections by number; numbers are bit values, so that a mask selects
    // several at once. Each section is one top item with a null Parent.
    std::map<int32_t, ParamItem> m_Root;
    // Built by the first lookup by name and kept; whoever adds or removes
    // items in m_Root directly must clear it.
    ParamItemIndex m_ItemIndex;

    ParamTree() = default;
    // Deep copies with their parents relinked; the index starts empty.
    ParamTree(const ParamTree& p);
    ParamTree& operator=(const ParamTree& p);
    ParamTree(ParamTree&& p) = default;
    ParamTree& operator=(ParamTree&& p) = default;

    // Sets every section's Parent links (the top items' to null).
    void LinkParents();
    // Appends pStart and its descendants in pre-order, or with null every
    // section's items in ascending section number; items is not cleared.
    void BuildItemVec(std::vector<ParamItem*>& items, ParamItem* pStart);
    // Visits in the same order as BuildItemVec.
    void ForEachItem(ParamItem* pStart, const std::function<void(ParamItem&)>& visitor);

    // The item whose Desc is strName (byte for byte), or null. Builds the
    // index first when it is empty.
    ParamItem* FindItem(const std::string& strName);
    // Clears index and enters every item with a non-empty Desc, the first of
    // each description; repeated descriptions are printed.
    void BuildIndex(ParamItemIndex& index);
    // m_ItemIndex, built first when it is empty.
    const ParamItemIndex& ItemIndex();

    // The named item's current value, or the default after a message when
    // the item is missing (also reported as "item") or has no such value.
    int32_t GetIntValue(const std::string& strName, int32_t nDefault);
    double GetDoubleValue(const std::string& strName, double dDefault);
    std::string GetStrValue(const std::string& strName, const std::string& strDefault);
    // The item's setter; a missing item is reported as "item" and gives false.
    bool SetIntValue(const std::string& strName, int32_t nValue);
    bool SetDoubleValue(const std::string& strName, double dValue);

    // Every item of this tree named like a source item takes the source's
    // Ver and value lists (and with bCopyLink its Link); with bOnlyLinked
    // only items whose Link is set. Structure and texts stay.
    void MergeValues(const ParamTree& src, bool bOnlyLinked, bool bCopyLink);
    // The same merge through both trees' kept indexes (built when empty), so
    // that one source merged into many trees is indexed once, and a tree
    // merged again from the same source, neither index rebuilt since, walks
    // the item pairs it found the last time. Merging a tree into itself does
    // nothing.
    void MergeValuesByKeptIndex(ParamTree& src, bool bOnlyLinked, bool bCopyLink);
    // Adds to each item set of this tree the entries of the like-named source
    // set that it lacks; every member gains one value per added entry (the
    // like-named, like-typed source member's, else its own first). Returns
    // the number of entries added.
    int32_t MergeItems(const ParamTree& src);
    // Copies into dest the sections whose number shares a bit with nMask and
    // that dest lacks, and clears dest's index. True when any section matched.
    bool CopySections(int32_t nMask, ParamTree& dest) const;

    // Reads a ".conf" file into the tree: each top-level member into the
    // section of its number, created when missing. The number of top-level
    // members (0 means nothing was read), or kParamFileError with the tree
    // unchanged. The name index is cleared.
    int32_t ReadFile(const std::string& strFile);
    // Writes all sections; 0, or kParamFileError with the old file kept.
    int32_t WriteFile(const std::string& strFile) const;

private:
    // The common-named (source, own) item pairs of the last merge by kept
    // index, valid while both kept indexes are the ones it was made from.
    struct MergePlan
    {
        const ParamTree* pSource = nullptr;
        uint64_t nSourceStamp = 0;
        uint64_t nOwnStamp = 0;
        std::vector<std::pair<const ParamItem*, ParamItem*>> pairs;
    };
    // A number no other build of a kept index had, set when m_ItemIndex is
    // built; 0 before the first build.
    uint64_t m_nIndexStamp = 0;
    MergePlan m_MergePlan;

    // After a copy of m_Root: each item's copy linked its own children
    // already, so only the top items' Parent (the source's) is set to null.
    void DetachSections();

    template <class T>
    T GetNamedValue(const std::string& strName, const T& defaultValue,
                    bool (ParamItem::*getter)(T&) const, const char* szFailure);
    template <class T>
    bool SetNamedValue(const std::string& strName, T value, bool (ParamItem::*setter)(T));
};

// The names later parts of the system use.
using CParamTree = ParamTree;
using CParamItem = ParamItem;

// Typed access by name and assignment live here, with the reports they raise.

inline ParamTree& ParamTree::operator=(const ParamTree& p)
{
    HV_ASSERT_AT(this != &p, "inc/paramtree", __LINE__);
    if (this == &p)
        return *this;
    m_ItemIndex.clear();
    m_MergePlan = MergePlan();
    m_Root = p.m_Root;
    DetachSections();
    return *this;
}

template <class T>
T ParamTree::GetNamedValue(const std::string& strName, const T& defaultValue,
                           bool (ParamItem::*getter)(T&) const, const char* szFailure)
{
    const ParamItem* item = FindItem(strName);
    if (!item)
    {
        std::cout << "Can't find item: " << strName << std::endl;
        HV_ASSERT_AT(item, "inc/paramtree", __LINE__);
    }
    T value{};
    if (item && (item->*getter)(value))
        return value;
    std::cout << szFailure << strName << std::endl;
    return defaultValue;
}

template <class T>
bool ParamTree::SetNamedValue(const std::string& strName, T value, bool (ParamItem::*setter)(T))
{
    ParamItem* item = FindItem(strName);
    HV_ASSERT_AT(item, "inc/paramtree", __LINE__);
    return item && (item->*setter)(value);
}

inline int32_t ParamTree::GetIntValue(const std::string& strName, int32_t nDefault)
{
    return GetNamedValue(strName, nDefault, &ParamItem::GetInt, " *** Can't find int parameter: ");
}

inline double ParamTree::GetDoubleValue(const std::string& strName, double dDefault)
{
    return GetNamedValue(strName, dDefault, &ParamItem::GetDouble,
                         " *** Can't find double parameter: ");
}

inline std::string ParamTree::GetStrValue(const std::string& strName, const std::string& strDefault)
{
    return GetNamedValue(strName, strDefault, &ParamItem::GetStr,
                         " *** Can't find str parameter: ");
}

inline bool ParamTree::SetIntValue(const std::string& strName, int32_t nValue)
{
    return SetNamedValue(strName, nValue, &ParamItem::SetInt);
}

inline bool ParamTree::SetDoubleValue(const std::string& strName, double dValue)
{
    return SetNamedValue(strName, dValue, &ParamItem::SetDouble);
}
