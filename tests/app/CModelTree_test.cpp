// The model list's data: order, colours, information lines, task lines.

#include <gtest/gtest.h>

#include <QFile>
#include <cmath>
#include <limits>

#include "PathPlan/PrintTask.h"
#include "Tools/paramcontrol.h"
#include "app/CModelTree.h"
#include "app/CUIBinder.h"
#include "document/CDataDoc.h"
#include "foundation/widepath.h"
#include "render/CDataRender.h"
#include "tests/app/cmd_fixture.h"
#include "tests/engine/taskmodel_fixtures.h"
#include "tests/foundation/paramtree_fixtures.h"
#include "tests/support/assert_recorder.h"

namespace
{
class ModelTree : public CmdTest
{
protected:
    int LoadAuxi()
    {
        std::unique_ptr<CPrintTask> task = MakeTaskOf({{1, 0.2f, 0, false}, {2, 0.4f, 0, false}});
        const QString strPath = Path(QStringLiteral("helper.aux"));
        EXPECT_EQ(task->SaveFile(Utf8ToWidePath(strPath.toStdString()), 0, kTaskFileVersion),
                  kTaskSaveOk);
        Run("open auxi " + strPath);
        return Doc().GetLayers(ENTITYID_AUXI) ? ENTITYID_AUXI : -1;
    }

    QStringList InfoLines(const QVariantMap& map)
    {
        QStringList lines;
        for (const QVariant& line : map.value("basicInfo").toList())
            lines << line.toMap().value("info").toString();
        return lines;
    }

    CModelTree* Tree() { return CModelTree::Instance(); }
};
}  // namespace

TEST_F(ModelTree, ListsModelsThenLayerModelsThenTheAuxiliaryModel)
{
    const int nAuxi = LoadAuxi();
    ASSERT_EQ(nAuxi, ENTITYID_AUXI);
    const int nA = LoadCube();
    const int nTask = LoadTask();
    const int nB = LoadTetrahedron();
    const QVariantList list = Tree()->getModelList();
    ASSERT_EQ(list.size(), 4);
    std::vector<int> ids;
    for (const QVariant& entry : list)
        ids.push_back(entry.toMap().value("entityID").toInt());
    EXPECT_EQ(ids, (std::vector<int>{nA, nB, nTask, ENTITYID_AUXI}));
    const QVariantMap auxi = list.last().toMap();
    EXPECT_EQ(auxi.value("nModelType").toInt(), 3);
    EXPECT_EQ(auxi.value("bkColor").toString(), "#3f9999ff");

    const QVariantMap cube = list.first().toMap();
    EXPECT_EQ(cube.value("nModelType").toInt(), 1);
    EXPECT_EQ(cube.value("bkColor").toString(), "#5fccffcc");
    EXPECT_EQ(cube.value("facets").toInt(), 12);
    EXPECT_EQ(cube.value("vertexes").toInt(), 8);
    EXPECT_NEAR(cube.value("volumn").toDouble(), 8.0, 1e-9);
    EXPECT_NEAR(cube.value("area").toDouble(), 24.0, 1e-9);
    EXPECT_DOUBLE_EQ(cube.value("layerThick").toDouble(), -9.99);
    EXPECT_NEAR(cube.value("sizeX").toDouble(), 20.0, 1e-4);
    EXPECT_EQ(InfoLines(cube),
              (QStringList{"● Triangle: 12  Vertex: 8", "● Size: 20.00, 20.00, 20.00",
                           "● min: 0.00, 0.00, 0.00", "● Volum: 8.0 cm³   Area: 24.0 cm²"}));
    EXPECT_TRUE(cube.value("subModels").toList().isEmpty());

    const QVariantMap task = list[2].toMap();
    EXPECT_EQ(task.value("nModelType").toInt(), 2);
    EXPECT_TRUE(task.value("subModels").toList().isEmpty());
    EXPECT_FALSE(task.contains("facets"));
    EXPECT_TRUE(InfoLines(task).value(0).startsWith("● Layers: 5"));

    EXPECT_TRUE(Tree()->getModelBasicInfo(99999).isEmpty());
    EXPECT_TRUE(Tree()->getSubModels(nA).isEmpty());
    EXPECT_TRUE(Tree()->getConfigs(nA).isEmpty());
}

