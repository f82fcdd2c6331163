// The view, display and pick words.

#include <gtest/gtest.h>

#include "Tools/paramcontrol.h"
#include "document/CDataDoc.h"
#include "foundation/ColorDef.h"
#include "render/CDataRender.h"
#include "tests/app/cmd_fixture.h"

namespace
{
// Runs the words that change what is shown and what gets picked, and reads the effect from the
// renderer, the entities' state bits and two shared singletons. The singletons outlive a test, so
// the view switches are set anew for each row and the path colours are put back. Several words
// flip a bit instead of setting it, which makes an expected value depend on the lines run before.
// Invalid lines mostly follow a valid one, whose value has to survive them.
class CmdView : public CmdTest
{
protected:
    void SetSwitches(int n3D, int n2D)
    {
        ParamControl* pParams = ParamControl::GetInstance();
        // Both go on first, so the wanted values are set from the same state whatever the row
        // before left.
        pParams->setShow3D(1);
        pParams->setShow2D(1);
        pParams->setShow3D(n3D);
        pParams->setShow2D(n2D);
    }
};
}  // namespace

TEST_F(CmdView, TheThreeDAndTwoDSwitchesKeepOneViewOn)
{
    ParamControl* pParams = ParamControl::GetInstance();
    struct Case
    {
        int n3D, n2D;
        const char* szLine;
        int nWant3D, nWant2D;
    };
    // Turning off the sole view turns the other one on: from 1,0 "view 3d off" gives 0,1. A "t"
    // toggles, leaving the third word out switches the view on, and an unknown third word changes
    // nothing.
    const Case cases[] = {
        {1, 0, "view 3d off", 0, 1}, {0, 1, "view 3d", 1, 1},   {1, 1, "view 3d t", 0, 1},
        {0, 1, "view 3d t", 1, 1},   {1, 0, "view 2d t", 1, 1}, {1, 1, "view 2d off", 1, 0},
        {0, 1, "view 2d off", 1, 0}, {1, 0, "view 3d x", 1, 0}, {1, 0, "view", 1, 0},
        {1, 0, "view x", 1, 0},
    };
    for (const Case& c : cases)
    {
        SetSwitches(c.n3D, c.n2D);
        Run(QString::fromLatin1(c.szLine));
        EXPECT_EQ(pParams->show3D(), c.nWant3D) << c.szLine << " from " << c.n3D << c.n2D;
        EXPECT_EQ(pParams->show2D(), c.nWant2D) << c.szLine << " from " << c.n3D << c.n2D;
    }
}

TEST_F(CmdView, DisplayWordsFlipBitsAndFlags)
{
    const int nCube = LoadCube();
    ClearSpies();
    Run("view transparent");
    EXPECT_TRUE(Render().TestEntityStateBit(nCube, S_Transparent));
    EXPECT_EQ(CountModelTreeUpdates(), 1);
    Run("view frame");
    EXPECT_TRUE(Render().TestEntityStateBit(nCube, S_Wire));
    Run("view reset");
    EXPECT_FALSE(Render().TestEntityStateBit(nCube, S_Transparent));
    EXPECT_FALSE(Render().TestEntityStateBit(nCube, S_Wire));
    const int nFlags = Render().m_nShowFlags;
    Run("view point");
    EXPECT_EQ(Render().m_nShowFlags, nFlags ^ 2);
    Run("view link");
    // "point" flips 2 and "link" flips 4. The first flip still holds, so together they differ from
    // the start by 2 ^ 4 = 6.
    EXPECT_EQ(Render().m_nShowFlags, nFlags ^ 6);
    Run("view group");
    EXPECT_TRUE(Render().TestEntityStateBit(nCube, S_GroupColor));
    Run("view linepath");
    EXPECT_EQ(Render().m_nPathSimuMode, 2);
    Run("view Linepath");
    EXPECT_EQ(Render().m_nPathSimuMode, 2);
}

TEST_F(CmdView, ProfileHidesPathClassesFromTwoOn)
{
    // This refers to the shared table itself, so the command's changes show up here, and the copy
    // on the next line is what puts them back at the end.
    std::vector<ColorRGBA>& colors = ColorDef::GetInstance()->PathColors;
    const std::vector<ColorRGBA> saved = colors;
    Run("view profile");
    ASSERT_GE(colors.size(), 3u);
    EXPECT_EQ(colors[0].r, saved[0].r);
    EXPECT_EQ(colors[1].r, saved[1].r);
    for (size_t i = 2; i < colors.size(); ++i)
        EXPECT_EQ(colors[i].r, -1.0f) << i;
    colors = saved;
}

TEST_F(CmdView, ClipAddressesTheSixPlanesOnly)
{
    ASSERT_GE(Render().m_ClipPlanes.size(), 3u);
    Run("clip z 12.5");
    EXPECT_EQ(Render().m_ClipPlanes[2].dPos, 12.5);
    // These lines lack a usable position (missing, unreadable, NaN or too large) or don't name the
    // z plane; either way plane 2 has to keep 12.5.
    for (const char* szLine : {"clip z abc", "clip z", "clip cz 10", "clip n 10", "clip z nan",
                               "clip z 1e300", "clip q on"})
    {
        Run(QString::fromLatin1(szLine));
        EXPECT_EQ(Render().m_ClipPlanes[2].dPos, 12.5) << szLine;
    }
    const int nFlags = Render().m_ClipPlanes[0].nFlags;
    Run("clip x on");
    EXPECT_NE(Render().m_ClipPlanes[0].nFlags & kClipEnableBits, 0);
    Run("clip x off");
    // Other flag bits are masked out: the enable bits have to return to what they were before
    // "on".
    EXPECT_EQ(Render().m_ClipPlanes[0].nFlags & kClipEnableBits, nFlags & kClipEnableBits);
}

