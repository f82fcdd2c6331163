/*
 * Gives each material library test a private home folder, application identity and translation
 * table, and puts the process back afterwards. SetUp saves the old environment before it changes
 * it, and TearDown undoes the changes from those saved members. The free functions build on one
 * another: MakeSet feeds MakeMaterial, whose result goes into a library through AddEntry or
 * becomes file text through JsonOf, FmdLine and FmdFile. SignalLog and CountLinesWith then turn
 * signals and captured output into values that a test can compare.
 */
#include "tests/Tools/materials_fixture.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <filesystem>
#include <sstream>

#include "foundation/cfutility.h"

void MaterialsTest::SetUp()
{
    // Qt's test-mode folders live under the home folder: a temporary one keeps
    // the tests apart from each other and from the user's own.
    m_bHadHome = qEnvironmentVariableIsSet("HOME");
    // An unset variable and an empty one both read as an empty array here, so the flag above is
    // what tells TearDown which of the two to restore.
    m_oldHome = qgetenv("HOME");
    std::filesystem::create_directories(m_dir.File("home"));
    qputenv("HOME", QByteArray::fromStdString(m_dir.File("home")));
    QStandardPaths::setTestModeEnabled(true);
    m_oldOrganization = QCoreApplication::organizationName();
    m_oldApplication = QCoreApplication::applicationName();
    QCoreApplication::setOrganizationName(QStringLiteral("Halvard"));
    QCoreApplication::setApplicationName(QStringLiteral("Zeno Studio"));
    // WriteTranslation puts its files here and does not create the folder itself.
    std::filesystem::create_directories(m_dir.File("app/Lang"));
    m_pLang = std::make_unique<TLanguage>(QString::fromStdString(m_dir.File("app")),
                                          QString::fromStdString(m_dir.File("lang")));
}

void MaterialsTest::TearDown()
{
    // The table goes first, while the temporary home and the test's names still apply.
    m_pLang.reset();
    QCoreApplication::setOrganizationName(m_oldOrganization);
    QCoreApplication::setApplicationName(m_oldApplication);
    QStandardPaths::setTestModeEnabled(false);
    if (m_bHadHome)
        qputenv("HOME", m_oldHome);
    else
        qunsetenv("HOME");
    // Tests that expect reports check and clear them.
    EXPECT_EQ(m_asserts.Total(), 0);
}

void MaterialsTest::WriteTranslation(const std::string& strCode, const std::string& strJson) const
{
    // A failed ASSERT leaves this helper only; the calling test runs on without the file.
    ASSERT_TRUE(WriteWholeFile(m_dir.File("app/Lang/local_" + strCode + ".json"), strJson));
}

std::string MaterialsTest::MakeDataFolder(const Materials& lib) const
{
    const std::string strPath = lib.m_strDataPath.toStdString();
    std::filesystem::create_directories(strPath);
    return strPath;
}

PrintSet MakeSet(int32_t nType, float fNozzle, float fThick, int32_t nQuality)
{
    PrintSet set;
    set.nPrinterType = nType;
    set.fNozzleDia = fNozzle;
    set.fLayerThick = fThick;
    set.nQuality = nQuality;
    return set;
}

CPrintMaterial MakeMaterial(int32_t nID, const std::string& strName, const std::string& strManu,
                            const std::vector<PrintSet>& sets, const std::string& strDigest)
{
    CPrintMaterial material;
    material.m_nMatID = nID;
    material.SetNameAndManu(strName, strManu);
    // A set that is not reported as appended, for instance because its key repeats an earlier one,
    // fails the test here instead of quietly giving a shorter list.
    for (const PrintSet& set : sets)
        EXPECT_EQ(material.AddPrintSet(set, nullptr), kPrintSetAppended);
    material.SetLockDigest(strDigest);
    return material;
}

void AddEntry(Materials& lib, const CPrintMaterial& material, bool bVendor)
{
    // The entry goes to the end of the list without a library method, so call order is list order
    // and a connected SignalLog records nothing.
    lib.m_MatList.push_back(MatEntry{bVendor, material});
}

