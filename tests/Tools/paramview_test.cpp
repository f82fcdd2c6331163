// The facade's view and printer helpers: colours, the shown layer range, the
// colour ramp, the build progress and box, and the online printer.

#include <gtest/gtest.h>

#include <QColor>
#include <cmath>

#include "tests/Tools/facade_ops_fixture.h"

namespace
{
// Adds a canned printer answer to the shared fixture. Offering it changes no parameter; the answer
// is applied only once a test calls setCurPrinter or getCurPrinterInfo.
class ParamViewTest : public FacadeOpsTest
{
protected:
    // A two-nozzle printer of type "Zeno C" with a 0.6 mm nozzle, ABS in
    // extruder 1 and PLA in extruder 2.
    void OfferTwoNozzlePrinter()
    {
        m_printers.known = {"2024"};
        m_printers.info = {{"nozzleNumber", 2},
                           {"mat1", kSmallAbsID},
                           {"mat2", kSmallPlaID},
                           {"typeID", kSmallModelC},
                           {"nozzleDia", 0.6}};
    }
};
}  // namespace

// Layers are counted from 1 in the facade and from 0 in the renderer, so 5 to 5 arrives as 4 to 4.
// The label gets heights only when exactly one entity is selected; none or two give the bare
// numbers.
TEST_F(ParamViewTest, TheLayerRangeIsShownAndLabelled)
{
    const struct
    {
        int nFrom;
        int nTo;
        std::vector<int> selected;
        const char* szLabel;
    } cases[] = {
        {5, 5, {4}, "5 @ 1.00mm"},
        {1, 10, {4}, "1(0.20) - 10(2.00)"},
        {1, 10, {}, "1 - 10"},
        {1, 10, {4, 6}, "1 - 10"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.szLabel);
        m_renderer.ids = c.selected;
        m_renderer.calls.clear();
        EXPECT_EQ(Facade().setLayerRange(c.nFrom, c.nTo), c.szLabel);
        EXPECT_EQ(m_renderer.range, std::make_pair(c.nFrom - 1, c.nTo - 1));
        // The order matters: the range is set and repainted first, and the selection is asked for
        // only afterwards, to build the label.
        EXPECT_EQ(m_renderer.calls,
                  (std::vector<std::string>{"SetLayerRange(" + std::to_string(c.nFrom - 1) + ", " +
                                                std::to_string(c.nTo - 1) + ")",
                                            "Repaint", "GetEntityIDs(2, selected)"}));
    }
}

TEST_F(ParamViewTest, LayerHeightsAreAskedOfTheDocument)
{
    // Stands in for the document with 0.25 mm per layer, except layer 3, which answers with a huge
    // negative height. It also notes each question, so the test can see which layers were asked
    // for.
    class Heights : public FakeDocument
    {
    public:
        using FakeDocument::FakeDocument;
        double GetLayerHeight(int nEntityID, int nLayer) override
        {
            asked.emplace_back(nEntityID, nLayer);
            return nLayer == 3 ? -2147483648.0 : 0.25 * nLayer;
        }
        std::vector<std::pair<int, int>> asked;
    } document(Store());
    // The seam now points at a local object. The checks up to the restore are EXPECT_, which do
    // not return early, so the pointer cannot be left dangling by a failure.
    SettingsSeams::Instance().pDocument = &document;
    m_renderer.ids = {9};
    // Layer 2 gives 0.25 * 2 = 0.50 and layer 4 gives 1.00.
    EXPECT_EQ(Facade().setLayerRange(2, 4), "2(0.50) - 4(1.00)");
    // One unusable height drops both from the label, not just its own.
    EXPECT_EQ(Facade().setLayerRange(3, 4), "3 - 4");
    // The document is asked with layers counted from 1, unlike the renderer, and for layer 4 even
    // after layer 3 gave no usable height.
    EXPECT_EQ(document.asked, (std::vector<std::pair<int, int>>{{9, 2}, {9, 4}, {9, 3}, {9, 4}}));
    SettingsSeams::Instance().pDocument = m_pDocument.get();
}

