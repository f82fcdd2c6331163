/*
 * Builds a row of label and editor for a CParamItem and carries values between the editor and the
 * tree. InitItem lays out the row and has the derived class create its editor; only then can
 * AddControlledItem link the row to its controller. UpdateItemTree stores or shows a row first and
 * its controlled rows after it. Between those calls, check boxes and lists notify their controlled
 * rows directly, and a set list also writes its selection to the tree at once, because its members
 * look up their values through it.
 */
#include "companion/paramitems.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <cmath>
#include <set>

#include "companion/filedialog.h"
#include "companion/widgetlog.h"
#include "foundation/assertreport.h"
#include "foundation/cfutility.h"

namespace
{
QString Utf8(const std::string& strText)
{
    return QString::fromUtf8(strText.data(), static_cast<int>(strText.size()));
}

// Six significant digits without trailing zeros: 0.20 shows as 0.2 and 1.23456789 as 1.23457.
QString FloatText(double dValue)
{
    return QString::number(dValue, 'g', 6);
}

// A value index grown to the list: the list holds it afterwards.
template <class T>
T& ValueAt(std::vector<T>& values, unsigned nIndex)
{
    // Added elements are zero or empty. The returned reference is valid only until the vector next
    // changes size.
    if (values.size() <= nIndex)
        values.resize(nIndex + 1);
    return values[nIndex];
}

// Wraps an index into 0 to nCount - 1, negative ones too, since the C++ remainder keeps the
// dividend's sign: for -1 and 3 it is -1, then 2 after adding 3. A count of zero gives 0 instead
// of a division by zero.
int Modulo(int nValue, int nCount)
{
    return nCount > 0 ? ((nValue % nCount) + nCount) % nCount : 0;
}

void Warn(QWidget* pParent, const QString& strText)
{
    QMessageBox box(QMessageBox::Warning, "Warning", strText, QMessageBox::Abort, pParent);
    box.exec();
}

void Inform(QWidget* pParent, const QString& strText)
{
    QMessageBox box(QMessageBox::Information, "Success", strText, QMessageBox::Ok, pParent);
    box.exec();
}
}  // namespace

// --- the row ---------------------------------------------------------------------

GeneralItem::GeneralItem(CParamItem* pItem, QWidget* pParent) : QWidget(pParent), m_pItem(pItem) {}

// Kept apart from the constructor because CreateEditor is virtual, and a call from the base
// constructor would not reach the derived class. Call it once, before the row is linked or
// updated, as the layout, label and editor are made here.
void GeneralItem::InitItem(bool bFirst)
{
    m_pRowLayout = new QHBoxLayout();
    m_pRowLayout->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_pRowLayout->setContentsMargins(1, 1, 1, 1);

    m_pLabel = new QLabel(Utf8(m_pItem->Key) + " : ");
    m_pLabel->setToolTip(Utf8(m_pItem->Tip));
    m_pLabel->setToolTipDuration(15000);
    m_pLabel->setStyleSheet("QLabel{min-width:8em;}");

    int nTop = 2;
    // A row that heads a group gets a wider gap above it, 15 instead of 2, unless it is the first
    // row.
    if (!bFirst && (!m_pItem->SubItems.empty() || m_pItem->Type == ParamType::Label))
        nTop = 15;
    setContentsMargins(2, nTop, 2, 2);

    // The label must be in the layout before CreateEditor runs: TextItem changes its alignment
    // there and LabelItem returns it as its editor.
    m_pRowLayout->addWidget(m_pLabel);
    // CreateEditor places its own widgets in the layout. A null result leaves m_pEditor null, so
    // the row gets no focus check and the base class cannot enable or disable an editor.
    if (QWidget* pEditor = CreateEditor())
    {
        m_pEditor = pEditor;
        m_pEditor->installEventFilter(this);
    }
    m_pRowLayout->addStretch();
    setLayout(m_pRowLayout);
}

// Links the two rows in both directions and at once brings the new row in line with its
// controller. The links must not form a cycle, because UpdateItemTree follows them recursively.
void GeneralItem::AddControlledItem(GeneralItem* pRow)
{
    if (!pRow)
        return;
    m_ControlledItems.append(pRow);
    pRow->m_pController = this;
    // The dash marks the row as a dependant. Rows of type Label keep their text.
    if (pRow->m_pItem->Type != ParamType::Label && pRow->m_pLabel)
        pRow->m_pLabel->setText(" - " + pRow->m_pLabel->text());
    pRow->OnControllerChanged();
}

