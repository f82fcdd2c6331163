// The material library: its rows and meta-object interface, the selection
// cascade with its texts and rows, and the editing of materials and print
// sets.

#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QFileInfo>
#include <QMetaMethod>
#include <QMetaObject>
#include <QMetaProperty>
#include <QStandardPaths>
#include <QStringList>
#include <QTime>
#include <algorithm>
#include <cmath>
#include <set>

#include "tests/Tools/materials_fixture.h"

namespace
{
// The lower case matters: LockOpensOnlyWithItsDigest expects the same digits given in upper case
// to be refused.
constexpr const char* kDigest = "0123456789abcdef0123456789abcdef";

// Gives the first entry with that name, or null. The pointer leads into the library's own list, so
// it is good only while the entry stays there.
const MatEntry* EntryWithName(const Materials& lib, const std::string& strName)
{
    for (const MatEntry& entry : lib.m_MatList)
    {
        if (entry.material.GetName() == strName)
            return &entry;
    }
    return nullptr;
}

// A material with two qualities of one triple that differ in the contour
// speed and the withdraw, and print sets of a second thickness and printer.
CPrintMaterial TwoQualityMaterial(int32_t nID, const std::string& strDigest = std::string())
{
    PrintSet normal = MakeSet(-1, 0.4f, 0.2f, 0);
    normal.fSpeed[0] = 30.0f;
    normal.nWithdraw = 20;
    normal.nPlatformTemp = 60;
    normal.fExtrude[0] = 0.95f;
    normal.fBottomWidth = 0.8f;
    // Copied once normal is filled in, so both sets agree on platform temperature, extrusion and
    // bottom width. The tests of differing and agreeing rows rest on this.
    PrintSet fine = normal;
    fine.nQuality = 1;
    fine.fSpeed[0] = 35.0f;
    fine.nWithdraw = 25;
    // Four sets under three thicknesses: two for generic 0.4/0.2, one for generic 0.4/0.25 and one
    // for printer 10102 at 0.6/0.3. The counts expected in the copy and remove tests follow from
    // this split.
    return MakeMaterial(nID, "PLA Two", "Halvard",
                        {normal, fine, MakeSet(-1, 0.4f, 0.25f, 0), MakeSet(10102, 0.6f, 0.3f, 0)},
                        strDigest);
}
// Selects the generic printer, the 0.4 mm nozzle and 0.2 mm layers, after
// the material when one is given.
void SelectGenericTriple(Materials& lib, int nMaterialID = INT32_MIN)
{
    // INT32_MIN stands for "no material given" and leaves the current one selected. The calls
    // below must run from the top level down, because choosing a printer clears the nozzle, the
    // thickness and the quality under it.
    if (nMaterialID != INT32_MIN)
        lib.selectMaterial(nMaterialID);
    lib.selectPrinter(-1);
    lib.selectNozzle(0.4f);
    lib.selectLayerThick(0.2f);
}
}  // namespace

// ---------------------------------------------------------------------------
// The library model

TEST_F(MaterialsTest, FreshLibraryHasItsRowsAndNoSelection)
{
    Materials lib;
    EXPECT_EQ(lib.curSetNumber(), 0);
    // With no material the library counts as locked, so edits are refused until an unlocked one is
    // selected.
    EXPECT_EQ(lib.bMatLocked(), 1);
    EXPECT_EQ(lib.curMatID(), -1);
    // "No printer" needs a value of its own, since -1 is already the generic printer. For the
    // other three levels a negative number is enough.
    EXPECT_EQ(lib.m_nCurPrinter, -1000);
    EXPECT_LT(lib.m_fCurNozzle, 0);
    EXPECT_LT(lib.m_fCurLayerThick, 0);
    EXPECT_LT(lib.m_nCurQuality, 0);
    EXPECT_TRUE(lib.m_MatList.empty());
    ASSERT_EQ(lib.items().size(), 45);
    for (int i = 0; i < lib.items().size(); ++i)
    {
        EXPECT_EQ(lib.items()[i].nID, i);
        // Row 12 is the exception that starts with state 0; the other 44 start with bit 0 set.
        EXPECT_EQ(lib.items()[i].nState, i == 12 ? 0 : 1) << i;
    }

    struct Row
    {
        int nRow;
        const char* szName;
        const char* szUnit;
        int nKind;
        double fValue, fMin, fMax, fExtra1, fExtra4;
    };
    // Samples from the start, middle and end of the table, among them a row without a unit and the
    // unused last row of kind -1.
    const Row rows[] = {
        {0, "Print Temp", "℃", 4, 210, 0, 400, 300, 50},
        {1, "Platfrom Temp", "℃", 4, 90, 0, 150, 100, 25},
        {4, "Fila Density", "g/㎤", 2, 1.05, 0, 3, 1.5, 0.2},
        {18, "Contour Acc", "mm/s²", 6, 1000, 0, 3000, 2000, 500},
        {36, "Offset Times", "", 1, 1, 1, 100, 6, 10},
        {40, "Corner Angle", "°", 1, 30, 5, 60, 60, 20},
        {44, "unused", "℃", -1, 0, 0, 400, 300, 20},
    };
    for (const Row& row : rows)
    {
        const MatParamItem& item = lib.items()[row.nRow];
        // The names and units are UTF-8 literals with characters such as ℃ and mm/s², so they are
        // decoded as UTF-8 before the comparison.
        EXPECT_EQ(item.strName, QString::fromUtf8(row.szName)) << row.nRow;
        EXPECT_EQ(item.strUnit, QString::fromUtf8(row.szUnit)) << row.nRow;
        EXPECT_EQ(item.nKind, row.nKind) << row.nRow;
        EXPECT_DOUBLE_EQ(item.fValue, row.fValue) << row.nRow;
        EXPECT_DOUBLE_EQ(item.fMin, row.fMin) << row.nRow;
        EXPECT_DOUBLE_EQ(item.fMax, row.fMax) << row.nRow;
        EXPECT_DOUBLE_EQ(item.fExtra1, row.fExtra1) << row.nRow;
        EXPECT_DOUBLE_EQ(item.fExtra4, row.fExtra4) << row.nRow;
    }
    EXPECT_EQ(lib.GetCurMaterial(), nullptr);
    EXPECT_TRUE(lib.GetMaterialList().isEmpty());
}

TEST_F(MaterialsTest, RowsAppendAndRemove)
{
    Materials lib;
    SignalLog log(lib);
    // No row has kind 0 yet, so the call has nothing to remove and must stay silent.
    lib.removeCompletedItems();
    EXPECT_EQ(lib.items().size(), 45);
    EXPECT_TRUE(log.names.empty());

    lib.appendItem();
    ASSERT_EQ(lib.items().size(), 46);
    const MatParamItem& added = lib.items().back();
    EXPECT_EQ(added.strName, "Add new");
    EXPECT_EQ(added.nID, -1);
    EXPECT_EQ(added.nKind, 1);
    EXPECT_EQ(added.nState, 1);
    EXPECT_EQ(added.strUnit, "mm");
    // The lowest 32-bit integer as a double, which leaves a new row practically without a lower
    // limit.
    EXPECT_EQ(added.fMin, -2147483648.0);
    EXPECT_EQ(log.names, (std::vector<std::string>{"preItemAppended", "postItemAppended"}));

    // Two neighbouring rows of kind 0 go, the second found at the same index.
    MatParamItem done;
    done.nKind = 0;
    done.strName = "done";
    // The two rows are neighbours on purpose. When row 3 goes, row 4 moves into its place, and a
    // loop that stepped on after a removal would miss it.
    EXPECT_TRUE(lib.setItemAt(3, done));
    EXPECT_TRUE(lib.setItemAt(4, done));
    std::vector<int> removed;
    QObject::connect(&lib, &Materials::preItemRemoved, [&](int n) { removed.push_back(n); });
    // Drops what was recorded so far, so that the list checked below holds the removals alone.
    log.names.clear();
    lib.removeCompletedItems();
    EXPECT_EQ(removed, (std::vector<int>{3, 3}));
    // 45 rows, one appended and two removed leave 44. What was row 5 has moved up to index 3, and
    // it is an unused one.
    EXPECT_EQ(lib.items().size(), 44);
    EXPECT_EQ(lib.items()[3].strName, "unused");
    EXPECT_EQ(log.names, (std::vector<std::string>{"preItemRemoved", "postItemRemoved",
                                                   "preItemRemoved", "postItemRemoved"}));
}

