// The path-build command and the commands built on it: "slice", "preview",
// "serv_print" and "tesk_print".
//
// A build is copied on this thread (CDataDoc::BeginBuild), run on the
// worker from those copies, and finished back here through a queued call,
// which also ends the build state of the processor. The worker is joined:
// "exit", a closed window and the binder's end cancel it and wait for it.

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include "Tools/paramcontrol.h"
#include "app/CUIBinder.h"
#include "app/CmdProcessor.h"
#include "document/BuildJob.h"
#include "document/CDataDoc.h"
#include "foundation/TLanguage.h"
#include "foundation/cfutility.h"
#include "render/CDataRender.h"

namespace
{
// What a build's parameter text asks for.
struct BuildRequest
{
    int nVersion = 2;
    int nEntityID = -1;
    bool bSaveTasks = false;
    bool bPrint = false;
};

BuildRequest ParseBuildParam(const QString& param)
{
    const std::vector<int32_t> values = StrToIntList(param);
    BuildRequest request;
    if (!values.empty())
        request.nVersion = values[0] == 10 ? 1 : values[0] == 20 ? 3 : 2;
    if (values.size() > 1)
        request.nEntityID = values[1];
    if (values.size() > 2)
        request.bSaveTasks = values[2] != 0;
    if (values.size() > 3)
        request.bPrint = values[3] != 0;
    return request;
}

// The wait dialog of a build: at most five minutes, with progress and a
// stop button that sends "cancel".
constexpr int kBuildWaitMs = 300000;
// The model to build: none selected.
constexpr int kNoModelSelected = -7201;
// The type bits of layer records.
constexpr int kLayersMask = 2;

QString Trans(const char* szText)
{
    return TLanguage::GetInstance()->Trans(QString::fromUtf8(szText));
}

void Warn(const QString& strText)
{
    CUIBinder::Instance()->PushPrompt(strText, kPromptWarning);
}
}  // namespace

void CmdProcessor::BuildPath(QString param)
{
    const BuildRequest request = ParseBuildParam(param);
    const std::vector<int> ids = request.nEntityID >= 0
                                     ? std::vector<int>{request.nEntityID}
                                     : CUIBinder::CurRender()->GetSelectedModelIDs();
    if (ids.empty())
    {
        Warn(TLanguage::GetInstance()->TransNum(kNoModelSelected));
        return;
    }
    // One build at a time: a second one waits for the first to end.
    if (m_bBuilding)
    {
        Warn(Trans("Slicing in progress, please wait"));
        return;
    }
    std::shared_ptr<BuildJob> job =
        CUIBinder::CurDoc()->BeginBuild(request.nVersion, ids, request.bSaveTasks);
    if (!job)
        return;
    if (m_BuildThread.joinable())
        m_BuildThread.join();
    const bool bPrint = request.bPrint;
    job->callback = [this, bPrint](int nResult) { BuildFinished(nResult, bPrint); };
    m_pBuildJob = job;
    m_bBuilding = true;
    m_nLastBuildVersion = request.nVersion;
    CUIBinder::Instance()->Emit_Wait(kBuildWaitMs, false, true, Trans("Slicing model"),
                                     QStringLiteral("cancel"));
    m_BuildThread = std::thread(
        [job]()
        {
            RunBuildJob(*job);
            PostFinishBuild(job);
        });
}

void CmdProcessor::BuildFinished(int nResult, bool bPrint)
{
    m_bBuilding = false;
    m_pBuildJob.reset();
    // The worker's last act was to post this call.
    if (m_BuildThread.joinable())
        m_BuildThread.join();
    CUIBinder::Instance()->Emit_WaitClose();
    if (bPrint && nResult == 0)
        CUIBinder::Instance()->Cmd(QStringLiteral("tesk_print"));
}

void CmdProcessor::CancelAndJoinBuild()
{
    if (std::shared_ptr<BuildJob> job = m_pBuildJob)
    {
        if (job->control)
            job->control->m_nCancel.store(1);
    }
    if (m_BuildThread.joinable())
        m_BuildThread.join();
}

void CmdProcessor::Slice(QString)
{
    BuildPath(QStringLiteral("15 -1 1"));
}

void CmdProcessor::Preview(QString param)
{
    BuildPath(param);
    CUIBinder::Instance()->UICmd(QStringLiteral("modeltree update"));
}

void CmdProcessor::Server_Print(QString)
{
    CDataDoc* pDoc = CUIBinder::CurDoc();
    CDataRender* pRender = CUIBinder::CurRender();
    if (pDoc->m_Meshes.empty() && pDoc->m_LayerModels.empty())
        return;
    pDoc->m_PrintList.clear();
    pDoc->SetPrintIDs(pRender->GetEntityIDs(kLayersMask, true));
    if (pRender->GetSelectedModelIDs().empty())
        CUIBinder::Instance()->Cmd(QStringLiteral("tesk_print"));
    else
        BuildPath(QStringLiteral("15 -1 1 1"));
}

void CmdProcessor::Tesk_Print(QString)
{
    CDataDoc* pDoc = CUIBinder::CurDoc();
    const std::vector<std::pair<int, int>> printList = pDoc->m_PrintList;
    if (printList.empty())
        return;
    const QDateTime now = QDateTime::currentDateTime();
    const QString strStamp = now.date().toString(QStringLiteral("yyMMdd_")) +
                             now.time().toString(QStringLiteral("hhmmss"));
    // Two prints within one second get folders of their own.
    const QString strJob = GetUniqueFileName(
        ParamControl::GetInstance()->GetPath(QStringLiteral("Temp_Task")) + "/Job_" + strStamp,
        QStringLiteral("_"), 1);
    // The companion splits its list at ";;": a folder holding it would
    // arrive as other, wrong paths.
    if (strJob.contains(QLatin1String(";;")))
    {
        Warn(Trans("A print folder's path can't hold \";;\"") + ":" + strJob);
        return;
    }
    if (strJob.isEmpty() || !MakePath(strJob))
    {
        Warn(Trans("Can't create folder") + ":" + strJob);
        return;
    }
    int nTask = 0;
    QString strFiles;
    for (const std::pair<int, int>& record : printList)
    {
        EntityProperty* pProperty = pDoc->GetEntityProperty(record.second);
        if (!pProperty || (pProperty->type != EntityType::LayersEntity &&
                           pProperty->type != EntityType::TaskLayersEntity))
            continue;
        ++nTask;
        const QString strTaskDir = strJob + QStringLiteral("/Task_%1").arg(nTask);
        if (!MakePath(strTaskDir))
        {
            Warn(Trans("Can't create folder") + ":" + strTaskDir);
            return;
        }
        // The companion splits the list at ";;": a name keeps no ";".
        QString strName = GetFileName(pProperty->filePath);
        strName.replace(';', '_');
        const QString strPath = strTaskDir + "/" + strName;
        if (pDoc->SaveScanPath(strPath, record.second) < 0)
        {
            Warn(Trans("Save task failed") + ":" + strPath);
            continue;
        }
        strFiles += strPath + QStringLiteral(";;");
    }
    if (strFiles.isEmpty())
    {
        Warn(Trans("No print task was saved"));
        return;
    }
    SendToCompanion(QStringLiteral("serv_print ") + strFiles);
}
