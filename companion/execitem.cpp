/*
 * Turns a panel node into a button that runs one printer operation per click. CreateWidget reads
 * the type and the raw commands, Refresh weighs the type against the printer's state, and
 * Slot_Action1 picks the operation by type or sends the raw commands. Nozzle height, level
 * calibration, print and ROM update reserve the printer through a DeviceReservation and end when
 * it is refused. Print and the automatic nozzle height pass that reservation, with all else their
 * worker needs, to a detached thread and wait for it in RunWaitingDialog.
 */
#include "companion/execitem.h"

#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <boost/property_tree/json_parser.hpp>
#include <chrono>
#include <cmath>
#include <cstring>
#include <sstream>

#include "comm/comminterface.h"
#include "comm/devoperater.h"
#include "companion/calidialogs.h"
#include "companion/ctools.h"
#include "companion/filedialog.h"
#include "companion/widgetlog.h"
#include "foundation/assertreport.h"
#include "foundation/cfutility.h"

namespace
{
constexpr int kAxisZ = 2;
constexpr int kReserveLong = 600;
constexpr int kReserveRom = 30;
constexpr int kOpTaskMaterialMismatch = -1001;  // the printer's material is not the tasks'
constexpr int kRomNotReady = -3306;             // not on USB, idle and at job state 0

// Empty for a code the table lacks, which is why the boxes below show the number as well.
QString MessageOf(int nCode)
{
    return CTools::Instance()->GetMsgByCode(nCode);
}

// Anything but Yes, such as closing the box, counts as no. NoButton as the default leaves that
// choice to Qt.
bool AskYesNo(const QString& strTitle, const QString& strText, QMessageBox::Icon icon,
              QMessageBox::StandardButton defaultButton)
{
    QMessageBox box(icon, strTitle, strText, QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(defaultButton);
    return box.exec() == QMessageBox::Yes;
}

QString MaterialName(const MaterialRecord& record)
{
    // strnlen stops at the array's end, so a name that fills the whole array without a closing
    // zero is still read correctly.
    return QString::fromUtf8(record.szName,
                             static_cast<int>(strnlen(record.szName, sizeof record.szName)));
}
}  // namespace

bool ExecItem::IsOneOf(std::initializer_list<const char*> types) const
{
    for (const char* szType : types)
        if (m_strCmdType == szType)
            return true;
    return false;
}

std::shared_ptr<CommClock> ExecItem::DeviceClock() const
{
    // The aliasing constructor: the result points at the clock but counts as an owner of the
    // connection, so the connection lives as long as anyone holds its clock.
    return std::shared_ptr<CommClock>(m_pShared, &m_pDevice->Clock());
}

QWidget* ExecItem::CreateWidget()
{
    auto* pButton = new QPushButton(TextKey("Txt", QString()));
    // Must be read before the commands, because ParseCmdText looks at the type to decide whether
    // the text is hexadecimal.
    m_strCmdType = m_pNode->get<std::string>("Cmd type", "");
    if (const auto cmds = m_pNode->get_child_optional("Cmd"))
    {
        const int nFamily = m_pDevice->GetPrinterFamily();
        for (const auto& child : *cmds)
        {
            const QStringList parts =
                QString::fromStdString(child.second.data()).split('#', Qt::SkipEmptyParts);
            if (parts.size() == 1)
            {
                ParseCmdText(parts[0].toStdString(), m_Cmds);
            }
            else if (parts.size() == 2 && parts[0].toInt() == nFamily)
            {
                // Commands for this very family replace the general ones gathered so far and end
                // the search. On a printer of family 3 the entries "A,B", "3#C" and "D" give only
                // C: A and B are cleared and D is not reached. Entries for another family are
                // passed over.
                m_Cmds.clear();
                ParseCmdText(parts[1].toStdString(), m_Cmds);
                break;
            }
        }
    }
    connect(pButton, &QPushButton::clicked, this, &BaseItem::Slot_Action1);
    return pButton;
}

void ExecItem::ParseCmdText(const std::string& strText, QList<QByteArray>& cmds)
{
    if (strText.empty())
        return;
    for (const QString& strPart : QString::fromStdString(strText).split(',', Qt::SkipEmptyParts))
    {
        QByteArray bytes = strPart.toLatin1();
        // fromHex skips characters that are not hexadecimal digits, so "1B 40,0A" gives one
        // command of two bytes and one of a single byte. A piece without any digits comes out
        // empty and is dropped below.
        if (m_strCmdType == "Hex")
            bytes = QByteArray::fromHex(bytes);
        if (!bytes.isEmpty())
            cmds.append(bytes);
    }
}

// The tests narrow bOk step by step. A "Gcode" button needs the idle machine mode and job state 1,
// "Size cali" needs job state 1 alone, and "Job list" and "Stop" have no state condition. "Print"
// and "Update ROM" replace the result with the connection's own check. Whatever the type, the
// button stays disabled while AccessBits is 0.
void ExecItem::Refresh()
{
    const PrinterStatus status = m_pDevice->GetStatus();
    const bool bBusyJob = status.nJobState == 2 || status.nJobState == 3;
    bool bOk = true;
    if (m_strCmdType.empty() || IsOneOf({"Hex", "Gcode", "Nozzle height", "Level cali", "Run rom"}))
        bOk = status.nMachineMode == kMachineIdle;
    if (IsOneOf({"Nozzle height", "Level cali", "Size cali", "Vertical cali", "Gcode", "Run rom"}))
        bOk = bOk && !bBusyJob;
    if (IsOneOf({"Nozzle height", "Level cali", "Size cali", "Vertical cali", "Gcode"}))
        bOk = bOk && status.nJobState == 1;
    if (m_strCmdType == "Print")
        bOk = m_pDevice->CheckPrintState();
    if (m_strCmdType == "Update ROM")
    {
        // This type is also hidden while its check fails, where the others are just disabled.
        bOk = m_pDevice->CheckUsbPrintState();
        SetShown(bOk);
    }
    SetEnabled(bOk && status.AccessBits() != 0);
}

// The named operations return before m_Cmds is looked at, so "Cmd" entries have no effect on them.
// "Gcode" sends its lines in a single call; the remaining types, "Hex" among them, send their
// commands one at a time.
void ExecItem::Slot_Action1()
{
    if (m_strCmdType == "Nozzle height")
        return NozzleHeight();
    if (m_strCmdType == "Level cali")
        return LevelCali();
    if (m_strCmdType == "Size cali")
    {
        m_pDevice->SyncPrinterParams(false);
        return;
    }
    if (m_strCmdType == "Vertical cali")
        return VerticalCali();
    if (m_strCmdType == "Job list")
        return JobList();
    if (m_strCmdType == "Stop")
        return Stop();
    if (m_strCmdType == "Print")
        return Print();
    if (m_strCmdType == "Update ROM")
        return UpdateROM();

    if (m_Cmds.isEmpty())
    {
        QMessageBox::warning(m_pWidget, "Error", "No code to execute");
        return;
    }
    if (m_strCmdType == "Gcode")
    {
        std::vector<std::string> lines;
        for (const QByteArray& line : m_Cmds)
            lines.push_back(line.toStdString());
        m_pDevice->ExecGCode(lines);
        return;
    }
    for (const QByteArray& cmd : m_Cmds)
    {
        uint8_t answer[4096];
        // Passed by pointer, so it is set to the buffer's size anew for each command. The answer
        // itself is not used.
        int nLen = sizeof answer;
        m_pDevice->GetResponse(reinterpret_cast<const uint8_t*>(cmd.constData()), answer,
                               cmd.size(), &nLen);
    }
}

// With the job in state 2 or 3 the user is asked, and a No leaves everything running, the motors
// included. In other states the motors are stopped without a question. No reservation is taken, so
// a stop is not refused while another operation holds the printer.
void ExecItem::Stop()
{
    m_pDevice->GetPrinterStatus();
    const uint8_t nJobState = m_pDevice->GetStatus().nJobState;
    if (nJobState == 2 || nJobState == 3)
    {
        if (!AskYesNo("Warning", "Stop current print job?", QMessageBox::Question,
                      QMessageBox::NoButton))
            return;
        QApplication::setOverrideCursor(Qt::BusyCursor);
        Devoperater(m_pDevice).StopPrint();
        QApplication::restoreOverrideCursor();
        return;
    }
    m_pDevice->StopAllMotors();
}

void ExecItem::NozzleHeight()
{
    std::shared_ptr<DeviceReservation> pHold =
        DeviceReservation::Acquire(m_pShared, m_pBusy, kReserveLong);
    if (!pHold)
        return;
    m_pDevice->SyncPrinterParams(false);
    const PrinterInfo info = m_pDevice->CopyPrinterInfo();
    const double dZ = info.dZMax;
    const double dNozzle = info.dNozzleHeight;
    const double dLow = dZ - 50;
    const double dHigh = dZ + 10;
    // Decides whether the stored height can serve as the starting point. With dZMax 200 the range
    // is 150 to 210: a stored 198.5 is used as it is, while a stored 0 makes the code below work
    // from dZMax.
    const bool bInRange = dLow <= dNozzle && dNozzle <= dHigh;

    int nChoice = 0;
    double dHeight = 0;
    {
        CNozzleHeightDialog dialog(
            m_pDevice, dNozzle, dLow, dHigh,
            QString("Please set the height that the gap between nozzle and platform is about "
                    "0.2mm\nThe height is between %1 and %2")
                .arg(QString::number(dLow))
                .arg(QString::number(dHigh)),
            nullptr);
        nChoice = dialog.exec();
        dHeight = dialog.Height();
    }
    const double dRef = bInRange ? dNozzle : dZ;
    WidgetLog("Nozzle Height dialog return: " + std::to_string(nChoice) +
              " Height: " + NumText(dHeight).toStdString());

    // Changes only the height inside the shared record and then saves, so the other parameters
    // keep their current values.
    auto storeHeight = [this](double dValue)
    {
        m_pDevice->UpdatePrinterInfo([&](PrinterInfo& record) { record.dNozzleHeight = dValue; });
        SavePrinterParamsOrWarn(m_pDevice);
    };

    // Choice 1 takes the height from the dialog, 2 calibrates by hand and 3 detects automatically.
    // Any other value, such as the 0 of a rejected dialog, changes nothing.
    if (nChoice == 1)
    {
        // A change of 0.05 mm or less is neither asked about nor stored: from 198.5 to 198.53
        // nothing happens, while 198.6 brings up the question.
        if (std::fabs(dRef - dHeight) > 0.05 &&
            AskYesNo("Confirm",
                     QString("Set the nozzle height as: %1 mm").arg(QString::number(dHeight)),
                     QMessageBox::Question, QMessageBox::NoButton))
            storeHeight(dHeight);
    }
    else if (nChoice == 2)
    {
        // A stored 198.5 gives a start of 197.5 and a reference of 195.5. Out of range, with dZMax
        // 200, they are 150 and 190.
        const double dStart = bInRange ? dNozzle - 1 : dZ - 50;
        const double dReference = bInRange ? dNozzle - 3 : dZ - 10;
        double dMeasured = 0;
        if (ManualCalibrateHeight(m_pDevice, &dMeasured, dStart, dReference) != 0)
        {
            QMessageBox::warning(nullptr, "Warning", "Calibrate nozzle height failed.");
        }
        else if (AskYesNo("Confirm",
                          QString("Set the nozzle height as: %1 mm (subtract level calibrate)")
                              .arg(QString::number(dMeasured)),
                          QMessageBox::Question, QMessageBox::NoButton))
        {
            storeHeight(dMeasured);
        }
    }
    else if (nChoice == 3)
    {
        auto pOperater = std::make_shared<Devoperater>(m_pDevice);
        // Owns what the worker reaches through raw pointers. The worker may outlive this method,
        // so an object it uses must have its owner in here.
        struct Holder
        {
            std::shared_ptr<CCommInterface> pDevice;
            std::shared_ptr<Devoperater> pOperater;
            std::shared_ptr<DeviceReservation> pHold;
        };
        Devoperater* pOp = pOperater.get();
        auto start = [&]
        {
            // The worker's lambda copies pOp, while the outer one captures by reference: the
            // locals it refers to are gone once this method returns.
            StartDetachedWorker(std::make_shared<Holder>(Holder{m_pShared, pOperater, pHold}),
                                &pOp->m_nResult, [pOp] { return pOp->AutoDetectNozzleHeight(); });
        };
        const int nResult =
            RunWaitingDialog(&m_pDevice->m_bStop, &pOp->m_nResult,
                             WaitProgress{&pOp->m_strProgress, &pOp->m_ProgressLock},
                             "Auto detect nozzle height", false, start, DeviceClock());
        if (nResult != 0)
        {
            QMessageBox::warning(nullptr, "Warning", "Auto calibrate nozzle height failed.");
        }
        else
        {
            if (FamilyNeedsManualHeight(m_pDevice->GetPrinterFamily()))
            {
                // Read again because info was copied before the detection ran. With 198.5 in the
                // record the manual pass gets 197.5 and 195.5; if it fails, the record keeps the
                // height it had.
                const double dNow = m_pDevice->CopyPrinterInfo().dNozzleHeight;
                double dMeasured = 0;
                if (ManualCalibrateHeight(m_pDevice, &dMeasured, dNow - 1, dNow - 3) == 0)
                    storeHeight(dMeasured);
            }
            // Only a report, unlike the questions of choices 1 and 2: it shows the height the
            // record holds by now.
            QMessageBox::information(
                nullptr, "Confirm",
                QString("Set the nozzle height as: %1 mm")
                    .arg(QString::number(m_pDevice->CopyPrinterInfo().dNozzleHeight)));
        }
    }
}

void ExecItem::LevelCali()
{
    std::shared_ptr<DeviceReservation> pHold =
        DeviceReservation::Acquire(m_pShared, m_pBusy, kReserveLong);
    if (!pHold)
        return;
    m_pDevice->LoadPrinterParams(m_pDevice->m_PrinterInfo, false);
    // The dialog gets a share of the reservation, so the printer stays reserved for as long as any
    // copy of pHold is left.
    LevelCaliDialog dialog(m_pShared, nullptr, pHold);
    dialog.exec();
}

void ExecItem::VerticalCali()
{
    m_pDevice->LoadPrinterParams(m_pDevice->m_PrinterInfo, false);
    const double dZ = m_pDevice->CopyPrinterInfo().dZMax;
    const double dLow = dZ - 50;
    const double dHigh = dZ + 10;
    WidgetLog("Nozzle range: " + NumText(dLow) + " : " + NumText(dHigh));
    // With dZMax 200 the range is 150 to 210, the first value is its middle, 180, and dHigh - 10
    // is dZMax again.
    PlatMoveDialog dialog(m_pDevice, (dLow + dHigh) / 2, dLow, dHigh, dHigh - 10, "Window Title",
                          QString::asprintf("Set value: ( %.1f ~ %.1f)", dLow, dHigh), nullptr);
    dialog.setOkButtonText("Next");
    const int nResult = dialog.exec();
    // Comes before the result is looked at, so the Z axis is stopped on OK and Cancel alike. Both
    // outcomes are only logged; no height is stored here.
    m_pDevice->StopMotor(kAxisZ);
    WidgetLog(nResult == QDialog::Accepted ? "User press OK button, use the double value"
                                           : "User press Cancel button, cancel the operation");
    WidgetLog("dlg return: " + std::to_string(nResult) +
              " double value: " + NumText(dialog.doubleValue()).toStdString());
}

void ExecItem::JobList()
{
    std::string strList;
    m_pDevice->GetJobList(strList);
    boost::property_tree::ptree jobs;
    try
    {
        // Empty or malformed text makes read_json throw, and the method ends after logging the
        // error.
        std::istringstream stream(strList);
        boost::property_tree::read_json(stream, jobs);
    }
    catch (const boost::property_tree::ptree_error& error)
    {
        WidgetLog(std::string("Read the json string of job list, error:") + error.what());
        return;
    }
    // Counts the members of the outermost object, not the jobs: {"list": [a, b, c]} logs 1.
    WidgetLog("Read jobs json itmes: " + std::to_string(jobs.size()));
    if (const auto list = jobs.get_child_optional("list"))
    {
        for (const auto& job : *list)
        {
            // A job without a numeric "jobid" is logged as -1, and one without "taskname_list"
            // gives just this line.
            WidgetLog(" ----- JobID: " + std::to_string(job.second.get<int>("jobid", -1)));
            if (const auto tasks = job.second.get_child_optional("taskname_list"))
                for (const auto& task : *tasks)
                    WidgetLog(" Task: " + task.second.data());
        }
    }
    WidgetLog("JobList() print job list: " + strList);
}

void ExecItem::Print()
{
    m_pDevice->GetPrinterStatus();
    if (!m_pDevice->CheckPrintState())
        return;
    // Taken before the file dialog, so no other reserved operation can start while the user is
    // choosing. Each early return below gives it back through pHold.
    std::shared_ptr<DeviceReservation> pHold =
        DeviceReservation::Acquire(m_pShared, m_pBusy, kReserveLong);
    if (!pHold)
        return;
    const std::vector<std::string> files =
        OpenFileDialog("Select task Files", "task file(*.tsk);;All files(*.*)", false, QString());
    auto pTasks = std::make_shared<std::vector<std::u16string>>();
    for (const std::string& strFile : files)
        pTasks->push_back(StdStrToQStr(strFile).toStdU16String());
    if (pTasks->empty())
        return;

    auto pOperater = std::make_shared<Devoperater>(m_pDevice);
    std::vector<MaterialRecord> materials;
    double dAmount = 0;
    int nResult = pOperater->IsCanPrintTasks(*pTasks, materials, dAmount);
    HV_ASSERT(!materials.empty());
    const uint8_t nJobState = m_pDevice->GetStatus().nJobState;
    // The change of material is offered only for this code and while no job is in state 2 or 3.
    // Otherwise the code stays in nResult and ends in the error box below.
    if (nResult == kOpTaskMaterialMismatch && nJobState != 2 && nJobState != 3 &&
        !materials.empty())
    {
        const MaterialRecord* pCurrent = m_pDevice->GetExtruderMaterial(0);
        const QString strTask = MaterialName(materials.front());
        if (!AskYesNo("Warning",
                      QString("The material on printer(%1) isn't match the material of "
                              "tasks(%2),\nchange the material to %2?")
                          .arg(pCurrent ? MaterialName(*pCurrent) : QString())
                          .arg(strTask),
                      QMessageBox::Warning, QMessageBox::No))
            return;
        m_pDevice->AddMaterial(materials.front());
        // Rounds up to the next hundred, above the amount even when that is a round number: 250.7
        // gives 300, 300 gives 400 and 0 gives 100. The input box also uses it as its minimum, so
        // a spool too small for the tasks can't be entered.
        const int nProposed = (static_cast<int>(std::trunc(dAmount)) / 100 + 1) * 100;
        bool bOk = false;
        const int nGrams = QInputDialog::getInt(nullptr, "new spool", "Weight(g):", nProposed,
                                                nProposed, 999999, 100, &bOk);
        if (!bOk)
            return;
        // Replaces the mismatch code: 0 lets the print go on, anything else is reported below.
        nResult = m_pDevice->SaveMaterial(0, materials.front().nMaterialID, nGrams);
    }
    if (nResult != 0)
    {
        // Given back before the box opens, otherwise the connection would stay busy until the user
        // closes it.
        pHold.reset();
        QMessageBox::information(nullptr, "Print",
                                 QString("Can't print the tasks\nError code:%1 \n%2")
                                     .arg(nResult)
                                     .arg(MessageOf(nResult)));
        return;
    }

    auto pFolder = std::make_shared<std::u16string>(
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation).toStdU16String());
    CommClock& clock = m_pDevice->Clock();
    const CommClock::TimePoint start = clock.Now();
    // The tasks and the folder are in here too, as the worker reads them through raw pointers.
    struct Holder
    {
        std::shared_ptr<CCommInterface> pDevice;
        std::shared_ptr<Devoperater> pOperater;
        std::shared_ptr<std::vector<std::u16string>> pTasks;
        std::shared_ptr<std::u16string> pFolder;
        std::shared_ptr<DeviceReservation> pHold;
    };
    Devoperater* pOp = pOperater.get();
    const std::vector<std::u16string>* pTaskList = pTasks.get();
    const std::u16string* pFolderText = pFolder.get();
    auto startWorker = [&]
    {
        StartDetachedWorker(
            std::make_shared<Holder>(Holder{m_pShared, pOperater, pTasks, pFolder, pHold}),
            &pOp->m_nResult,
            [pOp, pTaskList, pFolderText]
            { return pOp->PrintTasks(*pTaskList, *pFolderText, 9, true, false, 1, false); });
    };
    const int nFinal =
        RunWaitingDialog(&m_pDevice->m_bStop, &pOp->m_nResult,
                         WaitProgress{&pOp->m_strProgress, &pOp->m_ProgressLock},
                         "\nBegin process task files ...", false, startWorker, DeviceClock());
    // Held at zero in case the clock's second reading lies before the first.
    const double dSeconds =
        std::max(0.0, std::chrono::duration<double>(clock.Now() - start).count());
    // This method's own pHold lasts until it returns, so the printer stays reserved at least until
    // this box is closed, even if the worker has ended.
    QMessageBox::information(
        nullptr, "Send taskes",
        QString("Send/print task finished\n %1 \nret code: %2 \n%3 \nused time: %4 seconds")
            .arg(nFinal != 0 ? " Failed!" : " Success!")
            .arg(nFinal)
            .arg(MessageOf(nFinal))
            .arg(dSeconds, 0, 'f', 1));
    WidgetLog("Print waiting dialog exiting after Send taskes finished,  return Code : " +
              std::to_string(nFinal));
}

