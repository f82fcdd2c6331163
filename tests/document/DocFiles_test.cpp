// Loading and saving models and configurations, and the print sets that
// follow the general configuration.

#include <gtest/gtest.h>

#include <QFileInfo>
#include <cmath>
#include <filesystem>

#include "foundation/widepath.h"
#include "tests/document/doc_fixture.h"
#include "tests/engine/taskmodel_fixtures.h"

namespace
{
// The box of a mesh file read back.
_BoundBox3<_Point3<double>> ReadBack(const QString& strPath)
{
    // The suffix is upper-cased before it picks the reader, so "a.stl" and "A.STL" take the same
    // branch. Anything other than STL or MSH goes to LoadCsm, which is how the .zmf files are read
    // back.
    CMesh mesh;
    const std::u16string wide = strPath.toStdU16String();
    const QString strSuffix = QFileInfo(strPath).suffix().toUpper();
    int nRet = -1;
    if (strSuffix == "STL")
        nRet = mesh.LoadStl(wide);
    else if (strSuffix == "MSH")
        nRet = mesh.LoadMsh(wide);
    else
        nRet = mesh.LoadCsm(wide);
    // EXPECT rather than ASSERT, because a GoogleTest ASSERT returns without a value and cannot be
    // used in a function that returns a box. After a failed read the caller still gets whatever
    // box the mesh has.
    EXPECT_GE(nRet, 0) << strPath.toStdString();
    return mesh.CalcBoundBox();
}
}  // namespace

TEST_F(DocTest, ModelsLoadByTheirSuffixInAnyCase)
{
    CMesh box = MakeBox(Point(0, 0, 0), Point(4, 4, 4));
    ASSERT_GE(box.SaveMsh(Utf8ToWidePath(File("m.msh")), 100), 0);
    ASSERT_GE(box.SaveCsm(Utf8ToWidePath(File("m.zmf")), "", true), 0);
    const Point lo(0, 0, 0), hi(4, 4, 4);
    // The .smp, .stl.txt and suffixless files hold the same valid STL bytes as the good ones, so
    // their refusal can come only from the name. missing.stl is the reverse: a good suffix with no
    // file behind it.
    const struct
    {
        QString strFile;
        int nRet;
    } cases[] = {
        {WriteBoxStl("a.stl", lo, hi), 0},
        {WriteBoxStl("b.STL", lo, hi), 0},
        {WriteBoxStl("c.Stl", lo, hi), 0},
        {QFile("m.msh"), 0},
        {QFile("m.zmf"), 0},
        {WriteBoxStl("d.smp", lo, hi), -1},
        {WriteBoxStl("e.stl.txt", lo, hi), -1},
        {WriteBoxStl("noSuffix", lo, hi), -1},
        {QFile("missing.stl"), -1},
    };
    for (const auto& c : cases)
    {
        // Prompts are cleared for each case so that a message left by an earlier file cannot
        // satisfy or spoil the checks below.
        m_host.prompts.clear();
        const size_t nBefore = m_pDoc->m_Meshes.size();
        EXPECT_EQ(m_pDoc->LoadModel(c.strFile), c.nRet) << c.strFile.toStdString();
        const bool bLoaded = c.nRet == 0;
        EXPECT_EQ(m_pDoc->m_Meshes.size(), nBefore + (bLoaded ? 1 : 0));
        // The level 3 prompt must appear exactly when the load fails, so a stray error on a good
        // file is caught as well as a silent failure.
        EXPECT_EQ(m_host.HasPrompt("Can't open file:" + c.strFile, 3), !bLoaded);
        if (bLoaded)
        {
            // A loaded model is appended, so back() is the new one. It is read only after a
            // successful load, since the list need not have gained an entry otherwise.
            const EntityProperty& property = m_pDoc->m_Meshes.back().property;
            EXPECT_EQ(property.filePath, c.strFile);
            EXPECT_EQ(property.name, QFileInfo(c.strFile).fileName());
            EXPECT_TRUE(m_host.HasPrompt("--- Load model: " + c.strFile, 0));
            // Worked for the 4 mm cube: 6 sides * 16 mm2 = 96 mm2 = 0.96 cm2, and 64 mm3 = 0.064
            // cm3, shown as 0.06. An STL stores 12 * 3 = 36 separate corners, so 8 vertexes also
            // shows that equal corners are merged.
            EXPECT_TRUE(
                m_host.HasPrompt("Facets: 12  Vertexes: 8  Area: 0.96cm2  Volumn: 0.06cm3", 0));
        }
    }
}

