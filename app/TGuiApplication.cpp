/*
 * Intercepts file-open events at the application object and passes their paths to the command
 * processor as command lines.
 */
#include "app/TGuiApplication.h"

#include <QFileOpenEvent>

#include "app/CUIBinder.h"
#include "app/CmdProcessor.h"

TGuiApplication::TGuiApplication(int& argc, char** argv) : QGuiApplication(argc, argv) {}

QString TGuiApplication::FileOpenCommand(const QString& strPath)
{
    return QStringLiteral("open entity ") + strPath;
}

void TGuiApplication::ForwardFileOpen(QEvent* e)
{
    if (e->type() != QEvent::FileOpen)
        return;
    const QString strPath = static_cast<QFileOpenEvent*>(e)->file();
    CUIBinder::Instance()->GetCmdProcessor()->ProcessCmd(FileOpenCommand(strPath));
}

bool TGuiApplication::event(QEvent* e)
{
    // Forwarding doesn't consume the event: the base class still handles it and decides the
    // result.
    ForwardFileOpen(e);
    return QGuiApplication::event(e);
}
