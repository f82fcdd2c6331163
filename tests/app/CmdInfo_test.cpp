// The information words.

#include <gtest/gtest.h>

#include "document/CDataDoc.h"
#include "render/CDataRender.h"
#include "tests/app/cmd_fixture.h"

namespace
{
// Runs command lines and checks the state they leave behind: per-layer pause flags, the document's
// cancel value and the recorded prompts, with entities loaded and selected first where a word acts
// on the selection.
class CmdInfo : public CmdTest
{
};
}  // namespace

TEST_F(CmdInfo, PauseTogglesTheLayersOfTheSelectedLayerModels)
{
    const int nTask = LoadTask(6);
    ASSERT_GT(nTask, 0);
    SelectOnly({nTask});
    DPU& dpu = Doc().GetEntityProperty(nTask)->dpu;
    // Typed layers count from 1 and IsPauseAt from 0, so 3 and 5 land on 2 and 4.
    Run("pause 3 5");
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(dpu.IsPauseAt(i), i == 2 || i == 4) << i;
    // "pause 0" and "pause -1" both act on the layer held here: index 1 goes on, then off.
    Render().m_nLayer2 = 1;
    Run("pause 0");
    EXPECT_TRUE(dpu.IsPauseAt(1));
    Run("pause -1");
    EXPECT_FALSE(dpu.IsPauseAt(1));
    Run("pause");
    Run("pause x");
    EXPECT_TRUE(dpu.IsPauseAt(2));
}

TEST_F(CmdInfo, CancelAndTest)
{
    struct Case
    {
        const char* szLine;
        int nCancel;
    };
    // Zero precedes the bare "cancel", so the expected 1 can't be left over from the first row.
    for (const Case& c :
         {Case{"cancel x", 1}, Case{"cancel 0", 0}, Case{"cancel", 1}, Case{"cancel 7", 7}})
    {
        Run(QString::fromLatin1(c.szLine));
        EXPECT_EQ(Doc().m_nCancel.load(), c.nCancel) << c.szLine;
    }
    Run("test Stop bgt");
}

TEST_F(CmdInfo, ModelinfoPromptsTheListedEntities)
{
    const int nA = LoadCube();
    const int nB = LoadTetrahedron();
    SelectOnly({});
    ClearSpies();
    Run(QStringLiteral("modelinfo %1 %2").arg(nA).arg(nB));
    EXPECT_GE(m_appPrompts.size(), 2u);
    ClearSpies();
    Run("modelinfo");
    Run("info");
    EXPECT_TRUE(m_appPrompts.empty());
    SelectOnly({nA});
    Run("info");
    EXPECT_FALSE(m_appPrompts.empty());
}
