/*
 * Turns a line of text into a call of the slot registered for its first word. ProcessCmd queues
 * lines until the document has started, then checks the word against the editing and blocked sets,
 * the table and the build guard before it passes on the rest of the line. Shortcut keys and
 * OpenAuxi feed lines into the same entrance, so they meet the same checks. RunEarlyCmds must
 * follow the document's start, or its lines would only be queued again.
 */
#include "app/CmdProcessor.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QQuickWindow>

#include "app/BGServer.h"
#include "app/CUIBinder.h"
#include "document/BuildJob.h"
#include "document/CDataDoc.h"
#include "foundation/TLanguage.h"
#include "foundation/assertreport.h"
#include "foundation/cfutility.h"
#include "render/CDataRender.h"

CmdProcessor::CmdProcessor(QObject* parent) : QObject(parent) {}

// Destroying a std::thread that is still joinable ends the program, so the worker is joined first.
CmdProcessor::~CmdProcessor()
{
    CancelAndJoinBuild();
}

// --- Dispatch ------------------------------------------------------------------------

void CmdProcessor::ProcessCmd(QString cmdStr)
{
    CUIBinder* pBinder = CUIBinder::Instance();
    // Lines that come before the document (a file named on the command line,
    // a word typed early) are kept and run once it has started.
    if (!pBinder->IsDocStarted())
    {
        // Lines beyond the 64th are dropped without a message.
        if (static_cast<int>(m_EarlyCmds.size()) < kMaxEarlyCmds)
            m_EarlyCmds.push_back(cmdStr);
        return;
    }
    const QStringList parts = SplitCommand(cmdStr);
    const QString& word = parts.value(0);
    const QString& param = parts.value(1);
    // An empty set means no restriction, not that every word is refused.
    if (!m_SupEditCmds.empty() && m_SupEditCmds.count(word) == 0)
        return;
    if (m_BlockedCmds.count(word) != 0)
        return;
    const auto it = m_CmdSignalMap.find(word);
    if (it == m_CmdSignalMap.end())
        return;
    if (BuildSafeCmds().count(word) == 0)
    {
        // A project read or written on a worker holds the document as a
        // build does: its load commits over what changed meanwhile.
        const CDataDoc* pDoc = CUIBinder::CurDocIfAny();
        const char* szRefusal = m_bBuilding ? "Slicing in progress, please wait"
                                : pDoc && pDoc->IsProjectBusy()
                                    ? "Project file in progress, please wait"
                                    : nullptr;
        if (szRefusal)
        {
            pBinder->PushPrompt(TLanguage::GetInstance()->Trans(szRefusal), kPromptWarning);
            return;
        }
    }
    // This comes after the refusals, so a refused line leaves a running orientation pick alone.
    CDataRender* pRender = CUIBinder::CurRender();
    if (pRender && pRender->IsPickingOrient())
        pRender->EnterPickOrientMode(false);
    // It is set before the call, so when a slot calls ProcessCmd itself, the inner word is the one
    // that remains.
    m_strLastWord = word;
    (this->*(it->second))(param);
}

void CmdProcessor::RunEarlyCmds()
{
    std::deque<QString> lines;
    // The swap empties the queue first, so a line queued during the loop can't disturb the
    // iteration.
    lines.swap(m_EarlyCmds);
    for (const QString& line : lines)
        ProcessCmd(line);
}

void CmdProcessor::keyPressed(int key, int modifiers)
{
    // Keys pressed before the document has started are dropped, not queued like command lines.
    CDataRender* pRender = CUIBinder::Instance()->IsDocStarted() ? CUIBinder::CurRender() : nullptr;
    if (!pRender)
        return;
    switch (key)
    {
        case Qt::Key_E:
            ProcessCmd(QStringLiteral("togglesup"));
            break;
        case Qt::Key_O:
            ProcessCmd(QStringLiteral("open"));
            break;
        case Qt::Key_P:
            ProcessCmd(QStringLiteral("layout 50"));
            break;
        case Qt::Key_Delete:
            ProcessCmd((modifiers & Qt::ShiftModifier) ? QStringLiteral("delall")
                                                       : QStringLiteral("del"));
            break;
        default:
            pRender->keyPressEvent(key, modifiers);
            break;
    }
    if (pRender->m_pWindow)
        pRender->m_pWindow->update();
}

// --- This shell's own words ----------------------------------------------------------

void CmdProcessor::ExitApp(QString)
{
    CancelAndJoinBuild();
    QCoreApplication::exit(0);
}

void CmdProcessor::Repaint(QString)
{
    emit signal_UpdateDataRender();
}

void CmdProcessor::UpdateDataRender()
{
    emit signal_UpdateDataRender();
}

void CmdProcessor::UpdateModelTree()
{
    CUIBinder::Instance()->UICmd(QStringLiteral("modeltree update"));
}

void CmdProcessor::CancelOp(QString param)
{
    const std::vector<int32_t> values = StrToIntList(param);
    // Without a number the cancel value is 1; "0" stores 0.
    CUIBinder::CurDoc()->m_nCancel.store(values.empty() ? 1 : values.front());
}

void CmdProcessor::Test(QString param)
{
    if (param == QLatin1String("stop bgt"))
        BGServer::Stop();
}

void CmdProcessor::UICmd(QString param)
{
    CUIBinder::Instance()->UICmd(param);
}

void CmdProcessor::ClearPrompt(QString)
{
    CUIBinder::Instance()->PushPrompt(QStringLiteral("clear"), kPromptInfo);
}

void CmdProcessor::OpenAuxi(QString param)
{
    ProcessCmd(QStringLiteral("open auxi ") + param);
}
