/*
 * Keeps the arguments of five root signals in public lists, so that a test can check what was
 * emitted. The constructor connects one recorder per signal, and the two wait methods pump events
 * until a wanted entry is there or the time is up. Entries stay until Clear, so one recorded
 * earlier satisfies a later wait at once.
 */
#include "tests/support/root_stub.h"

#include <QElapsedTimer>

#include "tests/support/studio_client.h"

RootStub::RootStub()
{
    connect(this, &RootStub::uiCmd, this, [this](QString cmd) { uiCmds.append(cmd); });
    connect(this, &RootStub::popMessage, this,
            [this](QString title, QString msg, QString value) {
                popMessages.push_back({title, msg, value});
            });
    connect(this, &RootStub::popConfirm, this,
            [this](QString title, QString msg) {
                popConfirms.push_back({title, msg});
            });
    connect(this, &RootStub::waitOperate, this,
            [this](int nMax, bool bIdle, bool bProgress, QString prompt, QString stopCmd) {
                waits.push_back({nMax, bIdle, bProgress, prompt, stopCmd});
            });
    connect(this, &RootStub::popInquire, this,
            [this](QString a, QString b, QString c, QString d, QString e, QString f) {
                popInquires.push_back({a, b, c, d, e, f});
            });
}

bool RootStub::WaitUiCmd(const QString& strCmd, int nWaitMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!uiCmds.contains(strCmd) && timer.elapsed() < nWaitMs)
        StudioClient::Pump(5);
    // Looks again after the loop, since the last pump may bring the command just as the time runs
    // out.
    return uiCmds.contains(strCmd);
}

bool RootStub::WaitPopMessage(const QString& strMsg, int nWaitMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!HasPopMessage(strMsg) && timer.elapsed() < nWaitMs)
        StudioClient::Pump(5);
    return HasPopMessage(strMsg);
}

int RootStub::CountUiCmd(const QString& strCmd) const
{
    return uiCmds.count(strCmd);
}

bool RootStub::HasPopMessage(const QString& strMsg) const
{
    // Index 1 is the message text; title and value play no part in the match, which is exact.
    for (const QStringList& message : popMessages)
        if (message.value(1) == strMsg)
            return true;
    return false;
}

void RootStub::Clear()
{
    uiCmds.clear();
    popMessages.clear();
    popConfirms.clear();
    waits.clear();
    popInquires.clear();
}
