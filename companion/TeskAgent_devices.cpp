// Printer search and connection: USB and network searches, connects,
// the list of connected printers with one current, and the lists QML shows.

#include <QDebug>
#include <QTimer>
#include <algorithm>

#include "comm/comminterface.h"
#include "comm/printermodels.h"
#include "companion/StatusThread.h"
#include "companion/TeskAgent.h"
#include "companion/printertext.h"
#include "foundation/assertreport.h"
#include "foundation/cfutility.h"

namespace
{
// Wait dialogs of the searches and connects: how long QML keeps them open
// at most.
constexpr int kSearchWaitMs = 10000;
constexpr int kConnectWaitMs = 5000;
// Passed to SearchPrinters by SearchNet; the word multi in its parameter selects the larger count.
constexpr int kSearchRounds = 3;
constexpr int kMultiSearchRounds = 5;

// Families whose platform does not move down for the nozzle height.
bool IsFixedPlatformFamily(int nFamily)
{
    // These are family numbers as PrinterFamilyOf returns them, so a raw nPrinterType must be
    // converted before the call.
    return nFamily == 10111 || nFamily == 10113 || nFamily == 10116 || nFamily == 10117;
}

}  // namespace

// --- searches ----------------------------------------------------------------------

void TeskAgent::SearchAll(const QString& param)
{
    // Set before the network search starts, because Search_NetResult reads it later to send one
    // update for both lists. The USB half runs silently for the same reason: its result waits in
    // m_UsbSearchResult until then.
    m_bSearchAll = true;
    SearchUSB(QStringLiteral("-silent"));
    SearchNet(param);
}

// Runs to its end before returning, unlike SearchNet. Options are found as substrings of the
// parameter, and autoconnect is handled before silent, so with both given the printers are still
// connected.
void TeskAgent::SearchUSB(const QString& param)
{
    // A connect's exchanges process events, which may run another search
    // on this thread: the search under way answers for both.
    std::unique_lock<std::mutex> guard(m_UsbSearchMutex, std::try_to_lock);
    if (!guard.owns_lock())
        return;
    m_UsbSearchResult = FindHalvDevices();
    const bool bAuto = param.contains(QLatin1String("autoconnect"));
    const bool bSilent = param.contains(QLatin1String("silent"));
    if (bAuto)
    {
        // The serials are copied out first, so the loop does not hold an iterator into the map
        // while connects process events.
        std::vector<int> serials;
        for (const auto& entry : m_UsbSearchResult)
            serials.push_back(entry.first);
        // Every USB printer found is connected, whether or not m_AutoConnectSNs names it. Serial
        // 1234 becomes the parameter "1234 1", the serial and link type that ConnectDev splits
        // apart again.
        for (int nSN : serials)
            ConnectDev(QString::number(nSN) + QStringLiteral(" 1"));
        return;
    }
    if (bSilent)
        return;
    if (!m_UsbSearchResult.empty())
        UICmd(QStringLiteral("update usbdev"));
    else
        PopMsg(QStringLiteral("Warning"), QStringLiteral("Can't find printer by USB"));
}

// Only starts the search. The answers are collected by a single-shot timer after nCollectMs, so
// m_NetSearchResult still holds the previous search when this returns.
void TeskAgent::SearchNet(const QString& param)
{
    m_NetDevice.SearchPrinters(param.contains(QLatin1String("multi")) ? kMultiSearchRounds
                                                                      : kSearchRounds);
    const int nCollectMs =
        param.contains(QLatin1String("long")) ? m_Config.nLongSearchMs : m_Config.nSearchMs;
    // linkall adds a connecting step to the result step chosen below; it does not replace it.
    if (param.contains(QLatin1String("linkall")))
        QTimer::singleShot(nCollectMs, this, &TeskAgent::LinkAll_NetResult);
    if (!param.contains(QLatin1String("auto")))
    {
        // Search_NetResult closes the wait dialog opened here. The auto branch opens none, so its
        // result step has none to close.
        QTimer::singleShot(nCollectMs, this, &TeskAgent::Search_NetResult);
        Wait(kSearchWaitMs, false, false, QStringLiteral("Search printer on network"), QString());
    }
    else
    {
        QTimer::singleShot(nCollectMs, this, &TeskAgent::Auto_NetResult);
    }
}

