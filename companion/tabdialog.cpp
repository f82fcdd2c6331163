/*
 * Edits a parameter tree in place through rows on tab pages. BuildDialog makes a page for each
 * sub-item of each section root, then takes the first snapshot. UpdateItems moves values from rows
 * to tree when given true and from tree to rows when given false. Apply writes the rows and renews
 * the snapshot, Undo puts the snapshot back, and OK and Cancel do the same before closing. Import
 * and Export pass files through a temporary tree.
 */
#include "companion/tabdialog.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "companion/filedialog.h"
#include "companion/paramitems.h"
#include "companion/widgetlog.h"

int AdaptTabDialog::s_nShowPrior = 0;

namespace
{
const char* const kConfigFilter = "Config files(*.conf);;All files(*.*)";

void LogCall(const char* szName)
{
    WidgetLog(std::string(" Call function: ") + szName);
}
}  // namespace

// --- a page ----------------------------------------------------------------------------

GeneralTab::GeneralTab(CParamItem* pTabItem, QWidget* pParent)
    : QWidget(pParent), m_pTabItem(pTabItem)
{
}

// Lays out one row per child item and, right below it, one per grandchild, which the child's row
// also gets as a controlled item. Deeper levels get no row. A child whose type has no row is
// skipped together with its grandchildren.
void GeneralTab::BuildPage()
{
    m_pItemLayout = new QVBoxLayout();
    m_pItemLayout->setAlignment(Qt::AlignTop | Qt::AlignVCenter);
    m_pItemLayout->setSpacing(3);
    for (CParamItem& child : m_pTabItem->SubItems)
    {
        GeneralItem* pRow = CreateItem(&child);
        if (!pRow)
            continue;
        for (CParamItem& grandChild : child.SubItems)
            pRow->AddControlledItem(CreateItem(&grandChild));
    }
    auto* pContents = new QWidget();
    pContents->setLayout(m_pItemLayout);
    auto* pScroll = new QScrollArea();
    pScroll->setWidgetResizable(true);
    pScroll->setWidget(pContents);
    auto* pPageLayout = new QVBoxLayout(this);
    pPageLayout->setContentsMargins(1, 1, 1, 1);
    pPageLayout->setAlignment(Qt::AlignCenter);
    pPageLayout->addWidget(pScroll);
}

GeneralItem* GeneralTab::CreateItem(CParamItem* pItem)
{
    GeneralItem* pRow = nullptr;
    switch (pItem->Type)
    {
        case ParamType::Int:
            pRow = new IntItem(pItem, nullptr);
            break;
        case ParamType::Float:
            pRow = new FloatItem(pItem, nullptr);
            break;
        case ParamType::Check:
            pRow = new CheckItem(pItem, nullptr);
            break;
        case ParamType::Str:
            pRow = new StrItem(pItem, nullptr);
            break;
        case ParamType::List:
            pRow = new ListItem(pItem, nullptr);
            break;
        case ParamType::FileName:
            pRow = new FileNameItem(pItem, nullptr);
            break;
        case ParamType::Text:
            pRow = new TextItem(pItem, nullptr);
            break;
        case ParamType::Group:
            pRow = new GroupItem(pItem, nullptr);
            break;
        case ParamType::Label:
            pRow = new LabelItem(pItem, nullptr);
            break;
        default:
            return nullptr;
    }
    // Read before the row is added: the count is 0 just for the first row of the page. Child and
    // grandchild rows land in m_Items alike, so UpdateItems and ShowByPrior reach both.
    const bool bFirst = m_pItemLayout->count() == 0;
    m_Items.append(pRow);
    pRow->InitItem(bFirst);
    m_pItemLayout->addWidget(pRow);
    return pRow;
}

void GeneralTab::UpdateItems(bool bApply)
{
    for (GeneralItem* pRow : m_Items)
        pRow->UpdateItemTree(bApply);
}

// --- the dialog --------------------------------------------------------------------------

AdaptTabDialog::AdaptTabDialog(CParamTree* pParamTree, QWidget* pParent)
    : QDialog(pParent), m_pParamTree(pParamTree)
{
    setMinimumHeight(400);
    BuildDialog();
}

