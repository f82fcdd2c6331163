// The build commands on the real document and engine: "slice", "preview",
// "cancel" in a build, the build guard, "serv_print" and "tesk_print" with
// their job folders.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <filesystem>
#include <functional>

#include "Tools/paramcontrol.h"
#include "document/BuildJob.h"
#include "document/CDataDoc.h"
#include "foundation/TLanguage.h"
#include "render/CDataRender.h"
#include "tests/app/app_fixture.h"
#include "tests/app/link_fixture.h"
#include "tests/app/stop_gate.h"
#include "tests/geometry/mesh_fixtures.h"
#include "tests/support/test_files.h"

namespace
{
class BuildCommands : public AppTest
{
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        if (HasFailure())
            return;
        m_strTempTask = QString::fromStdString(m_dir.File("Temp_Task"));
        QDir().mkpath(m_strTempTask);
        m_pFacade->m_Paths["Temp_Task"] = m_strTempTask;
        m_savedGeneral = m_pFacade->m_CfgManager.GetGeneralConfig();
        // Supports and raft are the engine's own; without them a cube builds
        // in a fraction of the time.
        m_pFacade->m_CfgManager.GetGeneralConfig().SetIntValue("Support Enable", 0);
        m_pFacade->m_CfgManager.GetGeneralConfig().SetIntValue("Raft Enable", 0);
        StartDocument();
        m_pDoc = CUIBinder::CurDoc();
        m_pRender = CUIBinder::CurRender();
    }
    void TearDown() override
    {
        if (m_pFacade && !m_savedGeneral.m_Root.empty())
            m_pFacade->m_CfgManager.GetGeneralConfig() = m_savedGeneral;
        AppTest::TearDown();
    }

    // Loads a cube of the side through the command line, standing at (x, y);
    // its id.
    int LoadCube(const std::string& strName, double x, double y, double dSide = 20.0,
                 double dHeight = 20.0)
    {
        return OpenCube(*m_pProcessor, *m_pDoc, m_dir, strName, x, y, dSide, dHeight);
    }

    void Select(const std::vector<int>& ids)
    {
        Pump();
        m_pRender->SelectModels(true, ids);
    }

    // Runs the event loop until bDone holds, 120 s at most; whether it does.
    bool PumpUntil(const std::function<bool()>& bDone)
    {
        RunEventsUntil(bDone, 120000);
        Pump();
        return bDone();
    }
    // ... until the running build has ended.
    bool WaitForBuild()
    {
        return PumpUntil([this] { return !m_pProcessor->IsBuilding(); });
    }

    const LayerModelEntity* TaskModel() const
    {
        for (const LayerModelEntity& model : m_pDoc->m_LayerModels)
            if (model.property.type == EntityType::TaskLayersEntity &&
                model.layers.m_nEntityID != ENTITYID_AUXI)
                return &model;
        return nullptr;
    }

    QString Refusal() const
    {
        return TLanguage::GetInstance()->Trans("Slicing in progress, please wait");
    }

    QString m_strTempTask;
    CDataDoc* m_pDoc = nullptr;
    CDataRender* m_pRender = nullptr;
    CParamTree m_savedGeneral;
};
}  // namespace

TEST_F(BuildCommands, SliceOpensAndClosesTheWaitDialogAndLeavesATaskModel)
{
    const int nID = LoadCube("cube.stl", 30, 30);
    ASSERT_GT(nID, 0);
    Select({nID});
    m_pProcessor->ProcessCmd("slice");
    EXPECT_TRUE(m_pProcessor->IsBuilding());
    ASSERT_TRUE(WaitForBuild());
    ASSERT_EQ(m_waits.size(), 2u);
    EXPECT_EQ(m_waits[0].nMaxTime, 300000);
    EXPECT_FALSE(m_waits[0].bWaitIdle);
    EXPECT_TRUE(m_waits[0].bProgress);
    EXPECT_EQ(m_waits[0].prompt, TLanguage::GetInstance()->Trans("Slicing model"));
    EXPECT_EQ(m_waits[0].stopCmd, "cancel");
    EXPECT_EQ(m_waits[1].nMaxTime, -1);
    EXPECT_EQ(m_pProcessor->LastBuildVersion(), 2);
    EXPECT_NE(TaskModel(), nullptr);
    EXPECT_TRUE(QFileInfo(m_strTempTask + "/cube.tsk").isFile());
    EXPECT_TRUE(m_pProcessor->LastCompanionMessage().isEmpty()) << "slice prints nothing";
}