TEST_F(MaterialsTest, SetItemAtRefusesOutsideRowsAndTheSameRow)
{
    Materials lib;
    MatParamItem item;
    item.nKind = 5;
    item.strName = "Other";
    item.fValue = 7;
    // size() is the first index past the end. A refused call must not append the row either, hence
    // the size check below.
    EXPECT_FALSE(lib.setItemAt(lib.items().size(), item));
    EXPECT_FALSE(lib.setItemAt(-1, item));
    EXPECT_EQ(lib.items().size(), 45);

    // Only the value differs here, and the call still treats the row as the same and refuses it:
    // 210 stays, 99 is dropped. Values change through setParameter instead.
    MatParamItem same = lib.items()[0];
    same.fValue = 99;
    EXPECT_FALSE(lib.setItemAt(0, same));
    EXPECT_EQ(lib.items()[0].fValue, 210);

    EXPECT_TRUE(lib.setItemAt(0, item));
    EXPECT_EQ(lib.items()[0].strName, "Other");
    EXPECT_EQ(lib.items()[0].fValue, 7);
    // The whole item is replaced, its ID included: the 0 that row 0 had gives way to the -1 of an
    // item whose ID was left unset.
    EXPECT_EQ(lib.items()[0].nID, -1);
}

TEST_F(MaterialsTest, DataPathSitsBesideTheApplicationFolder)
{
    // The constructor itself writes these traces, so the capture has to start before the library
    // exists.
    testing::internal::CaptureStdout();
    Materials lib;
    const std::string strOutput = testing::internal::GetCapturedStdout();
    // The application folder ends in "Halvard/Zeno Studio", while the data path goes through a
    // sibling folder "Zeno". Code that derives one from the other has to keep this difference.
    EXPECT_TRUE(lib.m_strDataPath.endsWith("/Halvard/Zeno/Halvard/DB"))
        << lib.m_strDataPath.toStdString();
    const QString strLocation = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    EXPECT_TRUE(strLocation.endsWith("/Halvard/Zeno Studio"));
    // Constructing a library creates the application folder but not the data folder. Tests that
    // need the latter call MakeDataFolder.
    EXPECT_TRUE(QFileInfo(strLocation).isDir());
    EXPECT_FALSE(QFileInfo::exists(lib.m_strDataPath));
    EXPECT_EQ(CountLinesWith(strOutput, "Materials() data path: "), 1);
    EXPECT_EQ(CountLinesWith(strOutput, "Create path: "), 1);
    EXPECT_EQ(CountLinesWith(strOutput, "Materials() data path of ZenoStudio: " +
                                            lib.m_strDataPath.toStdString()),
              1);

    // Once the folder exists it is not created again.
    testing::internal::CaptureStdout();
    Materials second;
    EXPECT_EQ(CountLinesWith(testing::internal::GetCapturedStdout(), "Create path: "), 0);
}

TEST_F(MaterialsTest, MetaObjectInterface)
{
    const QMetaObject& meta = Materials::staticMetaObject;
    EXPECT_STREQ(meta.className(), "Materials");
    QStringList signalNames;
    QStringList slotNames;
    // Starting at the offset skips what is inherited from QObject, so the lists hold the library's
    // own methods.
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i)
    {
        const QMetaMethod method = meta.method(i);
        if (method.methodType() == QMetaMethod::Signal)
            signalNames << QString::fromLatin1(method.methodSignature());
        else if (method.methodType() == QMetaMethod::Slot)
            slotNames << QString::fromLatin1(method.methodSignature());
    }
    // Lists compare in order, so moving a declaration fails this test just as renaming one does.
    // QML and string-based connections find these members by name and signature.
    EXPECT_EQ(signalNames, QStringList({"preItemAppended()",
                                        "postItemAppended()",
                                        "preItemRemoved(int)",
                                        "postItemRemoved()",
                                        "matChanged()",
                                        "basicInfoChanged()",
                                        "printSetsChanged()",
                                        "printerChanged()",
                                        "nozzleChanged()",
                                        "layerThickChanged()",
                                        "qualityChanged()",
                                        "curMaterialChanged(QString)",
                                        "curPrinterChanged(QString)",
                                        "curNozzleChanged(QString)",
                                        "curLayerThickChanged(QString)",
                                        "curQualityChanged(QString)",
                                        "addSetPromptChanged(QString)",
                                        "removeSetPromptChanged(QString)",
                                        "bMatLockedChanged(int)",
                                        "curMatIDChanged(int)"}));
    // A default argument on one of these slots would show up here as an extra, shorter signature,
    // because Qt's meta-object lists such a slot once per way to call it.
    EXPECT_EQ(slotNames,
              QStringList({"appendItem()", "removeCompletedItems()",
                           "importMaterials(QString,bool)", "exportMaterials(QString,bool)",
                           "importVendorMaterials()", "importUserMaterials()",
                           "exportUserMaterials()", "isFileExist(QString)", "selectMaterial(int)",
                           "addCopyMaterial(int)", "removeMaterial(int)", "selectPrinter(int)",
                           "selectNozzle(float)", "selectLayerThick(float)", "selectQuality(int)",
                           "setParameter(int,double)", "setMatNameAndManu(QString,QString,QString)",
                           "removeCurSets()", "copyCurSets(int)"}));

    struct Property
    {
        const char* szName;
        const char* szType;
        bool bWritable;
        const char* szNotify;
    };
    // A null notify name means that the property has no change signal, so a binding to it is not
    // refreshed by itself.
    const Property properties[] = {
        {"curMaterial", "QString", false, "curMaterialChanged"},
        {"curMatName", "QString", false, nullptr},
        {"curManu", "QString", false, nullptr},
        {"curPrinter", "QString", false, "curPrinterChanged"},
        {"curNozzle", "QString", false, "curNozzleChanged"},
        {"curLayerThick", "QString", false, "curLayerThickChanged"},
        {"curQuality", "QString", false, "curQualityChanged"},
        {"curSetNumber", "int", false, nullptr},
        {"bMatLocked", "int", false, "bMatLockedChanged"},
        {"availNewSet", "QString", false, nullptr},
        {"curMatID", "int", true, "curMatIDChanged"},
        {"curLanguage", "int", true, nullptr},
    };
    // Asserted, not just expected: with another count the loop below would pair properties with
    // the wrong entries or read past them.
    ASSERT_EQ(meta.propertyCount() - meta.propertyOffset(), 12);
    for (int i = 0; i < 12; ++i)
    {
        const QMetaProperty property = meta.property(meta.propertyOffset() + i);
        const Property& expected = properties[i];
        EXPECT_STREQ(property.name(), expected.szName);
        EXPECT_STREQ(property.typeName(), expected.szType) << expected.szName;
        EXPECT_EQ(property.isWritable(), expected.bWritable) << expected.szName;
        EXPECT_EQ(property.hasNotifySignal(), expected.szNotify != nullptr) << expected.szName;
        if (expected.szNotify)
        {
            // name() gives the signal without its parameters, which is why the table holds bare
            // names.
            EXPECT_EQ(property.notifySignal().name(), QByteArray(expected.szNotify));
        }
    }
}

