/*
 * Runs TLanguage against real files in a temporary folder, with a shipped folder "app" and a
 * working folder "data". A test writes translation files and lang.cfg first and then makes the
 * object, because its constructor already loads the language named there. Lookups go through Trans
 * and its relatives; texts without a translation are collected and stored in a list per language,
 * on a switch, on request or in the destructor. Other tests cover the version rule between shipped
 * and working copies, the instance pointer, and lookups that run during switches.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>

#include "foundation/TLanguage.h"
#include "tests/support/assert_recorder.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace
{
// A translation file with an optional version and one member "Hello".
std::string TransFile(std::optional<int> nVersion, const std::string& strHello)
{
    // The text goes into the JSON unescaped, so it must hold no quotes or backslashes. The version
    // is written as a quoted number.
    std::string strJson = "{ \"Hello\": \"" + strHello + "\"";
    if (nVersion)
        strJson += ", \"--trans version--\": \"" + std::to_string(*nVersion) + "\"";
    return strJson + " }";
}

// A shipped folder and a working folder in a fresh temporary folder.
class TLanguageTest : public ::testing::Test
{
protected:
    std::string ShippedFile(const std::string& strCode) const
    {
        return m_dir.File("app/Lang/local_" + strCode + ".json");
    }
    std::string WorkingFile(const std::string& strName) const
    {
        return m_dir.File("data/" + strName);
    }
    // The helper returns void because ASSERT_TRUE needs that; a failure leaves the helper, not the
    // calling test.
    void WriteShipped(const std::string& strCode, const std::string& strJson) const
    {
        fs::create_directories(m_dir.File("app/Lang"));
        ASSERT_TRUE(WriteWholeFile(ShippedFile(strCode), strJson));
    }
    // The name may carry a folder, as in "Lang/local_fr.json", so the parent of the full path is
    // created, not just "data".
    void WriteWorking(const std::string& strName, const std::string& strBytes) const
    {
        fs::create_directories(fs::path(WorkingFile(strName)).parent_path());
        ASSERT_TRUE(WriteWholeFile(WorkingFile(strName), strBytes));
    }
    // Each call builds a new object on the same two folders. Made after an earlier one is gone, it
    // acts as the next run of the program and sees the files that one left.
    std::unique_ptr<TLanguage> Make() const
    {
        return std::make_unique<TLanguage>(QString::fromStdString(m_dir.File("app")),
                                           QString::fromStdString(m_dir.File("data")));
    }

    // GoogleTest builds a new fixture for each test, so no test sees another's files.
    TempDir m_dir;
};
}  // namespace

TEST_F(TLanguageTest, WorkingCopyIsRefreshedByVersion)
{
    struct Case
    {
        const char* szName;
        bool bWorking;  // a working copy exists
        std::optional<int> nWorkingVersion;
        bool bShipped;  // a shipped file exists
        std::optional<int> nShippedVersion;
        bool bLoads;
        const char* szHello;  // the translation loaded: "W" working, "S" shipped
    };
    const Case cases[] = {
        {"older working copy", true, 3, true, 4, true, "S"},
        {"same version", true, 3, true, 3, true, "W"},
        {"newer working copy", true, 3, true, 2, true, "W"},
        {"working copy without version", true, std::nullopt, true, 1, true, "S"},
        {"no working copy", false, std::nullopt, true, 2, true, "S"},
        {"no shipped file", true, 3, false, std::nullopt, true, "W"},
        // The copy from a missing file fails and leaves the working copy.
        {"unversioned, no shipped file", true, std::nullopt, false, std::nullopt, true, "W"},
        {"neither", false, std::nullopt, false, std::nullopt, false, "Hello"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.szName);
        // Both folders go before each case: a load can replace the working copy, and the case
        // after it would then start from the wrong version.
        fs::remove_all(m_dir.File("app"));
        fs::remove_all(m_dir.File("data"));
        if (c.bShipped)
            WriteShipped("fr", TransFile(c.nShippedVersion, "S"));
        if (c.bWorking)
            WriteWorking("Lang/local_fr.json", TransFile(c.nWorkingVersion, "W"));
        auto pLang = Make();
        EXPECT_EQ(pLang->SetLanguage("fr"), c.bLoads);
        EXPECT_EQ(pLang->Trans("Hello"), c.szHello);
        // "fr" has index 1. When neither file exists the load fails, the index stays 0 and the
        // text comes back untranslated.
        EXPECT_EQ(pLang->GetCurLangIdx(), c.bLoads ? 1 : 0);
    }
}

TEST_F(TLanguageTest, ReadTransVersion)
{
    struct Case
    {
        const char* szJson;
        int nVersion;
    };
    // The version may be a string or a whole number. A string with other characters, a fraction, a
    // missing key, an array and broken JSON all give -1.
    const Case cases[] = {
        {R"({"--trans version--": "7"})", 7},
        {R"({"--trans version--": 8})", 8},
        {R"({"--trans version--": "x7"})", -1},
        {R"({"--trans version--": 7.5})", -1},
        {R"({"Hello": "Bonjour"})", -1},
        {R"(["--trans version--", 7])", -1},
        {"not json", -1},
    };
    const std::string strPath = m_dir.File("v.json");
    for (const Case& c : cases)
    {
        ASSERT_TRUE(WriteWholeFile(strPath, c.szJson));
        EXPECT_EQ(TLanguage::ReadTransVersion(QString::fromStdString(strPath)), c.nVersion)
            << c.szJson;
    }
    EXPECT_EQ(TLanguage::ReadTransVersion(QString::fromStdString(m_dir.File("missing.json"))), -1);
}

TEST_F(TLanguageTest, LangCfgSelectsOnlyAnExactCode)
{
    WriteShipped("en", TransFile(1, "Hello"));
    WriteShipped("fr", TransFile(1, "Bonjour"));
    struct Case
    {
        std::optional<std::string> strCfg;
        int nIdx;
    };
    // A code with a line end or in capitals does not match and falls back to index 0, the same as
    // an unknown code, an empty file or no file.
    const Case cases[] = {{"fr", 1}, {"FR", 0}, {"fr\n", 0},      {"fr\r\n", 0},
                          {"xx", 0}, {"", 0},   {std::nullopt, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.strCfg.value_or("(no file)"));
        // The object of the case before wrote lang.cfg back, so without this the case without a
        // file would find one.
        fs::remove(WorkingFile("lang.cfg"));
        if (c.strCfg)
            WriteWorking("lang.cfg", *c.strCfg);
        auto pLang = Make();
        EXPECT_EQ(pLang->GetCurLangIdx(), c.nIdx);
        EXPECT_EQ(pLang->Trans("Hello"), c.nIdx == 1 ? "Bonjour" : "Hello");
        // The code loaded is written back as it is, without a line end.
        EXPECT_EQ(ReadWholeFile(WorkingFile("lang.cfg")), c.nIdx == 1 ? "fr" : "en");
    }
}

TEST_F(TLanguageTest, LanguageIndexAndCodes)
{
    // Each file translates "Hello" to its own code, so the lookup tells which table is loaded.
    for (const char* szCode : {"en", "zh_tw"})
        WriteShipped(szCode, TransFile(1, szCode));
    auto pLang = Make();
    EXPECT_TRUE(pLang->SetLangIdx(11));
    EXPECT_EQ(pLang->GetCurLangIdx(), 11);
    EXPECT_EQ(pLang->Trans("Hello"), "zh_tw");
    // 11 is the last index. 12 and the largest unsigned value lie outside the list; both calls
    // succeed but select index 0. Going back to 11 first makes that a visible change.
    for (unsigned int nIdx : {12u, static_cast<unsigned int>(-1)})
    {
        ASSERT_TRUE(pLang->SetLangIdx(11));
        EXPECT_TRUE(pLang->SetLangIdx(nIdx));
        EXPECT_EQ(pLang->GetCurLangIdx(), 0);
    }
    EXPECT_EQ(TLanguage::GetLangCode(10), "zh");
    EXPECT_EQ(TLanguage::GetLangCode(12), "en");
    EXPECT_EQ(TLanguage::GetLangCode(-1), "en");
    // A code outside the list is refused: it would become part of a path.
    EXPECT_FALSE(pLang->SetLanguage("../../en"));
    // The path names a file that exists, so it is the code "xx" alone that gets the call refused.
    EXPECT_FALSE(pLang->LoadLanguage("xx", QString::fromStdString(ShippedFile("en"))));
    // The refused calls left the English table from the loop above in place.
    EXPECT_EQ(pLang->Trans("Hello"), "en");
}

TEST_F(TLanguageTest, TranslationsAndNumberedMessages)
{
    WriteShipped("fr", R"({"1203": "Imprimante absente", "Count": 3, "Flag": true})");
    WriteWorking("lang.cfg", "fr");
    auto pLang = Make();
    EXPECT_EQ(pLang->TransNum(1203), "[ 1203 ] Imprimante absente");
    // A number without a translation stands in for its own text and is also noted as a miss.
    EXPECT_EQ(pLang->TransNum(-508), "[ -508 ] -508");
    EXPECT_EQ(pLang->TransNumWith(5, "x"), "[ 5 ] 5 : x");
    EXPECT_EQ(pLang->Trans("Count"), "3");  // values other than strings in their text form
    EXPECT_EQ(pLang->Trans("Flag"), "true");
    EXPECT_EQ(pLang->TransStd("1203"), "Imprimante absente");
    EXPECT_TRUE(pLang->SaveUntrans("fr"));
    // The two misses are -508 and 5, in string order; 1203, Count and Flag were found and are not
    // listed.
    EXPECT_EQ(ReadWholeFile(WorkingFile("Lang/untrans_fr.txt")), "-508\n5\n");

    // A file that is no JSON object loads as an empty table.
    WriteShipped("de", "[1, 2]");
    // The load counts as a success although the table is empty, so 1203 is a miss afterwards.
    EXPECT_TRUE(pLang->SetLanguage("de"));
    EXPECT_EQ(pLang->TransNum(1203), "[ 1203 ] 1203");
    // One that cannot be opened changes nothing.
    ASSERT_TRUE(pLang->SetLanguage("fr"));
    // There is no "es" file in either folder; the call fails and French stays loaded, index and
    // table alike.
    EXPECT_FALSE(pLang->SetLanguage("es"));
    EXPECT_EQ(pLang->GetCurLangIdx(), 1);
    EXPECT_EQ(pLang->TransNum(1203), "[ 1203 ] Imprimante absente");
}

TEST_F(TLanguageTest, SwitchSavesTheOldListAndLoadsTheNew)
{
    WriteShipped("fr", TransFile(1, "Bonjour"));
    WriteShipped("de", TransFile(1, "Hallo"));
    WriteWorking("lang.cfg", "fr");
    // Stored by an older run, with CR LF, a blank line and no final line end.
    WriteWorking("Lang/untrans_de.txt", "Zoom\r\n\nAbbrechen");
    const QString strEmile = QString::fromUtf8("\xC3\x89mile");
    {
        auto pLang = Make();
        // "zeta" is asked for twice to show that the list keeps one entry for it. Each miss
        // returns the text it was given.
        for (const QString& strText :
             {QString("zeta"), strEmile, QString("alpha"), QString("zeta")})
            EXPECT_EQ(pLang->Trans(strText), strText);
        EXPECT_EQ(pLang->Trans("Hello"), "Bonjour");
        // The switch stores the French misses before it takes over the German list. "Hello" had a
        // translation and is not among them.
        EXPECT_TRUE(pLang->SetLanguage("de"));
        // Sorted by string comparison, each once.
        EXPECT_EQ(ReadWholeFile(WorkingFile("Lang/untrans_fr.txt")), "alpha\nzeta\n\xC3\x89mile\n");
        // The set is now German: saving it writes what the file held.
        EXPECT_FALSE(pLang->SaveUntrans("fr"));
        EXPECT_TRUE(pLang->SaveUntrans("de"));
        // The old file comes back in the normal form: CR LF reduced to LF, the blank line dropped,
        // the last line ended, and the entries sorted.
        EXPECT_EQ(ReadWholeFile(WorkingFile("Lang/untrans_de.txt")), "Abbrechen\nZoom\n");
        EXPECT_EQ(pLang->Trans(strEmile), strEmile);
    }
    // The destructor saved the German list; a new run reads the non-ASCII
    // miss back as the same text, so it is still there once.
    EXPECT_EQ(ReadWholeFile(WorkingFile("Lang/untrans_de.txt")), "Abbrechen\nZoom\n\xC3\x89mile\n");
    {
        auto pLang = Make();
        // The switch to German, index 2, was written to lang.cfg, and this run starts from it.
        EXPECT_EQ(pLang->GetCurLangIdx(), 2);
        pLang->Trans(strEmile);
        pLang->Trans("Zoom");
    }
    EXPECT_EQ(ReadWholeFile(WorkingFile("Lang/untrans_de.txt")), "Abbrechen\nZoom\n\xC3\x89mile\n");
}

TEST_F(TLanguageTest, FailedFirstLoadCollectsForTheCurrentCode)
{
    // lang.cfg names French, but no French file exists: the table stays
    // English and so does the list the misses are stored in.
    WriteWorking("lang.cfg", "fr");
    WriteWorking("Lang/untrans_fr.txt", "french\n");
    WriteWorking("Lang/untrans_en.txt", "english\n");
    {
        auto pLang = Make();
        EXPECT_EQ(pLang->GetCurLangIdx(), 0);
        pLang->Trans("miss");
    }
    // The miss joins the English list that was read at the start; the French list stays untouched.
    EXPECT_EQ(ReadWholeFile(WorkingFile("Lang/untrans_en.txt")), "english\nmiss\n");
    EXPECT_EQ(ReadWholeFile(WorkingFile("Lang/untrans_fr.txt")), "french\n");
}

TEST_F(TLanguageTest, InstanceReports)
{
    // The first call expects that no TLanguage is alive, so tests must destroy the objects they
    // make before they end.
    AssertRecorder recorder;
    // Without an instance the caller gets a table that changes nothing.
    TLanguage* pEmpty = TLanguage::GetInstance();
    EXPECT_EQ(recorder.Count("m_Instance"), 1);
    ASSERT_NE(pEmpty, nullptr);
    EXPECT_EQ(pEmpty->Trans("Hello"), "Hello");
    EXPECT_FALSE(pEmpty->SetLanguage("fr"));

    auto pFirst = Make();
    EXPECT_EQ(TLanguage::GetInstance(), pFirst.get());
    // A second object is reported but still becomes the instance.
    auto pSecond = Make();
    EXPECT_EQ(recorder.Count("m_Instance==nullptr"), 1);
    EXPECT_EQ(TLanguage::GetInstance(), pSecond.get());
    pSecond.reset();
    pFirst.reset();
    TLanguage::GetInstance();
    // The first call and the one after both objects are gone make two. The report of
    // "m_Instance==nullptr" is not counted, so Count compares whole expressions.
    EXPECT_EQ(recorder.Count("m_Instance"), 2);
}

TEST_F(TLanguageTest, TranslatesFromTwoThreadsDuringSwitches)
{
    WriteShipped("fr", R"({"Hello": "Bonjour", "404": "introuvable"})");
    WriteShipped("de", R"({"Hello": "Hallo", "404": "nicht gefunden"})");
    auto pLang = Make();
    ASSERT_TRUE(pLang->SetLanguage("fr"));
    std::atomic<bool> bStop{false};
    std::atomic<int> nBad{0};
    std::atomic<int> nStarted{0};
    // Each lookup must give the complete French or German text; the untranslated text or anything
    // else raises nBad. It is a counter because the test's checks stay in the main thread.
    auto worker = [&](int nSeed)
    {
        ++nStarted;
        for (int i = 0; !bStop; ++i)
        {
            const QString strHello = pLang->Trans("Hello");
            if (strHello != "Bonjour" && strHello != "Hallo")
                ++nBad;
            const QString strMessage = pLang->TransNum(404);
            if (strMessage != "[ 404 ] introuvable" && strMessage != "[ 404 ] nicht gefunden")
                ++nBad;
            // The remainder limits each thread to 50 different misses, 100000 to 100049 for seed
            // 1, so the list changes during switches but stays small.
            pLang->Trans(QStringLiteral("miss %1").arg(nSeed * 100000 + i % 50));
            pLang->GetCurLangIdx();
        }
    };
    std::thread first(worker, 1);
    std::thread second(worker, 2);
    // Both workers must be running before the first switch, or the 20 switches could be over
    // before any lookup.
    while (nStarted < 2)
        std::this_thread::yield();
    // i = 0 selects German and i = 19 French, hence index 1 at the end.
    for (int i = 0; i < 20; ++i)
        EXPECT_TRUE(pLang->SetLanguage(i % 2 ? "fr" : "de"));
    bStop = true;
    first.join();
    second.join();
    EXPECT_EQ(nBad, 0);
    EXPECT_EQ(pLang->GetCurLangIdx(), 1);
}