TEST_F(ModelTree, ColoursAreEightHexDigits)
{
    EXPECT_EQ(CModelTree::ColorText(1, 0, 0, 1), "#ffff0000");
    EXPECT_EQ(CModelTree::ColorText(0, 0, 0, 0), "#00000000");
    EXPECT_EQ(CModelTree::ColorText(1, 0, 0, 15.0f / 255.0f + 1e-6f), "#0fff0000");
    EXPECT_EQ(CModelTree::ColorText(std::nanf(""), 2.0f, -1.0f, 1), "#ff00ff00");

    const int nCube = LoadCube();
    ShaderData* pData = Render().FindShaderData(nCube);
    ASSERT_TRUE(pData);
    ASSERT_FALSE(pData->CustomColor.empty());
    pData->CustomColor[0] = QVector4D(1, 0, 0, 1);
    EXPECT_EQ(Tree()->getModelBasicInfo(nCube).value("entityColor").toString(), "#ffff0000");
}

// The colour dialog's path: the model's first colour, the list's colour
// text and the colours its draws use while it is selected; unselected it is
// drawn in the unselected colour, which the chosen colour leaves alone.
TEST_F(ModelTree, AChosenColourReachesTheModelsDrawColours)
{
    const int nCube = LoadCube();
    ShaderData* pData = Render().FindShaderData(nCube);
    ASSERT_TRUE(pData);
    ASSERT_EQ(pData->CustomColor.size(), 3u);
    const std::vector<QVector4D> before = pData->CustomColor;
    SelectOnly({nCube});
    ClearSpies();
    ParamControl::GetInstance()->setEntityColor(nCube, QColor(255, 0, 0, 0x8c));
    Pump();
    const QVector4D red(1, 0, 0, 0x8c / 255.0f);
    EXPECT_EQ(pData->CustomColor, (std::vector<QVector4D>{red, before[1], before[2]}));
    EXPECT_EQ(Tree()->getModelBasicInfo(nCube).value("entityColor").toString(), "#8cff0000");
    EXPECT_EQ(CountModelTreeUpdates(), 1);
    const MeshColors selected = Render().BuildMeshColors(*pData, false);
    ASSERT_FALSE(selected.colors.empty());
    for (const QVector4D& c : selected.colors)
        EXPECT_EQ(c, red);
    Render().SelectModels(true, {});
    const MeshColors unselected = Render().BuildMeshColors(*pData, false);
    ASSERT_FALSE(unselected.colors.empty());
    EXPECT_EQ(unselected.colors.front(), before[2]);
    // A colour for an id without a record changes nothing and reports nothing.
    AssertRecorder reports;
    ParamControl::GetInstance()->setEntityColor(99999, QColor(0, 0, 255));
    Pump();
    EXPECT_EQ(reports.Total(), 0);
    EXPECT_EQ(pData->CustomColor.front(), red);
}

namespace
{
// Changes the item's current value to another one.
void ChangeValue(ParamItem& item)
{
    if (item.Type == ParamType::List && item.strValues.size() < 2)
        item.strValues.push_back("changed");
    if (item.strValues.size() >= 2 && !item.nValues.empty())
        item.nValues[0] = (item.nValues[0] + 1) % static_cast<int32_t>(item.strValues.size());
    else if (!item.fValues.empty())
        item.fValues[0] += 1.0;
    else if (!item.nValues.empty())
        item.nValues[0] += 1;
    else
        item.strValues.push_back("changed");
}

// A print set as matching made it from the one it follows (the general
// configuration for a model's own, the model's for a height range): a copy
// of that, all linked, when it has none; else that one's values of its
// linked items when the set follows it; the matched-set item unlinked.
CParamTree MatchedAsBefore(CParamTree tree, bool bLinked, const CParamTree& general)
{
    if (tree.m_Root.empty())
    {
        tree = general;
        tree.ForEachItem(nullptr, [](ParamItem& item) { item.Link = true; });
    }
    else if (bLinked)
    {
        tree.MergeValues(general, true, false);
    }
    if (ParamItem* pItem = tree.FindItem(kMatchedPrintSetItem))
        pItem->Link = false;
    return tree;
}
}  // namespace

