// The file words: open and save with their dialogs and type words, the
// regular-file rule, savetask, the user material files and clearfolder.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include "Tools/paramcontrol.h"
#include "document/CDataDoc.h"
#include "foundation/TLanguage.h"
#include "foundation/widepath.h"
#include "render/CDataRender.h"
#include "tests/Tools/materials_fixture.h"
#include "tests/app/cmd_fixture.h"
#include "tests/engine/taskmodel_fixtures.h"
#include "tests/support/test_files.h"

namespace
{
// Runs the file words against real files in the test's own folder and judges them by dialog
// requests, prompts and what is on disk. The folder registry belongs to the shared ParamControl
// instance, so a test that changes it must first save the old value, which RedirectPath does, for
// TearDown to put back.
class CmdFiles : public CmdTest
{
protected:
    // Also runs after a failed ASSERT, so the tests that follow in this process find the
    // registered folders again.
    void TearDown() override
    {
        ParamControl* pParams = ParamControl::GetInstance();
        for (const auto& [key, value] : m_savedPaths)
            pParams->m_Paths[key] = value;
        CmdTest::TearDown();
    }

    // Points a registry key at a folder of the test's own.
    QString RedirectPath(const QString& strKey)
    {
        ParamControl* pParams = ParamControl::GetInstance();
        // Only the first redirect of a key saves its value; a second one would otherwise record
        // the test's own folder as the original.
        if (!m_savedPaths.count(strKey))
            m_savedPaths[strKey] = pParams->m_Paths[strKey];
        // A slash in a key would make nested folders, so "a/b" becomes "reg_a_b". The key is
        // copied first because replace changes the string it is called on.
        const QString strDir = Path("reg_" + QString(strKey).replace('/', '_'));
        QDir().mkpath(strDir);
        pParams->m_Paths[strKey] = strDir;
        return strDir;
    }

    // A failed ASSERT leaves only this helper, so the calling test runs on with the failure
    // recorded.
    static void Touch(const QString& strPath)
    {
        ASSERT_TRUE(WriteWholeFile(strPath.toStdString(), "x"));
    }

    // Builds the expected prompt through the same translation the document uses, so the check does
    // not depend on the language set.
    QString OpenFailure(const QString& strPath) const
    {
        return CDataDoc::Trans("Can't open file") + ":" + strPath;
    }

    // Original folder by registry key.
    std::map<QString, QString> m_savedPaths;
};
}  // namespace

TEST_F(CmdFiles, OpenAsksForADialogOrLoadsByTypeWord)
{
    // Without a type word the dialog is asked for as "entity".
    Run("open");
    ASSERT_EQ(m_pOpenSpy->count(), 1);
    EXPECT_EQ(m_pOpenSpy->at(0).at(0).toString(),
              "3d models(*.stl *.zmf *.msh);;task files(*.tsk)");
    EXPECT_EQ(m_pOpenSpy->at(0).at(1).toString(), "entity");
    Run("open fmdd");
    ASSERT_EQ(m_pOpenSpy->count(), 2);
    EXPECT_EQ(m_pOpenSpy->at(1).at(0).toString(),
              "Filament material define file(double nozzle)(*.fmd)");

    const QString strCube = Path("c.stl");
    ASSERT_TRUE(WriteWholeFile(strCube.toStdString(),
                               MakeBinaryStl(BoxTriangles(Point(0, 0, 0), Point(20, 20, 20)), 12)));
    // An unknown type word opens no dialog, and with a path it loads nothing either; the count
    // stays at the 2 from above.
    Run("open foo");
    Run("open foo " + strCube);
    EXPECT_EQ(m_pOpenSpy->count(), 2);
    EXPECT_TRUE(Doc().m_Meshes.empty());
}

