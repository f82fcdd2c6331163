#pragma once

// What the tests of the settings facade and the configuration store share:
// the started facade (its first start runs once per process, in a folder
// that lives as long as the process, with a user material file in place),
// recording fakes of the settings seams, and helpers for configuration files.

#include <QString>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Tools/ConfigManager.h"
#include "Tools/SettingsSeams.h"
#include "Tools/paramcontrol.h"
#include "tests/Tools/materials_fixture.h"

// The user material written before the first start: the shipped vendor
// material "ABS" of "Halvard" under another ID and print temperature. The
// shipped default configuration chooses "PLA", which the start matches with
// the shipped vendor material.
constexpr int32_t kUserAbsID = 77001;
constexpr int32_t kUserAbsTemp = 239;

// The facade, started on the first call with the process-wide folder as home
// and the standard output of that start kept for FirstStartOutput.
ParamControl& StartedFacade();
const std::string& FirstStartOutput();
// matchParam right after the first start.
int FirstStartMatchParam();

// The shipped data folder beside the test program ("ExeData").
QString ShippedExeData();
// The shipped default configuration, read afresh.
CParamTree ShippedDefault();

// Writes a tree as a ".conf" file; false on failure.
bool WriteConf(const std::string& strPath, const CParamTree& tree);
// The tree's ".conf" text, for comparing trees.
std::string ConfText(const CParamTree& tree);
// The file names in a folder, sorted; empty for a missing folder.
std::vector<std::string> FileNames(const std::string& strDir);

struct RecordedPrompt
{
    QString strText;
    int nLevel = 0;
};

class FakePrompts : public IPromptSink
{
public:
    void PushPrompt(QString strPrompt, int nLevel) override
    {
        prompts.push_back({strPrompt, nLevel});
    }
    void UICmd(QString strCmd) override { commands.push_back(strCmd); }

    std::vector<RecordedPrompt> prompts;
    std::vector<QString> commands;
};

// A document after the rule of the real one: an empty entity configuration
// is refilled from the general one, an empty sub-configuration from its
// entity's, every item marked as linked; "Matched Print Set" is never linked.
// With bRefill false empty trees stay empty.
class FakeDocument : public IDocumentSeam
{
public:
    explicit FakeDocument(ConfigManager& manager) : m_manager(manager) {}

    double BuildProgress() override { return dProgress; }
    double GetLayerHeight(int nEntityID, int nLayer) override;
    CParamTree& GetMatchedPrintSet(int nEntityID) override;
    CParamTree& GetSubPrintSet(int nEntityID, int nIdx) override;

    bool bRefill = true;
    double dProgress = 0.0;
    // Entity configurations and sub-configurations as the document holds
    // them, without the refill of an access.
    std::map<int, CParamTree> entities;
    std::map<std::pair<int, int>, CParamTree> subs;

private:
    void Refill(CParamTree& tree, const CParamTree& parent) const;
    ConfigManager& m_manager;
};

// A renderer without entities, unless a test gives it some: ids answers
// every GetEntityIDs, and a box query answers selectedBox for selected
// entities when bHasSelected, else the box of no entity, (0, 0, 0) to (100,
// 100, 100), and false. Every call is recorded in calls, in order.
class FakeRenderer : public IRendererSeam
{
public:
    struct Box
    {
        float fMin[3] = {0.0f, 0.0f, 0.0f};
        float fMax[3] = {100.0f, 100.0f, 100.0f};
    };

    void SetLayerRange(int nFirst, int nLast) override;
    void Repaint() override;
    int EditMode() override { return nEditMode; }
    bool GetEntitiesBox(int nMask, float fMin[3], float fMax[3], bool bSelected,
                        bool bVisible) override;
    std::vector<int> GetEntityIDs(int nMask, bool bSelected) override;
    void LoadPathColorScheme(QString strScheme) override { strLastScheme = strScheme; }
    void SetEntityTypeColor(int nEntityID, int nType, std::vector<ColorRGBA> colors) override;

    int nEditMode = 0;
    int nRepaints = 0;
    std::pair<int, int> range{-1, -1};
    std::vector<int> ids;
    QString strLastScheme;
    bool bHasSelected = false;
    Box selectedBox;
    std::vector<ColorRGBA> lastColors;
    std::vector<std::string> calls;
};

// The printers the companion reported: a list, the current printer's
// information, and the serial numbers SetCurPrinter knows.
class FakePrinters : public IPrinterSource
{
public:
    QVariantList GetPrinterList() override { return printers; }
    QVariantMap GetCurPrinterInfo() override { return info; }
    bool SetCurPrinter(QString strSN) override;

    QVariantList printers;
    QVariantMap info;
    std::vector<QString> known;
    std::vector<QString> chosen;
};

// The material test environment (home, Qt's test-mode folders, names,
// translation table, assertion recorder) plus the started facade, whose
// registries and view switches are restored after each test, and fake
// prompts installed in the seams. Every seam is uninstalled afterwards.
class SettingsTest : public MaterialsTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Points the facade's "Data" at a folder.
    void PointDataAt(const std::string& strDir);
    // Points "Data" at a new, empty folder "Data" of the test's folder.
    void UseFreshDataFolder();
    // The text of every prompt recorded so far at a level.
    std::vector<QString> PromptsAt(int nLevel) const;

    ParamControl* m_pFacade = nullptr;
    FakePrompts m_prompts;

private:
    ParamControl::Registry m_savedPaths;
    ParamControl::Registry m_savedDirs;
};
