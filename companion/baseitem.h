#pragma once

// The items of the legacy printer panel. The panel reads its layout file
// into a property tree and turns every JSON object with a "Type" into an
// item: a QObject that owns one widget in the panel's grid, shows the
// printer's live state in it and runs an action when it is clicked. An
// object's "SubItems" become the item's sub-items, placed in the same grid
// right after it.
//
// Every item works on one printer connection, which it shares (a worker an
// action starts keeps it alive), and reads what the panel's last poll left
// in it: the status record, the watched system variables, the printer
// parameters and the material list. Everything runs on the GUI thread.
//
// Each grid keeps its own column cursor, so a second panel starts at column
// 0 whatever the first one placed last.

#include <QObject>
#include <QPointer>
#include <QString>
#include <boost/property_tree/ptree.hpp>
#include <map>
#include <memory>
#include <vector>

#include "companion/devicereservation.h"

class CCommInterface;
class QGridLayout;
class QWidget;

using LayoutNode = boost::property_tree::ptree;

class BaseItem : public QObject
{
    Q_OBJECT
public:
    BaseItem(const LayoutNode* pNode, std::shared_ptr<CCommInterface> pDevice,
             std::shared_ptr<BusyMark> pBusy);
    ~BaseItem() override;

    // Places the item and, recursively, its sub-items into the grid.
    void AddToGrid(QGridLayout* pGrid);

    // Visibility and contents made current, then every sub-item's.
    virtual void UpdateData();
    // The item's widget; the base has none.
    virtual QWidget* CreateWidget();
    // Hidden while the view level is below the item's "Prior"; sub-items too.
    virtual void ChangeViewMode(int nLevel);
    virtual void Reserved() {}
    virtual Qt::Alignment Alignment() { return Qt::AlignLeft; }
    // Shows the printer state in the widget.
    virtual void Refresh() {}

    QWidget* Widget() const { return m_pWidget.data(); }
    const std::vector<BaseItem*>& SubItems() const { return m_SubItems; }
    bool IsHidden() const { return m_bHidden; }

signals:
    void Signal_Close();

public slots:
    virtual void Slot_Action1() {}
    virtual void Slot_Action2() {}

protected:
    // An integer key; a text that is no integer counts as missing.
    int IntKey(const char* szKey, int nDefault) const;
    QString TextKey(const char* szKey, const QString& strDefault) const;
    // Shown, hidden, enabled only when the state differs from the wanted one.
    void SetShown(bool bShown);
    void SetEnabled(bool bEnabled);
    void SetText(const QString& strText);

    const LayoutNode* m_pNode;
    CCommInterface* m_pDevice;
    std::vector<BaseItem*> m_SubItems;
    QPointer<QWidget> m_pWidget;
    bool m_bHidden = true;
    std::shared_ptr<CCommInterface> m_pShared;
    std::shared_ptr<BusyMark> m_pBusy;
};

// The item of the node's "Type", or null for a missing or unknown type.
BaseItem* CreateBaseItem(const LayoutNode* pNode, std::shared_ptr<CCommInterface> pDevice,
                         std::shared_ptr<BusyMark> pBusy);

class TagItem : public BaseItem
{
    Q_OBJECT
public:
    using BaseItem::BaseItem;
    QWidget* CreateWidget() override;
};

class ExampleItem : public BaseItem
{
    Q_OBJECT
public:
    using BaseItem::BaseItem;
    QWidget* CreateWidget() override;
};

class SysvarItem : public BaseItem
{
    Q_OBJECT
public:
    using BaseItem::BaseItem;
    QWidget* CreateWidget() override;
    void Refresh() override;

private:
    int m_nIndex = 0;
    int m_nValType = 0;
    std::map<int, QString> m_ValueNames;
    int m_nLastValue = -2147483647 - 1;
    float m_fLastValue = -2147483648.0f;
};

class PrintingStatusItem : public BaseItem
{
    Q_OBJECT
public:
    using BaseItem::BaseItem;
    QWidget* CreateWidget() override;
    void Refresh() override;
};

class PauseResumeItem : public BaseItem
{
    Q_OBJECT
public:
    using BaseItem::BaseItem;
    QWidget* CreateWidget() override;
    void Refresh() override;
public slots:
    void Slot_Action1() override;
};

// Heater slots 0 to 3 have a temperature, 0 to 2 an on bit; another slot is
// reported and shows " --- ", disabled.
class HeaterItem : public BaseItem
{
    Q_OBJECT
public:
    using BaseItem::BaseItem;
    QWidget* CreateWidget() override;
    void UpdateData() override;
    void Refresh() override;
public slots:
    void Slot_Action1() override;

private:
    bool ValidIndex() const { return m_nIndex >= 0 && m_nIndex <= 3; }
    int m_nIndex = 0;
};

class MaterialItem : public BaseItem
{
    Q_OBJECT
public:
    using BaseItem::BaseItem;
    QWidget* CreateWidget() override;
    void UpdateData() override;
    void Refresh() override;
public slots:
    void Slot_Action1() override;

private:
    int m_nIndex = 0;
};

// Axes 0 to 3; another axis is reported and shows " --- ", disabled.
class MotorPosItem : public BaseItem
{
    Q_OBJECT
public:
    using BaseItem::BaseItem;
    QWidget* CreateWidget() override;
    void Refresh() override;

private:
    int m_nIndex = 0;
    QString m_strLabel;
};
