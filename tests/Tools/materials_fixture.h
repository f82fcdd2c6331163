#pragma once

// What the material library tests share: a fixture with the translation
// table in temporary folders, Qt's test-mode data folders under a temporary
// home, the studio's organization and application names and an assertion
// recorder; builders of print sets, materials and material files; and a
// recorder of the library's signals in the order they come.

#include <gtest/gtest.h>

#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "Tools/Materials.h"
#include "Tools/PrintMaterial.h"
#include "foundation/TLanguage.h"
#include "tests/support/assert_recorder.h"
#include "tests/support/test_files.h"

class MaterialsTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // A shipped translation file for a language code, read when the library
    // switches to that language.
    void WriteTranslation(const std::string& strCode, const std::string& strJson) const;
    // The library's data folder, created (the library does not create it).
    std::string MakeDataFolder(const Materials& lib) const;

    TempDir m_dir;
    AssertRecorder m_asserts;
    std::unique_ptr<TLanguage> m_pLang;

private:
    QByteArray m_oldHome;
    bool m_bHadHome = false;
    QString m_oldOrganization;
    QString m_oldApplication;
};

// A print set of the given key; the other values are the defaults.
PrintSet MakeSet(int32_t nType, float fNozzle, float fThick, int32_t nQuality);

// A material with an ID, name, manufacturer and print sets (added unlocked,
// before the lock digest is set).
CPrintMaterial MakeMaterial(int32_t nID, const std::string& strName, const std::string& strManu,
                            const std::vector<PrintSet>& sets = {},
                            const std::string& strDigest = std::string());

// Adds an entry straight to the library and selects nothing.
void AddEntry(Materials& lib, const CPrintMaterial& material, bool bVendor = false);

// The material's JSON text as written; its derived values are updated.
std::string JsonOf(CPrintMaterial material);
// One line of a material file, without the line feed.
std::string FmdLine(const CPrintMaterial& material);
// A whole material file of LF lines.
std::string FmdFile(const std::vector<CPrintMaterial>& materials);

// Three materials with distinct IDs and distinct pairs of name and
// manufacturer, with a few print sets each.
std::vector<CPrintMaterial> SampleMaterials();

// Records the names of the library's signals as they are emitted.
class SignalLog
{
public:
    explicit SignalLog(Materials& lib);
    std::vector<std::string> names;
};

// The lines of captured output that contain the text.
int CountLinesWith(const std::string& strOutput, const std::string& strText);