// Entities without a print set of their own, linked ones with changed
// linked and unlinked items, an unlinked one and a task model list the
// values matching gave them before, also after the general configuration
// changed its values and again after it was replaced.
TEST_F(ModelTree, ListedPrintSetsAreWhatMatchingGave)
{
    std::vector<int> ids = {LoadCube(), LoadCube(10, Point(30, 0, 0)),
                            LoadCube(10, Point(60, 0, 0)), LoadTetrahedron(), LoadTask()};
    CParamTree& general = CDataDoc::GeneralConfig();
    const CParamTree savedGeneral = general;
    ASSERT_NE(general.FindItem("Print Speed"), nullptr);
    ASSERT_NE(general.FindItem("Slice Quality"), nullptr);
    ASSERT_NE(general.FindItem(kMatchedPrintSetItem), nullptr);
    auto property = [&](int nID) { return Doc().GetEntityProperty(nID); };
    for (int nID : ids)
        ASSERT_NE(property(nID), nullptr) << nID;
    // The first keeps no print set; the second changes a linked and an
    // unlinked item; the third follows the general configuration no more.
    property(ids[0])->mainConfig.config = CParamTree();
    Tree()->getModelList();
    CParamTree& second = property(ids[1])->mainConfig.config;
    ChangeValue(*second.FindItem("Print Speed"));
    second.FindItem("Slice Quality")->Link = false;
    ChangeValue(*second.FindItem("Slice Quality"));
    property(ids[2])->mainConfig.bLink = false;
    ChangeValue(*property(ids[2])->mainConfig.config.FindItem("Print Speed"));
    // Height ranges of the second: one following it with a changed item, one
    // of its own.
    Run(QStringLiteral("addsubcfg %1").arg(ids[1]));
    Run(QStringLiteral("addsubcfg %1").arg(ids[1]));
    Tree()->getModelList();
    std::map<int, ConfigRecord>& ranges = property(ids[1])->configs;
    ASSERT_EQ(ranges.size(), 2u);
    ChangeValue(*ranges.at(1).config.FindItem("Print Speed"));
    ranges.at(2).bLink = false;
    ChangeValue(*ranges.at(2).config.FindItem("Print Speed"));

    for (int nRound = 0; nRound < 3; ++nRound)
    {
        SCOPED_TRACE(nRound);
        if (nRound == 1)
        {
            // Two steps on: not the second model's own choice.
            ChangeValue(*general.FindItem("Slice Quality"));
            ChangeValue(*general.FindItem("Slice Quality"));
            ChangeValue(*general.FindItem("Chord Error"));
        }
        if (nRound == 2)
        {
            CParamTree replaced = general;
            ChangeValue(*replaced.FindItem("Slice Quality"));
            general = replaced;
        }
        std::map<int, CParamTree> expected;
        for (int nID : ids)
        {
            expected[nID] = MatchedAsBefore(property(nID)->mainConfig.config,
                                            property(nID)->mainConfig.bLink, general);
        }
        std::map<int, CParamTree> expectedRanges;
        for (auto& [nIndex, record] : ranges)
            expectedRanges[nIndex] = MatchedAsBefore(record.config, record.bLink, expected[ids[1]]);
        const QVariantList list = Tree()->getModelList();
        ASSERT_EQ(list.size(), static_cast<int>(ids.size()));
        for (const QVariant& row : list)
        {
            const QVariantMap map = row.toMap();
            const int nID = map.value("entityID").toInt();
            SCOPED_TRACE(nID);
            CParamTree& want = expected.at(nID);
            EXPECT_EQ(ItemValues(property(nID)->mainConfig.config), ItemValues(want));
            EXPECT_EQ(map.value("configName").toString().toStdString(),
                      "≣-" + want.GetStrValue("Slice Quality", "Error!"));
            EXPECT_EQ(map.value("quality").toString().toStdString(),
                      want.GetStrValue("Print Speed", "No print speed set"));
        }
        for (auto& [nIndex, record] : ranges)
            EXPECT_EQ(ItemValues(record.config), ItemValues(expectedRanges.at(nIndex))) << nIndex;
    }
    // The second's unlinked item kept its own value, the third its own set.
    EXPECT_NE(property(ids[1])->mainConfig.config.GetStrValue("Slice Quality", ""),
              general.GetStrValue("Slice Quality", ""));
    EXPECT_NE(property(ids[2])->mainConfig.config.GetStrValue("Print Speed", ""),
              general.GetStrValue("Print Speed", ""));
    general = savedGeneral;
}