TEST_F(CmdFiles, OpenEntityOfAFileUrlAddsARecentFile)
{
    const QString strPath = Path("a b.stl");
    ASSERT_TRUE(WriteWholeFile(strPath.toStdString(),
                               MakeBinaryStl(BoxTriangles(Point(0, 0, 0), Point(20, 20, 20)), 12)));
    ClearSpies();
    // The blank in the name must not split the path, and the recent file is reported as a local
    // path and not as the URL.
    Run("open entity " + QUrl::fromLocalFile(strPath).toString());
    EXPECT_EQ(Doc().m_Meshes.size(), 1u);
    ASSERT_EQ(m_pRecentSpy->count(), 1);
    EXPECT_EQ(m_pRecentSpy->at(0).at(0).toString(), strPath);
    EXPECT_GE(CountModelTreeUpdates(), 1);
}

TEST_F(CmdFiles, OpenConfigSendsNoModelTreeUpdate)
{
    const QString strConf = Path("c.conf");
    ASSERT_TRUE(WriteConf(strConf.toStdString(), ShippedDefault()));
    ClearSpies();
    Run("open config " + strConf);
    // Settings change no model, so the tree is not told, unlike after "open entity".
    EXPECT_EQ(CountModelTreeUpdates(), 0);
}

TEST_F(CmdFiles, OpenRefusesWhatIsNoRegularFile)
{
    const QString strFifo = Path("fifo.stl");
    // Opening a pipe for reading waits until someone writes, and /dev/zero never ends, so the
    // file's kind must be checked before it is read. The .stl names make sure that the ending is
    // not what gets these paths refused.
    ASSERT_EQ(mkfifo(strFifo.toLocal8Bit().constData(), 0600), 0);
    const QString strFolder = Path("folder.stl");
    QDir().mkpath(strFolder);
    // The words keep their trailing blank because the path is appended directly.
    const std::pair<QString, QString> cases[] = {
        {"open entity ", strFolder}, {"open entity ", "/dev/zero"},
        {"open entity ", strFifo},   {"open auxi ", strFifo},
        {"auxi ", strFifo},          {"fmds ", strFifo},
        {"fmdd ", "/dev/zero"},      {"open project ", strFolder},
        {"open config ", strFifo},
    };
    for (const auto& [strWords, strPath] : cases)
    {
        ClearSpies();
        Run(strWords + strPath);
        // One prompt, not one from each layer that notices the failure, and it names the whole
        // path.
        EXPECT_EQ(CountPrompts(OpenFailure(strPath), kPromptWarning), 1)
            << (strWords + strPath).toStdString();
        EXPECT_EQ(m_pRecentSpy->count(), 0);
    }
    EXPECT_TRUE(Doc().m_Meshes.empty());
    EXPECT_TRUE(Doc().m_LayerModels.empty());
}

TEST_F(CmdFiles, SaveMeshNamesEachSelectedModel)
{
    const int nA = LoadCube();
    const int nB = LoadTetrahedron();
    SelectOnly({nA, nB});
    const QString strOut = Path("out");
    QDir().mkpath(strOut);
    // With several models selected the id goes in front of the ending: id 7 would give b_7.stl.
    // The plain name is not written, as the models would overwrite each other there.
    Run("save mesh " + strOut + "/b.stl");
    EXPECT_TRUE(QFileInfo::exists(strOut + QStringLiteral("/b_%1.stl").arg(nA)));
    EXPECT_TRUE(QFileInfo::exists(strOut + QStringLiteral("/b_%1.stl").arg(nB)));
    EXPECT_FALSE(QFileInfo::exists(strOut + "/b.stl"));

    SelectOnly({nA});
    // With a single model the name is used just as given.
    Run("save mesh " + strOut + "/b.stl");
    EXPECT_TRUE(QFileInfo::exists(strOut + "/b.stl"));
}

