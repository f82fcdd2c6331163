// The support editor on the real document and renderer: commands, rows,
// sorting, filters, stale indices and its QML face.

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>

#include "document/CSupModifier.h"
#include "engine/CSupportBuilder.h"
#include "tests/document/doc_fixture.h"
#include "tests/support/assert_recorder.h"

namespace
{
// A flat square at height z: the surface of a support with a known box and
// projected area.
CMesh Square(double x, double y, double dSide, double z)
{
    CMesh mesh;
    // The two triangles share the diagonal from (x, y) to the opposite corner and run
    // counter-clockwise seen from above, so together their projected area is dSide squared.
    const double a[9] = {x, y, z, x + dSide, y, z, x + dSide, y + dSide, z};
    const double b[9] = {x, y, z, x + dSide, y + dSide, z, x, y + dSide, z};
    mesh.Reserve(2);
    mesh.AddFacet(a);
    mesh.AddFacet(b);
    // The box is computed once both facets are in; the height and the position filters depend on
    // it.
    mesh.CalcBoundBox();
    return mesh;
}

// One row of the table from which PutSupports makes a support with its three meshes.
struct SupSpec
{
    int nType;
    bool bEnabled;
    // Lower corner, side and height of the surface. The side fixes the area: 1.5 gives 2.25.
    double x, y, dSide, z;
};

// Six supports: types surface, surface, edge, surface, point, point; 1 and
// 4 disabled; 0 and 2 at the same height; 0 and 3 of the same area.
const SupSpec kSupports[] = {
    {SurfaceSupport, true, 1, 1, 2, 5},  {SurfaceSupport, false, 4, 1, 1, 3},
    {EdgeSupport, true, 1, 4, 3, 5},     {SurfaceSupport, true, 6, 6, 2, 2},
    {PointSupport, false, 7, 1, 0.5, 4}, {PointSupport, true, 2, 8, 1.5, 1},
};
// Must match the number of rows above, because the tests use it both as a loop limit and as the
// expected count.
constexpr int kSupportCount = 6;
}  // namespace

// Gives each test a floating box with the six supports and drives the one CSupModifier on it.
// SetUp puts the editor back to a known state and lists every support but 3, so that one stands
// for the unselected. Signals are counted or recorded in the members, and TearDown detaches the
// editor, which outlives the fixture.
class SupModifierTest : public DocTest
{
protected:
    void SetUp() override
    {
        // The base goes first: the document it makes is handed to the editor below.
        DocTest::SetUp();
        m_pSup = CSupModifier::Instance();
        // The editor is a process-wide singleton: every test starts from
        // its first state.
        m_pSup->m_ShowFlags = 15;
        // Column 0 matches none of the tests' sort commands. Sorting the current column again
        // turns the direction, so starting from 0 makes the first sort ascending.
        m_pSup->m_SortCol = 0;
        m_pSup->m_bSortAsc = true;
        m_pSup->m_FilterType = -1;
        m_pSup->m_FilterStatus = -1;
        m_pSup->m_FilterArea = {0.0, std::numeric_limits<double>::max()};
        // The default box holds no point, so although the area range is wide open, no support
        // passes the filter until getSupFilterRange has set the limits.
        m_pSup->m_FilterBox = _BoundBox3<_Point3<double>>();
        m_pSup->SetDocument(m_pDoc.get());
        // A box floating above the platform: its bottom is an overhang.
        m_nModel = LoadBox(Point(0, 0, 5), Point(10, 10, 10));
        ASSERT_GT(m_nModel, 0);
        PutSupports();
        m_pSup->SetPartEntityID(m_nModel);
        // Written after SetPartEntityID, which renews the list and would overwrite it.
        m_pSup->m_CurSupSet = {0, 1, 2, 4, 5};
        // Connected last, so that signals sent during the set-up are not counted.
        m_connections = {
            QObject::connect(m_pSup, &CSupModifier::signal_UpdateCurSupList,
                             [this] { ++m_nCurUpdates; }),
            QObject::connect(m_pSup, &CSupModifier::signal_UpdateFilterSupList,
                             [this] { ++m_nFilterUpdates; }),
            QObject::connect(m_pSup, &CSupModifier::signal_CurSupIdxChanged,
                             [this](int nRow) { m_rows.push_back(nRow); }),
        };
        m_host.uiCommands.clear();
    }

    void TearDown() override
    {
        // The lambdas hold this fixture while the editor lives on; a connection left behind would
        // call into a destroyed object in the next test.
        for (const QMetaObject::Connection& c : m_connections)
            QObject::disconnect(c);
        // The document goes with the fixture, so the editor has to let go of it first.
        m_pSup->SetDocument(nullptr);
        m_pSup->m_PartEntityID = -1;
        m_pSup->m_CurSupSet.clear();
        m_pSup->m_FilterSupSet.clear();
        DocTest::TearDown();
    }

    // Looked up anew on each call. It needs the model to exist: after DelEntity the property is
    // null and this must not be called.
    CSupportBuilder& Builder() { return m_pDoc->GetEntityProperty(m_nModel)->dpu.m_SupBuilder; }
    // The index has to be below the current count, and the reference ends when the vector grows or
    // shrinks past it.
    CSupport& Sup(int n) { return Builder().m_Supports[size_t(n)]; }