void TeskAgent::TakeNetSearchResult()
{
    // Emptied first, so the map holds just what the device list reports now and no printer left
    // over from an earlier search.
    m_NetSearchResult.clear();
    for (const auto& entry : m_NetDevice.GetPrinterList())
        m_NetSearchResult[entry.first] = entry.second;
}

void TeskAgent::Search_NetResult()
{
    TakeNetSearchResult();
    CloseWait();
    // The flag is used once: it picks the update for both lists after SearchAll, then is cleared
    // so that a later plain network search reports only its own list.
    UICmd(m_bSearchAll ? QStringLiteral("update alldev") : QStringLiteral("update netdev"));
    m_bSearchAll = false;
}

void TeskAgent::Auto_NetResult()
{
    TakeNetSearchResult();
    // The loop walks a copy, so it stays valid even if m_NetSearchResult is refilled while a
    // connect is being started.
    const std::map<int, AnnouncementEntry> found = m_NetSearchResult;
    for (const auto& entry : found)
    {
        // A printer is connected here only if it is not in the list yet, its serial was asked for,
        // and it reports no access control, since this path has no password to offer.
        if (!IsKnownDevice(entry.first) && m_AutoConnectSNs.count(entry.first) != 0 &&
            entry.second.Record.AccessControl() == 0)
            NetConnectDevice(entry.second, QString());
    }
}

// Connects each printer found that is not in the list yet, with an empty password. Unlike
// Auto_NetResult it consults neither m_AutoConnectSNs nor the access control value.
void TeskAgent::LinkAll_NetResult()
{
    TakeNetSearchResult();
    const std::map<int, AnnouncementEntry> found = m_NetSearchResult;
    for (const auto& entry : found)
        if (!IsKnownDevice(entry.first))
            NetConnectDevice(entry.second, QString());
}

// --- connects ----------------------------------------------------------------------

void TeskAgent::ConnectDev(const QString& param)
{
    // The parameter may hold a password: nothing of it is logged.
    QStringList parts = SplitString(param);
    // Expects a serial, a link type and, for the network, an optional password. With fewer than
    // two parts nothing happens, and the auto-connect set is left as it was.
    if (parts.size() < 2)
        return;
    const int nSN = parts[0].toInt();
    const int nType = parts[1].toInt();
    // An explicit connect ends any automatic one still waiting for its search result. It also
    // makes AttachDevice treat this printer as chosen by the user and so make it current.
    m_AutoConnectSNs.clear();
    if (nType == kLinkUsb)
    {
        if (ConnectUsbDevice(nSN, false) < 0)
            PopMsg(QStringLiteral("Error"), QStringLiteral("Can't connect with the printer"));
    }
    else if (nType == kLinkNetwork)
    {
        // A network printer can be connected only from the last search result, because the connect
        // needs its announcement entry. A serial that is not there is ignored without a message.
        const auto it = m_NetSearchResult.find(nSN);
        if (it != m_NetSearchResult.end())
        {
            const QString strPassword = parts.size() >= 3 ? parts.last() : QString();
            // This only begins the connect. NetConnect_Result finishes it later and, on success,
            // closes the dialog opened next.
            NetConnectDevice(it->second, strPassword);
            Wait(kConnectWaitMs, false, false, QStringLiteral("Connect to printer via network"),
                 QString());
        }
    }
    // Overwrites the split parts, password included, before they are freed. QString detaches
    // before a write, so the password kept with a pending connect is not changed by this.
    for (QString& part : parts)
        part.fill(QChar(0));
}

// Returns 0 once the link is up, even if AttachDevice then turns the printer away as already
// connected, and the negative code of ConnectWithSN otherwise.
int TeskAgent::ConnectUsbDevice(int nSN, bool bSilent)
{
    auto pDev = std::make_shared<UsbDevice>();
    const int nResult = pDev->ConnectWithSN(std::to_string(nSN));
    if (nResult >= 0)
    {
        AttachDevice(nSN, pDev);
        return 0;
    }
    pDev.reset();
    if (!bSilent)
        PopMsg(QStringLiteral("Error"),
               QStringLiteral("Can't connect the printer via USB interface"));
    return nResult;
}

