/*
 * Builds small parameter trees, print sets and materials in code and lends them to the started
 * facade for the length of one test. The helpers nest through initializer lists, so SmallConfig is
 * laid out like the tree it returns, and the parent links are made once the tree is in place.
 * SetUp copies the facade's state before it switches the data folder, the seams and the general
 * configuration; TearDown writes the same copies back. The state is shared by all tests on the
 * facade, so whatever SetUp saves has to be restored there as well.
 */
#include "tests/Tools/facade_ops_fixture.h"

#include <initializer_list>

namespace
{
// Key and Desc take the same text, so a test names an item by one string. The children are copied
// and Parent is not set here: links made now would point at temporaries.
ParamItem Item(const std::string& strDesc, ParamType type, int32_t nPrior,
               std::initializer_list<ParamItem> children = {})
{
    ParamItem item;
    item.Key = strDesc;
    item.Desc = strDesc;
    item.Type = type;
    item.Prior = nPrior;
    for (const ParamItem& child : children)
        item.SubItems.push_back(child);
    return item;
}

// Several values belong to a list member, one per choice of the list in the same order: "Mat Temp"
// {200, 230} means 200 for "PLA" and 230 for "ABS".
ParamItem Ints(const std::string& strDesc, int32_t nPrior, std::vector<int32_t> values,
               ParamType type = ParamType::Int)
{
    ParamItem item = Item(strDesc, type, nPrior);
    item.nValues = std::move(values);
    return item;
}

// The state is stored as a number, 0 for off and 1 for on; the children are settings below the
// switch, as "Min Level Area" is below "Level Enable".
ParamItem Check(const std::string& strDesc, int32_t nPrior, int32_t nValue,
                std::initializer_list<ParamItem> children = {})
{
    ParamItem item = Item(strDesc, ParamType::Check, nPrior, children);
    item.nValues = {nValue};
    return item;
}

// A call with {30} picks the vector's initializer-list constructor and gives one element, 30.0,
// not thirty zeros.
ParamItem Floats(const std::string& strDesc, int32_t nPrior, std::vector<double> values)
{
    ParamItem item = Item(strDesc, ParamType::Float, nPrior);
    item.fValues = std::move(values);
    return item;
}

ParamItem Texts(const std::string& strDesc, ParamType type, int32_t nPrior,
                std::vector<std::string> values)
{
    ParamItem item = Item(strDesc, type, nPrior);
    item.strValues = std::move(values);
    return item;
}

// nChoice is the zero-based index of the selected text: "E2 Dia" with 1 stands on "0.6mm".
ParamItem List(const std::string& strDesc, int32_t nPrior, int32_t nChoice,
               std::vector<std::string> choices, std::initializer_list<ParamItem> members = {})
{
    ParamItem item = Item(strDesc, ParamType::List, nPrior, members);
    item.nValues = {nChoice};
    item.strValues = std::move(choices);
    // The mark goes on the copies inside the item, since elements of an initializer list are
    // const. It reaches the direct members, not items nested below them.
    for (ParamItem& member : item.SubItems)
        member.Inherit = kInheritSetMember;
    return item;
}

ParamItem Section(const std::string& strDesc, std::initializer_list<ParamItem> tabs)
{
    ParamItem item = Item(strDesc, ParamType::Root, 0, tabs);
    item.Tip = "A small configuration";
    item.Ver = 1;
    return item;
}
}  // namespace

