// The settings facade: its start, the view switches, the language
// operations, its meta-object interface and its use from QML.

#include <gtest/gtest.h>

#include <QMetaMethod>
#include <QMetaProperty>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <memory>
#include <mutex>

#include "tests/Tools/settings_fixture.h"

namespace
{
using FacadeTest = SettingsTest;

}  // namespace

// Each row writes both view fields, calls one setter and compares the signals in the order they
// arrive. The requested change comes first and the forced one after it: from 3D=1, 2D=0,
// setShow3D(0) gives "show3D(0)" and then "show2D(1)", ending at 0 and 1. With the other view
// already on, just the one signal is sent.
TEST_F(FacadeTest, OneViewStaysOn)
{
    ParamControl& facade = *m_pFacade;
    const struct
    {
        const char* szName;
        int n3D;  // the state before
        int n2D;
        bool bSet3D;  // else show2D is set
        int nValue;
        std::vector<std::string> emitted;
        int n3DAfter;
        int n2DAfter;
    } cases[] = {
        {"3D off while 2D is off", 1, 0, true, 0, {"show3D(0)", "show2D(1)"}, 0, 1},
        {"2D off while 3D is on", 1, 1, false, 0, {"show2D(0)"}, 1, 0},
        {"2D off while 3D is off", 0, 1, false, 0, {"show2D(0)", "show3D(1)"}, 1, 0},
        {"the current value", 1, 0, true, 1, {}, 1, 0},
        {"any non-zero value is on, stored as it is", 1, 0, false, 5, {"show2D(5)"}, 1, 5},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.szName);
        // Written to the fields and not through the setters: a setter could force the other view
        // on and so spoil the starting state of the row.
        facade.m_nShow3D = c.n3D;
        facade.m_nShow2D = c.n2D;
        std::vector<std::string> names;
        // The connections end with this object, at the end of each row. The facade outlives the
        // row, so a lambda tied to the facade alone would go on writing to a "names" vector that
        // is gone.
        QObject context;
        QObject::connect(&facade, &ParamControl::show3DChanged, &context,
                         [&names](int n) { names.push_back("show3D(" + std::to_string(n) + ")"); });
        QObject::connect(&facade, &ParamControl::show2DChanged, &context,
                         [&names](int n) { names.push_back("show2D(" + std::to_string(n) + ")"); });
        if (c.bSet3D)
            facade.setShow3D(c.nValue);
        else
            facade.setShow2D(c.nValue);
        EXPECT_EQ(names, c.emitted);
        EXPECT_EQ(facade.show3D(), c.n3DAfter);
        EXPECT_EQ(facade.show2D(), c.n2DAfter);
    }
}

// Setting the value already held still emits, unlike the view setters, so a listener can count
// matches and not just changes of result. ParamEditTest relies on this to see repeated matches
// with equal results.
TEST_F(FacadeTest, MatchParamEmitsEveryTimeAndUnitNever)
{
    ParamControl& facade = *m_pFacade;
    std::vector<std::string> names;
    QObject context;
    QObject::connect(&facade, &ParamControl::matchParamChanged, &context,
                     [&names](int n) { names.push_back("match(" + std::to_string(n) + ")"); });
    facade.setMatchParam(1);
    facade.setMatchParam(1);
    EXPECT_EQ(names, (std::vector<std::string>{"match(1)", "match(1)"}));
    EXPECT_EQ(facade.matchParam(), 1);
    // The third and last emission, counted at the end of the test.
    facade.setMatchParam(0);

    EXPECT_EQ(facade.unit(), "mm");
    // QObject::setProperty returns true only for a declared property. With an undeclared name it
    // would create a dynamic one and return false, so this also proves that "unit" is part of the
    // meta-object.
    EXPECT_TRUE(facade.setProperty("unit", QStringLiteral("inch")));
    EXPECT_EQ(facade.m_strUnit, "inch");
    EXPECT_EQ(facade.property("unit").toString(), "inch");
    facade.setUnit(QStringLiteral("mm"));
    // Only the three matchParam changes.
    EXPECT_EQ(names.size(), 3u);
}

