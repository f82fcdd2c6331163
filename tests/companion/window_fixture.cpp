/*
 * Starts the real program through RunTesk and lets the tests act on its window from inside its own
 * event loop. main first sets up private folders, then hooks into the making of the application:
 * one posted call attaches spies to the window, a timer runs the tests. The helpers look objects
 * up afresh by objectName, send real mouse clicks and poll with WaitFor, which keeps the event
 * loop turning so that window, agent and simulated printers can go on. The spies and the warning
 * list are shared state which each Take function empties. With kNextStartVariable set, the same
 * executable runs no tests and only reports the lines its window sent.
 */
#include "tests/companion/window_fixture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QMetaObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>

#include "PathPlan/PrintTask.h"
#include "companion/teskmain.h"
#include "tests/PathPlan/job_fixtures.h"
#include "tests/PathPlan/task_fixtures.h"
#include "tests/support/simprinter/testnetwork.h"

namespace teskwin
{
namespace
{
// QML warnings and errors, from every thread.
std::mutex g_LogMutex;
QStringList g_Warnings;
QtMessageHandler g_PreviousHandler = nullptr;

void RecordMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    // The lock covers only the append and is released before the previous handler runs. That
    // handler may be slow or may log again, and a second lock of this mutex by the same thread
    // would hang.
    if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg)
    {
        std::lock_guard<std::mutex> guard(g_LogMutex);
        g_Warnings << text;
    }
    g_PreviousHandler(type, context, text);
}
// What the window sends and receives, from its first moments on. The
// spies live as long as the process, as the window does.
QSignalSpy* g_pSentSpy = nullptr;
QSignalSpy* g_pUiSpy = nullptr;

QStringList TakeFirstArguments(QSignalSpy* pSpy)
{
    QStringList list;
    // The spy is null until WatchTheWindow has found the window, so an early call gets an empty
    // list.
    if (pSpy == nullptr)
        return list;
    for (const QList<QVariant>& args : *pSpy)
        list << args.value(0).toString();
    // Clearing makes the next call start from here. Callers therefore drain the spy just before
    // the action they want to observe.
    pSpy->clear();
    return list;
}

// Posted while the application is being made, so it runs before the
// agent's queued "agentstart" reaches the window.
void WatchTheWindow()
{
    QQuickWindow* pWindow = Window();
    if (pWindow == nullptr)
    {
        // No window yet: try again in 10 ms. Once the spies are set no further timer is started,
        // so they are made once.
        QTimer::singleShot(10, WatchTheWindow);
        return;
    }
    g_pSentSpy = new QSignalSpy(pWindow, SIGNAL(processCmd(QString)));
    g_pUiSpy = new QSignalSpy(pWindow, SIGNAL(uiCmd(QString)));
}

// The next start's side of NextStartSentLines: it prints the lines sent
// ("sent> " and the line) once the window has handled "agentstart", and
// ends at once, with the agent's searches still running.
void ReportNextStart()
{
    static int s_nPolls = 0;
    // -1 means "agentstart" has not been seen. The poll that sees it sets 0 and at once counts to
    // 1, and the report comes at 11, ten polls of 50 ms or about half a second later. Lines sent
    // just after the start are thus included.
    static int s_nAfterStart = -1;
    if (s_nAfterStart < 0 && TakeUiCmds().contains(QStringLiteral("agentstart")))
        s_nAfterStart = 0;
    if (s_nAfterStart >= 0 && ++s_nAfterStart > 10)
    {
        for (const QString& strLine : TakeSentLines())
            std::printf("sent> %s\n", strLine.toUtf8().constData());
        // _exit does not flush the stdio buffers, and stdout is a pipe here: without this the
        // caller would read nothing.
        std::fflush(stdout);
        ::_exit(0);
    }
    // Gives up after about 30 s (600 polls of 50 ms), well inside the 60 s the caller waits, so
    // the caller gets exit code 2 and this text instead of having to kill the process.
    if (++s_nPolls > 600)
    {
        std::printf("no agentstart\n");
        std::fflush(stdout);
        ::_exit(2);
    }
    QTimer::singleShot(50, ReportNextStart);
}

