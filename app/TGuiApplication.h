#pragma once

// The studio's application object: a QGuiApplication that turns the
// desktop's request to open a file into the command "open entity PATH".

#include <QGuiApplication>

class TGuiApplication : public QGuiApplication
{
    Q_OBJECT

public:
    TGuiApplication(int& argc, char** argv);

    bool event(QEvent* e) override;

    // The command line of a file-open request for the path, unchanged.
    static QString FileOpenCommand(const QString& strPath);
    // Runs the command of a file-open event on the command processor; other
    // events are left alone.
    static void ForwardFileOpen(QEvent* e);
};
