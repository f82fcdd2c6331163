// The job list of extended printers: the queue (list 0) and the history
// (list 1) read into the agent and formatted for the job dialog, and the
// dialog's job commands.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <memory>

#include "comm/comminterface.h"
#include "companion/TeskAgent.h"
#include "foundation/TLanguage.h"
#include "foundation/assertreport.h"
#include "foundation/cfutility.h"
#include "foundation/saturate.h"

// Indexed by the jobstatus number, so the order is fixed: 0 is Waiting and 4 is Deleted. FormatJob
// uses the entries as keys for translation.
const char* const TeskAgent::s_JobStatusNames[kJobStatusCount] = {"Waiting", "Printing", "Failed",
                                                                  "Finish", "Deleted"};

namespace
{
// The access a job start holds while the printer prepares it (s).
constexpr int kPlayAccessS = 1200;
// 12000 seconds, far longer than the access time above, because the worker in PlayJob closes this
// dialog itself when the preparation ends.
constexpr int kPlayWaitMs = 12000000;
constexpr int kSecondsPerHour = 3600;
constexpr int kSecondsPerMinute = 60;

// The printer's numbers are counts and seconds written as JSON numbers:
// they are read with a tenth added and truncated, saturating, so a NaN, an
// infinity or a huge value is a number, never undefined behaviour.
int RoundedCount(const QVariant& value)
{
    // 41.95 and 42.0 both give 42. A missing or non-numeric value converts to 0.0 and so gives 0.
    return TruncToInt32(value.toDouble() + 0.1);
}
}  // namespace

// Works on its own copy of the map and replaces numbers by display text under the same keys, so a
// job must pass through here only once.
QVariantMap TeskAgent::FormatJob(QVariantMap job)
{
    const int nStatus = RoundedCount(job.value(QStringLiteral("jobstatus")));
    // A status outside the table is shown as its number, so 7 appears as "7" and never indexes
    // past the names.
    job[QStringLiteral("jobstatus")] =
        nStatus >= 0 && nStatus < kJobStatusCount
            ? TLanguage::GetInstance()->Trans(QString::fromLatin1(s_JobStatusNames[nStatus]))
            : QString::number(nStatus);
    const int nSeconds = RoundedCount(job.value(QStringLiteral("printtimes")));
    // 3725 seconds become "1h 2m": minutes are padded to two places with a space, and leftover
    // seconds are dropped.
    job[QStringLiteral("printtimes")] =
        QStringLiteral("%1h%2m")
            .arg(nSeconds / kSecondsPerHour)
            .arg((nSeconds % kSecondsPerHour) / kSecondsPerMinute, 2, 10, QLatin1Char(' '));
    job[QStringLiteral("weight")] =
        QStringLiteral("%1g").arg(job.value(QStringLiteral("weight")).toDouble(), 0, 'f', 1);
    job[QStringLiteral("copy")] = QStringLiteral("%1/%2")
                                      .arg(RoundedCount(job.value(QStringLiteral("printedCopies"))))
                                      .arg(RoundedCount(job.value(QStringLiteral("totalCopies"))));
    return job;
}

QVariantList TeskAgent::ParseJobList(int nList, const std::string& strText)
{
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(strText));
    // The history arrives as a bare array, the queue as an object with the array under "list".
    // Text that does not parse yields an empty array and so an empty list.
    const QJsonArray jobs = nList == 1 ? doc.array() : doc.object().value("list").toArray();
    QVariantList list;
    for (const QJsonValue& job : jobs)
        if (job.isObject())
            list.append(FormatJob(job.toObject().toVariantMap()));
    return list;
}

void TeskAgent::ReadJobList(const QString& param)
{
    const std::vector<int32_t> values = StrToIntList(param);
    HV_ASSERT(!values.empty());
    const int nList = values.empty() ? -1 : values.front();
    HV_ASSERT(nList < int(m_JobLists.size()) && nList >= 0);
    // An invalid index (the window sends only 0 and 1) changes nothing.
    if (nList < 0 || nList >= int(m_JobLists.size()))
        return;
    // Cleared before the printer is looked up, so without a current printer the dialog shows an
    // empty list, not the jobs of an earlier one.
    m_JobLists[size_t(nList)].clear();
    const std::shared_ptr<CCommInterface> pDev = GetCurDev();
    if (pDev == nullptr)
        return;
    std::string strText;
    if (nList == 1)
        pDev->GetJobListFull(strText);
    else
        pDev->GetJobList(strText);
    m_JobLists[size_t(nList)] = ParseJobList(nList, strText);
}

