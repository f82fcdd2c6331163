#include "foundation/TLanguage.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QVariant>
#include <vector>

#include "foundation/assertreport.h"
#include "foundation/cfutility.h"
#include "foundation/safefile.h"
#include "foundation/widepath.h"

const char* const TLanguage::s_LangCodes[kLangCodeCount] = {"en", "fr", "de", "es", "it", "ja",
                                                            "kr", "pt", "ru", "th", "zh", "zh_tw"};

std::atomic<TLanguage*> TLanguage::m_Instance{nullptr};

namespace
{
const QString kEnglish = QStringLiteral("en");

std::string FileName(const QString& strPath)
{
    return QFile::encodeName(strPath).toStdString();
}

// Far beyond any translation table (some hundred kilobytes): a stray huge
// file is not read into memory.
constexpr qint64 kMaxLanguageFileBytes = qint64{64} << 20;

// Opens a regular file only: a folder, FIFO or device named like a language
// file gives false as a missing file does, and never a wait or an endless read.
bool OpenForRead(const QString& strPath, QFile& file)
{
    const int fd = OpenRegularFileDescriptor(FileName(strPath));
    if (fd < 0)
        return false;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
    {
        close(fd);
        return false;
    }
    return true;
}

bool ReadWhole(const QString& strPath, QByteArray& bytes)
{
    QFile file;
    if (!OpenForRead(strPath, file) || file.size() > kMaxLanguageFileBytes)
        return false;
    bytes = file.readAll();
    return true;
}

// The members of a translation file's top-level object, each value as text:
// a string unchanged, other values in their text form. Anything that is not a
// JSON object gives an empty table.
QHash<QString, QString> ParseTable(const QByteArray& bytes)
{
    QHash<QString, QString> table;
    const QJsonObject object = QJsonDocument::fromJson(bytes).object();
    table.reserve(object.size());
    for (auto it = object.constBegin(); it != object.constEnd(); ++it)
        table.insert(it.key(), it.value().toVariant().toString());
    return table;
}
}  // namespace

TLanguage::TLanguage()
    : TLanguage(QCoreApplication::applicationDirPath(),
                QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
{
}

TLanguage::TLanguage(const QString& strShippedDir, const QString& strWorkingDir)
    : m_strShippedDir(strShippedDir), m_strWorkingDir(strWorkingDir), m_strCurLang(kEnglish)
{
    // clang-format off
    HV_ASSERT(m_Instance==nullptr);
    // clang-format on
    m_Instance = this;
    LoadLanguage(LoadLangSetting(), QString());
    // Also when that language did not load: the misses of this run are then
    // collected for the current code, whose stored list comes first.
    std::lock_guard<std::mutex> lock(m_mutex);
    LoadUntransLocked();
}

TLanguage::TLanguage(NoFolders) : m_strCurLang(kEnglish) {}

TLanguage::~TLanguage()
{
    TLanguage* pSelf = this;
    m_Instance.compare_exchange_strong(pSelf, nullptr);
    std::lock_guard<std::mutex> lock(m_mutex);
    SaveUntransLocked();
}

TLanguage* TLanguage::GetInstance()
{
    HV_ASSERT(m_Instance);
    if (TLanguage* pInstance = m_Instance.load())
        return pInstance;
    // Never freed: it may be asked for while the process ends.
    static TLanguage* const s_pEmpty = new TLanguage(NoFolders{});
    return s_pEmpty;
}

QString TLanguage::Trans(const QString& strText)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_Table.constFind(strText);
    if (it != m_Table.constEnd())
        return it.value();
    m_Untrans.insert(strText);
    return strText;
}

QString TLanguage::TransNum(int32_t n)
{
    const QString strNumber = QString::number(n);
    return QStringLiteral("[ ") + strNumber + QStringLiteral(" ] ") + Trans(strNumber);
}

QString TLanguage::TransNumWith(int32_t n, const QString& strExtra)
{
    return TransNum(n) + QStringLiteral(" : ") + strExtra;
}

std::string TLanguage::TransStd(const std::string& strTextUtf8)
{
    return QStrToStdStr(Trans(QString::fromStdString(strTextUtf8)));
}

int TLanguage::GetCurLangIdx() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (int i = 0; i < kLangCodeCount; ++i)
    {
        if (m_strCurLang == QLatin1String(s_LangCodes[i]))
            return i;
    }
    return 0;
}

QString TLanguage::GetLangCode(int nIdx)
{
    return (nIdx >= 0 && nIdx < kLangCodeCount) ? QString::fromLatin1(s_LangCodes[nIdx]) : kEnglish;
}

bool TLanguage::SetLangIdx(unsigned int nIdx)
{
    return SetLanguage(nIdx < static_cast<unsigned>(kLangCodeCount) ? GetLangCode(int(nIdx))
                                                                    : kEnglish);
}