// Input is verified before it is stored, so a typed number is brought into its range first. The
// controller goes before its dependants because a set member finds its value index through the
// selection that the set list has just stored.
void GeneralItem::UpdateItemTree(bool bApply)
{
    if (bApply)
        VerifyInput();
    UpdateItemValue(bApply);
    for (GeneralItem* pRow : m_ControlledItems)
        pRow->UpdateItemTree(bApply);
}

void GeneralItem::SetRowEnabled(bool bEnabled)
{
    if (m_pEditor)
        m_pEditor->setEnabled(bEnabled);
    if (m_pLabel)
        m_pLabel->setEnabled(bEnabled);
}

// A row needs the level of its direct parent as well as its own: with level 2, a row of Prior 1
// under a parent of Prior 3 stays hidden.
void GeneralItem::ShowByPrior(int nLevel)
{
    const CParamItem* pParent = m_pItem->Parent;
    bool bShown = nLevel >= m_pItem->Prior;
    if (pParent)
        bShown = bShown && nLevel >= pParent->Prior;
    setVisible(bShown);
    // A set's members can be visible and still locked; the set itself decides from which level
    // they can be edited.
    if (m_pItem->Inherit == kInheritSetMember && pParent)
        SetRowEnabled(pParent->IsSetEditable(nLevel));
}

// Brings this row in line with its controller's present state. Rows without a controller or a
// single editor are left alone, which is why GroupItem has its own version.
void GeneralItem::OnControllerChanged()
{
    if (!m_pController || !m_pEditor)
        return;
    switch (m_pItem->Inherit)
    {
        case 3:
        case 4:
            // Modes 3 and 4 need a controller whose editor is a button; with another editor the
            // row keeps its state.
            if (auto* pButton = qobject_cast<QAbstractButton*>(m_pController->m_pEditor))
            {
                const bool bChecked = pButton->isChecked();
                SetRowEnabled(m_pItem->Inherit == 3 ? bChecked : !bChecked);
            }
            break;
        case kInheritSetMember:
            // The set's selection has moved, so the value at the new index is shown.
            UpdateItemValue(false);
            break;
        default:
            break;
    }
}

// Editors without a check of their own end here, and their input is taken as it is.
void GeneralItem::VerifyInput()
{
    WidgetLog(" Verify Input !");
}

// Reached by rows whose class exchanges no value, such as LabelItem; it only logs.
void GeneralItem::UpdateItemValue(bool bApply)
{
    WidgetLog(QString(" Error!!, can't UpdateItemValue Input ! %1").arg(bApply ? 1 : 0));
}

bool GeneralItem::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    if (pWatched == m_pEditor && pEvent->type() == QEvent::FocusOut)
        VerifyInput();
    // The event is passed on after the check, so the editor still handles its loss of focus.
    return QWidget::eventFilter(pWatched, pEvent);
}

// --- integers and floats -------------------------------------------------------------

QWidget* IntItem::CreateEditor()
{
    m_pWidget = new QLineEdit();
    // The pattern lets an empty text or a lone minus stand while typing; VerifyInput replaces them
    // once the focus leaves.
    m_pWidget->setValidator(
        new QRegularExpressionValidator(QRegularExpression("^-?[0-9]*$"), m_pWidget));
    m_pWidget->setStyleSheet("QLineEdit{max-width:5em;}");
    m_pRowLayout->addWidget(m_pWidget);
    const ParamRange range = m_pItem->Range;
    if (range.Exists())
    {
        // The bounds are cut toward zero just as in VerifyInput, so the hint matches the check:
        // -2.7 and 9.9 show as (-2 ~ 9).
        m_pRowLayout->addWidget(new QLabel(QString("(%1 ~ %2)")
                                               .arg(static_cast<int>(std::trunc(range.Min)))
                                               .arg(static_cast<int>(std::trunc(range.Max)))));
    }
    UpdateItemValue(false);
    return m_pWidget;
}

