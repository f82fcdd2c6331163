// Sub-models of a model and its height-range sub-configurations.

#include <gtest/gtest.h>

#include <iostream>
#include <thread>

#include "foundation/ColorDef.h"
#include "tests/document/doc_fixture.h"

namespace
{
// One emission of signal_SetMeshTypeColor with its arguments, kept by value so that it can be
// examined after the call that caused it.
struct ColorCall
{
    int nEntityID;
    int nType;
    QVector<QVector4D> colors;
};
}  // namespace

// Every test starts with one loaded box as the parent and with a record of the colours announced
// after it was loaded.
class SubModelTest : public DocTest
{
protected:
    // The base class has to run first, as the document is used right after it. The box is loaded
    // before the connection is made, so m_colors counts only what the test itself causes.
    void SetUp() override
    {
        DocTest::SetUp();
        m_nModel = LoadBox();
        // A connection to a lambda without a context object is direct: it runs inside the
        // emission, so the tests can read m_colors without pumping the event loop.
        QObject::connect(m_pDoc.get(), &CDataDoc::signal_SetMeshTypeColor,
                         [this](int nID, int nType, QVector<QVector4D> colors) {
                             m_colors.push_back({nID, nType, colors});
                         });
    }

    int m_nModel = 0;
    std::vector<ColorCall> m_colors;
};

TEST_F(SubModelTest, PrimitiveParametersAreCheckedBeforeGenerating)
{
    // A cube is refused for a zero third value. A pyramid needs a non-zero height and at least one
    // non-zero value among the first two: {0, 0, 8, 4} fails and {0, 5, 8, 4} passes. For a prism
    // the third value is ignored in favour of the fourth.
    const struct
    {
        int nType;
        double params[4];
        bool bParamError;
    } cases[] = {
        {SHAPE_CUBE, {10, 10, 0, 0}, true},
        {SHAPE_CUBE, {10, 10, 10, 0}, false},
        {SHAPE_PYRAMID, {10, 10, 0, 4}, true},
        {SHAPE_PYRAMID, {0, 0, 8, 4}, true},
        {SHAPE_PYRAMID, {0, 5, 8, 4}, false},
        {SHAPE_PRISM, {10, 10, 0, 5}, false},  // the fourth value is the third
        {SHAPE_PRISM, {10, 10, 7, 0}, true},
    };
    for (const auto& c : cases)
    {
        // Without this a prompt from an earlier refused case would still be found for a case that
        // is accepted.
        m_host.prompts.clear();
        // The table is constant, so each call gets its own writable array and the expectations
        // below read unchanged values.
        double params[4] = {c.params[0], c.params[1], c.params[2], c.params[3]};
        m_pDoc->AddSubModel(m_nModel, c.nType, "s", params);
        EXPECT_EQ(m_host.HasPrompt("Parameter error, can't generate the model", 3), c.bParamError)
            << c.nType << " " << c.params[0] << " " << c.params[1] << " " << c.params[2];
    }
    // The last made is the prism of five sides from the fourth value: 4 x 5
    // facets.
    const std::vector<int> ids = m_pDoc->GetEntityProperty(m_nModel)->dpu.GetSubModelIDs();
    // The final case is refused, so the last id belongs to the prism before it.
    ASSERT_GE(ids.size(), 2u);
    EXPECT_EQ(m_pDoc->GetMesh(ids.back())->m_Facets.size(), 20u);
}

TEST_F(SubModelTest, AnUnknownShapeOrEntityMakesNothing)
{
    double params[4] = {10, 10, 10, 0};
    // An unknown shape has its own message, distinct from the parameter error, and leaves neither
    // an id nor a colour behind.
    m_pDoc->AddSubModel(m_nModel, 99, "s", params);
    EXPECT_TRUE(m_host.HasPrompt("Can't generate the model", 3));
    m_pDoc->AddSubModel(4242, SHAPE_CUBE, "s", params);
    EXPECT_TRUE(m_pDoc->GetEntityProperty(m_nModel)->dpu.GetSubModelIDs().empty());
    EXPECT_TRUE(m_colors.empty());
}