TEST_F(MaterialsTest, CurLanguageSwitchesTheTranslations)
{
    // An empty table is enough for the first language, since a text without a translation is shown
    // as it stands.
    WriteTranslation("en", "{}");
    WriteTranslation("fr", R"({"-3D Printer-": "-Imprimante 3D-", "Fine": "Fin"})");
    Materials lib;
    EXPECT_EQ(lib.curPrinter(), "-3D Printer-");
    testing::internal::CaptureStdout();
    // Goes through the property system as QML does, so the property's write function is tested
    // along with the switch.
    lib.setProperty("curLanguage", 1);
    EXPECT_EQ(CountLinesWith(testing::internal::GetCapturedStdout(), " set language  idx: 1"), 1);
    EXPECT_EQ(lib.curLanguage(), 1);
    EXPECT_EQ(m_pLang->GetCurLangIdx(), 1);
    EXPECT_EQ(lib.curPrinter(), "-Imprimante 3D-");
    // There is no material to select from, so the fields are set by hand. A quality name is shown
    // only when a thickness is set as well; otherwise the text would be a placeholder.
    lib.m_fCurLayerThick = 0.2f;
    lib.m_nCurQuality = 1;
    EXPECT_EQ(lib.curQuality(), "Fin");

    // An index outside the list switches to the first language.
    lib.setCurLanguage(-3);
    // The library hands back the index it was given, even one outside the list, while the table
    // falls back to language 0. The two numbers can therefore differ.
    EXPECT_EQ(lib.curLanguage(), -3);
    EXPECT_EQ(m_pLang->GetCurLangIdx(), 0);
}

// ---------------------------------------------------------------------------
// The cascade

TEST_F(MaterialsTest, SelectMaterialRunsTheCascadeInOrder)
{
    Materials lib;
    AddEntry(lib, TwoQualityMaterial(7));
    SignalLog log(lib);
    std::vector<QString> texts;
    QObject::connect(&lib, &Materials::curMaterialChanged,
                     [&](const QString& str) { texts.push_back(str); });
    std::vector<int> locks;
    QObject::connect(&lib, &Materials::bMatLockedChanged, [&](int n) { locks.push_back(n); });

    lib.selectMaterial(7);
    EXPECT_EQ(log.names,
              (std::vector<std::string>{
                  "curMaterialChanged", "matChanged", "bMatLockedChanged", "curPrinterChanged",
                  "curNozzleChanged", "curLayerThickChanged", "curQualityChanged", "matChanged",
                  "qualityChanged", "layerThickChanged", "nozzleChanged", "printerChanged"}));
    EXPECT_EQ(texts, std::vector<QString>{"PLA Two ( Halvard )"});
    // Selecting sets the lock from the material: this one has no digest, so listeners get 0.
    EXPECT_EQ(locks, std::vector<int>{0});
    EXPECT_EQ(lib.curSetNumber(), 0);
    EXPECT_EQ(lib.curMatID(), 7);
    EXPECT_EQ(lib.curMaterial(), "PLA Two ( Halvard )");
    EXPECT_EQ(lib.curMatName(), "PLA Two");
    EXPECT_EQ(lib.curManu(), "Halvard");
    // The level just below the deepest choice shows a prompt and the levels under it show dashes.
    // With only a material chosen, the printer has the prompt.
    EXPECT_EQ(lib.curPrinter(), m_pLang->Trans("-3D Printer-"));
    EXPECT_EQ(lib.curNozzle(), "----");
    EXPECT_EQ(lib.curLayerThick(), "----");
    EXPECT_EQ(lib.curQuality(), "----");
    // Three of the four sets are generic, yet -1 is listed once: the list holds distinct types.
    EXPECT_EQ(lib.m_PrinterTypes, (std::vector<int>{-1, 10102}));
    ASSERT_NE(lib.GetCurMaterial(), nullptr);
    EXPECT_EQ(lib.GetCurMaterial()->GetName(), "PLA Two");

    const QVector<MatListRecord> list = lib.GetMaterialList();
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].strName, "PLA Two");
    EXPECT_TRUE(list[0].bCurrent);
    EXPECT_EQ(list[0].nID, 7);
}

TEST_F(MaterialsTest, EachLevelSetsItsTextAndTheNextChoices)
{
    Materials lib;
    AddEntry(lib, TwoQualityMaterial(7));
    lib.selectMaterial(7);

    lib.selectPrinter(-1);
    EXPECT_EQ(lib.curPrinter(), "Default");
    EXPECT_EQ(lib.curNozzle(), m_pLang->Trans("-Nozzle-"));
    EXPECT_EQ(lib.curLayerThick(), "----");
    // All three generic sets use the 0.4 mm nozzle, which gives one choice.
    ASSERT_EQ(lib.m_Nozzles.size(), 1u);
    EXPECT_FLOAT_EQ(lib.m_Nozzles[0], 0.4f);

    lib.selectNozzle(0.4f);
    EXPECT_EQ(lib.curNozzle(), "Dia: 0.40 ");
    EXPECT_EQ(lib.curLayerThick(), m_pLang->Trans("-Layer Thick-"));
    EXPECT_EQ(lib.curQuality(), "----");
    // 0.2 mm occurs in two qualities but is offered once, next to 0.25 mm.
    ASSERT_EQ(lib.m_LayerThicks.size(), 2u);
    EXPECT_FLOAT_EQ(lib.m_LayerThicks[0], 0.2f);
    EXPECT_FLOAT_EQ(lib.m_LayerThicks[1], 0.25f);

    lib.selectLayerThick(0.2f);
    EXPECT_EQ(lib.curLayerThick(), "Layer: 0.20 ");
    EXPECT_EQ(lib.curQuality(), m_pLang->Trans("-Quality-"));
    EXPECT_EQ(lib.m_Qualities, (std::vector<int>{0, 1}));

    testing::internal::CaptureStdout();
    // The deepest level completes the key, so exactly one print set is current afterwards.
    lib.selectQuality(1);
    const std::string strOutput = testing::internal::GetCapturedStdout();
    EXPECT_EQ(lib.curQuality(), "Fine");
    EXPECT_EQ(lib.curSetNumber(), 1);
    EXPECT_EQ(CountLinesWith(strOutput, "OutputCurrentSelects() "), 6);
    EXPECT_EQ(CountLinesWith(strOutput, "Current Material:7 name: PLA Two"), 1);
    EXPECT_EQ(CountLinesWith(strOutput, "Current Quality 1 Name: Fine"), 1);

    // A printer type is stored and used whatever it is.
    lib.selectPrinter(10102);
    EXPECT_EQ(lib.curPrinter(), "Zeno A");
    ASSERT_EQ(lib.m_Nozzles.size(), 1u);
    // Printer 10102 has a set of its own, so its 0.6 mm nozzle is listed and the generic 0.4 mm
    // one is not mixed in.
    EXPECT_FLOAT_EQ(lib.m_Nozzles[0], 0.6f);
    lib.selectPrinter(12345);
    EXPECT_EQ(lib.curPrinter(), "Unknow printer");
    // Without print sets of its own the type lists the generic ones.
    ASSERT_EQ(lib.m_Nozzles.size(), 1u);
    EXPECT_FLOAT_EQ(lib.m_Nozzles[0], 0.4f);
}

