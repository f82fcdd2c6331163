/*
 * Exercises parameter trees through lookups, setters, item sets, copies, moves, walks, merges and
 * section copies. Trees are built by hand from the fixture helpers, changed through the tree or
 * its items, then read back by description or compared item by item. Much of it turns on two
 * pieces of shared state: each item's Parent link, through which a set member finds its selected
 * entry, and the tree's index, which the first lookup builds and which must be dropped when the
 * structure changes. Expected failures are checked through captured stdout and through
 * AssertRecorder, so a capture or a recorder has to start before the call it observes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "foundation/paramtree.h"
#include "tests/foundation/paramtree_fixtures.h"
#include "tests/support/assert_recorder.h"

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace
{
// One item of every kind the typed lookups meet.
ParamTree MakeLookupTree()
{
    ParamTree tree;
    ParamItem check = MakeItem("C", "C", ParamType::Check);
    check.nValues = {1};
    ParamItem str = MakeItem("S", "S", ParamType::Str);
    str.strValues = {"abc"};
    ParamItem group = MakeItem("G", "G", ParamType::Group);
    group.nValues = {1};
    group.strValues = {"x", "y"};
    ParamItem fileName = MakeItem("FN", "FN", ParamType::FileName);
    fileName.strValues = {"a.stl"};
    AddSection(tree, 1,
               {MakeInt("I", {7}), MakeFloat("F", {2.5}), check, str, group, fileName,
                MakeItem("T", "T", ParamType::Text), MakeItem("Lab", "Lab", ParamType::Label),
                MakeList("L", {"off", "on"}, {1}), MakeList("LNeg", {"off", "on"}, {-2}),
                MakeList("LPast", {"off", "on"}, {5})});
    return tree;
}

enum class Kind
{
    Int,
    Double,
    Str
};

struct LookupCase
{
    const char* szName;
    Kind kind;
    const char* szExpected;  // the value as text; "default" for the caller's default
};

// None of the defaults may occur as a value in the lookup tree. Lookup recognises a failed read
// only by getting the default back, so an item that really held -99 would be taken for a miss.
constexpr int32_t kIntDefault = -99;
constexpr double kDoubleDefault = -99.5;
const std::string kStrDefault = "dflt";

// Turns the three typed getters into one text result, so that a single table can hold int, double
// and string expectations side by side.
std::string Lookup(ParamTree& tree, const LookupCase& c)
{
    switch (c.kind)
    {
        case Kind::Int:
        {
            const int32_t n = tree.GetIntValue(c.szName, kIntDefault);
            return n == kIntDefault ? "default" : std::to_string(n);
        }
        case Kind::Double:
        {
            const double d = tree.GetDoubleValue(c.szName, kDoubleDefault);
            // PrintToString gives the short form the table uses, "7" and "2.5"; std::to_string
            // would give "7.000000".
            return d == kDoubleDefault ? "default" : testing::PrintToString(d);
        }
        case Kind::Str:
        {
            const std::string s = tree.GetStrValue(c.szName, kStrDefault);
            return s == kStrDefault ? "default" : s;
        }
    }
    // Reached only if kind is none of the enumerators, since each case above returns.
    return {};
}

// The texts are compared exactly, including the leading space and the space after the colon, to
// which the caller adds the item's name and a newline.
const char* FailureText(Kind kind)
{
    switch (kind)
    {
        case Kind::Int:
            return " *** Can't find int parameter: ";
        case Kind::Double:
            return " *** Can't find double parameter: ";
        case Kind::Str:
            return " *** Can't find str parameter: ";
    }
    return "";
}
}  // namespace

TEST(ParamTree, TypedLookupsGiveTheValueOrTheDefaultWithAMessage)
{
    // An Int reads as a double too, but a Float never reads as an int and nothing numeric turns
    // into a string. A List answers twice: its selection as int 1 and the chosen text "on". A
    // Group gives its int but no string, although it holds two.
    const LookupCase cases[] = {
        {"I", Kind::Int, "7"},           {"I", Kind::Double, "7"},
        {"I", Kind::Str, "default"},     {"F", Kind::Int, "default"},
        {"F", Kind::Double, "2.5"},      {"C", Kind::Int, "1"},
        {"C", Kind::Double, "default"},  {"S", Kind::Str, "abc"},
        {"S", Kind::Int, "default"},     {"FN", Kind::Str, "a.stl"},
        {"T", Kind::Str, "default"},  // no string held
        {"L", Kind::Int, "1"},           {"L", Kind::Str, "on"},
        {"LNeg", Kind::Str, "off"},  // a negative choice counts as 0
        {"LPast", Kind::Str, "default"}, {"G", Kind::Int, "1"},
        {"G", Kind::Str, "default"},     {"Lab", Kind::Int, "default"},
    };
    ParamTree tree = MakeLookupTree();
    for (const LookupCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.szName) + " kind " + std::to_string(int(c.kind)));
        AssertRecorder recorder;
        CaptureStdout();
        EXPECT_EQ(Lookup(tree, c), c.szExpected);
        const std::string strOut = GetCapturedStdout();
        const bool bDefault = std::string(c.szExpected) == "default";
        // The items here exist, so a read of the wrong type prints just the one line of its getter
        // and raises no report. A successful read must print nothing.
        EXPECT_EQ(strOut, bDefault ? FailureText(c.kind) + std::string(c.szName) + "\n" : "");
        EXPECT_EQ(recorder.Total(), 0);
    }
}

TEST(ParamTree, MissingItemPrintsBothMessagesAndReportsItem)
{
    // The empty tree and the filled one have to behave alike. The loop variable is a copy, because
    // the elements of an initializer list are const and the lookups need a tree they can change.
    for (ParamTree tree : {ParamTree(), MakeLookupTree()})
    {
        AssertRecorder recorder;
        // A plain FindItem raises no report of its own: the total of 3 below is used up by the
        // three getters.
        EXPECT_EQ(tree.FindItem("nothing"), nullptr);
        CaptureStdout();
        EXPECT_EQ(tree.GetIntValue("nothing", 4), 4);
        EXPECT_EQ(tree.GetDoubleValue("nothing", 0.5), 0.5);
        EXPECT_EQ(tree.GetStrValue("nothing", "x"), "x");
        // Each getter first prints the general message for the missing item and then its typed
        // one, so three calls give six lines in this order.
        EXPECT_EQ(GetCapturedStdout(),
                  "Can't find item: nothing\n *** Can't find int parameter: nothing\n"
                  "Can't find item: nothing\n *** Can't find double parameter: nothing\n"
                  "Can't find item: nothing\n *** Can't find str parameter: nothing\n");
        ASSERT_EQ(recorder.Total(), 3);
        EXPECT_EQ(recorder.Count("item"), 3);
        EXPECT_EQ(recorder.Reports()[0].strFile, "inc/paramtree");

        // The setters report the missing item without a message.
        recorder.Clear();
        CaptureStdout();
        EXPECT_FALSE(tree.SetIntValue("nothing", 1));
        EXPECT_FALSE(tree.SetDoubleValue("nothing", 1.0));
        EXPECT_EQ(GetCapturedStdout(), "");
        EXPECT_EQ(recorder.Count("item"), 2);
    }
}

TEST(ParamTree, SettersWriteTheCurrentValueOfTheirType)
{
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    struct SetCase
    {
        const char* szName;
        double dValue;  // set with SetDoubleValue
        bool bResult;
        int32_t nExpected;  // the Int item's value afterwards
        int nReports;
    };
    // The range check applies to the truncated number, not to the raw double: 2147483647.9 becomes
    // 2147483647 and fits, while 2147483648.0 is one too large. At the lower end -2147483648.9
    // still fits, as it becomes -2147483648. That value is written as -2147483647 - 1 because
    // 2147483648 is no int literal.
    const SetCase cases[] = {
        {"I", 2.9, true, 2, 0},
        {"I", -2.9, true, -2, 0},  // truncated toward zero
        {"I", 2147483647.9, true, 2147483647, 0},
        {"I", -2147483648.9, true, -2147483647 - 1, 0},
        {"I", kNaN, false, 7, 1},  // refused, value kept
        {"I", 2147483648.0, false, 7, 1},
        {"I", -1e300, false, 7, 1},
        {"S", 1.0, false, 7, 0},  // no double to set
    };
    for (const SetCase& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(c.dValue));
        ParamTree tree = MakeLookupTree();
        AssertRecorder recorder;
        EXPECT_EQ(tree.SetDoubleValue(c.szName, c.dValue), c.bResult);
        EXPECT_EQ(tree.GetIntValue("I", 0), c.nExpected);
        EXPECT_EQ(recorder.Count("TruncatesToInt32(dValue)"), c.nReports);
    }

    ParamTree tree = MakeLookupTree();
    EXPECT_TRUE(tree.SetDoubleValue("F", 1.25));
    EXPECT_EQ(tree.GetDoubleValue("F", 0), 1.25);
    // The conversion works one way only: an Int accepts a double by truncation, but a Float
    // refuses an int.
    EXPECT_FALSE(tree.SetIntValue("F", 3));
    EXPECT_TRUE(tree.SetIntValue("L", 0));
    EXPECT_EQ(tree.GetStrValue("L", ""), "off");

    ParamItem& list = *tree.FindItem("L");
    EXPECT_TRUE(list.SetStr("aus"));  // renames the selected choice
    EXPECT_EQ(list.strValues, (std::vector<std::string>{"aus", "on"}));
    // Selection 5 points past the two choices, so there is no current string to rename and the
    // call fails.
    EXPECT_FALSE(tree.FindItem("LPast")->SetStr("x"));
    EXPECT_TRUE(tree.FindItem("S")->SetStr("new"));
    EXPECT_EQ(tree.GetStrValue("S", ""), "new");
    EXPECT_FALSE(tree.FindItem("T")->SetStr("x"));  // no current string to replace
    EXPECT_FALSE(tree.FindItem("I")->SetStrValues({"a"}));
    // SetStrValues replaces the whole vector and is open to a Group, though GetStrValue gives no
    // string for one. The Int above refuses it.
    EXPECT_TRUE(tree.FindItem("G")->SetStrValues({"a"}));
    EXPECT_EQ(tree.FindItem("G")->strValues, std::vector<std::string>{"a"});
}

TEST(ParamItem, SetMemberReadsTheEntryTheSetSelects)
{
    ParamItem set = MakeList("Set", {"A", "B"}, {1});
    // The reference is used after another child has been added, so SubItems has to keep its
    // elements in place while it grows.
    ParamItem& member = AddChild(set, AsMember(MakeInt("Count", {10, 20})));
    ParamItem& plain = AddChild(set, MakeInt("Plain", {5, 6}));  // not a member: index 0
    int32_t n = 0;

    // A member takes the set's selection as the index into its own values: 1 gives 20 and 0 gives
    // 10. A negative selection counts as 0, and 3 lies past the two values, so the read fails.
    const struct
    {
        int32_t nSelected;
        bool bFound;
        int32_t nValue;
    } cases[] = {{1, true, 20}, {0, true, 10}, {-2, true, 10}, {3, false, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.nSelected);
        set.nValues = {c.nSelected};
        // Reset for each row so that the failing one shows that GetInt leaves its output
        // untouched.
        n = 0;
        EXPECT_EQ(member.GetInt(n), c.bFound);
        EXPECT_EQ(n, c.nValue);
        EXPECT_TRUE(plain.GetInt(n));
        EXPECT_EQ(n, 5);
    }
    set.nValues = {3};
    // Writing follows the same index as reading: selection 3 has no value to overwrite, and the
    // write must not create one. With selection 1 it replaces the 20.
    EXPECT_FALSE(member.SetInt(99));
    set.nValues = {1};
    EXPECT_TRUE(member.SetInt(99));
    EXPECT_EQ(member.nValues, (std::vector<int32_t>{10, 99}));

    // Growing makes the selected entry's value exist, with a zero value.
    set.nValues = {3};
    // Index 3 needs four values, so two zeros are added behind 10 and 99. Only the true argument
    // allows this growth.
    EXPECT_EQ(member.GetValueIndex(true), 3u);
    EXPECT_EQ(member.nValues, (std::vector<int32_t>{10, 99, 0, 0}));

    AssertRecorder recorder;
    // A selection from a broken file is no size to grow to: it counts as 0.
    set.nValues = {2000000000};
    // The refused growth leaves the four values as they are and is reported once. Without the
    // limit, one bad number read from a file would ask for two billion values.
    EXPECT_EQ(member.GetValueIndex(true), 0u);
    EXPECT_EQ(member.nValues.size(), 4u);
    EXPECT_EQ(recorder.Count("nIndex < kMaxGrownIndex"), 1);
    EXPECT_EQ(member.GetValueIndex(false), 2000000000u);  // the getters still fail
    EXPECT_FALSE(member.GetInt(n));

    recorder.Clear();
    // A set without any selection gives its members index 0 and a report, so reading the parent's
    // first value must come after a check for an empty vector.
    set.nValues.clear();
    EXPECT_EQ(member.GetValueIndex(false), 0u);
    ASSERT_EQ(recorder.Count("!Parent->nValues.empty()"), 1);
    EXPECT_EQ(recorder.Reports()[0].strFile, "paramtree");
}

TEST(ParamItem, ItemSetExampleSelectCopyAndRemoveEntries)
{
    ParamTree tree;
    // The set is copied and moved on its way into the section. Its members can still find the
    // selection only because the item copy and move point the children's Parent at the new holder.
    AddSection(tree, 1, {MakeExampleSet()});
    ParamItem& set = *tree.FindItem("Quality");
    EXPECT_TRUE(set.IsSet());
    EXPECT_TRUE(set.IsValidSet());
    EXPECT_DOUBLE_EQ(tree.GetDoubleValue("Layer Height", 0), 0.3);
    EXPECT_EQ(tree.GetStrValue("Fan", ""), "on");

    set.nValues = {0};
    EXPECT_DOUBLE_EQ(tree.GetDoubleValue("Layer Height", 0), 0.2);
    EXPECT_EQ(tree.GetStrValue("Fan", ""), "off");

    // Copying entry 0 appends the name to the set and, to each member, that member's own value at
    // index 0: 0.2 for the height and 0 for the fan. Names and member values must stay equally
    // long.
    ASSERT_TRUE(set.CopySetEntry(0, "C"));
    EXPECT_EQ(set.strValues, (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(tree.FindItem("Layer Height")->fValues, (std::vector<double>{0.2, 0.3, 0.2}));
    EXPECT_EQ(tree.FindItem("Fan")->nValues, (std::vector<int32_t>{0, 1, 0}));
    EXPECT_EQ(set.nValues, std::vector<int32_t>{0});  // the selection stays

    // The copy of B makes the entries A, B, C, D with heights 0.2, 0.3, 0.2, 0.3. Removing A then
    // drops the first value of each member, which leaves 0.3, 0.2, 0.3 and, for the fan, 1, 0, 1.
    ASSERT_TRUE(set.CopySetEntryByName("B", "D"));
    ASSERT_TRUE(set.RemoveSetEntryByName("A"));
    EXPECT_EQ(set.strValues, (std::vector<std::string>{"B", "C", "D"}));
    EXPECT_EQ(tree.FindItem("Layer Height")->fValues, (std::vector<double>{0.3, 0.2, 0.3}));
    EXPECT_EQ(tree.FindItem("Fan")->nValues, (std::vector<int32_t>{1, 0, 1}));
    EXPECT_TRUE(set.IsSetIntegrity());

    // Refusals change nothing.
    const ParamItem before = set;
    EXPECT_FALSE(set.CopySetEntry(3, "E"));  // no entry 3
    EXPECT_FALSE(set.CopySetEntryByName("A", "E"));
    EXPECT_FALSE(set.RemoveSetEntryByName("A"));
    EXPECT_FALSE(set.RemoveSetEntry(-1));
    EXPECT_FALSE(set.RemoveSetEntry(3));
    EXPECT_FALSE(tree.FindItem("Fan")->CopySetEntry(0, "E"));  // no set
    EXPECT_EQ(set.strValues, before.strValues);
    EXPECT_EQ(tree.FindItem("Layer Height")->fValues, (std::vector<double>{0.3, 0.2, 0.3}));

    ParamItem single = MakeExampleSet();
    ASSERT_TRUE(single.RemoveSetEntry(0));
    // An empty set would leave its members no value to read, so the removal is refused and both
    // the name and the height stay.
    EXPECT_FALSE(single.RemoveSetEntry(0));  // a set keeps its last entry
    EXPECT_EQ(single.strValues, std::vector<std::string>{"B"});
    EXPECT_EQ(single.SubItems.front().fValues, std::vector<double>{0.3});
}

TEST(ParamItem, SetChecksAndEditability)
{
    ParamItem set = MakeExampleSet();
    set.SubItems.front().Prior = 1;
    set.SubItems.back().Prior = 4;
    // The level passed in must reach the highest Prior among the members: with 1 and 4, level 3 is
    // too low and 4 is enough.
    EXPECT_FALSE(set.IsSetEditable(3));
    EXPECT_TRUE(set.IsSetEditable(4));
    for (ParamItem& member : set.SubItems)
        member.Prior = -5;
    EXPECT_FALSE(set.IsSetEditable(-1));  // never below 0
    EXPECT_TRUE(set.IsSetEditable(0));

    CaptureStdout();
    EXPECT_FALSE(MakeInt("I", {1}).IsSetEditable(9));
    EXPECT_EQ(GetCapturedStdout(), "IsSetEditable : Error, not set\n");

    ParamItem shortMember = MakeExampleSet();
    // Fan now has one value for two entries. CopySetEntry runs the same integrity check before it
    // changes anything, which is why the message appears twice.
    shortMember.SubItems.back().nValues = {0};
    CaptureStdout();
    EXPECT_FALSE(shortMember.IsSetIntegrity());
    EXPECT_FALSE(shortMember.CopySetEntry(0, "C"));
    EXPECT_EQ(GetCapturedStdout(),
              "IsSetIntegrityQuality child size : 1 set size 2\n"
              "IsSetIntegrityQuality child size : 1 set size 2\n");

    ParamItem badType = MakeExampleSet();
    // A Check item cannot be a set member, even though it holds an int: the type is refused before
    // the number of its values (none here) matters.
    AddChild(badType, AsMember(MakeItem("Chk", "Chk", ParamType::Check)));
    CaptureStdout();
    EXPECT_FALSE(badType.IsSetIntegrity());
    EXPECT_EQ(GetCapturedStdout(), "IsSetIntegrity Item Type error\n");

    // A first child that is no member makes no set, silently.
    ParamItem notSet = MakeList("L", {"A"}, {0});
    AddChild(notSet, MakeInt("I", {1}));
    AddChild(notSet, AsMember(MakeInt("J", {1})));
    CaptureStdout();
    EXPECT_FALSE(notSet.IsSetIntegrity());
    EXPECT_FALSE(notSet.IsSet());
    EXPECT_EQ(GetCapturedStdout(), "");
}

TEST(ParamTree, DuplicateDescriptionsAreReportedOnceAndTheFirstWins)
{
    ParamTree tree;
    AddSection(tree, 2, {MakeInt("Speed", {2})});
    // Section 1 is added after section 2 but is still visited first, because the sections are kept
    // in order of their numbers and not of their insertion.
    AddSection(tree, 1, {MakeInt("Speed", {1})});
    ParamItem nameless = MakeItem("K", "", ParamType::Tab);
    AddChild(nameless, MakeInt("Inner", {3}));
    AddSection(tree, 4, {nameless});

    // The capture has to start before the first lookup, since building the index is what prints
    // the duplicate message. The later lookups use the finished index, so the line appears once.
    CaptureStdout();
    ASSERT_NE(tree.FindItem("Speed"), nullptr);
    EXPECT_EQ(tree.GetIntValue("Speed", 0), 1);  // section 1 comes first
    EXPECT_EQ(tree.FindItem(""), nullptr);       // an empty Desc is not entered...
    EXPECT_EQ(tree.GetIntValue("Inner", 0), 3);  // ...but its children are
    EXPECT_EQ(GetCapturedStdout(), "Error, there are same item in the Param tree:Speed\n");
}

TEST(ParamTree, CopiesRelinkParentsIntoTheCopyAndStartWithoutIndex)
{
    ParamTree original;
    AddSection(original, 1, {MakeExampleSet()});
    ASSERT_NE(original.FindItem("Quality"), nullptr);  // builds the original's index

    // Checks the links in both directions: each child names the item that holds it, and no Parent
    // points at an item outside this tree, as it would if a copy had kept the original's
    // addresses.
    auto expectLinkedInto = [](ParamTree& tree)
    {
        std::vector<ParamItem*> items;
        tree.BuildItemVec(items, nullptr);
        const std::set<ParamItem*> own(items.begin(), items.end());
        for (ParamItem* item : items)
        {
            for (ParamItem& child : item->SubItems)
                EXPECT_EQ(child.Parent, item);
            EXPECT_TRUE(!item->Parent || own.count(item->Parent));
        }
    };

    ParamTree copied(original);
    ParamTree assigned;
    AddSection(assigned, 8, {MakeInt("Gone", {1})});
    // Builds an index in the target before it is overwritten. If the assignment kept that index,
    // it would hold pointers to items that no longer exist, and "Gone" would still be found.
    ASSERT_NE(assigned.FindItem("Gone"), nullptr);
    assigned = original;
    for (ParamTree* copy : {&copied, &assigned})
    {
        EXPECT_TRUE(copy->m_ItemIndex.empty());
        expectLinkedInto(*copy);
        // A member of the copy follows the copy's selection, not the original's.
        copy->FindItem("Quality")->nValues = {0};
        EXPECT_DOUBLE_EQ(copy->GetDoubleValue("Layer Height", 0), 0.2);
        EXPECT_DOUBLE_EQ(original.GetDoubleValue("Layer Height", 0), 0.3);
    }
    EXPECT_EQ(assigned.FindItem("Gone"), nullptr);

    // Moving keeps every item where it is, the index with it.
    ParamItem* pSet = original.FindItem("Quality");
    ParamTree moved(std::move(original));
    EXPECT_EQ(moved.FindItem("Quality"), pSet);
    expectLinkedInto(moved);

    // An item copy holds its own sub-items and keeps the original's Parent.
    const ParamItem& member = pSet->SubItems.front();
    ParamItem memberCopy = member;
    EXPECT_EQ(memberCopy.Parent, pSet);
    ParamItem setCopy = *pSet;
    EXPECT_EQ(setCopy.SubItems.front().Parent, &setCopy);
    // The source lives inside the SubItems that the assignment replaces, so its content must be
    // taken over before the old children are destroyed.
    setCopy = setCopy.SubItems.back();  // assigning from its own child
    EXPECT_EQ(setCopy.Desc, "Fan");
    ParamItem parent = MakeExampleSet();
    AddChild(parent.SubItems.front(), MakeInt("Grandchild", {1}));
    // The same trap for a move, here with a source that has a child of its own: the grandchild has
    // to survive and end up linked to parent.
    parent = std::move(parent.SubItems.front());
    EXPECT_EQ(parent.Desc, "Layer Height");
    ASSERT_EQ(parent.SubItems.size(), 1u);
    EXPECT_EQ(parent.SubItems.front().Parent, &parent);
}

namespace
{
// Every field of two items but their sub-items and Parent.
void ExpectSameFields(const ParamItem& a, const ParamItem& b)
{
    EXPECT_EQ(a.Key, b.Key);
    EXPECT_EQ(a.Desc, b.Desc);
    EXPECT_EQ(a.Tip, b.Tip);
    EXPECT_EQ(a.Hyperlink, b.Hyperlink);
    EXPECT_EQ(a.Ver, b.Ver);
    EXPECT_EQ(a.Type, b.Type);
    EXPECT_EQ(a.nValues, b.nValues);
    EXPECT_EQ(a.fValues, b.fValues);
    EXPECT_EQ(a.strValues, b.strValues);
    EXPECT_EQ(a.Range.Min, b.Range.Min);
    EXPECT_EQ(a.Range.Max, b.Range.Max);
    EXPECT_EQ(a.Prior, b.Prior);
    EXPECT_EQ(a.Inherit, b.Inherit);
    EXPECT_EQ(a.Link, b.Link);
    // Only the number of sub-items is compared here. Their content is covered because the caller
    // walks both trees in the same order and compares each pair.
    EXPECT_EQ(a.SubItems.size(), b.SubItems.size());
}

// The pre-order items of a tree with, for each, the pre-order index of the
// item that holds it (-1 for a section's top item).
std::vector<std::pair<ParamItem*, int>> ItemsWithHolders(ParamTree& tree)
{
    // The holder is worked out from where an item sits, never from its Parent, so the result can
    // be used to check Parent. For a section with a set of two members the holders are -1, 0, 1,
    // 1: the top item, the set, and both members under the set.
    std::vector<std::pair<ParamItem*, int>> items;
    // A lambda cannot call itself by name, so it receives itself as the first argument.
    auto visit = [&items](auto& self, ParamItem& item, int nHolder) -> void
    {
        // The index must be taken before the item is appended and before its children are visited,
        // as they store it as their holder.
        const int nIndex = static_cast<int>(items.size());
        items.emplace_back(&item, nHolder);
        for (ParamItem& child : item.SubItems)
            self(self, child, nIndex);
    };
    for (auto& section : tree.m_Root)
        visit(visit, section.second, -1);
    return items;
}
}  // namespace

TEST(ParamTree, CopiesEqualTheOriginalItemByItemWithTheirOwnLinks)
{
    ParamTree original;
    ParamItem nested = MakeItem("Nest", "Nest", ParamType::Tab);
    nested.Tip = "A tip longer than any short string buffer";
    nested.Hyperlink = "https://example.invalid/help";
    ParamItem& inner = AddChild(nested, MakeInt("Inner Speed", {7}));
    inner.Range = {1.0, 9.0};
    inner.Prior = 5;
    inner.Link = false;
    AddChild(inner, MakeFloat("Deep", {1.5}));
    AddSection(original, 1, {MakeExampleSet(), nested});
    ParamItem root = MakeItem("Root", "Root", ParamType::Root);
    root.Ver = 104;
    original.m_Root[4] = root;
    // Pushed directly instead of through AddChild, so nothing here sets the child's Parent.
    original.m_Root[4].SubItems.push_back(MakeList("Mode", {"a", "b", "c"}, {2}));
    // Links the original left stale, as a tree filled by hand may: a top
    // item that names a holder and a child that names none.
    ParamItem stranger;
    original.m_Root[1].Parent = &stranger;
    original.m_Root[4].SubItems.front().Parent = nullptr;

    ParamTree copied(original);
    ParamTree assigned;
    AddSection(assigned, 2, {MakeInt("Gone", {1})});
    assigned = original;
    const auto originalItems = ItemsWithHolders(original);
    for (ParamTree* copy : {&copied, &assigned})
    {
        const auto items = ItemsWithHolders(*copy);
        ASSERT_EQ(items.size(), originalItems.size());
        for (size_t i = 0; i < items.size(); ++i)
        {
            SCOPED_TRACE(items[i].first->Desc);
            ExpectSameFields(*items[i].first, *originalItems[i].first);
            EXPECT_NE(items[i].first, originalItems[i].first);
            const int nHolder = items[i].second;
            // Copying must derive the links from the structure. Carried over from the original,
            // the top item of section 1 would still name stranger and "Mode" would have no holder.
            EXPECT_EQ(items[i].first->Parent, nHolder < 0 ? nullptr : items[nHolder].first);
        }
        // The set's members read the copy's own selection.
        EXPECT_DOUBLE_EQ(copy->GetDoubleValue("Layer Height", 0), 0.3);
        EXPECT_EQ(copy->GetStrValue("Fan", ""), "on");
        copy->FindItem("Quality")->nValues = {0};
        EXPECT_DOUBLE_EQ(copy->GetDoubleValue("Layer Height", 0), 0.2);
        EXPECT_EQ(copy->GetStrValue("Fan", ""), "off");
    }
    EXPECT_DOUBLE_EQ(original.GetDoubleValue("Layer Height", 0), 0.3);
}

TEST(ParamTree, SelfAssignmentIsReportedAndChangesNothing)
{
    ParamTree tree;
    AddSection(tree, 1, {MakeExampleSet()});
    ParamItem* pSet = tree.FindItem("Quality");
    AssertRecorder recorder;
    ParamTree& alias = tree;
    tree = alias;
    ASSERT_EQ(recorder.Count("this != &p"), 1);
    EXPECT_EQ(recorder.Reports()[0].strFile, "inc/paramtree");
    // The same address shows that the items were not cleared and rebuilt, so pointers held by
    // callers stay usable.
    EXPECT_EQ(tree.FindItem("Quality"), pSet);
    EXPECT_DOUBLE_EQ(tree.GetDoubleValue("Layer Height", 0), 0.3);
}

TEST(ParamTree, ItemWalksAndAncestors)
{
    ParamTree tree;
    AddSection(tree, 4, {MakeInt("c", {1}), MakeInt("d", {1})});
    AddSection(tree, 1, {MakeInt("a", {1}), MakeInt("b", {1})});
    std::vector<ParamItem*> items{nullptr};  // appended to, not cleared
    tree.BuildItemVec(items, nullptr);
    std::vector<std::string> descs;
    for (size_t i = 1; i < items.size(); ++i)
        descs.push_back(items[i]->Desc);
    EXPECT_EQ(descs, (std::vector<std::string>{"Tab 1", "a", "b", "Tab 4", "c", "d"}));

    std::vector<std::string> visited;
    // Given an item, the walk covers that item and what lies below it, the item itself first. With
    // nullptr it covers the sections in order.
    tree.ForEachItem(&tree.m_Root[4], [&](ParamItem& item) { visited.push_back(item.Desc); });
    EXPECT_EQ(visited, (std::vector<std::string>{"Tab 4", "c", "d"}));

    ParamItem& top = tree.m_Root[1];
    top.Type = ParamType::Root;
    ParamItem& tab = AddChild(top, MakeItem("t", "Tab", ParamType::Tab));
    ParamItem& deep = AddChild(tab, MakeInt("deep", {1}));
    // The search for a tab starts at the item itself and climbs through Parent, so deep finds the
    // tab above it and a tab finds itself. GetRootItem gives nullptr when no item on the way up
    // has type Root.
    EXPECT_EQ(deep.GetTabItem(), &tab);
    EXPECT_EQ(tab.GetTabItem(), &tab);
    EXPECT_EQ(deep.GetRootItem(), &top);
    EXPECT_EQ(tree.m_Root[4].GetRootItem(), nullptr);
    EXPECT_EQ(top.FindByDesc("deep"), &deep);
    EXPECT_EQ(top.FindByDesc("Tab 1"), &top);
    // Depth first: a child of "a" comes before "a"'s later sibling.
    ParamItem& early = AddChild(top.SubItems.front(), MakeInt("b", {1}));
    EXPECT_EQ(top.FindByDesc("b"), &early);
    EXPECT_EQ(top.FindByDesc("nothing"), nullptr);
}

TEST(ParamTree, MergeValuesCopiesVersionAndValuesOfLikeNamedItems)
{
    struct MergeCase
    {
        bool bOnlyLinked;
        bool bCopyLink;
        bool bUnlinkedTakesValue;
        bool bLinkAfter;  // the linked item's Link afterwards
    };
    // In the source Speed is unlinked, in the destination Locked is. bOnlyLinked therefore decides
    // whether Locked changes from 1 to 5, and bCopyLink whether Speed loses its link.
    const MergeCase cases[] = {
        {false, false, true, true},
        {true, false, false, true},
        {false, true, true, false},
        {true, true, false, false},
    };
    for (const MergeCase& c : cases)
        for (bool bKeptIndex : {false, true})
        {
            SCOPED_TRACE(testing::Message() << c.bOnlyLinked << c.bCopyLink << bKeptIndex);
            ParamTree source;
            ParamItem speed = MakeFloat("Speed", {50.0, 60.0});
            speed.Ver = 7;
            speed.Link = false;
            speed.Range = {1.0, 2.0};
            speed.Prior = 9;
            ParamItem locked = MakeInt("Locked", {5});
            AddSection(source, 1, {speed, locked, MakeInt("Only In Source", {1})});

            ParamTree dest;
            ParamItem destSpeed = MakeFloat("Speed", {20.0});
            destSpeed.Range = {0.0, 100.0};
            ParamItem destLocked = MakeInt("Locked", {1});
            destLocked.Link = false;
            AddSection(dest, 2, {destSpeed, destLocked});

            if (bKeptIndex)
                dest.MergeValuesByKeptIndex(source, c.bOnlyLinked, c.bCopyLink);
            else
                dest.MergeValues(source, c.bOnlyLinked, c.bCopyLink);
            const ParamItem& merged = *dest.FindItem("Speed");
            // The value vector is replaced as a whole: the destination had one speed and now has
            // two.
            EXPECT_EQ(merged.fValues, (std::vector<double>{50.0, 60.0}));
            EXPECT_EQ(merged.Ver, 7);
            EXPECT_EQ(merged.Link, c.bLinkAfter);
            EXPECT_EQ(merged.Range.Max, 100.0);  // structure and texts stay
            EXPECT_EQ(merged.Prior, 3);
            EXPECT_EQ(dest.FindItem("Locked")->nValues,
                      std::vector<int32_t>{c.bUnlinkedTakesValue ? 5 : 1});
            // Merging values only fills items that the destination already has; it adds none.
            EXPECT_EQ(dest.FindItem("Only In Source"), nullptr);
        }
}

TEST(ParamTree, MergeByKeptIndexGivesWhatAFreshMergeGives)
{
    // Repeated and empty descriptions, a nested set, items only on one side
    // and unlinked items: merged twice (the second time on the kept indexes
    // after both sides changed values) and into itself.
    ParamTree source;
    AddSection(source, 1,
               {MakeFloat("Speed", {50.0}), MakeInt("Twice", {1}), MakeInt("Twice", {2}),
                MakeInt("", {3}), MakeList("Mode", {"a", "b"}, {1}), MakeInt("Only Source", {4})});
    AddSection(source, 4, {MakeExampleSet(), MakeInt("Late", {9})});
    ParamTree dest;
    ParamItem unlinked = MakeInt("Late", {0});
    unlinked.Link = false;
    AddSection(dest, 1,
               {MakeInt("Twice", {7}), MakeFloat("Speed", {20.0}), MakeInt("Twice", {8}),
                MakeInt("", {5}), MakeList("Mode", {"a", "b"}, {0}), MakeInt("Only Dest", {6})});
    AddSection(dest, 2, {MakeExampleSet(), unlinked});
    // Layer Height is a Float and is given an int value as well, so the comparison also covers a
    // value vector that the item's type does not use.
    dest.m_Root.at(2).SubItems.front().SubItems.front().nValues = {42};

    for (int nRound = 0; nRound < 3; ++nRound)
    {
        SCOPED_TRACE(nRound);
        for (bool bOnlyLinked : {false, true})
        {
            // Both start from the same state and, being copies, without an index. What they give
            // can then differ only through the two merge methods.
            ParamTree fresh = dest;
            ParamTree kept = dest;
            fresh.MergeValues(source, bOnlyLinked, true);
            kept.MergeValuesByKeptIndex(source, bOnlyLinked, true);
            EXPECT_EQ(ItemValues(kept), ItemValues(fresh));
        }
        // Here dest itself is merged, so the index it builds lives on into the next round, unlike
        // those of the two copies.
        dest.MergeValuesByKeptIndex(source, true, false);
        if (nRound == 0)
        {
            // Values change in place: the kept indexes stay valid.
            source.FindItem("Speed")->fValues = {70.0};
            dest.FindItem("Mode")->nValues = {0};
        }
        else
        {
            // A new structure on both sides: their indexes are built anew.
            ParamTree other;
            AddSection(other, 8, {MakeInt("Twice", {11}), MakeInt("Only Dest", {12})});
            source = other;
            AddSection(dest, 16, {MakeInt("Only Source", {0})});
            // The section was written straight into m_Root, which does not touch the index, so it
            // has to be cleared by hand. The source needs no such step, as assigning a tree
            // already drops its index.
            dest.m_ItemIndex.clear();
        }
    }
    const std::vector<std::string> before = ItemValues(dest);
    dest.MergeValuesByKeptIndex(dest, false, true);
    EXPECT_EQ(ItemValues(dest), before);
}

namespace
{
// A destination set with entries A and B and a source set with B, C and D,
// whose members differ: the source lacks "Extra", has "Only In Source", and
// holds "Mode" with its choices in another order.
struct MergeSets
{
    ParamTree dest;
    ParamTree source;

    MergeSets()
    {
        // B is in both sets, so only C and D are missing here. Mode stores positions in its own
        // list of choices: "fast" is 0 in this tree but 2 in the source, so positions cannot be
        // copied as they are.
        ParamItem destSet = MakeList("Profile", {"A", "B"}, {0});
        AddChild(destSet, AsMember(MakeFloat("Speed", {1.0, 2.0})));
        AddChild(destSet, AsMember(MakeList("Mode", {"fast", "slow"}, {0, 1})));
        AddChild(destSet, AsMember(MakeInt("Extra", {8, 9})));
        AddChild(destSet, AsMember(MakeInt("Typed", {4, 4})));
        AddSection(dest, 1, {destSet});

        ParamItem sourceSet = MakeList("Profile", {"B", "C", "D"}, {0});
        AddChild(sourceSet, AsMember(MakeFloat("Speed", {20.0, 30.0, 40.0})));
        AddChild(sourceSet, AsMember(MakeList("Mode", {"slow", "fine", "fast"}, {0, 1, 2})));
        AddChild(sourceSet, AsMember(MakeInt("Only In Source", {0, 0, 0})));
        AddChild(sourceSet, AsMember(MakeFloat("Typed", {0.5, 0.5, 0.5})));  // another type
        AddSection(source, 2, {sourceSet});
    }
};
}  // namespace

TEST(ParamTree, MergeItemsAddsMissingEntriesWithOneValuePerMember)
{
    MergeSets sets;
    // The result counts the entries added, C and D. B exists already and keeps the destination's
    // speed of 2.0 instead of taking the source's 20.0.
    EXPECT_EQ(sets.dest.MergeItems(sets.source), 2);
    ParamItem& merged = *sets.dest.FindItem("Profile");
    EXPECT_EQ(merged.strValues, (std::vector<std::string>{"A", "B", "C", "D"}));
    EXPECT_TRUE(merged.IsSetIntegrity());
    EXPECT_EQ(sets.dest.FindItem("Speed")->fValues, (std::vector<double>{1.0, 2.0, 30.0, 40.0}));
    const ParamItem& mode = *sets.dest.FindItem("Mode");
    EXPECT_EQ(mode.strValues, (std::vector<std::string>{"fast", "slow", "fine"}));
    // Choices are carried over by their text. For C the source selects "fine", which is new here
    // and is appended as choice 2; for D it selects "fast", which is choice 0 in this tree.
    EXPECT_EQ(mode.nValues, (std::vector<int32_t>{0, 1, 2, 0}));  // fine, fast
    // Members without a like-named, like-typed source member repeat their first value.
    EXPECT_EQ(sets.dest.FindItem("Extra")->nValues, (std::vector<int32_t>{8, 9, 8, 8}));
    EXPECT_EQ(sets.dest.FindItem("Typed")->nValues, (std::vector<int32_t>{4, 4, 4, 4}));
    EXPECT_EQ(sets.dest.FindItem("Only In Source"), nullptr);

    // Everything is there now.
    EXPECT_EQ(sets.dest.MergeItems(sets.source), 0);
    EXPECT_EQ(merged.strValues.size(), 4u);
}

TEST(ParamTree, MergeItemsSkipsWhatIsNoSoundSet)
{
    {
        MergeSets sets;  // a broken source set
        // Two speeds for three entries break the source set, so the whole set is skipped and not
        // just the entry that lacks a value.
        sets.source.FindItem("Speed")->fValues.pop_back();
        CaptureStdout();
        EXPECT_EQ(sets.dest.MergeItems(sets.source), 0);
        EXPECT_NE(GetCapturedStdout().find("child size : 2 set size 3"), std::string::npos);
        EXPECT_EQ(sets.dest.FindItem("Profile")->strValues.size(), 2u);
    }
    {
        MergeSets sets;  // a source List that is no set
        sets.source.FindItem("Profile")->SubItems.front().Inherit = 0;
        EXPECT_EQ(sets.dest.MergeItems(sets.source), 0);
    }
    {
        // A source choice outside its strings falls back like a missing member.
        MergeSets sets;
        sets.source.FindItem("Mode")->nValues = {0, 7, -1};
        EXPECT_EQ(sets.dest.MergeItems(sets.source), 2);
        // C's choice 7 has no text, so C repeats the member's first value, 0. D's -1 counts as 0
        // like any negative choice and means "slow" in the source, which is choice 1 here.
        EXPECT_EQ(sets.dest.FindItem("Mode")->nValues, (std::vector<int32_t>{0, 1, 0, 1}));
    }
}

TEST(ParamTree, CopySectionsCopiesMaskedSectionsTheDestinationLacks)
{
    ParamTree source;
    AddSection(source, 1, {MakeExampleSet()});
    AddSection(source, 2, {MakeInt("Two", {2})});
    AddSection(source, 4, {MakeInt("Four", {4})});

    ParamTree dest;
    // A mask of 0 selects no section: the call returns false and leaves the destination empty.
    EXPECT_FALSE(source.CopySections(0, dest));
    EXPECT_TRUE(dest.m_Root.empty());

    AddSection(dest, 4, {MakeInt("Own Four", {40})});
    ASSERT_NE(dest.FindItem("Own Four"), nullptr);  // the index is built
    // Section numbers serve as bits of the mask. Section 1 is copied, 2 is not asked for, and 4 is
    // asked for but already present, which leaves two sections.
    EXPECT_TRUE(source.CopySections(1 | 4, dest));
    EXPECT_EQ(dest.m_Root.size(), 2u);
    EXPECT_EQ(dest.GetIntValue("Own Four", 0), 40);  // kept its own section 4
    EXPECT_EQ(dest.FindItem("Four"), nullptr);
    ParamItem* pSet = dest.FindItem("Quality");  // found: the index was cleared
    ASSERT_NE(pSet, nullptr);
    // The copied section has its own items, so changing the selection in one tree must not move
    // the height read from the other.
    EXPECT_NE(pSet, source.FindItem("Quality"));
    pSet->nValues = {0};
    EXPECT_DOUBLE_EQ(dest.GetDoubleValue("Layer Height", 0), 0.2);
    EXPECT_DOUBLE_EQ(source.GetDoubleValue("Layer Height", 0), 0.3);

    // Sections the destination holds already: true, nothing changes.
    EXPECT_TRUE(source.CopySections(4, dest));
    EXPECT_EQ(dest.GetIntValue("Own Four", 0), 40);
}
