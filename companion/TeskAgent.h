#pragma once

// TeskAgent: the one object behind Tesk's window. It owns the printer
// connections, their status pollers, the command tables and the local
// server through which the studio reaches Tesk, and turns every user
// action (a command word and a parameter text) into printer work and every
// result into a queued signal that reaches the window on the GUI thread.
//
// Connections are shared: the list, the pollers and the workers hold them
// by std::shared_ptr, so a printer disconnected while a worker or its
// poller is inside an exchange closes when the last of them lets it go.
//
// The getters the window and the studio call often (the printer list, the
// current printer's record and status) read what the pollers and the last
// parameter reads published; they never exchange with a printer, so a
// silent printer freezes neither the window nor the studio.
//
// Passwords: the connect password lives in m_PendingNetConnects until the
// connect ends, a Wi-Fi password in its worker's copy, the printer's own
// password (read over USB) in m_PrinterConfig. None is written to a log,
// a trace, a Qt message or a settings file.

#include <QObject>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "comm/networkdevice.h"
#include "comm/usbdevice.h"
#include "companion/AgentConfig.h"
#include "companion/agentworkers.h"

class CCommInterface;
class Devoperater;
class FrameAssembler;
class QLocalServer;
class QLocalSocket;
class QTimer;
class StatusThread;

class TeskAgent : public QObject
{
    Q_OBJECT

public:
    // Built with AgentConfig::Defaults() on the first call, never destroyed.
    static TeskAgent* Instance();
    // Registers the type for QML; QML cannot create one (a second agent
    // would be a second local server).
    static void RegisterQmlType();

    explicit TeskAgent(const AgentConfig& config = AgentConfig::Defaults(),
                       QObject* pParent = nullptr);
    ~TeskAgent() override;

    static void ConnectQml(TeskAgent* pAgent, QObject* pRoot);

    // --- members ---------------------------------------------------------

    static std::map<int, QString> s_StatusStringMap;

    QObject* m_pQmlRoot = nullptr;
    using CmdHandler = void (TeskAgent::*)(const QString&);
    using ServerHandler = void (TeskAgent::*)(const QStringList&);
    std::map<QString, CmdHandler> m_CmdMap;
    std::map<QString, ServerHandler> m_ServerCmdMap;

    // Connected printers, in the order they were attached; guarded by
    // m_DeviceListMutex and changed on the GUI thread only.
    std::vector<std::shared_ptr<CCommInterface>> m_DeviceList;
    std::atomic<int> m_nCurDevSN{-1};
    std::map<CCommInterface*, StatusThread*> m_UpdateThreadMap;
    std::map<CCommInterface*, std::shared_ptr<Devoperater>> m_OperaterMap;

private:
    // Installs the configured USB bus before m_UsbDevice is made.
    bool m_bUsbApiSet;

public:
    UsbDevice m_UsbDevice;
    NetworkDevice m_NetDevice;

    struct PendingConnect
    {
        std::unique_ptr<NetworkDevice> pDevice;
        QString strPassword;
    };
    std::map<NetworkDevice*, PendingConnect> m_PendingNetConnects;
    QTimer* m_pConnectTimer = nullptr;
    std::map<int, PrinterInfo> m_UsbSearchResult;
    std::map<int, AnnouncementEntry> m_NetSearchResult;
    bool m_bSearchAll = false;
    std::set<int> m_AutoConnectSNs;
    mutable std::mutex m_DeviceListMutex;
    std::mutex m_UsbSearchMutex;
    QLocalServer* m_pLocalServer = nullptr;
    QList<float> m_LevelData;
    std::map<int32_t, MaterialRecord> m_MaterialMap;
    QVariantMap m_PrinterConfig;  // under m_PrinterConfigMutex
    std::vector<QVariantList> m_JobLists;

    // One studio connection: its socket (a child of the server) and what
    // it has sent that does not yet make a whole frame.
    struct LocalConnection
    {
        QLocalSocket* pSocket = nullptr;
        std::shared_ptr<FrameAssembler> pFrames;
    };
    // Keyed by a counter, never reused: a late reply must not reach a later
    // connection that got the same descriptor.
    std::map<qintptr, LocalConnection> m_LocalSockets;

    // --- operations ------------------------------------------------------

    void UICmd(const QString& strCmd);
    void PopMsg(const QString& strTitle, const QString& strMsg,
                const QString& strValue = QString());
    void Wait(int nMaxTime, bool bWaitIdle, bool bProgress, const QString& strPrompt,
              const QString& strStopCmd);
    void CloseWait();
    void PopUsedByOthers();