std::string JsonOf(CPrintMaterial material)
{
    // Writing changes the material, which is why it is taken by value: the caller's object stays
    // as it was.
    std::string strText;
    EXPECT_EQ(material.WriteMaterialJson(strText), 0);
    return strText;
}

std::string FmdLine(const CPrintMaterial& material)
{
    // Hex digits hold no line feed, so a material fills exactly one line whatever its text
    // contains.
    return HexEncode(JsonOf(material));
}

std::string FmdFile(const std::vector<CPrintMaterial>& materials)
{
    std::string strFile;
    for (const CPrintMaterial& material : materials)
        strFile += FmdLine(material) + "\n";
    return strFile;
}

std::vector<CPrintMaterial> SampleMaterials()
{
    PrintSet fine = MakeSet(-1, 0.4f, 0.2f, 1);
    fine.fSpeed[0] = 25.0f;
    PrintSet zenoA = MakeSet(10102, 0.4f, 0.2f, 0);
    zenoA.nNozzleTemp = 215;
    CPrintMaterial pla =
        MakeMaterial(0x01FF0101, "PLA Basic", "Halvard", {MakeSet(-1, 0.4f, 0.2f, 0), fine, zenoA});
    pla.m_nPrintTemp = 205;
    CPrintMaterial abs = MakeMaterial(0x02FF0202, "ABS Pro", "Halvard",
                                      {MakeSet(-1, 0.4f, 0.25f, 0), MakeSet(-1, 0.6f, 0.3f, 0)});
    abs.m_fShrink[0] = 0.005f;
    abs.m_nStamp = 8000;
    // Shares its name with the first sample and differs in manufacturer, so a lookup by name alone
    // cannot tell them apart. It is the one sample with a lock digest.
    CPrintMaterial petg =
        MakeMaterial(0x03FF0303, "PLA Basic", "Other Maker", {MakeSet(10112, 0.4f, 0.15f, 2)},
                     "0123456789abcdef0123456789abcdef");
    return {pla, abs, petg};
}

SignalLog::SignalLog(Materials& lib)
{
// The lambda takes no arguments, which Qt allows for signals that carry some, so one macro serves
// both kinds. It captures this without a context object: the log has to stay in place for as long
// as the library emits.
#define HV_RECORD_SIGNAL(name) \
    QObject::connect(&lib, &Materials::name, [this] { names.push_back(#name); })
    HV_RECORD_SIGNAL(preItemAppended);
    HV_RECORD_SIGNAL(postItemAppended);
    HV_RECORD_SIGNAL(preItemRemoved);
    HV_RECORD_SIGNAL(postItemRemoved);
    HV_RECORD_SIGNAL(matChanged);
    HV_RECORD_SIGNAL(basicInfoChanged);
    HV_RECORD_SIGNAL(printSetsChanged);
    HV_RECORD_SIGNAL(printerChanged);
    HV_RECORD_SIGNAL(nozzleChanged);
    HV_RECORD_SIGNAL(layerThickChanged);
    HV_RECORD_SIGNAL(qualityChanged);
    HV_RECORD_SIGNAL(curMaterialChanged);
    HV_RECORD_SIGNAL(curPrinterChanged);
    HV_RECORD_SIGNAL(curNozzleChanged);
    HV_RECORD_SIGNAL(curLayerThickChanged);
    HV_RECORD_SIGNAL(curQualityChanged);
    HV_RECORD_SIGNAL(addSetPromptChanged);
    HV_RECORD_SIGNAL(removeSetPromptChanged);
    HV_RECORD_SIGNAL(bMatLockedChanged);
    HV_RECORD_SIGNAL(curMatIDChanged);
#undef HV_RECORD_SIGNAL
}

int CountLinesWith(const std::string& strOutput, const std::string& strText)
{
    // A line counts once however often it holds the text, and a last line without a line feed
    // counts too.
    std::istringstream stream(strOutput);
    int nCount = 0;
    for (std::string strLine; std::getline(stream, strLine);)
    {
        if (strLine.find(strText) != std::string::npos)
            ++nCount;
    }
    return nCount;
}
