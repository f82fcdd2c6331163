// Print task sending: the checks of a request on the GUI thread, the
// material inquiry, the transfer on a worker, the operation table and its
// polling, and pause, resume, stop and stop-operation of the current print.
//
// A request either reaches the printer whole or its caller hears a negative
// code once: the window through checkOperator, the studio through one
// "serv_print" reply. A worker publishes its result as its last act, after
// the access is released and the studio's reply is queued.

#include <QVariant>
#include <algorithm>
#include <memory>

#include "comm/comminterface.h"
#include "comm/devoperater.h"
#include "companion/TeskAgent.h"
#include "companion/cappaths.h"
#include "companion/statuscodes.h"
#include "companion/taskpaths.h"
#include "foundation/TLanguage.h"
#include "foundation/assertreport.h"
#include "foundation/cfutility.h"

namespace
{
constexpr int kNoCurrentPrinter = -811;
constexpr int kAccessRefused = -4;
constexpr int kOperationRunning = -2602;
constexpr int kClassicPrinting = -1506;
constexpr int kMaterialMismatch = -1001;
constexpr int kSupportMismatch = -1011;
constexpr int kMaterialShort = -901;
constexpr int kSubMaterialShort = -907;
constexpr int kNozzleMismatch = -1000;
constexpr int kOneByOneRefused = -1;

// How long the access is asked for: a transfer, a pause.
constexpr int kSendAccessS = 600;
constexpr int kPauseAccessS = 20;
// The wait dialog of a transfer: practically unlimited, with progress.
constexpr int kSendWaitMs = 10000000;
// The job slot a classic printer keeps the sent program in.
constexpr int kClassicJobId = 9;
// The pause waits this long for the printer by default (s).
constexpr int kDefaultPauseWaitS = 99;
// The material weight a mismatch answer writes for each extruder (g).
constexpr int kMismatchSpoolGrams = 1000;

const char* const kOneByOne = "-onebyone";

bool IsMismatch(int nCode)
{
    return nCode == kMaterialMismatch || nCode == kSupportMismatch;
}

QString Tr(const char* szText)
{
    return TLanguage::GetInstance()->Trans(QString::fromUtf8(szText));
}

// The name and id of a material record; an extruder without one shows
// "-" and 0.
struct MaterialName
{
    QString strName = QStringLiteral("-");
    int32_t nId = 0;
};

MaterialName NameOf(const MaterialRecord* pRecord)
{
    MaterialName name;
    if (pRecord == nullptr)
        return name;
    name.strName =
        QString::fromUtf8(pRecord->szName, int(strnlen(pRecord->szName, sizeof(pRecord->szName))));
    name.nId = pRecord->nMaterialID;
    return name;
}

}  // namespace

// The device an entry of the operation table borrows lives as long as the
// entry: its Devoperater holds the connection until it is deleted.
std::shared_ptr<Devoperater> TeskAgent::MakeOperation(const std::shared_ptr<CCommInterface>& pDev,
                                                      const char* szEndCmd)
{
    std::shared_ptr<Devoperater> pOp(new Devoperater(pDev.get()),
                                     [pDev](Devoperater* p) { delete p; });
    pOp->m_strEndCmd = szEndCmd;
    return pOp;
}

QString TeskAgent::MismatchText(CCommInterface& dev, const std::vector<MaterialRecord>& taskMats)
{
    // Concatenated, never through QString::arg chains: a material name
    // from a printer or a task file may hold "%1".
    const auto item = [](const MaterialName& name)
    { return name.strName + QLatin1Char('(') + QString::number(name.nId) + QLatin1Char(')'); };
    const MaterialName task0 = NameOf(taskMats.empty() ? nullptr : &taskMats[0]);
    const MaterialName task1 =
        NameOf(taskMats.size() >= 2 ? &taskMats[1] : (taskMats.empty() ? nullptr : &taskMats[0]));
    const MaterialName printer0 = NameOf(dev.GetExtruderMaterial(0));
    const QString strPrinter = Tr("Printer Material") + QLatin1Char(' ');
    const QString strTask = Tr("Task Material") + QLatin1Char(' ');
    if (dev.GetExtruderCount() <= 1)
        return strPrinter + item(printer0) + QStringLiteral(" \n") + strTask + item(task0) +
               QStringLiteral(" \n");
    const MaterialName printer1 = NameOf(dev.GetExtruderMaterial(1));
    return strPrinter + item(printer0) + QStringLiteral(" / ") + item(printer1) +
           QLatin1Char('\n') + strTask + item(task0) + QStringLiteral(" / ") + item(task1) +
           QLatin1Char('\n');
}

