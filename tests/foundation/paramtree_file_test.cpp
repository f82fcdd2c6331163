/*
 * Writes parameter trees to JSON ".conf" files and reads them back, checking the return value, the
 * exact text, the resulting items and what is printed. The small example tree, its expected text
 * and the checks on its read form belong together: a change to one has to be made in the others,
 * and the failure tests use them too. Files go into a temporary folder, and standard output is
 * captured around the call under test. Later tests cover what the format leaves out for a type,
 * the input the reader tolerates, the rebuilding of the description index, and failures, after
 * which the old tree or the old file must still be there.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/resource.h>

#include <algorithm>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <csignal>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/paramtree.h"
#include "tests/foundation/paramtree_fixtures.h"
#include "tests/support/assert_recorder.h"
#include "tests/support/decimal_comma_locale.h"
#include "tests/support/test_files.h"

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace
{
// A small example tree: section 2 holds a tab with one Float item.
ParamTree MakeWorkedExample()
{
    ParamTree tree;
    ParamItem& top = tree.m_Root[2];
    // Assigning replaces the whole item, so this has to come before AddChild: a child added
    // earlier would be lost with the old contents.
    top = MakeItem("T", "Speeds", ParamType::Tab);
    top.Prior = 0;
    ParamItem speed = MakeFloat("Retract Speed", {20.0});
    speed.Key = "S";
    speed.Prior = 1;
    speed.Range = {1.0, 100.0};
    AddChild(top, speed);
    return tree;
}

// Numbers are written as strings: list floats with six decimals ("20.000000"), range bounds
// without padding ("1", "100"). The tab has no value list, and neither item shows "Ver" (not a
// Root) or "Hyperlink" (empty). The comparison is exact, so indentation, member order and the
// final newline count as well.
constexpr const char* kWorkedExampleText = R"({
    "2": {
        "T": {
            "Desc": "Speeds",
            "Tip": "",
            "Type": "1",
            "Prior": "0",
            "Inherit": "0",
            "Link": "1"
        },
        "SubItems": [
            {
                "S": {
                    "Desc": "Retract Speed",
                    "Tip": "",
                    "Type": "3",
                    "Prior": "1",
                    "Inherit": "0",
                    "Link": "1",
                    "float": [
                        "20.000000"
                    ],
                    "Range": {
                        "min": "1",
                        "max": "100"
                    }
                }
            }
        ]
    }
}
)";

// Returns void because the ASSERT macros need that. A failed ASSERT leaves only this function, and
// the calling test goes on.
void ExpectWorkedExampleRead(ParamTree& tree)
{
    // Stops here when the section is missing, since at(2) would throw; the size check on SubItems
    // below guards front() in the same way.
    ASSERT_EQ(tree.m_Root.size(), 1u);
    const ParamItem& top = tree.m_Root.at(2);
    EXPECT_EQ(top.Key, "T");
    EXPECT_EQ(top.Desc, "Speeds");
    EXPECT_EQ(top.Type, ParamType::Tab);
    EXPECT_EQ(top.Ver, 0);
    EXPECT_EQ(top.nValues, std::vector<int32_t>{kNoIntValue});  // not carried: fresh
    ASSERT_EQ(top.SubItems.size(), 1u);
    const ParamItem& speed = top.SubItems.front();
    // The link has to lead to the item stored in the tree, not to one that existed only while the
    // file was being read.
    EXPECT_EQ(speed.Parent, &top);
    EXPECT_EQ(speed.Key, "S");
    EXPECT_EQ(speed.Desc, "Retract Speed");
    EXPECT_EQ(speed.Prior, 1);
    EXPECT_TRUE(speed.Link);
    EXPECT_EQ(speed.Ver, 0);
    EXPECT_EQ(speed.fValues, std::vector<double>{20.0});
    EXPECT_EQ(speed.nValues, std::vector<int32_t>{kNoIntValue});
    EXPECT_EQ(speed.Range.Min, 1.0);
    EXPECT_EQ(speed.Range.Max, 100.0);
    // Goes through the lookup by description, while the checks above walk the items directly.
    EXPECT_DOUBLE_EQ(tree.GetDoubleValue("Retract Speed", 0), 20.0);
}

// Reads text as a ".conf" file into tree; the result and what was printed.
struct ReadOutcome
{
    // The number of top-level entries read, or kParamFileError. It can exceed the number of
    // sections in the tree: the same section named twice counts 2 but leaves one.
    int32_t nResult;
    std::string strOut;
};

// Sections already in the tree stay unless the text names them, so a test that wants only the
// text's content passes an empty tree.
ReadOutcome ReadText(ParamTree& tree, const std::string& strText)
{
    TempDir dir;
    const std::string strFile = dir.File("in.conf");
    // EXPECT, not ASSERT, because a function that returns a value cannot use the ASSERT macros.
    EXPECT_TRUE(WriteWholeFile(strFile, strText));
    // Capturing starts after the file is written and ends right after the read, so strOut holds
    // the output of ReadFile alone.
    CaptureStdout();
    const int32_t nResult = tree.ReadFile(strFile);
    return {nResult, GetCapturedStdout()};
}

// What WriteFile makes of tree.
std::string WrittenText(const ParamTree& tree)
{
    TempDir dir;
    EXPECT_EQ(tree.WriteFile(dir.File("out.conf")), 0);
    return ReadWholeFile(dir.File("out.conf"));
}

std::string Repeated(const std::string& strPiece, int nTimes)
{
    std::string strText;
    for (int i = 0; i < nTimes; ++i)
        strText += strPiece;
    return strText;
}

// The names in the folder without "." and "..", in the order readdir gives them, which is not
// sorted; a comparison with more than one name would have to sort first. A folder that cannot be
// opened gives an empty list, just as an empty one does.
std::vector<std::string> FolderEntries(const std::string& strFolder)
{
    std::vector<std::string> names;
    if (DIR* pDir = opendir(strFolder.c_str()))
    {
        while (const dirent* pEntry = readdir(pDir))
        {
            const std::string strName = pEntry->d_name;
            if (strName != "." && strName != "..")
                names.push_back(strName);
        }
        closedir(pDir);
    }
    return names;
}

// Shared by the tests with and without the comma locale. Because the text is compared exactly, a
// float written as "20,000000" would fail here before the reading is even checked.
void ExpectWorkedExampleRoundTrip()
{
    TempDir dir;
    const std::string strFile = dir.File("speeds.conf");
    EXPECT_EQ(MakeWorkedExample().WriteFile(strFile), 0);
    EXPECT_EQ(ReadWholeFile(strFile), kWorkedExampleText);
    ParamTree tree;
    EXPECT_EQ(tree.ReadFile(strFile), 1);
    ExpectWorkedExampleRead(tree);
}
}  // namespace

TEST(ParamFile, WorkedExampleIsWrittenAndReadAsTheFormatSays)
{
    ExpectWorkedExampleRoundTrip();
}

TEST(ParamFile, NumbersAreTheSameUnderADecimalCommaLocale)
{
    // Set before anything else so that both the writing and the reading below run under it.
    HV_USE_DECIMAL_COMMA_LOCALE(locale);
    ExpectWorkedExampleRoundTrip();

    ParamTree fractions;
    // "float" is a single string here instead of a list and still gives a list of one value.
    // Blanks around a number and a leading plus are accepted too.
    const ReadOutcome outcome = ReadText(fractions, R"({"1": {"k": {"Desc": "d", "Type": "3",
        "float": " 0.5 ", "Range": {"min": "0.10000000000000001", "max": "+2.5"}}}})");
    EXPECT_EQ(outcome.nResult, 1);
    const ParamItem& item = fractions.m_Root.at(1);
    EXPECT_EQ(item.fValues, std::vector<double>{0.5});
    // Exact comparison works because 17 significant digits are enough to identify a double:
    // 0.10000000000000001 reads as the same double as 0.1.
    EXPECT_EQ(item.Range.Min, 0.1);
    EXPECT_EQ(item.Range.Max, 2.5);
}

// Builds one section with a child for each type number, writes and reads it, then compares twice:
// item by item between the two trees, and against the raw JSON, which shows omissions that the
// reader's defaults would hide.
TEST(ParamFile, EveryTypeRoundTripsWithTheFormatsOmissions)
{
    ParamTree tree;
    ParamItem& root = tree.m_Root[1];
    root = MakeItem("root", "Root Item", ParamType::Root);
    root.Ver = 205;
    root.Hyperlink = "https://example.invalid/help";
    // 0 is skipped because it is the Root type, which the section's top item already has.
    for (int32_t nType = -1; nType <= 10; ++nType)
    {
        if (nType == 0)
            continue;
        // Keys and descriptions with "." are taken literally.
        ParamItem item = MakeItem("k." + std::to_string(nType), "Item " + std::to_string(nType),
                                  static_cast<ParamType>(nType));
        item.Tip = "tip \"quoted\" / \u00e9";
        // Odd types get a hyperlink and have Link off, even types the reverse. For -1 the
        // remainder is -1, which still counts as true, so it goes with the odd ones.
        item.Hyperlink = nType % 2 ? "h" : "";
        item.Ver = 123;
        item.Prior = nType;
        item.Inherit = 1;
        item.Link = nType % 2 == 0;
        // Each item gets integers, floats and strings whatever its type, so that the comparison
        // below shows which lists a type really carries and which are dropped.
        item.nValues = {3, -4};
        item.fValues = {0.25, -1.5, 0.1234567};
        item.strValues = {"a", ""};
        // The Float item gets an empty range, 0.5 to 0.5, which must not be written and so reads
        // back as -1 and -1. The others get 0.1 to 2.0, which only type 2 carries.
        item.Range = nType == 3 ? ParamRange{0.5, 0.5} : ParamRange{0.1, 2.0};
        AddChild(root, item);
    }
    // Empty number lists do not come back empty: they are expected as one kNoIntValue or
    // kNoFloatValue. The nested Empty Float also gives the parent check a second level.
    ParamItem& emptyInt = AddChild(root, MakeInt("Empty Int", {}));
    AddChild(emptyInt, MakeFloat("Empty Float", {}));
    // Strings have no such placeholder, so this list is expected back empty.
    ParamItem emptyStr = MakeItem("es", "Empty Str", ParamType::Str);
    AddChild(root, emptyStr);

    TempDir dir;
    const std::string strFile = dir.File("all.conf");
    ASSERT_EQ(tree.WriteFile(strFile), 0);
    ParamTree read;
    ASSERT_EQ(read.ReadFile(strFile), 1);

    // Both lists hold pointers into their trees, so neither tree may change while they are used.
    // Equal positions stand for the same item, which the size check below has to confirm before
    // the loop indexes both.
    std::vector<ParamItem*> written;
    std::vector<ParamItem*> readBack;
    tree.BuildItemVec(written, nullptr);
    read.BuildItemVec(readBack, nullptr);
    ASSERT_EQ(readBack.size(), written.size());
    for (size_t i = 0; i < written.size(); ++i)
    {
        const ParamItem& w = *written[i];
        const ParamItem& r = *readBack[i];
        SCOPED_TRACE(w.Desc);
        const auto nType = static_cast<int32_t>(w.Type);
        // Types 6 and 9 carry integers and strings, 2 and 4 only integers, 5, 7 and 8 only
        // strings; -1, 1 and 10 carry no values.
        const bool bInts = nType == 2 || nType == 4 || nType == 6 || nType == 9;
        const bool bStrs = nType >= 5 && nType <= 9;
        EXPECT_EQ(r.Key, w.Key);
        EXPECT_EQ(r.Desc, w.Desc);
        EXPECT_EQ(r.Tip, w.Tip);
        EXPECT_EQ(r.Hyperlink, w.Hyperlink);
        EXPECT_EQ(r.Type, w.Type);
        EXPECT_EQ(r.Prior, w.Prior);
        EXPECT_EQ(r.Inherit, w.Inherit);
        EXPECT_EQ(r.Link, w.Link);
        EXPECT_EQ(r.Ver, nType == 0 ? w.Ver : 0);
        EXPECT_EQ(r.nValues,
                  bInts && !w.nValues.empty() ? w.nValues : std::vector<int32_t>{kNoIntValue});
        // The text has six decimals, so 0.1234567 comes back as 0.123457, while 0.25 and -1.5
        // survive exactly.
        if (nType == 3 && !w.fValues.empty())
            EXPECT_EQ(r.fValues, (std::vector<double>{0.25, -1.5, 0.123457}));
        else
            EXPECT_EQ(r.fValues, std::vector<double>{kNoFloatValue});
        EXPECT_EQ(r.strValues, bStrs ? w.strValues : std::vector<std::string>{});
        const bool bRange = (nType == 2 || nType == 3) && w.Range.Exists();
        EXPECT_EQ(r.Range.Min, bRange ? w.Range.Min : -1.0);
        EXPECT_EQ(r.Range.Max, bRange ? w.Range.Max : -1.0);
        // Parents are linked like the written ones.
        const auto itParent = std::find(written.begin(), written.end(), w.Parent);
        // Addresses differ between the trees, so the parent is compared by position. Empty Float,
        // at 13, has its parent Empty Int at 12, and the item read at 13 must point to the one
        // read at 12. The top item's parent is not in the list, so nullptr is expected.
        EXPECT_EQ(r.Parent,
                  itParent == written.end() ? nullptr : readBack[itParent - written.begin()]);
    }

    // What the text holds: "Ver" only for Root, "Range" only when max > min,
    // "Hyperlink" only when not empty.
    boost::property_tree::ptree doc;
    std::istringstream text(ReadWholeFile(strFile));
    boost::property_tree::read_json(text, doc);
    std::vector<const boost::property_tree::ptree*> props;  // in pre-order, as written
    // A std::function because the lambda calls itself through this name, which a plain auto
    // variable would not allow.
    std::function<void(const boost::property_tree::ptree&)> collect =
        [&](const boost::property_tree::ptree& node)
    {
        // The first member of an item's object is its key with the properties. It is taken by
        // position because keys such as "k.1" contain a dot, which a property tree path would
        // split. The stored pointers stay valid only while doc is unchanged.
        props.push_back(&node.front().second);
        const auto itSubItems = node.find("SubItems");
        if (itSubItems == node.not_found())
            return;
        // Array elements have empty names in a property tree; the item is in the second part.
        for (const auto& child : itSubItems->second)
            collect(child.second);
    };
    collect(doc.get_child("1"));
    ASSERT_EQ(props.size(), written.size());
    for (size_t i = 0; i < written.size(); ++i)
    {
        const ParamItem& w = *written[i];
        SCOPED_TRACE(w.Desc);
        const bool bRanged = w.Type == ParamType::Int || w.Type == ParamType::Float;
        // Counts the direct members of that name, so 1 also rules out one written twice.
        EXPECT_EQ(props[i]->count("Ver"), w.Type == ParamType::Root ? 1u : 0u);
        EXPECT_EQ(props[i]->count("Range"), bRanged && w.Range.Exists() ? 1u : 0u);
        EXPECT_EQ(props[i]->count("Hyperlink"), w.Hyperlink.empty() ? 0u : 1u);
    }
}

TEST(ParamFile, LenientReaderCases)
{
    struct ReadCase
    {
        const char* szName;
        const char* szText;
        int32_t nResult;
        std::function<void(const ParamTree&)> check;
    };
    // Gives the top item of the only section. With any other number of sections it returns an
    // empty item instead of dereferencing an iterator that may be at the end; that item is static
    // because a reference to it leaves the lambda. The spelled-out return type avoids a copy.
    auto only = [](const ParamTree& tree) -> const ParamItem&
    {
        static const ParamItem kNone;
        return tree.m_Root.size() == 1 ? tree.m_Root.begin()->second : kNone;
    };
    using Ints = std::vector<int32_t>;
    using Floats = std::vector<double>;
    const ReadCase cases[] = {
        {"section names", R"({"12abc": {"a": {}}, "abc": {"b": {}}, " +3": {"c": {}}})", 3,
         [](const ParamTree& t)
         {
             // A section name counts by its leading decimal number: "12abc" is 12, "abc" has none
             // and is 0, " +3" is 3.
             ASSERT_EQ(t.m_Root.size(), 3u);
             EXPECT_EQ(t.m_Root.at(12).Key, "a");
             EXPECT_EQ(t.m_Root.at(0).Key, "b");
             EXPECT_EQ(t.m_Root.at(3).Key, "c");
         }},
        {"integer text", R"({"1": {"k": {"Type": "2", "integer": " 5 "}}})", 1,
         [&](const ParamTree& t) { EXPECT_EQ(only(t).nValues, Ints{5}); }},
        {"integer number", R"({"1": {"k": {"Type": "4", "integer": 2}}})", 1,
         [&](const ParamTree& t) { EXPECT_EQ(only(t).nValues, Ints{2}); }},
        {"integer 5x", R"({"1": {"k": {"Type": "2", "integer": "5x"}}})", 1,
         [&](const ParamTree& t) { EXPECT_EQ(only(t).nValues, Ints{-1}); }},
        {"integer 5.5", R"({"1": {"k": {"Type": "9", "integer": ["5.5"]}}})", 1,
         [&](const ParamTree& t) { EXPECT_EQ(only(t).nValues, Ints{-1}); }},
        {"integer list", R"({"1": {"k": {"Type": "6", "integer": ["1", "x", "+3", 4]}}})", 1,
         [&](const ParamTree& t) {
             // A bad element becomes -1 in its place and is not dropped, so the values after it
             // keep their positions.
             EXPECT_EQ(only(t).nValues, (Ints{1, -1, 3, 4}));
         }},
        {"integer empty", R"({"1": {"k": {"Type": "2", "integer": []}}})", 1,
         [&](const ParamTree& t) { EXPECT_EQ(only(t).nValues, Ints{-1}); }},
        {"float cases", R"({"1": {"k": {"Type": "3", "float": ["1e3", "nan", "abc", -2.5]}}})", 1,
         [&](const ParamTree& t) {
             // "nan" is refused just as "abc" is, and each keeps its place as kNoFloatValue.
             EXPECT_EQ(only(t).fValues, (Floats{1000.0, kNoFloatValue, kNoFloatValue, -2.5}));
         }},
        {"float absent", R"({"1": {"k": {"Type": "3"}}})", 1,
         [&](const ParamTree& t) { EXPECT_EQ(only(t).fValues, Floats{kNoFloatValue}); }},
        {"str plain", R"({"1": {"k": {"Type": "5", "str": "abc"}}})", 1,
         [&](const ParamTree& t) { EXPECT_TRUE(only(t).strValues.empty()); }},
        {"defaults", R"({"1": {"k": {}}})", 1,
         [&](const ParamTree& t)
         {
             const ParamItem& item = only(t);
             // A missing description becomes one space, not an empty string, so two items without
             // one count as having the same description.
             EXPECT_EQ(item.Desc, " ");
             EXPECT_EQ(item.Type, kParamTypeNone);
             EXPECT_EQ(item.Prior, 0);
             EXPECT_EQ(item.Inherit, 0);
             EXPECT_EQ(item.Ver, 0);
             EXPECT_TRUE(item.Link);
         }},
        {"no members", R"({"1": {}})", 1,
         [&](const ParamTree& t)
         {
             // A section without members still yields an item, with an empty key, and counts as
             // read.
             EXPECT_EQ(only(t).Key, "");
             EXPECT_EQ(only(t).Desc, " ");
         }},
        {"range parts", R"({"1": {"k": {"Type": "2", "Range": {"min": " 1 ", "max": "x"}}}})", 1,
         [&](const ParamTree& t)
         {
             // Each bound is read on its own: " 1 " is accepted, while "x" leaves the other at its
             // default of -1.
             EXPECT_EQ(only(t).Range.Min, 1.0);
             EXPECT_EQ(only(t).Range.Max, -1.0);
         }},
        {"dotted key", R"({"1": {"a.b": {"Desc": "x.y", "Type": "2", "integer": "4"}}})", 1,
         [&](const ParamTree& t)
         {
             EXPECT_EQ(only(t).Key, "a.b");
             EXPECT_EQ(only(t).Desc, "x.y");
             EXPECT_EQ(only(t).nValues, Ints{4});
         }},
        {"top-level array", R"([{"a": {"Desc": "first"}}, {"b": {"Desc": "second"}}])", 2,
         [&](const ParamTree& t)
         {
             // Array elements have no names, so both are section 0. The second replaces the first,
             // yet the result counts both.
             EXPECT_EQ(only(t).Key, "b");
             EXPECT_EQ(t.m_Root.count(0), 1u);
         }},
        {"section twice", R"({"1": {"a": {}}, "1": {"b": {}}})", 2,
         [&](const ParamTree& t) { EXPECT_EQ(only(t).Key, "b"); }},
        {"plain value", R"("text")", 0, [](const ParamTree& t) { EXPECT_TRUE(t.m_Root.empty()); }},
        {"empty object", "{}", 0, [](const ParamTree& t) { EXPECT_TRUE(t.m_Root.empty()); }},
        {"byte order mark", "\xEF\xBB\xBF{\"1\": {\"k\": {}}}", 1,
         [&](const ParamTree& t) { EXPECT_EQ(only(t).Key, "k"); }},
    };
    for (const ReadCase& c : cases)
    {
        SCOPED_TRACE(c.szName);
        ParamTree tree;
        EXPECT_EQ(ReadText(tree, c.szText).nResult, c.nResult);
        c.check(tree);
    }

    // Link goes off only for a text that reads as the number 0, with or without blanks. Other
    // numbers, and texts that are no number such as "x" or true, leave it on. The entries carry
    // their own quotes because they are pasted into the JSON unchanged.
    const struct
    {
        const char* szLink;
        bool bLink;
    } links[] = {{"\"0\"", false}, {"\" 0 \"", false}, {"\"2\"", true},
                 {"\"-1\"", true}, {"true", true},     {"\"x\"", true}};
    for (const auto& c : links)
    {
        SCOPED_TRACE(c.szLink);
        ParamTree tree;
        ReadText(tree, std::string(R"({"1": {"k": {"Link": )") + c.szLink + "}}}");
        EXPECT_EQ(only(tree).Link, c.bLink);
    }
}

TEST(ParamFile, RepeatedDescriptionsAreReportedAfterReading)
{
    ParamTree tree;
    // "a" and "b" have no "Desc", so both get the default single space and collide. The read still
    // succeeds and returns 1, but the index is left empty.
    const ReadOutcome outcome =
        ReadText(tree, R"({"1": {"a": {}, "SubItems": [{"b": {}}, {"c": {"Desc": "x"}}]}})");
    EXPECT_EQ(outcome.nResult, 1);
    EXPECT_EQ(outcome.strOut, "Error, there are same item in the Param tree: \n");
    EXPECT_TRUE(tree.m_ItemIndex.empty());
}

TEST(ParamFile, UnreadableFilesLeaveTheTreeAsItWas)
{
    TempDir dir;
    const std::string strMissing = dir.File("missing.conf");
    const struct
    {
        const char* szName;
        // Must not be empty, because the loop looks at its first character.
        std::string strText;     // or a path to read, when it starts with "/"
        std::string strMessage;  // the start of what is printed
    } cases[] = {
        {"missing file", strMissing,
         "Read Param from JSON file, error:" + strMissing + ": cannot open file\n"},
        // A device is not a file: it is refused as a missing file is, unread.
        {"endless device", "/dev/zero",
         "Read Param from JSON file, error:/dev/zero: cannot open file\n"},
        {"broken JSON", R"({"1": {"a": )", "Read Param from JSON file, error:"},
        {"trailing garbage", R"({} x)", "Read Param from JSON file, error:"},
        {"deep nesting", std::string(100000, '['), "Read Param from JSON file, error:"},
        {"deep in objects", Repeated("{\"a\": ", 300), "Read Param from JSON file, error:"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.szName);
        ParamTree tree = MakeWorkedExample();
        // Remembered so that the check after the failed read can tell the same item from an equal
        // copy put in its place.
        ParamItem* pSpeed = tree.FindItem("Retract Speed");
        ReadOutcome outcome;
        if (c.strText.front() == '/')
        {
            CaptureStdout();
            // A braced list is evaluated from left to right, so the read has finished before its
            // output is collected.
            outcome = {tree.ReadFile(c.strText), GetCapturedStdout()};
            EXPECT_EQ(outcome.strOut, c.strMessage);
        }
        else
            outcome = ReadText(tree, c.strText);
        EXPECT_EQ(outcome.nResult, kParamFileError);
        // rfind with position 0 tests for a prefix. For broken JSON only the start is fixed here,
        // as the rest is the parser's own detail; the path cases are compared in full above.
        EXPECT_EQ(outcome.strOut.rfind(c.strMessage, 0), 0u) << outcome.strOut;
        EXPECT_EQ(tree.FindItem("Retract Speed"), pSpeed);
        // The pointer check covers one item; writing the tree out again shows that nothing else
        // changed either.
        EXPECT_EQ(WrittenText(tree), kWorkedExampleText);
    }
}

TEST(ParamFile, DeepTreesWithinTheNestingLimitRoundTrip)
{
    // 100 levels of items nest 202 levels of JSON.
    ParamTree tree;
    ParamItem* pItem = &AddSection(tree, 1, {});
    // Each AddChild returns the stored child, which becomes the parent of the next, so the result
    // is a single chain. "Level 99" holds 99 and lies directly below "Level 98".
    for (int i = 0; i < 100; ++i)
        pItem = &AddChild(*pItem, MakeInt("Level " + std::to_string(i), {i}));
    TempDir dir;
    ASSERT_EQ(tree.WriteFile(dir.File("deep.conf")), 0);
    ParamTree read;
    EXPECT_EQ(read.ReadFile(dir.File("deep.conf")), 1);
    EXPECT_EQ(read.GetIntValue("Level 99", 0), 99);
    EXPECT_EQ(read.FindItem("Level 99")->Parent, read.FindItem("Level 98"));
}

TEST(ParamFile, ReadingIntoAnIndexedTreeRebuildsTheIndex)
{
    ParamTree tree;
    AddSection(tree, 1, {MakeInt("Old A", {1}), MakeInt("Old B", {2})});
    AddSection(tree, 2, {MakeInt("Keep", {3})});
    // The lookup also makes sure an index exists before the read; without it the test would not
    // show that old entries are discarded.
    ASSERT_NE(tree.FindItem("Old A"), nullptr);  // the index points into section 1

    const ReadOutcome outcome = ReadText(tree, R"({"1": {"T": {"Desc": "New Tab", "Type": "1"},
        "SubItems": [{"n": {"Desc": "New", "Type": "2", "integer": "9"}}]}})");
    EXPECT_EQ(outcome.nResult, 1);
    // A section named in the file is replaced as a whole, not merged, so its former children are
    // gone.
    EXPECT_EQ(tree.FindItem("Old A"), nullptr);
    EXPECT_EQ(tree.GetIntValue("New", 0), 9);
    EXPECT_EQ(tree.GetIntValue("Keep", 0), 3);  // sections the file does not name stay
    EXPECT_EQ(tree.FindItem("New")->Parent, &tree.m_Root.at(1));
}

TEST(ParamFile, FailedWritesReturnMinusOneAndKeepTheOldFile)
{
    TempDir dir;
    const std::string strMissing = dir.File("no/such/folder.conf");
    CaptureStdout();
    EXPECT_EQ(MakeWorkedExample().WriteFile(strMissing), kParamFileError);
    EXPECT_EQ(GetCapturedStdout(),
              "Write param tree to file, Error: " + strMissing + ": cannot open file\n");

    const std::string strFile = dir.File("keep.conf");
    ASSERT_EQ(MakeWorkedExample().WriteFile(strFile), 0);
    ParamTree bigger;
    std::vector<ParamItem> items;
    // Each item takes well over 100 characters of JSON, so 50 of them go far beyond the 1024 bytes
    // allowed below.
    for (int i = 0; i < 50; ++i)
        items.push_back(MakeInt("Item " + std::to_string(i), {i}));
    AddSection(bigger, 1, items);

    // A file size limit makes the write fail part way, as a full disk does.
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Copied so that the hard limit stays as it is: only the soft limit is lowered, and a process
    // may raise that again without privileges.
    struct rlimit limited = saved;
    limited.rlim_cur = 1024;
    // By default SIGXFSZ ends the process. When it is ignored, the write fails with an error that
    // WriteFile can report.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    CaptureStdout();
    // The limit holds for the whole process, so no ASSERT may stand between here and the restoring
    // calls: an early return would leave it in force for later tests.
    const int32_t nResult = bigger.WriteFile(strFile);
    const std::string strOut = GetCapturedStdout();
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(nResult, kParamFileError);
    EXPECT_EQ(strOut, "Write param tree to file, Error: " + strFile + ": write error\n");
    EXPECT_EQ(ReadWholeFile(strFile), kWorkedExampleText);
    // Besides the old content staying intact, the failed write must not leave another file behind
    // in the folder.
    EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"keep.conf"});
}
