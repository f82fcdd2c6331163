// The current printer's network settings and identity for the settings
// page: its configuration map, access points, network information, static
// address, Wi-Fi join, access password and name.
//
// Passwords: the Wi-Fi password lives only in its worker's copy and the
// bytes sent; the printer's own password only in m_PrinterConfig. Debug
// lines name access points and results, never a password.

#include <QDebug>
#include <QJsonDocument>

#include "comm/comminterface.h"
#include "comm/devoperater.h"
#include "companion/TeskAgent.h"
#include "companion/netinfo.h"
#include "companion/printertext.h"
#include "foundation/TLanguage.h"

namespace
{
// Limits handed to Wait, in milliseconds: 5 s for reading the settings, 50 s for the two
// operations that change the printer's network.
constexpr int kConfigWaitMs = 5000;
constexpr int kNetworkWaitMs = 50000;

// Overwrites the characters before dropping them; clear() alone resets the length and may leave
// the old text in the buffer.
void Wipe(std::string& str)
{
    std::fill(str.begin(), str.end(), '\0');
    str.clear();
}

}  // namespace

// Reads the settings on a worker, so the caller returns at once. The map is stored before the
// "update printerconfigs" command goes out, so a page that reacts by calling
// updateCurPrinterConfigStatus() finds the new values.
void TeskAgent::getCurPrinterConfigStatus()
{
    Wait(kConfigWaitMs, false, false, QStringLiteral("Getting network, please wait"), QString());
    m_Workers.Start(
        [this]
        {
            refreshPrinterConfigStatus();
            UICmd(QStringLiteral("update printerconfigs"));
            CloseWait();
        });
}

// Rebuilds m_PrinterConfig from the device. The old map is cleared first, so with no printer or a
// disconnected one readers get an empty map instead of the previous printer's settings. This
// blocks on device exchanges; the caller above runs it on a worker.
void TeskAgent::refreshPrinterConfigStatus()
{
    {
        std::lock_guard<std::mutex> guard(m_PrinterConfigMutex);
        m_PrinterConfig.clear();
    }
    const std::shared_ptr<CCommInterface> pDev = GetCurDev();
    if (pDev == nullptr || !pDev->IsConnected())
        return;
    const PrinterInfo info = pDev->CopyPrinterInfo();
    const bool bCorvid = info.nSystemType >= kCorvidSystemType;
    // Filled locally without the mutex, so a reader on another thread never waits for the device
    // exchanges below and never sees a half-filled map.
    QVariantMap config;
    config[QStringLiteral("connectType")] = pDev->m_nConnectType;
    config[QStringLiteral("sn")] = info.SerialNumber();
    config[QStringLiteral("name")] = PrinterName(info);
    config[QStringLiteral("type")] = FixedLatin1(info.szModel, sizeof info.szModel);
    config[QStringLiteral("version")] = pDev->GetProtocolVersion();

    QVariantList ssids;
    QString strCurSsid;
    QString strLan;
    QString strPwd;
    bool bPrivate = false;
    // The access point list and the printer's password are read over USB alone; on other links the
    // list and password stay empty and bPrivate stays false.
    if (pDev->m_nConnectType == kLinkUsb)
    {
        ssids = ReadAccessPoints(*pDev);
        // Mode 0 means no password. Starting from -1 makes a call that leaves the mode unset count
        // as private.
        int nMode = -1;
        std::string strPassword;
        pDev->GetPrinterPassword(nMode, strPassword);
        bPrivate = nMode != 0;
        strPwd = QString::fromLatin1(strPassword.c_str());
        Wipe(strPassword);
    }
    if (!bCorvid)
    {
        // strInfo is not used further here; the current SSID comes from the second call's text.
        std::string strInfo;
        pDev->GetNetworkInfo(strInfo);
        std::string strSsid;
        pDev->GetNetworkInfoText(strSsid);
        strCurSsid = QString::fromStdString(strSsid);
    }
    else
    {
        // If the read fails, the record is not split, and both the SSID and strLan stay empty.
        uint8_t record[64] = {};
        if (pDev->Corvid_AP_GetSSID(record) == kCommOk)
            SplitSsidRecord(record, strCurSsid, strLan);
    }
    const int nCurIndex = MarkCurrentAccessPoint(ssids, strCurSsid);
    config[QStringLiteral("ssids")] = ssids;
    config[QStringLiteral("curssidindex")] = nCurIndex;
    config[QStringLiteral("curssid")] = strCurSsid;
    config[QStringLiteral("lan")] = strLan;
    config[QStringLiteral("pwd")] = strPwd;
    config[QStringLiteral("bPrivate")] = bPrivate;
    // The lock covers just this assignment, which replaces the empty map in one step.
    std::lock_guard<std::mutex> guard(m_PrinterConfigMutex);
    m_PrinterConfig = config;
}

// Hands out a copy of the last stored map without contacting the printer; it is empty while a
// refresh is still running.
QVariantMap TeskAgent::updateCurPrinterConfigStatus()
{
    std::lock_guard<std::mutex> guard(m_PrinterConfigMutex);
    return m_PrinterConfig;
}

QVariantList TeskAgent::ReadAccessPoints(CCommInterface& dev)
{
    std::string strList;
    if (dev.IsCorvid())
        dev.Corvid_AP_GetList(strList);
    else
        dev.Zeno_AP_GetList(strList);
    qDebug().noquote() << "strList : " << QString::fromStdString(strList);
    return ParseAccessPointList(strList);
}

