/*
 * Checks a print material that owns a list of print sets, each keyed by printer type, nozzle
 * diameter, layer thickness and quality. Sets enter through AddPrintSet or from the "group" array
 * of a JSON text, and the same rules on allowed keys, replacement and locking are exercised on
 * both ways in. The tests then look sets up, copy and remove them, or write the material out and
 * read it again, which also brings in the derived values. Type -1 stands for the generic sets that
 * serve printers without their own, while -1 in the other key parts is a wildcard in lookups.
 */
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "Tools/PrintMaterial.h"
#include "tests/support/decimal_comma_locale.h"
#include "tests/support/test_files.h"

namespace
{
// A print set of the given key; nOffsetTimes tags it for the lookup tables.
PrintSet MakeSet(int32_t nType, float fNozzle, float fThick, int32_t nQuality, int32_t nTag = 1)
{
    // Fields not named here keep the defaults of PrintSet, and several tests count on them, such
    // as the second speed of 40.
    PrintSet set;
    set.nPrinterType = nType;
    set.fNozzleDia = fNozzle;
    set.fLayerThick = fThick;
    set.nQuality = nQuality;
    set.nOffsetTimes = nTag;
    return set;
}

// Takes the material by non-const reference because writing also updates derived values in it, as
// the zero diameter test shows through fFeed. The success codes differ: writing returns 0, reading
// returns 1. A failed check is reported, but the helper still returns whatever was read.
CPrintMaterial ReadBack(CPrintMaterial& material)
{
    std::string strText;
    EXPECT_EQ(material.WriteMaterialJson(strText), 0);
    CPrintMaterial read;
    EXPECT_EQ(read.ReadMaterialJson(strText), 1) << strText;
    return read;
}

TEST(PrintMaterialTest, DefaultMaterialReadsBackWithItsDerivedValues)
{
    CPrintMaterial material;
    material.m_nPlatformTemp = 60;
    CPrintMaterial read = ReadBack(material);
    // An untouched material supplies the expected defaults, so this test does not repeat their
    // numbers.
    const CPrintMaterial fresh;

    EXPECT_EQ(read.m_nMatID, fresh.m_nMatID);
    EXPECT_EQ(read.GetName(), "Undefine");
    EXPECT_EQ(read.GetManu(), "Halvard");
    EXPECT_EQ(read.GetLockDigest(), "");
    EXPECT_EQ(read.m_nStamp, fresh.m_nStamp);
    EXPECT_EQ(read.m_nPrintTemp, fresh.m_nPrintTemp);
    EXPECT_EQ(read.m_nPlatformTemp, 60);
    EXPECT_FLOAT_EQ(read.m_fDiameter, fresh.m_fDiameter);
    EXPECT_FLOAT_EQ(read.m_fDensity, fresh.m_fDensity);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(read.m_fShrink[i], fresh.m_fShrink[i]);
        EXPECT_EQ(read.m_fReserved[i], fresh.m_fReserved[i]);
    }
    // The derived values.
    EXPECT_EQ(read.m_nPlatformTemp2, 60);
    // The feed factor is 28.9 divided by the square of the diameter. For 1.7 that is 28.9 / 2.89 =
    // 10.
    EXPECT_NEAR(read.m_fFeedFactor, 28.9 / (1.7 * 1.7), 1e-5);
    EXPECT_NEAR(read.m_fFeedFactor, 10.0, 1e-5);
    EXPECT_EQ(read.m_nReserved, 100);
    // Looks at the material that was written, not at the one read back.
    EXPECT_EQ(material.m_nSecondTemp, material.m_nPrintTemp);
    EXPECT_TRUE(read.GetPrintSetList().empty());
}