// Text that is no int, including a number too large for one, becomes the truncated minimum. With a
// range of 0 to 100, "150" becomes 100, "-5" becomes 0 and an empty text becomes 0.
void IntItem::VerifyInput()
{
    const ParamRange range = m_pItem->Range;
    const int nMin = static_cast<int>(std::trunc(range.Min));
    const int nMax = static_cast<int>(std::trunc(range.Max));
    bool bOk = false;
    const int nValue = m_pWidget->text().toInt(&bOk);
    if (!bOk)
        m_pWidget->setText(QString::number(nMin));
    else if (range.Exists() && nValue < nMin)
        m_pWidget->setText(QString::number(nMin));
    else if (range.Exists() && nValue > nMax)
        m_pWidget->setText(QString::number(nMax));
}

void IntItem::UpdateItemValue(bool bApply)
{
    int32_t& nValue = ValueAt(m_pItem->nValues, ValueIndex());
    if (bApply)
    {
        bool bOk = false;
        const int nRead = m_pWidget->text().toInt(&bOk);
        // Covers a call without VerifyInput before it: unreadable text is stored as 0.
        nValue = bOk ? nRead : 0;
    }
    else
    {
        m_pWidget->setText(QString::number(nValue));
    }
}

QWidget* FloatItem::CreateEditor()
{
    m_pWidget = new QLineEdit();
    m_pWidget->setValidator(
        new QRegularExpressionValidator(QRegularExpression("^(-?[0-9]+)(\\.[0-9]+)?$"), m_pWidget));
    m_pWidget->setStyleSheet("QLineEdit{max-width:5em;}");
    m_pRowLayout->addWidget(m_pWidget);
    const ParamRange range = m_pItem->Range;
    if (range.Exists())
    {
        m_pRowLayout->addWidget(
            new QLabel(QString("(%1 ~ %2)").arg(FloatText(range.Min)).arg(FloatText(range.Max))));
    }
    UpdateItemValue(false);
    return m_pWidget;
}

// As for integers, but the bounds keep their fractions: with 0.5 to 2.5, "2.7" becomes 2.5.
void FloatItem::VerifyInput()
{
    const ParamRange range = m_pItem->Range;
    bool bOk = false;
    const double dValue = m_pWidget->text().toDouble(&bOk);
    if (!bOk)
        m_pWidget->setText(FloatText(range.Min));
    else if (range.Exists() && dValue < range.Min)
        m_pWidget->setText(FloatText(range.Min));
    else if (range.Exists() && dValue > range.Max)
        m_pWidget->setText(FloatText(range.Max));
}

void FloatItem::UpdateItemValue(bool bApply)
{
    double& dValue = ValueAt(m_pItem->fValues, ValueIndex());
    if (bApply)
    {
        bool bOk = false;
        const double dRead = m_pWidget->text().toDouble(&bOk);
        dValue = bOk ? dRead : 0;
    }
    else
    {
        m_pWidget->setText(FloatText(dValue));
    }
}

// --- check box -------------------------------------------------------------------------

QWidget* CheckItem::CreateEditor()
{
    m_pWidget = new QCheckBox();
    // Without keyboard focus the box raises no FocusOut, so the row's event filter has nothing to
    // verify.
    m_pWidget->setFocusPolicy(Qt::NoFocus);
    // Set before the signal is connected, so building the row notifies nobody. An empty value list
    // counts as unchecked.
    m_pWidget->setChecked(!m_pItem->nValues.empty() && m_pItem->nValues[0] != 0);
    connect(m_pWidget, &QCheckBox::stateChanged, this, &CheckItem::StatusChanged);
    m_pRowLayout->addWidget(m_pWidget);
    return m_pWidget;
}

// Uses value 0 of the item, not ValueIndex. A non-zero value shows as checked and is stored back
// as 1. Showing a changed value emits stateChanged, so the dependants follow a refresh from the
// tree too.
void CheckItem::UpdateItemValue(bool bApply)
{
    int32_t& nValue = ValueAt(m_pItem->nValues, 0);
    if (bApply)
        nValue = m_pWidget->isChecked() ? 1 : 0;
    else
        m_pWidget->setChecked(nValue != 0);
}

void CheckItem::StatusChanged(int nStatus)
{
    WidgetLog(QString("Check box changed: %1").arg(nStatus));
    // The dependants read the box itself and not the tree, so they react before anything is
    // applied.
    for (GeneralItem* pRow : m_ControlledItems)
        pRow->OnControllerChanged();
}

// --- strings and lists -----------------------------------------------------------------

