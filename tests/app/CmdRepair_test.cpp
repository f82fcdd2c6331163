// The mesh repair words and the rule of one normal repair step.

#include <gtest/gtest.h>

#include "document/CDataDoc.h"
#include "render/CDataRender.h"
#include "tests/app/cmd_fixture.h"

namespace
{
class CmdRepair : public CmdTest
{
protected:
    // The facets of the mesh as vertex index triples.
    std::vector<std::array<uint32_t, 3>> Facets(int nEntityID)
    {
        std::vector<std::array<uint32_t, 3>> facets;
        for (const CFacet& f : Doc().GetMesh(nEntityID)->m_Facets)
            facets.push_back({f.m_VertexIdx[0], f.m_VertexIdx[1], f.m_VertexIdx[2]});
        return facets;
    }
};
}  // namespace

TEST_F(CmdRepair, SurfaceRegroupsAndSetsTheGroupColour)
{
    const int nCube = LoadCube();
    Run("surface");
    EXPECT_TRUE(Render().TestEntityStateBit(nCube, S_GroupColor));
    EXPECT_EQ(Doc().GetMesh(nCube)->m_Surfaces.size(), 6u);
    Run("surface 45 2");
    EXPECT_FALSE(Render().TestEntityStateBit(nCube, S_GroupColor));
    Run("surface 90 0");
    EXPECT_FALSE(Render().TestEntityStateBit(nCube, S_GroupColor));
    for (const char* szLine : {"surface 30 1e300", "surface 1e7", "surface 30 -3e9"})
    {
        Run(QString::fromLatin1(szLine));
        EXPECT_FALSE(Render().TestEntityStateBit(nCube, S_GroupColor)) << szLine;
    }
    // A piece that is no number is left out: the defaults hold.
    Run("surface nan");
    EXPECT_TRUE(Render().TestEntityStateBit(nCube, S_GroupColor));
}

TEST_F(CmdRepair, ReverseFlipsOnlySurfacesTheMeshHas)
{
    const int nCube = LoadFlippedCube();
    ASSERT_GT(nCube, 0);
    Run("surface 90 0");
    const auto before = Facets(nCube);
    // 1001 is a surface index of the selected mesh here, and there is none.
    Run(QStringLiteral("reverse %1").arg(nCube));
    EXPECT_EQ(Facets(nCube), before);
    // No current surface: nothing, the whole mesh stays as it is.
    Run("reverse");
    EXPECT_EQ(Facets(nCube), before);
    Run(QStringLiteral("reverse %1 77 78").arg(nCube));
    EXPECT_EQ(Facets(nCube), before);

    const int nSurface = Doc().GetMesh(nCube)->m_Surfaces.front().m_nEntityID;
    Run(QStringLiteral("reverse %1").arg(nSurface));
    const auto after = Facets(nCube);
    EXPECT_NE(after, before);
    Run(QStringLiteral("reverse %1 %2").arg(nCube).arg(nSurface));
    EXPECT_EQ(Facets(nCube), before);
}

TEST_F(CmdRepair, AutonormalHandsItsRunToTheRenderer)
{
    LoadCube();
    Run("autonormal 40 30 50");
    EXPECT_EQ(Render().m_nFixTimes, 40);
    EXPECT_EQ(Render().m_nFixStep, 30);
    // The first step runs at once.
    EXPECT_LE(Render().m_nFixCount, 1);
    EXPECT_EQ(Render().m_strFixParam, "50 ");
    Run("autonormal");
    EXPECT_EQ(Render().m_nFixTimes, 100);
    EXPECT_EQ(Render().m_nFixStep, 18);
    EXPECT_EQ(Render().m_strFixParam, "");
    Run("autonormal 7");
    EXPECT_EQ(Render().m_nFixStep, 18);
    for (const char* szLine : {"autonormal 1000000", "autonormal 0", "autonormal 10 0",
                               "autonormal 10 181", "autonormal -3 -3"})
    {
        Run(QString::fromLatin1(szLine));
        EXPECT_EQ(Render().m_nFixTimes, 7) << szLine;
    }
}

TEST(CmdRepairRule, ASurfaceSeenMoreFromItsFrontBeforeIsNotFlipped)
{
    std::vector<int> record;
    // First view: surface 0 seen from the front in 12 pixels.
    EXPECT_TRUE(CmdProcessor::SurfacesToReverse(record, {0}, {12}, 1).empty());
    // Later: 10 pixels from behind is fewer.
    EXPECT_TRUE(CmdProcessor::SurfacesToReverse(record, {10}, {0}, 1).empty());
    // 13 from behind is more: flipped, and its record becomes 13.
    EXPECT_EQ(CmdProcessor::SurfacesToReverse(record, {13}, {0}, 1), std::set<int>{0});
    EXPECT_EQ(record, std::vector<int>{13});

    // The threshold: 40 pixels behind, never seen in front, threshold 50.
    std::vector<int> fresh;
    EXPECT_TRUE(CmdProcessor::SurfacesToReverse(fresh, {0, 40}, {}, 50).empty());
    EXPECT_EQ(CmdProcessor::SurfacesToReverse(fresh, {0, 51}, {}, 50), std::set<int>{1});
    // The record grows to the longest vector.
    std::vector<int> grown;
    CmdProcessor::SurfacesToReverse(grown, {1}, {0, 0, 0, 5}, 1);
    EXPECT_EQ(grown.size(), 4u);
}

TEST_F(CmdRepair, FixWithoutASelectedModelDoesNothing)
{
    const int nCube = LoadFlippedCube();
    SelectOnly({});
    const auto before = Facets(nCube);
    Run("fix 1");
    EXPECT_EQ(Facets(nCube), before);
}