TEST(PrintMaterialTest, PrintSetValuesAreDerivedBeforeWriting)
{
    CPrintMaterial material;
    // The thickness of 0.1999 is deliberately a little off and comes back as 0.2, which the feed
    // below is computed from.
    PrintSet set = MakeSet(-1, 0.4f, 0.1999f, 0);
    set.fAcc[0] = 500.0f;
    set.fAcc[1] = 1000.0f;
    set.fLineWidth[0] = 0.45f;
    set.fJumpSpeed = 80.0f;
    ASSERT_EQ(material.AddPrintSet(set, nullptr), kPrintSetAppended);

    CPrintMaterial read = ReadBack(material);
    ASSERT_EQ(read.GetPrintSetList().size(), 1u);
    const PrintSet& got = read.GetPrintSetList().front();
    // cJSON prints the widened float, so compare as floats.
    EXPECT_FLOAT_EQ(got.fLayerThick, 0.2f);
    EXPECT_FLOAT_EQ(got.fRaftThick, 0.25f);
    EXPECT_FLOAT_EQ(got.fRaftWidth, 0.63f);
    EXPECT_NEAR(got.fRaftArea, 1.1025, 1e-6);
    EXPECT_FLOAT_EQ(got.fJumpSpeed, 150.0f);
    // Feed is thickness times feed factor times first line width: 0.2 * 10 * 0.45 = 0.9. The
    // factor must therefore be derived before the feeds of the sets.
    EXPECT_NEAR(got.fFeed, 0.2 * 10.0 * 0.45, 1e-5);
    // The 500 put in comes back as 1000, the 1000 is unchanged, and the third value was not set
    // and shows its default of 2000.
    EXPECT_EQ(got.fAcc[0], 1000.0f);
    EXPECT_EQ(got.fAcc[1], 1000.0f);
    EXPECT_EQ(got.fAcc[2], 2000.0f);
}

// A diameter of 0 gives no feed factor: the material keeps its old one
// rather than writing a number JSON cannot hold.
TEST(PrintMaterialTest, ZeroDiameterKeepsTheFeedFactor)
{
    CPrintMaterial material;
    material.m_fDiameter = 0.0f;
    ASSERT_EQ(material.AddPrintSet(MakeSet(-1, 0.4f, 0.2f, 0), nullptr), kPrintSetAppended);
    std::string strText;
    ASSERT_EQ(material.WriteMaterialJson(strText), 0);
    // cJSON prints an infinite or NaN number as null, so the word appearing in the text would mean
    // that the division by zero got through.
    EXPECT_EQ(strText.find("null"), std::string::npos) << strText;
    EXPECT_EQ(material.m_fFeedFactor, 1.0f);
    // With the factor still at 1 the feed is 0.2 * 1 * 0.5 = 0.1.
    EXPECT_NEAR(material.GetPrintSetList().front().fFeed, 0.2 * 0.5, 1e-6);
}

TEST(PrintMaterialTest, ReadingDropsPrintSetsOutsideTheCandidateLists)
{
    CPrintMaterial material;
    // The first two entries each differ from the last in one part, the nozzle of 0.6 or the
    // thickness of 0.1, so either part alone is enough to drop a set. Dropping does not make the
    // read fail: it still returns 1.
    const std::string strText = R"({"b2":"PLA","b3":"Halvard","group":[)"
                                R"({"p1":10104,"p2":0.6,"p3":0.2},)"
                                R"({"p1":10104,"p2":0.4,"p3":0.1},)"
                                R"({"p1":10104,"p2":0.4,"p3":0.2}]})";
    EXPECT_EQ(material.ReadMaterialJson(strText), 1);
    ASSERT_EQ(material.GetPrintSetList().size(), 1u);
    EXPECT_FLOAT_EQ(material.GetPrintSetList().front().fLayerThick, 0.2f);
    // A direct add meets the same check as the reader, but here the caller is told through the
    // result code.
    EXPECT_EQ(material.AddPrintSet(MakeSet(10104, 0.6f, 0.2f, 0), nullptr), kPrintSetNotAllowed);
}

TEST(PrintMaterialTest, NozzlesWithinTheToleranceAreOneKey)
{
    CPrintMaterial material;
    // The nozzles 0.4 and 0.405 differ by 0.005 and count as the same key. The later entry
    // replaces the earlier one, so a single set with tag 2 is left.
    const std::string strText = R"({"b2":"PLA","b3":"Halvard","group":[)"
                                R"({"p1":10110,"p2":0.4,"p3":0.2,"p4":1,"p26":1},)"
                                R"({"p1":10110,"p2":0.405,"p3":0.2,"p4":1,"p26":2}]})";
    EXPECT_EQ(material.ReadMaterialJson(strText), 1);
    ASSERT_EQ(material.GetPrintSetList().size(), 1u);
    EXPECT_EQ(material.GetPrintSetList().front().nOffsetTimes, 2);
    // Thickness has a tolerance as well: 0.2005 matches the stored 0.2. Comparing these floats
    // exactly would append a near duplicate instead.
    EXPECT_EQ(material.AddPrintSet(MakeSet(10110, 0.4f, 0.2005f, 1), nullptr), kPrintSetReplaced);
    EXPECT_EQ(material.GetPrintSetList().size(), 1u);
}

