// The widget dialog offscreen, with the shipped "tesk.cfg" and "devtab.cfg"
// beside the program and private data, configuration and runtime folders:
// from construction to shown, and a printer's tab added (AddDevice) over a
// simulated printer. Its own main(), since widgets need a QApplication.

#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QTabWidget>
#include <QTemporaryDir>
#include <clocale>
#include <cstdlib>

#include "comm/comminterface.h"
#include "companion/teskdialog.h"
#include "foundation/dllog.h"
#include "tests/support/simprinter/simloopback.h"
#include "tests/support/simprinter/simprinter.h"

namespace
{
void BM_TeskDialogConstructToShown(benchmark::State& state)
{
    for (auto _ : state)
    {
        TeskDialog dialog(nullptr, {"Tesk"});
        dialog.show();
        // Delivers the events that show() queued, so the work they trigger falls inside the timed
        // part.
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(dialog.TabWidget()->count());
        state.PauseTiming();
        dialog.hide();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_TeskDialogConstructToShown)->Unit(benchmark::kMillisecond);

void BM_TeskDialogAddDevice(benchmark::State& state)
{
    // Declared before the dialog and so destroyed after it: the loopback devices are built on this
    // printer.
    SimPrinter printer(SimPrinterConfig::Extended(1001, 0x10505));
    TeskDialog dialog(nullptr, {"Tesk"});
    dialog.show();
    QCoreApplication::processEvents();
    for (auto _ : state)
    {
        state.PauseTiming();
        auto* pDevice = new SimLoopbackDevice(printer, kLinkNetwork);
        // Fills the device's own info record before AddDevice gets the device, with the clock
        // stopped, so only AddDevice itself is timed.
        pDevice->GetPrinterInfo(pDevice->m_PrinterInfo);
        state.ResumeTiming();
        dialog.AddDevice(pDevice);
        state.PauseTiming();
        dialog.DisConnect();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_TeskDialogAddDevice)->Unit(benchmark::kMillisecond);
}  // namespace

int main(int argc, char** argv)
{
    // The last argument 0 keeps a platform the caller has already set, while the folders below are
    // replaced regardless. All of it must precede QApplication, which picks its platform plugin
    // while being constructed.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Outlives app, which is declared later, and deletes the folders when main returns.
    QTemporaryDir folders;
    for (const char* szDir : {"data", "config", "tmp", "run"})
        QDir().mkpath(folders.filePath(szDir));
    ::chmod(folders.filePath("run").toUtf8().constData(), 0700);
    setenv("XDG_DATA_HOME", folders.filePath("data").toUtf8().constData(), 1);
    setenv("XDG_CONFIG_HOME", folders.filePath("config").toUtf8().constData(), 1);
    // Qt expects this folder to be accessible to its owner only, hence the 0700 above.
    setenv("XDG_RUNTIME_DIR", folders.filePath("run").toUtf8().constData(), 1);
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName("Halvard");
    QCoreApplication::setApplicationName("Tesk");
    // Has to follow QApplication, whose constructor adopts the user's locale on Unix; a decimal
    // comma would otherwise affect C number parsing and printing.
    std::setlocale(LC_NUMERIC, "C");
    dl_set_console_enable(0);
    dl_set_file_enable(0);
    // Sees only the arguments left over after QApplication removed the ones it recognises.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