TEST_F(MaterialsTest, TripleWithoutQualityShowsEveryQualityAndMarksDifferences)
{
    Materials lib;
    AddEntry(lib, TwoQualityMaterial(7));
    SelectGenericTriple(lib, 7);
    // Without a quality, both sets of the triple are current, and rows and edits refer to the two
    // together.
    EXPECT_EQ(lib.curSetNumber(), 2);

    const QVector<MatParamItem>& rows = lib.items();
    // Differ between the two: the first set's value without bit 0.
    EXPECT_DOUBLE_EQ(rows[15].fValue, 30.0);
    // Bit 0 says that the current sets agree on the row's value. Contour speed is 30 in one set
    // and 35 in the other, so the bit is clear and the first value is shown.
    EXPECT_EQ(rows[15].nState & 1, 0);
    EXPECT_DOUBLE_EQ(rows[42].fValue, 20.0);
    EXPECT_EQ(rows[42].nState & 1, 0);
    // Agree: the value with bit 0.
    EXPECT_DOUBLE_EQ(rows[16].fValue, 40.0);
    EXPECT_EQ(rows[16].nState, 1);
    EXPECT_DOUBLE_EQ(rows[10].fValue, 60.0);
    // Rows 10 and 29 show the same field, the platform temperature of 60 set by
    // TwoQualityMaterial.
    EXPECT_DOUBLE_EQ(rows[29].fValue, 60.0);
    EXPECT_NEAR(rows[21].fValue, 95.0, 1e-4);     // x100
    // The tolerance is tighter than the added 0.0001, so the check would notice if the offset were
    // lost: 0.8 x 100 + 0.0001 = 80.0001.
    EXPECT_NEAR(rows[30].fValue, 80.0001, 1e-5);  // x100 + 0.0001
    EXPECT_NEAR(rows[33].fValue, 20.0001, 1e-5);  // "p16" 0.2
    EXPECT_DOUBLE_EQ(rows[36].fValue, 1.0);       // "p26"
    EXPECT_DOUBLE_EQ(rows[11].fValue, -1e10);     // unused rows show nothing
    EXPECT_EQ(rows[11].nState, 1);
    // The basic rows show the material, editable.
    EXPECT_DOUBLE_EQ(rows[0].fValue, 210.0);
    EXPECT_NEAR(rows[3].fValue, 1.7, 1e-6);
    EXPECT_EQ(rows[0].nState, 1);

    // With a single set left there is nothing to disagree with, so bit 0 returns and the row shows
    // the fine set's 35.
    lib.selectQuality(1);
    EXPECT_EQ(lib.curSetNumber(), 1);
    EXPECT_DOUBLE_EQ(lib.items()[15].fValue, 35.0);
    EXPECT_EQ(lib.items()[15].nState, 1);
}

TEST_F(MaterialsTest, RowsWithoutMaterialAndWhenLocked)
{
    Materials lib;
    // The list is empty, so there is no entry to fall back to and the current ID stays -1.
    lib.selectMaterial(3);
    EXPECT_EQ(lib.curMatID(), -1);
    EXPECT_EQ(lib.curMaterial(), m_pLang->Trans("Material "));
    EXPECT_EQ(lib.curMatName(), "");
    EXPECT_EQ(lib.curManu(), "");
    // Rows 0 to 8 belong to the material itself. Without one they show -1 and have bit 0 clear and
    // bit 1 set, which is state 2.
    for (int i = 0; i < 9; ++i)
    {
        EXPECT_DOUBLE_EQ(lib.items()[i].fValue, -1.0) << i;
        EXPECT_EQ(lib.items()[i].nState, 2) << i;
    }
    // The print-set rows use a far lower number than -1 for "nothing to show", the same one that
    // unused rows get.
    for (int i = 9; i < 45; ++i)
        EXPECT_DOUBLE_EQ(lib.items()[i].fValue, -1e10) << i;

    CPrintMaterial locked = TwoQualityMaterial(8, kDigest);
    locked.m_fShrink[1] = 0.004f;
    AddEntry(lib, locked);
    lib.selectMaterial(8);
    EXPECT_EQ(lib.bMatLocked(), 1);
    // Bit 1 marks a row that can't be edited. A locked material still has its values, so bit 0 is
    // set as well: 1 + 2 = 3.
    EXPECT_EQ(lib.items()[0].nState, 3);
    // Shrink is stored as a fraction and shown in percent: 0.004 appears as 0.4.
    EXPECT_NEAR(lib.items()[7].fValue, 0.4, 1e-6);
    SelectGenericTriple(lib);
    lib.selectQuality(0);
    EXPECT_EQ(lib.items()[15].nState, 3);
    // The lock marks unused rows too, not just those with a value.
    EXPECT_EQ(lib.items()[11].nState, 3);
}

TEST_F(MaterialsTest, UnknownMaterialFallsBackToTheFirstLocked)
{
    Materials lib;
    AddEntry(lib, MakeMaterial(5, "First", "M"));
    AddEntry(lib, MakeMaterial(6, "Second", "M"));
    lib.selectMaterial(6);
    EXPECT_EQ(lib.bMatLocked(), 0);
    // No entry has ID 99, so the first one becomes current. It is locked although it has no
    // digest: after a fallback the lock does not come from the material, which keeps an entry
    // nobody picked from being edited.
    lib.selectMaterial(99);
    EXPECT_EQ(lib.curMatID(), 5);
    EXPECT_EQ(lib.bMatLocked(), 1);
}

// ---------------------------------------------------------------------------
// Editing

TEST_F(MaterialsTest, LockOpensOnlyWithItsDigest)
{
    struct Case
    {
        const char* szName;
        std::string strStored;  // the material's digest
        QString strGiven;       // the digest handed to setMatNameAndManu
        int nResult;
        int nLockedAfter;
        std::string strDigestAfter;
    };
    // The same digits in upper case, to show which side of the comparison ignores case. A stored
    // upper-case digest opens with the lower-case one and keeps its spelling, while an upper-case
    // digest handed in is refused.
    const std::string strUpper = QString(kDigest).toUpper().toStdString();
    const Case cases[] = {
        {"no digest, none given", "", "", 0, 0, ""},
        {"no digest, one given sets it", "", kDigest, 0, 0, kDigest},
        {"the right digest", kDigest, kDigest, 0, 0, kDigest},
        {"stored in upper case", strUpper, kDigest, 0, 0, strUpper},
        {"another digest", kDigest, "ffffffffffffffffffffffffffffffff", -2, 1, kDigest},
        {"no digest given", kDigest, "", -2, 1, kDigest},
        {"the digest in upper case", kDigest, QString(kDigest).toUpper(), -2, 1, kDigest},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.szName);
        Materials lib;
        AddEntry(lib, MakeMaterial(4, "Old", "Maker", {}, c.strStored));
        lib.selectMaterial(4);
        // Right after selection the lock depends only on whether the material has a digest.
        EXPECT_EQ(lib.bMatLocked(), c.strStored.empty() ? 0 : 1);
        // Connected after the selection, so that the signals of the cascade don't mix with those
        // of the rename.
        SignalLog log(lib);
        // Name, manufacturer and digest change together or not at all. A wrong digest gives -2
        // before anything is written, and a right one also opens the material for editing.
        EXPECT_EQ(lib.setMatNameAndManu("New", "Other", c.strGiven), c.nResult);
        EXPECT_EQ(lib.bMatLocked(), c.nLockedAfter);
        const CPrintMaterial* pMaterial = lib.GetCurMaterial();
        ASSERT_NE(pMaterial, nullptr);
        EXPECT_EQ(pMaterial->GetLockDigest(), c.strDigestAfter);
        if (c.nResult == 0)
        {
            EXPECT_EQ(pMaterial->GetName(), "New");
            EXPECT_EQ(pMaterial->GetManu(), "Other");
            // A rename keeps the selection, so the cascade does not run and the lower levels
            // announce nothing.
            EXPECT_EQ(log.names, (std::vector<std::string>{"curMaterialChanged", "matChanged",
                                                           "bMatLockedChanged"}));
        }
        else
        {
            EXPECT_EQ(pMaterial->GetName(), "Old");
            EXPECT_EQ(pMaterial->GetManu(), "Maker");
            // A refusal is visible in the result only; no signal tells the interface about it.
            EXPECT_TRUE(log.names.empty());
        }
    }

    Materials empty;
    // Without a current material the result is -1, so a caller can tell this from the -2 of a
    // wrong digest.
    EXPECT_EQ(empty.setMatNameAndManu("New", "Other", kDigest), -1);
}