TEST_F(CmdFiles, SaveDialogsAndUnknownTypes)
{
    const int nCube = LoadCube();
    const int nTask = LoadTask();
    // Makes the bare "save" row mean that nothing is selected.
    SelectOnly({});
    TLanguage* pLang = TLanguage::GetInstance();
    struct Case
    {
        QString strLine;
        QString strFilter;  // empty: no dialog
        QString strType;
        QString strPrompt;  // level 3; empty: none
    };
    // After an id, the kind of the entity picks the filter and type: mesh for the cube, task for
    // the layer model. An unknown id opens no dialog. "entity" is a type word for open but not for
    // save, so it gets the same refusal as "x".
    const Case cases[] = {
        {"save x", "", "", pLang->TransNum(-7000)},
        {"save auxi", "Auxi models(*.aux)", "auxi", ""},
        {"save config", "Config file(*.conf)", "config", ""},
        {"save project", "project file(*.prj)", "project", ""},
        {QStringLiteral("save %1").arg(nCube), "ZMF file(*.zmf);;STL file(*.stl);;Mesh file(*.msh)",
         "mesh", ""},
        {QStringLiteral("save %1").arg(nTask), "task file(*.tsk);;GCode file(*.gcode)", "task", ""},
        {"save 99999", "", "", ""},
        {"save", "", "", pLang->TransNum(-7202)},
        {"save x " + Path("x.stl"), "", "", pLang->TransNumWith(-7000, "x")},
        {"save entity " + Path("x.stl"), "", "", pLang->TransNumWith(-7000, "entity")},
    };
    for (const Case& c : cases)
    {
        ClearSpies();
        Run(c.strLine);
        if (c.strFilter.isEmpty())
        {
            EXPECT_EQ(m_pSaveSpy->count(), 0) << c.strLine.toStdString();
        }
        else
        {
            // Stops here if no dialog was asked for, since reading the first entry of an empty spy
            // is out of range.
            ASSERT_EQ(m_pSaveSpy->count(), 1) << c.strLine.toStdString();
            EXPECT_EQ(m_pSaveSpy->at(0).at(0).toString(), c.strFilter);
            EXPECT_EQ(m_pSaveSpy->at(0).at(1).toString(), c.strType);
        }
        // Rows without a prompt text are not checked for prompts.
        if (!c.strPrompt.isEmpty())
        {
            EXPECT_EQ(CountPrompts(c.strPrompt, kPromptWarning), 1) << c.strLine.toStdString();
        }
    }
    // One selected: the dialog by the record's kind.
    SelectOnly({nCube});
    ClearSpies();
    Run("save");
    ASSERT_EQ(m_pSaveSpy->count(), 1);
    EXPECT_EQ(m_pSaveSpy->at(0).at(1).toString(), "mesh");
}

TEST_F(CmdFiles, SaveAuxiWritesTheAuxiliaryModel)
{
    std::unique_ptr<CPrintTask> task = MakeTaskOf({{1, 0.2f, 0, false}, {2, 0.4f, 0, false}});
    const QString strAux = Path("helper.aux");
    // Written by the task itself and not by a command, so the load below has a file that doesn't
    // depend on the save being tested.
    ASSERT_EQ(task->SaveFile(Utf8ToWidePath(strAux.toStdString()), 0, kTaskFileVersion),
              kTaskSaveOk);
    Run("auxi " + strAux);
    // Without a loaded auxiliary model the save below would prove nothing.
    ASSERT_TRUE(Doc().GetLayers(ENTITYID_AUXI));
    const QString strOut = Path("saved.aux");
    ClearSpies();
    Run("save auxi " + strOut);
    // The type word must be accepted with a path too, not only when it asks for a dialog.
    EXPECT_EQ(CountPrompts(TLanguage::GetInstance()->TransNumWith(-7000, "auxi"), kPromptWarning),
              0);
    EXPECT_TRUE(QFileInfo(strOut).isFile());
}

TEST_F(CmdFiles, SavetaskTakesTheIdAsAnInteger)
{
    const QString strOut = Path("t.tsk");
    // A word that is no number must end the command and not be taken for some id.
    Run("savetask abc " + strOut);
    EXPECT_FALSE(QFileInfo::exists(strOut));
}