// The file and both warnings come before the reservation, so the printer is not held while the
// user decides.
void ExecItem::UpdateROM()
{
    const std::vector<std::string> files =
        OpenFileDialog("Select ROM Files", "task file(*.ROM);;All files(*.*)", false, QString());
    if (files.empty())
        return;
    if (!AskYesNo("Warning", "Update printer ROM?", QMessageBox::Warning, QMessageBox::No))
        return;
    QMessageBox::warning(nullptr, "Warning", "Please don't  power off the printer during updating");
    // Stays as it is when the check below fails, so an update that was not started is reported as
    // a failure with this code.
    int nResult = kRomNotReady;
    {
        // The block ends the reservation before the result box opens. When it is refused, Acquire
        // has already warned, so the method returns without another message.
        std::shared_ptr<DeviceReservation> pHold =
            DeviceReservation::Acquire(m_pShared, m_pBusy, kReserveRom);
        if (!pHold)
            return;
        m_pDevice->GetPrinterStatus();
        // Checked again although Refresh did so for the button, as the state may have changed
        // while the dialogs were open.
        if (m_pDevice->CheckUsbPrintState())
            nResult = m_pDevice->UpdateSystemROM(StdStrToQStr(files.front()).toStdU16String());
    }
    const QString strText = nResult == 0 ? QString("Update success, please power off the printer")
                                         : QString("Update failed!\nError code: ") +
                                               QString::number(nResult) + "\n" + MessageOf(nResult);
    QMessageBox::warning(nullptr, "Warning", strText);
}
