// The configuration store: loading, the list, copying, importing, deleting,
// versions, the material choices and the keys it takes.

#include <gtest/gtest.h>

#include <QMetaMethod>
#include <QVariantMap>
#include <filesystem>

#include "foundation/cfutility.h"
#include "tests/Tools/settings_fixture.h"
#include "tests/support/decimal_comma_locale.h"

namespace fs = std::filesystem;

namespace
{
// Has to match, character for character, the condition text that the recorder m_asserts stores,
// because Count looks the asserts up by this string.
constexpr const char* kNotStored = "m_Configs.find(cfgKey)!=m_Configs.end()";

// Each test gets its own store and a fresh data folder. InitConfig is not called in SetUp, since
// it reads the folder: a test first writes the files it wants found and then calls it. Checks go
// both ways, through the store's trees in memory and through the files on disk.
class ConfigStoreTest : public SettingsTest
{
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        UseFreshDataFolder();
    }

    // Holds only while the data folder is "Data" below m_dir. A test that moves the folder with
    // PointDataAt has to build its own paths.
    std::string DataFile(const std::string& strName) const { return m_dir.File("Data/" + strName); }
    // The shipped default with another description, as a user's file.
    void WriteUserConf(const std::string& strKey, const std::string& strDesc) const
    {
        // A configuration's description is the Tip of the tree's first root item, so only that
        // changes and every parameter keeps its default value. A failed ASSERT_TRUE in here leaves
        // this helper, not the calling test.
        CParamTree tree = ShippedDefault();
        tree.m_Root.begin()->second.Tip = strDesc;
        ASSERT_TRUE(WriteConf(DataFile(strKey + ".conf"), tree));
    }
    static std::vector<std::string> Names(const QVariantList& list)
    {
        std::vector<std::string> names;
        for (const QVariant& entry : list)
            names.push_back(entry.toMap().value("name").toString().toStdString());
        return names;
    }
    // Returns every marked name instead of the first, so comparing the result with a one-element
    // vector also proves that no second entry is marked.
    static std::vector<std::string> Current(const QVariantList& list)
    {
        std::vector<std::string> names;
        for (const QVariant& entry : list)
        {
            const QVariantMap map = entry.toMap();
            if (map.value("bCur").toInt() == 1)
                names.push_back(map.value("name").toString().toStdString());
        }
        return names;
    }

    ConfigManager m_store;
};
}  // namespace

TEST_F(ConfigStoreTest, AFreshInstallationHoldsOnlyTheDefault)
{
    // Before InitConfig the store lists nothing, not even the default.
    EXPECT_TRUE(m_store.GetGenConfigList().isEmpty());
    m_store.InitConfig();

    const QVariantList list = m_store.GetGenConfigList();
    ASSERT_EQ(list.size(), 1);
    const QVariantMap entry = list.front().toMap();
    EXPECT_EQ(entry.value("name").toString(), "default");
    EXPECT_EQ(entry.value("desc").toString(), "Default settings of Halvard printers");
    // An integer, not a boolean.
    EXPECT_EQ(entry.value("bCur").userType(), QMetaType::Int);
    EXPECT_EQ(entry.value("bCur").toInt(), 1);
    EXPECT_EQ(entry.value("ver").toInt(), 1);
    // QVariantMap returns its keys sorted, so this literal has to stay in alphabetical order. It
    // also fails when an entry gains a further key.
    EXPECT_EQ(entry.keys(), (QStringList{"bCur", "desc", "name", "ver"}));

    EXPECT_EQ(m_store.GetCurGeneralKey(), "default");
    EXPECT_TRUE(m_store.IsCurGeneralConfig());
    const std::string strDefault = ConfText(m_store.m_DefaultConfig);
    // After InitConfig the general, base and cancel trees all hold the default's content, so there
    // is no difference to show and a cancel would change nothing.
    EXPECT_EQ(ConfText(m_store.GetGeneralConfig()), strDefault);
    EXPECT_EQ(ConfText(m_store.GetBaseConfig()), strDefault);
    EXPECT_EQ(ConfText(m_store.m_CancelConfig), strDefault);
    // Nothing is written until something is saved.
    EXPECT_TRUE(FileNames(m_dir.File("Data")).empty());
    EXPECT_TRUE(m_prompts.prompts.empty());
}