CParamTree SmallConfig()
{
    CParamTree tree;
    // Built apart because Floats takes no range; the finished item is then copied into the tab.
    ParamItem levelAngle = Floats("Level Angle", 2, {3.0});
    levelAngle.Range = ParamRange{0.1, 10.0};
    tree.m_Root[1] =
        Section("Slice", {Item("Tab_Slice", ParamType::Tab, 0,
                               {List("Slice Quality", 0, 0, {"0.20mm", "0.30mm"},
                                     {Floats("Slice Thick", 0, {0.2, 0.3})}),
                                Ints("Top Layers", 0, {4}), levelAngle, Ints("Fill Angle", 3, {45}),
                                Check("Level Enable", 1, 0, {Floats("Min Level Area", 1, {5.0})}),
                                Texts("Custom Thick", ParamType::Str, 1, {""}),
                                Texts("Start Note", ParamType::Text, 100, {"first"}),
                                Texts("End Note", ParamType::Text, 101, {"last"})})});
    tree.m_Root[16] = Section("Print", {Item("Tab_Print", ParamType::Tab, 0,
                                             {List("Print Speed", 0, 0, {"Fast", "Normal"}),
                                              Ints("Matched Print Set", 9, {0}),
                                              Floats("Profile Width", 3, {0.4}),
                                              Floats("Inner Profile Width", 3, {0.4}),
                                              Floats("Top Width", 3, {0.5}),
                                              Floats("Infill Width", 3, {0.5}),
                                              Floats("Bottom Width", 3, {0.4}),
                                              Floats("Support Width", 3, {0.4}),
                                              Floats("Profile Speed", 3, {30}),
                                              Floats("Inner Profile Speed", 3, {40}),
                                              Floats("Infill Speed", 3, {40}),
                                              Floats("Top Speed", 3, {40}),
                                              Floats("Bottom Speed", 3, {40}),
                                              Floats("Support Speed", 3, {50}),
                                              Floats("Support Hatch Speed", 3, {50}),
                                              Floats("Jerk Hatch Speed", 6, {24}),
                                              Floats("Jerk Length", 6, {1}),
                                              Floats("Jump Speed", 3, {150}),
                                              Floats("Raft Base Speed", 3, {15}),
                                              Floats("Raft Speed", 3, {37.5}),
                                              Ints("Profile Temp Tune", 3, {0}),
                                              Ints("Hatch Temp Tune", 3, {0}),
                                              Ints("Support Temp Tune", 3, {0}),
                                              Ints("Raft Temp Tune", 3, {10}),
                                              Floats("Retract Length", 3, {20}),
                                              Ints("Support Bond", 3, {10}),
                                              Floats("Top Extrude", 3, {0.95}),
                                              Floats("Bottom Extrude", 3, {0.8}),
                                              Ints("Joint Size", 6, {70}),
                                              Floats("Profile Overlap", 3, {0.2}),
                                              Floats("Bottom Overlap", 3, {0.2}),
                                              Floats("Raft Thick", 3, {0.25}),
                                              Floats("Raft Width", 3, {0.63}),
                                              Floats("Raft Base Extrude", 3, {3.5}),
                                              Floats("Raft Extrude", 3, {1.0})})});
    // The members follow the order of the model names: choice 0, "Zeno B", goes with kSmallModelB.
    // The second extruder is off and on another nozzle than the first, so mixing the two up shows.
    tree.m_Root[256] = Section(
        "Machine",
        {Item("Tab_Machine", ParamType::Tab, 0,
              {List("Model Name", 0, 0, {"Zeno B", "Zeno C"},
                    {Ints("Model ID", 9, {kSmallModelB, kSmallModelC})}),
               Check("High Flow", 6, 0)}),
         Item("Tab_Extruder", ParamType::Tab, 0,
              {Check("Extruder 1", 3, 1), Check("Extruder 2", 3, 0),
               List("E1 Dia", 0, 0, {"0.4mm", "0.6mm"}), List("E2 Dia", 3, 1, {"0.4mm", "0.6mm"}),
               List("E1 Mat", 0, 0, {"PLA", "ABS"}), List("E2 Mat", 3, 0, {"PLA", "ABS"})})});
    tree.m_Root[4096] = Section(
        "Material lib",
        {Item("Tab_MaterialLib", ParamType::Tab, 0,
              {List("Mat Name", 3, 0, {"PLA", "ABS"},
                    {Ints("Mat ID", 9, {kSmallPlaID, kSmallAbsID}), Ints("Mat Temp", 3, {200, 230}),
                     Ints("Platform Temp", 3, {40, 80}), Floats("Mat Dia", 3, {1.7, 1.7})})})});
    // Has to come after the last section is assigned, because the copying above would leave
    // earlier links pointing at the source items. RemoveItem depends on these links.
    tree.LinkParents();
    return tree;
}

