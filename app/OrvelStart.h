#pragma once

// The steps of the studio's start, in the order main takes them. The test
// programs take the same steps around their own application object.

class QQmlApplicationEngine;
class QString;

// Before the application object: the one-thread render loop, high-DPI
// scaling and the control style.
void PrepareProcess();
// After the application object: numbers in the "C" locale, text as UTF-8,
// the log library, the program's identity and the assertion box.
void ConfigureProcess();
// The six QML types.
void RegisterOrvelQmlTypes();
// "paramControl", "supModifier" and "modelTree" on the engine's root
// context; the first makes and fills the settings facade.
void PublishContextProperties(QQmlApplicationEngine& engine);
// Loads the main window; false when the engine has no root object then.
bool LoadMainWindow(QQmlApplicationEngine& engine, const QString& strUrl);
// Posts the desktop's open request for each file named on the command line.
void PostFileArguments(int argc, char** argv);
// The whole start and the event loop; the exit code.
int RunOrvel(int argc, char** argv, const QString& strMainUrl);

struct AssertReport;
// The assertion handler of the program: the report on standard error, then,
// on the GUI thread of a program with a display and while the setting
// allows it, the end-or-go-on box in a local event loop ("End" ends the
// program with a failure code).
void ShowAssertBox(const AssertReport& report);

// The settings key that allows the assertion box (default 1).
constexpr const char* kAssertBoxKey = "ZMF.config/bAssertBox";