TEST_F(ConfigStoreTest, ADefaultFileInDataIsTheDefaultAndCannotBeDeleted)
{
    // Written before InitConfig, so that the file in the data folder is taken in place of the
    // shipped default. The refused deletion must then leave both the stored entry and this file.
    WriteUserConf("default", "my own default");
    m_store.InitConfig();
    EXPECT_EQ(m_store.GetCfgDesc("default"), "my own default");
    EXPECT_EQ(m_store.DeleteConfig("default"), kConfigRefused);
    EXPECT_EQ(m_store.m_Configs.count("default"), 1u);
    EXPECT_TRUE(fs::exists(DataFile("default.conf")));
}

TEST_F(ConfigStoreTest, TheListIsInKeyOrderAndMarksTheCurrentOne)
{
    WriteUserConf("fast", "quick prints");
    WriteUserConf("Abc", "letters");
    m_store.InitConfig();
    QVariantList list = m_store.GetGenConfigList();
    // Upper-case letters sort before lower-case ones, which puts "Abc" ahead of "default". The
    // index 2 used below for "fast" relies on this order.
    EXPECT_EQ(Names(list), (std::vector<std::string>{"Abc", "default", "fast"}));
    EXPECT_EQ(Current(list), std::vector<std::string>{"default"});
    EXPECT_EQ(list.at(2).toMap().value("desc").toString(), "quick prints");

    // Selecting a general configuration moves the mark and the current key at once, but does not
    // touch the base tree.
    EXPECT_EQ(m_store.SetGeneralConfig("fast"), kConfigOk);
    list = m_store.GetGenConfigList();
    EXPECT_EQ(Current(list), std::vector<std::string>{"fast"});
    EXPECT_EQ(m_store.GetCurGeneralKey(), "fast");
    // The edit selection and its trees stay until SetCurConfig.
    EXPECT_EQ(m_store.GetBaseConfig().m_Root.begin()->second.Tip,
              "Default settings of Halvard printers");
}

TEST_F(ConfigStoreTest, ManyFilesAreAllReadUnderTheirOwnKeys)
{
    std::vector<std::string> expected;
    for (int i = 0; i < 24; ++i)
    {
        // Starting at 100 gives every number three digits, so the order of the strings is the
        // order of the loop. "cfg 123" still sorts before "default", which is why the default is
        // appended last.
        const std::string strKey = "cfg " + std::to_string(100 + i);
        WriteUserConf(strKey, "description " + strKey);
        expected.push_back(strKey);
    }
    expected.push_back("default");
    m_store.InitConfig();
    const QVariantList list = m_store.GetGenConfigList();
    EXPECT_EQ(Names(list), expected);
    // Stops one short of the end, because the last expected name is the default, whose description
    // does not follow the pattern.
    for (size_t i = 0; i + 1 < expected.size(); ++i)
        EXPECT_EQ(m_store.GetCfgDesc(expected[i]), "description " + expected[i]);
}

TEST_F(ConfigStoreTest, FilesThatHoldNoConfigurationAreNamedAndKept)
{
    const std::string strText = ReadWholeFile((ShippedExeData() + "/default.conf").toStdString());
    // Three ways to hold no configuration: an object without content, text that breaks off half
    // way, and no bytes at all. The rows are not in name order, while the warnings checked below
    // are.
    const struct
    {
        const char* szName;
        std::string strBytes;
    } cases[] = {
        {"empty.conf", "{}"},
        {"cut.conf", strText.substr(0, strText.size() / 2)},
        {"blank.conf", ""},
    };
    for (const auto& c : cases)
        ASSERT_TRUE(WriteWholeFile(DataFile(c.szName), c.strBytes));
    // Does not end in ".conf", so it must be passed over without a warning. The count of three
    // below would show one.
    ASSERT_TRUE(WriteWholeFile(DataFile("notes.txt"), "not a configuration"));

    testing::internal::CaptureStdout();
    m_store.InitConfig();
    testing::internal::GetCapturedStdout();

    EXPECT_EQ(Names(m_store.GetGenConfigList()), std::vector<std::string>{"default"});
    // One warning per file, in name order, each naming its file.
    const std::vector<QString> warnings = PromptsAt(kPromptWarning);
    ASSERT_EQ(warnings.size(), 3u);
    EXPECT_EQ(warnings[0],
              QString::fromStdString("Can't load config file:" + DataFile("blank.conf")));
    EXPECT_EQ(warnings[1],
              QString::fromStdString("Can't load config file:" + DataFile("cut.conf")));
    EXPECT_EQ(warnings[2],
              QString::fromStdString("Can't load config file:" + DataFile("empty.conf")));
    for (const auto& c : cases)
        EXPECT_EQ(ReadWholeFile(DataFile(c.szName)), c.strBytes) << c.szName;
}