    void PutSupports()
    {
        CSupportBuilder& builder = Builder();
        builder.m_Mesh = m_pDoc->GetMesh(m_nModel);
        for (const SupSpec& spec : kSupports)
        {
            builder.m_Supports.emplace_back(builder.m_Mesh);
            // Taken afresh in each round, because emplace_back may move the supports added before.
            CSupport& support = builder.m_Supports.back();
            support.m_Type = spec.nType;
            support.m_bEnabled = spec.bEnabled;
            support.m_TopSurf = Square(spec.x, spec.y, spec.dSide, spec.z);
            // Top and body lie at other heights than the surface, half a unit below it and on the
            // platform. Height expectations such as 5 for support 2 therefore hold for the surface
            // alone.
            support.m_TopMesh = Square(spec.x, spec.y, spec.dSide, spec.z - 0.5);
            support.m_BodyMesh = Square(spec.x, spec.y, spec.dSide, 0);
            int32_t nBase = -1;
            // The base id is derived from the model and the support's index, here the last one,
            // and SetEntityIDs numbers the support's meshes from it. The ids must be set before
            // the signal below, since the renderer is asked about meshes by id.
            ASSERT_TRUE(SupportBaseID(m_nModel, int64_t(builder.m_Supports.size() - 1), nBase));
            support.SetEntityIDs(nBase);
            if (spec.nType == EdgeSupport)
            {
                // The path runs from the model's vertex 0 to vertex 1. It holds indices, so it
                // needs the parent mesh to have a length, which the list shows as s_len.
                support.m_SuspendPath.push_back(0);
                support.m_SuspendPath.push_back(1);
                support.m_SuspendPath.m_ParentMesh = builder.m_Mesh;
            }
        }
        emit m_pDoc->signal_UpdateSupportsData(&builder);
        // Delivers what the signal queued, so the renderer knows the meshes before a test asks for
        // their state.
        Pump();
    }

    bool Hidden(int nEntityID) { return m_pRender->TestEntityStateBit(nEntityID, S_Hidden); }
    // Whether surface, top and body of support n are all hidden (or all
    // shown).
    bool AllHidden(int n)
    {
        return Hidden(Sup(n).m_TopSurf.m_nEntityID) && Hidden(Sup(n).m_TopMesh.m_nEntityID) &&
               Hidden(Sup(n).m_BodyMesh.m_nEntityID);
    }
    // Not the opposite of AllHidden: with just the top mesh hidden both are false. Tests should
    // therefore expect the one they mean instead of negating the other.
    bool AllShown(int n)
    {
        return !Hidden(Sup(n).m_TopSurf.m_nEntityID) && !Hidden(Sup(n).m_TopMesh.m_nEntityID) &&
               !Hidden(Sup(n).m_BodyMesh.m_nEntityID);
    }
    // Gives the support indices in row order, which is how the tests read the sorting. These are
    // indices into the builder, not entity ids.
    std::vector<int> RowIds(const QVariantList& rows)
    {
        std::vector<int> ids;
        for (const QVariant& row : rows)
            ids.push_back(row.toMap().value("s_id").toInt());
        return ids;
    }
    std::vector<int> ViewBits()
    {
        std::vector<int> bits;
        // Bit 0 is the support's own view bit. It can be set while the meshes are hidden, because
        // the show flags and the list have a say too.
        for (int n = 0; n < kSupportCount; ++n)
            bits.push_back(Sup(n).m_nViewFlag & 1);
        return bits;
    }

    CSupModifier* m_pSup = nullptr;
    int m_nModel = -1;
    // The counters run on through a test, so a test that expects an exact number sets them to 0
    // just before the command.
    int m_nCurUpdates = 0;
    int m_nFilterUpdates = 0;
    // Rows reported by signal_CurSupIdxChanged, in the order they came.
    std::vector<int> m_rows;
    std::vector<QMetaObject::Connection> m_connections;
};

// --- Commands ------------------------------------------------------------------------