void AdaptTabDialog::BuildDialog()
{
    m_pTabWidget = new QTabWidget();
    for (auto& [nSection, root] : m_pParamTree->m_Root)
    {
        (void)nSection;
        for (CParamItem& tabItem : root.SubItems)
        {
            auto* pTab = new GeneralTab(&tabItem, nullptr);
            pTab->BuildPage();
            m_pTabWidget->addTab(pTab, QString::fromStdString(tabItem.Key));
            m_Tabs.append(pTab);
        }
    }

    auto* pUndo = new QPushButton(tr("&Undo"));
    auto* pApply = new QPushButton(tr("&Apply"));
    auto* pCancel = new QPushButton(tr("&Cancel"));
    auto* pOk = new QPushButton(tr("&OK"));
    pUndo->setObjectName("btnUndo");
    pApply->setObjectName("btnApply");
    pCancel->setObjectName("btnCancel");
    pOk->setObjectName("btnOK");
    connect(pUndo, &QPushButton::clicked, this, &AdaptTabDialog::Undo);
    connect(pApply, &QPushButton::clicked, this, &AdaptTabDialog::Apply);
    connect(pCancel, &QPushButton::clicked, this, &AdaptTabDialog::Cancel);
    connect(pOk, &QPushButton::clicked, this, &AdaptTabDialog::OK);

    BuildFileMenu();
    auto* pButtons = new QHBoxLayout();
    pButtons->addWidget(m_pFileButton);
    pButtons->addStretch();
    pButtons->addWidget(pUndo);
    pButtons->addWidget(pApply);
    pButtons->addSpacing(15);
    pButtons->addWidget(pCancel);
    pButtons->addWidget(pOk);

    auto* pMain = new QVBoxLayout(this);
    pMain->addWidget(m_pTabWidget);
    pMain->addLayout(pButtons);
    setWindowTitle(tr("Settings Dialog"));
    pOk->setFocus();
    TakeSnapshot();
    ShowByPrior(s_nShowPrior);
}

void AdaptTabDialog::BuildFileMenu()
{
    m_pFileButton = new QToolButton();
    m_pFileButton->setObjectName("btnFile");
    m_pFileButton->setText(tr("Import / Export"));
    m_pFileButton->setPopupMode(QToolButton::InstantPopup);
    auto* pMenu = new QMenu(m_pFileButton);
    pMenu->addAction(tr("Import (replace)"), this, &AdaptTabDialog::Import_Replace);
    pMenu->addAction(tr("Import (merge sets)"), this, &AdaptTabDialog::Import_Merge);
    pMenu->addSeparator();
    pMenu->addAction(tr("Export all"), this, &AdaptTabDialog::ExportAll);
    for (const auto& [nSection, root] : m_pParamTree->m_Root)
    {
        // Before C++20 a lambda cannot capture a structured binding, so the section number is
        // copied first; the action then has its own value after the loop ends.
        const int nMask = nSection;
        pMenu->addAction(
            tr("Export section %1 (%2)").arg(nSection).arg(QString::fromStdString(root.Key)), this,
            [this, nMask] { Export(nMask); });
    }
    m_pFileButton->setMenu(pMenu);
}

void AdaptTabDialog::TakeSnapshot()
{
    // Values are stored by position in the BuildItemVec walk, not by key, and RestoreSnapshot
    // relies on the same walk order.
    std::vector<CParamItem*> items;
    m_pParamTree->BuildItemVec(items, nullptr);
    m_Snapshot.clear();
    m_Snapshot.reserve(items.size());
    for (const CParamItem* pItem : items)
        m_Snapshot.push_back(ItemValues{pItem->nValues, pItem->fValues, pItem->strValues});
}

void AdaptTabDialog::RestoreSnapshot()
{
    // If the item count has changed, nothing is put back, since position i would no longer name
    // the same item.
    std::vector<CParamItem*> items;
    m_pParamTree->BuildItemVec(items, nullptr);
    // The dialog changes values only, never the structure: the walks pair up.
    if (items.size() != m_Snapshot.size())
        return;
    for (size_t i = 0; i < items.size(); ++i)
    {
        items[i]->nValues = m_Snapshot[i].nValues;
        items[i]->fValues = m_Snapshot[i].fValues;
        items[i]->strValues = m_Snapshot[i].strValues;
    }
}

