#pragma once

// The row widgets of the settings dialog: one per parameter of a parameter
// tree, a label with the parameter's key and an editor that fits its type.
// A row exchanges its value with the tree on request (apply, or show the
// tree's value), checks typed numbers when the editor loses focus, hides
// itself below a priority level, and follows the row that controls it: a
// check box enables (mode 3) or disables (mode 4) its dependants, and a set
// list's selected entry decides which value the set's members show (mode 5).
//
// Texts of the tree are UTF-8; numbers are read and written locale-free.

#include <QList>
#include <QWidget>

#include "foundation/paramtree.h"

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

class GeneralItem : public QWidget
{
    Q_OBJECT
public:
    GeneralItem(CParamItem* pItem, QWidget* pParent);

    void InitItem(bool bFirst);
    void AddControlledItem(GeneralItem* pRow);
    void UpdateItemTree(bool bApply);

    virtual void ShowByPrior(int nLevel);
    virtual void OnControllerChanged();
    virtual QWidget* CreateEditor() { return nullptr; }
    virtual void VerifyInput();
    virtual void UpdateItemValue(bool bApply);

    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

    CParamItem* Item() const { return m_pItem; }
    QWidget* Editor() const { return m_pEditor; }
    QLabel* Label() const { return m_pLabel; }
    GeneralItem* Controller() const { return m_pController; }
    const QList<GeneralItem*>& ControlledItems() const { return m_ControlledItems; }

protected:
    // The value index of the item (the set's selection for a set member).
    unsigned ValueIndex() { return m_pItem->GetValueIndex(true); }
    void SetRowEnabled(bool bEnabled);

    CParamItem* m_pItem;
    QHBoxLayout* m_pRowLayout = nullptr;
    QWidget* m_pEditor = nullptr;
    QLabel* m_pLabel = nullptr;
    GeneralItem* m_pController = nullptr;
    QList<GeneralItem*> m_ControlledItems;
};

class IntItem : public GeneralItem
{
    Q_OBJECT
public:
    using GeneralItem::GeneralItem;
    QWidget* CreateEditor() override;
    void VerifyInput() override;
    void UpdateItemValue(bool bApply) override;

private:
    QLineEdit* m_pWidget = nullptr;
};

class FloatItem : public GeneralItem
{
    Q_OBJECT
public:
    using GeneralItem::GeneralItem;
    QWidget* CreateEditor() override;
    void VerifyInput() override;
    void UpdateItemValue(bool bApply) override;

private:
    QLineEdit* m_pWidget = nullptr;
};

class CheckItem : public GeneralItem
{
    Q_OBJECT
public:
    using GeneralItem::GeneralItem;
    QWidget* CreateEditor() override;
    void UpdateItemValue(bool bApply) override;

public slots:
    void StatusChanged(int nStatus);

private:
    QCheckBox* m_pWidget = nullptr;
};

class StrItem : public GeneralItem
{
    Q_OBJECT
public:
    using GeneralItem::GeneralItem;
    QWidget* CreateEditor() override;
    void UpdateItemValue(bool bApply) override;

private:
    QComboBox* m_pWidget = nullptr;
};

class ListItem : public GeneralItem
{
    Q_OBJECT
public:
    using GeneralItem::GeneralItem;
    QWidget* CreateEditor() override;
    void UpdateItemValue(bool bApply) override;
    QComboBox* Combo() const { return m_pWidget; }

public slots:
    void IndexChanged(int nIdx);
    void CopySet();
    void RemoveSet();

private:
    QComboBox* m_pWidget = nullptr;
};

class FileNameItem : public GeneralItem
{
    Q_OBJECT
public:
    using GeneralItem::GeneralItem;
    QWidget* CreateEditor() override;
    void UpdateItemValue(bool bApply) override;

public slots:
    void SetFileName();

private:
    QLineEdit* m_pWidget = nullptr;
};

class TextItem : public GeneralItem
{
    Q_OBJECT
public:
    using GeneralItem::GeneralItem;
    QWidget* CreateEditor() override;
    void UpdateItemValue(bool bApply) override;

private:
    QPlainTextEdit* m_pWidget = nullptr;
};

// Radio buttons in an exclusive group; the row has no single editor, so it
// follows a check box controller (modes 3 and 4) button by button.
class GroupItem : public GeneralItem
{
    Q_OBJECT
public:
    using GeneralItem::GeneralItem;
    QWidget* CreateEditor() override;
    void OnControllerChanged() override;
    void UpdateItemValue(bool bApply) override;
    QButtonGroup* Group() const { return m_pWidget; }

private:
    QButtonGroup* m_pWidget = nullptr;
};

class LabelItem : public GeneralItem
{
    Q_OBJECT
public:
    using GeneralItem::GeneralItem;
    QWidget* CreateEditor() override;
};