// Values that share an array differ by index, such as speeds 31, 42 and 53, so a swapped index
// shows. They also stand apart from the tree: fJumpSpeed is 140 where "Jump Speed" is 150.
PrintSet SmallSet(int32_t nType)
{
    PrintSet set = MakeSet(nType, 0.4f, 0.2f, 0);
    set.fLineWidth[0] = 0.41f;
    set.fLineWidth[1] = 0.52f;
    set.fLineWidth[2] = 0.63f;
    set.fSpeed[0] = 31.0f;
    set.fSpeed[1] = 42.0f;
    set.fSpeed[2] = 53.0f;
    set.fRaftSpeed = 12.0f;
    set.fJumpSpeed = 140.0f;
    set.nNozzleTemp = 215;
    set.nRaftTemp = 227;
    set.nPlatformTemp = 55;
    set.nTempBias[0] = 1;
    set.nTempBias[1] = 2;
    set.nTempBias[2] = 3;
    set.nWithdraw = 21;
    set.nPeelRatio = 11;
    set.fBottomWidth = 0.9f;
    set.fBottomFeed = 0.85f;
    set.fOverlap = 0.15f;
    set.fRaftThick = 0.3f;
    set.fRaftWidth = 0.7f;
    return set;
}

// An empty list stands for the default set, so a material without print sets cannot be made
// through this function.
CPrintMaterial SmallMaterial(int32_t nID, const std::vector<PrintSet>& sets)
{
    return MakeMaterial(nID, "PLA", "Halvard",
                        sets.empty() ? std::vector<PrintSet>{SmallSet()} : sets);
}

// Needs linked parents; a section itself has none and fails the assertion. ASSERT_TRUE leaves just
// this function, so the calling test goes on with the failure recorded.
void RemoveItem(CParamTree& tree, const std::string& strDesc)
{
    ParamItem* pItem = tree.FindItem(strDesc);
    ASSERT_TRUE(pItem && pItem->Parent) << strDesc;
    std::list<ParamItem>& siblings = pItem->Parent->SubItems;
    // Compares addresses, so another sibling with the same description stays. pItem dangles once
    // this returns.
    siblings.remove_if([pItem](const ParamItem& item) { return &item == pItem; });
    // The index must not keep an entry for an erased item or its sub-items, so it is emptied as a
    // whole.
    tree.m_ItemIndex.clear();
}

// A map without "key" gives an empty text, and one without "bReadOnly" counts as writable, since
// an invalid QVariant converts to "" and false.
std::vector<std::string> Keys(const QVariantList& list)
{
    std::vector<std::string> keys;
    for (const QVariant& entry : list)
    {
        const QVariantMap map = entry.toMap();
        std::string strKey = map.value("key").toString().toStdString();
        if (map.value("bReadOnly").toBool())
            strKey += " (ro)";
        keys.push_back(strKey);
    }
    return keys;
}

std::vector<std::string> Choices(const QVariantMap& map)
{
    std::vector<std::string> texts;
    for (const QVariant& choice : map.value("stringList").toList())
        texts.push_back(choice.toMap().value("txt").toString().toStdString());
    return texts;
}