TEST_F(SupModifierTest, CommandsChangeViewBitsFlagsEnablingAndTheList)
{
    const struct
    {
        const char* szCmds;  // one or more lines separated by "|"
        std::function<void()> check;
    } cases[] = {
        {"show off sel",
         [this]
         {
             // Support 3 keeps its view bit, yet its meshes are hidden as well: it is outside the
             // list and the "All" flag is off.
             EXPECT_EQ(ViewBits(), (std::vector<int>{0, 0, 0, 1, 0, 0}));
             for (int n = 0; n < kSupportCount; ++n)
                 EXPECT_TRUE(AllHidden(n)) << n;
             EXPECT_FALSE(Hidden(m_nModel));
         }},
        {"show on 7|show off 3",
         [this]
         {
             // Neither command changes a bit: 7 names no support, and 3 exists but is not in the
             // list, which "show" requires.
             EXPECT_EQ(ViewBits(), (std::vector<int>(kSupportCount, 1)));
             EXPECT_TRUE(AllShown(0));
             EXPECT_TRUE(AllHidden(3));  // outside the list, "All" off
         }},
        {"showflag 4 1",
         [this]
         {
             // Flag 4 adds 16 to the starting 15 and brings supports outside the list into view.
             EXPECT_EQ(m_pSup->m_ShowFlags, 31);
             EXPECT_TRUE(AllShown(3));
         }},
        {"show off sel|showflag 4 1",
         [this]
         {
             // Each by its own view bit: 3 shown, the listed ones hidden.
             EXPECT_TRUE(AllShown(3));
             EXPECT_TRUE(AllHidden(0));
         }},
        {"showflag 0 0",
         [this]
         {
             // Flag 0 is the model: 15 without bit 0 is 14, and the supports stay visible.
             EXPECT_EQ(m_pSup->m_ShowFlags, 14);
             EXPECT_TRUE(Hidden(m_nModel));
             EXPECT_TRUE(AllShown(0));
         }},
        {"showflag 2 0",
         [this]
         {
             // Flag 2 governs the top meshes alone; surface and body keep their state.
             EXPECT_FALSE(Hidden(Sup(0).m_TopSurf.m_nEntityID));
             EXPECT_TRUE(Hidden(Sup(0).m_TopMesh.m_nEntityID));
             EXPECT_FALSE(Hidden(Sup(0).m_BodyMesh.m_nEntityID));
         }},
        {"showflag -1 1", [this] { EXPECT_EQ(uint32_t(m_pSup->m_ShowFlags), 0x8000000Fu); }},
        {"showflag 4", [this] { EXPECT_EQ(m_pSup->m_ShowFlags, 15); }},
        {"enable off 3",
         [this]
         {
             // Unlike "show", "enable" reaches a support outside the list and does not add it
             // there.
             EXPECT_FALSE(Sup(3).m_bEnabled);
             EXPECT_EQ(m_pSup->m_CurSupSet, (std::set<int>{0, 1, 2, 4, 5}));
         }},
        {"enable on sel|enable on 9|enable on -1",
         [this]
         {
             // Supports 1 and 4 start disabled and are switched on through "sel"; the indices 9
             // and -1 name nothing and are passed over.
             for (int n : {0, 1, 2, 4, 5})
                 EXPECT_TRUE(Sup(n).m_bEnabled) << n;
         }},
        {"remove 2",
         [this]
         {
             // "remove" takes the support off the list and leaves it in the builder. It is hidden
             // because it now counts as unselected.
             EXPECT_EQ(m_pSup->m_CurSupSet, (std::set<int>{0, 1, 4, 5}));
             EXPECT_EQ(Builder().GetSupportCount(), size_t(kSupportCount));
             EXPECT_TRUE(AllHidden(2));
         }},
        {"remove 2|showflag 4 1", [this] { EXPECT_TRUE(AllShown(2)); }},
        {"remove sel", [this] { EXPECT_TRUE(m_pSup->m_CurSupSet.empty()); }},
        {"remove x",
         [this] {
             // A text that is no index gives an empty selection, so the list stays whole.
             EXPECT_EQ(m_pSup->m_CurSupSet, (std::set<int>{0, 1, 2, 4, 5}));
         }},
        {"show off sel|SHOW ON SEL",
         [this]
         {
             // Command words are matched without regard to case.
             EXPECT_EQ(ViewBits(), (std::vector<int>(kSupportCount, 1)));
             EXPECT_TRUE(AllShown(0));
         }},
        {"show off all",
         [this]
         {
             // Only the listed supports change.
             EXPECT_EQ(ViewBits(), (std::vector<int>{0, 0, 0, 1, 0, 0}));
         }},
        {"show off unsel", [this] { EXPECT_EQ(ViewBits(), (std::vector<int>(kSupportCount, 1))); }},
        {"show off", [this] { EXPECT_EQ(ViewBits(), (std::vector<int>(kSupportCount, 1))); }},
        {"frobnicate all|applyfilter 1|editsup 1|addpath 1",
         [this]
         {
             // Unknown words are accepted with the result 0 and leave the bits, flags and list as
             // they were.
             EXPECT_EQ(ViewBits(), (std::vector<int>(kSupportCount, 1)));
             EXPECT_EQ(m_pSup->m_ShowFlags, 15);
             EXPECT_EQ(m_pSup->m_CurSupSet, (std::set<int>{0, 1, 2, 4, 5}));
         }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.szCmds);
        // A new recorder for each case, so the total checked at its end holds no reports from the
        // cases before.
        AssertRecorder recorder;
        m_pSup->m_ShowFlags = 15;
        m_pSup->m_CurSupSet = {0, 1, 2, 4, 5};
        for (int n = 0; n < kSupportCount; ++n)
        {
            Sup(n).m_nViewFlag = 1;
            Sup(n).m_bEnabled = kSupports[n].bEnabled;
        }
        // The lines above reset just the editor's and the supports' fields. This call carries them
        // to the renderer, whose hidden bits would otherwise still show the previous case.
        m_pSup->ApplyShowFlags(m_pSup->m_CurSupSet, false);
        for (const QString& line : QString(c.szCmds).split('|'))
            EXPECT_EQ(m_pSup->processCmd(line), 0);
        Pump();
        c.check();
        EXPECT_EQ(recorder.Total(), 0);
    }
}

TEST_F(SupModifierTest, ShowEnableAndRemoveTellThePanel)
{
    for (const char* szCmd : {"show on sel", "enable on 1", "remove 1", "sort 2"})
    {
        m_nCurUpdates = 0;
        m_pSup->processCmd(szCmd);
        // One signal per command, however many supports it touches: "show on sel" changes five and
        // still tells the panel once.
        EXPECT_EQ(m_nCurUpdates, 1) << szCmd;
    }
    m_nCurUpdates = 0;
    m_pSup->processCmd("showflag 1 0");
    m_pSup->processCmd("show on");
    // A flag change leaves the rows as they are, and "show on" lacks its target, so neither one
    // signals.
    EXPECT_EQ(m_nCurUpdates, 0);
}

TEST_F(SupModifierTest, IndexTextsNameTheirIndices)
{
    const struct
    {
        const char* szText;
        std::vector<int> indices;
    } cases[] = {
        {"all", {0, 1, 2, 3, 4, 5}},
        {"sel", {0, 1, 2, 4, 5}},
        {"unsel", {3}},
        {"7", {7}},
        {"x", {}},
        {"-1", {-1}},
    };
    // Numbers come back unchecked, even 7 and -1 with six supports, so the callers have to test
    // the range before indexing.
    for (const auto& c : cases)
        EXPECT_EQ(m_pSup->ParseSupIndices(c.szText), c.indices) << c.szText;
}

TEST_F(SupModifierTest, ResetsupWithoutSixNumbersChangesNothing)
{
    // Held by value: a reference would follow the print set and compare it with itself.
    CParamTree before = m_pDoc->GetMatchedPrintSet(m_nModel);
    m_pSup->processCmd("resetsup 45 3.99 1 0 5");
    // Seven numbers are refused just like five; the command wants exactly six and does nothing by
    // halves.
    m_pSup->processCmd("resetsup 45 3.99 1 0 5 5 7");
    EXPECT_EQ(Builder().GetSupportCount(), size_t(kSupportCount));
    EXPECT_EQ(m_pDoc->GetMatchedPrintSet(m_nModel).GetIntValue("Support Layers", -1),
              before.GetIntValue("Support Layers", -1));
    EXPECT_TRUE(m_host.uiCommands.empty());
}