TEST_F(ConfigStoreTest, ImportingAFileThatDoesNotReadChangesNothing)
{
    const std::string strText = ReadWholeFile((ShippedExeData() + "/default.conf").toStdString());
    const std::string strCut = m_dir.File("cut.conf");
    // The cut file lies beside the data folder, not in it, so InitConfig does not meet it and only
    // the import tries to read it.
    ASSERT_TRUE(WriteWholeFile(strCut, strText.substr(0, strText.size() - 40)));
    m_store.InitConfig();

    testing::internal::CaptureStdout();
    EXPECT_EQ(m_store.ImportConfig("cut", "imported", QString::fromStdString(strCut)),
              kConfigRefused);
    // A folder is no file either.
    EXPECT_EQ(m_store.ImportConfig("dir", "imported", QString::fromStdString(m_dir.Path())),
              kConfigRefused);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(Names(m_store.GetGenConfigList()), std::vector<std::string>{"default"});
    EXPECT_TRUE(FileNames(m_dir.File("Data")).empty());
}

TEST_F(ConfigStoreTest, ImportingStoresUnderTheNewKeyAndSaves)
{
    const std::string strSource = m_dir.File("elsewhere.conf");
    ASSERT_TRUE(WriteConf(strSource, ShippedDefault()));
    m_store.InitConfig();
    EXPECT_EQ(m_store.ImportConfig("brought", "from a friend", QString::fromStdString(strSource)),
              kConfigOk);
    EXPECT_EQ(m_store.GetCfgDesc("brought"), "from a friend");
    CParamTree saved;
    // Reads the file back instead of relying on the stored tree. Equal text shows that the new
    // description was set before the file was written.
    EXPECT_EQ(ConfigManager::ReadCfgFile(saved, QString::fromStdString(DataFile("brought.conf"))),
              kConfigOk);
    EXPECT_EQ(ConfText(saved), ConfText(m_store.m_Configs["brought"]));
}

TEST_F(ConfigStoreTest, CopyingOrImportingOntoAStoredKeyLeavesItsFile)
{
    m_store.InitConfig();
    EXPECT_EQ(m_store.CopyConfig("default", "mine", "my copy"), kConfigOk);
    // Kept byte for byte, so that the refused calls below can be shown to have left the file as it
    // was.
    const std::string strMine = ReadWholeFile(DataFile("mine.conf"));
    ASSERT_FALSE(strMine.empty());
    EXPECT_EQ(m_store.GetCfgDesc("mine"), "my copy");

    const std::string strOther = m_dir.File("other.conf");
    ASSERT_TRUE(WriteConf(strOther, ShippedDefault()));
    // A target key that is in use gives kConfigKeyTaken, for copies and imports alike. A source
    // that is not stored gives kConfigRefused, and its target "fresh" must not turn up in the
    // list.
    EXPECT_EQ(m_store.CopyConfig("default", "mine", "again"), kConfigKeyTaken);
    EXPECT_EQ(m_store.ImportConfig("mine", "again", QString::fromStdString(strOther)),
              kConfigKeyTaken);
    EXPECT_EQ(m_store.CopyConfig("nowhere", "fresh", "from nothing"), kConfigRefused);
    EXPECT_EQ(ReadWholeFile(DataFile("mine.conf")), strMine);
    EXPECT_EQ(m_store.GetCfgDesc("mine"), "my copy");
    EXPECT_EQ(Names(m_store.GetGenConfigList()), (std::vector<std::string>{"default", "mine"}));
}

