#pragma once

// What the tests of the facade's operations share: a small configuration and
// a one-material library built in code, and a fixture that lends the started
// facade a fresh "Data" folder, the small configuration as its general one,
// recording seams, and gives back the store, the libraries and the header
// rows as they were.

#include <QVariantList>
#include <QVariantMap>
#include <array>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/Tools/settings_fixture.h"

// The small configuration's materials: "PLA" and "ABS", in that order.
constexpr int32_t kSmallPlaID = 1001;
constexpr int32_t kSmallAbsID = 1002;
// The printer types of its two models, "Zeno B" and "Zeno C".
constexpr int32_t kSmallModelB = 10110;
constexpr int32_t kSmallModelC = 10113;

// Sections 1 (slicing), 16 (printing), 256 (machine) and 4096 (material
// library), each with a tab or two; every item a print-set match writes,
// "E1 Mat" and "E2 Mat" on "PLA", extruder 1 on, nozzle "0.4mm", layer 0.2.
CParamTree SmallConfig();

// The print set the one-material library holds for "Zeno B" at nozzle 0.4,
// layer 0.2, quality "Normal": every value differs from the configuration's.
PrintSet SmallSet(int32_t nType = kSmallModelB);
// A material with that print set, named like the configuration's entry.
CPrintMaterial SmallMaterial(int32_t nID = kSmallPlaID, const std::vector<PrintSet>& sets = {});

// Takes the named item, with its sub-items, out of the tree.
void RemoveItem(CParamTree& tree, const std::string& strDesc);

// The keys of the maps of a list, in order, a read-only map marked " (ro)".
std::vector<std::string> Keys(const QVariantList& list);
// The "txt" of every entry of a map's "stringList".
std::vector<std::string> Choices(const QVariantMap& map);

class FacadeOpsTest : public SettingsTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    ParamControl& Facade() { return *m_pFacade; }
    ConfigManager& Store() { return m_pFacade->m_CfgManager; }
    CParamTree& General() { return Store().GetGeneralConfig(); }
    // Makes the tree the general configuration, edited, with fresh base and
    // cancel copies.
    void UseGeneral(const CParamTree& tree);
    // Empties the three libraries and puts the material into one of them.
    void UseMaterial(Materials& lib, const CPrintMaterial& material);
    // The single-nozzle, double-nozzle and high-flow libraries.
    std::array<Materials*, 3> Libraries();
    // The UI commands and prompt texts recorded so far, then forgotten.
    std::vector<std::string> TakeCommands();
    std::vector<std::string> TakePrompts();

    // Made in SetUp: it refills from the started facade's store.
    std::unique_ptr<FakeDocument> m_pDocument;
    FakeRenderer m_renderer;
    FakePrinters m_printers;

private:
    struct SavedStore
    {
        std::map<std::string, CParamTree> configs;
        std::string strCurGenKey;
        int nEntityID = -1;
        int nSubIdx = -1;
        CParamTree base;
        CParamTree cancel;
        CParamTree defaults;
    } m_savedStore;
    std::list<MatEntry> m_savedLibs[3];
    int m_savedLibIDs[3] = {-1, -1, -1};
    std::array<HeaderItem, 5> m_savedHeader;
    int m_nSavedSN = -1;
};
