/*
 * Builds a printer control panel from a layout tree and keeps it current. CreateBaseItem picks a
 * class by the node's "Type"; AddToGrid then creates the item's widget, places it and does the
 * same for its SubItems in the same grid. Afterwards UpdateData walks the items and lets Refresh
 * copy device values into the widgets, while clicks on the pause, heater and material buttons
 * reach Slot_Action1, which acts on the device. Items keep raw pointers into the layout tree, so
 * it must outlive them and stay unchanged.
 */
#include "companion/baseitem.h"

#include <QApplication>
#include <QCursor>
#include <QGridLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <cmath>
#include <cstring>

#include "comm/comminterface.h"
#include "comm/devoperater.h"
#include "companion/ctools.h"
#include "companion/execitem.h"
#include "companion/widgetlog.h"
#include "foundation/assertreport.h"

// The grid's own column cursor, kept on the grid.
static const char* const kCursorProperty = "hvColumnCursor";

// m_pDevice must be initialised before m_pShared, because after the move pDevice.get() returns
// null. The order of the members in the class decides this, not the order written here. m_pShared
// keeps the device alive for as long as the item exists.
BaseItem::BaseItem(const LayoutNode* pNode, std::shared_ptr<CCommInterface> pDevice,
                   std::shared_ptr<BusyMark> pBusy)
    : m_pNode(pNode),
      m_pDevice(pDevice.get()),
      m_pShared(std::move(pDevice)),
      m_pBusy(std::move(pBusy))
{
}

BaseItem::~BaseItem()
{
    for (BaseItem* pItem : m_SubItems)
        delete pItem;
    // The guarded pointer is null if Qt has already destroyed the widget with its parent, and
    // deleting null does nothing.
    delete m_pWidget.data();
}

// A missing key and a value that does not parse as an integer both give nDefault, so a mistyped
// number in the layout goes unreported.
int BaseItem::IntKey(const char* szKey, int nDefault) const
{
    const auto value = m_pNode->get_optional<int>(szKey);
    return value ? *value : nDefault;
}

QString BaseItem::TextKey(const char* szKey, const QString& strDefault) const
{
    const auto value = m_pNode->get_optional<std::string>(szKey);
    return value ? QString::fromStdString(*value) : strDefault;
}

void BaseItem::SetShown(bool bShown)
{
    // isHidden reports the widget's own flag, whereas isVisible is also false while a parent is
    // hidden. Comparing with isHidden therefore avoids repeated calls when the whole window is out
    // of view.
    if (m_pWidget && m_pWidget->isHidden() == bShown)
        m_pWidget->setVisible(bShown);
}

void BaseItem::SetEnabled(bool bEnabled)
{
    if (m_pWidget && m_pWidget->isEnabled() != bEnabled)
        m_pWidget->setEnabled(bEnabled);
}

// Without a widget, or with one of another type, the text is dropped silently.
void BaseItem::SetText(const QString& strText)
{
    if (auto* pButton = qobject_cast<QPushButton*>(m_pWidget.data()))
        pButton->setText(strText);
    else if (auto* pLabel = qobject_cast<QLabel*>(m_pWidget.data()))
        pLabel->setText(strText);
    else if (auto* pEdit = qobject_cast<QLineEdit*>(m_pWidget.data()))
        pEdit->setText(strText);
}

// Without "Col" an item goes to the cursor, the column after the previous item. From cursor 0, an
// item of Width 2 takes column 0 and leaves the cursor at 2; one with Col 5 and Width 1 then
// leaves it at 6. "New row" starts below the last row and resets the cursor to 0.
void BaseItem::AddToGrid(QGridLayout* pGrid)
{
    const int nNewRow = IntKey("New row", 0);
    const int nCol = IntKey("Col", -1);
    const int nWidth = IntKey("Width", 1);
    const int nHeight = IntKey("Height", 1);

    int nCursor = pGrid->property(kCursorProperty).toInt();
    int nRow = pGrid->rowCount();
    if (nNewRow != 0)
        nCursor = 0;
    else
        nRow = nRow - 1;
    const int nColumn = nCol >= 0 ? nCol : nCursor;
    // Stored before the SubItems are added, because they read the same cursor and continue after
    // this item. It advances even when CreateWidget returns null.
    pGrid->setProperty(kCursorProperty, nColumn + nWidth);

    m_pWidget = CreateWidget();
    if (m_pWidget)
    {
        const QString strStyle = TextKey("Style", QString());
        if (!strStyle.isEmpty())
            m_pWidget->setStyleSheet(strStyle);
        pGrid->addWidget(m_pWidget, nRow, nColumn, nHeight, nWidth, Alignment());
    }

    const auto children = m_pNode->get_child_optional("SubItems");
    if (!children)
        return;
    for (const auto& child : *children)
    {
        BaseItem* pItem = CreateBaseItem(&child.second, m_pShared, m_pBusy);
        // An unknown type is skipped together with its own SubItems.
        if (!pItem)
            continue;
        m_SubItems.push_back(pItem);
        pItem->AddToGrid(pGrid);
    }
}