TEST_F(DocTest, AnStlWithoutFacetsFails)
{
    ASSERT_TRUE(WriteWholeFile(File("empty.stl"), MakeBinaryStl({}, 0)));
    EXPECT_EQ(m_pDoc->LoadModel(QFile("empty.stl")), -1);
    EXPECT_TRUE(m_pDoc->m_Meshes.empty());
    EXPECT_TRUE(m_host.HasPrompt("Can't open file:" + QFile("empty.stl"), 3));
    // The same file offered as a sub-model is refused with its own code. This comes last because
    // LoadBox adds the owner mesh, which would break the check for an empty list above.
    EXPECT_EQ(m_pDoc->AddSubModelByFile(LoadBox(), QFile("empty.stl")), kSubModelUnreadable);
}

TEST_F(DocTest, HostileMeshFilesAreRefusedWithoutAnEntity)
{
    const std::vector<Triangle> box = BoxTriangles(Point(0, 0, 0), Point(5, 5, 5));
    // The second argument is the facet count written to the file, separate from the triangles
    // themselves. That lets the cases below claim a count that the data does not match.
    const std::string strWhole = MakeBinaryStl(box, static_cast<uint32_t>(box.size()));
    std::vector<Triangle> nan = box;
    nan[3].b.y = std::nan("");
    std::vector<Triangle> far = box;
    far[0].a.x = 2e6;
    // The first case announces 4294967295 facets but carries 12, so a reader that trusted the
    // count would run past the data or reserve far too much memory.
    const struct
    {
        const char* szName;
        std::string strBytes;
    } cases[] = {
        {"huge_count.stl", MakeBinaryStl(box, 0xFFFFFFFFu)},
        {"text.stl", "solid x\n facet normal 0 0 0\n outer loop\n vertex 1 2\n"},
        {"bytes.zmf", "CSM5.0" + std::string(100, '\xff')},
        {"bytes.msh", std::string(64, '\x7f')},
    };
    for (const auto& c : cases)
    {
        ASSERT_TRUE(WriteWholeFile(File(c.szName), c.strBytes));
        EXPECT_LT(m_pDoc->LoadModel(QFile(c.szName)), 0) << c.szName;
        EXPECT_TRUE(m_host.HasPrompt("Can't open file:" + QFile(c.szName), 3)) << c.szName;
    }
    // Every cut of a whole file short of its end.
    for (size_t nCut = 0; nCut < strWhole.size(); nCut += 7)
    {
        ASSERT_TRUE(WriteWholeFile(File("cut.stl"), strWhole.substr(0, nCut)));
        EXPECT_LT(m_pDoc->LoadModel(QFile("cut.stl")), 0) << nCut;
    }
    EXPECT_TRUE(m_pDoc->m_Meshes.empty());
    Pump();
    // No render data may exist either, so a refused file leaves no trace in the document or on
    // screen.
    EXPECT_TRUE(m_pRender->CollectDataByType(kMaskMesh).empty());

    // A facet with a coordinate that is not finite or lies beyond 1e6 mm is
    // left out by the reader; the rest of the model loads.
    for (const auto* pTriangles : {&nan, &far})
    {
        ASSERT_TRUE(WriteWholeFile(File("odd.stl"), MakeBinaryStl(*pTriangles, 12)));
        ASSERT_EQ(m_pDoc->LoadModel(QFile("odd.stl")), 0);
        const CMesh& mesh = m_pDoc->m_Meshes.back().mesh;
        // One bad corner drops its whole facet: 12 written, 11 kept.
        EXPECT_EQ(mesh.m_Facets.size(), 11u);
        // For the far case this shows that the corner at 2e6 did not stretch the box; the
        // remaining facets still end at 5.
        EXPECT_LE(mesh.m_Box.max.x, 5);
    }
}