TEST_F(BuildCommands, PreviewReadsVersionEntityAndTaskFlag)
{
    const int nID = LoadCube("cube.stl", 30, 30);
    ASSERT_EQ(nID, 1001);
    // The entity named, though nothing is selected; version 1, no task.
    m_pProcessor->ProcessCmd("preview 10 1001 0");
    EXPECT_EQ(m_uiCmds.back(), "modeltree update");
    ASSERT_TRUE(WaitForBuild());
    EXPECT_EQ(m_pProcessor->LastBuildVersion(), 1);
    EXPECT_EQ(TaskModel(), nullptr);
    EXPECT_EQ(m_pDoc->m_LayerModels.size() > 0, true) << "the sliced layers are shown";

    // One number: the version; the selected models are built, and without
    // a selection the warning comes.
    const QString strNoModel = TLanguage::GetInstance()->TransNum(-7201);
    m_pProcessor->ProcessCmd("preview 20");
    EXPECT_FALSE(m_pProcessor->IsBuilding());
    EXPECT_EQ(CountPrompts(strNoModel, kPromptWarning), 1);
    Select({nID});
    m_pProcessor->ProcessCmd("preview 20");
    ASSERT_TRUE(WaitForBuild());
    EXPECT_EQ(m_pProcessor->LastBuildVersion(), 3);
    for (const char* szParam : {"abc", ""})
    {
        Select({nID});
        m_pProcessor->ProcessCmd(QString("preview ") + szParam);
        ASSERT_TRUE(WaitForBuild());
        EXPECT_EQ(m_pProcessor->LastBuildVersion(), 2) << szParam;
    }
}

TEST_F(BuildCommands, ABuildRefusesEditsAndRunsViews)
{
    const int nID = LoadCube("cube.stl", 30, 30);
    Select({nID});
    m_pProcessor->ProcessCmd("slice");
    ASSERT_TRUE(m_pProcessor->IsBuilding());
    m_pProcessor->ClearLastRunWord();
    m_pProcessor->ProcessCmd("del");
    EXPECT_EQ(m_pProcessor->LastRunWord(), "");
    m_pProcessor->ProcessCmd("slice");
    EXPECT_EQ(m_pProcessor->LastRunWord(), "") << "a second build waits";
    EXPECT_EQ(CountPrompts(Refusal(), kPromptWarning), 2);
    m_pProcessor->ProcessCmd("view a");
    EXPECT_EQ(m_pProcessor->LastRunWord(), "view");
    ASSERT_TRUE(WaitForBuild());
    m_pProcessor->ProcessCmd("del");
    EXPECT_EQ(m_pProcessor->LastRunWord(), "del");
    EXPECT_EQ(m_waits.size(), 2u) << "one dialog, opened and closed";
}

TEST_F(BuildCommands, CancelInABuildClosesTheDialogAndPrintsNothing)
{
    // A tall model: many layers, so the cancel comes before the end.
    const int nID = LoadCube("tall.stl", 30, 30, 20.0, 150.0);
    Select({nID});
    m_pProcessor->ProcessCmd("serv_print");
    ASSERT_TRUE(m_pProcessor->IsBuilding());
    m_pProcessor->ProcessCmd("cancel");
    ASSERT_TRUE(WaitForBuild());
    Pump();
    ASSERT_EQ(m_waits.size(), 2u);
    EXPECT_EQ(m_waits[1].nMaxTime, -1);
    EXPECT_TRUE(m_pProcessor->LastCompanionMessage().isEmpty());
    EXPECT_TRUE(QDir(m_strTempTask).entryList({"Job_*"}, QDir::Dirs).isEmpty());
}

TEST_F(BuildCommands, ServPrintOfTwoModelsSendsTwoTaskFolders)
{
    const int nFirst = LoadCube("a.stl", 20, 20);
    const int nSecond = LoadCube("b.stl", 60, 60);
    Select({nFirst, nSecond});
    m_pProcessor->ProcessCmd("serv_print");
    ASSERT_TRUE(WaitForBuild());
    Pump();
    const QString strSent = m_pProcessor->LastCompanionMessage();
    ASSERT_TRUE(strSent.startsWith("serv_print ")) << strSent.toStdString();
    ASSERT_TRUE(strSent.endsWith(";;"));
    const QStringList paths = strSent.mid(11).split(";;", Qt::SkipEmptyParts);
    ASSERT_EQ(paths.size(), 2);
    EXPECT_TRUE(paths[0].contains("/Task_1/")) << paths[0].toStdString();
    EXPECT_TRUE(paths[1].contains("/Task_2/")) << paths[1].toStdString();
    EXPECT_TRUE(QFileInfo(paths[0]).dir().dirName() == "Task_1");
    EXPECT_TRUE(QFileInfo(paths[0]).dir().path().contains(m_strTempTask + "/Job_"));
    // The saved files load as task models.
    for (const QString& strPath : paths)
    {
        const int nID = m_pDoc->m_nEntityIDCounter + 1;
        EXPECT_EQ(m_pDoc->LoadModel(strPath), 0) << strPath.toStdString();
        EXPECT_NE(m_pDoc->GetEntityProperty(nID), nullptr);
    }

    // Two prints within a second get two folders.
    const QString strFirst = strSent;
    m_pProcessor->ProcessCmd("tesk_print");
    m_pProcessor->ProcessCmd("tesk_print");
    EXPECT_EQ(QDir(m_strTempTask).entryList({"Job_*"}, QDir::Dirs).size(), 3);
}