// Starts a connect and parks the device in m_PendingNetConnects, which owns it until
// NetConnect_Result sees an outcome. If ConnectPrinter returns false, the device is destroyed here
// and nothing is left pending.
void TeskAgent::NetConnectDevice(const AnnouncementEntry& entry, const QString& strPassword)
{
    auto pDev = std::make_unique<NetworkDevice>();
    if (pDev->ConnectPrinter(entry, m_Config.nConnectRequests, m_Config.nConnectWindowMs,
                             strPassword))
    {
        // The raw pointer is taken before the move, since pDev is null afterwards. It serves as
        // the map key and is valid as long as the entry owns the device.
        NetworkDevice* pKey = pDev.get();
        m_PendingNetConnects[pKey] = {std::move(pDev), strPassword};
    }
    // A running timer is left alone, because restarting it would put off the poll of connects
    // already pending.
    if (!m_pConnectTimer->isActive())
        m_pConnectTimer->start(m_Config.nConnectPollMs);
}

void TeskAgent::NetConnect_Result()
{
    if (m_PendingNetConnects.empty())
        return;
    // Handles at most one finished connect per call, then leaves the loop because erasing the
    // entry invalidates the iterator. Others that are ready wait for the next poll.
    for (auto it = m_PendingNetConnects.begin(); it != m_PendingNetConnects.end(); ++it)
    {
        // 0 means still connecting and 1 connected; any other value is treated as a failure.
        const int nState = it->first->IsConnecting();
        if (nState == 0)
            continue;
        // Ownership moves out and the entry is erased before any exchange with the printer, so a
        // nested call of this method cannot pick up the same connect again.
        std::shared_ptr<CCommInterface> pDev(std::move(it->second.pDevice));
        it->second.strPassword.fill(QChar(0));
        m_PendingNetConnects.erase(it);
        if (nState == 1)
        {
            // The parameters are read first because the serial that AttachDevice needs is taken
            // from the printer info.
            pDev->SyncPrinterParams(false);
            AttachDevice(pDev->CopyPrinterInfo().SerialNumber(), pDev);
            CloseWait();
        }
        else
        {
            pDev.reset();
            PopMsg(QStringLiteral("Error"), QStringLiteral("Can't connect to printer, time out"));
        }
        break;
    }
    // Armed again even if that was the last pending connect; the next call then finds the map
    // empty and returns without restarting the timer.
    m_pConnectTimer->start(m_Config.nConnectPollMs);
}

// USB and network connects both end here. It puts the printer in the list, gives it a poller and
// decides whether it becomes current. A serial already in the list is refused, and the new link is
// closed.
void TeskAgent::AttachDevice(int nSN, std::shared_ptr<CCommInterface> pDev)
{
    if (pDev == nullptr)
        return;
    if (IsKnownDevice(nSN))
    {
        PopMsg(QStringLiteral("Warning"), QStringLiteral("Printer is connected"));
        pDev->Disconnect();
        return;
    }
    {
        // The lock covers only the insertion, so the exchange with the printer below does not hold
        // up other users of the list.
        std::lock_guard<std::mutex> guard(m_DeviceListMutex);
        m_DeviceList.push_back(pDev);
    }
    // erase returns 1 if the serial was waiting for an automatic connect and 0 otherwise. Removing
    // it here means the request is used up by this connect.
    const bool bWasAuto = m_AutoConnectSNs.erase(nSN) != 0;
    pDev->GetPrinterStatus();

    // Each listed device has exactly one poller, keyed by its raw pointer. DetachDevice relies on
    // finding it there.
    HV_ASSERT(m_UpdateThreadMap.count(pDev.get()) == 0);
    auto* pPoller = new StatusThread(this);
    // Interval and device are set before start, as the thread may use them as soon as it runs.
    pPoller->m_nInterval = m_Config.nPollIntervalMs;
    pPoller->SetDevice(pDev);
    pPoller->start(QThread::InheritPriority);
    m_UpdateThreadMap[pDev.get()] = pPoller;

    // A printer connected automatically does not displace a current one; it becomes current only
    // if there is none. One the user connected always does.
    if (GetCurDev() == nullptr || !bWasAuto)
        m_nCurDevSN = nSN;
    UICmd(QStringLiteral("update printertab"));
}

void TeskAgent::DisconnectDev(const QString& param)
{
    const std::vector<int32_t> serials = StrToIntList(param);
    if (serials.empty())
        return;
    DetachDevice(serials.front());
    UICmd(QStringLiteral("update printertab"));
}