// Tags of the sets the lookups return, in order.
std::vector<int32_t> Tags(const std::vector<PrintSet*>& sets)
{
    std::vector<int32_t> tags;
    // A null result becomes tag 0, which no set in the lookup table uses, so {0} in a row means
    // that nothing was found.
    for (const PrintSet* pSet : sets)
        tags.push_back(pSet ? pSet->nOffsetTimes : 0);
    return tags;
}

TEST(PrintMaterialTest, Lookups)
{
    CPrintMaterial material;
    // Tags: 1 to 6 in list order.
    const std::vector<PrintSet> sets = {
        MakeSet(10110, 0.4f, 0.2f, 0, 1), MakeSet(10110, 0.4f, 0.3f, 1, 2),
        MakeSet(-1, 0.4f, 0.2f, 0, 3),    MakeSet(-1, 0.4f, 0.2f, 2, 4),
        MakeSet(10110, 0.6f, 0.3f, 2, 5), MakeSet(10110, 0.4f, 0.2f, 2, 6),
    };
    // The six keys all differ, so each add must append. A replacement would shift the tags that
    // the table expects.
    for (const PrintSet& set : sets)
        ASSERT_EQ(material.AddPrintSet(set, nullptr), kPrintSetAppended);

    // Lookups that return one set are wrapped in a one-element list, so they share a table with
    // those that return several.
    struct Case
    {
        const char* szWhat;
        // These point into the material's own list, so they have to be read before RemovePrintSets
        // is called further down.
        std::vector<PrintSet*> found;
        std::vector<int32_t> tags;
    };
    // Select resolves the type first: 10007 uses the sets of 10110, and 10113 has none and takes
    // the generic ones. If the quality is missing it tries quality 0, so quality 3 for 10110 ends
    // at tag 1, but another nozzle is not substituted. Find and get compare nozzle, thickness and
    // quality in that order and stop at the first -1. With thickness -1 the requested quality 2 is
    // therefore ignored, and get returns tags 1, 2 and 6 although tags 1 and 2 have other
    // qualities.
    const std::vector<Case> cases = {
        {"select: own type", {material.SelectPrintSet(10110, 0.4f, 0.2f, 0)}, {1}},
        {"select: the type's family", {material.SelectPrintSet(10007, 0.4f, 0.2f, 2)}, {6}},
        {"select: generic for a type without sets",
         {material.SelectPrintSet(10113, 0.4f, 0.2f, 2)},
         {4}},
        {"select: generic at quality 0", {material.SelectPrintSet(10113, 0.4f, 0.2f, 3)}, {3}},
        {"select: own type at quality 0", {material.SelectPrintSet(10110, 0.4f, 0.2f, 3)}, {1}},
        {"select: nothing fits", {material.SelectPrintSet(10110, 0.5f, 0.2f, 0)}, {0}},
        {"find: nozzle -1 takes the type's first",
         {material.FindPrintSet(10110, -1, 0.3f, 1)},
         {1}},
        {"find: thickness -1 ends the comparison",
         {material.FindPrintSet(10110, 0.4f, -1, 2)},
         {1}},
        {"find: full key", {material.FindPrintSet(10110, 0.4f, 0.2f, 2)}, {6}},
        {"find: nothing", {material.FindPrintSet(10113, 0.4f, 0.2f, 0)}, {0}},
        {"get: thickness -1 ends the comparison",
         material.GetPrintSets(10110, 0.4f, -1, 2),
         {1, 2, 6}},
        {"get: all of the type", material.GetPrintSets(10110, -1, -1, -1), {1, 2, 5, 6}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Tags(c.found), c.tags) << c.szWhat;

    // Counting and removing take every wildcard on its own.
    EXPECT_EQ(material.CountPrintSets(10110, 0.4f, -1, 2), 1);
    // Quality still counts when nozzle and thickness are open: tags 5 and 6 match.
    EXPECT_EQ(material.CountPrintSets(10110, -1, -1, 2), 2);
    EXPECT_EQ(material.CountPrintSets(10110, -1, 0.3f, -1), 2);
    // The type is no wildcard here. -1 names the generic type, so the count is 2, for tags 3 and
    // 4, and not 6.
    EXPECT_EQ(material.CountPrintSets(-1, -1, -1, -1), 2);

    // Qualities of a thickness within 0.01, of the generic sets here.
    std::set<int32_t> qualities;
    material.GetQualities(10113, 0.4f, 0.195f, qualities);
    EXPECT_EQ(qualities, (std::set<int32_t>{0, 2}));
    // Both calls expect the same result, so without clearing, a second call that added nothing
    // could pass on what the first one left.
    qualities.clear();
    material.GetQualities(10110, 0.4f, 0.2f, qualities);
    EXPECT_EQ(qualities, (std::set<int32_t>{0, 2}));

    // Removes tag 6 alone. Under the rule that find and get follow, the open thickness would hide
    // the quality and tags 1 and 2 would be lost too.
    EXPECT_EQ(material.RemovePrintSets(10110, 0.4f, -1, 2, nullptr), 1);
    EXPECT_EQ(material.FindPrintSet(10110, 0.4f, 0.2f, 2), nullptr);
    EXPECT_EQ(material.GetPrintSetList().size(), 5u);
}

TEST(PrintMaterialTest, TypeResolutionAndLists)
{
    CPrintMaterial material;
    // Added out of order on purpose, so the ascending lists below cannot come from the order of
    // insertion.
    for (const PrintSet& set : {MakeSet(-1, 0.6f, 0.3f, 0), MakeSet(-1, 0.4f, 0.3f, 0),
                                MakeSet(-1, 0.4f, 0.2f, 1), MakeSet(-1, 0.4f, 0.2f, 0)})
        ASSERT_EQ(material.AddPrintSet(set, nullptr), kPrintSetAppended);

    // Neither 10001 nor its family has a set yet, so it resolves to the generic type.
    EXPECT_EQ(material.ResolvePrinterType(10001), -1);
    std::vector<float> nozzles;
    // The return value is the resolved type whose sets were used, and the vector receives the
    // distinct nozzles: three sets with 0.4 give one entry.
    EXPECT_EQ(material.GetNozzles(10001, nozzles), -1);
    EXPECT_EQ(nozzles, (std::vector<float>{0.4f, 0.6f}));
    std::vector<float> thicks;
    EXPECT_EQ(material.GetLayerThicks(10001, 0.4f, thicks), -1);
    EXPECT_EQ(thicks, (std::vector<float>{0.2f, 0.3f}));
    thicks.clear();
    // A nozzle of -1 is not a wildcard for this call and matches nothing. The vector is cleared
    // before it, so the emptiness is this call's own result.
    material.GetLayerThicks(10001, -1, thicks);
    EXPECT_TRUE(thicks.empty());
    // Sorting went by the print-set order.
    EXPECT_EQ(material.GetPrintSetList().front().fLayerThick, 0.2f);
    EXPECT_EQ(material.GetPrintSetList().front().nQuality, 0);

    // Copies to a printer type: that type now resolves to itself.
    EXPECT_EQ(material.CopyPrintSets(-1, 10102, 0.4f, nullptr), 3);
    EXPECT_TRUE(material.HasPrinterType(10102));
    // 10001 still has no sets of its own. It now finds those of 10102, the type it is served by,
    // where it fell back to -1 before the copy.
    EXPECT_EQ(material.ResolvePrinterType(10001), 10102);
    std::set<int32_t> types;
    material.GetPrinterTypes(types);
    EXPECT_EQ(types, (std::set<int32_t>{-1, 10102}));
    // Without the fallback a type keeps its family.
    material.m_nFallback = 0;
    // 10112 is returned although the material holds no set of that type, so with the fallback off
    // a caller must expect a type that has no sets.
    EXPECT_EQ(material.ResolvePrinterType(10003), 10112);
}

TEST(PrintMaterialTest, WalkAndCopy)
{
    CPrintMaterial material;
    // Both steps of the walk give null on an empty list, so a loop over it needs no check
    // beforehand.
    EXPECT_EQ(material.FirstPrintSet(), nullptr);
    EXPECT_EQ(material.NextPrintSet(), nullptr);
    material.AddPrintSet(MakeSet(-1, 0.4f, 0.2f, 0, 1), nullptr);
    material.AddPrintSet(MakeSet(-1, 0.4f, 0.3f, 0, 2), nullptr);
    material.m_nStamp = 7;
    material.m_bMarked = true;
    material.m_nFallback = 0;

    ASSERT_NE(material.FirstPrintSet(), nullptr);
    // Calling FirstPrintSet again restarts the walk, so the next step still leads to the second
    // set.
    EXPECT_EQ(material.FirstPrintSet()->nOffsetTimes, 1);
    PrintSet* pSecond = material.NextPrintSet();
    ASSERT_NE(pSecond, nullptr);
    EXPECT_EQ(pSecond->nOffsetTimes, 2);
    EXPECT_EQ(material.NextPrintSet(), nullptr);
    // Stepping on past the end stays at null and does not wrap round to the first set.
    EXPECT_EQ(material.NextPrintSet(), nullptr);

    CPrintMaterial copy(material);
    EXPECT_EQ(copy.NextPrintSet(), nullptr);  // a copy's walk starts at the end
    EXPECT_EQ(copy.m_nStamp, 7);
    EXPECT_TRUE(copy.m_bMarked);
    EXPECT_EQ(copy.m_nFallback, 0);
    // Changing a set of the copy must leave the original at tag 1, so the copy holds its own sets
    // and not pointers to shared ones.
    copy.FirstPrintSet()->nOffsetTimes = 9;
    EXPECT_EQ(material.FirstPrintSet()->nOffsetTimes, 1);

    // Removing the set the walk stands on ends the walk.
    material.FirstPrintSet();
    EXPECT_EQ(material.RemovePrintSets(-1, 0.4f, 0.2f, 0, nullptr), 1);
    // The set with thickness 0.3 is still in the list, yet the walk does not move on to it. Code
    // that removes sets during a walk has to start again with FirstPrintSet.
    EXPECT_EQ(material.NextPrintSet(), nullptr);

    CPrintMaterial assigned;
    // Taken from the copy, which still has both sets and the changed tag, and not from the
    // original that just lost one.
    assigned = copy;
    EXPECT_EQ(assigned.GetPrintSetList().size(), 2u);
    EXPECT_EQ(assigned.FirstPrintSet()->nOffsetTimes, 9);
}

TEST(PrintMaterialTest, GoldenText)
{
    CPrintMaterial material;
    material.m_nMatID = 66024;
    material.SetNameAndManu("PLA", "Halvard");
    material.m_fDensity = 1.25f;
    material.m_fShrink[0] = 0.5f;
    PrintSet set = MakeSet(10110, 0.4f, 0.2f, 1);
    set.fSpeed[0] = 25.0f;
    ASSERT_EQ(material.AddPrintSet(set, nullptr), kPrintSetAppended);

    std::string strText;
    ASSERT_EQ(material.WriteMaterialJson(strText), 0);
    std::string strGolden = ReadWholeFile(TestDataPath("Tools/material_golden.json"));
    // The written text has no newline at its end, while a text file often does, so trailing ones
    // are cut before the comparison.
    while (!strGolden.empty() && strGolden.back() == '\n')
        strGolden.pop_back();
    // The comparison is exact, so key order, number format and the defaults of unset fields are
    // all fixed by the stored text. Changing one of them means updating that file as well.
    EXPECT_EQ(strText, strGolden);

    // The golden text reads back to a material that writes it again.
    CPrintMaterial read;
    ASSERT_EQ(read.ReadMaterialJson(strGolden), 1);
    std::string strAgain;
    ASSERT_EQ(read.WriteMaterialJson(strAgain), 0);
    // Writing again after a read must not shift a value, so rounding and derived values have to be
    // stable on a second pass.
    EXPECT_EQ(strAgain, strGolden);
}

TEST(PrintMaterialTest, KeysAreReadInAnyCase)
{
    CPrintMaterial material;
    // The entry gives no nozzle and just one speed. The missing parts keep their defaults, and the
    // set still passes the check on allowed keys.
    const std::string strText =
        R"({"B2":"PETG","B3":"Maker","B4":235,"M1":"abc","GROUP":[{"P1":-1,"P3":0.15,"P12":[20]}]})";
    EXPECT_EQ(material.ReadMaterialJson(strText), 1);
    EXPECT_EQ(material.GetName(), "PETG");
    EXPECT_EQ(material.GetManu(), "Maker");
    EXPECT_EQ(material.m_nPrintTemp, 235);
    EXPECT_EQ(material.GetLockDigest(), "abc");
    ASSERT_EQ(material.GetPrintSetList().size(), 1u);
    const PrintSet& set = material.GetPrintSetList().front();
    EXPECT_FLOAT_EQ(set.fLayerThick, 0.15f);
    EXPECT_EQ(set.fSpeed[0], 20.0f);
    EXPECT_EQ(set.fSpeed[1], 40.0f);  // not in the file: the default
}

TEST(PrintMaterialTest, IncompleteTextsGiveZero)
{
    struct Case
    {
        const char* szText;
        const char* szName;  // the name read all the same
    };
    // How far the reader gets decides the name. Broken JSON, an array at the top, or a name or
    // maker that is missing or not a string leaves the default. If only the group is missing, is
    // no array or has a bad entry, the name has been taken over already, though the result is
    // still 0.
    const std::vector<Case> cases = {
        {"not json", "Undefine"},
        {"", "Undefine"},
        {R"({"b2":"PLA","b3":"Halvard","group":[{})", "Undefine"},
        {R"({"b3":"Halvard","group":[]})", "Undefine"},
        {R"({"b2":"PLA","group":[]})", "Undefine"},
        {R"({"b2":7,"b3":"Halvard","group":[]})", "Undefine"},
        {R"({"b2":"PLA","b3":"Halvard"})", "PLA"},
        {R"({"b2":"PLA","b3":"Halvard","group":{}})", "PLA"},
        {R"({"b2":"PLA","b3":"Halvard","group":[1,{}]})", "PLA"},
        {R"([{"b2":"PLA","b3":"Halvard","group":[]}])", "Undefine"},
    };
    for (const Case& c : cases)
    {
        // A new material for each text, so a name read from an earlier one cannot pass for the
        // result.
        CPrintMaterial material;
        EXPECT_EQ(material.ReadMaterialJson(c.szText), 0) << c.szText;
        EXPECT_EQ(material.GetName(), c.szName) << c.szText;
    }
    // The print set after the one that is not an object is still read.
    CPrintMaterial material;
    // The empty object becomes a set made of defaults, so a result of 0 does not mean that the
    // material was left untouched.
    material.ReadMaterialJson(R"({"b2":"PLA","b3":"Halvard","group":[1,{}]})");
    EXPECT_EQ(material.GetPrintSetList().size(), 1u);
}

TEST(PrintMaterialTest, ReadingIsBounded)
{
    const std::string strLong(40, 'n');
    const std::string strDigest = "0123456789abcdef0123456789abcdef";
    CPrintMaterial material;
    // Each value breaks one bound: 40 characters for names cut at 32, a digest of 36 characters
    // cut at 32, five shrink values where three are read, and numbers too large for an int32 or a
    // float.
    const std::string strText = R"({"b2":")" + strLong + R"(","b3":")" + strLong + R"(","m1":")" +
                                strDigest + "ffff" +
                                R"(","b9":[0.1,0.2,0.3,0.4,0.5],"b1":1e30,"group":[)"
                                R"({"p11":[1,2,3,4,5],"p12":[7],"p14":[1,"x",3,4],"p2":1e300}]})";
    EXPECT_EQ(material.ReadMaterialJson(strText), 1);
    EXPECT_EQ(material.GetName(), std::string(32, 'n'));
    EXPECT_EQ(material.GetManu(), std::string(32, 'n'));
    EXPECT_EQ(material.GetLockDigest(), strDigest);
    EXPECT_FLOAT_EQ(material.m_fShrink[2], 0.3f);
    // 1e30 does not fit, and converting such a number to an integer directly is undefined in C++,
    // so it is limited to the largest int32.
    EXPECT_EQ(material.m_nMatID, INT32_MAX);
    // The nozzle is out of every list: the set is dropped.
    EXPECT_TRUE(material.GetPrintSetList().empty());

    // The same arrays without the huge nozzle, so the set survives and its contents can be
    // checked.
    CPrintMaterial arrays;
    EXPECT_EQ(arrays.ReadMaterialJson(R"({"b2":"A","b3":"B","group":[)"
                                      R"({"p11":[1,2,3,4,5],"p12":[7],"p14":[1,"x",3,4]}]})"),
              1);
    ASSERT_EQ(arrays.GetPrintSetList().size(), 1u);
    const PrintSet& set = arrays.GetPrintSetList().front();
    // Five widths were given. The third one lands in the third place, and the surplus does not
    // make the read fail.
    EXPECT_EQ(set.fLineWidth[2], 3.0f);
    EXPECT_EQ(set.fSpeed[0], 7.0f);
    EXPECT_EQ(set.fSpeed[1], 40.0f);
    EXPECT_EQ(set.nTempBias[0], 1);
    EXPECT_EQ(set.nTempBias[1], 0);  // not a number: unchanged
    // A bad element is skipped in place: the 3 stays at index 2 and does not move up to fill the
    // gap.
    EXPECT_EQ(set.nTempBias[2], 3);

    // Texts set directly are cut the same way.
    CPrintMaterial named;
    named.SetNameAndManu(strLong, "x");
    named.SetLockDigest(strDigest + "0");
    EXPECT_EQ(named.GetName().size(), 32u);
    EXPECT_EQ(named.GetLockDigest(), strDigest);
}