TEST_F(BuildCommands, ATaskFolderThatIsAFileIsReportedAndNothingIsSent)
{
    const int nID = LoadCube("cube.stl", 30, 30);
    Select({nID});
    m_pProcessor->ProcessCmd("slice");
    ASSERT_TRUE(WaitForBuild());
    const LayerModelEntity* pTask = TaskModel();
    ASSERT_NE(pTask, nullptr);
    m_pDoc->m_PrintList = {{nID, pTask->layers.m_nEntityID}};
    const QString strFile = QString::fromStdString(m_dir.File("TaskFile"));
    ASSERT_TRUE(WriteWholeFile(strFile.toStdString(), "x"));
    m_pFacade->m_Paths["Temp_Task"] = strFile;
    m_pProcessor->ProcessCmd("tesk_print");
    bool bReported = false;
    for (const RecordedPrompt& prompt : m_appPrompts)
        bReported =
            bReported ||
            (prompt.nLevel == kPromptWarning &&
             prompt.strText.startsWith(TLanguage::GetInstance()->Trans("Can't create folder")));
    EXPECT_TRUE(bReported);
    EXPECT_TRUE(m_pProcessor->LastCompanionMessage().isEmpty());

    // A print list of gone entities saves nothing: one warning, nothing sent.
    m_pFacade->m_Paths["Temp_Task"] = m_strTempTask;
    m_pDoc->m_PrintList = {{5000, 5001}};
    m_pProcessor->ProcessCmd("tesk_print");
    EXPECT_EQ(
        CountPrompts(TLanguage::GetInstance()->Trans("No print task was saved"), kPromptWarning),
        1);
    EXPECT_TRUE(m_pProcessor->LastCompanionMessage().isEmpty());
}

TEST_F(BuildCommands, SliceWithNothingSelectedOpensNoDialog)
{
    LoadCube("cube.stl", 30, 30);
    Select({});
    m_pProcessor->ProcessCmd("slice");
    EXPECT_FALSE(m_pProcessor->IsBuilding());
    EXPECT_EQ(CountPrompts(TLanguage::GetInstance()->TransNum(-7201), kPromptWarning), 1);
    EXPECT_TRUE(m_waits.empty());
}

TEST_F(BuildCommands, ExitCancelsTheBuildAndWaitsForItsWorker)
{
    const int nID = LoadCube("tall.stl", 30, 30, 20.0, 150.0);
    Select({nID});
    m_pProcessor->ProcessCmd("slice");
    ASSERT_TRUE(m_pProcessor->HasBuildWorker());
    m_pProcessor->ProcessCmd("exit");
    EXPECT_FALSE(m_pProcessor->HasBuildWorker()) << "joined before the program ends";
    EXPECT_EQ(m_pDoc->m_nCancel.load(), 1);
    // The finish the worker posted still arrives and ends the build.
    ASSERT_TRUE(WaitForBuild());
    EXPECT_EQ(TaskModel(), nullptr);
    EXPECT_EQ(m_waits.back().nMaxTime, -1);
}

TEST_F(BuildCommands, ASemicolonInATaskNameBecomesAnUnderscore)
{
    // The companion splits the list at ";;": no path may hold a ";".
    const int nID = LoadCube("semi;colon.stl", 30, 30);
    ASSERT_GT(nID, 0);
    Select({nID});
    m_pProcessor->ProcessCmd("serv_print");
    ASSERT_TRUE(WaitForBuild());
    Pump();
    const QString strSent = m_pProcessor->LastCompanionMessage();
    ASSERT_TRUE(strSent.endsWith(";;")) << strSent.toStdString();
    const QString strPath = strSent.mid(11).chopped(2);
    EXPECT_FALSE(strPath.contains(';')) << strPath.toStdString();
    EXPECT_TRUE(strPath.endsWith("/semi_colon.tsk")) << strPath.toStdString();
    EXPECT_TRUE(QFileInfo(strPath).isFile());
}