TEST_F(DocTest, AnInchCubeLoadsAt25_4mm)
{
    // The unit is set before the load because the checked box belongs to the stored mesh: 1 inch
    // becomes 25.4 there, not just when displayed.
    m_pFacade->setUnit("inch");
    const int nModel = LoadBox(Point(0, 0, 0), Point(1, 1, 1));
    ASSERT_GT(nModel, 0);
    EXPECT_NEAR(m_pDoc->GetMesh(nModel)->m_Box.max.x, 25.4, 1e-6);
}

TEST_F(DocTest, TasksPathsAndTheAuxiliaryModelLoadAsLayerModels)
{
    EXPECT_EQ(m_pDoc->LoadModel(WriteTask("t.tsk", 3)), 0);
    // The ids 1001 and 1002 are those given to the first and second layer model of this document,
    // so the order of the loads matters. The auxiliary model is found under the fixed
    // ENTITYID_AUXI instead.
    EXPECT_EQ(m_pDoc->GetEntityType(1001), EntityType::TaskLayersEntity);
    EXPECT_EQ(m_pDoc->GetLayers(1001)->m_strName, File("t.tsk"));
    EXPECT_NEAR(m_pDoc->GetLayerHeight(1001, 2), 0.4, 1e-5);
    int nLayers = 0;
    double dThick = 0;
    EXPECT_EQ(m_pDoc->GetLayerModelInfo(1001, nLayers, dThick), 1);
    EXPECT_EQ(nLayers, 3);

    EXPECT_EQ(m_pDoc->LoadModel(WritePath("p.PATH", {0.5f})), 0);
    EXPECT_EQ(m_pDoc->GetEntityType(1002), EntityType::LayersEntity);
    EXPECT_EQ(m_pDoc->GetLayers(1002)->size(), 1u);

    const QString strAux = WriteTask("x.aux", 2);
    EXPECT_EQ(m_pDoc->LoadModel(strAux), 0);
    m_host.prompts.clear();
    // Loading the same auxiliary file again succeeds without a prompt and adds nothing: the count
    // stays at three, for the task, the path and the auxiliary model.
    EXPECT_EQ(m_pDoc->LoadModel(strAux), 0);
    EXPECT_TRUE(m_host.prompts.empty());
    EXPECT_EQ(m_pDoc->m_LayerModels.size(), 3u);
    // Another auxiliary file replaces it.
    EXPECT_EQ(m_pDoc->LoadModel(WriteTask("y.aux", 4)), 0);
    EXPECT_EQ(m_pDoc->m_LayerModels.size(), 3u);
    EXPECT_EQ(m_pDoc->GetEntityProperty(ENTITYID_AUXI)->filePath, QFile("y.aux"));
    Pump();
    EXPECT_NE(m_pRender->FindShaderData(ENTITYID_AUXI), nullptr);
    EXPECT_NE(m_pRender->FindShaderData(1002), nullptr);
}

TEST_F(DocTest, TaskLoadErrorsArePromptedAsErrors)
{
    // A task can be saved without model layers; the complaint comes only at load, at level 2
    // rather than the level 3 used for files that cannot be read.
    std::unique_ptr<CPrintTask> empty = MakeTaskOf({}, {{1, 0.2f, 0, false}});
    ASSERT_EQ(empty->SaveFile(Utf8ToWidePath(File("empty.tsk")), 0, kTaskFileVersion), kTaskSaveOk);
    m_pDoc->LoadModel(QFile("empty.tsk"));
    EXPECT_TRUE(m_host.HasPrompt("The task is empty!", 2));

    ASSERT_TRUE(WriteWholeFile(File("cut.tsk"), "TSK\x01"));
    EXPECT_LT(m_pDoc->LoadModel(QFile("cut.tsk")), 0);
    EXPECT_TRUE(m_host.HasPrompt("Can't open file:" + QFile("cut.tsk"), 3));
    // The length 8 is passed explicitly because the bytes contain zeros; built from the literal
    // alone, the string would end after its first byte.
    ASSERT_TRUE(WriteWholeFile(File("bad.path"),
                               std::string("\x01\0\0\0\0\0\xc0\x7f", 8) + std::string(24, '\0')));
    EXPECT_LT(m_pDoc->LoadModel(QFile("bad.path")), 0);
    // A task without model layers has no box, which the renderer reports.
    Pump();
    EXPECT_EQ(m_asserts.Count("box.IsValid()"), 1);
    m_asserts.Clear();
}

