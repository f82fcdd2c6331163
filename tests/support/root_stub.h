#pragma once

// RootStub: the companion window's root object for tests. It declares the
// six root signals the agent is wired to and records what each carried.

#include <QObject>
#include <QString>
#include <QStringList>
#include <vector>

struct WaitCall
{
    int nMaxTime = 0;
    bool bWaitIdle = false;
    bool bProgress = false;
    QString strPrompt;
    QString strStopCmd;
};

class RootStub : public QObject
{
    Q_OBJECT

public:
    RootStub();

    QStringList uiCmds;
    std::vector<QStringList> popMessages;  // title, message, value
    std::vector<QStringList> popConfirms;
    std::vector<WaitCall> waits;
    std::vector<QStringList> popInquires;

    // Waits (running events, at most nWaitMs) until the interface command has come.
    bool WaitUiCmd(const QString& strCmd, int nWaitMs = 5000);
    bool WaitPopMessage(const QString& strMsg, int nWaitMs = 5000);
    int CountUiCmd(const QString& strCmd) const;
    bool HasPopMessage(const QString& strMsg) const;
    void Clear();

signals:
    void uiCmd(QString cmd);
    void popMessage(QString title, QString msg, QString value);
    void popConfirm(QString title, QString msg);
    void waitOperate(int maxTime, bool bWaitIdle, bool bProgress, QString prompt, QString stopCmd);
    void popInquire(QString title, QString msg, QString yesCmd, QString yesUICmd, QString noCmd,
                    QString noUICmd);
    void processCmd(QString cmd);
};