TEST_F(SupModifierTest, ResetsupStoresTheParametersUnlinksThemAndRegenerates)
{
    m_pSup->processCmd("resetsup 45 3.99 1 0 5 5");
    Pump();
    CParamTree& printSet = m_pDoc->GetMatchedPrintSet(m_nModel);
    // 3.99 is rounded to 4 for storing, where cutting off the fraction would give 3.
    EXPECT_EQ(printSet.GetIntValue("Support Layers", -1), 4);
    EXPECT_DOUBLE_EQ(printSet.GetDoubleValue("Support Angle", -1), 45.0);
    EXPECT_DOUBLE_EQ(printSet.GetDoubleValue("Suspend Lift", -1), 1.0);
    EXPECT_DOUBLE_EQ(printSet.GetDoubleValue("Min Support Area", -1), 5.0);
    for (const char* szName :
         {"Support Angle", "Support Layers", "Suspend Lift", "Support Stretch Angle",
          "Min Support Area", "Min Suspend Edge Lenght"})
    {
        ASSERT_NE(printSet.FindItem(szName), nullptr) << szName;
        // A linked item follows the general configuration, so the values typed here would not hold
        // unless their links were cut.
        EXPECT_FALSE(printSet.FindItem(szName)->Link) << szName;
    }
    // The floating box's bottom gets a generated surface support.
    ASSERT_GE(Builder().GetSupportCount(), 1u);
    EXPECT_EQ(Sup(0).m_Type, SurfaceSupport);
    // The UI hears of the new supports exactly once.
    EXPECT_EQ(m_host.uiCommands, (std::vector<QString>{"sup initialized"}));
    // The old indices no longer name anything beyond the new list.
    EXPECT_LE(m_pSup->getCurSupNumber(), m_pSup->getTotalSupNumber());
}

TEST_F(SupModifierTest, ResetsupSaturatesAHugeLayerCount)
{
    AssertRecorder recorder;
    m_pSup->processCmd("resetsup 45 1e12 1 0 5 5");
    Pump();
    // 1e12 does not fit an int32_t, and converting such a double directly is undefined in C++, so
    // the value must be limited before the conversion.
    EXPECT_EQ(m_pDoc->GetMatchedPrintSet(m_nModel).GetIntValue("Support Layers", -1),
              std::numeric_limits<int32_t>::max());
    EXPECT_EQ(m_host.uiCommands, (std::vector<QString>{"sup initialized"}));
}

// --- Reads -------------------------------------------------------------------------------

TEST_F(SupModifierTest, MainParamsComeFromThePrintSetOrTheirDefaults)
{
    // The print set's linked items follow the general configuration.
    CParamTree& printSet = General();
    printSet.SetDoubleValue("Support Angle", 37.8);
    printSet.SetIntValue("Support Layers", 6);
    printSet.SetDoubleValue("Suspend Lift", 1.25);
    printSet.SetDoubleValue("Support Stretch Angle", 12.9);
    printSet.SetDoubleValue("Min Support Area", 4.7);
    printSet.SetDoubleValue("Min Suspend Edge Lenght", 6.2);
    // Reads the parameters anew at each call, so the same lambda serves before and after the print
    // set is replaced.
    auto values = [this]
    {
        std::vector<QVariant> out;
        for (const QVariant& v : m_pSup->getSupMainParams())
            out.push_back(v.toMap().value("val"));
        return out;
    };
    std::vector<QVariant> got = values();
    ASSERT_EQ(got.size(), 6u);
    // The angles, the area and the edge length are cut to whole numbers, 37.8 to 37 and 12.9 to
    // 12, while the lift keeps its fraction.
    EXPECT_EQ(got[0].toInt(), 37);
    EXPECT_EQ(got[1].toInt(), 6);
    EXPECT_DOUBLE_EQ(got[2].toDouble(), 1.25);
    EXPECT_EQ(got[3].toInt(), 12);
    EXPECT_EQ(got[4].toInt(), 4);
    EXPECT_EQ(got[5].toInt(), 6);

    // A print set of nothing but the item every print set keeps.
    CParamTree lacking;
    ParamItem& root = lacking.m_Root[1];
    root.Desc = "Slice";
    root.SubItems.emplace_back();
    root.SubItems.back().Desc = kMatchedPrintSetItem;
    // Comes after the items are in place, since the parent links depend on where the items lie.
    lacking.LinkParents();
    m_pDoc->GetEntityProperty(m_nModel)->mainConfig.config = lacking;
    AssertRecorder recorder;
    got = values();
    ASSERT_EQ(got.size(), 6u);
    // The defaults in the same order as above: 30, 4, 1.0, 0, 3 and 5, used one by one for items
    // the tree lacks.
    EXPECT_EQ(got[0].toInt(), 30);
    EXPECT_EQ(got[1].toInt(), 4);
    EXPECT_DOUBLE_EQ(got[2].toDouble(), 1.0);
    EXPECT_EQ(got[3].toInt(), 0);
    EXPECT_EQ(got[4].toInt(), 3);
    EXPECT_EQ(got[5].toInt(), 5);
    // The tree's own lookups report each missing item.
    EXPECT_EQ(recorder.Total(), 6);
}

TEST_F(SupModifierTest, ShowStatusNamesTheFiveFlags)
{
    // Takes bit 2 out of 15, leaving 11, which reads from the lowest bit as 1, 1, 0, 1, 0 in the
    // order of the names.
    m_pSup->processCmd("showflag 2 0");
    const QVariantList status = m_pSup->getShowStatus();
    ASSERT_EQ(status.size(), 5);
    const char* names[] = {"Model", "Surface", "Top", "Body", "All"};
    const int vals[] = {1, 1, 0, 1, 0};
    for (int i = 0; i < 5; ++i)
    {
        const QVariantMap map = status[i].toMap();
        EXPECT_EQ(map.value("Param").toString(), names[i]);
        EXPECT_EQ(map.value("val").toInt(), vals[i]);
        // The type is checked separately because toInt() would accept a bool as well.
        EXPECT_EQ(map.value("val").type(), QVariant::Int);
        EXPECT_FALSE(map.value("tip").toString().isEmpty());
    }
    EXPECT_EQ(status[4].toMap().value("tip").toString(), "Show or hide other unselected supports");
}