TEST(PrintMaterialTest, LockedMaterialWantsItsDigest)
{
    const std::string strDigest = "0123456789abcdef0123456789abcdef";
    CPrintMaterial material;
    ASSERT_EQ(material.AddPrintSet(MakeSet(-1, 0.4f, 0.2f, 0), nullptr), kPrintSetAppended);
    // Locked after the first set is in, because from here on an add without the digest is refused.
    material.SetLockDigest(strDigest);
    ASSERT_TRUE(material.IsLocked());

    const PrintSet set = MakeSet(-1, 0.4f, 0.3f, 0);
    // This digest differs from the right one in the last character alone, so a comparison of just
    // the beginning would let it through.
    EXPECT_EQ(material.AddPrintSet(set, "0123456789abcdef0123456789abcdee"), kPrintSetLocked);
    EXPECT_EQ(material.AddPrintSet(set, nullptr), kPrintSetLocked);
    // A refused removal returns 0, the same as one that matched nothing, whereas a refused copy
    // returns -1.
    EXPECT_EQ(material.RemovePrintSets(-1, -1, -1, -1, "wrong"), 0);
    EXPECT_EQ(material.RemovePrintSets(-1, -1, -1, -1, nullptr), 0);
    EXPECT_EQ(material.CopyPrintSets(-1, 10110, 0.4f, "wrong"), -1);
    EXPECT_EQ(material.GetPrintSetList().size(), 1u);

    EXPECT_EQ(material.AddPrintSet(set, strDigest.c_str()), kPrintSetAppended);
    EXPECT_EQ(material.CopyPrintSets(-1, 10110, 0.4f, strDigest.c_str()), 2);
    // Takes away the two copies just made, so the two generic sets are what the read below should
    // find.
    EXPECT_EQ(material.RemovePrintSets(10110, -1, -1, -1, strDigest.c_str()), 2);

    // A locked material read from a file keeps its print sets: the reader
    // presents the material's own digest.
    CPrintMaterial read = [&]
    {
        std::string strText;
        material.WriteMaterialJson(strText);
        CPrintMaterial result;
        EXPECT_EQ(result.ReadMaterialJson(strText), 1);
        return result;
    }();
    EXPECT_EQ(read.GetLockDigest(), strDigest);
    EXPECT_EQ(read.GetPrintSetList().size(), 2u);
}

