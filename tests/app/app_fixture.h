#pragma once

// What the tests of app/ share: the started settings facade with a fresh
// "Data" folder, the real main window loaded from the program's resources
// (hidden, so no frame is drawn without a display), and the real binder
// rooted on it, whose first sync makes the renderer and the document. The
// binder's prompts, UI commands and wait requests are recorded.

#include <QQmlEngine>
#include <QQuickWindow>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

#include "app/CUIBinder.h"
#include "app/CmdProcessor.h"
#include "tests/Tools/settings_fixture.h"

struct WaitRequest
{
    int nMaxTime = 0;
    bool bWaitIdle = false;
    bool bProgress = false;
    QString prompt;
    QString stopCmd;
};

// The six QML types of the program, registered once per process.
void RegisterAppTypesOnce();
// A QML engine with the program's context properties.
std::unique_ptr<QQmlEngine> MakeAppEngine();
// The first item under root (itself included) with the object name,
// through the visual children, which also hold list delegates (items made
// by a repeater have no object parent); null for none.
QQuickItem* FindItem(QQuickItem* pRoot, const QString& strName);
// The main window from the resources; visible as asked. Null (with the
// reason in the failure) when it does not load.
std::unique_ptr<QQuickWindow> LoadMainWindow(QQmlEngine& engine, bool bVisible);

class AppTest : public SettingsTest
{
protected:
    void SetUp() override;
    void TearDown() override;
    // The set-up with the window hidden or shown.
    void SetUpApp(bool bVisible);

    // Roots the binder on the window and runs its first sync.
    void StartDocument();
    // The program's next start: the window, its engine and the binder go
    // as at the end of a test (the window writes its settings as it goes,
    // every one of them after a start that found some missing), prepare
    // runs, and the main window is loaded anew from the settings left; with
    // bStartDocument a new binder is rooted on it and its first sync runs.
    // Settings that the next start should find (an earlier session's, an
    // older version's) are written in prepare: before it the old window
    // would write over them. What was recorded so far stays.
    void RestartWindow(bool bVisible, bool bStartDocument,
                       const std::function<void()>& prepare = nullptr);
    // Runs the queued calls of the core.
    void Pump();
    // Evaluates JavaScript in the scope of the window's object of that name
    // (the window itself by its own name); a failure on an error.
    QVariant Eval(const char* szObject, const QString& strScript);
    int CountPrompts(const QString& strText, int nLevel) const;

    std::unique_ptr<QQmlEngine> m_pEngine;
    std::unique_ptr<QQuickWindow> m_pWindow;
    CUIBinder* m_pBinder = nullptr;
    CmdProcessor* m_pProcessor = nullptr;
    std::vector<RecordedPrompt> m_appPrompts;
    std::vector<QString> m_uiCmds;
    std::vector<WaitRequest> m_waits;
    std::vector<QString> m_docStarts;
    QString m_strCmdList;

private:
    // Records the binder's prompts, commands, wait requests and the
    // processor's command list.
    void ConnectBinder();
    // Ends the binder, then the window and its engine.
    void EndWindow();
};