TEST_F(MaterialsTest, DigestIsNeverTraced)
{
    Materials lib;
    AddEntry(lib, MakeMaterial(4, "Old", "Maker", {}, kDigest));
    // The capture spans selecting the locked material, a refused attempt and an accepted one, the
    // three calls that handle a digest here.
    testing::internal::CaptureStdout();
    lib.selectMaterial(4);
    lib.setMatNameAndManu("New", "Other", "ffffffffffffffffffffffffffffffff");
    lib.setMatNameAndManu("New", "Other", kDigest);
    const std::string strOutput = testing::internal::GetCapturedStdout();
    EXPECT_EQ(strOutput.find(kDigest), std::string::npos);
    // A quarter of the wrong digest is searched for, so a shortened trace of it would be found as
    // well.
    EXPECT_EQ(strOutput.find("ffffffff"), std::string::npos);
    // Two lines for two attempts: the request is traced even when it is refused, with the names
    // but without the digest.
    EXPECT_EQ(CountLinesWith(strOutput,
                             "setMatNameAndManu() Set material name and manufacturer: New / Other"),
              2);
}

TEST_F(MaterialsTest, SetParameterWritesTheRowAndItsValue)
{
    Materials lib;
    AddEntry(lib, TwoQualityMaterial(7));
    SelectGenericTriple(lib, 7);
    ASSERT_EQ(lib.curSetNumber(), 2);
    // A reference to the library's own entry, not a copy, so the checks below see what
    // setParameter wrote.
    CPrintMaterial& material = *lib.GetCurMaterial();

    SignalLog log(lib);
    lib.setParameter(0, 221.9);
    // The field is an integer and takes 221.9 cut to 221, not rounded to 222, while the row keeps
    // the number as entered. Row and material can differ until the rows are filled again.
    EXPECT_EQ(material.m_nPrintTemp, 221);
    EXPECT_DOUBLE_EQ(lib.items()[0].fValue, 221.9);
    lib.setParameter(3, 1.75);
    EXPECT_FLOAT_EQ(material.m_fDiameter, 1.75f);
    lib.setParameter(7, 0.5);
    // Row 7 is in percent, so 0.5 is divided by 100 and stored as 0.005.
    EXPECT_FLOAT_EQ(material.m_fShrink[1], 0.005f);
    EXPECT_EQ(log.names, (std::vector<std::string>{"matChanged", "matChanged", "matChanged"}));

    // Print-set rows go into every current set and set bit 0.
    lib.setParameter(15, 33.0);
    for (const PrintSet* pSet : lib.m_CurSets)
        EXPECT_FLOAT_EQ(pSet->fSpeed[0], 33.0f);
    // The row began with 30 in one set and 35 in the other. One write to both makes them agree,
    // which is what bit 0 states.
    EXPECT_EQ(lib.items()[15].nState & 1, 1);
    lib.setParameter(21, 110.0);  // x100
    for (const PrintSet* pSet : lib.m_CurSets)
        EXPECT_FLOAT_EQ(pSet->fExtrude[0], 1.1f);
    lib.setParameter(30, 90.0);  // x100 + 0.0001: written back as value / 100
    for (const PrintSet* pSet : lib.m_CurSets)
        EXPECT_FLOAT_EQ(pSet->fBottomWidth, 0.9f);
    lib.setParameter(42, 31.7);
    for (const PrintSet* pSet : lib.m_CurSets)
        EXPECT_EQ(pSet->nWithdraw, 31);
    // Rows 10 and 29 both write "p8"; the other row is not refreshed.
    lib.setParameter(10, 70.0);
    for (const PrintSet* pSet : lib.m_CurSets)
        EXPECT_EQ(pSet->nPlatformTemp, 70);
    EXPECT_DOUBLE_EQ(lib.items()[29].fValue, 60.0);
    // An unused row takes the value and writes nothing.
    lib.setParameter(11, 5.0);
    EXPECT_DOUBLE_EQ(lib.items()[11].fValue, 5.0);

    // Outside the rows and values that are not numbers change nothing.
    log.names.clear();
    lib.setParameter(45, 1.0);
    lib.setParameter(-1, 1.0);
    // Neither value has an integer equivalent, and converting one in C++ is undefined, so both
    // must be turned away before the cast. The 210 checked below is the untouched default.
    lib.setParameter(9, std::nan(""));
    lib.setParameter(9, INFINITY);
    EXPECT_TRUE(log.names.empty());
    for (const PrintSet* pSet : lib.m_CurSets)
        EXPECT_EQ(pSet->nNozzleTemp, 210);
    // Huge values saturate.
    lib.setParameter(9, 1e30);
    for (const PrintSet* pSet : lib.m_CurSets)
        EXPECT_EQ(pSet->nNozzleTemp, INT32_MAX);
}

TEST_F(MaterialsTest, SetParameterWhileLockedChangesNothing)
{
    Materials lib;
    AddEntry(lib, TwoQualityMaterial(7, kDigest));
    SelectGenericTriple(lib, 7);
    SignalLog log(lib);
    testing::internal::CaptureStdout();
    // One row of the material and one of the print sets, as the two are written in different ways
    // and the lock has to stop both.
    lib.setParameter(0, 250);
    lib.setParameter(15, 99);
    const std::string strOutput = testing::internal::GetCapturedStdout();
    EXPECT_EQ(CountLinesWith(strOutput, "setParameter() Material is locked, can't edit!"), 2);
    // The request is traced before the lock is looked at, so a refused edit still leaves its row
    // and value in the output.
    EXPECT_EQ(CountLinesWith(strOutput, "setParameter() Set print parameter ID: 0 value: 250"), 1);
    EXPECT_EQ(lib.GetCurMaterial()->m_nPrintTemp, 210);
    EXPECT_DOUBLE_EQ(lib.items()[0].fValue, 210);
    // The two sets hold 30 and 35, so the check asks that the refused 99 is in neither instead of
    // comparing with one value.
    for (const PrintSet* pSet : lib.m_CurSets)
        EXPECT_NE(pSet->fSpeed[0], 99.0f);
    EXPECT_TRUE(log.names.empty());
}

TEST_F(MaterialsTest, SetParameterWithoutMaterialOrSets)
{
    Materials lib;
    // A fresh library is locked, and setParameter would stop there without reaching the case of a
    // missing material.
    lib.m_bMatLocked = false;  // as after a material that was removed unlocked
    testing::internal::CaptureStdout();
    lib.setParameter(1, 70);
    EXPECT_EQ(CountLinesWith(testing::internal::GetCapturedStdout(),
                             "SaveBasicInfo() The Current Material is NULL!!"),
              1);
    // The row is updated although there is no material to save to; the trace is the only sign of
    // it.
    EXPECT_DOUBLE_EQ(lib.items()[1].fValue, 70);

    // A print-set row without current sets takes the value only.
    AddEntry(lib, TwoQualityMaterial(7));
    lib.selectMaterial(7);
    // A material alone selects no print sets, so the value has nowhere to go but the row.
    lib.setParameter(15, 12);
    EXPECT_DOUBLE_EQ(lib.items()[15].fValue, 12);
    EXPECT_EQ(lib.items()[15].nState, 1);
}