// A set with a negative nozzle or quality would match every set of its type
// in the lookup; it must not overwrite one.
TEST(PrintMaterialTest, WildcardKeysAreNotAllowed)
{
    CPrintMaterial material;
    ASSERT_EQ(material.AddPrintSet(MakeSet(10110, 0.4f, 0.2f, 0, 1), nullptr), kPrintSetAppended);
    // Each set has -1 in one part of the key: nozzle, thickness or quality. The type is left out
    // because -1 is a real type there.
    for (const PrintSet& set : {MakeSet(10110, -1, 0.2f, 0, 2), MakeSet(10110, 0.4f, -1, 0, 2),
                                MakeSet(10110, 0.4f, 0.2f, -1, 2)})
        EXPECT_EQ(material.AddPrintSet(set, nullptr), kPrintSetNotAllowed);
    ASSERT_EQ(material.GetPrintSetList().size(), 1u);
    EXPECT_EQ(material.GetPrintSetList().front().nOffsetTimes, 1);
    EXPECT_EQ(material.GetPrintSetList().front().nQuality, 0);

    CPrintMaterial read;
    // The first entry takes its nozzle from the defaults and is kept. The second asks for -1 and
    // is dropped without failing the read.
    EXPECT_EQ(read.ReadMaterialJson(R"({"b2":"A","b3":"B","group":[)"
                                    R"({"p1":-1,"p26":1},{"p1":-1,"p2":-1,"p26":2}]})"),
              1);
    ASSERT_EQ(read.GetPrintSetList().size(), 1u);
    EXPECT_EQ(read.GetPrintSetList().front().nOffsetTimes, 1);
}

