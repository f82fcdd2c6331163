#pragma once

// TeskDialog: the companion's Qt Widgets front end. One dialog finds
// printers on USB and on the local network, connects them, shows one tab
// per connected printer (a PrinterWidget), prints task files on the printer
// of the current tab, edits its settings ("tesk.cfg") and takes text
// commands from this user's other processes on its local server. No
// program of this build opens it; a host constructs it with the
// application's organisation and name set, LC_NUMERIC "C" and a TLanguage
// table.
//
// Connections are shared: the dialog's list, the printer's panel, its poll
// cycle and a print worker each hold one handle, and the last handle frees
// the connection on the GUI thread. While a worker or an item action of a
// printer runs, disconnecting it or closing the dialog sets the printer's
// stop flag and waits (a box says so): the tab goes, or the dialog closes,
// when the work has ended.
//
// The command server listens at the user's runtime folder + "/" +
// "TeskLocalServer", reachable by this user only. Commands are lines (see
// CommandLines); the words are "print" (the task-file chooser: a path after
// it is never printed directly), "connect", "searchusb", "searchnet",
// "searchall" and "popup".

#include <QDialog>
#include <QMap>
#include <QPointer>
#include <QStringList>
#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "comm/networkdevice.h"
#include "comm/usbdevice.h"
#include "foundation/paramtree.h"

class CCommInterface;
class CommandLines;
class Devoperater;
class PrinterWidget;
class QComboBox;
class QLocalServer;
class QLocalSocket;
class QMessageBox;
class QPushButton;
class QTabWidget;
class QTimer;

// The folder of the executable, where "tesk.cfg" and "devtab.cfg" ship:
// QCoreApplication::applicationDirPath() unless a test points it elsewhere
// (an empty text goes back to the executable's folder).
QString WidgetExeFolder();
void SetWidgetExeFolder(const QString& strFolder);

// The window title of a version: 105 gives "3d Printer / Halvard -- V1.05".
QString TeskDialogTitle(int nVersion);

// The name of the dialog's local server.
extern const char* const kTeskServerName;

class TeskDialog : public QDialog
{
    Q_OBJECT

public:
    // args: the program's arguments, whose last one is handed to a running
    // copy (QCoreApplication::arguments() by default).
    explicit TeskDialog(QWidget* pParent = nullptr);
    TeskDialog(QWidget* pParent, const QStringList& args);
    ~TeskDialog() override;

    // Another copy answered at construction and got the arguments; this
    // dialog was closed and does nothing.
    bool HandedOff() const { return m_bHandedOff; }

    // --- for hosts and tests --------------------------------------------
    QTabWidget* TabWidget() const { return m_TabWidget; }
    QComboBox* ViewModeBox() const { return m_ViewModeBox; }
    CParamTree& Settings() { return m_Setting; }
    const std::map<QString, std::string>& Paths() const { return m_Paths; }
    QString UserConfigFile() const;
    QString ServerPath() const { return m_strServerPath; }
    QLocalServer* LocalServer() const { return m_LocalServer; }
    const std::vector<std::shared_ptr<CCommInterface>>& Devices() const { return m_DevList; }
    size_t PendingNetDevices() const { return m_PendingNetDevs.size(); }
    QTimer* ConnectTimer() const { return m_ConnectTimer; }
    PrinterWidget* CurrentPanel() const;
    // Tabs waiting for a printer's work to end before they go.
    size_t PendingRemovals() const { return m_PendingRemovals.size(); }
    Devoperater* TestOperater() const { return m_pDevOperater.get(); }

signals:
    void signal_Cmd(QString cmd);

public slots:
    void AddDevice(CCommInterface* newDev);
    void RemoveDevice(CCommInterface* dev);
    void Search_Usb();
    void Search_Network();
    void Search_NetResult();
    void NetConnect_Result();
    void DisConnect();
    void Print();
    void Print_Test();
    void SaveSetting();
    void Setting();
    void Quit();
    void NewLocalConnection();
    void LocalReceive();
    void LocalDisconnect();
    void ProcessCmd(QString cmd);
    void Connect();
    void SearchAll();
    void PopUp();

protected:
    void keyPressEvent(QKeyEvent* pEvent) override;
    // Waits for the printers' work to end first (see above).
    void closeEvent(QCloseEvent* pEvent) override;

private:
    void Construct(const QStringList& args);
    void CreateWidgets();
    void ConnectUsbDevice(int nSN, bool bSilent);
    void ConnectNetDevice(const AnnouncementEntry& entry, const QString& strPassword);
    void AutoConnectNetDevices(const std::map<int32_t, AnnouncementEntry>& devices);
    void AddDevice(std::shared_ptr<CCommInterface> pDev);
    // Steps 1 and 2 of a print: the current tab's connected printer and
    // the chosen task files as wide paths, with the printer's busy mark
    // taken; null when nothing is to be done (or the printer is busy).
    std::shared_ptr<std::atomic<bool>> ChoosePrintTasks(PrinterWidget*& pPanel,
                                                        std::vector<std::u16string>& tasks);

    // Command server.
    void InitLocalServer();
    void InitCmdMap();
    void RunCommands(QLocalSocket* pSocket, const std::vector<QString>& commands);

    // Settings and folders.
    void InitPaths();
    void LoadConfig();
    void UpdatePrevNetDevice();

    // The tab of a panel goes once its printer's work has ended.
    void RemovePanel(PrinterWidget* pPanel);
    void FinishRemoval(PrinterWidget* pPanel);
    void WatchWork();
    bool AnyWorkRunning() const;
    void ShowWorkBox(bool bShow);

    QTabWidget* m_TabWidget = nullptr;
    QComboBox* m_ViewModeBox = nullptr;
    std::vector<std::shared_ptr<CCommInterface>> m_DevList;
    UsbDevice m_UsbDevice;
    NetworkDevice m_NetDevice;
    std::map<NetworkDevice*, std::unique_ptr<NetworkDevice>> m_PendingNetDevs;
    bool m_bAutoLinkUsb = false;
    bool m_bAutoLinkNet = false;
    std::unique_ptr<Devoperater> m_pDevOperater;
    std::shared_ptr<CCommInterface> m_pTestDevice;  // the printer m_pDevOperater works on
    QLocalServer* m_LocalServer = nullptr;
    std::map<QString, void (TeskDialog::*)()> m_CmdMap;
    QStringList m_CmdParams;
    std::map<QString, std::string> m_Paths;
    CParamTree m_Setting;
    QTimer* m_ConnectTimer = nullptr;
    std::vector<int> m_PrevNetDevices;
    int m_nVersion = 105;

    bool m_bHandedOff = false;
    QString m_strServerPath;
    std::map<QLocalSocket*, std::unique_ptr<CommandLines>> m_Clients;
    std::set<PrinterWidget*> m_PendingRemovals;
    bool m_bClosing = false;
    QTimer* m_WorkTimer = nullptr;
    QPointer<QMessageBox> m_WorkBox;
};
