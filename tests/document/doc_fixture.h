#pragma once

// What the document's tests share: the started settings facade with a
// fresh "Data" folder, a real renderer without a window connected queued as
// the hub connects it, a recording host, and small mesh, task and path
// files written into the test's folder.

#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "document/CDataDoc.h"
#include "document/DocumentHost.h"
#include "geometry/shapes/IGenerator.h"
#include "render/CDataRender.h"
#include "tests/Tools/settings_fixture.h"
#include "tests/geometry/mesh_fixtures.h"

class RecordingHost : public IDocumentHost
{
public:
    CDataRender* CurRender() override { return pRender; }
    void PushPrompt(QString strPrompt, int nLevel) override
    {
        prompts.push_back({strPrompt, nLevel});
    }
    void Cmd(QString strCmd) override { commands.push_back(strCmd); }
    void UICmd(QString strCmd) override { uiCommands.push_back(strCmd); }

    // Whether a prompt of that text and level was pushed.
    bool HasPrompt(const QString& strText, int nLevel) const;

    CDataRender* pRender = nullptr;
    std::vector<RecordedPrompt> prompts;
    std::vector<QString> commands;
    std::vector<QString> uiCommands;
};

class DocTest : public SettingsTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs the renderer's queued slots.
    void Pump();
    // A file of the test's folder.
    std::string File(const std::string& strName) const;
    QString QFile(const std::string& strName) const;
    // Writes an axis-aligned box as a binary STL file; its path.
    QString WriteBoxStl(const std::string& strName, const Point& min, const Point& max);
    // Loads an STL box of the test's folder; the new entity's id (or the
    // load's negative result).
    int LoadBox(const Point& min = Point(0, 0, 0), const Point& max = Point(10, 10, 10));
    // A task file of nLayers model layers; its path.
    QString WriteTask(const std::string& strName, int nLayers);
    // A PATH file of one block with one segment per entry of the heights.
    QString WritePath(const std::string& strName, const std::vector<float>& heights);
    // Sets the placement of an entity's render record (after Pump).
    void SetTransform(int nEntityID, const QMatrix4x4& matrix);
    CParamTree& General() { return m_pFacade->m_CfgManager.GetGeneralConfig(); }
    // Every queued deletion the document announced, in order.
    std::vector<std::pair<std::vector<int>, QString>> m_deletions;
    std::vector<QString> m_processCmds;

    RecordingHost m_host;
    std::unique_ptr<CDataRender> m_pRender;
    std::unique_ptr<CDataDoc> m_pDoc;

private:
    CParamTree m_savedGeneral;
};