TEST_F(MaterialsTest, AvailNewSetListsTheUnusedChoicesOfTheDeepestLevel)
{
    PrintSet base = MakeSet(-1, 0.4f, 0.15f, 0);
    std::vector<PrintSet> sets;
    for (float fThick : {0.15f, 0.2f, 0.25f, 0.35f})
    {
        base.fLayerThick = fThick;
        sets.push_back(base);
    }
    // A second quality for 0.2 mm. That triple then uses qualities 0 and 2, which leaves 1, 3, 4,
    // 5 and 6 to offer.
    sets.push_back(MakeSet(-1, 0.4f, 0.2f, 2));
    Materials lib;
    // Without a material there is no level to list choices for, and the text is empty.
    EXPECT_EQ(lib.availNewSet(), "");
    AddEntry(lib, MakeMaterial(3, "Layers", "M", sets));
    lib.selectMaterial(3);

    // Printer level: every family without print sets of its own.
    const QString strPrinters = lib.availNewSet();
    // Entries are joined with "|" and the last one is followed by a blank. Code that splits the
    // text has to allow for that blank.
    EXPECT_TRUE(strPrinters.startsWith("Zeno A|Zeno F|")) << strPrinters.toStdString();
    EXPECT_TRUE(strPrinters.endsWith("Zeno M ")) << strPrinters.toStdString();
    EXPECT_FALSE(strPrinters.contains("Default"));
    // Only the generic type has sets in this material, so one family is taken and the rest are
    // offered.
    EXPECT_EQ(lib.m_UnusedPrinterType.size(), GetPrinterFamilies().size() - 1);

    lib.selectPrinter(-1);
    lib.selectNozzle(0.4f);
    // The choices belong to the level selected last, as other places to copy its sets to. With a
    // nozzle selected these are the other nozzles, so 0.40 is missing.
    EXPECT_EQ(lib.availNewSet(),
              "Dia: 0.20mm|Dia: 0.30mm|Dia: 0.50mm|Dia: 0.60mm|Dia: 0.80mm|Dia: 1.00mm|Dia: "
              "1.20mm|Dia: 1.50mm|Dia: 2.00mm ");
    lib.selectLayerThick(0.2f);
    // For this nozzle the candidates run from 0.10 to 0.35 mm in steps of 0.05. The material uses
    // 0.15, 0.20, 0.25 and 0.35, which leaves two.
    EXPECT_EQ(lib.availNewSet(), "Layer: 0.10mm|Layer: 0.30mm ");
    ASSERT_EQ(lib.m_UnusedLayerThick.size(), 2u);
    // The numbers stand in the same order as the texts, so a position in the text is the index
    // that copyCurSets takes.
    EXPECT_DOUBLE_EQ(lib.m_UnusedLayerThick[1], 0.3);
    lib.selectQuality(0);
    EXPECT_EQ(lib.availNewSet(), "Fine|Turbo|Custom1|Custom2|Custom3 ");
    EXPECT_EQ(lib.m_UnusedQuality, (std::vector<int>{1, 3, 4, 5, 6}));

    // Nothing to offer gives an empty text.
    std::vector<PrintSet> full;
    // Takes the thicknesses from the candidate list itself, so the material stays full if that
    // list changes.
    for (double dThick : GetCandidateLayerThicks(-1, 0.4))
        full.push_back(MakeSet(-1, 0.4f, float(dThick), 0));
    AddEntry(lib, MakeMaterial(4, "Full", "M", full));
    lib.selectMaterial(4);
    lib.selectPrinter(-1);
    lib.selectNozzle(0.4f);
    lib.selectLayerThick(0.1f);
    EXPECT_EQ(lib.availNewSet(), "");
    EXPECT_TRUE(lib.m_UnusedLayerThick.empty());
}

TEST_F(MaterialsTest, CopyCurSetsToAnUnusedQuality)
{
    Materials lib;
    AddEntry(lib, TwoQualityMaterial(7));
    SelectGenericTriple(lib, 7);
    lib.selectQuality(1);
    // This call is needed for more than its text: it fills the list of unused qualities, here 2 to
    // 6, that the index given to copyCurSets refers to.
    ASSERT_EQ(lib.availNewSet(), "Fast|Turbo|Custom1|Custom2|Custom3 ");
    SignalLog log(lib);
    // Index 1 of 2, 3, 4, 5, 6 is quality 3. The result is the number of sets added, and the copy
    // becomes the current selection.
    EXPECT_EQ(lib.copyCurSets(1), 1);
    EXPECT_EQ(lib.m_nCurQuality, 3);
    EXPECT_EQ(lib.curQuality(), "Turbo");
    EXPECT_EQ(lib.curSetNumber(), 1);
    EXPECT_EQ(lib.m_Qualities, (std::vector<int>{0, 1, 3}));
    EXPECT_FLOAT_EQ(lib.m_CurSets[0]->fSpeed[0], 35.0f);  // the copy of the fine set
    // Short because only the quality changes; the levels above keep their choices and lists.
    EXPECT_EQ(log.names,
              (std::vector<std::string>{"qualityChanged", "curQualityChanged", "matChanged"}));
    EXPECT_EQ(lib.GetCurMaterial()->CountPrintSets(-1, 0.4f, 0.2f, -1), 3);

    // The same index again is now an existing key: overwritten, 0.
    EXPECT_EQ(lib.copyCurSets(1), 0);
    EXPECT_EQ(lib.GetCurMaterial()->CountPrintSets(-1, 0.4f, 0.2f, -1), 3);

    // An index beyond the list is a caller error.
    EXPECT_EQ(lib.copyCurSets(5), 0);
    EXPECT_EQ(m_asserts.Count("uint(index) < m_UnusedQuality.size()"), 1);
    // The report was expected and has been counted. Left in place, it would fail the check in
    // TearDown.
    m_asserts.Clear();
    // A negative index also copies nothing but makes no report; TearDown would fail on one.
    EXPECT_EQ(lib.copyCurSets(-1), 0);
}