void FacadeOpsTest::SetUp()
{
    SettingsTest::SetUp();
    ConfigManager& store = Store();
    // The braces fill SavedStore in the order of its members. The two indexes and the three trees
    // have equal types, so a swap there would compile unnoticed.
    m_savedStore = {store.m_Configs,      store.m_CurGenKey,  store.m_CurEntityID,
                    store.m_CurSubIdx,    store.m_BaseConfig, store.m_CancelConfig,
                    store.m_DefaultConfig};
    const std::array<Materials*, 3> libs = Libraries();
    for (size_t i = 0; i < libs.size(); ++i)
    {
        m_savedLibs[i] = libs[i]->m_MatList;
        m_savedLibIDs[i] = libs[i]->m_nCurMatID;
    }
    m_savedHeader = ParamControl::s_HeaderItems;
    m_nSavedSN = m_pFacade->m_nCurPrinterSN;

    UseFreshDataFolder();
    SettingsSeams& seams = SettingsSeams::Instance();
    m_pDocument = std::make_unique<FakeDocument>(store);
    // The seams get raw pointers; the fixture keeps ownership of the three fakes.
    seams.pDocument = m_pDocument.get();
    seams.pRenderer = &m_renderer;
    seams.pPrinters = &m_printers;
    // Comes last so that SetCurConfig already runs with the fakes and the fresh folder in place.
    UseGeneral(SmallConfig());
}

void FacadeOpsTest::TearDown()
{
    ConfigManager& store = Store();
    // The fields are written directly: going through SetCurConfig would renew the base and cancel
    // copies instead of bringing back the saved ones.
    store.m_Configs = m_savedStore.configs;
    store.m_CurGenKey = m_savedStore.strCurGenKey;
    store.m_CurEntityID = m_savedStore.nEntityID;
    store.m_CurSubIdx = m_savedStore.nSubIdx;
    store.m_BaseConfig = m_savedStore.base;
    store.m_CancelConfig = m_savedStore.cancel;
    store.m_DefaultConfig = m_savedStore.defaults;
    const std::array<Materials*, 3> libs = Libraries();
    // Keeps the trace of the selections below out of the test output. GoogleTest allows one stdout
    // capture at a time, so a test must have ended its own by now.
    testing::internal::CaptureStdout();
    for (size_t i = 0; i < libs.size(); ++i)
    {
        libs[i]->m_MatList = m_savedLibs[i];
        // The current print sets pointed into the lists just replaced.
        libs[i]->selectMaterial(m_savedLibIDs[i]);
    }
    testing::internal::GetCapturedStdout();
    ParamControl::s_HeaderItems = m_savedHeader;
    m_pFacade->m_nCurPrinterSN = m_nSavedSN;
    SettingsTest::TearDown();
}

// SetUp and TearDown pair the saved lists and IDs with these by index, so the order must stay the
// same for both.
std::array<Materials*, 3> FacadeOpsTest::Libraries()
{
    return {&m_pFacade->m_MatSingle, &m_pFacade->m_MatDouble, &m_pFacade->m_MatHighFlow};
}

// Overwrites the entry under the current general key, then selects it anew; without the second
// step the base and cancel copies would still belong to the former tree.
void FacadeOpsTest::UseGeneral(const CParamTree& tree)
{
    Store().m_Configs[Store().m_CurGenKey] = tree;
    Store().SetCurConfig(-1, -1);
}

// The current sets point into the lists, so both are cleared together. The material must not be a
// reference into one of these libraries, as it would dangle before AddEntry reads it.
void FacadeOpsTest::UseMaterial(Materials& lib, const CPrintMaterial& material)
{
    for (Materials* pLib :
         {&m_pFacade->m_MatSingle, &m_pFacade->m_MatDouble, &m_pFacade->m_MatHighFlow})
    {
        pLib->m_MatList.clear();
        pLib->m_CurSets.clear();
    }
    AddEntry(lib, material);
}

std::vector<std::string> FacadeOpsTest::TakeCommands()
{
    std::vector<std::string> commands;
    for (const QString& strCommand : m_prompts.commands)
        commands.push_back(strCommand.toStdString());
    m_prompts.commands.clear();
    return commands;
}

// Keeps the text of a prompt and discards its other fields; the recorded commands stay for
// TakeCommands.
std::vector<std::string> FacadeOpsTest::TakePrompts()
{
    std::vector<std::string> texts;
    for (const RecordedPrompt& prompt : m_prompts.prompts)
        texts.push_back(prompt.strText.toStdString());
    m_prompts.prompts.clear();
    return texts;
}