TEST_F(ParamViewTest, TheRampAndTheProgress)
{
    // Three is the smallest count that passes the check nStep>2. The ends stay blue and red
    // however many steps lie between.
    EXPECT_EQ(Facade().getGradualColor(3), "#0000ff;#7fff00;#ff0000");
    const QStringList ramp = Facade().getGradualColor(10).split(';');
    ASSERT_EQ(ramp.size(), 10);
    EXPECT_EQ(ramp.front(), "#0000ff");
    EXPECT_EQ(ramp.back(), "#ff0000");
    // Too few steps give an empty string besides the assertion.
    EXPECT_EQ(Facade().getGradualColor(0), "");
    EXPECT_EQ(m_asserts.Count("nStep>2"), 1);
    m_asserts.Clear();

    // The percentage is cut off, not rounded, so 0.999 is 99 and 100 means finished. Values
    // outside 0 to 1 are held at the ends: -0.2 gives 0 and 7.0 gives 100.
    const struct
    {
        double dProgress;
        int nPercent;
    } cases[] = {{0.999, 99}, {0.0, 0}, {1.0, 100}, {0.5, 50}, {-0.2, 0}, {7.0, 100}};
    for (const auto& c : cases)
    {
        m_pDocument->dProgress = c.dProgress;
        EXPECT_EQ(Facade().getProgress(), c.nPercent) << c.dProgress;
    }
    // NaN needs its own check because it compares neither below 0 nor above 1, so limiting the
    // range does not by itself catch it.
    m_pDocument->dProgress = std::nan("");
    EXPECT_EQ(Facade().getProgress(), 0);
}

TEST_F(ParamViewTest, TheBoxIsOfTheSelectedEntitiesElseOfAll)
{
    QVariantMap box = Facade().getEntityBoundBox();
    // With nothing selected the renderer is asked twice, first for the selected entities and then
    // for all of them.
    EXPECT_EQ(m_renderer.calls, (std::vector<std::string>{"GetEntitiesBox(3, selected, visible)",
                                                          "GetEntitiesBox(3, all, visible)"}));
    EXPECT_EQ(box, (QVariantMap{{"xMin", 0.0f},
                                {"yMin", 0.0f},
                                {"zMin", 0.0f},
                                {"xMax", 100.0f},
                                {"yMax", 100.0f},
                                {"zMax", 100.0f}}));

    m_renderer.calls.clear();
    m_renderer.bHasSelected = true;
    m_renderer.selectedBox = {{-5.0f, 1.0f, 0.0f}, {5.0f, 2.5f, 30.0f}};
    box = Facade().getEntityBoundBox();
    // A selection answers the first question, so the box of all entities is not requested.
    EXPECT_EQ(m_renderer.calls, std::vector<std::string>{"GetEntitiesBox(3, selected, visible)"});
    EXPECT_EQ(box.value("xMin").toFloat(), -5.0f);
    EXPECT_EQ(box.value("yMax").toFloat(), 2.5f);
    EXPECT_EQ(box.value("zMax").toFloat(), 30.0f);
}

TEST_F(ParamViewTest, ColoursAndSchemesGoToTheRenderer)
{
    // The 8-bit channels become fractions of 255: 51 / 255 = 0.2 and 102 / 255 = 0.4.
    Facade().setEntityColor(12, QColor(255, 0, 51, 102));
    EXPECT_EQ(m_renderer.calls,
              (std::vector<std::string>{"SetEntityTypeColor(12, -1)", "Repaint"}));
    ASSERT_EQ(m_renderer.lastColors.size(), 1u);
    EXPECT_FLOAT_EQ(m_renderer.lastColors[0].r, 1.0f);
    EXPECT_FLOAT_EQ(m_renderer.lastColors[0].g, 0.0f);
    EXPECT_FLOAT_EQ(m_renderer.lastColors[0].b, 0.2f);
    EXPECT_FLOAT_EQ(m_renderer.lastColors[0].a, 0.4f);
    EXPECT_EQ(TakeCommands(), std::vector<std::string>{"modeltree update"});

    Facade().setLayerPrevMode(R"({"mode": 2})");
    // The scheme reaches the renderer as the same text, spacing included.
    EXPECT_EQ(m_renderer.strLastScheme, R"({"mode": 2})");
}

// Choosing a known printer writes its answer into the general configuration. Materials and model
// arrive as IDs and the nozzle as a number, and each must be turned into the index of the matching
// choice.
TEST_F(ParamViewTest, ATwoNozzlePrinterSetsBothExtrudersAndMaterials)
{
    OfferTwoNozzlePrinter();
    Facade().setCurPrinter("2024");
    EXPECT_EQ(m_printers.chosen, std::vector<QString>{"2024"});
    EXPECT_EQ(Facade().m_nCurPrinterSN, 2024);
    CParamTree& general = General();
    EXPECT_EQ(general.GetIntValue("Extruder 1", -1), 1);
    EXPECT_EQ(general.GetIntValue("Extruder 2", -1), 1);
    EXPECT_EQ(general.GetIntValue("E1 Mat", -1), 1);  // ABS by its ID
    EXPECT_EQ(general.GetIntValue("E2 Mat", -1), 0);  // PLA by its ID
    EXPECT_EQ(general.GetIntValue("E1 Dia", -1), 1);  // "0.6mm"
    EXPECT_EQ(general.GetIntValue("Model Name", -1), 1);
    EXPECT_EQ(general.GetIntValue("Model ID", -1), kSmallModelC);
    // "Model Name" is read-only while the printer is chosen.
    EXPECT_EQ(Keys(Facade().getParamList(256, "Tab_Machine", 0, false)),
              std::vector<std::string>{"Model Name (ro)"});

    // The map comes back unchanged; a second call selects nothing new.
    TakeCommands();
    EXPECT_EQ(Facade().getCurPrinterInfo(), m_printers.info);
    // getCurPrinterInfo applies the answer again and posts the updates even though no value
    // changes. The sequence is compared exactly, so adding or dropping a step that notifies the
    // trees shows up here.
    EXPECT_EQ(TakeCommands(),
              (std::vector<std::string>{"paramtree update", "modeltree update", "paramtree update",
                                        "modeltree update", "paramtree update", "modeltree update",
                                        "paramtree update"}));
}