TEST_F(DocTest, TwoNozzlesAskForTheAuxiliaryModelUntilItExists)
{
    // Both extruders are switched on before any box is loaded, since it is the model load that
    // sends the command.
    ASSERT_TRUE(General().SetIntValue("Extruder 1", 1));
    ASSERT_TRUE(General().SetIntValue("Extruder 2", 1));
    LoadBox();
    LoadBox();
    const QString strCmd = "auxi " + m_pFacade->GetAuxiPath();
    // Each load asks again while no auxiliary model exists, so two loads give two equal commands.
    // The commands are only recorded here, which is why the test loads std.aux itself; the third
    // box then adds none.
    EXPECT_EQ(m_processCmds, (std::vector<QString>{strCmd, strCmd}));
    ASSERT_EQ(m_pDoc->LoadModel(WriteTask("std.aux", 2)), 0);
    LoadBox();
    EXPECT_EQ(m_processCmds.size(), 2u);
}

// The file the "auxi" command names on a two-nozzle printer is the shipped
// one; loaded as the command loads it, its paths are drawn as tubes (the
// default view) with the nozzle offsets of its own header.
TEST_F(DocTest, TheShippedAuxiliaryModelLoadsAndDrawsWithoutAReport)
{
    ASSERT_TRUE(General().SetIntValue("Extruder 1", 1));
    ASSERT_TRUE(General().SetIntValue("Extruder 2", 1));
    LoadBox();
    ASSERT_EQ(m_processCmds.size(), 1u);
    // Dropping the "auxi " prefix leaves the bare path, so the test opens exactly the file the
    // command names instead of building the path on its own.
    const QString strPath = m_processCmds.front().mid(QStringLiteral("auxi ").size());
    ASSERT_EQ(strPath, ShippedExeData() + "/standard1.aux");
    ASSERT_TRUE(QFileInfo(strPath).isFile());

    m_host.prompts.clear();
    ASSERT_EQ(m_pDoc->LoadModel(strPath), 0);
    Pump();
    EXPECT_EQ(m_pDoc->GetEntityType(ENTITYID_AUXI), EntityType::TaskLayersEntity);
    const ShaderData* pData = m_pRender->FindShaderData(ENTITYID_AUXI);
    ASSERT_NE(pData, nullptr);
    EXPECT_TRUE(pData->typeFlag[T_PathMesh]);
    // Levels 2 and 3 are the ones the failed loads in the other tests report, so anything below 2
    // is accepted as ordinary information.
    for (const RecordedPrompt& prompt : m_host.prompts)
        EXPECT_LT(prompt.nLevel, 2) << prompt.strText.toStdString();
    EXPECT_EQ(m_asserts.Count("uint(c->m_nExtruder)<task.m_TaskInfo.NozzleOffset.size() && "
                              "\"Nozzle offset size is less than extrude index.\""),
              0);
    EXPECT_EQ(m_asserts.Total(), 0);
}

TEST_F(DocTest, SavedModelsHoldThePlacedVerticesAndTheModelKeepsItsOwn)
{
    const int nModel = LoadBox();
    QMatrix4x4 move;
    move.translate(10, 0, 0);
    SetTransform(nModel, move);
    // A copy, not a reference: comparing the mesh with itself would hide a save that moved the
    // vertices in place.
    const std::vector<_Point3<double>> original = m_pDoc->GetMesh(nModel)->m_Vertexes;
    for (const char* szName : {"out.stl", "out.msh", "out.zmf"})
    {
        m_pDoc->SaveModel(QFile(szName), nModel);
        EXPECT_TRUE(m_host.HasPrompt("Save " + QFile(szName) + " successed!", 0)) << szName;
        const auto box = ReadBack(QFile(szName));
        // The box spans 0 to 10 in x and is moved by 10, so the file must span 10 to 20. The saved
        // file therefore has the placement baked into its vertices.
        EXPECT_NEAR(box.min.x, 10, 1e-2) << szName;
        EXPECT_NEAR(box.max.x, 20, 1e-2) << szName;
        EXPECT_EQ(m_pDoc->GetMesh(nModel)->m_Vertexes, original);
    }
    // The MSH file is the placed mesh written in version 100.
    CMesh placed = *m_pDoc->GetMesh(nModel);
    // The transform changes the mesh it is given, so it works on a copy and the document's own
    // mesh stays unplaced. The two files are then compared byte for byte.
    m_pDoc->ApplyRenderTransform(placed);
    ASSERT_GE(placed.SaveMsh(Utf8ToWidePath(File("expected.msh")), 100), 0);
    EXPECT_EQ(ReadWholeFile(File("out.msh")), ReadWholeFile(File("expected.msh")));
}

