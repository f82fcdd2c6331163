#pragma once

// The studio's start as the benchmarks of bench_app run it, in the
// program's own start steps on Qt Quick's basic render loop.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <memory>

class QQmlApplicationEngine;

// The program runs on a display (xcb), as the window needs.
bool HasDisplay();

// Runs the event loop until the condition holds or the time is up.
template <class F>
bool Spin(F condition, int nMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < nMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    return condition();
}

// One start: the engine, its context properties, the main window, until the
// document has started. The seconds it took; negative when it did not start.
double StartOnce(std::unique_ptr<QQmlApplicationEngine>& engine);

// Ends what StartOnce made.
void TearDownStart(std::unique_ptr<QQmlApplicationEngine>& engine);