TEST_F(BuildCommands, ServPrintOfATaskModelSendsItWithoutABuild)
{
    const int nID = LoadCube("cube.stl", 30, 30);
    Select({nID});
    m_pProcessor->ProcessCmd("slice");
    ASSERT_TRUE(WaitForBuild());
    const LayerModelEntity* pTask = TaskModel();
    ASSERT_NE(pTask, nullptr);
    const int nTaskID = pTask->layers.m_nEntityID;
    Select({nTaskID});
    const size_t nWaits = m_waits.size();
    m_pProcessor->ProcessCmd("serv_print");
    EXPECT_FALSE(m_pProcessor->IsBuilding());
    EXPECT_EQ(m_waits.size(), nWaits) << "no build, no wait dialog";
    ASSERT_EQ(m_pDoc->m_PrintList.size(), 1u);
    EXPECT_EQ(m_pDoc->m_PrintList[0], std::make_pair(nTaskID, nTaskID));
    Pump();
    const QStringList paths =
        m_pProcessor->LastCompanionMessage().mid(11).split(";;", Qt::SkipEmptyParts);
    ASSERT_EQ(paths.size(), 1) << m_pProcessor->LastCompanionMessage().toStdString();
    EXPECT_TRUE(paths[0].endsWith("/Task_1/cube.tsk")) << paths[0].toStdString();
}

namespace
{
struct LateStopRow
{
    const char* szWhen;
    const char* szCommand;
    BuildPoint point;
};

const LateStopRow kLateStopRows[] = {
    {"slice, after the engine's last step", "slice", BuildPoint::EngineDone},
    {"slice, as the task save starts", "slice", BuildPoint::SaveStart},
    {"slice, once the task file is written", "slice", BuildPoint::TaskWritten},
    {"slice, after the worker ended", "slice", BuildPoint::WorkerDone},
    {"preview (no task), after the engine's last step", "preview", BuildPoint::EngineDone},
    {"preview (no task), after the worker ended", "preview", BuildPoint::WorkerDone},
    {"serv_print, once the task file is written", "serv_print", BuildPoint::TaskWritten},
    {"serv_print, after the worker ended", "serv_print", BuildPoint::WorkerDone},
};
}  // namespace

TEST_F(BuildCommands, ALateStopLeavesNoTaskNoFileAndTheCommandsAsBefore)
{
    const int nID = LoadCube("cube.stl", 30, 30);
    ASSERT_GT(nID, 0);
    // A task of the same name from before: the slice writes beside it, and
    // a stop never removes it.
    const std::string strOld = (m_strTempTask + "/cube.tsk").toStdString();
    ASSERT_TRUE(WriteWholeFile(strOld, "an older task"));
    const QString strCancelled = TLanguage::GetInstance()->TransNum(kBuildCancelled);
    int nCancelPrompts = 0;
    for (const LateStopRow& row : kLateStopRows)
    {
        SCOPED_TRACE(row.szWhen);
        m_waits.clear();
        StopGate gate(row.point);
        m_pDoc->m_pBuildControl->onPoint = gate.Hook();
        Select({nID});
        m_pProcessor->ProcessCmd(row.szCommand);
        ASSERT_TRUE(m_pProcessor->IsBuilding());
        bool bPressed = false;
        const bool bEnded = PumpUntil(
            [&]
            {
                if (!bPressed && gate.Reached())
                {
                    // What the wait dialog's Stop sends.
                    m_pProcessor->ProcessCmd("cancel");
                    bPressed = true;
                    gate.Release();
                }
                return !m_pProcessor->IsBuilding();
            });
        gate.Release();
        ASSERT_TRUE(bEnded);
        m_pDoc->m_pBuildControl->onPoint = nullptr;
        EXPECT_TRUE(bPressed);
        EXPECT_EQ(TaskModel(), nullptr) << "no task listed";
        EXPECT_TRUE(m_pDoc->m_LayerModels.empty()) << "no slice result either";
        EXPECT_TRUE(m_pDoc->m_PrintList.empty());
        EXPECT_EQ(QDir(m_strTempTask).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                  QStringList{"cube.tsk"})
            << "no task file and no job folder left";
        EXPECT_EQ(ReadWholeFile(strOld), "an older task");
        EXPECT_EQ(CountPrompts(strCancelled, kPromptWarning), ++nCancelPrompts);
        EXPECT_TRUE(m_pProcessor->LastCompanionMessage().isEmpty()) << "nothing printed";
        ASSERT_EQ(m_waits.size(), 2u) << "the dialog opened and closed";
        EXPECT_EQ(m_waits[1].nMaxTime, -1);
        EXPECT_FALSE(m_pProcessor->HasBuildWorker());
        EXPECT_FALSE(m_pDoc->IsBuilding());
    }

    // The commands are as before the slice: a word that waits for a build's
    // end runs, and the next slice lists its task beside the older file.
    m_pProcessor->ClearLastRunWord();
    m_pProcessor->ProcessCmd("clearsup");
    EXPECT_EQ(m_pProcessor->LastRunWord(), "clearsup");
    Select({nID});
    m_pProcessor->ProcessCmd("slice");
    ASSERT_TRUE(WaitForBuild());
    const LayerModelEntity* pTask = TaskModel();
    ASSERT_NE(pTask, nullptr);
    EXPECT_EQ(pTask->property.name, "cube_1.tsk");
    EXPECT_TRUE(QFileInfo(m_strTempTask + "/cube_1.tsk").isFile());
    EXPECT_EQ(ReadWholeFile(strOld), "an older task");
}

