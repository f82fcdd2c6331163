// Support editing, sub-models and sub-configurations.

#include <gtest/gtest.h>

#include "app/CModelTree.h"
#include "document/CDataDoc.h"
#include "foundation/TLanguage.h"
#include "render/CDataRender.h"
#include "tests/app/cmd_fixture.h"

namespace
{
// Drives the words that edit supports, sub-configurations and sub-models, and reads the results
// from the entity's property, the renderer and the UI commands. Support editing is a mode:
// "support" fills the set of permitted words and "exitsup" empties it. Sub-configurations are
// addressed by entity ID and index, sub-models by entity ID and the ID of their own mesh.
// Malformed lines are mixed with good ones, and the state reached before them has to survive.
class CmdSupports : public CmdTest
{
};
}  // namespace

TEST_F(CmdSupports, SupportNeedsExactlyOneModel)
{
    const int nA = LoadCube();
    const int nB = LoadCube(10, Point(40, 0, 0));
    SelectOnly({nA, nB});
    ClearSpies();
    Run("support");
    EXPECT_EQ(CountPrompts(TLanguage::GetInstance()->TransNum(-7203), kPromptWarning), 1);
    // The refused start still sends the closing command once, and the set of permitted words stays
    // empty, so nothing is restricted afterwards.
    EXPECT_EQ(CountUiCmd("close sup edit"), 1);
    EXPECT_TRUE(m_pProcessor->m_SupEditCmds.empty());
}

TEST_F(CmdSupports, SupportEditingRunsOnlyItsWords)
{
    const int nCube = LoadCube(20, Point(0, 0, 5));
    SelectOnly({nCube});
    Run("support");
    EXPECT_EQ(Render().m_nSupMode, 1);
    EXPECT_EQ(m_pProcessor->m_SupEditCmds, CmdProcessor::s_SupEditCmdSet);
    // "del" is outside the permitted set, so the mesh stays; after "exitsup" the same line empties
    // the document.
    Run("del");
    EXPECT_EQ(Doc().m_Meshes.size(), 1u);
    Run("clip z 10");
    EXPECT_EQ(Render().m_ClipPlanes[2].dPos, 10.0);
    ClearSpies();
    Run("exitsup");
    EXPECT_TRUE(m_pProcessor->m_SupEditCmds.empty());
    EXPECT_EQ(Render().m_nSupMode, 0);
    EXPECT_EQ(CountUiCmd("close sup edit"), 1);
    Run("del");
    EXPECT_TRUE(Doc().m_Meshes.empty());
}

TEST_F(CmdSupports, SubConfigurationsByIndexAndRange)
{
    const int nCube = LoadCube();
    ClearSpies();
    const QString strID = QString::number(nCube);
    Run("addsubcfg " + strID);
    EXPECT_EQ(CountUiCmd(QStringLiteral("subcfg %1 1 -1 21 1 2").arg(nCube)), 1);
    // Indices aren't given out again: two adds make 1 and 2, the delete removes 1, and the next
    // add makes 3, which leaves {2, 3}.
    Run("addsubcfg " + strID);
    Run("delsubcfg " + strID + " 1");
    Run("addsubcfg " + strID);
    EntityProperty* pProperty = Doc().GetEntityProperty(nCube);
    ASSERT_TRUE(pProperty);
    std::vector<int> indices;
    for (const auto& entry : pProperty->configs)
        indices.push_back(entry.first);
    EXPECT_EQ(indices, (std::vector<int>{2, 3}));

    // In order: bounds reversed, bounds equal, an index that doesn't exist, a bound that is no
    // number, a bound missing, and another unknown index. Sub-configuration 2 keeps its initial
    // range of 1 to 2 throughout.
    for (const char* szRange : {" 2 10 5", " 2 5 5", " 0 5 10", " 2 nan 10", " 2 5", " 9 5 10"})
    {
        Run("subcfgrange " + strID + QString::fromLatin1(szRange));
        EXPECT_EQ(pProperty->configs[2].z0, 1.0) << szRange;
        EXPECT_EQ(pProperty->configs[2].z1, 2.0) << szRange;
    }
    // count() looks without touching the map; configs[9] would insert the very entry that must be
    // absent.
    EXPECT_EQ(pProperty->configs.count(9), 0u);
    Run("subcfgrange " + strID + " 2 5 10");
    EXPECT_EQ(pProperty->configs[2].z0, 5.0);
    EXPECT_EQ(pProperty->configs[2].z1, 10.0);

    Run("cfglink " + strID + " 7 1");
    EXPECT_EQ(pProperty->configs.count(7), 0u);
    Run("cfglink " + strID + " 2 0");
    EXPECT_FALSE(pProperty->configs[2].bLink);
    // Index -1 addresses the main configuration instead of an entry of configs.
    Run("cfglink " + strID + " -1 0");
    EXPECT_FALSE(pProperty->mainConfig.bLink);
    Run("cfglink 99999 -1 1");
    Run("addsubcfg 99999");
    // A surplus parameter makes the line do nothing, so the size stays 2.
    Run("addsubcfg " + strID + " 5");
    EXPECT_EQ(pProperty->configs.size(), 2u);
}