// Takes the printer out of the list, picks a new current one, stops the poller and closes the
// link, in that order. An unknown serial changes nothing.
void TeskAgent::DetachDevice(int nSN)
{
    // Unlinked first: a second disconnect that arrives while this one waits
    // for the poller (the wait processes events) finds nothing to do.
    std::shared_ptr<CCommInterface> pDev;
    size_t nRemovedAt = 0;
    {
        std::lock_guard<std::mutex> guard(m_DeviceListMutex);
        for (size_t i = 0; i < m_DeviceList.size(); ++i)
        {
            if (m_DeviceList[i]->CopyPrinterInfo().SerialNumber() == nSN)
            {
                // This share keeps the device alive after the list entry is erased, as the steps
                // below still use it.
                pDev = m_DeviceList[i];
                nRemovedAt = i;
                m_DeviceList.erase(m_DeviceList.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
        }
    }
    if (pDev == nullptr)
        return;
    // Called after the block above has released the list mutex: the callee locks it again, and
    // std::mutex is not recursive.
    MakeCurrentAfterDetach(nRemovedAt);

    // A running operation is asked to stop; it holds the connection until
    // it ends.
    if (m_OperaterMap.count(pDev.get()) != 0)
        pDev->m_bStop = 1;

    const auto it = m_UpdateThreadMap.find(pDev.get());
    HV_ASSERT(it != m_UpdateThreadMap.end());
    if (it != m_UpdateThreadMap.end())
    {
        StatusThread* pPoller = it->second;
        // Erased before the wait, so code that runs while Stop processes events no longer finds
        // this poller.
        m_UpdateThreadMap.erase(it);
        if (pPoller->Stop(m_Config.nPollerStopWaitMs))
        {
            pPoller->deleteLater();
        }
        else
        {
            // Still inside an exchange: it keeps the connection until it ends.
            connect(pPoller, &QThread::finished, pPoller,
                    [pPoller]
                    {
                        pPoller->ReleaseDevice();
                        pPoller->deleteLater();
                    });
        }
    }
    // The link closes now; the object goes with its last holder.
    pDev->Disconnect();
    pDev.reset();
    UICmd(QStringLiteral("update printertab"));
}

void TeskAgent::MakeCurrentAfterDetach(size_t nRemovedAt)
{
    std::lock_guard<std::mutex> guard(m_DeviceListMutex);
    if (m_DeviceList.empty())
    {
        m_nCurDevSN = -1;
        return;
    }
    // Picks the neighbour before the removed entry, or the new first one. With three printers,
    // removing index 2 selects index 1, and removing index 0 selects the former second. The min
    // below covers a list that shrank further between the two locks.
    const size_t nNew = nRemovedAt == 0 ? 0 : nRemovedAt - 1;
    m_nCurDevSN =
        m_DeviceList[std::min(nNew, m_DeviceList.size() - 1)]->CopyPrinterInfo().SerialNumber();
}

void TeskAgent::ReconnectDev(const QString&)
{
    // Read before the disconnect, which moves m_nCurDevSN to another printer or to -1. The printer
    // is then looked for again by serial, so it may come back over a different link.
    const int nSN = m_nCurDevSN.load();
    if (nSN <= 0)
        return;
    DisconnectDev(QString::number(nSN));
    AutoConnect(QString::number(nSN));
}

void TeskAgent::AutoConnect(const QString& param)
{
    m_AutoConnectSNs.clear();
    for (int32_t nSN : StrToIntList(param))
        m_AutoConnectSNs.insert(nSN);
    // The USB search connects through ConnectDev, which empties m_AutoConnectSNs. The network
    // search therefore follows only if serials were given and no USB printer was tried.
    SearchUSB(QStringLiteral("-silent -autoconnect"));
    if (!m_AutoConnectSNs.empty())
        SearchNet(QStringLiteral("-auto"));
}

void TeskAgent::SetCurDev(const QString& param)
{
    const std::vector<int32_t> serials = StrToIntList(param);
    if (serials.empty())
        return;
    // The serial is not checked against the list here; the worker asks GetCurDev when it runs, so
    // after two quick switches it works on the latest choice. QML is told after the reload, so
    // that it reads the new parameters.
    m_nCurDevSN = serials.front();
    m_Workers.Start(
        [this]
        {
            const std::shared_ptr<CCommInterface> pDev = GetCurDev();
            if (pDev == nullptr)
                return;
            pDev->SyncPrinterParams(false);
            UICmd(QStringLiteral("update printertab"));
        });
}

// --- lists for QML -------------------------------------------------------------------

QVariantList TeskAgent::getSearchDevList(int conType)
{
    QVariantList list;
    // conType is a bit set: 1 for USB, 2 for network, 16 to include printers already connected. So
    // 3 lists both kinds without the connected ones, and 19 lists everything found.
    const bool bAll = (conType & 16) != 0;
    if ((conType & 1) != 0)
    {
        for (const auto& entry : m_UsbSearchResult)
        {
            if (!bAll && IsKnownDevice(entry.first))
                continue;
            QVariantMap item;
            item[QStringLiteral("sn")] = entry.first;
            item[QStringLiteral("pName")] = PrinterName(entry.second) + QStringLiteral(" (usb)");
            item[QStringLiteral("conType")] = kLinkUsb;
            item[QStringLiteral("accessCtrl")] = 0;
            list.append(item);
        }
    }
    if ((conType & 2) != 0)
    {
        for (const auto& entry : m_NetSearchResult)
        {
            if (!bAll && IsKnownDevice(entry.first))
                continue;
            const std::u16string name = entry.second.Record.Name();
            QString strName = QString::fromStdU16String(name);
            // A printer without a name is shown by its serial, so its row is never blank.
            if (strName.isEmpty())
                strName = QString::number(entry.first);
            const int nAccess = entry.second.Record.AccessControl();
            qDebug().noquote() << " printer: " << strName << " accessCtrl: " << nAccess;
            QVariantMap item;
            item[QStringLiteral("sn")] = entry.first;
            item[QStringLiteral("pName")] =
                strName +
                (nAccess != 0 ? QStringLiteral(" (net  \u270D)") : QStringLiteral(" (net)"));
            item[QStringLiteral("conType")] = kLinkNetwork;
            item[QStringLiteral("accessCtrl")] = nAccess;
            list.append(item);
        }
    }
    return list;
}

QVariantMap TeskAgent::PrinterEntry(const CCommInterface& dev, bool bCurrentInfo) const
{
    const PrinterInfo info = dev.CopyPrinterInfo();
    // From the copy: the live record may be rewritten by a reload meanwhile.
    const int nFamily = PrinterFamilyOf(info.nPrinterType);
    // Extruders are counted from the status only with at least two nozzles and an nInfoValue24 of
    // 102 or more. Two nozzles with a value of 101 still give 1.
    const int nExtruders =
        info.nNozzleCount < 2 || info.nInfoValue24 < 102 ? 1 : dev.CountExtrudersByStatus();
    QVariantMap item;
    const QString strSN = FixedLatin1(info.szSerialNumber, sizeof info.szSerialNumber);
    // The two forms share keys but not meanings: for the current printer sn is a number and typeID
    // the raw type, while in the list sn is text and typeID the family.
    if (bCurrentInfo)
    {
        item[QStringLiteral("sn")] = info.SerialNumber();
        item[QStringLiteral("typeID")] = info.nPrinterType;
    }
    else
    {
        item[QStringLiteral("sn")] = strSN;
        item[QStringLiteral("name")] = PrinterName(info);
        item[QStringLiteral("typeID")] = nFamily;
        item[QStringLiteral("typeConnect")] = dev.m_nConnectType;
        item[QStringLiteral("bCurrent")] = info.SerialNumber() == m_nCurDevSN.load();
    }
    item[QStringLiteral("type")] = FixedLatin1(info.szModel, sizeof info.szModel);
    item[QStringLiteral("nozzleNumber")] = nExtruders;
    item[QStringLiteral("nozzleDia")] = info.dNozzleDiameter;
    item[QStringLiteral("nozzleHeight")] = info.dNozzleHeight;
    item[QStringLiteral("mat1")] = info.nMaterialID[0];
    item[QStringLiteral("mat2")] = info.nMaterialID[1];
    item[QStringLiteral("totalMat1")] = info.dMatTotal1;
    item[QStringLiteral("totalMat2")] = info.dMatTotal2;
    // What is left, times 1000: an amount of 1.0 with 0.25 used gives 750.
    item[QStringLiteral("matWeight1")] = (info.dMatAmount1 - info.dMatUsed1) * 1000.0;
    item[QStringLiteral("matWeight2")] = (info.dMatAmount2 - info.dMatUsed2) * 1000.0;
    item[QStringLiteral("bCorvid")] = info.nSystemType >= kCorvidSystemType;
    item[QStringLiteral("sizeZ")] = info.dZMax;
    // The height limits follow from dZMax: 200 allows 150 to 210.
    item[QStringLiteral("minNH")] = info.dZMax - 50.0;
    item[QStringLiteral("maxNH")] = info.dZMax + 10.0;
    item[QStringLiteral("bFixedPlat")] = IsFixedPlatformFamily(nFamily);
    return item;
}

QVariantList TeskAgent::getCurDevList()
{
    // The shared pointers are copied under the lock and used after it, so a printer detached
    // meanwhile stays alive until the loop is done.
    std::vector<std::shared_ptr<CCommInterface>> devices;
    {
        std::lock_guard<std::mutex> guard(m_DeviceListMutex);
        devices = m_DeviceList;
    }
    QVariantList list;
    for (const auto& pDev : devices)
    {
        // An unreachable printer is hidden from QML but stays in m_DeviceList, so it shows up
        // again once its status changes.
        if (pDev->GetStatus().nJobState == PrinterStatus::kUnreachable)
            continue;
        list.append(PrinterEntry(*pDev, false));
    }
    return list;
}

QVariantMap TeskAgent::getCurPrinterInfo()
{
    const std::shared_ptr<CCommInterface> pDev = GetCurDev();
    if (pDev != nullptr)
        return PrinterEntry(*pDev, true);
    // Without a current printer QML gets the same keys as PrinterEntry fills for one, with neutral
    // values, so its bindings do not meet undefined entries.
    QVariantMap item;
    item[QStringLiteral("sn")] = -1;
    item[QStringLiteral("type")] = QStringLiteral("Unknown");
    item[QStringLiteral("typeID")] = -1;
    item[QStringLiteral("nozzleNumber")] = 0;
    item[QStringLiteral("nozzleDia")] = 0;
    item[QStringLiteral("nozzleHeight")] = 0;
    item[QStringLiteral("mat1")] = -1;
    item[QStringLiteral("mat2")] = -1;
    item[QStringLiteral("totalMat1")] = 0;
    item[QStringLiteral("totalMat2")] = 0;
    item[QStringLiteral("matWeight1")] = 0;
    item[QStringLiteral("matWeight2")] = 0;
    item[QStringLiteral("bCorvid")] = false;
    item[QStringLiteral("sizeZ")] = 100;
    item[QStringLiteral("minNH")] = 0;
    item[QStringLiteral("maxNH")] = 100;
    item[QStringLiteral("bFixedPlat")] = false;
    return item;
}

QVariantMap TeskAgent::getCurMatSettings(int nozzleIdx)
{
    QVariantMap item;
    const std::shared_ptr<CCommInterface> pDev = GetCurDev();
    if (pDev == nullptr)
        return item;
    const PrinterInfo info = pDev->CopyPrinterInfo();
    const MaterialRecord* pRecord = pDev->GetExtruderMaterial(nozzleIdx);
    QString strName;
    // Stays 0 if no material matches, which QML cannot tell from the first entry of m_Materials.
    int nIdx = 0;
    if (pRecord != nullptr)
    {
        strName = FixedLatin1(pRecord->szName, sizeof pRecord->szName);
        for (size_t i = 0; i < pDev->m_Materials.size(); ++i)
            if (pDev->m_Materials[i].nMaterialID == pRecord->nMaterialID)
                nIdx = static_cast<int>(i);
    }
    // Any index other than 0 is answered with the second material.
    const double dWeight =
        nozzleIdx == 0 ? info.dMatAmount1 - info.dMatUsed1 : info.dMatAmount2 - info.dMatUsed2;
    item[QStringLiteral("matName")] = strName;
    item[QStringLiteral("matIdx")] = nIdx;
    // The added tenth keeps truncation from losing a unit to binary rounding: 0.3 - 0.1 times 1000
    // is slightly under 200 and would otherwise become 199.
    item[QStringLiteral("matWeight")] = static_cast<int>(dWeight * 1000.0 + 0.1);
    return item;
}