TEST_F(FacadeTest, TheFirstCallInitialisesAndLaterCallsDoNot)
{
    // The first start made the folders and read the libraries.
    EXPECT_GE(CountLinesWith(FirstStartOutput(), "Create path: "), 8);
    // Lower bounds, since the captured text is matched by prefix and further folders or libraries
    // may add lines.
    EXPECT_GE(CountLinesWith(FirstStartOutput(), "importMaterials() Load materials from file: "),
              6);

    const size_t nMaterials = m_pFacade->m_MatSingle.m_MatList.size();
    // A marker path no start would produce. If the second call set up the folders again, it would
    // overwrite this entry and the check of GetDir() below would fail.
    m_pFacade->m_Dirs[QStringLiteral("Model")] = QStringLiteral("/kept/by/the/second/call");
    testing::internal::CaptureStdout();
    ParamControl* pAgain = ParamControl::GetInstance();
    const std::string strOutput = testing::internal::GetCapturedStdout();
    EXPECT_EQ(pAgain, m_pFacade);
    EXPECT_EQ(strOutput, "");
    EXPECT_EQ(m_pFacade->m_MatSingle.m_MatList.size(), nMaterials);
    EXPECT_EQ(m_pFacade->GetDir(QStringLiteral("Model")), "/kept/by/the/second/call");
    // Not an exact number: the count is static and ASecondInstanceIsReported raises it for good,
    // so the value depends on which tests ran before this one.
    EXPECT_GE(ParamControl::m_InstanceCount, 1);
}

// The non-empty root tells this start from one without the shipped data, where "default" is listed
// as well but holds nothing. The list the facade hands to QML has to equal the one of the store.
TEST_F(FacadeTest, TheStartLeavesTheDefaultBeingEdited)
{
    ConfigManager& store = m_pFacade->m_CfgManager;
    EXPECT_EQ(store.GetCurGeneralKey(), "default");
    EXPECT_TRUE(store.IsCurGeneralConfig());
    EXPECT_FALSE(store.m_DefaultConfig.m_Root.empty());
    EXPECT_EQ(m_pFacade->getGenConfigList(), store.GetGenConfigList());
    EXPECT_EQ(m_pFacade->m_nCurPrinterSN, -1);
}

TEST_F(FacadeTest, UserMaterialsReplaceVendorMaterialsOfTheSameName)
{
    // The vendor file read alone gives the number of entries to expect before the user's file is
    // merged in.
    Materials vendor;
    testing::internal::CaptureStdout();
    vendor.importMaterials(ShippedExeData() + "/vendor.fmd", true);
    testing::internal::GetCapturedStdout();
    ASSERT_FALSE(vendor.m_MatList.empty());

    const std::list<MatEntry>& entries = m_pFacade->m_MatSingle.m_MatList;
    // Equal sizes show that the user's ABS took the place of the vendor's. Had it been appended,
    // the list would be one longer.
    EXPECT_EQ(entries.size(), vendor.m_MatList.size());
    int nAbs = 0;
    for (const MatEntry& entry : entries)
    {
        // Name and manufacturer are compared together, so an ABS of another maker doesn't count.
        if (entry.material.GetName() != "ABS" || entry.material.GetManu() != "Halvard")
            continue;
        ++nAbs;
        EXPECT_EQ(entry.material.m_nMatID, kUserAbsID);
        EXPECT_EQ(entry.material.m_nPrintTemp, kUserAbsTemp);
    }
    // Without this count the test would pass when no entry matched, because the checks inside the
    // loop would not run.
    EXPECT_EQ(nAbs, 1);
    // The other libraries had no user file.
    EXPECT_FALSE(m_pFacade->m_MatDouble.m_MatList.empty());
    EXPECT_FALSE(m_pFacade->m_MatHighFlow.m_MatList.empty());
}

// Constructing directly, past GetInstance(), is reported but not prevented. The constructor alone
// fills no paths, so a second object stays without the folders of the first.
TEST_F(FacadeTest, ASecondInstanceIsReported)
{
    const int nBefore = ParamControl::m_InstanceCount;
    testing::internal::CaptureStdout();
    {
        ParamControl second;
        EXPECT_TRUE(second.m_Paths.empty());
    }
    testing::internal::GetCapturedStdout();
    // Read after "second" is destroyed: the destructor does not lower the count.
    EXPECT_EQ(ParamControl::m_InstanceCount, nBefore + 1);
    EXPECT_EQ(m_asserts.Count("!m_InstanceCount"), 1);
    m_asserts.Clear();
}