// Only its presence counts, not its value: main tests whether it is set.
constexpr char kNextStartVariable[] = "TESK_WINDOW_NEXT_START";
}  // namespace

QStringList TakeSentLines()
{
    return TakeFirstArguments(g_pSentSpy);
}

QStringList TakeUiCmds()
{
    return TakeFirstArguments(g_pUiSpy);
}

QStringList NextStartSentLines(std::string* pWhy)
{
    QTemporaryDir root;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // XDG_CONFIG_HOME is left out on purpose: the child inherits the value main has set and so
    // reads this run's settings. The folders below vanish with root when this function returns,
    // after the child has ended or been killed.
    for (const char* szVar :
         {"HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "TMPDIR"})
    {
        const QString strDir = root.path() + "/" + szVar;
        QDir().mkpath(strDir);
        ::chmod(strDir.toUtf8().constData(), 0700);
        env.insert(szVar, strDir);
    }
    env.insert(kNextStartVariable, "1");
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(QCoreApplication::applicationFilePath(), QStringList());
    // WaitFor rather than QProcess's own blocking wait keeps this program's window and agent
    // served while the child runs.
    const bool bEnded = WaitFor([&] { return process.state() == QProcess::NotRunning; }, 60000);
    if (!bEnded)
    {
        process.kill();
        process.waitForFinished(5000);
        *pWhy = "the next start did not end";
        return {};
    }
    const QString strOut = QString::fromUtf8(process.readAllStandardOutput());
    // A crash and the child's own exit code 2 both end here. On success *pWhy stays untouched, so
    // the caller passes in an empty string and can tell "no lines sent" from a failure.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
    {
        *pWhy = QString("the next start ended with %1: %2")
                    .arg(process.exitCode())
                    .arg(strOut.right(400))
                    .toStdString();
        return {};
    }
    QStringList lines;
    // Other output of the program is skipped; the prefix is six characters, so "sent> searchall"
    // gives "searchall".
    for (const QString& strLine : strOut.split('\n'))
        if (strLine.startsWith("sent> "))
            lines << strLine.mid(6);
    return lines;
}

QStringList TakeWarnings()
{
    std::lock_guard<std::mutex> guard(g_LogMutex);
    QStringList list;
    // Swapping with an empty list hands over and clears in one step under the lock, so no warning
    // from another thread is lost or returned twice.
    list.swap(g_Warnings);
    return list;
}

// Checks the condition about every 10 ms: 300 ms means 30 checks with a pause after each, then a
// last one. The time spent in pred is not counted, so a slow condition waits longer than nWaitMs.
// qWait handles events meanwhile; a plain sleep would freeze the window being waited for.
bool WaitFor(const std::function<bool()>& pred, int nWaitMs)
{
    for (int n = 0; n < nWaitMs / 10; ++n)
    {
        if (pred())
            return true;
        QTest::qWait(10);
    }
    // The last pause may have made the condition true, and a wait below 10 ms gets its only check
    // here.
    return pred();
}

QQuickWindow* Window()
{
    // File dialogs and other windows can be top-level too, so the name decides and not the
    // position in the list. Until the QML window exists the result is null.
    for (QWindow* pWindow : QGuiApplication::topLevelWindows())
        if (pWindow->objectName() == QLatin1String("Tesk QML window"))
            return qobject_cast<QQuickWindow*>(pWindow);
    return nullptr;
}

// Depth first, the item itself before its children; the first match wins, so a name used twice
// yields the earlier one. pItem must not be null.
QQuickItem* FindItem(QQuickItem* pItem, const QString& strName)
{
    if (pItem->objectName() == strName)
        return pItem;
    for (QQuickItem* pChild : pItem->childItems())
        if (QQuickItem* p = FindItem(pChild, strName))
            return p;
    return nullptr;
}

// An item of the scene (popup contents live under the window's overlay,
// delegates under their view), or another object of the window.
QObject* Find(const QString& strName)
{
    QQuickWindow* pWindow = Window();
    if (pWindow == nullptr)
        return nullptr;
    // childItems follows the visual tree, which also reaches delegates that have no QObject parent
    // in the window. findChild below follows QObject ownership and finds what is no item, such as
    // a popup itself.
    if (QQuickItem* p = FindItem(pWindow->contentItem(), strName))
        return p;
    return pWindow->findChild<QObject*>(strName);
}

QQuickItem* Item(const QString& strName)
{
    return qobject_cast<QQuickItem*>(Find(strName));
}

bool Visible(const QString& strName)
{
    QObject* p = Find(strName);
    // Read as a property because popups and items share no C++ base with isVisible; an object that
    // is missing counts as not visible.
    return p != nullptr && p->property("visible").toBool();
}

// A popup takes clicks once its opening transition has ended.
bool Opened(const QString& strName)
{
    QObject* p = Find(strName);
    return p != nullptr && p->property("opened").toBool();
}

// Clicks the centre of a visible item.
bool Click(const QString& strName)
{
    QQuickItem* pItem = Item(strName);
    if (pItem == nullptr || !pItem->isVisible())
        return false;
    // Scene coordinates are what the window takes: an item of 80 x 30 at (100, 40) is clicked at
    // (140, 55). True means only that the click was sent; whether the item reacted is for the
    // caller to check.
    const QPointF centre = pItem->mapToScene(QPointF(pItem->width() / 2, pItem->height() / 2));
    QTest::mouseClick(Window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    QTest::qWait(50);
    return true;
}

QImage Shot(const QString& strName)
{
    // Lets pending changes be drawn before the grab. A second shot of the same name replaces the
    // first file.
    QTest::qWait(100);
    const QImage image = Window()->grabWindow();
    QDir().mkpath(QCoreApplication::applicationDirPath() + "/window_shots");
    image.save(QCoreApplication::applicationDirPath() + "/window_shots/" + strName + ".png");
    return image;
}

// The share of the pixels of an item's region (shrunk by nInset) that
// have this colour, within a small tolerance.
double ColourShare(const QImage& image, const QString& strItem, QColor colour, int nInset)
{
    QQuickItem* pItem = Item(strItem);
    if (pItem == nullptr)
        return 0;
    // Item geometry is in logical units, the grabbed image in device pixels. An item 100 x 20 at
    // (10, 30) with nInset 2 covers x 12 to 107 and y 32 to 47 at ratio 1; at ratio 2 x runs from
    // 24 to 215.
    const qreal dpr = Window()->devicePixelRatio();
    const QRectF r = pItem->mapRectToScene(QRectF(0, 0, pItem->width(), pItem->height()));
    int nAll = 0;
    int nHit = 0;
    for (int y = int((r.top() + nInset) * dpr); y < int((r.bottom() - nInset) * dpr); ++y)
        for (int x = int((r.left() + nInset) * dpr); x < int((r.right() - nInset) * dpr); ++x)
        {
            // Parts of the item outside the picture count neither as hit nor as miss.
            if (!image.valid(x, y))
                continue;
            const QColor c = image.pixelColor(x, y);
            ++nAll;
            if (std::abs(c.red() - colour.red()) < 12 &&
                std::abs(c.green() - colour.green()) < 12 &&
                std::abs(c.blue() - colour.blue()) < 12)
                ++nHit;
        }
    // With no pixel left, as when the inset eats up the item, the share is 0 instead of a division
    // by zero.
    return nAll == 0 ? 0 : double(nHit) / nAll;
}

QObject* Root()
{
    return Window();
}

void Cmd(const QString& strCmd)
{
    // processCmd is a signal of the window, so the line reaches the agent as a button's would and
    // is also recorded by the sent spy; drain it with TakeSentLines before counting later lines.
    QMetaObject::invokeMethod(Root(), "processCmd", Q_ARG(QString, strCmd));
    QTest::qWait(20);
}

TeskAgent& Agent()
{
    return *TeskAgent::Instance();
}

namespace
{
std::vector<PrinterChoice>& Choices()
{
    // A local static, since test programs call ChoosePrinters while their own globals are
    // initialised, before main. A namespace variable might not be constructed by then.
    static std::vector<PrinterChoice> choices = {
        {kSerialBase, false, {}}, {kSerialBase + 1, true, {}}, {kSerialBase + 2, false, "abcd"}};
    return choices;
}
}  // namespace

void ChoosePrinters(std::vector<PrinterChoice> choices)
{
    Choices() = std::move(choices);
}

std::vector<NetPrinter>& Printers()
{
    static std::vector<NetPrinter> printers;
    // Built at the first call from the choices of that moment; a later ChoosePrinters does not
    // alter printers that already exist.
    if (printers.empty())
    {
        int nIndex = 0;
        for (const PrinterChoice& choice : Choices())
        {
            SimPrinterConfig c = choice.bClassic ? SimPrinterConfig::Classic(choice.nSN, 360)
                                                 : SimPrinterConfig::Extended(choice.nSN, 0x10505);
            c.nPrinterType = 10110;
            NetPrinter p;
            p.printer = std::make_unique<SimPrinter>(c);
            if (!choice.strPassword.empty())
                p.printer->With(
                    [&choice](SimPrinterState& s)
                    {
                        s.nPasswordMode = 1;
                        s.strPassword = choice.strPassword;
                    });
            // The index follows the order of the choices: by default 100 gets 0, 101 gets 1 and
            // 102 gets 2. A test that puts a printer back on the network must pass the same index.
            p.net = std::make_unique<SimNetPrinter>(*p.printer, nIndex++);
            if (!choice.strPassword.empty())
                p.net->SetAccessControl(1);
            // Both parts are held by pointer, so the move and any growth of the vector leave the
            // simulator at the address its network side was given.
            printers.push_back(std::move(p));
        }
    }
    return printers;
}

std::shared_ptr<CCommInterface> Dev(int nSN)
{
    return Agent().FindDevice(nSN);
}

// "Connect printer" or "+", then the printer chosen in the selection
// dialog (its combo box set to the row of that serial number).
bool ConnectThroughTheWindow(int nSN, const QString& strButton, const QString& strPassword)
{
    if (!Click(strButton))
    {
        ADD_FAILURE() << "no button " << strButton.toStdString();
        return false;
    }
    return ChooseInSelectionDialog(nSN, strPassword);
}

bool ChooseInSelectionDialog(int nSN, const QString& strPassword)
{
    // The USB search may answer first (and open the dialog without the
    // printer); the network search's answer fills it again.
    const auto listed = [nSN]
    {
        for (const QVariant& v : Agent().getSearchDevList(3))
            if (v.toMap()["sn"].toInt() == nSN)
                return true;
        return false;
    };
    if (!WaitFor([&] { return listed() && Opened("selDevDlg"); }, 10000))
    {
        ADD_FAILURE() << "no selection dialog";
        return false;
    }
    // A later search answer may fill the dialog again, so it gets time to settle before the row is
    // worked out.
    QTest::qWait(300);
    WaitFor([] { return Opened("selDevDlg"); });
    QObject* pBox = Find("devBox");
    QObject* pDialog = Find("selDevDlg");
    // Starts at -1 and is raised before the comparison, so the first entry is row 0: with 100,
    // 101, 102 listed, 101 gives row 1. The combo box shows the same list in the same order.
    int nRow = -1;
    for (const QVariant& v : Agent().getSearchDevList(3))
    {
        ++nRow;
        if (v.toMap()["sn"].toInt() == nSN)
            break;
    }
    pBox->setProperty("currentIndex", nRow);
    QTest::qWait(50);
    Shot(QString("select_%1").arg(nSN));
    if (!Click("selDevOk"))
        return false;
    (void)pDialog;
    // Null and empty differ: the default argument is null and expects no password dialog, while ""
    // would wait for one and answer it with an empty entry.
    if (!strPassword.isNull())
    {
        if (!WaitFor([] { return Opened("connectPasswordDlg"); }))
        {
            ADD_FAILURE() << "no password dialog";
            return false;
        }
        QObject* pField = Find("connectPassword");
        // The last password is never offered again.
        if (pField->property("text").toString() != QString())
        {
            ADD_FAILURE() << "the password entry is not empty";
            return false;
        }
        pField->setProperty("text", strPassword);
        Click("connectPasswordOk");
    }
    // Only this decides the result. The waits after it just let the window come to rest.
    const bool bAttached = WaitFor([nSN] { return Dev(nSN) != nullptr; }, 10000);
    // The dialogs' dimming has faded before anything is grabbed.
    WaitFor([] { return !Visible("selDevDlg") && !Visible("connectPasswordDlg"); });
    QTest::qWait(500);
    return bAttached;
}

bool ChooseFiles(const QString& strDir, const QStringList& names)
{
    QFileDialog* pDialog = nullptr;
    WaitFor(
        [&]
        {
            for (QWidget* pWidget : QApplication::topLevelWidgets())
                if (auto* p = qobject_cast<QFileDialog*>(pWidget); p != nullptr && p->isVisible())
                    pDialog = p;
            return pDialog != nullptr;
        },
        5000);
    if (pDialog == nullptr)
    {
        ADD_FAILURE() << "no file dialog";
        return false;
    }
    pDialog->setDirectory(strDir);
    // selectFile leaves the name field alone while it has the focus, as it
    // has in a shown dialog: the names go into the field, as typed.
    const QString strNames = names.size() == 1 ? names.front() : "\"" + names.join("\" \"") + "\"";
    // A single name goes in bare, several are each quoted: a.x and b.x become "a.x" "b.x", which
    // the dialog splits again.
    if (auto* pEdit = pDialog->findChild<QLineEdit*>("fileNameEdit"))
        pEdit->setText(strNames);
    else
        pDialog->selectFile(strNames);
    QTest::qWait(100);
    // Called by name because accept is protected in QFileDialog, though it stays a slot the
    // meta-object can reach.
    QMetaObject::invokeMethod(pDialog, "accept");
    // A name it cannot find keeps the dialog open.
    if (!WaitFor([pDialog] { return !pDialog->isVisible(); }, 2000))
    {
        ADD_FAILURE() << "the file dialog took no " << names.join(' ').toStdString();
        return false;
    }
    return true;
}

bool ManualLevelStep(SimPrinter& printer, int nSN, int k)
{
    // The axis counts downwards, hence the minus sign: at 400 steps per mm, k = 5 puts it at -4200
    // steps, which is 10.5 mm.
    printer.With(
        [k](SimPrinterState& s)
        { s.AxisSteps[2] = static_cast<int32_t>(-(10.0 + 0.1 * k) * s.Config.fStepsPerMM[2]); });
    // The agent learns the position from the printer's status; clicking before it has arrived
    // would use the old height.
    WaitFor([nSN, k]
            { return std::fabs(-Dev(nSN)->GetStatus().fAxisPos[2] - (10.0 + 0.1 * k)) < 1e-3; });
    if (!Click("manualLevelButton"))
        return false;
    // The move's wait comes over the hint; it closes once the printer is
    // idle again.
    printer.SetVar(0, 3);
    // The wait needs time to appear and to make its first idle check, 500 ms after opening.
    // Without the pause the next line could find no wait yet and pass too early.
    QTest::qWait(700);
    if (!WaitFor([] { return !Visible("waitDlg"); }))
        return false;
    if (k == 0)
    {
        if (!WaitFor([] { return Opened("confirmDlg"); }))
            return false;
        Click("confirmOk");
        return WaitFor([] { return !Visible("confirmDlg"); });
    }
    return true;
}

bool SaveJobTasks(const QString& strDir, const QStringList& names)
{
    for (const QString& strName : names)
    {
        // Each file gets a task of its own, so the added layer does not pile up from name to name.
        // The first failed save ends the loop and leaves the earlier files in place.
        std::unique_ptr<CPrintTask> task = MakeJobTask();
        task->m_ScanModel.m_LayerList.push_back(PartLayer(0, 0, 20, 1, 100));
        if (SaveTask(*task, (strDir + "/" + strName).toStdString()) != kTaskSaveOk)
            return false;
    }
    return true;
}

// The printer must already be connected under nSN, and printer must be the simulator behind it:
// the counter is set on the simulator, the rest through the agent's device.
bool PrepareForJobTasks(SimPrinter& printer, int nSN)
{
    std::shared_ptr<CCommInterface> pDev = Dev(nSN);
    if (pDev == nullptr)
        return false;
    printer.With([](SimPrinterState& s) { s.MaterialCounters[4] = 2000000000; });
    MaterialRecord record;
    std::strcpy(record.szName, "PLA");
    record.nMaterialID = 66024;  // the material of MakeJobTask's tasks
    record.nMaterialTemp = 210;
    record.nPlatformTemp = 60;
    pDev->AddMaterial(record);
    pDev->SaveMaterials();
    // Changes go into a copy of the current parameters, so the fields not named here keep their
    // values when it is saved. The material was stored first because the parameters refer to it by
    // its ID.
    PrinterInfo params = pDev->CopyPrinterInfo();
    params.nMaterialID[0] = 66024;
    params.dMatAmount1 = 1000;
    params.dNozzleDiameter = 0.4;
    params.dNozzleHeight = 190;
    if (pDev->SavePrinterParams(params) != 1)
        return false;
    pDev->SyncPrinterParams(false);
    return true;
}
}  // namespace teskwin

using namespace teskwin;

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsSet(kNextStartVariable))
    {
        // A next start: the folders are the caller's.
        qAddPreRoutine(
            []
            {
                QMetaObject::invokeMethod(qApp, WatchTheWindow, Qt::QueuedConnection);
                QTimer::singleShot(50, ReportNextStart);
            });
        return RunTesk(argc, argv, QUrl(QStringLiteral("qrc:///src/main.qml")));
    }
    // Settings, runtime and data of this run only.
    static QTemporaryDir root;
    // The variables must be set before RunTesk, as Qt and the program look up their folders from
    // them while starting. root is static, so the folders last until the process ends.
    const QString strRoot = root.path();
    for (const char* szDir : {"home", "config", "data", "cache", "run", "tmp"})
        QDir().mkpath(strRoot + "/" + szDir);
    ::chmod((strRoot + "/run").toUtf8().constData(), 0700);
    qputenv("HOME", (strRoot + "/home").toUtf8());
    qputenv("XDG_CONFIG_HOME", (strRoot + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (strRoot + "/data").toUtf8());
    qputenv("XDG_CACHE_HOME", (strRoot + "/cache").toUtf8());
    qputenv("XDG_RUNTIME_DIR", (strRoot + "/run").toUtf8());
    qputenv("TMPDIR", (strRoot + "/tmp").toUtf8());
    g_PreviousHandler = qInstallMessageHandler(RecordMessage);

    // Starts as a failure, so a program that ends before the tests have run does not pass. It is
    // static because qAddPreRoutine takes a plain function, whose lambda can capture nothing.
    static int s_nResult = 1;
    qAddPreRoutine(
        []
        {
            QMetaObject::invokeMethod(qApp, WatchTheWindow, Qt::QueuedConnection);
            // Pre-routines run while the application object is being constructed, too early for
            // tests. The timer fires only once the event loop turns.
            QTimer::singleShot(0,
                               []
                               {
                                   s_nResult = RUN_ALL_TESTS();
                                   // Ends the simulated printers while the application still
                                   // exists, rather than during the destruction of statics after
                                   // main.
                                   Printers().clear();
                                   QCoreApplication::exit(s_nResult);
                               });
        });
    const int nRun = RunTesk(argc, argv, QUrl(QStringLiteral("qrc:///src/main.qml")));
    // A test failure takes precedence; with all tests passed, a non-zero result of the program
    // itself still fails the run.
    return s_nResult != 0 ? s_nResult : nRun;
}