// Asks the printer directly on the calling thread and leaves m_PrinterConfig untouched.
QVariantList TeskAgent::getCurPrinterAPList()
{
    const std::shared_ptr<CCommInterface> pDev = GetCurDev();
    if (pDev == nullptr)
        return QVariantList();
    return ReadAccessPoints(*pDev);
}

// nType reaches the printer on the Corvid branch alone; the other branch ignores it.
QVariantList TeskAgent::getCurPrinterNetWorkInfo(int nType)
{
    const std::shared_ptr<CCommInterface> pDev = GetCurDev();
    if (pDev == nullptr)
        return QVariantList();
    std::string strInfo;
    if (pDev->IsCorvid())
        pDev->Corvid_AP_GetCurrentNetworkInfo(nType, strInfo);
    else
        pDev->GetNetworkInfo(strInfo);
    return ParseNetworkInfo(strInfo);
}

// Sends a static address given as JSON text. Printers that are not Corvid are sent nothing and end
// with kOpUnsupportedType.
void TeskAgent::setNetworkInfoForStatic(int nType, QString strInfo)
{
    qDebug().noquote() << "setNetworkInfoForStatic() strInfo: " << strInfo;
    Wait(kNetworkWaitMs, false, false, QString(), QString());
    const QByteArray text = strInfo.toUtf8();
    m_Workers.Start(
        [this, nType, text]
        {
            const std::shared_ptr<CCommInterface> pDev = GetCurDev();
            QJsonParseError error{};
            // Parsed for its syntax error alone; the document is dropped and the original bytes
            // are sent unchanged.
            QJsonDocument::fromJson(text, &error);
            // Nothing to send: the wait closes now rather than at its limit.
            if (pDev == nullptr || error.error != QJsonParseError::NoError)
            {
                CloseWait();
                return;
            }
            const int nResult = pDev->IsCorvid() ? pDev->Corvid_AP_SetCurrentNetworkInfoForStatic(
                                                       nType, text.toStdString())
                                                 : kOpUnsupportedType;
            // Any nonzero result is a failure here, positive ones included, unlike
            // setCurPrinterAP(), where only negative ones are.
            if (nResult == 0)
            {
                // The refresh opens its own wait and its worker closes it, so this path does not
                // call CloseWait().
                getCurPrinterConfigStatus();
                return;
            }
            CloseWait();
            PopMsg(QStringLiteral("Error"), TLanguage::GetInstance()->TransNum(nResult));
        });
}

void TeskAgent::setCurPrinterAP(QString ap, QString pwd)
{
    Wait(kNetworkWaitMs, false, false, QString(), QString());
    // The worker gets its own bytes (one copy of the password, wiped after
    // the send), never text it shares with the caller.
    const std::string strName = ap.toUtf8().toStdString();
    // Held by shared pointer so that copies of the task share one string and a single Wipe()
    // clears it for all of them.
    auto pPassword = std::make_shared<std::string>(pwd.toUtf8().toStdString());
    pwd.fill(QChar(0));
    m_Workers.Start(
        [this, strName, pPassword]
        {
            const std::shared_ptr<CCommInterface> pDev = GetCurDev();
            if (pDev == nullptr)
            {
                // Each way out of the worker has to wipe the password, including this one, where
                // nothing is sent.
                Wipe(*pPassword);
                CloseWait();
                return;
            }
            const bool bCorvid = pDev->IsCorvid();
            const int nResult = bCorvid ? pDev->Corvid_AP_ConnectAP(strName, *pPassword)
                                        : pDev->Zeno_AP_ConnectAP(strName, *pPassword);
            Wipe(*pPassword);
            qDebug().noquote() << (bCorvid ? "true" : "false") << "() nRet: " << nResult
                               << " apName: " << QString::fromStdString(strName);
            if (nResult < 0)
            {
                CloseWait();
                PopMsg(QStringLiteral("Error"), TLanguage::GetInstance()->TransNum(nResult));
                return;
            }
            // Success does not call CloseWait() here, unlike both failure paths.
            UICmd(QStringLiteral("setcurprinterap  "));
        });
}

// Runs on the calling thread, so the password is never handed to a worker; both copies held here
// are overwritten before returning.
void TeskAgent::setPrinterPassword(int nMode, QString strPwd)
{
    const std::shared_ptr<CCommInterface> pDev = GetCurDev();
    if (pDev == nullptr)
    {
        strPwd.fill(QChar(0));
        return;
    }
    std::string strPassword = strPwd.toUtf8().toStdString();
    strPwd.fill(QChar(0));
    // An empty password switches protection off whatever mode was asked: mode 1 with "" sends 0,
    // which a later refresh reads back as bPrivate false.
    const int nSent = strPassword.empty() ? 0 : nMode;
    const int nResult = pDev->SetPrinterPassword(nSent, strPassword);
    Wipe(strPassword);
    if (nResult < 0)
        PopMsg(QStringLiteral("Error"), TLanguage::GetInstance()->TransNum(nResult));
}

void TeskAgent::setCurPrinterName(QString strName)
{
    const std::shared_ptr<CCommInterface> pDev = GetCurDev();
    if (pDev == nullptr)
        return;
    // The name travels as a zero-filled field of 16 UTF-16 units, not as a string of free length.
    char16_t field[16] = {};
    PrinterNameField(strName, field);
    pDev->SetPrinterName(field);
    UICmd(QStringLiteral("update printertab"));
}

void TeskAgent::resetPrinterSDCard()
{
    const std::shared_ptr<CCommInterface> pDev = GetCurDev();
    if (pDev != nullptr)
        pDev->ResetPrinterSDCard();
}