TEST_F(CmdView, PickModesAndPicksById)
{
    const int nCube = LoadCube();
    Run(QStringLiteral("pick surface %1").arg(nCube));
    EXPECT_EQ(Render().m_nPickMode, Pick_Surface);
    Run("pick f");
    EXPECT_EQ(Render().m_nPickMode, Pick_Facet);
    Run("pick entity");
    EXPECT_EQ(Render().m_nPickMode, Pick_Entity);

    Run("surface 90 0");
    // The number after the entity ID becomes the current surface in that entity's shader data.
    Run(QStringLiteral("pick surface %1 2").arg(nCube));
    EXPECT_EQ(Render().FindShaderData(nCube)->nCurSurf, 2);
    // A surface the mesh does not have changes nothing.
    Run(QStringLiteral("pick surface %1 1000000").arg(nCube));
    EXPECT_EQ(Render().FindShaderData(nCube)->nCurSurf, 2);

    // A start value other than -1 is needed for the reset by "pick orient" to show.
    Render().m_nCurAxis = 1;
    Run("pick orient 5");
    EXPECT_EQ(Render().m_nCurAxis, -1);
    EXPECT_TRUE(Render().IsPickingOrient());
    Run("pick q");
}

TEST_F(CmdView, SelTakesTheFirstWordAsTheMode)
{
    const int nA = LoadCube();
    const int nB = LoadCube(10, Point(40, 0, 0));
    SelectOnly({});
    // The first ID is used up as the mode word, so of the two entities just nB ends up selected.
    Run(QStringLiteral("sel %1 %2").arg(nA).arg(nB));
    EXPECT_EQ(Selected(), std::vector<int>{nB});
    Run(QStringLiteral("sel add %1").arg(nA));
    EXPECT_EQ(Selected(), (std::vector<int>{nA, nB}));
    Run("sel reset");
    EXPECT_TRUE(Selected().empty());
    Run("selall");
    EXPECT_EQ(Selected(), (std::vector<int>{nA, nB}));
    // With the parameter 2 the word leaves nothing selected, although both cubes were selected
    // before it.
    Run("selall 2");
    EXPECT_TRUE(Selected().empty());
}

TEST_F(CmdView, SetflagBoundsItsBitAndTellsQmlInTheTargetForms)
{
    const int nCube = LoadCube();
    const int nOther = LoadTetrahedron();
    SelectOnly({nCube});
    struct Case
    {
        const char* szLine;
        bool bCubeTransparent;
        bool bOtherTransparent;
        int nTreeUpdates;
    };
    // Rows build on each other. Bit 3 is S_Transparent: the bare form flips it on for the selected
    // cube, "sel" flips it off, "unsel on" sets it on the other mesh and "mesh off" clears it
    // there. A target form with a valid bit updates the model tree once, even for the unknown
    // target "nothing"; the bare form and the bits 32 and -1 cause no update.
    const Case cases[] = {
        {"setflag 3", true, false, 0},          {"setflag 3 sel", false, false, 1},
        {"setflag 3 unsel on", false, true, 1}, {"setflag 3 mesh off", false, false, 1},
        {"setflag 32 sel", false, false, 0},    {"setflag -1", false, false, 0},
        {"setflag x", false, false, 0},         {"setflag", false, false, 0},
        {"setflag 3 nothing", false, false, 1}, {"SETFLAG 3", false, false, 0},
    };
    for (const Case& c : cases)
    {
        ClearSpies();
        Run(QString::fromLatin1(c.szLine));
        EXPECT_EQ(Render().TestEntityStateBit(nCube, S_Transparent), c.bCubeTransparent)
            << c.szLine;
        EXPECT_EQ(Render().TestEntityStateBit(nOther, S_Transparent), c.bOtherTransparent)
            << c.szLine;
        EXPECT_EQ(CountModelTreeUpdates(), c.nTreeUpdates) << c.szLine;
    }
    // An entity ID works as the target too: nOther gets the bit although the cube is the selected
    // one.
    Run(QStringLiteral("setflag 2 %1 on").arg(nOther));
    EXPECT_TRUE(Render().TestEntityStateBit(nOther, S_Hidden));
    ClearSpies();
    Run("hide mesh off");
    EXPECT_FALSE(Render().TestEntityStateBit(nOther, S_Hidden));
    // Two updates here, where a "setflag" line with a target gives one.
    EXPECT_EQ(CountModelTreeUpdates(), 2);
    Run("hide");
    EXPECT_TRUE(Render().TestEntityStateBit(nCube, S_Hidden));
}

TEST_F(CmdView, ShowplaneAndPathcolorReadTheirNumbers)
{
    const int nCube = LoadCube();
    Run(QStringLiteral("showplane 1 %1 0").arg(nCube));
    Run(QStringLiteral("showplane 1 %1 99 250").arg(nCube));
    Run(QStringLiteral("showplane 1 %1 0 250").arg(nCube));

    // Starting at 1 makes a refused line visible if it resets the mode to 0. Modes 7 and -1 are
    // out of range, while 2 is taken at the end.
    Render().m_nPathColorMode = 1;
    for (const char* szLine : {"pathcolor 2", "pathcolor mode", "pathcolor mode x",
                               "pathcolor mode 7", "pathcolor mode -1"})
    {
        Run(QString::fromLatin1(szLine));
        EXPECT_EQ(Render().m_nPathColorMode, 1) << szLine;
    }
    Run("pathcolor mode 2");
    EXPECT_EQ(Render().m_nPathColorMode, 2);
}
