// The model list's data: order, colours, information lines, task lines.

#include <gtest/gtest.h>

#include <QFile>
#include <cmath>
#include <limits>

#include "PathPlan/PrintTask.h"
#include "app/CModelTree.h"
#include "document/CDataDoc.h"
#include "foundation/widepath.h"
#include "render/CDataRender.h"
#include "tests/app/cmd_fixture.h"
#include "tests/engine/taskmodel_fixtures.h"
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
