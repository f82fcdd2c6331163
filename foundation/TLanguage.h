#pragma once

// The process-wide translation table. A source text (usually English) goes
// in and the text of the current language comes out; a text without a
// translation comes back unchanged and is remembered in the current
// language's untranslated list, which is stored so that translators can see
// what is missing. The chosen language is remembered between runs.
//
// Files (W: the working folder, the writable application data folder; A: the
// shipped folder, the program's own):
//   A/Lang/local_<code>.json   the translation file shipped with the program
//   W/Lang/local_<code>.json   its working copy, refreshed from A by version
//   W/lang.cfg                 the last language loaded, Latin-1, no line end
//   W/Lang/untrans_<code>.txt  the untranslated texts, UTF-8, one per line
//
// One mutex guards the table, the untranslated set and the current code:
// worker threads translate while the user may switch the language.

#include <QHash>
#include <QString>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>

class TLanguage
{
public:
    static constexpr int kLangCodeCount = 12;
    // The language codes, in the order of the language index.
    static const char* const s_LangCodes[kLangCodeCount];
    // The member of a translation file that holds its version.
    static constexpr const char* kVersionKey = "--trans version--";

    // Registers the instance and loads the language named in lang.cfg, with
    // the program's folder as shipped folder and the application data folder
    // as working folder. Create it after the organization and application
    // names are set: the working folder depends on them.
    TLanguage();
    // The same with explicit folders (tests use temporary ones).
    TLanguage(const QString& strShippedDir, const QString& strWorkingDir);
    // Saves the current language's untranslated list.
    ~TLanguage();
    TLanguage(const TLanguage&) = delete;
    TLanguage& operator=(const TLanguage&) = delete;

    // The instance. Without one it reports "m_Instance" and returns an empty
    // table that leaves every text unchanged, so a late caller (a detached
    // worker at exit) does not crash.
    static TLanguage* GetInstance();

    // The translation of a text, or the text itself, which then joins the
    // untranslated set.
    QString Trans(const QString& strText);
    // "[ " + n + " ] " + the translation of n in decimal.
    QString TransNum(int32_t n);
    // TransNum(n) + " : " + strExtra.
    QString TransNumWith(int32_t n, const QString& strExtra);
    // Trans of UTF-8 text, converted to the locale's 8-bit code page.
    std::string TransStd(const std::string& strTextUtf8);

    // Index of the current code in s_LangCodes; 0 when it is not there.
    int GetCurLangIdx() const;
    // The code at nIdx, "en" outside 0 to 11.
    static QString GetLangCode(int nIdx);
    // SetLanguage with the code at nIdx, or with "en" when nIdx is 12 or more.
    bool SetLangIdx(unsigned int nIdx);
    // LoadLanguage(code, empty path).
    bool SetLanguage(const QString& strCode);
    // Loads a language: with an empty path the working copy, refreshed from
    // the shipped file when it has no version or an older one. False, with
    // language, table and lists as they were, for a code that is not one of
    // the twelve or a file that cannot be opened.
    bool LoadLanguage(const QString& strCode, const QString& strPath);
    // The version of a translation file, or -1.
    static int ReadTransVersion(const QString& strPath);

    // The code stored in lang.cfg when it is exactly one of the twelve, else
    // "en".
    QString LoadLangSetting() const;
    bool SaveLangSetting(const QString& strCode) const;
    // Replace the untranslated set by the stored list, or store the set. Only
    // for the current code (false otherwise): the set always belongs to it.
    bool LoadUntrans(const QString& strCode);
    bool SaveUntrans(const QString& strCode) const;

    QString GetUntransFilePath(const QString& strCode) const;
    QString GetLangCfgPath() const;

private:
    struct NoFolders
    {
    };
    explicit TLanguage(NoFolders);

    static bool IsLangCode(const QString& strCode);
    bool HasFolders() const { return !m_strWorkingDir.isEmpty(); }
    // The parts below expect m_mutex to be held.
    void LoadUntransLocked();
    bool SaveUntransLocked() const;

    const QString m_strShippedDir;
    const QString m_strWorkingDir;
    mutable std::mutex m_mutex;
    QHash<QString, QString> m_Table;  // source text -> translation
    QString m_strCurLang;
    std::set<QString> m_Untrans;  // sorted by string comparison
    bool m_bLoaded = false;       // a language was loaded by this instance

    static std::atomic<TLanguage*> m_Instance;
};