TEST_F(ConfigStoreTest, AnOlderVersionIsRebuiltFromTheDefault)
{
    CParamTree old = ShippedDefault();
    // A reference into the tree, so changing top also changes what WriteConf writes. The same tree
    // is saved twice, with version 0 and then with version 1, and the two files differ in nothing
    // else.
    ParamItem& top = old.m_Root.begin()->second;
    top.Ver = 0;
    top.Tip = "from last year";
    ASSERT_TRUE(old.SetIntValue("Top Layers", 7));
    old.FindItem("Top Layers")->Tip = "an old tip";
    ASSERT_TRUE(WriteConf(DataFile("old.conf"), old));
    // The same version is taken as it is.
    top.Ver = 1;
    ASSERT_TRUE(WriteConf(DataFile("same.conf"), old));
    m_store.InitConfig();

    // Once "old" is selected, its value 7 and its description have been carried over, while the
    // version and the parameter's tip come from the default. The file on disk holds the rebuilt
    // tree as well.
    EXPECT_EQ(m_store.SetGeneralConfig("old"), kConfigOk);
    EXPECT_EQ(m_store.GetCfgVer("old"), 1);
    EXPECT_EQ(m_store.GetCfgDesc("old"), "from last year");
    CParamTree& upgraded = m_store.m_Configs["old"];
    EXPECT_EQ(upgraded.GetIntValue("Top Layers", 0), 7);
    EXPECT_EQ(upgraded.FindItem("Top Layers")->Tip, "Solid layers under a top surface");
    CParamTree written;
    ASSERT_EQ(ConfigManager::ReadCfgFile(written, QString::fromStdString(DataFile("old.conf"))),
              kConfigOk);
    EXPECT_EQ(ConfText(written), ConfText(upgraded));
    // Rebuilt once: it now has the default's version, so choosing it again
    // neither rebuilds nor writes it.
    EXPECT_EQ(m_store.GetGenConfigList().at(1).toMap().value("ver").toInt(), 1);
    // With the file gone, a second write would show as the file coming back. Selecting the default
    // in between makes the next choice of "old" a real change of selection.
    fs::remove(DataFile("old.conf"));
    ASSERT_EQ(m_store.SetGeneralConfig("default"), kConfigOk);
    ASSERT_EQ(m_store.SetGeneralConfig("old"), kConfigOk);
    EXPECT_FALSE(fs::exists(DataFile("old.conf")));

    const std::string strSame = ReadWholeFile(DataFile("same.conf"));
    EXPECT_EQ(m_store.SetGeneralConfig("same"), kConfigOk);
    // The old tip is the sign that no rebuild took place, as a rebuild would have put the
    // default's tip here.
    EXPECT_EQ(m_store.m_Configs["same"].FindItem("Top Layers")->Tip, "an old tip");
    EXPECT_EQ(ReadWholeFile(DataFile("same.conf")), strSame);
}

TEST_F(ConfigStoreTest, AKeyWithoutFileBecomesACopyOfTheDefault)
{
    m_store.InitConfig();
    // Choosing a key that is not stored succeeds and makes an entry in memory only. No file
    // appears until something saves it.
    EXPECT_EQ(m_store.SetGeneralConfig("brand new"), kConfigOk);
    EXPECT_EQ(ConfText(m_store.GetGeneralConfig()), ConfText(m_store.m_DefaultConfig));
    EXPECT_FALSE(fs::exists(DataFile("brand new.conf")));
}

TEST_F(ConfigStoreTest, DeletingTheCurrentOneMakesTheDefaultCurrent)
{
    m_store.InitConfig();
    ASSERT_EQ(m_store.CopyConfig("default", "mine", "mine for now"), kConfigOk);
    ASSERT_EQ(m_store.SetGeneralConfig("mine"), kConfigOk);
    // Makes base and cancel follow "mine". Without this they would still hold the default's
    // content, and the checks after the deletion could not tell whether it had touched them.
    m_store.SetCurConfig(-1, -1);
    const std::string strBase = ConfText(m_store.GetBaseConfig());
    const std::string strCancel = ConfText(m_store.m_CancelConfig);
    ASSERT_TRUE(fs::exists(DataFile("mine.conf")));

    EXPECT_EQ(m_store.DeleteConfig("mine"), kConfigOk);
    EXPECT_EQ(m_store.GetCurGeneralKey(), "default");
    EXPECT_FALSE(fs::exists(DataFile("mine.conf")));
    EXPECT_EQ(Names(m_store.GetGenConfigList()), std::vector<std::string>{"default"});
    EXPECT_EQ(ConfText(m_store.GetBaseConfig()), strBase);
    EXPECT_EQ(ConfText(m_store.m_CancelConfig), strCancel);
    // The deleted configuration's description is still in the base: deletion switches the general
    // key but leaves the edit selection's trees alone.
    EXPECT_EQ(m_store.GetBaseConfig().m_Root.begin()->second.Tip, "mine for now");
    EXPECT_EQ(m_store.DeleteConfig("mine"), kConfigRefused);
}

