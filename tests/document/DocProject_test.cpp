// Project files: saving behind the wait dialog, all-or-nothing loading, and
// hostile or cut projects.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <csignal>
#include <functional>

#include "Tools/paramcontrol.h"
#include "document/ProjectFile.h"
#include "foundation/TLanguage.h"
#include "tests/document/doc_fixture.h"

namespace
{
using Box = _BoundBox3<_Point3<double>>;

// Base name of the project's files. Many cases below spell these file names out, so changing the
// value here means changing them too.
const QString kPrj = QStringLiteral("ZenoProject");

// Saving and loading go on after the call that starts them. Save and Load therefore clear the
// prompts, start the work and wait for its end, so a test can judge the outcome by the prompts
// that remain.
class ProjectTest : public DocTest
{
protected:
    // Two models named alike (the first moved), a sub-model of the first and
    // two sub-configurations; their ids.
    std::vector<int> MakeScene()
    {
        // Separate folders let both models be called m.stl, which forces the save to find
        // different names for them.
        QDir().mkpath(QFile("one"));
        QDir().mkpath(QFile("two"));
        const int a = m_pDoc->m_nEntityIDCounter + 1;
        EXPECT_EQ(m_pDoc->LoadModel(WriteBoxStl("one/m.stl", Point(0, 0, 0), Point(10, 10, 10))),
                  0);
        const int b = m_pDoc->m_nEntityIDCounter + 1;
        EXPECT_EQ(m_pDoc->LoadModel(WriteBoxStl("two/m.stl", Point(0, 0, 0), Point(4, 4, 4))), 0);
        QMatrix4x4 move;
        move.translate(5, 0, 1);
        SetTransform(a, move);
        const int nSub =
            m_pDoc->AddSubModelByFile(a, WriteBoxStl("sub.stl", Point(1, 1, 1), Point(2, 2, 2)));
        EXPECT_GT(nSub, 0);
        // The type 3 and flag 1 set here are the values the round trip looks for after loading.
        EXPECT_TRUE(m_pDoc->SetSubModelTypeFlag(a, nSub, 3, 1));
        EntityProperty& property = *m_pDoc->GetEntityProperty(a);
        m_pDoc->GetMatchedPrintSet(a).SetDoubleValue("Raft Thick", 0.33);
        property.mainConfig.bLink = false;
        // Called for its effect on the document, as the result is not used. This sub-configuration
        // keeps its link while the second one gives it up, so both states pass through the file.
        m_pDoc->GetSubPrintSet(a, 1);
        property.configs[1].z0 = 1.5;
        property.configs[1].z1 = 3.25;
        m_pDoc->GetSubPrintSet(a, 2).SetDoubleValue("Slice Thick", 0.3);
        property.configs[2].z0 = 4;
        property.configs[2].z1 = 8;
        property.configs[2].bLink = false;
        Pump();
        return {a, b};
    }
    // Saves and waits; the folder written, empty on failure.
    QString Save(const std::vector<int>& ids, const QString& strFolder)
    {
        m_host.prompts.clear();
        EXPECT_EQ(m_pDoc->SaveProject(ids, strFolder, kPrj), 0);
        EXPECT_TRUE(WaitForProject());
        // The real folder may differ from the one asked for, so it is cut out of the success
        // message: "Save project: " is 14 characters long, and the last 10 characters follow the
        // folder. A failed save leaves no such message and gives an empty string.
        for (const RecordedPrompt& prompt : m_host.prompts)
            if (prompt.strText.startsWith("Save project: ") && prompt.nLevel == 0)
                return prompt.strText.mid(14).chopped(10);
        return QString();
    }
    // The return value tells only whether the load could start. A damaged project also gives 0
    // here, and its error has to be looked for in the prompts.
    int Load(const QString& strFile)
    {
        m_host.prompts.clear();
        const int nRet = m_pDoc->LoadProject(strFile);
        EXPECT_TRUE(WaitForProject());
        return nRet;
    }
    // Hidden and system entries are included so that a leftover temporary file cannot go
    // unnoticed. Sorting by name allows comparison with a fixed list.
    QStringList Entries(const QString& strFolder) const
    {
        return QDir(strFolder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }
};

QJsonObject ReadJson(const QString& strFile)
{
    QFile file(strFile);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    // Text that is not a JSON object gives an empty object, not an error.
    return QJsonDocument::fromJson(file.readAll()).object();
}

void WriteBytes(const QString& strFile, const QByteArray& bytes)
{
    QFile file(strFile);
    // A failed ASSERT_TRUE leaves only this helper; the calling test goes on. The file is closed
    // when the function returns, so the bytes are in place before a load reads them.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

void WriteJson(const QString& strFile, const QJsonObject& obj)
{
    WriteBytes(strFile, QJsonDocument(obj).toJson());
}

void CopyFolder(const QString& strFrom, const QString& strTo)
{
    QDir().mkpath(strTo);
    // Copies the files directly in the folder and no subfolders.
    for (const QString& strName : QDir(strFrom).entryList(QDir::Files))
        ASSERT_TRUE(::QFile::copy(strFrom + "/" + strName, strTo + "/" + strName));
}

// Edits the first entity of a project object.
QJsonObject WithEntity(QJsonObject root, const std::function<void(QJsonObject&)>& edit)
{
    // Qt's JSON classes hand out copies, so the edited entity has to be put back into the array
    // and the array back into the root. The root itself comes by value, which leaves the caller's
    // object as it was.
    QJsonArray entities = root["entities"].toArray();
    QJsonObject first = entities[0].toObject();
    edit(first);
    entities[0] = first;
    root["entities"] = entities;
    return root;
}
}  // namespace

TEST_F(ProjectTest, ARoundTripGivesEverythingBack)
{
    const std::vector<int> ids = MakeScene();
    // Taken before the save as the reference for the loaded model, since the document is cleared
    // in between.
    const Box shown = m_pDoc->GetEntityBox(ids[0], false);
    const QString strFolder = Save(ids, QFile("proj"));
    ASSERT_EQ(strFolder, QFile("proj"));
    const QString a = QString::number(ids[0]), b = QString::number(ids[1]);
    // Configuration files carry the entity id. Mesh files carry the model's name, so the second m
    // becomes m_1. The list is in the name order that Entries returns.
    EXPECT_EQ(Entries(strFolder),
              QStringList({"Sub0_sub.zmf", kPrj + ".cfg", kPrj + ".prj", kPrj + "_" + a + ".cfg",
                           kPrj + "_" + a + "_sub1.cfg", kPrj + "_" + a + "_sub2.cfg",
                           kPrj + "_" + b + ".cfg", "m.zmf", "m_1.zmf"}));
    // The wait dialog opened once with progress and the stop word, and closed.
    ASSERT_EQ(m_host.waits.size(), 2u);
    EXPECT_GT(m_host.waits[0].nMaxTime, 0);
    EXPECT_TRUE(m_host.waits[0].bProgress);
    EXPECT_EQ(m_host.waits[0].prompt, "Saving project");
    EXPECT_EQ(m_host.waits[0].stopCmd, "cancel");
    // The second call, with -1, is the one that closes the dialog.
    EXPECT_EQ(m_host.waits[1].nMaxTime, -1);
    EXPECT_EQ(m_pDoc->m_dProgress.load(), 1.0);
    // Saving leaves the document as it was.
    EXPECT_NEAR(m_pDoc->GetMesh(ids[0])->CalcBoundBox().min.x, 0.0, 1e-4);

    // The order of keys is checked in the raw text because a parsed QJsonObject keeps its keys
    // sorted and no longer shows how they were written.
    const QString strText =
        QString::fromUtf8(ReadWholeFile(File("proj/" + kPrj.toStdString() + ".prj")).c_str());
    EXPECT_LT(strText.indexOf("\"config_general\""), strText.indexOf("\"entities\""));
    EXPECT_LT(strText.indexOf("\"config_main\""), strText.indexOf("\"config_main_blink\""));

    m_pDoc->ClearAllEntity();
    Pump();
    // Cleared so that the two calls counted below come from the load alone.
    m_host.waits.clear();
    EXPECT_EQ(Load(strFolder + "/" + kPrj + ".prj"), 0);
    EXPECT_TRUE(m_host.HasPrompt("Load project: " + strFolder + "/" + kPrj + ".prj", 0));
    ASSERT_EQ(m_host.waits.size(), 2u);
    EXPECT_EQ(m_host.waits[0].prompt, "Loading project");
    // Loading also makes the project's general configuration the current one, and the interface is
    // told through config_update.
    EXPECT_EQ(m_pFacade->getCurGenConfigKey(), "Project Config");
    EXPECT_NE(std::find(m_host.uiCommands.begin(), m_host.uiCommands.end(), "config_update"),
              m_host.uiCommands.end());
    ASSERT_EQ(m_pDoc->m_Meshes.size(), 2u);
    // Front and back rely on the load keeping the order in which the ids were saved.
    ModelEntity& first = m_pDoc->m_Meshes.front();
    ModelEntity& second = m_pDoc->m_Meshes.back();
    EXPECT_EQ(first.property.name, "m.zmf");
    EXPECT_EQ(second.property.name, "m_1.zmf");
    const int nFirst = first.mesh.m_nEntityID;
    const Box loaded = m_pDoc->GetEntityBox(nFirst, false);
    // Shown boxes are compared, so the move of 5 in x and 1 in z has to survive, whether it is
    // stored in the vertices or in a matrix.
    EXPECT_NEAR(loaded.min.x, shown.min.x, 1e-4);
    EXPECT_NEAR(loaded.min.z, shown.min.z, 1e-4);
    // The smaller, unmoved box must still be the second one; a mix-up of the two meshes would give
    // another size.
    EXPECT_NEAR(m_pDoc->GetEntityBox(second.mesh.m_nEntityID, false).max.x, 4.0, 1e-4);
    ASSERT_EQ(first.property.dpu.m_SubModels.size(), 1u);
    const SubModel& sub = first.property.dpu.m_SubModels.front();
    EXPECT_EQ(sub.name, "Sub0_sub.zmf");
    EXPECT_EQ(sub.subType, 3);
    EXPECT_EQ(sub.flag, 1);
    EXPECT_FALSE(first.property.mainConfig.bLink);
    EXPECT_TRUE(second.property.mainConfig.bLink);
    EXPECT_NEAR(m_pDoc->GetMatchedPrintSet(nFirst).GetDoubleValue("Raft Thick", 0), 0.33, 1e-9);
    ASSERT_EQ(first.property.configs.size(), 2u);
    // 1.5 and 3.25 have exact binary forms and can be compared for equality. Values such as 0.33
    // and 0.3 do not, and get a tolerance.
    EXPECT_EQ(first.property.configs[1].z0, 1.5);
    EXPECT_EQ(first.property.configs[1].z1, 3.25);
    EXPECT_TRUE(first.property.configs[1].bLink);
    EXPECT_EQ(first.property.configs[2].z0, 4.0);
    EXPECT_FALSE(first.property.configs[2].bLink);
    EXPECT_NEAR(m_pDoc->GetSubPrintSet(nFirst, 2).GetDoubleValue("Slice Thick", 0), 0.3, 1e-9);
}

TEST_F(ProjectTest, AnExistingFolderGivesTheNextFreeName)
{
    const std::vector<int> ids = MakeScene();
    QDir().mkpath(QFile("p"));
    // The folder p exists already, so the first save moves on to p_1 and the second, finding that
    // taken as well, to p_2. The existing folder is not written to, even though it is empty.
    EXPECT_EQ(Save(ids, QFile("p")), QFile("p_1"));
    EXPECT_EQ(Save(ids, QFile("p")), QFile("p_2"));
    EXPECT_TRUE(QFileInfo(QFile("p_2") + "/" + kPrj + ".prj").isFile());
    EXPECT_TRUE(Entries(QFile("p")).isEmpty());
}

TEST_F(ProjectTest, FailedSavesLeaveNoFolder)
{
    const std::vector<int> ids = MakeScene();
    const int nTask = m_pDoc->m_nEntityIDCounter + 1;
    ASSERT_EQ(m_pDoc->LoadModel(WriteTask("t.tsk", 2)), 0);

    // A layer model among the ids: nothing is written, no dialog opens.
    EXPECT_EQ(m_pDoc->SaveProject({ids[0], nTask}, QFile("q"), kPrj), kProjectNotModel);
    // The refusal comes back from the call itself, before any work starts, so there is nothing to
    // wait for.
    EXPECT_FALSE(m_pDoc->IsProjectBusy());
    EXPECT_TRUE(m_host.waits.empty());
    EXPECT_FALSE(QFileInfo::exists(QFile("q")));

    // A file-size limit makes a write fail midway.
    struct rlimit old = {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error that the save can report. It must be set before the limit takes
    // effect.
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit is lowered. The hard limit stays as it was, which lets the process raise
    // the soft one again.
    small.rlim_cur = 3000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    EXPECT_EQ(Save(ids, QFile("q")), QString());
    // Restored right after the save, because the limit holds for every file the process writes.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
    EXPECT_FALSE(QFileInfo::exists(QFile("q")));
    EXPECT_TRUE(std::any_of(m_host.prompts.begin(), m_host.prompts.end(),
                            [](const RecordedPrompt& p)
                            { return p.nLevel == 3 && p.strText.startsWith("[ -350"); }));

    // A cancel from the wait dialog.
    m_host.onWait = [this] { m_pDoc->m_nCancel.store(1); };
    // The hook sets the cancel flag when the wait dialog is requested, so the cancel arrives once
    // the save has begun.
    EXPECT_EQ(Save(ids, QFile("q")), QString());
    // Left in place, the hook would cancel later saves too.
    m_host.onWait = nullptr;
    EXPECT_FALSE(QFileInfo::exists(QFile("q")));
    EXPECT_TRUE(
        m_host.HasPrompt(TLanguage::GetInstance()->TransNumWith(kProjectCancelled, QFile("q")), 3));
    // Nothing hidden stays beside the target either.
    EXPECT_TRUE(QDir(QString::fromStdString(m_dir.Path()))
                    .entryList({".q*"}, QDir::Dirs | QDir::Hidden)
                    .isEmpty());
}

TEST_F(ProjectTest, HostileOrCutProjectsChangeNothing)
{
    const std::vector<int> ids = MakeScene();
    const QString strGood = Save(ids, QFile("good"));
    ASSERT_FALSE(strGood.isEmpty());
    // The intact project object serves as the template for the cases that change a single value.
    const QJsonObject good = ReadJson(strGood + "/" + kPrj + ".prj");
    m_pDoc->ClearAllEntity();
    Pump();
    QDir().mkpath(QFile("outside"));
    // The file outside is a good mesh, so the link case can only be refused for where the link
    // leads, not for what it holds.
    ASSERT_TRUE(::QFile::copy(strGood + "/m.zmf", QFile("outside/x.zmf")));

    // Each case makes one change to a fresh copy of the good project, and nCode is the error the
    // load must then report.
    const struct
    {
        const char* szName;
        // Edits the copied folder; the project file to load.
        std::function<void(const QString& strDir)> edit;
        int nCode;
    } cases[] = {
        {"not JSON", [](const QString& d) { WriteBytes(d + "/ZenoProject.prj", "{ not json"); },
         kProjectDamaged},
        {"wrong types",
         [&](const QString& d)
         {
             // A number stands where a true or false value belongs. It must be refused, not
             // converted.
             WriteJson(d + "/ZenoProject.prj",
                       WithEntity(good, [](QJsonObject& e) { e["config_main_blink"] = 3; }));
         },
         kProjectDamaged},
        {"an array of strings",
         [&](const QString& d)
         {
             QJsonObject root = good;
             root["entities"] = QJsonArray({"a"});
             WriteJson(d + "/ZenoProject.prj", root);
         },
         kProjectDamaged},
        {"../a.cfg",
         [&](const QString& d)
         {
             QJsonObject root = good;
             // The file names inside a project must be plain, so a step up to the parent folder is
             // refused.
             root["config_general"] = "../a.cfg";
             WriteJson(d + "/ZenoProject.prj", root);
         },
         kProjectDamaged},
        {"/etc/passwd",
         [&](const QString& d)
         {
             WriteJson(d + "/ZenoProject.prj",
                       WithEntity(good, [](QJsonObject& e) { e["mesh_main"] = "/etc/passwd"; }));
         },
         kProjectDamaged},
        {"a/b.zmf",
         [&](const QString& d)
         {
             // The subfolder and the mesh in it really exist, so the refusal rests on the
             // separator in the name and not on a missing file.
             QDir().mkpath(d + "/a");
             ::QFile::copy(d + "/m.zmf", d + "/a/b.zmf");
             WriteJson(d + "/ZenoProject.prj",
                       WithEntity(good, [](QJsonObject& e) { e["mesh_main"] = "a/b.zmf"; }));
         },
         kProjectDamaged},
        {"a link outside",
         [&](const QString& d)
         {
             ::QFile::remove(d + "/m.zmf");
             ::QFile::link(QFile("outside/x.zmf"), d + "/m.zmf");
         },
         kProjectDamaged},
        {"a FIFO",
         [&](const QString& d)
         {
             ::QFile::remove(d + "/m.zmf");
             // Opening a FIFO for reading blocks until a writer appears. The load has to find out
             // what kind of file this is before it opens it, or the wait would not end.
             ASSERT_EQ(mkfifo((d + "/m.zmf").toUtf8().constData(), 0600), 0);
         },
         kProjectDamaged},
        {"a task as mesh",
         [&](const QString& d)
         {
             ::QFile::copy(QFile("t.tsk"), d + "/t.tsk");
             // The task file itself is sound, so what counts here is that its kind does not fit a
             // mesh entry.
             WriteJson(d + "/ZenoProject.prj",
                       WithEntity(good, [](QJsonObject& e) { e["mesh_main"] = "t.tsk"; }));
         },
         kProjectDamaged},
        {"a name twice",
         [&](const QString& d)
         {
             // m_1.zmf is already the second entity's mesh, so two entities now claim the same
             // file.
             WriteJson(d + "/ZenoProject.prj",
                       WithEntity(good, [](QJsonObject& e) { e["mesh_main"] = "m_1.zmf"; }));
         },
         kProjectDamaged},
        {"a cut mesh",
         [&](const QString& d)
         {
             ::QFile file(d + "/m_1.zmf");
             // The second mesh is the one cut. The first can still be read, and a load that added
             // models one by one would leave it behind.
             ASSERT_TRUE(file.open(QIODevice::ReadWrite));
             ASSERT_TRUE(file.resize(file.size() / 2));
         },
         kProjectDamaged},
        {"a missing configuration",
         [&](const QString& d) { ::QFile::remove(d + "/ZenoProject.cfg"); }, kProjectDamaged},
        {"17 MiB",
         [&](const QString& d)
         {
             QByteArray bytes = QJsonDocument(good).toJson();
             // Trailing spaces are valid in JSON, so the text still parses and only its size can
             // be the reason to refuse it.
             bytes.append(QByteArray(17 << 20, ' '));
             WriteBytes(d + "/ZenoProject.prj", bytes);
         },
         kProjectDamaged},
        {"z0 1e300",
         [&](const QString& d)
         {
             WriteJson(d + "/ZenoProject.prj", WithEntity(good,
                                                          [](QJsonObject& e)
                                                          {
                                                              QJsonArray subs =
                                                                  e["config_subs"].toArray();
                                                              QJsonObject sub = subs[0].toObject();
                                                              // 1e300 is a valid JSON number and a finite double,
                                                              // so it takes a check of the range to refuse it, not
                                                              // one of the type.
                                                              sub["z0"] = 1e300;
                                                              subs[0] = sub;
                                                              e["config_subs"] = subs;
                                                          }));
         },
         kProjectDamaged},
        {"an unknown sub-model type",
         [&](const QString& d)
         {
             WriteJson(d + "/ZenoProject.prj", WithEntity(good,
                                                          [](QJsonObject& e)
                                                          {
                                                              QJsonArray subs =
                                                                  e["mesh_subs"].toArray();
                                                              QJsonObject sub = subs[0].toObject();
                                                              // The type is a number, as it should be, but not one
                                                              // of the known values.
                                                              sub["subType"] = 99;
                                                              subs[0] = sub;
                                                              e["mesh_subs"] = subs;
                                                          }));
         },
         kProjectDamaged},
        {"no project file", [](const QString& d) { ::QFile::remove(d + "/ZenoProject.prj"); },
         kProjectUnreadable},
    };
    // The project's configuration is removed first and the default selected afterwards. With both
    // done, a failed load that adds or selects the configuration can be seen by the checks in the
    // loop.
    m_pFacade->deleteConfig("Project Config");
    m_pFacade->setGeneralConfig("default");
    // Writes the t.tsk that the task case copies into its folder. The entity is cleared again so
    // that the loop starts with empty lists.
    ASSERT_EQ(m_pDoc->LoadModel(WriteTask("t.tsk", 2)), 0);
    m_pDoc->ClearAllEntity();
    Pump();
    const std::string strKey = m_pFacade->m_CfgManager.GetCurGeneralKey();
    int nCase = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.szName);
        const QString strDir = QFile("case" + std::to_string(nCase++));
        // Every case gets its own folder, case0, case1 and so on, so the edits never add up.
        CopyFolder(strGood, strDir);
        c.edit(strDir);
        // A failed load must not even use up an id, so the counter is compared as well as the
        // lists.
        const int nCounter = m_pDoc->m_nEntityIDCounter;
        EXPECT_EQ(Load(strDir + "/ZenoProject.prj"), 0);
        EXPECT_TRUE(std::any_of(m_host.prompts.begin(), m_host.prompts.end(),
                                [&c](const RecordedPrompt& p) {
                                    // The error code stands in brackets at the start of a level 3
                                    // message; the text after it is not checked.
                                    return p.nLevel == 3 &&
                                           p.strText.startsWith(QString("[ %1 ]").arg(c.nCode));
                                }));
        EXPECT_TRUE(m_pDoc->m_Meshes.empty());
        EXPECT_TRUE(m_pDoc->m_LayerModels.empty());
        EXPECT_EQ(m_pDoc->m_nEntityIDCounter, nCounter);
        EXPECT_EQ(m_pFacade->m_CfgManager.GetCurGeneralKey(), strKey);
        EXPECT_EQ(m_pFacade->m_CfgManager.m_Configs.count("Project Config"), 0u);
    }
    // The good project still loads.
    EXPECT_EQ(Load(strGood + "/ZenoProject.prj"), 0);
    // The last load shows that the failed ones did not leave the document unable to load, and that
    // the template was sound all along.
    EXPECT_EQ(m_pDoc->m_Meshes.size(), 2u);
}

TEST(ProjectFile, PlainNamesAndSafeNames)
{
    // Covers the empty name, the two folder names, both kinds of slash and a control character.
    for (const char* szName : {"", ".", "..", "a/b", "a\\b", "a\nb", "/etc/passwd"})
        EXPECT_FALSE(IsPlainFileName(QString::fromUtf8(szName))) << szName;
    // Only a name that is exactly two dots means the parent folder, so "..a" is an ordinary name.
    for (const char* szName : {"a", "..a", "m.zmf", "a b.cfg"})
        EXPECT_TRUE(IsPlainFileName(QString::fromUtf8(szName))) << szName;
    EXPECT_EQ(ProjectSafeName(""), "model");
    EXPECT_EQ(ProjectSafeName(".."), "model");
    // The slash, the backslash and the tab each become an underscore. The leading dots may stay,
    // because with no separator left they no longer lead anywhere.
    EXPECT_EQ(ProjectSafeName("../x\\y\tz.stl"), ".._x_y_z.stl");
}

TEST_F(ProjectTest, TheListsHoldStillWhileAProjectIsWritten)
{
    const std::vector<int> ids = MakeScene();
    // Calls SaveProject directly, because the Save helper would wait until the work is over.
    EXPECT_EQ(m_pDoc->SaveProject(ids, QFile("busy"), kPrj), 0);
    // The checks below mean something only while the project is still being written, so the test
    // stops here if it is not.
    ASSERT_TRUE(m_pDoc->IsProjectBusy());
    m_pDoc->DelEntity(ids[1]);
    // The deletion is dropped, not put off: after the wait the entity has to be deleted by a new
    // call.
    EXPECT_NE(m_pDoc->GetEntityProperty(ids[1]), nullptr);
    // This refusal is returned at once, unlike a damaged project, which is reported later through
    // a prompt.
    EXPECT_EQ(m_pDoc->LoadProject(QFile("busy/ZenoProject.prj")), kDocBusy);
    EXPECT_TRUE(m_host.HasPrompt("Project file in progress, please wait", 3));
    ASSERT_TRUE(WaitForProject());
    EXPECT_TRUE(QFileInfo(QFile("busy/ZenoProject.prj")).isFile());
    m_pDoc->DelEntity(ids[1]);
    EXPECT_EQ(m_pDoc->GetEntityProperty(ids[1]), nullptr);
}