TEST(PrintMaterialTest, PrintSetListIsBounded)
{
    CPrintMaterial material;
    // The loop index serves as the printer type, which gives each set a key of its own. Types are
    // not checked against known printers.
    for (size_t i = 0; i < kMaxPrintSets; ++i)
        ASSERT_EQ(material.AddPrintSet(MakeSet(static_cast<int32_t>(i), 0.4f, 0.2f, 0), nullptr),
                  kPrintSetAppended);
    EXPECT_EQ(material.AddPrintSet(MakeSet(-5, 0.4f, 0.2f, 0), nullptr), kPrintSetListFull);
    // A set of a key already present still replaces it.
    EXPECT_EQ(material.AddPrintSet(MakeSet(7, 0.4f, 0.2f, 0, 3), nullptr), kPrintSetReplaced);
    EXPECT_EQ(material.GetPrintSetList().size(), kMaxPrintSets);
}

TEST(PrintMaterialTest, NumbersUnderADecimalCommaLocale)
{
    HV_USE_DECIMAL_COMMA_LOCALE(locale);
    CPrintMaterial material;
    material.SetNameAndManu("PLA", "Halvard");
    // 1.75, 0.125 and 0.25 are exact in binary, so they can be compared without a tolerance after
    // the round trip.
    material.m_fDiameter = 1.75f;
    PrintSet set = MakeSet(-1, 0.4f, 0.25f, 0);
    set.fOverlap = 0.125f;
    ASSERT_EQ(material.AddPrintSet(set, nullptr), kPrintSetAppended);

    std::string strText;
    ASSERT_EQ(material.WriteMaterialJson(strText), 0);
    // The comma closing the pattern is the JSON separator. It makes sure that the number ends
    // there, with no further digits.
    EXPECT_NE(strText.find(R"("b7":1.75,)"), std::string::npos) << strText;
    EXPECT_NE(strText.find(R"("p16":0.125,)"), std::string::npos) << strText;

    CPrintMaterial read;
    ASSERT_EQ(read.ReadMaterialJson(strText), 1);
    // Under this locale strtod stops at the point, so a reader that relied on it plainly would get
    // 1 here.
    EXPECT_EQ(read.m_fDiameter, 1.75f);
    ASSERT_EQ(read.GetPrintSetList().size(), 1u);
    EXPECT_EQ(read.GetPrintSetList().front().fOverlap, 0.125f);
    EXPECT_EQ(read.GetPrintSetList().front().fLayerThick, 0.25f);
}