QWidget* BaseItem::CreateWidget()
{
    return nullptr;
}

// Only records the decision; the next UpdateData applies it. An item with Prior 2 is hidden at
// level 1 and shown from level 2. Children go by their own Prior and do not inherit the parent's.
void BaseItem::ChangeViewMode(int nLevel)
{
    m_bHidden = nLevel < IntKey("Prior", 0);
    for (BaseItem* pItem : m_SubItems)
        pItem->ChangeViewMode(nLevel);
}

void BaseItem::UpdateData()
{
    if (m_pWidget && m_pWidget->isHidden() != m_bHidden)
        m_pWidget->setVisible(!m_bHidden);
    // Refresh comes after the view-mode visibility, so an item's own SetShown has the last word,
    // as when the progress field hides because nothing is printing.
    if (!m_bHidden && m_pWidget)
        Refresh();
    for (BaseItem* pItem : m_SubItems)
        pItem->UpdateData();
}

// Returns an item the caller must delete, or null for a null node or an unknown type.
BaseItem* CreateBaseItem(const LayoutNode* pNode, std::shared_ptr<CCommInterface> pDevice,
                         std::shared_ptr<BusyMark> pBusy)
{
    if (!pNode)
        return nullptr;
    const std::string strType = pNode->get<std::string>("Type", "undef type");
    // The null pointer passed in only carries the class to create. The lambda moves both shared
    // pointers away, so it may run just once per call; each branch returns at once.
    auto make = [&](auto* pTag) -> BaseItem*
    {
        using Item = std::remove_pointer_t<decltype(pTag)>;
        return new Item(pNode, std::move(pDevice), std::move(pBusy));
    };
    if (strType == "Label")
        return make(static_cast<TagItem*>(nullptr));
    if (strType == "Sysvar")
        return make(static_cast<SysvarItem*>(nullptr));
    if (strType == "Exec")
        return make(static_cast<ExecItem*>(nullptr));
    if (strType == "Printing")
        return make(static_cast<PrintingStatusItem*>(nullptr));
    if (strType == "PauseBtn")
        return make(static_cast<PauseResumeItem*>(nullptr));
    if (strType == "Heater")
        return make(static_cast<HeaterItem*>(nullptr));
    if (strType == "Mat")
        return make(static_cast<MaterialItem*>(nullptr));
    if (strType == "Motor")
        return make(static_cast<MotorPosItem*>(nullptr));
    return nullptr;
}

// --- labels -------------------------------------------------------------------

QWidget* TagItem::CreateWidget()
{
    return new QLabel(TextKey("Txt", "no Tag"));
}

QWidget* ExampleItem::CreateWidget()
{
    return new QLabel(TextKey("Txt", QString()));
}

// --- system variables -----------------------------------------------------------

QWidget* SysvarItem::CreateWidget()
{
    m_nIndex = IntKey("Var", 0);
    m_nValType = IntKey("Val type", 0);
    // Registers the variable so that Refresh finds it. A value already cached stays; otherwise -1
    // stands in until one is stored.
    m_pDevice->m_SysVarCache.emplace(static_cast<unsigned>(m_nIndex), -1);
    if (const auto names = m_pNode->get_child_optional("str"))
    {
        for (const auto& child : *names)
        {
            const QStringList parts =
                QString::fromStdString(child.second.data()).split(':', Qt::SkipEmptyParts);
            // "3:Heating" maps 3 to "Heating". An entry without exactly two non-empty parts is
            // ignored, so a name cannot contain a colon.
            if (parts.size() == 2)
                m_ValueNames.emplace(parts[0].toInt(), parts[1]);
        }
    }
    return new QPushButton(" --- ");
}