TEST_F(SubModelTest, ConsecutiveSubModelsTakeConsecutiveIdsAndColours)
{
    double params[4] = {3, 3, 3, 0};
    m_pDoc->AddSubModel(m_nModel, SHAPE_CUBE, "first", params);
    m_pDoc->AddSubModel(m_nModel, SHAPE_CUBE, "second", params);
    ASSERT_EQ(m_colors.size(), 2u);
    const ColorDef& table = *ColorDef::GetInstance();
    for (size_t i = 0; i < 2; ++i)
    {
        const int nID = m_nModel + 1 + static_cast<int>(i);
        EXPECT_EQ(m_colors[i].nEntityID, nID);
        EXPECT_EQ(m_colors[i].nType, 49);
        // The colour is picked by the id modulo the table's size, so ids beyond the end start
        // again at the front and neighbouring ids get neighbouring entries.
        const ColorRGBA& c = table.ModelColors[static_cast<size_t>(nID) % table.ModelColors.size()];
        // The expected values repeat the order of the float multiplications, because QVector4D
        // compares exactly. A channel of 1 gives about 0.7 as the base and 0.63 as the second
        // colour; alpha is scaled too.
        const QVector4D base = QVector4D(c.r, c.g, c.b, c.a) * 0.7f;
        ASSERT_EQ(m_colors[i].colors.size(), 3);
        EXPECT_EQ(m_colors[i].colors[0], base);
        EXPECT_EQ(m_colors[i].colors[1], base * 0.9f);
        EXPECT_EQ(m_colors[i].colors[2], base * table.FadeFactor);
    }
    const SubModel* pSub = m_pDoc->GetEntityProperty(m_nModel)->dpu.FindSubModel(m_nModel + 2);
    ASSERT_NE(pSub, nullptr);
    EXPECT_EQ(pSub->name, "second");
    EXPECT_EQ(pSub->subType, 0);
    Pump();
    const ShaderData* pData = m_pRender->FindShaderData(m_nModel + 1);
    ASSERT_NE(pData, nullptr);
    // A sub-model's record has to be attached to a parent record in the renderer, not stand alone.
    EXPECT_NE(pData->parent, nullptr);
}

TEST_F(SubModelTest, SubModelsFromFiles)
{
    const QString strBox = WriteBoxStl("part.stl", Point(0, 0, 0), Point(2, 2, 2));
    // The file exists and is not empty, so the refusal below is due to its type. gone.stl has an
    // accepted type but no file, which gives the other result.
    ASSERT_TRUE(WriteWholeFile(File("part.obj"), "o"));
    EXPECT_EQ(m_pDoc->AddSubModelByFile(4242, strBox), kSubModelRefused);
    EXPECT_EQ(m_pDoc->AddSubModelByFile(m_nModel, QFile("part.obj")), kSubModelRefused);
    EXPECT_EQ(m_pDoc->AddSubModelByFile(m_nModel, QFile("gone.stl")), kSubModelUnreadable);
    const int nSub = m_pDoc->AddSubModelByFile(m_nModel, strBox);
    // The id follows the model's directly, so the three failed calls before it used none up.
    EXPECT_EQ(nSub, m_nModel + 1);
    EXPECT_EQ(m_pDoc->GetEntityProperty(m_nModel)->dpu.FindSubModel(nSub)->name, "part.stl");
    EXPECT_EQ(m_colors.size(), 1u);
}

TEST_F(SubModelTest, TheSeparateTypeShowsTransparentFromTheStart)
{
    const int nSub =
        m_pDoc->AddSubModelByFile(m_nModel, WriteBoxStl("p.stl", Point(0, 0, 0), Point(1, 1, 1)));
    // No event loop in between: the record is made by the queued call.
    EXPECT_TRUE(m_pDoc->SetSubModelTypeFlag(m_nModel, nSub, 9, 0));
    // The bit can be read although the renderer has not yet processed the added mesh, so the state
    // does not wait for the record.
    EXPECT_TRUE(m_pRender->TestEntityStateBit(nSub, S_Transparent));
    EXPECT_TRUE(m_pDoc->SetSubModelTypeFlag(m_nModel, nSub, 1, 3));
    // Leaving type 9 for type 1 takes the transparency away again.
    EXPECT_FALSE(m_pRender->TestEntityStateBit(nSub, S_Transparent));
    // The bit is now set by hand to show that a change between two other types, 1 to 2, leaves it
    // alone.
    m_pRender->SetEntityStateBit(nSub, S_Transparent, Bit_Set);
    EXPECT_TRUE(m_pDoc->SetSubModelTypeFlag(m_nModel, nSub, 2, 0));
    EXPECT_TRUE(m_pRender->TestEntityStateBit(nSub, S_Transparent));
    const SubModel* pSub = m_pDoc->GetEntityProperty(m_nModel)->dpu.FindSubModel(nSub);
    EXPECT_EQ(pSub->subType, 2);
    // Both ids have to be known: a wrong sub-model and a wrong model each give false.
    EXPECT_FALSE(m_pDoc->SetSubModelTypeFlag(m_nModel, 4242, 9, 0));
    EXPECT_FALSE(m_pDoc->SetSubModelTypeFlag(4242, nSub, 9, 0));
}

TEST_F(SubModelTest, DeletingAnUnknownSubModelStillAnnouncesIt)
{
    m_deletions.clear();
    // The result is false, but the id is still announced as deleted. With an unknown model, as
    // below, nothing is announced and the count stays at 1.
    EXPECT_FALSE(m_pDoc->DelSubModel(m_nModel, 4242));
    ASSERT_EQ(m_deletions.size(), 1u);
    EXPECT_EQ(m_deletions[0].first, std::vector<int>{4242});
    EXPECT_FALSE(m_pDoc->DelSubModel(4243, 4242));
    EXPECT_EQ(m_deletions.size(), 1u);
}