// "Bonjour" after setLangIdx(1) shows that index 1 is "fr", though its file was written first. A
// text without an entry comes back as it was passed in.
TEST_F(FacadeTest, LanguageOperationsGoThroughTheTranslationTable)
{
    WriteTranslation("fr", R"({"--trans version--": "1", "Hello": "Bonjour"})");
    WriteTranslation("en", R"({"--trans version--": "1"})");
    EXPECT_EQ(m_pFacade->getCurlangIdx(), 0u);
    m_pFacade->setLangIdx(1);
    EXPECT_EQ(m_pFacade->getCurlangIdx(), 1u);
    EXPECT_EQ(m_pFacade->trans_QStr("Hello"), "Bonjour");
    EXPECT_EQ(m_pFacade->trans_QStr("Not translated"), "Not translated");
    // Past the list the first code is taken.
    m_pFacade->setLangIdx(40);
    EXPECT_EQ(m_pFacade->getCurlangIdx(), 0u);
    m_pFacade->qml_Debug("ignored");
}

// With the table destroyed, both calls fall back to harmless values, index 0 and the text itself.
// Each of them reports once, which makes the two reports.
TEST_F(FacadeTest, LanguageOperationsWithoutTheTableAreReported)
{
    m_pLang.reset();
    EXPECT_EQ(m_pFacade->getCurlangIdx(), 0u);
    EXPECT_EQ(m_pFacade->trans_QStr("Hello"), "Hello");
    EXPECT_EQ(m_asserts.Count("m_Instance"), 2);
    m_asserts.Clear();
}

// Without a renderer the property reads 0 and reports it. With one, the number is changed behind
// the facade's back and no signal is sent, so reading 4 and then 2 shows that nothing is cached.
TEST_F(FacadeTest, EditModeIsTheRenderersAndReadAfreshEachTime)
{
    EXPECT_EQ(m_pFacade->property("editMode").toInt(), 0);
    EXPECT_EQ(m_asserts.Count("m_CurRenderIt!=m_Renders.end()"), 1);
    m_asserts.Clear();

    FakeRenderer renderer;
    SettingsSeams::Instance().pRenderer = &renderer;
    renderer.nEditMode = 4;
    EXPECT_EQ(m_pFacade->property("editMode").toInt(), 4);
    renderer.nEditMode = 2;
    EXPECT_EQ(m_pFacade->editMode(), 2);
}