void SysvarItem::Refresh()
{
    const auto found = m_pDevice->m_SysVarCache.find(static_cast<unsigned>(m_nIndex));
    HV_ASSERT(found != m_pDevice->m_SysVarCache.end());
    const bool bFound = found != m_pDevice->m_SysVarCache.end();
    const int32_t nRaw = bFound ? found->second : -1;
    if (m_nValType == 1)
    {
        float fValue = std::nanf("");
        // For this type the cached integer holds the bits of a float: 0x41200000 shows as 10. The
        // initial -1 reads as NaN, which never equals the last value, so the text is then set on
        // each refresh.
        if (bFound)
            std::memcpy(&fValue, &nRaw, sizeof fValue);
        if (fValue == m_fLastValue)
            return;
        m_fLastValue = fValue;
        SetText(QString::number(fValue, 'g', 6));
        return;
    }
    if (nRaw == m_nLastValue)
        return;
    m_nLastValue = nRaw;
    QString strText = QString::number(nRaw);
    if (m_nValType == 2)
    {
        bool bFirst = true;
        // Names the set bits after the number: 5, with names for bits 0 and 2, gives "5 : " and
        // the two names joined by " | ".
        for (const auto& [nBit, strName] : m_ValueNames)
        {
            // Wraps the bit number into 0..31, as a shift by a negative amount or by 32 and more
            // is undefined: 33 becomes 1 and -1 becomes 31.
            const unsigned nShift = static_cast<unsigned>(((nBit % 32) + 32) % 32);
            if ((static_cast<uint32_t>(nRaw) >> nShift & 1u) == 0)
                continue;
            strText += (bFirst ? " : " : " | ") + strName;
            bFirst = false;
        }
    }
    else
    {
        // A matching name replaces the number; a value without one is shown as it is.
        const auto name = m_ValueNames.find(nRaw);
        if (name != m_ValueNames.end())
            strText = name->second;
    }
    SetText(strText);
}

// --- print progress and pause ---------------------------------------------------

QWidget* PrintingStatusItem::CreateWidget()
{
    auto* pEdit = new QLineEdit(" H:---- / T:--h--m / ----%  ");
    pEdit->setEnabled(false);
    return pEdit;
}

void PrintingStatusItem::Refresh()
{
    const PrinterStatus status = m_pDevice->GetStatus();
    const bool bPrinting = status.nJobState == 2 || status.nJobState == 3;
    SetShown(bPrinting);
    if (!bPrinting)
        return;
    const uint32_t nWord = status.nProgress;
    // The divisors are 3600 * 256 and 60 * 256, since the seconds sit above the 8 percentage bits.
    // 953650 is 3725 seconds and 50 percent: 1 hour, 62 % 60 = 2 minutes, shown as "1h:2m". The
    // height is in tenths, so 123 reads 12.3 mm.
    SetText(QString("H: %1 mm | T: %2h:%3m | %4% printed")
                .arg(QString::number(status.nVar11x10 * 0.1, 'g', 6))
                .arg(nWord / 921600)
                .arg((nWord / 15360) % 60)
                .arg(nWord & 0xFF));
}

QWidget* PauseResumeItem::CreateWidget()
{
    auto* pButton = new QPushButton(TextKey("Txt", QString()));
    connect(pButton, &QPushButton::clicked, this, &BaseItem::Slot_Action1);
    return pButton;
}

void PauseResumeItem::Refresh()
{
    const uint8_t nJobState = m_pDevice->GetStatus().nJobState;
    if (nJobState == 2 || nJobState == 3)
    {
        SetText(nJobState == 2 ? "Pause" : "Resume");
        SetShown(true);
    }
    else
    {
        SetShown(false);
    }
}