    void InitCmdMap();
    void InitStatusStringMap();
    // The listening socket's descriptor, or -1 without a server.
    qintptr StartLocalServer();
    // Where the server listens; empty without a server.
    QString ServerPath() const { return m_strServerPath; }

    std::shared_ptr<CCommInterface> GetCurDev() const;
    std::shared_ptr<CCommInterface> FindDevice(int nSN) const;
    bool IsKnownDevice(int nSN) const;
    int ConnectUsbDevice(int nSN, bool bSilent);
    void NetConnectDevice(const AnnouncementEntry& entry, const QString& strPassword);
    void AttachDevice(int nSN, std::shared_ptr<CCommInterface> pDev);
    void DetachDevice(int nSN);

    // The status map of one printer (the current printer's for QML).
    QVariantMap StatusMap(const CCommInterface& dev) const;

    // --- printing, printer operations, the job list ----------------------

    // The checks and the start of a print request (descriptor -1 and an
    // empty reply word from the window): 0 when its worker runs, else the
    // code of the refusal. A material mismatch leaves its text in strMat.
    int PrintTasksControl(qintptr ptr, const QString& strCmd, const QString& param, QString& strMat,
                          bool bFromServer);
    // An entry of the operation table with its end command; it keeps the
    // connection it borrows alive.
    static std::shared_ptr<Devoperater> MakeOperation(const std::shared_ptr<CCommInterface>& pDev,
                                                      const char* szEndCmd);
    // The inquiry's text of a material mismatch.
    static QString MismatchText(CCommInterface& dev, const std::vector<MaterialRecord>& taskMats);

    // The platform step of "zup1" and "zdown1": by the travel left to the
    // top (dZMax - dHeight less a 5 mm margin); at least 1 unless bRaw.
    static double GetJogSpeed(double dHeight, double dZMax, bool bRaw);
    // The 5 x 5 grid over the working area: rows along X, columns along Y.
    static QPointF GridCellCenter(const PrinterInfo& info, int nCell);
    static int GridCellOf(const PrinterInfo& info, double x, double y);
    // The same on the current printer (none: the origin and cell 0).
    QPointF GridCellCenter(int nCell);
    int GridCellOf(double x, double y);
    static QVariantMap HeaterEntry(const QString& strLabel, int16_t nRaw, bool bHeat,
                                   int nHeaterID);

    static constexpr int kJobStatusCount = 5;
    static const char* const s_JobStatusNames[kJobStatusCount];
    // One job of the printer's list as the dialog shows it.
    static QVariantMap FormatJob(QVariantMap job);
    // A list text of the printer (list 1: an array; list 0: an object whose
    // "list" is the array) as formatted jobs; empty when it does not parse.
    static QVariantList ParseJobList(int nList, const std::string& strText);

    // The dock move of the dialogs: the platform to its safe height, the
    // head to the preset place at the first integer of the text as speed
    // (50 without one); an extended printer's access is given back.
    void GoDockAndRelease(const QString& param);