QWidget* StrItem::CreateEditor()
{
    // Without values there is no editor; m_pWidget stays null and UpdateItemValue returns early.
    if (m_pItem->strValues.empty())
        return nullptr;
    m_pWidget = new QComboBox();
    m_pWidget->setEditable(true);
    // The std::set sorts the suggestions and drops duplicates: b, a, b offers a and b. Positions
    // in the box therefore do not match strValues, so this row exchanges text and never an index.
    const std::set<std::string> distinct(m_pItem->strValues.begin(), m_pItem->strValues.end());
    for (const std::string& strValue : distinct)
        m_pWidget->addItem(Utf8(strValue));
    m_pWidget->setStyleSheet("QComboBox{min-width:10em;}");
    m_pRowLayout->addWidget(m_pWidget);
    UpdateItemValue(false);
    return m_pWidget;
}

void StrItem::UpdateItemValue(bool bApply)
{
    if (!m_pWidget)
        return;
    std::string& strValue = ValueAt(m_pItem->strValues, ValueIndex());
    if (bApply)
        strValue = m_pWidget->currentText().toUtf8().toStdString();
    else
        m_pWidget->setCurrentText(Utf8(strValue));
}

QWidget* ListItem::CreateEditor()
{
    if (m_pItem->strValues.empty())
        return nullptr;
    m_pWidget = new QComboBox();
    // Order and duplicates are kept here, because the position in the box is the stored value.
    for (const std::string& strValue : m_pItem->strValues)
        m_pWidget->addItem(Utf8(strValue));
    m_pWidget->setStyleSheet("QComboBox{min-width:5em;}");
    m_pRowLayout->addWidget(m_pWidget);
    const int nValue = ValueAt(m_pItem->nValues, ValueIndex());
    // Chosen before the signal is connected, so nothing is notified yet. An index outside the list
    // wraps: 5 with three entries selects entry 2.
    m_pWidget->setCurrentIndex(Modulo(nValue, m_pWidget->count()));
    connect(m_pWidget, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ListItem::IndexChanged);
    if (m_pItem->IsSet())
    {
        auto* pCopy = new QPushButton("+");
        auto* pRemove = new QPushButton("-");
        pCopy->setStyleSheet("QPushButton{max-width:3em;}");
        pRemove->setStyleSheet("QPushButton{max-width:3em;}");
        connect(pCopy, &QPushButton::clicked, this, &ListItem::CopySet);
        connect(pRemove, &QPushButton::clicked, this, &ListItem::RemoveSet);
        m_pRowLayout->addWidget(pCopy);
        m_pRowLayout->addWidget(pRemove);
    }
    return m_pWidget;
}

// Storing takes only the selected index. Showing also rebuilds the entry texts, since CopySet and
// RemoveSet change the list behind the box.
void ListItem::UpdateItemValue(bool bApply)
{
    if (!m_pWidget)
        return;
    int32_t& nValue = ValueAt(m_pItem->nValues, ValueIndex());
    if (bApply)
    {
        nValue = m_pWidget->currentIndex();
        return;
    }
    // Without the blocker, changing the entries could call IndexChanged and overwrite the stored
    // selection halfway through. The controlled rows are refreshed by UpdateItemTree instead.
    const QSignalBlocker blocker(m_pWidget);
    const int nCount = static_cast<int>(m_pItem->strValues.size());
    for (int i = 0; i < nCount; ++i)
    {
        const QString strText = Utf8(m_pItem->strValues[static_cast<size_t>(i)]);
        // Existing entries are reused: going from three to four renames three and adds one, and
        // going from three to two removes one at the end.
        if (i < m_pWidget->count())
            m_pWidget->setItemText(i, strText);
        else
            m_pWidget->addItem(strText);
    }
    while (m_pWidget->count() > nCount)
        m_pWidget->removeItem(m_pWidget->count() - 1);
    const int nShown = Modulo(nValue, nCount);
    m_pWidget->setCurrentIndex(nShown);
    // A set's members index their values by the selection: keep it on an
    // entry that exists, or their value lists would grow past the set.
    if (m_pItem->IsSet() && nValue != nShown)
        nValue = nShown;
}

void ListItem::IndexChanged(int nIdx)
{
    WidgetLog("IndexChanged");
    // Qt reports -1 when nothing is selected, which must not reach the tree as an index.
    if (nIdx < 0)
        return;
    // Must come before the loop, as set members read this selection to find their value. A plain
    // list's choice waits for the next apply.
    if (m_pItem->IsSet())
        ValueAt(m_pItem->nValues, 0) = nIdx;
    for (GeneralItem* pRow : m_ControlledItems)
        pRow->OnControllerChanged();
}