TEST_F(BuildCommands, AProjectLoadOrSaveRefusesWhatABuildRefuses)
{
    const int nID = LoadCube("cube.stl", 30, 30);
    ASSERT_GT(nID, 0);
    Pump();
    // A configuration file whose load would change the general settings:
    // a project load commits its own over it, so it would be lost.
    CParamTree changed = m_pFacade->m_CfgManager.GetGeneralConfig();
    ASSERT_TRUE(changed.SetDoubleValue("Slice Thick", 0.33));
    const std::string strConfig = m_dir.File("changed.conf");
    ASSERT_EQ(changed.WriteFile(strConfig), 0);
    const double dThick =
        m_pFacade->m_CfgManager.GetGeneralConfig().GetDoubleValue("Slice Thick", 0);
    ASSERT_NE(dThick, 0.33);
    const QString strRefusal =
        TLanguage::GetInstance()->Trans("Project file in progress, please wait");

    const std::vector<QString> refused = {"open config " + QString::fromStdString(strConfig), "del",
                                          "copy 1", "slice"};
    int nRefusals = 0;
    // The save, then the load of what it wrote. The job's end comes through
    // the event loop, so until it is pumped the job is still running.
    const QString strFolder = QString::fromStdString(m_dir.File("project"));
    for (const QString& strStart : {"save project " + strFolder, QString("open project ")})
    {
        SCOPED_TRACE(strStart.toStdString());
        QString strLine = strStart;
        if (strStart.startsWith("open"))
        {
            QDirIterator it(QString::fromStdString(m_dir.Path()), {"*.prj"}, QDir::Files,
                            QDirIterator::Subdirectories);
            ASSERT_TRUE(it.hasNext()) << "the save wrote a project";
            strLine += it.next();
        }
        m_pProcessor->ProcessCmd(strLine);
        ASSERT_TRUE(m_pDoc->IsProjectBusy());
        for (const QString& strWord : refused)
        {
            m_pProcessor->ClearLastRunWord();
            m_pProcessor->ProcessCmd(strWord);
            EXPECT_EQ(m_pProcessor->LastRunWord().toStdString(), "") << strWord.toStdString();
            ++nRefusals;
        }
        EXPECT_EQ(CountPrompts(strRefusal, kPromptWarning), nRefusals);
        // What only views, moves or stops runs.
        m_pProcessor->ProcessCmd("view a");
        EXPECT_EQ(m_pProcessor->LastRunWord(), "view");
        ASSERT_TRUE(PumpUntil([this] { return !m_pDoc->IsProjectBusy(); }));
        // The refused configuration never came in (the load brings the
        // saved one back).
        EXPECT_EQ(m_pFacade->m_CfgManager.GetGeneralConfig().GetDoubleValue("Slice Thick", 0),
                  dThick);
        EXPECT_FALSE(m_pProcessor->IsBuilding());
    }
    EXPECT_EQ(m_pDoc->m_Meshes.size(), 2u)
        << "the cube and the project's, nothing deleted or copied";
    EXPECT_TRUE(m_pDoc->m_LayerModels.empty()) << "nothing sliced";
    // Once the project is done the same words run.
    m_pProcessor->ClearLastRunWord();
    m_pProcessor->ProcessCmd("open config " + QString::fromStdString(strConfig));
    EXPECT_EQ(m_pProcessor->LastRunWord(), "open");
    EXPECT_DOUBLE_EQ(m_pFacade->m_CfgManager.GetGeneralConfig().GetDoubleValue("Slice Thick", 0),
                     0.33);
}
