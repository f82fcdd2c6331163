// Command lines of the studio to their return, on a started core without a
// window (binder, processor, renderer, document), the mesh benchmark's
// 1,000,000-facet torus loaded and selected:
//
//   build/bench/bench/bench_commands
//
// The figures go to standard error (the document detaches standard output).
//
// RotateZ30, Undo: "rotate z 30" and "undo", each to its return with the
// document's box update (a turn keeps volume and area, so none is
// recomputed). ScaleAll: "scale a 1.5" and "scale a 0.6666667" in turn, so
// the model keeps its size, with box, volume and area. GetModelList100: the
// model list of 100 entities, as QML asks after every command.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>

#include "app/CModelTree.h"
#include "app/CUIBinder.h"
#include "app/CmdProcessor.h"
#include "bench/document/docbench.h"
#include "document/CDataDoc.h"
#include "render/CDataRender.h"
#include "tests/geometry/mesh_fixtures.h"

namespace
{
void Pump()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
}

// A started core with the models of the files loaded; the processor.
CmdProcessor* StartCore()
{
    CUIBinder* pBinder = CUIBinder::Instance();
    pBinder->sync(nullptr);
    Pump();
    // Without a window root nothing fills the table: the core does it here.
    pBinder->GetCmdProcessor()->InitCmdMap();
    return pBinder->GetCmdProcessor();
}

bool WriteWholeFile(const std::string& strPath, const std::string& strBytes)
{
    std::ofstream file(strPath, std::ios::binary | std::ios::trunc);
    file.write(strBytes.data(), static_cast<std::streamsize>(strBytes.size()));
    return static_cast<bool>(file);
}

void Run(CmdProcessor* pProcessor, const QString& strLine)
{
    pProcessor->ProcessCmd(strLine);
    Pump();
}

const std::string& TorusFile(const BenchHome& home)
{
    static const std::string s_strPath = [&]
    {
        const std::vector<Triangle> torus = NoisyTorus();
        const std::string strPath = home.Path("torus.stl");
        if (!WriteWholeFile(strPath, MakeBinaryStl(torus, static_cast<uint32_t>(torus.size()))))
            std::abort();
        return strPath;
    }();
    return s_strPath;
}

BenchHome* g_pHome = nullptr;

void TorusCommand(benchmark::State& state, const char* szFirst, const char* szSecond)
{
    CmdProcessor* pProcessor = StartCore();
    Run(pProcessor, "open entity " + QString::fromStdString(TorusFile(*g_pHome)));
    CDataDoc* pDoc = CUIBinder::CurDoc();
    if (pDoc->m_Meshes.size() != 1)
    {
        state.SkipWithError("the torus did not load");
        CUIBinder::Destroy();
        return;
    }
    const int nID = pDoc->m_Meshes.front().mesh.m_nEntityID;
    Run(pProcessor, QStringLiteral("sel reset %1").arg(nID));
    // The first box update makes the document's vertex backup: not timed.
    Run(pProcessor, QStringLiteral("rotate z 0.001"));
    bool bFirst = true;
    for (auto _ : state)
    {
        Run(pProcessor, QString::fromLatin1(bFirst || !szSecond ? szFirst : szSecond));
        bFirst = !bFirst;
    }
    state.counters["facets"] = static_cast<double>(pDoc->m_Meshes.front().mesh.m_Facets.size());
    CUIBinder::Destroy();
    Pump();
}

void RotateZ30(benchmark::State& state)
{
    TorusCommand(state, "rotate z 30", nullptr);
}

void Undo(benchmark::State& state)
{
    TorusCommand(state, "undo", nullptr);
}

void ScaleAll(benchmark::State& state)
{
    TorusCommand(state, "scale a 1.5", "scale a 0.6666667");
}

void GetModelList100(benchmark::State& state)
{
    CmdProcessor* pProcessor = StartCore();
    const std::vector<Triangle> cube = BoxTriangles(Point(0, 0, 0), Point(20, 20, 20));
    const std::string strPath = g_pHome->Path("cube.stl");
    if (!WriteWholeFile(strPath, MakeBinaryStl(cube, static_cast<uint32_t>(cube.size()))))
        std::abort();
    for (int i = 0; i < 100; ++i)
        Run(pProcessor, "open entity " + QString::fromStdString(strPath));
    if (CUIBinder::CurDoc()->m_Meshes.size() != 100)
        state.SkipWithError("the cubes did not load");
    size_t nEntries = 0;
    for (auto _ : state)
    {
        const QVariantList list = CModelTree::Instance()->getModelList();
        nEntries = static_cast<size_t>(list.size());
        benchmark::DoNotOptimize(list);
    }
    state.counters["entities"] = static_cast<double>(nEntries);
    CUIBinder::Destroy();
    Pump();
}

BENCHMARK(RotateZ30)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(Undo)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(ScaleAll)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(GetModelList100)->Unit(benchmark::kMillisecond);
}  // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("QSG_RENDER_LOOP", "basic", 1);
    QGuiApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    // The console server reads standard input: here it reads nothing.
    if (!std::freopen("/dev/null", "r", stdin))
        return 1;
    BenchHome home("commands");
    g_pHome = &home;
    benchmark::Initialize(&argc, argv);
    // The document detaches standard output: the figures go to standard error.
    benchmark::ConsoleReporter reporter(benchmark::ConsoleReporter::OO_Tabular);
    reporter.SetOutputStream(&std::cerr);
    reporter.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