TEST_F(SupModifierTest, CountsAndRowsDescribeTheSupports)
{
    EXPECT_EQ(m_pSup->getTotalSupNumber(), 6);
    EXPECT_EQ(m_pSup->getCurSupNumber(), 5);
    // The filter result stays empty until a filter has been opened or run; it is a set apart from
    // the list.
    EXPECT_EQ(m_pSup->getFilterSupNumber(), 0);
    const QVariantList rows = m_pSup->getCurSupList();
    ASSERT_EQ(rows.size(), 5);
    EXPECT_EQ(RowIds(rows), (std::vector<int>{0, 1, 2, 4, 5}));
    // QVariantMap returns its keys sorted, so the expected names have to be in alphabetical order.
    for (const QVariant& row : rows)
        EXPECT_EQ(row.toMap().keys(), (QStringList{"s_area", "s_enable", "s_height", "s_id",
                                                   "s_len", "s_type", "s_view"}));
    // Rows are positions in the list, not support indices. In {0, 1, 2, 4, 5} row 2 happens to be
    // support 2, but row 3 is support 4.
    const QVariantMap edge = rows[2].toMap();
    EXPECT_EQ(edge.value("s_type").toString(), "Edge");
    EXPECT_DOUBLE_EQ(edge.value("s_height").toDouble(), 5.0);
    EXPECT_NEAR(edge.value("s_area").toDouble(), 9.0, 1e-9);
    const CMesh& model = *m_pDoc->GetMesh(m_nModel);
    EXPECT_NEAR(edge.value("s_len").toDouble(),
                (model.m_Vertexes[1] - model.m_Vertexes[0]).Length(), 1e-9);
    EXPECT_TRUE(edge.value("s_enable").toBool());
    EXPECT_TRUE(edge.value("s_view").toBool());
    const QVariantMap point = rows[3].toMap();
    EXPECT_EQ(point.value("s_type").toString(), "Point");
    // A support without an edge path shows the length -1 instead of 0.
    EXPECT_DOUBLE_EQ(point.value("s_len").toDouble(), -1.0);
    EXPECT_FALSE(point.value("s_enable").toBool());
    EXPECT_NEAR(point.value("s_area").toDouble(), 0.25, 1e-9);
    EXPECT_EQ(rows[0].toMap().value("s_type").toString(), "Surface");
}

TEST_F(SupModifierTest, APickGivesTheRowInSortedOrder)
{
    m_pSup->processCmd("sort 2");  // by height: 5 (z 1), 1 (3), 4 (4), 0 and 2 (5)
    // Any of a support's three meshes leads to its row. The listed order is 5, 1, 4, 0, 2, so
    // support 4 is row 2, support 2 is row 4 and support 5 is row 0.
    m_pSup->SetCurSupIdx(Sup(4).m_BodyMesh.m_nEntityID);
    m_pSup->SetCurSupIdx(Sup(2).m_TopSurf.m_nEntityID);
    m_pSup->SetCurSupIdx(Sup(5).m_TopMesh.m_nEntityID);
    EXPECT_EQ(m_rows, (std::vector<int>{2, 4, 0}));
    m_rows.clear();
    // The model's id belongs to no support, so no row is announced.
    m_pSup->SetCurSupIdx(m_nModel);
    m_pSup->SetCurSupIdx(Sup(3).m_TopSurf.m_nEntityID);  // not in the list
    EXPECT_TRUE(m_rows.empty());
}

TEST_F(SupModifierTest, SelectSupSelectsTheThreeMeshesOfOneSupport)
{
    AssertRecorder recorder;
    // The argument is the support's index. Its surface, top and body must be selected together,
    // and no mesh of another support with them.
    m_pSup->selectSup(2);
    for (int n = 0; n < kSupportCount; ++n)
        for (int nID : {Sup(n).m_TopSurf.m_nEntityID, Sup(n).m_TopMesh.m_nEntityID,
                        Sup(n).m_BodyMesh.m_nEntityID})
            EXPECT_EQ(m_pRender->IsEntitySelected(nID), n == 2) << n;
    // A row that is gone selects nothing, without a report.
    m_pSup->selectSup(6);
    m_pSup->selectSup(-1);
    // The two calls with bad indices also leave the earlier selection standing.
    EXPECT_TRUE(m_pRender->IsEntitySelected(Sup(2).m_TopSurf.m_nEntityID));
    EXPECT_EQ(recorder.Total(), 0);
}

// --- Sorting ---------------------------------------------------------------------------------

TEST_F(SupModifierTest, SortingByColumns)
{
    m_pSup->m_CurSupSet = {0, 1, 2, 3, 4, 5};
    // Gives the sort by visibility something to separate, as the view bits are otherwise equal.
    Sup(3).m_nViewFlag = 0;
    // The rows build on each other: the same column again turns the direction, a new column starts
    // ascending, and "sort x" changes nothing. An unknown column such as 9 falls back to index
    // order. Moving a row can therefore change what the next one expects.
    const struct
    {
        const char* szCmd;
        int nCol;
        bool bAsc;
        std::vector<int> order;
    } cases[] = {
        {"sort 2", 2, true, {5, 3, 1, 4, 0, 2}},   // 0 and 2 of equal height
        {"sort 2", 2, false, {2, 0, 4, 1, 3, 5}},  // reversed, equal ones too
        {"sort 1", 1, true, {0, 1, 3, 2, 4, 5}},
        {"sort 3", 3, true, {4, 1, 5, 0, 3, 2}},  // 0 and 3 of equal area
        {"sort 4", 4, true, {0, 2, 3, 5, 1, 4}},  // enabled first
        {"sort 5", 5, true, {0, 1, 2, 4, 5, 3}},  // visible first
        {"sort 5", 5, false, {3, 5, 4, 2, 1, 0}},
        {"sort 9", 9, true, {0, 1, 2, 3, 4, 5}},
        {"sort x", 9, true, {0, 1, 2, 3, 4, 5}},
    };
    for (const auto& c : cases)
    {
        m_pSup->processCmd(c.szCmd);
        EXPECT_EQ(m_pSup->m_SortCol, c.nCol) << c.szCmd;
        EXPECT_EQ(m_pSup->m_bSortAsc, c.bAsc) << c.szCmd;
        EXPECT_EQ(RowIds(m_pSup->getCurSupList()), c.order) << c.szCmd;
    }
}