// Asks for a new name and an entry to copy, lets the tree make the copy, and then refreshes this
// row and its members. Cancelling either question leaves the tree unchanged.
void ListItem::CopySet()
{
    WidgetLog("CopySet");
    HV_ASSERT(m_pItem->IsSet());
    if (m_pItem->strValues.empty())
    {
        Warn(this, "\nNo such parameter in the config");
        return;
    }
    bool bOk = false;
    const QString strName = QInputDialog::getText(this, tr("New"), tr("Input name"),
                                                  QLineEdit::Normal, QString(), &bOk);
    if (!bOk || strName.isEmpty())
        return;
    QStringList entries;
    for (const std::string& strValue : m_pItem->strValues)
        entries << Utf8(strValue);
    const QString strFrom =
        QInputDialog::getItem(this, tr("Select"), tr("Copy from"), entries, 0, false, &bOk);
    if (!bOk)
        return;
    if (!m_pItem->CopySetEntryByName(strFrom.toUtf8().toStdString(),
                                     strName.toUtf8().toStdString()))
    {
        Warn(this, "\nAdd failed!");
        return;
    }
    Inform(this, QString("Add : %1 \n").arg(strName));
    // The box must be rebuilt before its last entry can be selected. That selection is made with
    // signals on, so IndexChanged stores it and updates the members.
    UpdateItemTree(false);
    m_pWidget->setCurrentIndex(m_pWidget->count() - 1);
}

// Removes the selected entry from the tree and refreshes the rows. The last entry is refused, so a
// set that has entries keeps at least one for its members to index.
void ListItem::RemoveSet()
{
    WidgetLog("RemoveSet");
    HV_ASSERT(m_pItem->IsSet());
    const size_t nCount = m_pItem->strValues.size();
    if (nCount == 0)
    {
        Warn(this, "\nNo such parameter in the config");
        return;
    }
    if (nCount == 1)
    {
        Warn(this, "\nCan't delete last item");
        return;
    }
    const int nSelected = Modulo(ValueAt(m_pItem->nValues, 0), static_cast<int>(nCount));
    // A copy of the name, since the removal changes strValues and the name is still needed for the
    // message.
    const std::string strName = m_pItem->strValues[static_cast<size_t>(nSelected)];
    if (!m_pItem->RemoveSetEntryByName(strName))
    {
        Warn(this, "\nDelete failed!");
        return;
    }
    // The selection stays on an entry that exists.
    int32_t& nSelection = ValueAt(m_pItem->nValues, 0);
    // With entry 2 of three removed, two remain and the selection becomes 1; with entry 0 removed
    // it stays 0.
    nSelection = std::min(nSelected, static_cast<int>(m_pItem->strValues.size()) - 1);
    Inform(this, QString("Delete : %1 \n").arg(Utf8(strName)));
    UpdateItemTree(false);
}

// --- file names and texts -----------------------------------------------------------------

QWidget* FileNameItem::CreateEditor()
{
    if (m_pItem->strValues.empty())
        return nullptr;
    m_pWidget = new QLineEdit(Utf8(m_pItem->strValues[0]));
    m_pWidget->setStyleSheet("QLineEdit{min-width:20em;}");
    auto* pBrowse = new QPushButton("...");
    connect(pBrowse, &QPushButton::clicked, this, &FileNameItem::SetFileName);
    m_pRowLayout->addWidget(m_pWidget);
    m_pRowLayout->addWidget(pBrowse);
    return m_pWidget;
}

// Only the first string is the file name; the others configure the dialog and are left untouched.
void FileNameItem::UpdateItemValue(bool bApply)
{
    if (!m_pWidget)
        return;
    std::vector<std::string>& values = m_pItem->strValues;
    if (bApply)
        ValueAt(values, 0) = m_pWidget->text().toUtf8().toStdString();
    else
        m_pWidget->setText(values.empty() ? QString() : Utf8(values[0]));
}