    // Joins every worker started so far (tests; the destructor).
    void JoinWorkers() { m_Workers.JoinAll(); }
    const AgentConfig& Config() const { return m_Config; }

signals:
    void signal_UICmd(QString cmd);
    void signal_ServerCmd(qintptr ptr, QString param);
    void signal_ProcessCmd(QString cmd);
    void signal_ServerProcessCmd(QString cmd);
    void signal_PopMsg(QString title, QString cmd, QString strValue);
    void signal_PopConfirm(QString title, QString cmd);
    void signal_Wait(int nMaxTime, bool bWaitIdle, bool bProgress, QString prompt, QString stopCmd);
    void signal_PopInquire(QString title, QString msg, QString yesCmd, QString yesUICmd,
                           QString noCMd, QString noUICmd);

public slots:
    void Server_ProcessCmd(const QString& cmd);
    void Server_Print(const QStringList& param);
    void Server_Popup(const QStringList& param);
    void Server_GetOnlinePrinter(const QStringList& param);
    void Server_GetCurPrinterInfo(const QStringList& param);
    void Server_SetCurDev(const QStringList& param);
    int Server_PrintTasks(qintptr ptr, QString cmd, QString param);
    void ProcessCmd(const QString& cmd);
    void SearchAll(const QString& param);
    void SearchUSB(const QString& param);
    void SearchNet(const QString& param);
    void ConnectDev(const QString& param);
    void DisconnectDev(const QString& param);
    void ReconnectDev(const QString& param);
    void Search_NetResult();
    void Auto_NetResult();
    void LinkAll_NetResult();
    void SetCurDev(const QString& param);
    void DevCommand(const QString& param);
    void Jog2Grid(const QString& param);
    void RunGCode(const QString& param);
    void RunGCodeFile(const QString& fileName);
    void RunRom(const QString& param);
    void SetMat(const QString& param);
    void SetMatWeight(const QString& param);
    void SetNozzleDia(const QString& param);
    void SetHeater(const QString& param);
    void setNozzleHeight(const QString& param);
    void AutoNozzleHeight(const QString& param);
    void AutoConnect(const QString& param);
    void ManualLevelStep(const QString& param);
    void ResetLevel(const QString& param);
    void AutoLevel(const QString& param);
    void PrintTasks(const QString& param);
    void MisMatPrintTasks(const QString& param);
    void StopPrint(const QString& param);
    void PausePrint(const QString& param);
    void StopOperation(const QString& param);
    void PopUp(const QString& param);
    void AddMat(const QString& param);
    void RemoveMat(const QString& param);
    void NHDlg(const QString& param);
    void NHDlgQuit(const QString& param);
    void LevelDlg(const QString& param);
    void CalibrateDlg(const QString& param);
    void LevelDlgQuit(const QString& param);
    void ReadJobList(const QString& param);
    void ClearJobList(const QString& param);
    void DeleteJob(const QString& param);
    void MoveJob(const QString& param);
    void PlayJob(const QString& param);
    void RefreshJobList(const QString& param);
    QVariantList getSearchDevList(int conType);
    QVariantList getCurDevList();
    QVariantMap getCurPrinterStatus();
    QVariantList getCurPrinterNetWorkInfo(int nType);
    void setNetworkInfoForStatic(int nType, QString strInfo);
    void setCurPrinterAP(QString ap, QString pwd);
    void setPrinterPassword(int nMode, QString strPwd);
    void setCurPrinterName(QString strName);
    QVariantMap updateCurPrinterConfigStatus();
    void getCurPrinterConfigStatus();
    QVariantList getCurPrinterAPList();
    QVariantMap getCurPrinterInfo();
    QVariantList getCurHeaterStatus();
    void resetPrinterSDCard();
    int caliReset();
    int caliApply(QString param);
    QString getCurErrorScaleStr();
    QVariantList getCurMatList(int nLocation);
    QVariantMap getCurMatSettings(int nozzleIdx);
    QVariantList getAvailableDia();
    double getCurNozzleDia();
    QVariantList getLevelData();
    bool isNoCurDev();
    void checkOperator();
    void importMat(QString files);
    QVariantList getJobList(int nList);
    uint getCurlangIdx();
    void setLangIdx(uint idx);
    QString trans_QStr(QString qstr);
    void NewLocalConnection();
    void LocalReceive();
    void LocalDisconnect();
    void Server_Reply(qintptr soketDes, QString data);
    void refreshPrinterConfigStatus();
    void NetConnect_Result();

private:
    // The network search's results as they stand.
    void TakeNetSearchResult();
    // The access point list of a printer (exchanges with it).
    QVariantList ReadAccessPoints(CCommInterface& dev);
    // Keys of a printer list entry and of the current printer's record,
    // from what was last read.
    QVariantMap PrinterEntry(const CCommInterface& dev, bool bCurrentInfo) const;
    void MakeCurrentAfterDetach(size_t nRemovedAt);
    // A save that did not answer nSuccess: the error with its code, then the
    // printer record read back on a worker and "update printertab".
    void ReportSaveResult(const std::shared_ptr<CCommInterface>& pDev, int nResult, int nSuccess);
    // Saves the printer record as it stands; the save's result.
    int SaveCurrentParams(const std::shared_ptr<CCommInterface>& pDev);
    // The access request of a dialog: the current printer when granted
    // (and the dialog told to open), else null (refused: the warning).
    std::shared_ptr<CCommInterface> AcquireForDialog(const char* szOpenCmd);
    // An automatic operation of the current printer through the table.
    void StartAutoOperation(const char* szEndCmd, int (Devoperater::*run)());

    AgentConfig m_Config;
    QString m_strServerPath;
    int m_nNameLockFd = -1;
    qintptr m_nNextConnection = 0;
    mutable std::mutex m_PrinterConfigMutex;
    AgentWorkers m_Workers;
};
