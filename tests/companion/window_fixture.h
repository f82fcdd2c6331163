// The harness of Tesk's window tests: the real program entry (RunTesk with
// the window's resources) under Xvfb, inside the test network with
// simulated printers. The tests run from the program's event loop once the
// window is up; clicks go through QTest at the centres of items found by
// objectName, and every screenshot is kept beside the program
// ("window_shots"). Colours are checked by region, never by whole images.

#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "comm/comminterface.h"
#include "companion/TeskAgent.h"
#include "tests/support/simprinter/simnetprinter.h"
#include "tests/support/simprinter/simprinter.h"

class QObject;
class QQuickItem;
class QQuickWindow;

namespace teskwin
{
constexpr int kSerialBase = 100;

// QML warnings and errors logged since the last call, from every thread.
QStringList TakeWarnings();

bool WaitFor(const std::function<bool()>& pred, int nWaitMs = 8000);

QQuickWindow* Window();
// An item of the scene (popup contents live under the window's overlay,
// delegates under their view), or another object of the window.
QObject* Find(const QString& strName);
QQuickItem* Item(const QString& strName);
bool Visible(const QString& strName);
// A popup takes clicks once its opening transition has ended.
bool Opened(const QString& strName);
// Clicks the centre of a visible item.
bool Click(const QString& strName);
// Grabs the window and keeps the picture in "window_shots".
QImage Shot(const QString& strName);
// The share of the pixels of an item's region (shrunk by nInset) that
// have this colour, within a small tolerance.
double ColourShare(const QImage& image, const QString& strItem, QColor colour, int nInset = 2);
QObject* Root();
// A command line of the window, as its buttons send them.
void Cmd(const QString& strCmd);
TeskAgent& Agent();

struct NetPrinter
{
    std::unique_ptr<SimPrinter> printer;
    std::unique_ptr<SimNetPrinter> net;
};

// A printer of a window test program.
struct PrinterChoice
{
    int nSN = 0;
    bool bClassic = false;
    std::string strPassword;  // empty: no access control
};

// Chooses the printers of this program before Printers() is first used.
// A program that never calls it gets those of the window tests: 100
// extended, 101 classic, 102 extended with the password "abcd".
void ChoosePrinters(std::vector<PrinterChoice> choices);

// The printers of this program, on the test network's addresses in the
// order chosen.
std::vector<NetPrinter>& Printers();
std::shared_ptr<CCommInterface> Dev(int nSN);

// "Connect printer" or "+", then the printer chosen in the selection
// dialog (its combo box set to the row of that serial number).
bool ConnectThroughTheWindow(int nSN, const QString& strButton, const QString& strPassword = {});
// The selection dialog's part of it: waits until the dialog lists the
// printer, chooses it, answers the password dialog when strPassword is
// not null, and waits until the agent holds the printer.
bool ChooseInSelectionDialog(int nSN, const QString& strPassword = {});

// The command lines the window has sent through processCmd since the
// program started or the last call, in order.
QStringList TakeSentLines();
// The interface commands the window has received (uiCmd) since the
// program started or the last call, in order.
QStringList TakeUiCmds();

// Starts this program again as a next start of Tesk on the settings this
// run has left (same XDG_CONFIG_HOME, everything else fresh) and returns
// the command lines its window sent up to and just after its "agentstart";
// on failure an empty list and the reason in *pWhy.
QStringList NextStartSentLines(std::string* pWhy);

// The file dialog of a visible, not native, kind: its choices are set on
// it and it is accepted, as a person's double-click would.
bool ChooseFiles(const QString& strDir, const QStringList& names);

// One click of the levelling dialog's manual button for step k, the
// platform first set to 10 + 0.1 k mm as a person's Z buttons leave it; the
// move's wait closes once the printer is idle, and step 0's hint is
// confirmed.
bool ManualLevelStep(SimPrinter& printer, int nSN, int k);

// Task files in strDir that fit a printer made ready by PrepareForJobTasks.
bool SaveJobTasks(const QString& strDir, const QStringList& names);
// The printer holds the tasks' material, enough of it, and a nozzle.
bool PrepareForJobTasks(SimPrinter& printer, int nSN);
}  // namespace teskwin
