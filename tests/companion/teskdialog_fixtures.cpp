/*
 * Builds separate surroundings for one dialog and takes them down again. SetUp points the
 * environment, the Qt application names, the log and the USB layer at folders and fakes of the
 * running test; the test then changes files or adds printers and calls Make. TearDown has to
 * follow the dependencies: the dialog goes first, then the fake bus, then the printers the bus
 * refers to. The free functions prepare configuration text by patching the shipped file, and let
 * queued events run.
 */
#include "tests/companion/teskdialog_fixtures.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QThread>
#include <fstream>
#include <sstream>

#include "comm/usbapi.h"
#include "foundation/dllog.h"

// Reads from a folder fixed at build time. A file that cannot be opened gives an empty string and
// no error here, so TeskCfg would then fail at its first ReplaceOnce.
std::string ShippedFile(const std::string& strName)
{
    std::ifstream in(std::string(HV_WIDGET_FILES_DIR) + "/" + strName, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

namespace
{
// Changes the first match only. ASSERT_NE returns from this function alone: the test is marked
// failed, but the caller goes on with the text unchanged.
void ReplaceOnce(std::string& strText, const std::string& strFrom, const std::string& strTo)
{
    const size_t n = strText.find(strFrom);
    ASSERT_NE(n, std::string::npos) << strFrom;
    strText.replace(n, strFrom.size(), strTo);
}

std::string IntList(const std::vector<int>& values)
{
    std::string strOut;
    for (size_t i = 0; i < values.size(); ++i)
        strOut += (i ? ", \"" : "\"") + std::to_string(values[i]) + "\"";
    return strOut;
}
}  // namespace

std::string TeskCfg(int nVer, int nAutoLink, const std::vector<int>& prevNet, int nSearchWaitMs,
                    int nConnectTimeoutMs)
{
    std::string strText = ShippedFile("tesk.cfg");
    ReplaceOnce(strText, "\"Ver\": \"1\"", "\"Ver\": \"" + std::to_string(nVer) + "\"");
    ReplaceOnce(strText,
                "\"Type\": \"4\", \"Prior\": \"0\", \"Inherit\": \"0\", \"Link\": \"1\", "
                "\"integer\": [\"0\"]",
                "\"Type\": \"4\", \"Prior\": \"0\", \"Inherit\": \"0\", \"Link\": \"1\", "
                "\"integer\": [\"" +
                    std::to_string(nAutoLink) + "\"]");
    ReplaceOnce(strText,
                "\"Prior\": \"200\", \"Inherit\": \"0\", \"Link\": \"1\", \"integer\": [\"-1\"]",
                "\"Prior\": \"200\", \"Inherit\": \"0\", \"Link\": \"1\", \"integer\": [" +
                    IntList(prevNet) + "]");
    ReplaceOnce(strText, "\"integer\": [\"3000\"], \"Range\"",
                "\"integer\": [\"" + std::to_string(nSearchWaitMs) + "\"], \"Range\"");
    // The second 3000 is the connect time-out.
    const size_t nFirst = strText.find("TCPConnectTimeout");
    // Searching the tail alone matters: with the default nSearchWaitMs the earlier 3000 is still
    // in the text and would be found first.
    std::string strTail = strText.substr(nFirst);
    ReplaceOnce(strTail, "\"integer\": [\"3000\"]",
                "\"integer\": [\"" + std::to_string(nConnectTimeoutMs) + "\"]");
    return strText.substr(0, nFirst) + strTail;
}

void Pump(int nMs)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < nMs)
    {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}

void DialogTest::SetUp()
{
    m_SavedEnv.clear();
    // qgetenv gives a null array for a variable that is not set and an empty one for a variable
    // set to nothing; TearDown relies on the difference.
    for (const char* szName : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "TMPDIR", "XDG_RUNTIME_DIR"})
        m_SavedEnv.emplace_back(szName, qgetenv(szName));
    m_pRoot = std::make_unique<TempDir>();
    const std::string& strRoot = m_pRoot->Path();
    for (const char* szDir : {"data", "config", "tmp", "run", "exe", "log"})
        QDir().mkpath(QString::fromStdString(strRoot + "/" + szDir));
    ::chmod((strRoot + "/run").c_str(), 0700);
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(strRoot + "/data"));
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(strRoot + "/config"));
    qputenv("TMPDIR", QByteArray::fromStdString(strRoot + "/tmp"));
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(strRoot + "/run"));
    // Test mode would make QStandardPaths ignore the XDG folders set above.
    QStandardPaths::setTestModeEnabled(false);
    // Both names become part of the data path, which DataDir spells out as data/Halvard/Tesk;
    // change them together.
    QCoreApplication::setOrganizationName("Halvard");
    QCoreApplication::setApplicationName("Tesk");
    m_strExe = strRoot + "/exe";
    SetWidgetExeFolder(QString::fromStdString(m_strExe));
    WriteExeFile("tesk.cfg", ShippedFile("tesk.cfg"));
    WriteExeFile("devtab.cfg", ShippedFile("devtab.cfg"));
    dl_set_dir((strRoot + "/log/").c_str());
    dl_set_file_level(1);
    dl_set_file_enable(1);
    usb = std::make_shared<FakeUsbApi>();
    SetUsbApi(usb);
    asserts = std::make_unique<AssertRecorder>();
}