int TeskAgent::PrintTasksControl(qintptr ptr, const QString& strCmd, const QString& param,
                                 QString& strMat, bool bFromServer)
{
    const std::shared_ptr<CCommInterface> pDev = GetCurDev();
    if (pDev == nullptr)
        return kNoCurrentPrinter;
    // A running operation holds the printer's device lock for its whole
    // exchanges: checks made now would each wait for it on the GUI thread.
    if (m_OperaterMap.find(pDev.get()) != m_OperaterMap.end())
        return kOperationRunning;
    pDev->SyncPrinterParams(false);

    QStringList items = SplitTaskList(param);
    bool bOneByOne = false;
    if (items.size() >= 2 && items.last() == QLatin1String(kOneByOne))
    {
        items.removeLast();
        bOneByOne = true;
        // A classic printer cannot keep tasks apart: reported, nothing sent.
        if (!pDev->IsCorvid())
        {
            HvReportAssertion("Non-corvid printer can't print task one by one!", __FILE__,
                              __LINE__);
            return kOneByOneRefused;
        }
    }
    std::vector<std::u16string> tasks;
    const int nPaths = CheckTaskPaths(items, tasks);
    if (nPaths != 0)
        return nPaths;

    // The checks.
    int nCheck = 0;
    std::vector<MaterialRecord> taskMats;
    {
        Devoperater checker(pDev.get());
        double dAmount = 0;
        if (!bOneByOne)
        {
            nCheck = checker.IsCanPrintTasks(tasks, taskMats, dAmount);
        }
        else
        {
            for (const std::u16string& task : tasks)
            {
                std::vector<MaterialRecord> mats;
                const int nOne = checker.IsCanPrintTasks({task}, mats, dAmount);
                if (nOne != 0 && nOne != kMaterialMismatch && nOne != kSupportMismatch &&
                    nOne != kMaterialShort && nOne != kSubMaterialShort)
                    return nOne;
            }
            nCheck = 0;
        }
    }

    const bool bCorvid = pDev->IsCorvid();
    const int nStatus = static_cast<int8_t>(pDev->GetStatus().nJobState);
    const bool bBusy = nStatus == kStatusPrinting || nStatus == kStatusPaused;
    bool bStart = false;
    bool bManual = false;
    if (IsMismatch(nCheck))
    {
        strMat = MismatchText(*pDev, taskMats);
        if (!bCorvid)
            return bBusy ? kClassicPrinting : nCheck;
        if (nStatus == kStatusReady)
            return nCheck;
        bManual = true;
    }
    else if (!bCorvid)
    {
        if (bBusy)
            return kClassicPrinting;
        if (nCheck != 0)
            return nCheck;
        bStart = true;
    }
    else
    {
        bStart = nStatus == kStatusReady && !bOneByOne;
        if (nCheck == kNozzleMismatch || nCheck == kMaterialShort || nCheck == kSubMaterialShort)
            bManual = true;
        else if (nCheck != 0)
            return nCheck;
        else if (!bStart)
            bManual = true;
    }
    if (bManual)
    {
        QString strMsg = Tr("Print task will send to print, need start manually.");
        if (nCheck != 0)
            strMsg += QStringLiteral("\n\n") +
                      Tr("Warning! The print tasks have the following error") +
                      QStringLiteral(":\n") + TLanguage::GetInstance()->TransNum(nCheck);
        PopMsg(QStringLiteral("Warning"), QString(), strMsg);
        bStart = false;
    }

    // Send.
    pDev->GetPrinterStatus();
    if (!pDev->IsConnected())
        return kCommNotConnected;
    if (m_OperaterMap.find(pDev.get()) != m_OperaterMap.end())
        return kOperationRunning;
    if (!pDev->TryAcquireAccess(kSendAccessS))
    {
        PopUsedByOthers();
        return kAccessRefused;
    }
    const std::u16string folder =
        CAppPaths::Instance()->Dir(QStringLiteral("Temp")).toStdU16String();
    Wait(kSendWaitMs, false, true, QStringLiteral("Send task to printer"),
         QStringLiteral("stopop"));
    std::shared_ptr<Devoperater> pOp = MakeOperation(pDev, "sendTaskEnd");
    HV_ASSERT(m_OperaterMap.find(pDev.get()) == m_OperaterMap.end());
    m_OperaterMap[pDev.get()] = pOp;
    pDev->m_bStop = 0;

    const QString strReplyWord = strCmd;
    m_Workers.Start(
        [this, tasks, folder, pOp, bStart, bOneByOne, pDev, bFromServer, nCheck, ptr, strReplyWord]
        {
            const int nResult =
                pOp->PrintTasks(tasks, folder, kClassicJobId, bStart, false, 1, bOneByOne);
            if (pDev->IsCorvid())
                pDev->AcquireAccess(-1);
            if (bFromServer)
            {
                const int nReply = (nResult == 0 && !bStart) ? nCheck : nResult;
                emit signal_ServerCmd(ptr,
                                      strReplyWord + QLatin1Char(' ') + QString::number(nReply));
            }
            pOp->m_nResult = nResult;
        });
    return 0;
}

