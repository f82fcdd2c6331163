#include "app/TGuiApplication.h"

#include <QFileOpenEvent>

#include "app/CUIBinder.h"
#include "app/CmdProcessor.h"

TGuiApplication::TGuiApplication(int& argc, char** argv) : QGuiApplication(argc, argv) {}

QString TGuiApplication::FileOpenCommand(const QString& strPath)
{
    return QStringLiteral("open entity ") + strPath;
}

bool TGuiApplication::event(QEvent* e)
{
    if (e->type() == QEvent::FileOpen)
    {
        const QString strPath = static_cast<QFileOpenEvent*>(e)->file();
        CUIBinder::Instance()->GetCmdProcessor()->ProcessCmd(FileOpenCommand(strPath));
    }
    return QGuiApplication::event(e);
}