void DialogTest::TearDown()
{
    dialog.reset();
    // Deferred deletions (panels, clients, connections) before the printers go.
    Pump(20);
    // The device specs given to the fake bus hold plain pointers to the printers, so the bus is
    // taken out of use before they are freed.
    SetUsbApi(nullptr);
    usbPrinters.clear();
    asserts.reset();
    // File logging stops before m_pRoot, which owns the log folder, is released.
    dl_set_file_enable(0);
    SetWidgetExeFolder(QString());
    QStandardPaths::setTestModeEnabled(true);
    m_pRoot.reset();
    for (const auto& saved : m_SavedEnv)
    {
        if (saved.second.isNull())
            qunsetenv(saved.first);
        else
            qputenv(saved.first, saved.second);
    }
}

TeskDialog& DialogTest::Make(const QStringList& args)
{
    dialog = std::make_unique<TeskDialog>(nullptr, args);
    return *dialog;
}

// Printers sit behind unique_ptr so that the returned reference and the pointer in the spec stay
// valid when the vector grows. The size is read after the push, so the first printer gets address
// 2 and the second 3.
SimPrinter& DialogTest::AddUsbPrinter(SimPrinterConfig config)
{
    usbPrinters.push_back(std::make_unique<SimPrinter>(config));
    FakeUsbDeviceSpec spec;
    spec.pPrinter = usbPrinters.back().get();
    spec.nAddress = static_cast<uint8_t>(1 + usbPrinters.size());
    usb->AddDevice(spec);
    return *usbPrinters.back();
}

void DialogTest::WriteExeFile(const std::string& strName, const std::string& strText)
{
    WriteWholeFile(m_strExe + "/" + strName, strText);
}

void DialogTest::RemoveExeFile(const std::string& strName)
{
    QFile::remove(QString::fromStdString(m_strExe + "/" + strName));
}

QString DialogTest::DataDir() const
{
    return QString::fromStdString(m_pRoot->Path() + "/data/Halvard/Tesk");
}

QString DialogTest::RuntimeDir() const
{
    return QString::fromStdString(m_pRoot->Path() + "/run");
}

void DialogTest::WriteUserCfg(const std::string& strText)
{
    QDir().mkpath(DataDir());
    WriteWholeFile((DataDir() + "/tesk.cfg").toStdString(), strText);
}

// A missing file and an empty one both give an empty string.
std::string DialogTest::UserCfgText() const
{
    QFile file(DataDir() + "/tesk.cfg");
    if (!file.open(QIODevice::ReadOnly))
        return std::string();
    return file.readAll().toStdString();
}

std::string DialogTest::LogText() const
{
    std::string strAll;
    const QDir dir(QString::fromStdString(m_pRoot->Path() + "/log"));
    for (const QString& strName : dir.entryList(QDir::Files))
    {
        QFile file(dir.filePath(strName));
        if (file.open(QIODevice::ReadOnly))
            strAll += file.readAll().toStdString();
    }
    return strAll;
}