TEST_F(SupModifierTest, ANegativeHeightSortsFirst)
{
    m_pSup->m_CurSupSet = {0, 1, 2, 3, 4, 5};
    // Below the platform, so it must come before support 5 at height 1; the sign has to count in
    // the comparison.
    Sup(3).m_TopSurf = Square(6, 6, 2, -3.25);
    m_pSup->processCmd("sort 2");
    EXPECT_EQ(RowIds(m_pSup->getCurSupList()), (std::vector<int>{3, 5, 1, 4, 0, 2}));
}

TEST_F(SupModifierTest, SeventyThousandSupportsKeepIndexOrder)
{
    std::vector<CSupport>& supports = Builder().m_Supports;
    // More than 65535, so an index squeezed into 16 bits would wrap and break the order. The added
    // supports are default-made, with neither type nor meshes set.
    supports.resize(70000);
    m_pSup->Filter("all");
    ASSERT_EQ(m_pSup->getCurSupNumber(), 70000);
    m_pSup->processCmd("sort 1");
    std::vector<int> order = m_pSup->SortSupIndices(m_pSup->m_CurSupSet);
    ASSERT_EQ(order.size(), 70000u);
    // The untyped ones (type 0) first in index order, then the six.
    size_t nOutOfOrder = 0;
    // Counts neighbouring pairs of added supports that do not rise, which gives one expectation
    // instead of thousands.
    for (size_t i = 0; i + 1 < order.size(); ++i)
        nOutOfOrder +=
            order[i] >= kSupportCount && order[i + 1] >= kSupportCount && order[i] >= order[i + 1];
    EXPECT_EQ(nOutOfOrder, 0u);
    EXPECT_EQ(order[0], 6);
    EXPECT_EQ(order.back(), 5);
    // The 69994 added supports, 6 to 69999, fill the positions 0 to 69993, and the last of them is
    // 69999. The six typed ones follow, ending with point support 5.
    EXPECT_EQ(order[69999 - 6], 69999);
    m_pSup->processCmd("sort 1");
    order = m_pSup->SortSupIndices(m_pSup->m_CurSupSet);
    // Descending reverses the whole order, equal types included, so the ends change places.
    EXPECT_EQ(order[0], 5);
    EXPECT_EQ(order.back(), 6);
    // Returns the builder to the six supports of the set-up before the fixture is taken down.
    supports.resize(kSupportCount);
}

// --- Filters ---------------------------------------------------------------------------------

TEST_F(SupModifierTest, FilterWords)
{
    m_pSup->m_CurSupSet = {0, 1, 2, 3, 4, 5};
    // Lines within a row act on one filter. An unknown type or status word lifts that condition,
    // so "type bogus" after "type surf" matches all six again and still counts as an update.
    const struct
    {
        const char* szCmds;
        std::set<int> filter;
        // A line with a missing or unreadable value is dropped without a signal, which is why
        // "type", "area 5" and "area 1 x" expect 0. The unknown name with two numbers does signal,
        // though it narrows nothing.
        int nFilterUpdates;
    } cases[] = {
        {"type surf", {0, 1, 3}, 1},
        {"type edge", {2}, 1},
        {"type point", {4, 5}, 1},
        {"type surf|type bogus", {0, 1, 2, 3, 4, 5}, 2},
        {"type", {0, 1, 2, 3, 4, 5}, 0},
        {"status enabled", {0, 2, 3, 5}, 1},
        {"status disabled", {1, 4}, 1},
        {"status disabled|status maybe", {0, 1, 2, 3, 4, 5}, 2},
        {"area 3.5 10", {0, 2, 3}, 1},
        {"area 4 4", {0, 3}, 1},
        {"x 0.5 3.6", {0, 5}, 1},
        {"x 0.5 3.5", {0}, 1},  // 5 reaches x = 3.5
        {"y 3 12", {2, 3, 5}, 1},
        {"z 2.5 4.5", {1, 4}, 1},
        {"x 1 4", {5}, 1},  // 0 and 2 touch x = 1, 2 also x = 4
        {"area 5", {0, 1, 2, 3, 4, 5}, 0},
        {"area 1 x", {0, 1, 2, 3, 4, 5}, 0},
        {"area 3.5 10 20", {0, 2, 3}, 1},
        {"whatever 1 2", {0, 1, 2, 3, 4, 5}, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.szCmds);
        // Reopening the filter widens its limits again; without this the conditions of one row
        // would still narrow the next.
        m_pSup->getSupFilterRange();
        m_nFilterUpdates = 0;
        for (const QString& line : QString(c.szCmds).split('|'))
            m_pSup->processCmd("filter " + line);
        // Area limits include their ends, so "area 4 4" finds supports 0 and 3. Position limits do
        // not: a support has to lie strictly inside, as support 5, from x = 2 to 3.5, does between
        // 0.5 and 3.6.
        EXPECT_EQ(m_pSup->m_FilterSupSet, c.filter);
        EXPECT_EQ(m_nFilterUpdates, c.nFilterUpdates);
        // Filtering fills its own set; the list changes first with "filter ok".
        EXPECT_EQ(m_pSup->m_CurSupSet, (std::set<int>{0, 1, 2, 3, 4, 5}));
    }
}

