// The data shipped beside the programs: the default configuration holds what
// the engine, the settings services and the window read from it, and the
// vendor material libraries hold a print set for every printer it offers.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Tools/PrintMaterial.h"
#include "foundation/cfutility.h"
#include "foundation/paramtree.h"

namespace
{
// The programs find it as their own folder + "/Data"; so do the tests.
std::string ExeDataPath(const std::string& strName)
{
    // The link gives the full path of the running program, so the data is found whatever the
    // working directory is. This relies on the Linux proc file system; read_symlink throws if the
    // link cannot be read.
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe");
    return (exe.parent_path() / "Data" / strName).string();
}

// A wrong result of the read is only an EXPECT, so the tree is returned in any case. Callers
// therefore check an item for null before they use it where a missing one would crash the test.
ParamTree ReadDefaultConf()
{
    ParamTree tree;
    EXPECT_EQ(tree.ReadFile(ExeDataPath("default.conf")), 4);
    return tree;
}

// Each line of a library is one material, written as hexadecimal text that decodes to JSON. A line
// that fails to parse is reported with the file name, and its material is still added, so one bad
// line does not hide the rest.
std::vector<CPrintMaterial> ReadMaterialFile(const std::string& strName)
{
    std::vector<std::string> lines;
    EXPECT_TRUE(ReadTextLines(ExeDataPath(strName), lines)) << strName;
    std::vector<CPrintMaterial> materials;
    for (std::string strLine : lines)
    {
        // Hexadecimal digits come in pairs, so an odd length means one character too many, such as
        // the carriage return of a Windows line ending. It is dropped before decoding.
        if (strLine.size() % 2 == 1)
            strLine.pop_back();
        CPrintMaterial material;
        EXPECT_EQ(material.ReadMaterialJson(HexDecode(strLine)), 1) << strName;
        materials.push_back(material);
    }
    return materials;
}

// Counts how often each description occurs, so that a duplicate can be told from a single item; a
// lookup by description alone would return one item and not show the other.
std::map<std::string, int> DescCounts(ParamTree& tree)
{
    std::map<std::string, int> counts;
    tree.ForEachItem(nullptr, [&](ParamItem& item) { ++counts[item.Desc]; });
    return counts;
}

// The printer model alias table of the engine: a model ID stands for these
// printer types.
const std::map<int32_t, std::vector<int32_t>>& ModelAliases()
{
    // A model need not stand for itself: 10005 stands for 10104 and 10105, while type 10005 is
    // reached through 10112. Type 10004 is in no list, so it is covered only if the configuration
    // offers 10004 as a model of its own.
    static const std::map<int32_t, std::vector<int32_t>> s_Aliases = {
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
    return s_Aliases;
}

// Every printer type code of the family table.
const std::vector<int32_t> kPrinterTypes = {
    10001, 10002, 10003, 10004, 10005, 10006, 10007, 10008, 10102, 10103, 10104, 10105,
    10107, 10108, 10109, 10110, 10111, 10112, 10113, 10114, 10115, 10116, 10117, 10118,
};

// Groups the parameter types by the setter they accept. The table below pairs each description
// with one of these kinds, and HasKind compares that with the type found in the file.
enum class Kind
{
    Integer,  // read or written as an integer: Int, Check or List
    Real,     // written as a double: Float
};

// Items whose kind matters: a setter of the other kind fails.
const std::vector<std::pair<const char*, Kind>> kItemKinds = {
    // Written with SetIntValue by the layer plan, the extruder switches and
    // the print-set match.
    {"Fill Hatch Angle", Kind::Integer},
    {"Support Density", Kind::Integer},
    {"Extruder 1", Kind::Integer},
    {"Mat Temp", Kind::Integer},
    {"Platform Temp", Kind::Integer},
    {"Profile Temp Tune", Kind::Integer},
    {"Hatch Temp Tune", Kind::Integer},
    {"Support Temp Tune", Kind::Integer},
    {"Raft Temp Tune", Kind::Integer},
    {"Support Bond", Kind::Integer},
    {"Joint Size", Kind::Integer},
    {"Matched Print Set", Kind::Integer},
    {"Layer Pause", Kind::Integer},
    {"Support Layers", Kind::Integer},
    // Read as integers.
    {"Extruder 2", Kind::Integer},
    {"Extruder 3", Kind::Integer},
    {"High Flow", Kind::Integer},
    {"Model ID", Kind::Integer},
    {"Mat ID", Kind::Integer},
    {"E1 Mat", Kind::Integer},
    {"E2 Mat", Kind::Integer},
    {"Top Layers", Kind::Integer},
    {"Raft Layer", Kind::Integer},
    {"Infill Density", Kind::Integer},
    {"Profile Number", Kind::Integer},
    // Written with SetDoubleValue by the layer plan and the print-set match.
    {"Layer Thick", Kind::Real},
    {"Raft Width", Kind::Real},
    {"Profile Width", Kind::Real},
    {"Inner Profile Width", Kind::Real},
    {"Top Width", Kind::Real},
    {"Infill Width", Kind::Real},
    {"Bottom Width", Kind::Real},
    {"Support Width", Kind::Real},
    {"Profile Speed", Kind::Real},
    {"Inner Profile Speed", Kind::Real},
    {"Infill Speed", Kind::Real},
    {"Top Speed", Kind::Real},
    {"Bottom Speed", Kind::Real},
    {"Support Speed", Kind::Real},
    {"Support Hatch Speed", Kind::Real},
    {"Jerk Hatch Speed", Kind::Real},
    {"Raft Base Speed", Kind::Real},
    {"Raft Speed", Kind::Real},
    {"Jump Speed", Kind::Real},
    {"Retract Length", Kind::Real},
    {"Bottom Extrude", Kind::Real},
    {"Profile Overlap", Kind::Real},
    {"Bottom Overlap", Kind::Real},
    {"Raft Thick", Kind::Real},
    {"Raft Base Extrude", Kind::Real},
    {"Raft Extrude", Kind::Real},
    {"Slice Thick", Kind::Real},
};

// A List counts as an integer because its value is the index of the chosen entry; the vendor
// library test sets "Mat Name" that way. Float is the one type accepted as Real, so an item
// changed from Float to Int fails here before a setter does.
bool HasKind(ParamType type, Kind kind)
{
    if (kind == Kind::Real)
        return type == ParamType::Float;
    return type == ParamType::Int || type == ParamType::Check || type == ParamType::List;
}

// The item sets with their members, first member first.
const std::vector<std::pair<const char*, std::vector<const char*>>> kSets = {
    {"Mat Name",
     {"Mat ID", "Mat Temp", "Platform Temp", "Mat Dia", "Mat Density", "Mat Speed Ratio",
      "Shrink X", "Shrink Y", "Shrink Z", "Mat Manu", "Mat Type"}},
    {"Model Name",
     {"Model ID", "Origin X", "Origin Y", "Origin Z", "Build Size X", "Build Size Y",
      "Build Size Z"}},
    {"Slice Quality", {"Slice Thick"}},
};

// Pins the outer shape of the configuration: which sections exist under which numbers, and which
// tabs hang directly below them.
TEST(DefaultConfTest, SectionsAndTabs)
{
    ParamTree tree = ReadDefaultConf();
    const std::vector<std::pair<int32_t, const char*>> roots = {
        {1, "Slice"}, {16, "Print"}, {256, "Machine"}, {4096, "Material lib"}};
    // With equal sizes and each expected number present, there can be no further section. The size
    // is asserted first because the indexing below would create a missing section.
    ASSERT_EQ(tree.m_Root.size(), roots.size());
    for (const auto& [nSection, szKey] : roots)
    {
        ASSERT_EQ(tree.m_Root.count(nSection), 1u) << nSection;
        EXPECT_EQ(tree.m_Root[nSection].Type, ParamType::Root);
        EXPECT_EQ(tree.m_Root[nSection].Key, szKey);
    }
    // Version and tip are checked on the first section alone.
    EXPECT_EQ(tree.m_Root.begin()->second.Ver, 1);
    EXPECT_FALSE(tree.m_Root.begin()->second.Tip.empty());

    // The tabs as the parameter panel asks for them: a direct child of the
    // section's top item with that description, of type Tab.
    const std::vector<std::pair<int32_t, const char*>> tabs = {
        {1, "Tab_Slice"},     {1, "Tab_ScanPath"},   {1, "Tab_Special"},  {16, "Tab_Print"},
        {256, "Tab_Machine"}, {256, "Tab_Extruder"}, {256, "Tab_Script"}, {4096, "Tab_MaterialLib"},
    };
    for (const auto& [nSection, szTab] : tabs)
    {
        // Only direct children are searched. A tab moved one level deeper would still be found by
        // a search through the whole tree, but not by this one.
        const std::list<ParamItem>& children = tree.m_Root[nSection].SubItems;
        const auto it = std::find_if(children.begin(), children.end(),
                                     [&](const ParamItem& item) { return item.Desc == szTab; });
        ASSERT_NE(it, children.end()) << szTab;
        EXPECT_EQ(it->Type, ParamType::Tab) << szTab;
    }
    EXPECT_EQ(tree.FindItem("Tab_MaterialLib")->Key, "Tab_MaterialLib");
}

// Checks the listed items first, then walks over the whole tree to check that descriptions are
// unique and that each item can be read in the way its type promises.
TEST(DefaultConfTest, ItemsHaveTheKindTheirAccessorsNeed)
{
    ParamTree tree = ReadDefaultConf();
    std::map<std::string, int> counts = DescCounts(tree);
    for (const auto& [szDesc, kind] : kItemKinds)
    {
        // Indexing the map gives 0 for a description that is absent, so a missing item is reported
        // as 0 instead of 1. The assertion on the pointer then ends the test before the type is
        // read.
        EXPECT_EQ(counts[szDesc], 1) << szDesc;
        const ParamItem* pItem = tree.FindItem(szDesc);
        ASSERT_NE(pItem, nullptr) << szDesc;
        EXPECT_TRUE(HasKind(pItem->Type, kind)) << szDesc;
    }
    // No description is there twice, and every item that carries text has a
    // current text.
    tree.ForEachItem(nullptr,
                     [&](ParamItem& item)
                     {
                         // The counts were taken before this walk, so each item of a duplicated
                         // pair fails and is named.
                         EXPECT_EQ(counts[item.Desc], 1) << item.Desc;
                         std::string strText;
                         int32_t nValue = 0;
                         double dValue = 0;
                         // A List is in this group and in the integer group below, because it must
                         // give both the text of its choice and the index of that entry.
                         if (item.Type == ParamType::Str || item.Type == ParamType::Text ||
                             item.Type == ParamType::List)
                         {
                             EXPECT_TRUE(item.GetStr(strText)) << item.Desc;
                         }
                         if (item.Type == ParamType::Int || item.Type == ParamType::Check ||
                             item.Type == ParamType::List)
                         {
                             EXPECT_TRUE(item.GetInt(nValue)) << item.Desc;
                         }
                         if (item.Type == ParamType::Float)
                         {
                             EXPECT_TRUE(item.GetDouble(dValue)) << item.Desc;
                         }
                     });
    // The raft part of the parameter block has room for four layers.
    const ParamItem* pRaft = tree.FindItem("Raft Layer");
    // The range is what keeps an entered layer count within the room of the parameter block, so a
    // higher maximum here needs a larger block as well.
    EXPECT_EQ(pRaft->Range.Min, 0.0);
    EXPECT_EQ(pRaft->Range.Max, 4.0);
    EXPECT_EQ(tree.GetIntValue("Joint Size", 0), 80);
    // The item is of the integer kind, yet the real accessor must return its value too and not the
    // fallback of 0.
    EXPECT_EQ(tree.GetDoubleValue("Joint Size", 0), 80.0);
    // The expected value is 0, so the fallback is -1; with 0 as the fallback a missing item would
    // pass unnoticed.
    EXPECT_EQ(tree.GetDoubleValue("Max Slice Thick", -1), 0.0);
}

// An item set is a list whose members each hold one value per entry, so choosing an entry chooses
// a value in every member. The test checks that the members are complete and in order, and that
// their values fit the names of the entries.
TEST(DefaultConfTest, ItemSetsAreSound)
{
    ParamTree tree = ReadDefaultConf();
    for (const auto& [szSet, members] : kSets)
    {
        ParamItem* pSet = tree.FindItem(szSet);
        ASSERT_NE(pSet, nullptr) << szSet;
        EXPECT_EQ(pSet->Type, ParamType::List) << szSet;
        EXPECT_TRUE(pSet->IsSet()) << szSet;
        EXPECT_TRUE(pSet->IsSetIntegrity()) << szSet;
        // The loop below moves an iterator in step with the expected members, so a shorter list
        // would run past its end. That is why the size is asserted and not merely expected.
        ASSERT_EQ(pSet->SubItems.size(), members.size()) << szSet;
        auto it = pSet->SubItems.begin();
        for (const char* szMember : members)
        {
            EXPECT_EQ(it->Desc, szMember) << szSet;
            // Every member must carry the mark of a set member, besides standing in the right
            // place.
            EXPECT_EQ(it->Inherit, kInheritSetMember) << szMember;
            ++it;
        }
    }
    const ParamItem* pQuality = tree.FindItem("Slice Quality");
    EXPECT_EQ(pQuality->strValues, (std::vector<std::string>{"0.10mm", "0.15mm", "0.20mm", "0.25mm",
                                                             "0.30mm", "0.35mm"}));
    const ParamItem* pThick = tree.FindItem("Slice Thick");
    // The name and the thickness at the same index must agree. std::stod stops at the first
    // character that is not part of a number, so "0.15mm" gives 0.15, which is compared with the
    // second thickness.
    for (size_t i = 0; i < pQuality->strValues.size(); ++i)
        EXPECT_NEAR(pThick->fValues[i], std::stod(pQuality->strValues[i]), 1e-9);
    // The current thickness of 0.2 belongs to the third entry, "0.20mm".
    EXPECT_EQ(tree.GetDoubleValue("Slice Thick", 0), 0.2);

    EXPECT_EQ(tree.GetStrValue("Model Name", ""), "Zeno B");
    EXPECT_EQ(tree.GetIntValue("Model ID", 0), 10110);
}

// Checks that the choices made in the configuration refer to entries that exist: extruder
// materials, nozzle diameters, print speed and printer models.
TEST(DefaultConfTest, ChoicesResolve)
{
    ParamTree tree = ReadDefaultConf();
    const ParamItem* pMatName = tree.FindItem("Mat Name");
    ASSERT_NE(pMatName, nullptr);
    EXPECT_EQ(pMatName->strValues, (std::vector<std::string>{"PLA", "ABS"}));
    // The IDs stand in the order of the names, so PLA is 66024 and ABS is 66280. The vendor
    // library test pairs the two lists by index and depends on this order.
    EXPECT_EQ(tree.FindItem("Mat ID")->nValues, (std::vector<int32_t>{66024, 66280}));
    // An extruder names its material by text, and that text has to be one of the names in the
    // material set. An entry renamed in only one of the two places fails here.
    for (const char* szExtruder : {"E1 Mat", "E2 Mat", "E3 Mat"})
    {
        const std::string strName = tree.GetStrValue(szExtruder, "");
        EXPECT_EQ(strName, "PLA") << szExtruder;
        EXPECT_NE(std::find(pMatName->strValues.begin(), pMatName->strValues.end(), strName),
                  pMatName->strValues.end())
            << szExtruder;
    }
    for (const char* szDia : {"E1 Dia", "E2 Dia"})
    {
        const ParamItem* pDia = tree.FindItem(szDia);
        EXPECT_EQ(pDia->Type, ParamType::List);
        // Only the two ends of the diameter list and the current choice are pinned, so sizes in
        // between can be added or removed freely.
        EXPECT_EQ(pDia->strValues.front(), "0.2mm");
        EXPECT_EQ(pDia->strValues.back(), "1.0mm");
        EXPECT_EQ(tree.GetStrValue(szDia, ""), "0.4mm");
    }

    const ParamItem* pSpeed = tree.FindItem("Print Speed");
    ASSERT_NE(pSpeed, nullptr);
    EXPECT_EQ(pSpeed->Type, ParamType::List);
    EXPECT_EQ(tree.GetStrValue("Print Speed", ""), "Normal");

    // Every printer model is a real printer, and together they stand for
    // every printer type: a task names the types of its model.
    const ParamItem* pModelID = tree.FindItem("Model ID");
    const ParamItem* pModelName = tree.FindItem("Model Name");
    // Both lists are read with one index below, so they must be equally long before the loop
    // starts.
    ASSERT_EQ(pModelID->nValues.size(), pModelName->strValues.size());
    std::set<int32_t> covered;
    std::set<std::string> names;
    for (size_t i = 0; i < pModelID->nValues.size(); ++i)
    {
        const int32_t nModel = pModelID->nValues[i];
        EXPECT_GT(nModel, 0);
        names.insert(pModelName->strValues[i]);
        // A model without an entry in the alias table stands for itself alone; one with an entry
        // adds the types listed there and not its own ID, unless the list holds it.
        const auto it = ModelAliases().find(nModel);
        if (it == ModelAliases().end())
            covered.insert(nModel);
        else
            covered.insert(it->second.begin(), it->second.end());
    }
    // The set drops repeated names, so equal sizes mean that no two models share a name.
    EXPECT_EQ(names.size(), pModelName->strValues.size());
    // Dropping a model from the configuration fails here if it was the only one to stand for some
    // type. Type 10105, for example, is reached only through model 10005.
    for (int32_t nType : kPrinterTypes)
        EXPECT_EQ(covered.count(nType), 1u) << nType;
}

// The values that a print-set match writes into a configuration, by their
// parameter names, from the print set found and the configuration's filament
// diameter.
std::vector<std::pair<std::string, double>> MatchedRows(const PrintSet& set, double dMatDia)
{
    const double dRaftThick = set.fRaftThick;
    // The ratio of the cross-section of a 1.7 filament to that of the configured one. A diameter
    // of 1.7 gives 1, and 3.4 gives 0.25, since a filament twice as thick carries the same volume
    // in a quarter of the length. The diameter must not be zero.
    const double dRatio = (1.7 * 1.7) / (dMatDia * dMatDia);
    // A thicker raft gets a smaller base factor. The limits lie just above round values, so a
    // thickness stored as a float still lands in its band: 0.3 becomes slightly more than 0.3,
    // stays below 0.31 and gives 3.0, while 0.5 gives 2.0.
    const double dBase = dRaftThick > 0.51   ? 1.6
                         : dRaftThick > 0.41 ? 2.0
                         : dRaftThick > 0.31 ? 2.5
                         : dRaftThick > 0.26 ? 3.0
                                             : 3.5;
    // Most rows are plain copies, but some are derived. The bottom width is the second line width
    // times a factor, and the raft temperature is an offset from the nozzle: 210 with a nozzle at
    // 200 gives 10. The inner profile takes its width from the first entry, like the outer one,
    // but its speed from the second, like the infill.
    return {
        {"Profile Width", set.fLineWidth[0]},
        {"Inner Profile Width", set.fLineWidth[0]},
        {"Top Width", set.fLineWidth[1]},
        {"Infill Width", set.fLineWidth[1]},
        {"Bottom Width", set.fLineWidth[1] * set.fBottomWidth},
        {"Support Width", set.fLineWidth[2]},
        {"Profile Speed", set.fSpeed[0]},
        {"Inner Profile Speed", set.fSpeed[1]},
        {"Infill Speed", set.fSpeed[1]},
        {"Top Speed", set.fSpeed[1]},
        {"Bottom Speed", set.fSpeed[1]},
        {"Support Speed", set.fSpeed[2]},
        {"Support Hatch Speed", set.fSpeed[2]},
        {"Jerk Hatch Speed", set.fSpeed[1] * 0.6},
        {"Raft Base Speed", set.fRaftSpeed},
        {"Raft Speed", set.fRaftSpeed * 2.5},
        {"Jump Speed", set.fJumpSpeed},
        {"Mat Temp", set.nNozzleTemp},
        {"Platform Temp", set.nPlatformTemp},
        {"Profile Temp Tune", set.nTempBias[0]},
        {"Hatch Temp Tune", set.nTempBias[1]},
        {"Support Temp Tune", set.nTempBias[2]},
        {"Raft Temp Tune", set.nRaftTemp - set.nNozzleTemp},
        {"Retract Length", set.nWithdraw},
        {"Support Bond", set.nPeelRatio},
        {"Bottom Extrude", set.fBottomFeed},
        {"Joint Size", 80},
        {"Profile Overlap", set.fOverlap},
        {"Bottom Overlap", set.fOverlap},
        {"Raft Thick", set.fRaftThick},
        {"Raft Width", set.fRaftWidth},
        {"Raft Base Extrude", dBase * dRatio},
        {"Raft Extrude", dRatio},
    };
}

// The parameter is the file name of one vendor library, so each library runs as a test of its own
// and a failure names the file concerned.
class VendorLibraryTest : public testing::TestWithParam<const char*>
{
};

// Compares one library with the default configuration in two steps: first that every material
// offered has a print set for each model and layer thickness, then that the values in the
// configuration equal those of the matching set.
TEST_P(VendorLibraryTest, HoldsEveryMaterialAndPrinterOfTheDefault)
{
    ParamTree tree = ReadDefaultConf();
    std::vector<CPrintMaterial> materials = ReadMaterialFile(GetParam());
    // The result points into the vector of materials, so that vector must not grow or shrink while
    // a result is in use. An ID that is not in the library gives null, which both callers assert
    // against.
    auto findMaterial = [&](int32_t nID) -> CPrintMaterial*
    {
        for (CPrintMaterial& material : materials)
        {
            if (material.m_nMatID == nID)
                return &material;
        }
        return nullptr;
    };

    const ParamItem* pMatID = tree.FindItem("Mat ID");
    const ParamItem* pMatName = tree.FindItem("Mat Name");
    const std::vector<double>& thicks = tree.FindItem("Slice Thick")->fValues;
    const std::vector<int32_t>& models = tree.FindItem("Model ID")->nValues;
    for (size_t i = 0; i < pMatID->nValues.size(); ++i)
    {
        CPrintMaterial* pMaterial = findMaterial(pMatID->nValues[i]);
        ASSERT_NE(pMaterial, nullptr) << pMatID->nValues[i];
        EXPECT_EQ(pMaterial->GetName(), pMatName->strValues[i]);
        // The code sits in bits 16 to 23 of the ID: 66024 is 0x101E8, and shifting it right by 16
        // leaves 1.
        EXPECT_EQ((pMaterial->m_nMatID >> 16) & 0xFF, 1);  // the vendor's code
        EXPECT_FALSE(pMaterial->IsLocked());
        for (int32_t nModel : models)
        {
            // Every pair of model and thickness is tried with the 0.4 nozzle. Adding a model or a
            // slice quality to the configuration therefore needs fitting print sets in all three
            // libraries.
            for (double dThick : thicks)
                EXPECT_NE(pMaterial->SelectPrintSet(nModel, 0.4f, float(dThick), 0), nullptr)
                    << GetParam() << " " << nModel << " " << dThick;
        }
        // Exactly one generic set per thickness is wanted, six for the six slice qualities, so a
        // duplicate fails as well as a gap.
        EXPECT_EQ(pMaterial->CountPrintSets(-1, 0.4f, -1, 0), int(thicks.size()));
    }

    // The default holds what a match with the first extruder's material, the
    // generic set and the default layer writes, so a match changes nothing
    // but the mark that it happened.
    const int32_t nEntry = tree.GetIntValue("E1 Mat", -1);
    ASSERT_GE(nEntry, 0);
    const CPrintMaterial* pMaterial = findMaterial(pMatID->nValues[size_t(nEntry)]);
    ASSERT_NE(pMaterial, nullptr);
    const float fThick = float(tree.GetDoubleValue("Slice Thick", 0.2));
    const PrintSet* pSet = pMaterial->FindPrintSet(-1, 0.4f, fThick, 0);
    ASSERT_NE(pSet, nullptr);
    // The material has to be chosen before the comparison, because "Mat Dia", "Mat Temp" and
    // "Platform Temp" are members of this set and take their values from the chosen entry. The
    // diameter also goes into the raft extrusion rows.
    ASSERT_TRUE(tree.SetIntValue("Mat Name", nEntry));
    // Both sides are narrowed to float because the print set holds floats, which seldom equal the
    // decimal values of the configuration when widened to double. The fallback of -1e9 lies far
    // from any sensible setting, so a missing item shows up.
    for (const auto& [strName, dValue] : MatchedRows(*pSet, tree.GetDoubleValue("Mat Dia", 1.7)))
        EXPECT_FLOAT_EQ(float(tree.GetDoubleValue(strName, -1e9)), float(dValue)) << strName;
    // The shipped file must still be marked as not matched. The fallback of -1 keeps a missing
    // item from passing as 0.
    EXPECT_EQ(tree.GetIntValue("Matched Print Set", -1), 0);
}

// A further vendor library is covered by adding its file name here.
INSTANTIATE_TEST_SUITE_P(ShippedFiles, VendorLibraryTest,
                         testing::Values("vendor.fmd", "vendor_d.fmd", "vendor_h.fmd"));
}  // namespace