TEST_F(ParamViewTest, OneNozzleTurnsExtruder2Off)
{
    // Switched on beforehand, so the 0 found later proves that the printer turned it off.
    General().SetIntValue("Extruder 2", 1);
    m_printers.known = {"7"};
    // mat2 names ABS on purpose: if it were applied, E2 Mat would become 1 instead of staying 0.
    m_printers.info = {{"nozzleNumber", 1},
                       {"mat1", kSmallAbsID},
                       {"mat2", kSmallAbsID},
                       {"typeID", kSmallModelB},
                       {"nozzleDia", 0.4}};
    Facade().setCurPrinter("7");
    EXPECT_EQ(General().GetIntValue("Extruder 1", -1), 1);
    EXPECT_EQ(General().GetIntValue("Extruder 2", -1), 0);
    EXPECT_EQ(General().GetIntValue("E1 Mat", -1), 1);
    EXPECT_EQ(General().GetIntValue("E2 Mat", -1), 0);  // one nozzle: left alone
    EXPECT_EQ(Facade().m_nCurPrinterSN, 7);
}

// Only the counts 1 and 2 decide the extruder switches. For anything else they keep their values,
// while the rest of the answer is still applied.
TEST_F(ParamViewTest, AnAnswerWithoutANozzleCountLeavesTheSwitches)
{
    const struct
    {
        const char* szName;
        QVariant count;  // invalid: no key
    } cases[] = {
        {"no nozzleNumber", QVariant()},
        {"nozzleNumber 0", 0},
        {"nozzleNumber 3", 3},
        {"nozzleNumber of letters", "two"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.szName);
        UseGeneral(SmallConfig());
        General().SetIntValue("Extruder 2", 1);
        m_printers.info = {{"mat1", kSmallAbsID},
                           {"mat2", kSmallAbsID},
                           {"typeID", kSmallModelC},
                           {"nozzleDia", 0.6}};
        // Inserted only when valid, so the first row really lacks the key instead of holding an
        // empty value.
        if (c.count.isValid())
            m_printers.info.insert("nozzleNumber", c.count);
        Facade().getCurPrinterInfo();
        EXPECT_EQ(General().GetIntValue("Extruder 1", -1), 1);
        // Still 1 as set above; taking an unclear count for one nozzle would have made it 0.
        EXPECT_EQ(General().GetIntValue("Extruder 2", -1), 1);
        // The material, nozzle and model still follow the printer.
        EXPECT_EQ(General().GetIntValue("E1 Mat", -1), 1);
        // The second material is ABS in the answer but is not taken over without a count of 2.
        EXPECT_EQ(General().GetIntValue("E2 Mat", -1), 0);
        EXPECT_EQ(General().GetIntValue("E1 Dia", -1), 1);
        EXPECT_EQ(General().GetIntValue("Model Name", -1), 1);
    }
}

// Separates two outcomes that both leave no usable number: a known printer whose serial is not
// numeric gives 0, an unknown one gives -1.
TEST_F(ParamViewTest, TheChosenPrintersSerialNumber)
{
    OfferTwoNozzlePrinter();
    m_printers.known = {"2024", "AB-CD"};
    Facade().setCurPrinter("AB-CD");
    // Known, and so applied, but no number: "Model Name" stays editable.
    EXPECT_EQ(Facade().m_nCurPrinterSN, 0);
    EXPECT_EQ(General().GetIntValue("Extruder 2", -1), 1);
    EXPECT_EQ(Keys(Facade().getParamList(256, "Tab_Machine", 0, false)),
              std::vector<std::string>{"Model Name"});

    UseGeneral(SmallConfig());
    // "31" is not among the known printers. The number goes from 0 to -1, and comparing the full
    // text of the configuration shows that no parameter was touched.
    Facade().setCurPrinter("31");
    EXPECT_EQ(Facade().m_nCurPrinterSN, -1);
    EXPECT_EQ(ConfText(General()), ConfText(SmallConfig()));
    EXPECT_EQ(Facade().getPrinterList(), m_printers.printers);
}