TEST_F(SupModifierTest, TheOpenedFilterMatchesEveryListedSupport)
{
    // The positions get a margin of 1 around the listed supports: x runs from 1 to 7.5 and gives 0
    // to 8.5. The margin matters because a support touching a position limit is left out. The
    // largest area, 9, gives 10, while the smallest, 0.25, gives 0 and nothing negative.
    const QVariantList range = m_pSup->getSupFilterRange();
    ASSERT_EQ(range.size(), 4);
    const struct
    {
        const char* szType;
        double dMin, dMax;
    } expected[] = {{"area", 0.0, 10.0}, {"x", 0.0, 8.5}, {"y", 0.0, 10.5}, {"z", 0.0, 6.0}};
    for (int i = 0; i < 4; ++i)
    {
        const QVariantMap map = range[i].toMap();
        EXPECT_EQ(map.value("fType").toString(), expected[i].szType);
        EXPECT_NEAR(map.value("min").toDouble(), expected[i].dMin, 1e-9) << i;
        EXPECT_NEAR(map.value("max").toDouble(), expected[i].dMax, 1e-9) << i;
    }
    EXPECT_EQ(m_pSup->m_FilterSupSet, m_pSup->m_CurSupSet);
    EXPECT_EQ(m_pSup->FilterCurSupSet(), (std::set<int>{0, 1, 2, 4, 5}));
}

TEST_F(SupModifierTest, TheFilterOpenedOnAnEmptyListIsTheUnitRange)
{
    m_pSup->processCmd("remove sel");
    const QVariantList range = m_pSup->getSupFilterRange();
    ASSERT_EQ(range.size(), 4);
    // With no support to measure, fixed numbers come back, 1 to 1 for the area and -1 to 1 for the
    // positions, instead of the bounds of an empty box.
    EXPECT_DOUBLE_EQ(range[0].toMap().value("min").toDouble(), 1.0);
    EXPECT_DOUBLE_EQ(range[0].toMap().value("max").toDouble(), 1.0);
    for (int i = 1; i < 4; ++i)
    {
        EXPECT_DOUBLE_EQ(range[i].toMap().value("min").toDouble(), -1.0);
        EXPECT_DOUBLE_EQ(range[i].toMap().value("max").toDouble(), 1.0);
    }
}

TEST_F(SupModifierTest, BeforeAnyOpeningNothingMatches)
{
    m_pSup->processCmd("filter status enabled");
    // Supports 0, 2 and 5 are enabled, but the position limits are still the empty box from SetUp.
    // The filter runs all the same and sends its signal.
    EXPECT_TRUE(m_pSup->m_FilterSupSet.empty());
    EXPECT_EQ(m_nFilterUpdates, 1);
}

TEST_F(SupModifierTest, OkTakesTheResultCancelKeepsTheList)
{
    m_pSup->getSupFilterRange();
    m_pSup->processCmd("filter status enabled");
    // The preview shows only the matching supports.
    EXPECT_TRUE(AllShown(0));
    EXPECT_TRUE(AllHidden(1));
    // Cancel ends the preview and shows the listed supports again; the filter result itself is
    // kept, as the next command shows.
    m_pSup->processCmd("filter cancel");
    EXPECT_EQ(m_pSup->m_CurSupSet, (std::set<int>{0, 1, 2, 4, 5}));
    EXPECT_TRUE(AllShown(1));

    m_nCurUpdates = 0;
    m_pSup->processCmd("filter ok");
    // "ok" takes the result found before the cancel: of the listed supports, 0, 2 and 5 are
    // enabled.
    EXPECT_EQ(m_pSup->m_CurSupSet, (std::set<int>{0, 2, 5}));
    EXPECT_EQ(m_nCurUpdates, 1);
    EXPECT_TRUE(AllHidden(1));
}

TEST_F(SupModifierTest, StartInitsetAndAll)
{
    m_pSup->processCmd("filter start");
    // "start" does no filtering of its own here; it asks the UI to open the filter.
    EXPECT_EQ(m_host.uiCommands, (std::vector<QString>{"sup filter"}));

    // Set against the enabling on purpose, 1 disabled but visible and 0 enabled but not, so the
    // two commands below can be told apart.
    Sup(1).m_nViewFlag = 1;
    Sup(0).m_nViewFlag = 0;
    m_pSup->processCmd("filter all");
    EXPECT_EQ(m_pSup->m_CurSupSet, (std::set<int>{0, 1, 2, 3, 4, 5}));
    // "all" lists the six supports and leaves the view bits alone.
    EXPECT_EQ(ViewBits(), (std::vector<int>{0, 1, 1, 1, 1, 1}));

    m_pSup->m_CurSupSet = {2};
    m_nCurUpdates = 0;
    m_pSup->processCmd("filter initset");
    EXPECT_EQ(m_pSup->m_CurSupSet, (std::set<int>{0, 1, 2, 3, 4, 5}));
    // "initset" lists the six as well but copies the enabling into the view bits, so the disabled
    // 1 and 4 go dark although they are listed.
    EXPECT_EQ(ViewBits(), (std::vector<int>{1, 0, 1, 1, 0, 1}));
    EXPECT_EQ(m_nCurUpdates, 1);
    EXPECT_TRUE(AllHidden(1));
    EXPECT_TRUE(AllShown(0));
}

TEST_F(SupModifierTest, FilterWithoutAPartDoesNothing)
{
    // Set directly, because SetPartEntityID reports an id that is no model.
    m_pSup->m_PartEntityID = -1;
    m_pSup->processCmd("filter start");
    m_pSup->processCmd("filter all");
    EXPECT_TRUE(m_host.uiCommands.empty());
    EXPECT_EQ(m_nCurUpdates, 0);
}

// --- Stale indices -----------------------------------------------------------------------------