TEST_F(ConfigStoreTest, MaterialChoicesFollowTheMaterialSet)
{
    CParamTree tree = ShippedDefault();
    // These pointers lead into the tree and are read again after UpdateMatLists, which therefore
    // has to change the items in place.
    ParamItem* pNames = tree.FindItem("Mat Name");
    ParamItem* pE1 = tree.FindItem("E1 Mat");
    ParamItem* pE2 = tree.FindItem("E2 Mat");
    ParamItem* pE3 = tree.FindItem("E3 Mat");
    ASSERT_TRUE(pNames && pE1 && pE2 && pE3);
    pNames->strValues = {"ABS", "PLA", "PETG"};
    pE1->strValues = {"PLA", "ABS"};
    pE1->nValues = {0};  // "PLA"
    pE2->strValues = {"PLA", "ABS", "Wood"};
    pE2->nValues = {2};  // "Wood", which the set no longer has
    pE3->strValues = {"PLA"};
    pE3->nValues = {4};  // past its choices: no current text

    // The choice is kept by its text, not by its index. E1 stood at 0, "PLA", which is at 1 in the
    // new list, so it becomes 1. E2's "Wood" is not in the new list, so it becomes -1. E3 has
    // index 4 with a single choice, hence no text to look up, and keeps both its list and its
    // index.
    ConfigManager::UpdateMatLists(tree);
    EXPECT_EQ(pE1->strValues, pNames->strValues);
    EXPECT_EQ(pE1->nValues.front(), 1);
    EXPECT_EQ(pE2->strValues, pNames->strValues);
    EXPECT_EQ(pE2->nValues.front(), -1);
    EXPECT_EQ(pE3->strValues, std::vector<std::string>{"PLA"});
    EXPECT_EQ(pE3->nValues.front(), 4);

    // Without material names nothing changes.
    pNames->strValues.clear();
    // A marker that no material set above contains. It would vanish if the empty set were copied
    // over the choices.
    pE1->strValues = {"X"};
    ConfigManager::UpdateMatLists(tree);
    EXPECT_EQ(pE1->strValues, std::vector<std::string>{"X"});
}

TEST_F(ConfigStoreTest, DescriptionAndVersionOfKeysNotStoredAddNothing)
{
    m_store.InitConfig();
    m_store.SetCfgDesc("absent", "text");
    EXPECT_EQ(m_store.GetCfgDesc("absent"), "");
    EXPECT_EQ(m_store.GetCfgVer("absent"), -1);
    EXPECT_EQ(m_store.ExportConfig("absent", QString::fromStdString(m_dir.File("out.conf"))),
              kConfigRefused);
    // One record for each of the four calls above that name the absent key.
    EXPECT_EQ(m_asserts.Count(kNotStored), 4);
    m_asserts.Clear();
    // Looking up an absent key must not create it, as the subscript operator of a map would.
    EXPECT_EQ(m_store.m_Configs.size(), 1u);
    EXPECT_FALSE(fs::exists(m_dir.File("out.conf")));

    // A tree without sections has no description to take.
    m_store.m_Configs["bare"];
    m_store.SetCfgDesc("bare", "text");
    EXPECT_TRUE(m_store.m_Configs["bare"].m_Root.empty());
    EXPECT_EQ(m_store.GetCfgDesc("bare"), "");
    EXPECT_EQ(m_store.GetCfgVer("bare"), -1);
    // "bare" sorts before "default", so it is the first entry. An entry without sections is still
    // listed, with version -1 and an empty description.
    const QVariantMap bare = m_store.GetGenConfigList().front().toMap();
    EXPECT_EQ(bare.value("name").toString(), "bare");
    EXPECT_EQ(bare.value("ver").toInt(), -1);
    EXPECT_EQ(bare.value("desc").toString(), "");
}