void TeskAgent::RefreshJobList(const QString& param)
{
    ReadJobList(param);
    UICmd(QStringLiteral("update joblist"));
}

void TeskAgent::ClearJobList(const QString& param)
{
    const std::shared_ptr<CCommInterface> pDev = GetCurDev();
    const std::vector<int32_t> values = StrToIntList(param);
    if (pDev == nullptr || values.empty())
        return;
    // Only the history is cleared as a whole.
    if (values.front() == 1)
        pDev->Corvid_DeleteJobTask(1, -1);
    // Sent for the queue too, where nothing was deleted and the list is merely read again.
    RefreshJobList(QString::number(values.front()));
}

void TeskAgent::DeleteJob(const QString& param)
{
    const std::shared_ptr<CCommInterface> pDev = GetCurDev();
    const std::vector<int32_t> values = StrToIntList(param);
    // Needs the list and the job number, in that order.
    if (pDev == nullptr || values.size() < 2)
        return;
    pDev->Corvid_DeleteJobTask(values[0], values[1]);
    RefreshJobList(QString::number(values[0]));
}

void TeskAgent::MoveJob(const QString& param)
{
    const std::shared_ptr<CCommInterface> pDev = GetCurDev();
    const std::vector<int32_t> values = StrToIntList(param);
    // Needs list, job number and direction. The history is refused, as only the queue has an order
    // to change.
    if (pDev == nullptr || values.size() < 3 || values[0] == 1)
        return;
    pDev->Corvid_AdjustJobSequence(values[1], values[2] != 0);
    RefreshJobList(QString::number(values[0]));
}

void TeskAgent::PlayJob(const QString& param)
{
    const std::shared_ptr<CCommInterface> pDev = GetCurDev();
    if (pDev == nullptr)
        return;
    pDev->SyncPrinterParams(false);
    UICmd(QStringLiteral("update printerinfo"));
    const std::vector<int32_t> values = StrToIntList(param);
    if (values.size() < 2)
        return;
    const int nList = values[0];
    const int nJobId = values[1];
    bool bStart = false;
    // A history job is sent again at once and needs no preparation. bStart stays false, so the
    // worker below only refreshes the lists.
    if (nList != 0)
    {
        const int32_t ids[1] = {nJobId};
        pDev->Corvid_ReprintTask(ids, 1, 1);
    }
    else
    {
        const int nCan = pDev->Corvid_CanPrepareJob(nJobId);
        // A nonzero answer is the number of the message to show.
        if (nCan != 0)
        {
            PopMsg(QStringLiteral("Warning"), QString(), TLanguage::GetInstance()->TransNum(nCan));
            return;
        }
        // Requested only after the job passed the check, so a refused job does not take the access
        // from others.
        if (!pDev->TryAcquireAccess(kPlayAccessS))
        {
            PopUsedByOthers();
            return;
        }
        Wait(kPlayWaitMs, false, false, QStringLiteral("Data Preparing"), QString());
        bStart = true;
    }
    // The preparation runs off the GUI thread. The captured pDev keeps this printer alive and the
    // job on it, even if the user switches or disconnects meanwhile.
    m_Workers.Start(
        [this, pDev, bStart, nJobId]
        {
            if (bStart)
            {
                const int nResult = pDev->Corvid_PrepareAndStartJob(nJobId);
                if (pDev->IsCorvid())
                    pDev->AcquireAccess(-1);
                CloseWait();
                if (nResult != 0)
                    PopMsg(QStringLiteral("Warning"), QString(),
                           TLanguage::GetInstance()->TransNum(nResult));
            }
            // The lists are the GUI thread's.
            QMetaObject::invokeMethod(
                this,
                [this]
                {
                    // Both lists are read again, since a start or a reprint can affect either.
                    // They come from the printer that is current at that moment, which may no
                    // longer be the one that got the job.
                    ReadJobList(QStringLiteral("0"));
                    ReadJobList(QStringLiteral("1"));
                    UICmd(QStringLiteral("update joblist"));
                },
                Qt::QueuedConnection);
        });
}

QVariantList TeskAgent::getJobList(int nList)
{
    HV_ASSERT(nList < int(m_JobLists.size()) && nList >= 0);
    if (nList < 0 || nList >= int(m_JobLists.size()))
        return QVariantList();
    // Returns what the last ReadJobList stored without asking the printer, so a refresh has to
    // come first.
    return m_JobLists[size_t(nList)];
}