TEST_F(CmdSupports, CfglinkRefreshesTheModelList)
{
    const int nCube = LoadCube();
    const QString strID = QString::number(nCube);
    Run("addsubcfg " + strID);
    EntityProperty* pProperty = Doc().GetEntityProperty(nCube);
    ASSERT_TRUE(pProperty);
    ASSERT_TRUE(pProperty->mainConfig.bLink);
    ASSERT_TRUE(pProperty->configs.at(1).bLink);
    const struct
    {
        QString strLine;
        bool bMainLinked;
        bool bSubLinked;
        int nUpdates;
    } rows[] = {
        {"cfglink " + strID + " -1 0", false, true, 1},
        {"cfglink " + strID + " 1 0", false, false, 1},
        {"cfglink " + strID + " 1 1", false, true, 1},
        {"cfglink " + strID + " -1 5", true, true, 1},
        {"cfglink " + strID + " 7 0", true, true, 0},
        {"cfglink 99999 -1 0", true, true, 0},
        {"cfglink " + strID + " -1", true, true, 0},
        {"cfglink " + strID + " -1 0 1", true, true, 0},
        {"cfglink " + strID + " x 0", true, true, 0},
    };
    // Rows build on each other: the expected links are the state after all rows so far. The fourth
    // row links the main configuration again with 5, so the value isn't limited to 1. The refused
    // lines after it repeat that state and cause no update.
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.strLine.toStdString());
        ClearSpies();
        Run(row.strLine);
        EXPECT_EQ(pProperty->mainConfig.bLink, row.bMainLinked);
        EXPECT_EQ(pProperty->configs.at(1).bLink, row.bSubLinked);
        EXPECT_EQ(CountModelTreeUpdates(), row.nUpdates);
        // What the refreshed list reads.
        const QVariantMap entry = CModelTree::Instance()->getModelBasicInfo(nCube);
        EXPECT_EQ(entry.value("configLinked").toBool(), row.bMainLinked);
        const QVariantList subs = entry.value("subConfigs").toList();
        // A wrong size has to end the test here, because subs[0] is read next.
        ASSERT_EQ(subs.size(), 1);
        EXPECT_EQ(subs[0].toMap().value("linked").toBool(), row.bSubLinked);
    }
}

TEST_F(CmdSupports, AddsubmodelReadsItsNumbers)
{
    const int nCube = LoadCube();
    const QString strID = QString::number(nCube);
    // After the name come six numbers, the entity ID first. A box has six faces of two triangles
    // each, hence the 12 facets below.
    Run("addsubmodel Box " + strID + " 1 10 10 10 0");
    const EntityProperty* pProperty = Doc().GetEntityProperty(nCube);
    ASSERT_TRUE(pProperty);
    ASSERT_EQ(pProperty->dpu.m_SubModels.size(), 1u);
    EXPECT_EQ(pProperty->dpu.m_SubModels.front().name, "Box");
    EXPECT_EQ(pProperty->dpu.m_SubModels.front().mesh.m_Facets.size(), 12u);

    // Five numbers; numbers out of range; a prism of 1e9 sides, which the
    // shape generator's cap refuses.
    for (const QString& strLine : QStringList{"addsubmodel Box " + strID + " 1 10 10 10",
                                              "addsubmodel Box " + strID + " 1 nan 10 10 0",
                                              QStringLiteral("addsubmodel Box 1e300 1 10 10 10 0"),
                                              "addsubmodel Box " + strID + " 1e300 10 10 10 0",
                                              "addsubmodel Prism " + strID + " 4 10 10 10 1e9"})
        Run(strLine);
    EXPECT_EQ(pProperty->dpu.m_SubModels.size(), 1u);

    // Both words below are given the entity ID of the sub-model's mesh, not its position in
    // m_SubModels.
    const int nSub = pProperty->dpu.m_SubModels.front().mesh.m_nEntityID;
    Run(QStringLiteral("setsubtype %1 %2 3 0").arg(nCube).arg(nSub));
    EXPECT_EQ(pProperty->dpu.m_SubModels.front().subType, 3);
    Run(QStringLiteral("delsubmodel %1 %2").arg(nCube).arg(nSub));
    EXPECT_TRUE(pProperty->dpu.m_SubModels.empty());
    // After an ID that can't be read the parent is -1, not 0.
    Run("parentid x");
    EXPECT_EQ(m_pProcessor->m_nParentID, -1);
    Run("parentid " + strID);
    EXPECT_EQ(m_pProcessor->m_nParentID, nCube);
}