TEST_F(ConfigStoreTest, ExportsWriteWhereTheyAreTold)
{
    FakeDocument document(m_store);
    // The store gets entity and sub-configuration trees from this document, so it has to be in
    // place before an entity is selected below.
    SettingsSeams::Instance().pDocument = &document;
    m_store.InitConfig();
    const QString strOut = QString::fromStdString(m_dir.File("exported.conf"));
    EXPECT_EQ(m_store.ExportConfig("default", strOut), kConfigOk);
    EXPECT_EQ(ReadWholeFile(strOut.toStdString()), ConfText(m_store.m_Configs["default"]));

    // An empty name saves the general configuration to its own file...
    EXPECT_EQ(m_store.ExportCurConfig(QString()), kConfigOk);
    EXPECT_TRUE(fs::exists(DataFile("default.conf")));
    fs::remove(DataFile("default.conf"));
    // ... and an entity's nowhere.
    m_store.SetCurConfig(3, -1);
    // Reports success although nothing is written. The default's file was removed just before, so
    // an empty folder proves it.
    EXPECT_EQ(m_store.ExportCurConfig(QString()), kConfigOk);
    EXPECT_TRUE(FileNames(m_dir.File("Data")).empty());
    const QString strEntity = QString::fromStdString(m_dir.File("entity.conf"));
    EXPECT_EQ(m_store.ExportCurConfig(strEntity), kConfigOk);
    EXPECT_EQ(ReadWholeFile(strEntity.toStdString()), ConfText(document.entities[3]));
    // Into a folder that does not exist nothing can be written.
    EXPECT_EQ(m_store.ExportConfig("default", QString::fromStdString(m_dir.File("no/such.conf"))),
              kConfigRefused);
}

TEST_F(ConfigStoreTest, TheEditSelectionPicksTheTreeAndItsBase)
{
    FakeDocument document(m_store);
    SettingsSeams::Instance().pDocument = &document;
    m_store.InitConfig();
    // Sets the general configuration apart from the entity's 9 further down, so that the value
    // read from the base tells which tree it came from.
    ASSERT_TRUE(m_store.GetGeneralConfig().SetIntValue("Top Layers", 5));
    // A negative entity selects the general configuration whatever the sub index is. With an
    // entity of 0 or more, a negative sub index selects the entity itself, and 0 is already a
    // valid sub-configuration.
    const struct
    {
        int nEntity;
        int nSub;
        bool bGeneral;
        bool bSub;
    } cases[] = {
        {-1, -1, true, false}, {-1, 2, true, false}, {-5, 7, true, false},
        {4, -1, false, false}, {4, 0, false, true},  {4, 3, false, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.nEntity) + "," + std::to_string(c.nSub));
        m_store.SetCurConfig(c.nEntity, c.nSub);
        EXPECT_EQ(m_store.IsCurGeneralConfig(), c.bGeneral);
        EXPECT_EQ(m_store.IsCurSubConfig(), c.bSub);
        // Compared by address below: edits have to reach the very tree that the store or the
        // document owns, not a copy. The cancel tree, in contrast, is compared by content.
        CParamTree& current = m_store.GetCurConfig();
        if (c.bGeneral)
            EXPECT_EQ(&current, &m_store.GetGeneralConfig());
        else if (c.bSub)
            EXPECT_EQ(&current, &document.subs[std::make_pair(c.nEntity, c.nSub)]);
        else
            EXPECT_EQ(&current, &document.entities[c.nEntity]);
        EXPECT_EQ(ConfText(m_store.m_CancelConfig), ConfText(current));
    }
    // A sub-configuration is compared with its entity's configuration.
    ASSERT_TRUE(document.entities[4].SetIntValue("Top Layers", 9));
    m_store.SetCurConfig(4, 1);
    EXPECT_EQ(m_store.GetBaseConfig().GetIntValue("Top Layers", 0), 9);
    m_store.SetCurConfig(4, -1);
    EXPECT_EQ(m_store.GetBaseConfig().GetIntValue("Top Layers", 0), 5);

    // Saving makes the edited state the new base and cancel; a cancel returns
    // to it.
    CParamTree& entity = m_store.GetCurConfig();
    ASSERT_TRUE(entity.SetIntValue("Top Layers", 11));
    // Takes the 11 as the saved state. The 12 set afterwards is never saved, so the cancel drops
    // it and both trees read 11.
    m_store.UpdateBaseCancelByCurrent();
    ASSERT_TRUE(entity.SetIntValue("Top Layers", 12));
    m_store.ResetCurrentByCancel();
    EXPECT_EQ(m_store.GetCurConfig().GetIntValue("Top Layers", 0), 11);
    EXPECT_EQ(m_store.GetBaseConfig().GetIntValue("Top Layers", 0), 11);
}

