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
        if (static_cast<int>(m_EarlyCmds.size()) < kMaxEarlyCmds)
            m_EarlyCmds.push_back(cmdStr);
        return;
    }
    const QStringList parts = SplitCommand(cmdStr);
    const QString& word = parts.value(0);
    const QString& param = parts.value(1);
    if (!m_SupEditCmds.empty() && m_SupEditCmds.count(word) == 0)
        return;
    if (m_BlockedCmds.count(word) != 0)
        return;
    const auto it = m_CmdSignalMap.find(word);
    if (it == m_CmdSignalMap.end())
        return;
    if (m_bBuilding && BuildSafeCmds().count(word) == 0)
    {
        pBinder->PushPrompt(TLanguage::GetInstance()->Trans("Slicing in progress, please wait"),
                            kPromptWarning);
        return;
    }
    CDataRender* pRender = CUIBinder::CurRender();
    if (pRender && pRender->IsPickingOrient())
        pRender->EnterPickOrientMode(false);
    m_strLastWord = word;
    (this->*(it->second))(param);
}

void CmdProcessor::RunEarlyCmds()
{
    std::deque<QString> lines;
    lines.swap(m_EarlyCmds);
    for (const QString& line : lines)
        ProcessCmd(line);
}

void CmdProcessor::keyPressed(int key, int modifiers)
{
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

// Until the file commands are built, "open" loads a model file into the
// document ("open entity PATH", the path unchanged, or a file URL); every
// other form does nothing.
void CmdProcessor::OpenFile(QString param)
{
    const QStringList parts = SplitCommand(param);
    if (parts.value(0) != QLatin1String("entity") || parts.value(1).isEmpty())
        return;
    const QString strPath = UrlToLocalFile(parts.value(1));
    const int nRet = CUIBinder::CurDoc()->LoadModel(strPath);
    if (nRet >= 0)
    {
        emit signal_add2RecentFiles(strPath);
        UpdateModelTree();
    }
}

// --- Words of later parts of the shell: they take their line and return ---------------

void CmdProcessor::SetMachine(QString) {}
void CmdProcessor::SaveFile(QString) {}
void CmdProcessor::SaveTask(QString) {}
void CmdProcessor::CopyModel(QString) {}
void CmdProcessor::SelectAllModel(QString) {}
void CmdProcessor::SelectModels(QString) {}
void CmdProcessor::DeleteModel(QString) {}
void CmdProcessor::DeleteAllModel(QString) {}
void CmdProcessor::ModelInfo(QString) {}
void CmdProcessor::MergeModel(QString) {}
void CmdProcessor::DecomposeModel(QString) {}
void CmdProcessor::Pause(QString) {}
void CmdProcessor::AutoPlace(QString) {}
void CmdProcessor::Surface(QString) {}
void CmdProcessor::ReverseSurf(QString) {}
void CmdProcessor::EntityInfo(QString) {}
void CmdProcessor::FixNormal(QString) {}
void CmdProcessor::AutoFixNormal(QString) {}
void CmdProcessor::SupportDesign(QString) {}
void CmdProcessor::ExitSup(QString) {}
void CmdProcessor::SetGroupFlagBit(QString) {}
void CmdProcessor::HideGroup(QString) {}
void CmdProcessor::ToggleSupEnable(QString) {}
void CmdProcessor::ClearSupport(QString) {}
void CmdProcessor::View(QString) {}
void CmdProcessor::PathColor(QString) {}
void CmdProcessor::Clip(QString) {}
void CmdProcessor::TransformEntity(QString, TransFunc) {}
void CmdProcessor::ConfigLink(QString) {}
void CmdProcessor::SubConfigRange(QString) {}
void CmdProcessor::AddSubConfig(QString) {}
void CmdProcessor::DelSubConfig(QString) {}
void CmdProcessor::AddSubModel(QString) {}
void CmdProcessor::DelSubModel(QString) {}
void CmdProcessor::SetSubModelTypeFlag(QString) {}
void CmdProcessor::SetParentID(QString) {}
void CmdProcessor::UserFmdS(QString) {}
void CmdProcessor::UserFmdD(QString) {}
void CmdProcessor::Rotate(QString) {}
void CmdProcessor::Move(QString) {}
void CmdProcessor::MoveC2(QString) {}
void CmdProcessor::MoveMin2(QString) {}
void CmdProcessor::Move2Plat(QString) {}
void CmdProcessor::Scale(QString) {}
void CmdProcessor::Scale2(QString) {}
void CmdProcessor::ScaleAll2(QString) {}
void CmdProcessor::ResetModel(QString) {}
void CmdProcessor::Mirror(QString) {}
void CmdProcessor::Undo(QString) {}
void CmdProcessor::ShowGroup(QString) {}
void CmdProcessor::PickThing(QString) {}
void CmdProcessor::SetOrient(int, int) {}
void CmdProcessor::ShowPlane(QString) {}
void CmdProcessor::ClearFolder(QString) {}
void CmdProcessor::LoadCali(QString) {}