void PauseResumeItem::Slot_Action1()
{
    // Read again at the click, not taken from the button's text. If the job has ended since the
    // last refresh, nothing is sent, nResult stays 0 and no message appears.
    const uint8_t nJobState = m_pDevice->GetStatus().nJobState;
    Devoperater operater(m_pDevice);
    const QCursor previous = m_pWidget ? m_pWidget->cursor() : QCursor();
    if (m_pWidget)
        m_pWidget->setCursor(Qt::BusyCursor);
    int nResult = 0;
    if (nJobState == 2)
        nResult = operater.PausePrint(99);
    else if (nJobState == 3)
        nResult = operater.ResumePrint();
    // Restored before the message box, which blocks until it is closed.
    if (m_pWidget)
        m_pWidget->setCursor(previous);
    if (nResult != 0)
    {
        QMessageBox::warning(
            nullptr, "Error",
            QString("Can't Pause / Resume print!\n Error code: %1 \n").arg(nResult) +
                CTools::Instance()->GetMsgByCode(nResult));
    }
}

// --- heaters ----------------------------------------------------------------------

QWidget* HeaterItem::CreateWidget()
{
    m_nIndex = IntKey("Heater", 0);
    auto* pButton = new QPushButton();
    pButton->setCheckable(true);
    // The button stays as a disabled placeholder, so the rest of the row keeps its columns.
    if (!ValidIndex())
    {
        WidgetLog(QString("Heater item: no heater slot %1 in the printer status").arg(m_nIndex));
        pButton->setText(" --- ");
        pButton->setEnabled(false);
    }
    connect(pButton, &QPushButton::clicked, this, &BaseItem::Slot_Action1);
    return pButton;
}

// Unlike the base version this does not apply m_bHidden to the widget: the button stays in view at
// every level, and Slot_Action1 refuses the click instead. MaterialItem works the same way.
void HeaterItem::UpdateData()
{
    Refresh();
    for (BaseItem* pItem : m_SubItems)
        pItem->UpdateData();
}

void HeaterItem::Refresh()
{
    auto* pButton = qobject_cast<QPushButton*>(m_pWidget.data());
    if (!pButton || !ValidIndex())
        return;
    const PrinterStatus status = m_pDevice->GetStatus();
    const double dValue = status.nHeaterTemp[m_nIndex] / 50.0;
    // Readings up to 2.0 are shown as a share, not a temperature: raw 10500 is 210.00 ℃, while raw
    // 25 is 0.5 and shows "50 %".
    if (dValue > 2.0)
        SetText(QString::asprintf("%6.2f ℃", dValue));
    else
        SetText(QString::number(static_cast<int>(dValue * 100)) + " %");
    // On/off bits are read for slots 0 to 2 only; a higher slot shows as off.
    const bool bOn = m_nIndex <= 2 && (status.nHeaterOn >> m_nIndex & 1) != 0;
    // setChecked does not emit clicked, so following the printer's state never triggers
    // Slot_Action1.
    if (pButton->isChecked() != bOn)
        pButton->setChecked(bOn);
    SetEnabled(status.AccessBits() != 0 && status.nMachineMode == kMachineIdle &&
               status.nJobState != 2 && status.nJobState != 3);
}

void HeaterItem::Slot_Action1()
{
    if (m_bHidden || !ValidIndex())
    {
        // The click toggled the button; the next refresh shows the printer's state.
        Refresh();
        return;
    }
    // Each slot's switch variable is 20 plus its index, so slot 2 uses 22. The new state comes
    // from the value read, not from the button, which the click has already toggled.
    const uint8_t nVar = static_cast<uint8_t>(20 + m_nIndex);
    int nValue = 0;
    const int nRead = m_pDevice->GetVar(nVar, nValue);
    if (nRead != 0)
    {
        // Unknown state: switching could turn on a heater that is off.
        WidgetLog(QString("Heater item: reading variable %1 failed (%2), nothing switched")
                      .arg(nVar)
                      .arg(nRead));
        Refresh();
        return;
    }
    m_pDevice->SetVar(nVar, nValue == 0 ? 1 : 0);
}

// --- materials --------------------------------------------------------------------

QWidget* MaterialItem::CreateWidget()
{
    m_nIndex = IntKey("Mat", 0);
    auto* pButton = new QPushButton();
    connect(pButton, &QPushButton::clicked, this, &BaseItem::Slot_Action1);
    return pButton;
}

void MaterialItem::UpdateData()
{
    Refresh();
    for (BaseItem* pItem : m_SubItems)
        pItem->UpdateData();
}