TEST_F(ConfigStoreTest, KeysThatNameNoPlainFileInDataAreRefused)
{
    // The store's folder sits one level down, with a configuration beside
    // it that a key climbing out of "Data" would reach.
    const std::string strRoot = m_dir.File("root");
    const std::string strData = strRoot + "/Data";
    fs::create_directories(strData + "/a");
    // Comes before InitConfig, which reads the folder that is set at that time.
    PointDataAt(strData);
    CParamTree outside = ShippedDefault();
    outside.m_Root.begin()->second.Tip = "outside";
    ASSERT_TRUE(WriteConf(strRoot + "/x.conf", outside));
    // Gives the key "a/b" a real file to reach, so its refusal does not merely come from a missing
    // file.
    ASSERT_TRUE(WriteConf(strData + "/a/b.conf", outside));
    const std::string strSource = m_dir.File("source.conf");
    ASSERT_TRUE(WriteConf(strSource, ShippedDefault()));
    const std::string strExport = m_dir.File("export.conf");
    m_store.InitConfig();
    // Taken after InitConfig, so a difference at the end can only come from the calls made with
    // the keys below.
    const std::vector<std::string> rootBefore = FileNames(strRoot);
    const std::string strOutside = ReadWholeFile(strRoot + "/x.conf");

    // Covers the empty key, both kinds of slash, a leading dot, a control character and the length
    // limit: 200 characters are accepted, 201 are not.
    const struct
    {
        std::string strKey;
        bool bAccepted;
    } cases[] = {
        {"ok name", true},
        {"Abc", true},
        {"", false},
        {"..", false},
        {"a/b", false},
        {"../x", false},
        {"a\\b", false},
        {".x", false},
        {"line\nfeed", false},
        {std::string(201, 'k'), false},
        {std::string(200, 'k'), true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.strKey);
        EXPECT_EQ(ConfigManager::IsValidConfigKey(c.strKey), c.bAccepted);
        testing::internal::CaptureStdout();
        // The order matters for accepted keys. The copy creates the entry that save, export and
        // select then use, the first deletion frees the key for the import, and the second removes
        // what was imported. Each round so ends with the default alone, ready for the next key.
        const int nCopy = m_store.CopyConfig("default", c.strKey, "copied");
        const int nSave = m_store.SaveConfig(c.strKey);
        const int nExport = m_store.ExportConfig(c.strKey, QString::fromStdString(strExport));
        const int nSelect = m_store.SetGeneralConfig(StdStrToQStr(c.strKey));
        // Read before the switch back to the default, which would hide what the selection did.
        const std::string strSelected = m_store.GetCurGeneralKey();
        ASSERT_EQ(m_store.SetGeneralConfig("default"), kConfigOk);
        const int nDelete = m_store.DeleteConfig(c.strKey);
        const int nImport =
            m_store.ImportConfig(c.strKey, "imported", QString::fromStdString(strSource));
        const int nDeleteAgain = m_store.DeleteConfig(c.strKey);
        const std::string strOutput = testing::internal::GetCapturedStdout();
        const int nExpected = c.bAccepted ? kConfigOk : kConfigRefused;
        EXPECT_EQ(nCopy, nExpected);
        EXPECT_EQ(nSave, nExpected);
        EXPECT_EQ(nExport, nExpected);
        EXPECT_EQ(nSelect, nExpected);
        EXPECT_EQ(strSelected, c.bAccepted ? c.strKey : "default");
        EXPECT_EQ(nDelete, nExpected);
        EXPECT_EQ(nImport, nExpected);
        EXPECT_EQ(nDeleteAgain, nExpected);
        // Seven calls take the key while output is captured: copy, save, export, select, import
        // and two deletions. Each refusal prints one line. The IsValidConfigKey check runs before
        // the capture and is not counted.
        EXPECT_EQ(CountLinesWith(strOutput, "Refused configuration name"), c.bAccepted ? 0 : 7);
        EXPECT_EQ(m_store.m_Configs.size(), 1u);
        fs::remove(strExport);
    }
    EXPECT_EQ(FileNames(strRoot), rootBefore);
    EXPECT_EQ(FileNames(strData), std::vector<std::string>{"a"});
    EXPECT_EQ(FileNames(strData + "/a"), std::vector<std::string>{"b.conf"});
    EXPECT_EQ(ReadWholeFile(strRoot + "/x.conf"), strOutside);
    // A bad key is turned away before any lookup that would raise the assert for keys not stored.
    EXPECT_EQ(m_asserts.Total(), 0);
}