// Reads the item's strings by position: the path, then the optional title, filter and "save" mode,
// with a default for each one absent. The chosen path goes into both the tree and the editor at
// once, without waiting for an apply.
void FileNameItem::SetFileName()
{
    const std::vector<std::string>& values = m_pItem->strValues;
    const QString strTitle = values.size() > 1 ? Utf8(values[1]) : QString("Select Files");
    const QString strFilter = values.size() > 2 ? Utf8(values[2]) : QString("All files(*.*)");
    const bool bSave = values.size() > 3 && values[3] == "save";
    const QString strDir = values.empty() ? QString() : Utf8(values[0]);
    const std::vector<std::string> files = OpenFileDialog(strTitle, strFilter, bSave, strDir);
    // Empty means that the user cancelled, and the old path stays. If several files were picked,
    // the first one is used.
    if (files.empty())
        return;
    // The dialog gives the locale's 8-bit text; the tree keeps UTF-8.
    const QString strPath = StdStrToQStr(files.front());
    ValueAt(m_pItem->strValues, 0) = strPath.toUtf8().toStdString();
    if (m_pWidget)
        m_pWidget->setText(strPath);
}

QWidget* TextItem::CreateEditor()
{
    if (m_pItem->strValues.empty())
        return nullptr;
    m_pWidget = new QPlainTextEdit(Utf8(m_pItem->strValues[0]));
    m_pWidget->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_pWidget->setStyleSheet("QPlainTextEdit{min-width:24em; max-height:8em;}");
    // Keeps the label level with the first line of the tall text box.
    m_pRowLayout->setAlignment(m_pLabel, Qt::AlignTop);
    m_pRowLayout->addWidget(m_pWidget);
    return m_pWidget;
}

void TextItem::UpdateItemValue(bool bApply)
{
    if (!m_pWidget)
        return;
    // An empty list shows as blank text; the list grows only when the text is stored.
    std::vector<std::string>& values = m_pItem->strValues;
    if (bApply)
        ValueAt(values, 0) = m_pWidget->toPlainText().toUtf8().toStdString();
    else
        m_pWidget->setPlainText(values.empty() ? QString() : Utf8(values[0]));
}

// --- groups and labels ----------------------------------------------------------------------

QWidget* GroupItem::CreateEditor()
{
    if (m_pItem->strValues.empty())
        return nullptr;
    // QButtonGroup is no widget and takes no place in the layout, so this row is its parent and
    // frees it.
    m_pWidget = new QButtonGroup(this);
    m_pWidget->setExclusive(true);
    int nId = 0;
    for (const std::string& strValue : m_pItem->strValues)
    {
        auto* pButton = new QRadioButton(Utf8(strValue));
        // The ids count up from 0 in the order of strValues, so checkedId() can be stored as the
        // value directly.
        m_pWidget->addButton(pButton, nId++);
        m_pRowLayout->addWidget(pButton);
    }
    UpdateItemValue(false);
    // No single widget stands for the group, so m_pEditor stays null and the buttons are reached
    // through m_pWidget.
    return nullptr;
}

void GroupItem::OnControllerChanged()
{
    if (!m_pController || !m_pWidget)
        return;
    if (m_pItem->Inherit == kInheritSetMember)
    {
        UpdateItemValue(false);
        return;
    }
    if (m_pItem->Inherit != 3 && m_pItem->Inherit != 4)
        return;
    auto* pButton = qobject_cast<QAbstractButton*>(m_pController->Editor());
    if (!pButton)
        return;
    // Mode 3 enables the buttons while the controller is checked, mode 4 while it is not.
    const bool bEnabled = m_pItem->Inherit == 3 ? pButton->isChecked() : !pButton->isChecked();
    for (QAbstractButton* pRadio : m_pWidget->buttons())
        pRadio->setEnabled(bEnabled);
    m_pLabel->setEnabled(bEnabled);
}

void GroupItem::UpdateItemValue(bool bApply)
{
    if (!m_pWidget)
        return;
    int32_t& nValue = ValueAt(m_pItem->nValues, 0);
    if (bApply)
    {
        nValue = m_pWidget->checkedId();
        return;
    }
    const int nCount = static_cast<int>(m_pWidget->buttons().size());
    // A stored 4 with three buttons wraps to id 1. Checking one button clears the others, as the
    // group is exclusive.
    if (QAbstractButton* pButton = m_pWidget->button(Modulo(nValue, nCount)))
        pButton->setChecked(true);
}

QWidget* LabelItem::CreateEditor()
{
    // The label is already in the layout, so it is not added again. Returning it gives the row an
    // editor, so the base class handles modes 3 and 4 for it.
    return m_pLabel;
}