TEST_F(MaterialsTest, CopyCurSetsAtTheUpperLevels)
{
    Materials lib;
    AddEntry(lib, TwoQualityMaterial(7));
    SelectGenericTriple(lib, 7);
    // Layer level: both qualities of 0.2 go to the first unused thickness.
    ASSERT_EQ(lib.availNewSet(), "Layer: 0.10mm|Layer: 0.15mm|Layer: 0.30mm|Layer: 0.35mm ");
    // Index 2 in the list above is 0.30 mm. Two sets are copied because no quality was chosen, and
    // both keep their quality under the new thickness.
    EXPECT_EQ(lib.copyCurSets(2), 2);
    EXPECT_FLOAT_EQ(lib.m_fCurLayerThick, 0.3f);
    EXPECT_EQ(lib.m_Qualities, (std::vector<int>{0, 1}));
    // 0.2 and 0.25 mm from the start and the new 0.3 mm.
    EXPECT_EQ(lib.m_LayerThicks.size(), 3u);

    // Printer level: every set of the type to a family; the 10112 family
    // takes only the sets its candidate lists allow.
    lib.selectPrinter(-1);
    // Called for its side effect: it fills the list of unused printer types searched below.
    lib.availNewSet();
    const auto it =
        std::find(lib.m_UnusedPrinterType.begin(), lib.m_UnusedPrinterType.end(), 10112);
    ASSERT_NE(it, lib.m_UnusedPrinterType.end());
    // The generic type now has five sets: two at 0.2 mm, one at 0.25 mm and the two just copied to
    // 0.3 mm. The result of 5 shows that the family accepts them all.
    EXPECT_EQ(lib.copyCurSets(int(it - lib.m_UnusedPrinterType.begin())), 5);
    EXPECT_EQ(lib.m_nCurPrinter, 10112);
    EXPECT_EQ(lib.m_PrinterTypes, (std::vector<int>{-1, 10102, 10112}));
    EXPECT_EQ(lib.curSetNumber(), 5);

    // Nozzle level.
    lib.selectPrinter(10102);
    lib.selectNozzle(0.6f);
    ASSERT_TRUE(lib.availNewSet().startsWith("Dia: 0.20mm|"));
    // Replaces the offered nozzles with one whose candidate thicknesses don't include the 0.3 mm
    // of the current set.
    lib.m_UnusedNozzle = {0.8};
    EXPECT_EQ(lib.copyCurSets(0), 0);  // 0.3 mm is no layer of the 0.8 mm nozzle
    // The selection moves to the target nozzle even though no set could be copied to it.
    EXPECT_FLOAT_EQ(lib.m_fCurNozzle, 0.8f);
}

TEST_F(MaterialsTest, CopyAndRemoveRefuseALockedMaterial)
{
    Materials lib;
    AddEntry(lib, TwoQualityMaterial(7, kDigest));
    lib.selectMaterial(7);
    lib.selectPrinter(-1);
    lib.availNewSet();
    EXPECT_EQ(lib.copyCurSets(0), 0);
    EXPECT_EQ(lib.removeCurSets(), 0);
    // Both calls return 0, which could also mean that nothing matched, so the list is checked to
    // still hold its four sets.
    EXPECT_EQ(lib.GetCurMaterial()->GetPrintSetList().size(), 4u);

    // A missing material gives the same 0 as a locked one; callers can't tell the two apart by the
    // result.
    Materials empty;
    EXPECT_EQ(empty.copyCurSets(0), 0);
    EXPECT_EQ(empty.removeCurSets(), 0);
}

TEST_F(MaterialsTest, RemoveCurSetsByTheSelectedLevel)
{
    Materials lib;
    AddEntry(lib, TwoQualityMaterial(7));
    lib.selectMaterial(7);

    // Only a printer type: every set of that type, and no printer afterwards.
    lib.selectPrinter(10102);
    SignalLog log(lib);
    testing::internal::CaptureStdout();
    EXPECT_EQ(lib.removeCurSets(), 1);
    EXPECT_EQ(CountLinesWith(testing::internal::GetCapturedStdout(),
                             "removeCurSets() Remove 1 print sets"),
              1);
    EXPECT_EQ(lib.m_PrinterTypes, std::vector<int>{-1});
    // Back to "no printer", not to -1, which would select the generic sets and put them within
    // reach of the next removal.
    EXPECT_EQ(lib.m_nCurPrinter, -1000);
    EXPECT_EQ(lib.curSetNumber(), 0);
    // Only the first two signals are fixed here. The size is asserted because the checks below
    // index into the list.
    ASSERT_GE(log.names.size(), 2u);
    EXPECT_EQ(log.names[0], "printerChanged");
    EXPECT_EQ(log.names[1], "curPrinterChanged");

    // Down to a quality: that set only, the quality is unselected.
    SelectGenericTriple(lib);
    lib.selectQuality(1);
    // Removes the fine set. The thickness stays selected, so the normal set becomes the current
    // one, and the next call removes that.
    EXPECT_EQ(lib.removeCurSets(), 1);
    EXPECT_EQ(lib.m_nCurQuality, -1);
    EXPECT_FLOAT_EQ(lib.m_fCurLayerThick, 0.2f);
    EXPECT_EQ(lib.curSetNumber(), 1);

    // A thickness: its sets, the thickness is unselected.
    EXPECT_EQ(lib.removeCurSets(), 1);
    EXPECT_LT(lib.m_fCurLayerThick, 0);
    EXPECT_FLOAT_EQ(lib.m_fCurNozzle, 0.4f);

    // A nozzle: its sets, the nozzle is unselected.
    EXPECT_EQ(lib.removeCurSets(), 1);
    EXPECT_LT(lib.m_fCurNozzle, 0);
    EXPECT_TRUE(lib.GetCurMaterial()->GetPrintSetList().empty());
    // A repeated call with nothing left is harmless and reports 0.
    EXPECT_EQ(lib.removeCurSets(), 0);
}

TEST_F(MaterialsTest, RemoveMaterial)
{
    Materials lib;
    AddEntry(lib, MakeMaterial(1, "A", "M"));
    AddEntry(lib, MakeMaterial(2, "B", "M"));
    AddEntry(lib, MakeMaterial(3, "C", "M"));
    lib.selectMaterial(2);

    SignalLog log(lib);
    // An unknown ID removes nothing and announces nothing. This differs from selectMaterial, which
    // falls back to the first entry.
    lib.removeMaterial(42);
    EXPECT_TRUE(log.names.empty());
    EXPECT_EQ(lib.m_MatList.size(), 3u);

    // Not the current one: the rows are announced, the selection stays.
    lib.removeMaterial(1);
    EXPECT_EQ(log.names, std::vector<std::string>{"matChanged"});
    EXPECT_EQ(lib.curMatID(), 2);
    EXPECT_EQ(lib.bMatLocked(), 0);

    // The current one: the entry that followed it.
    lib.removeMaterial(2);
    // The follower is selected in the normal way, so its lock comes from its own digest. It has
    // none and is open.
    EXPECT_EQ(lib.curMatID(), 3);
    EXPECT_EQ(lib.bMatLocked(), 0);

    // The current one as the last entry: the first, locked.
    AddEntry(lib, MakeMaterial(4, "D", "M"));
    lib.selectMaterial(4);
    lib.removeMaterial(4);
    // Nothing follows the last entry, so the selection goes to the first one, locked as after an
    // unknown ID even though it has no digest.
    EXPECT_EQ(lib.curMatID(), 3);
    EXPECT_EQ(lib.bMatLocked(), 1);

    // The library is empty after this, and the selection has to end at -1 and null instead of
    // keeping the removed entry.
    lib.removeMaterial(3);
    EXPECT_EQ(lib.curMatID(), -1);
    EXPECT_EQ(lib.GetCurMaterial(), nullptr);
}