TEST_F(ConfigStoreTest, NumbersSurviveADecimalCommaLocale)
{
    m_store.InitConfig();
    // Needs a fraction: a number cut off at the decimal mark would come back as 27. The value 27.5
    // is exact in binary, so the comparison allows for no rounding in the text.
    ASSERT_TRUE(m_store.GetGeneralConfig().SetDoubleValue("Level Angle", 27.5));
    {
        HV_USE_DECIMAL_COMMA_LOCALE(locale);
        ASSERT_EQ(m_store.CopyConfig("default", "comma", "written under a comma"), kConfigOk);
        // A second store has to take the value from the file, so both the writing and the reading
        // happen while the comma locale is in force.
        ConfigManager reread;
        reread.InitConfig();
        EXPECT_DOUBLE_EQ(reread.m_Configs["comma"].GetDoubleValue("Level Angle", 0.0), 27.5);
    }
}

TEST(ConfigManagerMeta, TwentyTwoSlotsInOrderAndNothingElse)
{
    const QMetaObject& meta = ConfigManager::staticMetaObject;
    // The meta-object lists slots in the order of their declaration, so adding, removing or moving
    // one in the class means changing this table, the count of 22 and the indices used further
    // down.
    const char* const expected[] = {
        "InitConfig()",
        "SetCurConfig(int,int)",
        "GetCurConfig()",
        "GetBaseConfig()",
        "SetGeneralConfig(QString)",
        "GetGeneralConfig()",
        "GetCurGeneralKey()",
        "UpdateBaseCancelByCurrent()",
        "ResetCurrentByCancel()",
        "ResetConfig()",
        "ExportCurConfig(QString)",
        "SaveCurGeneralCfg()",
        "IsCurGeneralConfig()",
        "IsCurSubConfig()",
        "CopyConfig(std::string,std::string,std::string)",
        "DeleteConfig(std::string)",
        "ImportConfig(std::string,std::string,QString)",
        "ExportConfig(std::string,QString)",
        "SetCfgDesc(std::string,std::string)",
        "GetCfgDesc(std::string)",
        "GetCfgVer(std::string)",
        "GetGenConfigList()",
    };
    // methodOffset skips the methods inherited from the base class. This has to be an ASSERT,
    // because the loop below reads 22 methods and 22 table rows by index.
    ASSERT_EQ(meta.methodCount() - meta.methodOffset(), 22);
    // Equal numbers mean that the class adds no property of its own to the inherited ones.
    EXPECT_EQ(meta.propertyCount(), meta.propertyOffset());
    for (int i = 0; i < 22; ++i)
    {
        const QMetaMethod method = meta.method(meta.methodOffset() + i);
        EXPECT_EQ(method.methodType(), QMetaMethod::Slot) << i;
        EXPECT_EQ(method.methodSignature().toStdString(), expected[i]) << i;
    }
    // The trees are handed out by reference, which the meta-object does not
    // carry: those slots have no result there.
    for (int i : {2, 3, 5})
        EXPECT_EQ(meta.method(meta.methodOffset() + i).returnType(), QMetaType::Void) << i;
    // Index 9 is ResetConfig and index 21 is GetGenConfigList. These return by value, so their
    // result types are present in the meta-object.
    EXPECT_EQ(meta.method(meta.methodOffset() + 9).returnType(), QMetaType::Int);
    EXPECT_EQ(meta.method(meta.methodOffset() + 21).returnType(), QMetaType::QVariantList);
}
