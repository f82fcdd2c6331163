// The settings dialog over the shipped default configuration: built and
// shown, and OK (the Apply walk and closing). Offscreen; its own main(),
// since widgets need a QApplication.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <clocale>
#include <cstdlib>
#include <string>

#include "companion/tabdialog.h"
#include "foundation/dllog.h"

namespace
{
// The path follows the program's own folder, not the working directory; Qt can tell that folder
// only once main has made the application object.
std::string DefaultConf()
{
    return QCoreApplication::applicationDirPath().toStdString() + "/Data/default.conf";
}

void BM_TabDialogBuildAndShow(benchmark::State& state)
{
    CParamTree tree;
    if (tree.ReadFile(DefaultConf()) <= 0)
    {
        state.SkipWithError("no shipped default.conf beside the program");
        return;
    }
    for (auto _ : state)
    {
        AdaptTabDialog dialog(&tree, nullptr);
        dialog.show();
        // Showing posts events; running them here puts the layout and painting they cause inside
        // the timed part, as is the dialog's destruction at the end of the body.
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(dialog.Tabs().size());
    }
}
BENCHMARK(BM_TabDialogBuildAndShow)->Unit(benchmark::kMillisecond);

void BM_TabDialogOk(benchmark::State& state)
{
    CParamTree tree;
    if (tree.ReadFile(DefaultConf()) <= 0)
    {
        state.SkipWithError("no shipped default.conf beside the program");
        return;
    }
    for (auto _ : state)
    {
        state.PauseTiming();
        // On the heap, so that the delete can fall inside the second pause and only OK() is timed.
        auto* pDialog = new AdaptTabDialog(&tree, nullptr);
        pDialog->show();
        QCoreApplication::processEvents();
        state.ResumeTiming();
        pDialog->OK();
        state.PauseTiming();
        delete pDialog;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_TabDialogOk)->Unit(benchmark::kMillisecond);
}  // namespace

int main(int argc, char** argv)
{
    // Must come before QApplication, which picks its platform when constructed; the 0 keeps a
    // value already set by the caller.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    // After QApplication, which on Unix adopts the environment's locale and could turn the decimal
    // point into a comma.
    std::setlocale(LC_NUMERIC, "C");
    dl_set_console_enable(0);
    dl_set_file_enable(0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