// The order and the exact signatures are compared by index. The meta-object lists signals first,
// then slots, then invokable methods, so moving a declaration or changing an argument type shows
// up here. A defaulted argument would add an entry, since each shorter form gets its own
// signature.
TEST_F(FacadeTest, TheMetaObjectInterfaceIsInItsOrder)
{
    const char* const expected[] = {
        "editModeChanged(QString)",
        "show3DChanged(int)",
        "show2DChanged(int)",
        "matchParamChanged(int)",
        "setUnit(QString)",
        "setShow3D(int)",
        "setShow2D(int)",
        "setMatchParam(int)",
        "getParamList(int,QString,int,bool)",
        "getHeaderParamList()",
        "getHeaderParamListWithOnlinePrinters()",
        "getGenConfigList()",
        "setItemIntValue(QString,int)",
        "setGeneralItemIntValue(QString,int)",
        "setItemDoubleValue(QString,double)",
        "setItemStrValue(QString,QString)",
        "removeItemSet(QString,QString)",
        "copyItemSet(QString,QString,QString)",
        "importOrExportOperation(int,QString)",
        "configOperate(int)",
        "saveCurConfig(QString)",
        "setTeskPath(QString)",
        "setAuxiPath(QString)",
        "setGeneralConfig(QString)",
        "getCurGenConfigKey()",
        "copyConfig(QString,QString,QString)",
        "importConfig(QString,QString,QString)",
        "deleteConfig(QString)",
        "exportConfig(QString,QString)",
        "getPrinterList()",
        "getCurPrinterInfo()",
        "setCurPrinter(QString)",
        "getCurlangIdx()",
        "setLangIdx(uint)",
        "trans_QStr(QString)",
        "qml_Debug(QString)",
        "setCurConfig(int,int)",
        "saveGeneralConfig()",
        "getEntityBoundBox()",
        "isDoubleNozzle()",
        "isHighFlow()",
        "setEntityColor(int,QColor)",
        "getProgress()",
        "setLayerRange(int,int)",
        "getGradualColor(int)",
        "setLayerPrevMode(QString)",
    };
    const QMetaObject& meta = ParamControl::staticMetaObject;
    // methodOffset() skips what is inherited from QObject. The count is asserted because the loop
    // below indexes "expected" by the same number.
    ASSERT_EQ(meta.methodCount() - meta.methodOffset(), 46);
    for (int i = 0; i < 46; ++i)
    {
        const QMetaMethod method = meta.method(meta.methodOffset() + i);
        // 4 signals, 4 slots and 38 invokable methods: index 3 is a signal, 7 a slot and 8 the
        // first plain method.
        const QMetaMethod::MethodType type = i < 4   ? QMetaMethod::Signal
                                             : i < 8 ? QMetaMethod::Slot
                                                     : QMetaMethod::Method;
        EXPECT_EQ(method.methodType(), type) << i;
        EXPECT_EQ(method.methodSignature().toStdString(), expected[i]) << i;
    }

    const struct
    {
        const char* szName;
        const char* szType;
        bool bWritable;
        const char* szNotify;  // null: none
    } properties[] = {
        {"editMode", "int", false, "editModeChanged"},    {"unit", "QString", true, nullptr},
        {"show3D", "int", true, "show3DChanged"},         {"show2D", "int", true, "show2DChanged"},
        {"matchParam", "int", true, "matchParamChanged"},
    };
    ASSERT_EQ(meta.propertyCount() - meta.propertyOffset(), 5);
    for (int i = 0; i < 5; ++i)
    {
        const QMetaProperty property = meta.property(meta.propertyOffset() + i);
        SCOPED_TRACE(properties[i].szName);
        EXPECT_STREQ(property.name(), properties[i].szName);
        EXPECT_STREQ(property.typeName(), properties[i].szType);
        EXPECT_EQ(property.isWritable(), properties[i].bWritable);
        EXPECT_EQ(property.hasNotifySignal(), properties[i].szNotify != nullptr);
        // A property without a notifier returns an invalid method, which has no name to compare.
        if (properties[i].szNotify)
        {
            EXPECT_EQ(property.notifySignal().name().toStdString(), properties[i].szNotify);
        }
    }
}

TEST_F(FacadeTest, QmlBindsTheContextPropertyAndCannotCreateAnother)
{
    static std::once_flag s_registered;
    // Registered once per process, also when the test is repeated in the same run.
    std::call_once(s_registered, RegisterParamControlQmlType);
    QQmlEngine engine;
    // Set before the component is created, so that its bindings find the name. The engine does not
    // take ownership of a context property, and the facade survives it.
    engine.rootContext()->setContextProperty(QStringLiteral("paramControl"), m_pFacade);

    QQmlComponent bound(&engine);
    bound.setData(
        "import QtQml 2.15\n"
        "QtObject {\n"
        "    property int view: paramControl.show3D\n"
        "    property var configs: paramControl.getGenConfigList()\n"
        "    property string firstName: configs[0].name\n"
        "}\n",
        QUrl());
    std::unique_ptr<QObject> pObject(bound.create());
    ASSERT_TRUE(pObject) << bound.errorString().toStdString();
    EXPECT_EQ(pObject->property("view").toInt(), 1);
    EXPECT_EQ(pObject->property("firstName").toString(), "default");
    // 2D goes on first, so switching 3D off has no other view to turn on. The binding has to
    // follow show3DChanged by itself, as nothing here evaluates it again.
    m_pFacade->setShow2D(1);
    m_pFacade->setShow3D(0);
    EXPECT_EQ(pObject->property("view").toInt(), 0);

    QQmlComponent created(&engine);
    // The type can be imported but not created from QML.
    created.setData("import ParamControl 1.0\nParamControl {}\n", QUrl());
    std::unique_ptr<QObject> pSecond(created.create());
    EXPECT_FALSE(pSecond);
    EXPECT_TRUE(created.isError());
    // indexOf() is case-sensitive, so the type's own name, with its capital P, is not enough: the
    // message has to name the context property to use instead.
    EXPECT_NE(created.errorString().indexOf("paramControl"), -1)
        << created.errorString().toStdString();
}
