#pragma once

// Fixtures of the widget dialog's tests: each test gets its own data,
// configuration, temporary and runtime folders (XDG_DATA_HOME,
// XDG_CONFIG_HOME, TMPDIR, XDG_RUNTIME_DIR), an executable folder holding
// the shipped "tesk.cfg" and "devtab.cfg" (or the test's own), the log in a
// folder of its own, and a fake USB bus; the application is named as Tesk
// names it. The dialog is constructed as a host would construct it.

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "companion/teskdialog.h"
#include "tests/support/assert_recorder.h"
#include "tests/support/simprinter/fakeusbapi.h"
#include "tests/support/simprinter/simprinter.h"
#include "tests/support/test_files.h"

// The shipped file of the widget dialog, as text.
std::string ShippedFile(const std::string& strName);
// The shipped "tesk.cfg" with another version, "AutoLink" and
// "PrevNetDevice"; optional changes of the search and connect settings.
std::string TeskCfg(int nVer, int nAutoLink, const std::vector<int>& prevNet = {-1},
                    int nSearchWaitMs = 3000, int nConnectTimeoutMs = 3000);

class DialogTest : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // The dialog with these program arguments.
    TeskDialog& Make(const QStringList& args = {"Tesk"});
    // A printer on the fake USB bus.
    SimPrinter& AddUsbPrinter(SimPrinterConfig config);

    void WriteExeFile(const std::string& strName, const std::string& strText);
    void RemoveExeFile(const std::string& strName);
    void WriteUserCfg(const std::string& strText);
    std::string UserCfgText() const;
    QString DataDir() const;
    QString RuntimeDir() const;
    // Everything logged so far.
    std::string LogText() const;
    bool Logged(const std::string& strText) const
    {
        return LogText().find(strText) != std::string::npos;
    }

    std::vector<std::pair<const char*, QByteArray>> m_SavedEnv;
    std::unique_ptr<TempDir> m_pRoot;
    std::string m_strExe;
    std::shared_ptr<FakeUsbApi> usb;
    std::vector<std::unique_ptr<SimPrinter>> usbPrinters;
    std::unique_ptr<TeskDialog> dialog;
    std::unique_ptr<AssertRecorder> asserts;
};

// Pumps events for about nMs.
void Pump(int nMs);