TEST_F(SubModelTest, SubConfigurationsCopyLinkAndRefresh)
{
    // Asking for a configuration that does not exist yet creates it, linked and starting at height
    // 0.
    CParamTree& first = m_pDoc->GetSubPrintSet(m_nModel, 3);
    const EntityProperty& property = *m_pDoc->GetEntityProperty(m_nModel);
    ASSERT_EQ(property.configs.count(3), 1u);
    EXPECT_EQ(property.configs.at(3).z0, 0);
    EXPECT_TRUE(property.configs.at(3).bLink);
    bool bAllLinked = true;
    first.ForEachItem(nullptr,
                      [&](ParamItem& item)
                      {
                          // This one item is left out of the check because it is expected to be
                          // unlinked, which is tested separately below.
                          if (item.Desc != kMatchedPrintSetItem)
                              bAllLinked = bAllLinked && item.Link;
                      });
    EXPECT_TRUE(bAllLinked);
    EXPECT_FALSE(first.FindItem(kMatchedPrintSetItem)->Link);

    // Indexing creates entry 4 before GetSubPrintSet first sees it. The flag is cleared once more
    // below, so the entry is unlinked when the general value changes.
    m_pDoc->GetEntityProperty(m_nModel)->configs[4].bLink = false;
    CParamTree& own = m_pDoc->GetSubPrintSet(m_nModel, 4);
    own.SetDoubleValue("Slice Thick", 0.3);
    m_pDoc->GetEntityProperty(m_nModel)->configs[4].bLink = false;
    ASSERT_TRUE(General().SetDoubleValue("Slice Thick", 0.1));
    // The refresh happens on reading: the linked entry 3 takes the new general value 0.1, while
    // entry 4 keeps its own 0.3.
    EXPECT_DOUBLE_EQ(m_pDoc->GetSubPrintSet(m_nModel, 3).GetDoubleValue("Slice Thick", 0), 0.1);
    EXPECT_DOUBLE_EQ(m_pDoc->GetSubPrintSet(m_nModel, 4).GetDoubleValue("Slice Thick", 0), 0.3);

    // An unknown entity still gets a usable tree with the general values, along with a prompt, so
    // callers always have a reference to read.
    CParamTree& fallback = m_pDoc->GetSubPrintSet(4242, 0);
    EXPECT_TRUE(m_host.HasPrompt("Can't find entity's property to read sub config, ID:4242", 2));
    EXPECT_DOUBLE_EQ(fallback.GetDoubleValue("Slice Thick", 0), 0.1);
}

TEST_F(DocTest, TheDocumentAnswersTheSettingsSeam)
{
    IDocumentSeam& seam = *m_pDoc;
    m_pDoc->m_dProgress = 0.25;
    EXPECT_EQ(seam.BuildProgress(), 0.25);
    // The progress control works on the document's own members through pointers, so it must not be
    // used after the document is gone.
    EXPECT_EQ(m_pDoc->m_ProgressCtrl.m_pCancel, &m_pDoc->m_nCancel);
    EXPECT_EQ(m_pDoc->m_ProgressCtrl.m_pProgress, &m_pDoc->m_dProgress);
    EXPECT_EQ(m_pDoc->m_TestParams[1], 0.2);
    EXPECT_EQ(m_pDoc->m_TestParams[19], -1.0);
    const int nModel = LoadBox();
    // Addresses are compared, not values: the seam must hand out the entity's own configuration,
    // so that changes made through it are kept.
    EXPECT_EQ(&seam.GetMatchedPrintSet(nModel),
              &m_pDoc->GetEntityProperty(nModel)->mainConfig.config);
    EXPECT_EQ(&seam.GetSubPrintSet(nModel, 0),
              &m_pDoc->GetEntityProperty(nModel)->configs[0].config);
}

TEST_F(DocTest, StandardOutputIsDetachedAfterTheBanners)
{
    // A stream without a buffer discards what is written and sets its bad bit, so later output to
    // std::cout goes nowhere.
    EXPECT_EQ(std::cout.rdbuf(), nullptr);
}

TEST_F(DocTest, ACallFromAnotherThreadIsReported)
{
    // The id is unknown, so the call has nothing to delete and only the thread check matters. The
    // join comes before the reports are read.
    std::thread other([this] { m_pDoc->DelEntity(4242); });
    other.join();
    EXPECT_EQ(m_asserts.Count("QThread::currentThread() == thread()"), 1);
    m_asserts.Clear();
}

TEST_F(DocTest, InThePlatformMeansStrictlyInsideOnEveryAxis)
{
    ASSERT_TRUE(General().SetDoubleValue("Origin X", 0));
    ASSERT_TRUE(General().SetDoubleValue("Build Size X", 100));
    const int nModel = LoadBox(Point(10, 10, 1), Point(20, 20, 11));
    // The check reads the render record, which exists only after the queued call has run.
    Pump();
    EXPECT_TRUE(m_pDoc->IsInPlatform({nModel}));
    // The render record's box is what counts: one reaching the platform's
    // edge is out.
    m_pRender->FindShaderData(nModel)->boxMax.setX(100);
    EXPECT_FALSE(m_pDoc->IsInPlatform({nModel}));
}