TEST_F(ModelTree, TimesAndTaskLines)
{
    EXPECT_EQ(CModelTree::TimeLine(3725), "● Time: 1 h 02 m");
    EXPECT_EQ(CModelTree::TimeLine(std::nan("")), "● Time: 0 h 00 m");
    EXPECT_EQ(CModelTree::TimeLine(-5), "● Time: 0 h 00 m");
    EXPECT_EQ(CModelTree::TimeLine(std::numeric_limits<double>::infinity()), "● Time: 0 h 00 m");
    EXPECT_EQ(CModelTree::TimeLine(1e300), CModelTree::TimeLine(9.0e15));

    const int nTask = LoadTask();
    CLayerTaskInfo& info = Doc().GetEntityProperty(nTask)->dpu.m_LayerTaskInfo;
    ASSERT_GT(info.nVersion, 0);
    info.nNozzleNum = 3;
    info.MatNames = {"PLA", "ABS"};
    info.MatIDs = {11, 12, 13};
    info.MatUsage = {1.25f, 2.5f, std::nanf("")};
    info.dValues[3] = 3725;
    // Codes the name map does not hold all go under one name.
    info.PrinterModels = {990005, 990007, 990005};
    info.SerialNumbers = {42};
    // Three materials counted and two named is the file's fault: no report.
    AssertRecorder recorder;
    const QStringList lines = InfoLines(Tree()->getModelBasicInfo(nTask));
    EXPECT_EQ(recorder.Total(), 0);
    EXPECT_TRUE(lines.contains("● Material: 3.8 g")) << lines.join('|').toStdString();
    EXPECT_TRUE(lines.contains("        : PLA(11) - 1.2 g") ||
                lines.contains("        : PLA(11) - 1.3 g"));
    EXPECT_TRUE(lines.contains("        : ABS(12) - 2.5 g"));
    EXPECT_EQ(lines.filter("        : ").size(), 2);
    EXPECT_TRUE(lines.contains("● Time: 1 h 02 m"));
    EXPECT_EQ(lines.filter("● Printer: ").size(), 1);
    EXPECT_TRUE(
        lines.filter("● Printer: ").value(0).endsWith("unknow printer (990005,990007,990005)"))
        << lines.join('|').toStdString();
    EXPECT_TRUE(lines.contains("● Printer ID: 42"));
    // Known codes by name, names in order, codes in task order.
    info.PrinterModels = {10005, 10007, 10005};
    const QStringList named = InfoLines(Tree()->getModelBasicInfo(nTask)).filter("● Printer: ");
    EXPECT_EQ(named, (QStringList{"● Printer: Zeno B (10007)", "● Printer: Zeno D (10005,10005)"}));

    info.dValues[3] = std::nan("");
    EXPECT_TRUE(InfoLines(Tree()->getModelBasicInfo(nTask)).contains("● Time: 0 h 00 m"));
}

TEST_F(ModelTree, SubModelsAndSubConfigurations)
{
    const int nCube = LoadCube();
    Run(QStringLiteral("addsubmodel Box %1 1 5 5 5 0").arg(nCube));
    Run(QStringLiteral("addsubcfg %1").arg(nCube));
    Run(QStringLiteral("addsubcfg %1").arg(nCube));
    const QVariantMap map = Tree()->getModelBasicInfo(nCube);
    const QVariantList subs = map.value("subModels").toList();
    ASSERT_EQ(subs.size(), 1);
    EXPECT_EQ(subs[0].toMap().value("subName").toString(), "Box");
    EXPECT_EQ(map.value("maxCfgIdx").toInt(), 2);
    const QVariantList configs = map.value("subConfigs").toList();
    ASSERT_EQ(configs.size(), 2);
    EXPECT_EQ(configs[0].toMap().value("subID").toInt(), 1);
    EXPECT_TRUE(configs[1].toMap().value("name").toString().startsWith("2: "));
    EXPECT_DOUBLE_EQ(configs[0].toMap().value("rangeZ0").toDouble(), 1.0);
}

// A refresh of the window that arrives while the hub is gone (queued before
// it was torn down) reads an empty list, asserts nothing and makes no hub.
TEST(ModelTreeWithoutHub, ListsNothingAndMakesNoHub)
{
    CUIBinder::Destroy();
    AssertRecorder reports;
    EXPECT_TRUE(CModelTree::Instance()->getModelList().isEmpty());
    EXPECT_TRUE(CModelTree::Instance()->getModelBasicInfo(1001).isEmpty());
    EXPECT_EQ(reports.Total(), 0);
    EXPECT_EQ(CUIBinder::CurDocIfAny(), nullptr);
}