TEST_F(DocTest, FailedSavesAreNamed)
{
    const int nModel = LoadBox();
    // Three different causes: a suffix with no writer, a folder that does not exist, and a layer
    // path suffix asked of a mesh.
    const QString cases[] = {QFile("out.obj"), QFile("no/such/folder/out.stl"), QFile("x.path")};
    for (const QString& strFile : cases)
    {
        m_pDoc->SaveModel(strFile, nModel);
        // Failed saves are prompted at level 0, the same as successful ones, so only the text
        // tells them apart.
        EXPECT_TRUE(m_host.HasPrompt("Save " + strFile + " failed!", 0)) << strFile.toStdString();
    }
    m_pDoc->SaveModel(QFile("ghost.stl"), 4242);
    EXPECT_TRUE(m_host.HasPrompt("Save " + QFile("ghost.stl") + " failed!", 0));
    // An unknown id must be noticed before the file is created, or an empty ghost.stl would
    // remain.
    EXPECT_FALSE(std::filesystem::exists(File("ghost.stl")));
    // A task save of an id without layers is silent.
    m_host.prompts.clear();
    m_pDoc->SaveModel(QFile("ghost.tsk"), 4242);
    EXPECT_TRUE(m_host.prompts.empty());
}

TEST_F(DocTest, ConfigurationFilesThatFailChangeNothing)
{
    const std::string strBefore = ConfText(General());
    m_pDoc->SaveConfig(QFile("no/folder/g.conf"));
    EXPECT_TRUE(m_host.HasPrompt("Save " + QFile("no/folder/g.conf") + " failed!", 0));

    ASSERT_TRUE(WriteWholeFile(File("garbage.conf"), "{ not json"));
    for (const QString& strFile : {QFile("garbage.conf"), QFile("missing.conf"), QFile("")})
    {
        m_pDoc->LoadConfig(strFile);
        EXPECT_TRUE(m_host.HasPrompt("Can't open file:" + strFile, 3));
    }
    // The whole configuration is compared as text, so a load that applied some values before
    // failing would show here.
    EXPECT_EQ(ConfText(General()), strBefore);

    m_pDoc->SaveConfig(QFile("good.conf"));
    // The value is changed between save and load; without that, a load that did nothing would pass
    // the comparison.
    ASSERT_TRUE(General().SetDoubleValue("Slice Thick", 0.123));
    m_pDoc->LoadConfig(QFile("good.conf"));
    EXPECT_EQ(ConfText(General()), strBefore);
}

TEST_F(DocTest, AConfigurationWithoutAMatchedSetIsReportedNotFatal)
{
    CParamTree stripped = General();
    ParamItem* item = stripped.FindItem(kMatchedPrintSetItem);
    ASSERT_NE(item, nullptr);
    ASSERT_NE(item->Parent, nullptr);
    // The item is removed from its parent's list, after which the pointer item is dangling and
    // must not be used. The index is emptied next so that no lookup goes by an entry for the
    // removed item.
    item->Parent->SubItems.remove_if([](const ParamItem& sub)
                                     { return sub.Desc == kMatchedPrintSetItem; });
    stripped.m_ItemIndex.clear();
    ASSERT_TRUE(WriteConf(File("stripped.conf"), stripped));
    m_pDoc->LoadConfig(QFile("stripped.conf"));
    const int nModel = LoadBox();
    ASSERT_GT(nModel, 0);
    EXPECT_FALSE(m_pDoc->GetMatchedPrintSet(nModel).m_Root.empty());
    EXPECT_EQ(m_asserts.Count("item && \"Can't find MATCHED_SET parameter\""), 2);
    m_asserts.Clear();
}