bool TLanguage::SetLanguage(const QString& strCode)
{
    return LoadLanguage(strCode, QString());
}

bool TLanguage::IsLangCode(const QString& strCode)
{
    for (const char* szCode : s_LangCodes)
    {
        if (strCode == QLatin1String(szCode))
            return true;
    }
    return false;
}

bool TLanguage::LoadLanguage(const QString& strCode, const QString& strPath)
{
    // The code becomes part of file names: only the twelve are accepted.
    if (!IsLangCode(strCode) || !HasFolders())
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    QString strFile = strPath;
    if (strFile.isEmpty())
    {
        const QString strLangDir = m_strWorkingDir + QStringLiteral("/Lang");
        if (!QFileInfo(strLangDir).isDir())
            MakePath(strLangDir);
        const QString strName = QStringLiteral("/Lang/local_") + strCode + QStringLiteral(".json");
        strFile = m_strWorkingDir + strName;
        const QString strShipped = m_strShippedDir + strName;
        // A working copy without a version, or with an older one, is replaced
        // by the shipped file. The copy leaves the working copy whole when it
        // fails, for example when the shipped file is missing.
        if (QFileInfo::exists(strFile))
        {
            const int nWorking = ReadTransVersion(strFile);
            if (nWorking == -1 || nWorking < ReadTransVersion(strShipped))
                CopyFileOverwrite(strShipped, strFile);
        }
        else
        {
            CopyFileOverwrite(strShipped, strFile);
        }
    }
    QByteArray bytes;
    if (!ReadWhole(strFile, bytes))
        return false;
    if (m_bLoaded)
        SaveUntransLocked();
    m_bLoaded = true;
    m_strCurLang = strCode;
    SaveLangSetting(strCode);
    m_Table = ParseTable(bytes);
    LoadUntransLocked();
    return true;
}

int TLanguage::ReadTransVersion(const QString& strPath)
{
    QByteArray bytes;
    if (!ReadWhole(strPath, bytes))
        return -1;
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (!document.isObject())
        return -1;
    const QJsonObject object = document.object();
    const auto it = object.constFind(QLatin1String(kVersionKey));
    if (it == object.constEnd())
        return -1;
    if (it.value().isString())
    {
        bool bOk = false;
        const int nVersion = it.value().toString().toInt(&bOk, 10);
        return bOk ? nVersion : -1;
    }
    return it.value().toInt(-1);
}

QString TLanguage::LoadLangSetting() const
{
    if (!HasFolders())
        return kEnglish;
    QFile file;
    if (!OpenForRead(GetLangCfgPath(), file))
        return kEnglish;
    // The first line with its line end: a code followed by a line end is no
    // code of the list, and neither is anything longer than this.
    constexpr qint64 kMaxSettingLine = 64;
    const QString strLine = QString::fromLatin1(file.readLine(kMaxSettingLine));
    return IsLangCode(strLine) ? strLine : kEnglish;
}

bool TLanguage::SaveLangSetting(const QString& strCode) const
{
    if (!HasFolders())
        return false;
    SafeFileWriter writer(FileName(GetLangCfgPath()));
    writer.Write(strCode.toLatin1().toStdString());
    return writer.Commit();
}

bool TLanguage::LoadUntrans(const QString& strCode)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (strCode != m_strCurLang)
        return false;
    LoadUntransLocked();
    return true;
}

bool TLanguage::SaveUntrans(const QString& strCode) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return strCode == m_strCurLang && SaveUntransLocked();
}

void TLanguage::LoadUntransLocked()
{
    m_Untrans.clear();
    if (!HasFolders())
        return;
    std::vector<std::string> vLines;
    ReadTextLines(FileName(GetUntransFilePath(m_strCurLang)), vLines);
    for (std::string& strLine : vLines)
    {
        // Only a real line end goes; a last line without one stays whole.
        if (!strLine.empty() && strLine.back() == '\n')
            strLine.pop_back();
        if (!strLine.empty())
            m_Untrans.insert(QString::fromStdString(strLine));
    }
}

bool TLanguage::SaveUntransLocked() const
{
    if (!HasFolders())
        return false;
    SafeFileWriter writer(FileName(GetUntransFilePath(m_strCurLang)));
    for (const QString& strText : m_Untrans)
    {
        if (!strText.isEmpty())
            writer.Write(strText.toStdString() + '\n');
    }
    return writer.Commit();
}

QString TLanguage::GetUntransFilePath(const QString& strCode) const
{
    return m_strWorkingDir + QStringLiteral("/Lang/untrans_") + strCode + QStringLiteral(".txt");
}

QString TLanguage::GetLangCfgPath() const
{
    return m_strWorkingDir + QStringLiteral("/lang.cfg");
}