TEST_F(MaterialsTest, CopiesAreNumberedUnlockedAndGetFreeIDs)
{
    Materials lib;
    // A fixed seed makes the drawn IDs the same in each run, so a failure can be repeated.
    lib.SeedIdGenerator(11);
    // The digest, the stamp and the vendor flag are set so that the checks below can show that a
    // copy does not take them over, while temperature and print sets do carry over.
    CPrintMaterial source = TwoQualityMaterial(0x01FF0100, kDigest);
    source.m_nPrintTemp = 230;
    source.m_nStamp = 17;
    AddEntry(lib, source, true);
    lib.addCopyMaterial(12345);  // no such material
    EXPECT_EQ(lib.m_MatList.size(), 1u);

    lib.addCopyMaterial(source.m_nMatID);
    lib.addCopyMaterial(source.m_nMatID);
    ASSERT_EQ(lib.m_MatList.size(), 3u);
    // Copies are appended, so the list is the source, the first copy and the second one.
    const MatEntry& first = *std::next(lib.m_MatList.begin());
    const MatEntry& second = lib.m_MatList.back();
    const std::string strFirst = first.material.GetName();
    ASSERT_EQ(strFirst.rfind("PLA Two_Copy", 0), 0u) << strFirst;
    // "PLA Two_Copy" has 12 characters; the rest is the number. Its start is left open, and only
    // the step of one to the second copy is fixed.
    const int nFirst = std::stoi(strFirst.substr(12));
    EXPECT_GE(nFirst, 1);
    EXPECT_EQ(second.material.GetName(), "PLA Two_Copy" + std::to_string(nFirst + 1));

    // The stamp of a copy is its age in whole days since the start of 2000, in local time: seconds
    // divided by 86400.
    const int32_t nDays = static_cast<int32_t>(
        QDateTime(QDate(2000, 1, 1), QTime(0, 0)).secsTo(QDateTime::currentDateTime()) / 86400);
    // Starts with the source's ID. insert() reports false for a repeat, so this one set catches a
    // clash with the source and one between the copies.
    std::set<int32_t> ids{source.m_nMatID};
    for (const MatEntry* pEntry : {&first, &second})
    {
        const CPrintMaterial& copy = pEntry->material;
        EXPECT_FALSE(pEntry->bVendor);
        EXPECT_EQ(copy.GetManu(), "Manufacturer");
        EXPECT_EQ(copy.GetLockDigest(), "");
        EXPECT_EQ(copy.m_nFallback, 0);
        // One day of tolerance, as midnight can pass between making the copy and computing nDays.
        EXPECT_NEAR(copy.m_nStamp, nDays, 1);
        EXPECT_EQ(copy.m_nPrintTemp, 230);
        EXPECT_EQ(copy.GetPrintSetList().size(), 4u);
        // Copies have 255 in bits 16 to 23 of the ID, whatever the drawn parts are.
        EXPECT_EQ((copy.m_nMatID >> 16) & 0xFF, 255);
        EXPECT_TRUE(ids.insert(copy.m_nMatID).second);
    }
    // The last copy is current and open for editing.
    EXPECT_EQ(lib.curMatID(), second.material.m_nMatID);
    EXPECT_EQ(lib.bMatLocked(), 0);
    EXPECT_FALSE(lib.IsHaveSameID());
}

TEST_F(MaterialsTest, CopiesFindAFreeIDInACrowdedLibrary)
{
    // Every ID a copy of this material can draw but one is taken.
    Materials lib;
    lib.SeedIdGenerator(3);
    AddEntry(lib, MakeMaterial(0x00000001, "Crowd", "M"));
    CPrintMaterial probe = MakeMaterial(0, "Crowd_Copy", "Manufacturer");
    // The part of the ID that is the same for these copies: 255 in bits 16 to 23 and 0 in bits 8
    // to 15. The top and low bytes are left to vary.
    const int32_t nTypeAndMaker = (255 << 16) | 0;
    // 100 top values times 256 low values are 25600 IDs, of which the loop takes 25599. Random
    // draws alone would be unlikely to hit the gap soon, so the search has to end reliably in a
    // nearly full range.
    for (int32_t nTop = 1; nTop <= 100; ++nTop)
    {
        for (int32_t nLow = 0; nLow < 256; ++nLow)
        {
            // Leaves one ID free, 0x32FF0007.
            if (nTop == 50 && nLow == 7)
                continue;
            probe.m_nMatID = (nTop << 24) | nTypeAndMaker | nLow;
            AddEntry(lib, probe);
        }
    }
    lib.addCopyMaterial(1);
    // The copy has to end up in the gap, whatever the seed draws first.
    EXPECT_EQ(lib.curMatID(), (50 << 24) | nTypeAndMaker | 7);
    EXPECT_FALSE(lib.IsHaveSameID());
}

TEST_F(MaterialsTest, ModifyMatID)
{
    struct Case
    {
        int nValue;
        int nIDAfter;
        const char* szTrace;
    };
    // A new ID is passed as a negative number, so -196608 asks for 196608; 0 stands for itself,
    // and positive values are refused. 196608 is 3 x 65536 and is accepted, while 262144 is 4 x
    // 65536 and is refused with that 4 in the trace. INT32_MIN has no positive counterpart in 32
    // bits, so it must be refused before it is negated.
    const Case cases[] = {
        {0, 0, "modifyMatID() Modify material success! new ID: 0"},
        {-196608, 196608, "modifyMatID() Modify material success! new ID: -196608"},
        {-262144, 9, "modifyMatID() Modify material failed! vender Error: 4"},
        {-5, 9, "modifyMatID() Modify material failed! another material has the ID: 5"},
        {3, 9, "modifyMatID() Modify material failed!  mat locked or MatID>0,  ID: 3"},
        {INT32_MIN, 9, "modifyMatID() Modify material failed!  mat locked or MatID>0,  ID: "},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.nValue);
        Materials lib;
        AddEntry(lib, MakeMaterial(9, "Nine", "M"));
        AddEntry(lib, MakeMaterial(5, "Five", "M"));
        lib.selectMaterial(9);
        std::vector<int> changes;
        QObject::connect(&lib, &Materials::curMatIDChanged, [&](int n) { changes.push_back(n); });
        testing::internal::CaptureStdout();
        // Writes through the property, as QML would. No result comes back this way, so the trace,
        // the ID and the signal show what happened.
        lib.setProperty("curMatID", c.nValue);
        const std::string strOutput = testing::internal::GetCapturedStdout();
        EXPECT_EQ(CountLinesWith(strOutput, c.szTrace), 1) << strOutput;
        EXPECT_EQ(lib.curMatID(), c.nIDAfter);
        // The selection and the entry both hold the ID and have to change together, or the current
        // material could no longer be found.
        EXPECT_EQ(lib.m_MatList.front().material.m_nMatID, c.nIDAfter);
        // The signal carries the new positive ID, not the negative number passed in, and is absent
        // after a refusal.
        EXPECT_EQ(changes, c.nIDAfter == 9 ? std::vector<int>{} : std::vector<int>{c.nIDAfter});
    }

    // Its own ID again is no conflict; a locked material is refused.
    Materials lib;
    AddEntry(lib, MakeMaterial(9, "Nine", "M"));
    lib.selectMaterial(9);
    lib.modifyMatID(-9);
    EXPECT_EQ(lib.curMatID(), 9);
    AddEntry(lib, MakeMaterial(10, "Ten", "M", {}, kDigest));
    // The digest locks this material, so the free and otherwise valid ID 11 is refused.
    lib.selectMaterial(10);
    lib.modifyMatID(-11);
    EXPECT_EQ(lib.curMatID(), 10);
}

TEST_F(MaterialsTest, IsHaveSameIDTracesTheFirstRepeat)
{
    Materials lib;
    AddEntry(lib, MakeMaterial(1, "A", "M"));
    AddEntry(lib, MakeMaterial(2, "B", "M"));
    EXPECT_FALSE(lib.IsHaveSameID());
    // C repeats the ID of A and D that of B, so there are two repeats to find.
    AddEntry(lib, MakeMaterial(1, "C", "M"));
    AddEntry(lib, MakeMaterial(2, "D", "M"));
    testing::internal::CaptureStdout();
    EXPECT_TRUE(lib.IsHaveSameID());
    const std::string strOutput = testing::internal::GetCapturedStdout();
    // Compared as a whole: the search stops at C, the later entry of the first pair, and a further
    // report for D would fail here.
    EXPECT_EQ(strOutput,
              "IsHaveSameID() Error:-1   There are same Material ID in the materials, "
              "Mat name: C  ID:1\n");
    // The check only reports; the repeated IDs stay in the list as they were.
    EXPECT_EQ(EntryWithName(lib, "D")->material.m_nMatID, 2);
}