void AdaptTabDialog::ShowTreeValues()
{
    for (GeneralTab* pTab : m_Tabs)
        pTab->UpdateItems(false);
}

void AdaptTabDialog::Apply()
{
    LogCall("Apply");
    for (GeneralTab* pTab : m_Tabs)
        pTab->UpdateItems(true);
    // From here on Undo returns to the values just applied, not to the opening ones.
    TakeSnapshot();
}

void AdaptTabDialog::Undo()
{
    LogCall("Undo");
    // The tree goes first: rows refreshed before it would show the values being undone.
    RestoreSnapshot();
    ShowTreeValues();
}

void AdaptTabDialog::OK()
{
    LogCall("OK");
    Apply();
    // 1 is QDialog::Accepted, the result on which TeskDialog::Setting saves.
    done(1);
}

void AdaptTabDialog::Cancel()
{
    LogCall("Cancel");
    // Undo reaches back to the last Apply, so values applied earlier stay in the tree although the
    // result is 0, QDialog::Rejected.
    Undo();
    done(0);
}

void AdaptTabDialog::reject()
{
    // QDialog sends Escape and the window's close button here. Cancel ends through done, which
    // does not call reject, so there is no recursion.
    Cancel();
}

void AdaptTabDialog::ShowByPrior(int n)
{
    for (GeneralTab* pTab : m_Tabs)
        for (GeneralItem* pRow : pTab->Items())
            pRow->ShowByPrior(n);
    // Showing or hiding rows can change the layout's size hints; the size is kept and set again
    // after the layout has settled, so the window does not jump.
    const QSize size = this->size();
    if (layout())
        layout()->activate();
    resize(size);
    s_nShowPrior = n;
}

void AdaptTabDialog::Import_Replace()
{
    Import(true);
}

void AdaptTabDialog::Import_Merge()
{
    Import(false);
}

void AdaptTabDialog::Import(bool bReplace)
{
    LogCall("Import");
    const std::vector<std::string> files =
        OpenFileDialog("Select config Files", kConfigFilter, false, QString());
    if (files.empty())
        return;
    // Several files are read into one tree in the order chosen, then merged in a single step. The
    // values go into the tree without an Apply, so row edits not yet applied give way to the
    // tree's values at the end.
    CParamTree imported;
    for (const std::string& strFile : files)
        imported.ReadFile(strFile);
    if (bReplace)
    {
        m_pParamTree->MergeValues(imported, false, false);
    }
    else
    {
        const int nAdded = m_pParamTree->MergeItems(imported);
        QMessageBox box(QMessageBox::Information, "Merge Configure",
                        QString("add configure set: %1 \n").arg(nAdded), QMessageBox::Ok, this);
        box.exec();
    }
    // The imported values stay in the tree until Undo, Cancel or Apply.
    ShowTreeValues();
}

void AdaptTabDialog::Export(int nSection)
{
    LogCall("Export");
    // Applies first so that the file holds what the rows show. This also happens when the file
    // chooser is cancelled, and Undo can no longer go back past it.
    Apply();
    const std::vector<std::string> files =
        OpenFileDialog("Export config Files", kConfigFilter, true, QString());
    if (files.empty())
        return;
    CParamTree exported;
    m_pParamTree->CopySections(nSection, exported);
    exported.WriteFile(files.front());
}

void AdaptTabDialog::ExportSlice()
{
    WidgetLog("ExportSlice");
    Export(1);
}

void AdaptTabDialog::ExportMaterial()
{
    Export(16);
}

void AdaptTabDialog::ExportPrint()
{
    Export(256);
}

void AdaptTabDialog::ExportMachine()
{
    Export(4096);
}

void AdaptTabDialog::ExportAll()
{
    // 65535 is 0xFFFF, whose bits include the 1, 16, 256 and 4096 of the exports above.
    Export(65535);
}
