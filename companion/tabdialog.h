#pragma once

// AdaptTabDialog: a modal dialog that edits a parameter tree in place, one
// tab page per tab item (the sub-items of each section's root), one row per
// parameter. Apply and OK write the rows into the tree. Undo and Cancel undo:
// the dialog keeps a copy of every item's values from its opening and from
// every Apply, and puts it back (set selections and set entries changed at
// once by the rows included) before the rows show the tree again. Import
// reads ".conf" files into the tree (values, or set entries the tree lacks),
// and Export writes chosen sections to a ".conf" file; a menu button offers
// both.

#include <QDialog>
#include <QList>
#include <string>
#include <vector>

#include "foundation/paramtree.h"

class GeneralItem;
class QTabWidget;
class QToolButton;
class QVBoxLayout;

class GeneralTab : public QWidget
{
    Q_OBJECT
public:
    GeneralTab(CParamItem* pTabItem, QWidget* pParent);

    void BuildPage();
    GeneralItem* CreateItem(CParamItem* pItem);
    void UpdateItems(bool bApply);

    const QList<GeneralItem*>& Items() const { return m_Items; }

private:
    CParamItem* m_pTabItem;
    QList<GeneralItem*> m_Items;
    QVBoxLayout* m_pItemLayout = nullptr;
};

class AdaptTabDialog : public QDialog
{
    Q_OBJECT
public:
    AdaptTabDialog(CParamTree* pParamTree, QWidget* pParent);

    void Import(bool bReplace);
    const QList<GeneralTab*>& Tabs() const { return m_Tabs; }
    QTabWidget* TabWidget() const { return m_pTabWidget; }
    QToolButton* FileMenuButton() const { return m_pFileButton; }

    // The level last applied by ShowByPrior; every new dialog applies it.
    static int s_nShowPrior;

public slots:
    void Import_Replace();
    void Import_Merge();
    void Export(int nSection);
    void ExportSlice();
    void ExportMaterial();
    void ExportPrint();
    void ExportMachine();
    void ExportAll();
    void Undo();
    void Apply();
    void Cancel();
    void OK();
    void ShowByPrior(int n);
    // Closing the window is Cancel.
    void reject() override;

private:
    void BuildDialog();
    void BuildFileMenu();
    // The rows show the tree's values.
    void ShowTreeValues();
    // Copies every item's value lists (BuildItemVec order).
    void TakeSnapshot();
    void RestoreSnapshot();

    struct ItemValues
    {
        std::vector<int32_t> nValues;
        std::vector<double> fValues;
        std::vector<std::string> strValues;
    };

    CParamTree* m_pParamTree;
    QTabWidget* m_pTabWidget = nullptr;
    QList<GeneralTab*> m_Tabs;
    QToolButton* m_pFileButton = nullptr;
    std::vector<ItemValues> m_Snapshot;
};