TEST(PrintMaterialTest, MaterialIDs)
{
    CPrintMaterial material;
    material.SetNameAndManu("pla plus", "Someone");
    std::mt19937 rng(7);
    const int32_t nID = material.MakeMaterialID(rng);
    EXPECT_EQ(material.m_nMatID, nID);
    // The ID is built from bytes: a drawn top byte, the maker, the kind of material and a low
    // byte. With a top byte of 2 and a low byte of 9, this material would get 0x02FF0109. A top
    // byte of at most 100 leaves the sign bit clear, so the ID is positive.
    const int32_t nTop = (nID >> 24) & 0xFF;
    EXPECT_GE(nTop, 1);
    EXPECT_LE(nTop, 100);
    EXPECT_EQ((nID >> 16) & 0xFF, 255);  // no maker is listed
    EXPECT_EQ((nID >> 8) & 0xFF, 1);     // a PLA
    // Making an ID changes neither the lock nor the maker, even for a maker that is not listed.
    EXPECT_EQ(material.GetLockDigest(), "");
    EXPECT_EQ(material.GetManu(), "Someone");

    // The caller's seed decides the draw.
    std::mt19937 again(7);
    CPrintMaterial twin;
    twin.SetNameAndManu("pla plus", "Someone");
    // The generator is passed in and starts from the same seed, so equal names give an equal ID.
    EXPECT_EQ(twin.MakeMaterialID(again), nID);

    CPrintMaterial wood;
    wood.SetNameAndManu("Wood", "Halvard");
    std::set<int32_t> ids;
    for (int i = 0; i < 50; ++i)
    {
        // The generator is not seeded again within the loop, so each call continues its sequence
        // and can give a new ID.
        const int32_t nWood = wood.MakeMaterialID(rng);
        EXPECT_EQ((nWood >> 8) & 0xFF, 0);
        ids.insert(nWood);
    }
    // Repeats among the 50 draws are tolerated, so an ID is random but not guaranteed to be
    // unique.
    EXPECT_GT(ids.size(), 40u);
}
}  // namespace