TEST_F(DocTest, ProjectMeshesAreWrittenInsideTheProjectFolderOnly)
{
    const std::string strProject = File("proj/inner");
    ASSERT_TRUE(std::filesystem::create_directories(strProject));
    const int nModel = LoadBox();
    EntityProperty& owner = *m_pDoc->GetEntityProperty(nModel);
    // The order counts, as names already taken get a number. Only the last path part is kept, with
    // either slash, and its suffix becomes .zmf: "../../x" gives x.zmf. "Sub/.." leaves no usable
    // name and falls back to model.zmf, so the empty name after it gets model_1.zmf, and the
    // second a.stl gets a_1.zmf.
    const struct
    {
        QString strName;
        const char* szExpected;
    } cases[] = {{"a.stl", "a.zmf"},  {"../../x", "x.zmf"},   {"Sub/..", "model.zmf"},
                 {"", "model_1.zmf"}, {"..\\..\\y", "y.zmf"}, {"a.stl", "a_1.zmf"}};
    for (const auto& c : cases)
    {
        owner.name = c.strName;
        QString strOut;
        EXPECT_GE(
            m_pDoc->SaveProjectModel(owner, QString::fromStdString(strProject), nModel, -1, strOut),
            0);
        EXPECT_EQ(strOut, QString(c.szExpected)) << c.strName.toStdString();
        EXPECT_TRUE(std::filesystem::exists(strProject + "/" + c.szExpected));
    }
    double params[4] = {2, 2, 2, 0};
    m_pDoc->AddSubModel(nModel, SHAPE_CUBE, "../../sub", params);
    QString strOut;
    // The counter holds the id of the sub-model just added, so it must be read before another
    // entity is created.
    EXPECT_GE(m_pDoc->SaveProjectModel(owner, QString::fromStdString(strProject),
                                       m_pDoc->m_nEntityIDCounter, 1, strOut),
              0);
    EXPECT_EQ(strOut, QString("sub.zmf"));
    EXPECT_EQ(m_pDoc->SaveProjectModel(owner, QString::fromStdString(strProject), 4242, -1, strOut),
              kSubModelRefused);
    // Nothing reached the folders above.
    EXPECT_EQ(FileNames(File("proj")), std::vector<std::string>{"inner"});
    // Two levels above proj/inner is the test folder itself, where "../../x" would have landed. It
    // may hold other files, so only .zmf names are counted.
    std::vector<std::string> top = FileNames(m_dir.Path());
    EXPECT_EQ(
        std::count_if(top.begin(), top.end(),
                      [](const std::string& s) { return s.find(".zmf") != std::string::npos; }),
        0);
}

TEST_F(DocTest, ALinkedPrintSetFollowsTheGeneralOneAndAnUnlinkedKeepsItsOwn)
{
    const int nLinked = LoadBox();
    const int nOwn = LoadBox();
    // The link is cut before the general value changes; done afterwards, the set could already
    // have taken over 0.15.
    m_pDoc->GetEntityProperty(nOwn)->mainConfig.bLink = false;
    ASSERT_TRUE(General().SetDoubleValue("Slice Thick", 0.15));
    // The change was made after both boxes were loaded, so a linked set has to pick up the general
    // values later than at load time.
    EXPECT_DOUBLE_EQ(m_pDoc->GetMatchedPrintSet(nLinked).GetDoubleValue("Slice Thick", 0), 0.15);
    EXPECT_NE(m_pDoc->GetMatchedPrintSet(nOwn).GetDoubleValue("Slice Thick", 0), 0.15);
    CParamTree& tree = m_pDoc->GetMatchedPrintSet(nLinked);
    EXPECT_FALSE(tree.FindItem(kMatchedPrintSetItem)->Link);
    EXPECT_TRUE(tree.FindItem("Slice Thick")->Link);
}

TEST_F(DocTest, AnUnknownEntityGetsAFreshFallbackEveryTime)
{
    const double dGeneral = General().GetDoubleValue("Slice Thick", 0);
    CParamTree& fallback = m_pDoc->GetMatchedPrintSet(4242);
    EXPECT_TRUE(m_host.HasPrompt("Can't find entity's property, ID:4242", 2));
    // The returned set is a reference and is altered on purpose. If the next unknown id were
    // handed the same set without a refill, it would show dGeneral + 1 instead of the general
    // value.
    fallback.SetDoubleValue("Slice Thick", dGeneral + 1);
    EXPECT_DOUBLE_EQ(m_pDoc->GetMatchedPrintSet(4243).GetDoubleValue("Slice Thick", 0), dGeneral);
}