TEST_F(CmdFiles, UserMaterialsAreReplacedOnlyByAMaterialFile)
{
    const QString strData = ParamControl::GetInstance()->GetPath("Data");
    const QString strUser = strData + "/user.fmd";
    // A marker text: as long as it is there, the user file has not been replaced.
    ASSERT_TRUE(WriteWholeFile(strUser.toStdString(), "old\n"));
    const QString strStl = Path("m.stl");
    ASSERT_TRUE(WriteWholeFile(strStl.toStdString(),
                               MakeBinaryStl(BoxTriangles(Point(0, 0, 0), Point(1, 1, 1)), 12)));
    ClearSpies();
    // A mesh holds no materials, so the old file stays and the warning names the refused one.
    Run("fmds " + strStl);
    EXPECT_EQ(ReadWholeFile(strUser.toStdString()), "old\n");
    EXPECT_TRUE(HasPromptContaining(strStl, kPromptWarning));

    const QString strFmd = Path("mine.fmd");
    ASSERT_TRUE(WriteWholeFile(strFmd.toStdString(),
                               FmdLine(MakeMaterial(91234, "Fuzzy", "Maker")) + "\n"));
    Run("fmds " + strFmd);
    EXPECT_NE(ReadWholeFile(strUser.toStdString()), "old\n");
    // Copying the file is not enough: the new material must also be in the list held in memory.
    bool bListed = false;
    for (const auto& entry : ParamControl::GetInstance()->m_MatSingle.m_MatList)
        bListed = bListed || entry.material.GetName() == "Fuzzy";
    EXPECT_TRUE(bListed);

    // The double nozzle word writes a file of its own beside user.fmd.
    Run("fmdd " + strFmd);
    EXPECT_TRUE(QFileInfo::exists(strData + "/user_d.fmd"));
}

TEST_F(CmdFiles, ClearfolderEmptiesScratchFoldersOnly)
{
    // All of these are redirected, so a command that wrongly empties one hits only a folder of
    // this test.
    const char* const keys[] = {"ExeData", "Home", "Data", "Config", "Temp", "Temp_Task"};
    std::map<QString, QString> dirs;
    for (const char* szKey : keys)
    {
        const QString strDir = RedirectPath(szKey);
        Touch(strDir + "/file");
        Touch(strDir + "/.hidden");
        dirs[szKey] = strDir;
    }
    ParamControl* pParams = ParamControl::GetInstance();
    m_savedPaths.emplace("Model", pParams->m_Dirs["Model"]);
    // Each of these lines must do nothing: the key is not the one allowed, the letter before it
    // doesn't fit, or words are missing.
    for (const char* szLine : {"clearfolder s ExeData", "clearfolder s Home", "clearfolder s Data",
                               "clearfolder s Config", "clearfolder s Temp", "clearfolder u Model",
                               "clearfolder x Temp_Task", "clearfolder s", "clearfolder"})
        Run(QString::fromLatin1(szLine));
    for (const char* szKey : keys)
        EXPECT_TRUE(QFileInfo::exists(dirs[szKey] + "/file")) << szKey;

    // The one accepted line removes the visible file but leaves the hidden one and the folder
    // itself.
    Run("clearfolder s Temp_Task");
    EXPECT_FALSE(QFileInfo::exists(dirs["Temp_Task"] + "/file"));
    EXPECT_TRUE(QFileInfo::exists(dirs["Temp_Task"] + "/.hidden"));
    EXPECT_TRUE(QFileInfo(dirs["Temp_Task"]).isDir());

    // Temp_Task swapped for a link to a folder of the user's.
    const QString strTarget = Path("precious");
    QDir().mkpath(strTarget);
    Touch(strTarget + "/keep");
    const QString strLink = Path("link_task");
    ASSERT_EQ(symlink(strTarget.toLocal8Bit().constData(), strLink.toLocal8Bit().constData()), 0);
    // Written directly, which is fine because RedirectPath has already saved this key's original
    // value.
    pParams->m_Paths["Temp_Task"] = strLink;
    Run("clearfolder s Temp_Task");
    EXPECT_TRUE(QFileInfo::exists(strTarget + "/keep"));

    // A key whose folder is the program's data folder is never emptied.
    pParams->m_Paths["Temp_Task"] = dirs["ExeData"];
    // The same key was emptied above, so the refusal here comes from the folder it points to and
    // not from its name.
    Run("clearfolder s Temp_Task");
    EXPECT_TRUE(QFileInfo::exists(dirs["ExeData"] + "/file"));
}