void TeskAgent::PrintTasks(const QString& param)
{
    QString strMat;
    const int nResult = PrintTasksControl(-1, QString(), param, strMat, false);
    if (IsMismatch(nResult))
    {
        emit signal_PopInquire(
            QStringLiteral("Warning"), strMat + Tr("Material is mismatch, still print?"),
            QStringLiteral("mismatprint ") + param, QString(), QString(), QString());
    }
    else if (nResult != 0)
    {
        PopMsg(QStringLiteral("Warning"), TLanguage::GetInstance()->TransNum(nResult));
    }
}

void TeskAgent::MisMatPrintTasks(const QString& param)
{
    const std::shared_ptr<CCommInterface> pDev = GetCurDev();
    if (pDev == nullptr)
        return;
    std::vector<std::u16string> tasks;
    const int nPaths = CheckTaskPaths(SplitTaskList(param), tasks);
    if (nPaths != 0)
    {
        PopMsg(QStringLiteral("Warning"), TLanguage::GetInstance()->TransNum(nPaths));
        return;
    }
    std::vector<MaterialRecord> taskMats;
    double dAmount = 0;
    const int nCheck = Devoperater(pDev.get()).IsCanPrintTasks(tasks, taskMats, dAmount);
    if (IsMismatch(nCheck) && !taskMats.empty())
    {
        const MaterialRecord first = taskMats[0];
        const MaterialRecord second = taskMats.size() >= 2 ? taskMats[1] : taskMats[0];
        pDev->AddMaterial(first);
        pDev->AddMaterial(second);
        int nSaved = pDev->SaveMaterial(0, first.nMaterialID, kMismatchSpoolGrams);
        if (nSaved == 0)
            nSaved = pDev->SaveMaterial(1, second.nMaterialID, kMismatchSpoolGrams);
        // A failed save would make the tasks mismatch again and ask again.
        if (nSaved != 0)
        {
            PopMsg(QStringLiteral("Warning"), TLanguage::GetInstance()->TransNum(nSaved));
            return;
        }
        UICmd(QStringLiteral("update material"));
    }
    else if (nCheck != 0)
    {
        return;
    }
    PrintTasks(param);
}

void TeskAgent::Server_Print(const QStringList& param)
{
    Server_PrintTasks(param.value(0).toLongLong(), param.value(1), param.value(2));
}

int TeskAgent::Server_PrintTasks(qintptr ptr, QString cmd, QString param)
{
    PopUp(QString());
    QString strMat;
    const int nResult = PrintTasksControl(ptr, cmd, param, strMat, true);
    if (nResult < 0)
        emit signal_ServerCmd(ptr, cmd + QLatin1Char(' ') + QString::number(nResult));
    return nResult;
}

void TeskAgent::checkOperator()
{
    for (auto it = m_OperaterMap.begin(); it != m_OperaterMap.end(); ++it)
    {
        const int nResult = it->second->m_nResult.load();
        if (nResult > 0)
            continue;
        if (nResult < 0)
        {
            CloseWait();
            PopMsg(QStringLiteral("Warning"), QString(),
                   TLanguage::GetInstance()->TransNum(nResult));
        }
        else
        {
            UICmd(QString::fromStdString(it->second->m_strEndCmd));
        }
        m_OperaterMap.erase(it);
        return;
    }
}

void TeskAgent::PausePrint(const QString& param)
{
    const std::shared_ptr<CCommInterface> pDev = GetCurDev();
    if (pDev == nullptr || m_OperaterMap.find(pDev.get()) != m_OperaterMap.end())
        return;
    const std::vector<int> values = StrToIntList(param);
    const int nWaitS = values.empty() ? kDefaultPauseWaitS : values.front();
    const PrinterStatus status = pDev->GetStatus();
    std::shared_ptr<Devoperater> pOp = MakeOperation(pDev, "pauseprint");
    HV_ASSERT(m_OperaterMap.find(pDev.get()) == m_OperaterMap.end());
    m_OperaterMap[pDev.get()] = pOp;
    pDev->m_bStop = 0;
    const bool bPaused = static_cast<int8_t>(status.nJobState) == kStatusPaused;
    m_Workers.Start(
        [pOp, pDev, bPaused, nWaitS]
        {
            int nResult = kAccessRefused;
            if (pDev->TryAcquireAccess(kPauseAccessS))
            {
                nResult = bPaused ? pOp->ResumePrint() : pOp->PausePrint(nWaitS);
                if (pDev->IsCorvid())
                    pDev->AcquireAccess(-1);
            }
            pOp->m_nResult = nResult;
        });
}

void TeskAgent::StopPrint(const QString&)
{
    const std::shared_ptr<CCommInterface> pDev = GetCurDev();
    if (pDev == nullptr)
        return;
    Devoperater(pDev.get()).StopPrint();
}

void TeskAgent::StopOperation(const QString&)
{
    const std::shared_ptr<CCommInterface> pDev = GetCurDev();
    if (pDev == nullptr || m_OperaterMap.find(pDev.get()) == m_OperaterMap.end())
        return;
    pDev->m_bStop = 1;
}
