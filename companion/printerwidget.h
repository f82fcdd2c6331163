#pragma once

// PrinterWidget: the page of one printer's tab in TeskDialog. Its items
// (companion/baseitem.h) come from the layout file "devtab.cfg" beside the
// executable and are refreshed from the printer in poll cycles: a
// CUpdatePrinterWidgetThread reads the status and the watched system
// variables once per start, then the panel updates its items on the GUI
// thread and arms the next cycle, 100 ms later while the panel is visible
// and 200 ms while it is hidden. Cycles never overlap, so the items read
// what the last cycle left while the thread is idle.
//
// The panel, its cycle and its items each hold a handle of the connection.
// The panel is busy while an item action runs (an input event of an item's
// widget is being handled, modal boxes and nested event processing
// included) and while the busy mark it shares with its items is set: by a
// worker an action started, or by a print the dialog runs on this printer.

#include <QThread>
#include <QWidget>
#include <boost/property_tree/ptree.hpp>
#include <memory>
#include <mutex>
#include <vector>

#include "companion/devicereservation.h"

class BaseItem;
class CCommInterface;
class QGridLayout;
class QTimer;

class CUpdatePrinterWidgetThread : public QThread
{
    Q_OBJECT
public:
    CUpdatePrinterWidgetThread() = default;
    ~CUpdatePrinterWidgetThread() override;

    // The printer polled; null once the panel has stopped polling.
    void SetDevice(std::shared_ptr<CCommInterface> pDevice);
    std::shared_ptr<CCommInterface> Device() const;

    std::atomic<int> m_bStop{0};
    int m_nInterval = 100;

    // Held by a cycle while it polls and by the panel while its items read
    // what the cycle left: the hand-over of the values never relies on the
    // event queue alone.
    std::mutex& CycleMutex() { return m_CycleMutex; }

signals:
    void ReadyUpdate();

public slots:
    void StopBeforeDelete();

protected:
    void run() override;

private:
    mutable std::mutex m_DeviceMutex;
    std::shared_ptr<CCommInterface> m_pDevice;
    std::mutex m_CycleMutex;
};

class PrinterWidget : public QWidget
{
    Q_OBJECT
public:
    PrinterWidget(std::shared_ptr<CCommInterface> pDevice, QWidget* pParent);
    ~PrinterWidget() override;

    // Stops polling for good: waits at most 20 s for a running cycle
    // (processing events) and detaches the thread from the printer.
    void StopUpdate();

    const std::shared_ptr<CCommInterface>& Device() const { return m_pShared; }
    const std::shared_ptr<BusyMark>& Busy() const { return m_pBusy; }
    bool IsBusy() const { return m_pBusy->load() || m_nActions > 0; }
    const std::vector<BaseItem*>& Items() const { return m_Items; }
    CUpdatePrinterWidgetThread& UpdateThread() { return m_UpdateThread; }
    QTimer* Timer() const { return m_Timer; }
    int UpdateCount() const { return m_nUpdateCount; }

protected:
    // Counts the item actions in progress around their widgets' input events.
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

public slots:
    void BeginUpdate();
    void UpdateData();
    void ChangeViewMode(int n);

private:
    bool LoadLayout();
    void CreateItems();
    BaseItem* CreateItem(const boost::property_tree::ptree& node);

    CCommInterface* m_pDevice;
    boost::property_tree::ptree m_LayoutTree;
    QGridLayout* m_Grid = nullptr;
    std::vector<BaseItem*> m_Items;
    CUpdatePrinterWidgetThread m_UpdateThread;
    int m_nUpdateCount = 0;
    QTimer* m_Timer = nullptr;

    std::shared_ptr<CCommInterface> m_pShared;
    std::shared_ptr<BusyMark> m_pBusy;
    int m_nActions = 0;
    QObject* m_pFiltering = nullptr;  // the widget whose event is handled inside the filter
};
