#pragma once

// What the document needs of the application hub that owns it: the current
// renderer, the operate log, the command processor and the QML root. The
// document sits below the hub, so it reaches it through this interface; the
// hub implements it, and tests install a recording host.

#include <QString>

class CDataRender;

class IDocumentHost
{
public:
    virtual ~IDocumentHost() = default;

    // The renderer of the current view; null while there is none.
    virtual CDataRender* CurRender() = 0;
    // A line for the operate log with its level (0 information, 2 error,
    // 3 warning).
    virtual void PushPrompt(QString strPrompt, int nLevel) = 0;
    // A command line for the command processor.
    virtual void Cmd(QString strCmd) = 0;
    // A short command text for the QML root ("config_update").
    virtual void UICmd(QString strCmd) = 0;
};