static QString MaterialName(const MaterialRecord& record)
{
    // The name may fill its array with no terminating zero, so the length is bounded by the array
    // size.
    return QString::fromUtf8(record.szName,
                             static_cast<int>(strnlen(record.szName, sizeof record.szName)));
}

void MaterialItem::Refresh()
{
    const PrinterStatus status = m_pDevice->GetStatus();
    SetEnabled(status.nMachineMode == kMachineIdle && status.nJobState != 2 &&
               status.nJobState != 3);
    const MaterialRecord* pMaterial = m_pDevice->GetExtruderMaterial(m_nIndex);
    const PrinterInfo info = m_pDevice->CopyPrinterInfo();
    // Index 0 means the first spool and any other index the second. Amounts are scaled by 1000 to
    // grams: 1.0 less 0.25 used shows as 750g.
    const double dSpool = m_nIndex == 0 ? info.dMatAmount1 : info.dMatAmount2;
    const double dUsed = m_nIndex == 0 ? info.dMatUsed1 : info.dMatUsed2;
    SetText(QString("%1:%2g")
                .arg(pMaterial ? MaterialName(*pMaterial) : QString())
                .arg((dSpool - dUsed) * 1000, 0, 'f', 0));
}

void MaterialItem::Slot_Action1()
{
    if (m_bHidden)
        return;
    // Loaded before anything is offered, because the choices and the preselected line come from
    // m_Materials and m_PrinterInfo.
    m_pDevice->LoadPrinterParams(m_pDevice->m_PrinterInfo, false);
    if (m_pDevice->m_Materials.empty())
    {
        QMessageBox box(QMessageBox::Warning, "Warning", "\nNo predefined material in the printer",
                        QMessageBox::Abort);
        box.exec();
        return;
    }
    const int32_t nAssigned = m_pDevice->m_PrinterInfo.nMaterialID[m_nIndex == 0 ? 0 : 1];
    QStringList lines;
    int nCurrent = 0;
    for (const MaterialRecord& record : m_pDevice->m_Materials)
    {
        // The size before appending is this record's own index. Lines must stay one per record and
        // in the same order, because the chosen line's index is used on m_Materials below. With no
        // match the first line is preselected.
        if (record.nMaterialID == nAssigned)
            nCurrent = lines.size();
        lines << MaterialName(record) + " / ID:" + QString::number(record.nMaterialID);
    }
    bool bOk = false;
    const QString strChosen = QInputDialog::getItem(
        nullptr, QCoreApplication::translate("BaseItem", "Select"),
        QCoreApplication::translate("BaseItem", "Material:"), lines, nCurrent, false, &bOk);
    if (!bOk)
        return;
    const int nGrams =
        QInputDialog::getInt(nullptr, "new spool", "Weight(g):", 500, 1, 999999, 100, &bOk);
    // Cancelling either dialog leaves before SaveMaterial, so no half-made choice is stored.
    if (!bOk)
        return;
    // Identical lines carry the same ID, so the first match is enough.
    const int nLine = lines.indexOf(strChosen);
    HV_ASSERT(nLine >= 0);
    if (nLine < 0)
        return;
    m_pDevice->SaveMaterial(m_nIndex,
                            m_pDevice->m_Materials[static_cast<size_t>(nLine)].nMaterialID, nGrams);
    Refresh();
}

// --- motor positions ------------------------------------------------------------

QWidget* MotorPosItem::CreateWidget()
{
    m_nIndex = IntKey("Motor", 0);
    m_strLabel = TextKey("Txt", QString());
    auto* pLabel = new QLabel();
    if (m_nIndex < 0 || m_nIndex > 3)
    {
        WidgetLog(QString("Motor item: no axis %1 in the printer status").arg(m_nIndex));
        pLabel->setText(" --- ");
        pLabel->setEnabled(false);
    }
    return pLabel;
}

void MotorPosItem::Refresh()
{
    // CreateWidget only greys out a label with a bad axis; UpdateData still calls Refresh, and
    // without this check the index would run outside fAxisPos.
    if (m_nIndex < 0 || m_nIndex > 3)
        return;
    const PrinterStatus status = m_pDevice->GetStatus();
    const float fPos = status.fAxisPos[m_nIndex];
    SetText(m_strLabel + QString::asprintf(" %7.2f", static_cast<double>(fPos)));
}