TEST_F(SupModifierTest, StaleIndicesAreDroppedWithoutAReport)
{
    AssertRecorder recorder;
    m_pSup->m_CurSupSet = {0, 1, 2, 3, 4, 5};
    // Fills the filter set with the same six indices, so that both sets hold stale ones after the
    // supports shrink.
    m_pSup->getSupFilterRange();

    // A regeneration that leaves fewer supports.
    std::vector<int> gone;
    // The ids have to be collected before the resize, which destroys the supports that hold them.
    for (int n = 3; n < kSupportCount; ++n)
        for (int nID : {Sup(n).m_TopSurf.m_nEntityID, Sup(n).m_TopMesh.m_nEntityID,
                        Sup(n).m_BodyMesh.m_nEntityID})
            gone.push_back(nID);
    // Takes the meshes out of the renderer as well, so it knows nothing of supports the builder no
    // longer has.
    emit m_pDoc->signal_DeleteGLData(QVector<int>(gone.begin(), gone.end()), QString());
    Pump();
    Builder().m_Supports.resize(3);
    EXPECT_EQ(RowIds(m_pSup->getCurSupList()), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(RowIds(m_pSup->getFilterSupList()), (std::vector<int>{0, 1, 2}));
    m_pSup->processCmd("sort 3");
    m_pSup->SetCurSupIdx(Sup(2).m_BodyMesh.m_nEntityID);
    m_pSup->processCmd("show off sel");
    m_pSup->processCmd("filter ok");
    EXPECT_EQ(m_pSup->getCurSupNumber(), 3);
    // Indices 3 to 5 have dropped out of both the list and the filter result that "ok" took over.
    EXPECT_EQ(m_pSup->m_CurSupSet, (std::set<int>{0, 1, 2}));

    // "clearsup" while editing.
    m_pDoc->ClearSupport({m_nModel});
    Pump();
    EXPECT_TRUE(m_pSup->getCurSupList().isEmpty());
    EXPECT_EQ(m_pSup->getTotalSupNumber(), 0);
    EXPECT_EQ(m_pSup->getCurSupNumber(), 0);
    EXPECT_EQ(m_pSup->getFilterSupNumber(), 0);
    // With no supports left there is nothing to list, and the command has to cope with that.
    m_pSup->processCmd("filter initset");
    EXPECT_TRUE(m_pSup->m_CurSupSet.empty());
    EXPECT_EQ(recorder.Total(), 0);
}

TEST_F(SupModifierTest, ADeletedPartReadsAsNoPart)
{
    AssertRecorder recorder;
    // The editor is not told directly and still holds the old id, so each call below has to look
    // the part up and find it missing.
    m_pDoc->DelEntity(m_nModel);
    Pump();
    // What the E key's "togglesup" makes the panel call.
    EXPECT_TRUE(m_pSup->getCurSupList().isEmpty());
    EXPECT_TRUE(m_pSup->getFilterSupList().isEmpty());
    EXPECT_TRUE(m_pSup->getSupMainParams().isEmpty());
    EXPECT_EQ(m_pSup->getTotalSupNumber(), 0);
    EXPECT_EQ(m_pSup->getCurSupNumber(), 0);
    for (const char* szCmd : {"show on sel", "enable on all", "remove 1", "resetsup 1 2 3 4 5 6",
                              "filter ok", "filter x 1 2", "showflag 1 0"})
        m_pSup->processCmd(szCmd);
    m_pSup->selectSup(0);
    m_pSup->SetCurSupIdx(m_nModel);
    m_pSup->getSupFilterRange();
    // The show flags belong to the editor and not to the part, so their five rows are still there.
    EXPECT_EQ(m_pSup->getShowStatus().size(), 5);
    EXPECT_TRUE(m_host.uiCommands.empty());
    EXPECT_EQ(recorder.Total(), 0);
}

TEST_F(SupModifierTest, AnotherPartRenewsBothSets)
{
    AssertRecorder recorder;
    // Gives the filter set some content first; otherwise its being empty below would prove
    // nothing.
    m_pSup->getSupFilterRange();
    const int nOther = LoadBox(Point(20, 20, 0), Point(30, 30, 10));
    m_pSup->SetPartEntityID(nOther);
    EXPECT_EQ(m_pSup->m_PartEntityID, nOther);
    EXPECT_TRUE(m_pSup->m_CurSupSet.empty());
    EXPECT_TRUE(m_pSup->m_FilterSupSet.empty());
    EXPECT_EQ(m_pSup->getTotalSupNumber(), 0);
    // Checked before the bad id, so the single report expected at the end can come from that call
    // alone.
    EXPECT_EQ(recorder.Total(), 0);

    // Not a model: the one report that stays.
    m_pSup->SetPartEntityID(4242);
    EXPECT_EQ(recorder.Count("The entity isn't exist, can't set part id for support modifier"), 1);
}

// --- QML ---------------------------------------------------------------------------------------

TEST_F(SupModifierTest, QmlCallsTheContextPropertyAndCannotCreateAnother)
{
    // The type must be registered before the second component imports it.
    RegisterSupModifierQmlType();
    QQmlEngine engine;
    // QML reaches the one editor through this name; the engine does not create it.
    engine.rootContext()->setContextProperty("supModifier", m_pSup);
    QQmlComponent calls(&engine);
    calls.setData(
        "import QtQml 2.2\n"
        "QtObject {\n"
        "  property int nFlags: supModifier.getShowStatus().length\n"
        "  property int nRet: supModifier.processCmd('sort 3')\n"
        "}\n",
        QUrl());
    // The caller owns what create() returns. Being declared after the engine, the object is
    // destroyed before it.
    std::unique_ptr<QObject> object(calls.create());
    ASSERT_NE(object, nullptr) << calls.errorString().toStdString();
    EXPECT_EQ(object->property("nFlags").toInt(), 5);
    EXPECT_EQ(object->property("nRet").toInt(), 0);
    // Creating the object evaluates its bindings, so the sort command inside nRet has really run
    // on the shared editor.
    EXPECT_EQ(m_pSup->m_SortCol, 3);

    QQmlComponent second(&engine);
    second.setData("import SupModifier 1.0\nSupModifier {}\n", QUrl());
    std::unique_ptr<QObject> made(second.create());
    // The import is known but the type cannot be created: the result is null, and the error text
    // points to the context property.
    EXPECT_EQ(made, nullptr);
    EXPECT_TRUE(second.errorString().contains("supModifier")) << second.errorString().toStdString();
    // The refused creation must not have made a second editor along the way.
    EXPECT_EQ(CSupModifier::m_InstanceCount, 1);
    EXPECT_EQ(CSupModifier::Instance(), m_pSup);
}
