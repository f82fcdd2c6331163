// The operations of the material, nozzle and calibration dialogs: the
// material and spool of each nozzle, the printer's material list and the
// agent's material library, the nozzle diameter, the nozzle height (typed
// or detected), manual and automatic levelling and the dimension
// calibration.
//
// Short operations run on the GUI thread on the current printer. A save
// that fails is shown with its code, and the printer record is read back
// on a worker so that the window shows what the printer holds, never the
// value that did not reach it.

#include <QStringList>
#include <QVariantMap>
#include <algorithm>
#include <cmath>
#include <memory>

#include "PathPlan/PrintTask.h"
#include "comm/comminterface.h"
#include "comm/devoperater.h"
#include "companion/TeskAgent.h"
#include "companion/printertext.h"
#include "companion/taskpaths.h"
#include "foundation/TLanguage.h"
#include "foundation/assertreport.h"
#include "foundation/cfutility.h"
#include "foundation/numtext.h"
#include "foundation/saturate.h"

namespace
{
// Carries out what the material, nozzle and calibration dialogs ask of the current printer. Most
// setters follow one path: parse the text, change the printer record or a material, save it, let
// ReportSaveResult deal with a failure, then tell the window which part to refresh. Automatic
// detection and levelling go through StartAutoOperation to a worker, with m_OperaterMap allowing
// one operation per printer. Two members carry state between calls: m_MaterialMap, the library
// that getCurMatList and importMat fill and AddMat reads, and m_LevelData, the heights that
// ManualLevelStep gathers over steps 0 to 9, which must come in order.
constexpr int kNoCurrentPrinter = -811;
constexpr int kTooFewCalibrationValues = -1;
constexpr int kCaliApplyValues = 12;
// SavePrinterParams answers 1 when every slot was written.
constexpr int kParamsSaved = 1;
// Material saves answer 0 on success where parameter saves answer 1, so ReportSaveResult has to be
// told which value means success.
constexpr int kMaterialSaved = 0;

// The dialogs hold the printer this long (s).
constexpr int kDialogAccessS = 600;
constexpr int kAxisZ = 2;
// The nozzle height counts as the reference when it lies this close to the
// top of the travel; otherwise the travel does (mm).
constexpr double kNozzleBelowTravel = 50;
constexpr double kNozzleAboveTravel = 10;
// The nozzle-height dialog stops this far below the known height, or this
// far below the top when the height is not known (mm).
constexpr double kNHBelowNozzle = 5;
constexpr double kNHBelowTravel = 10;
// Manual levelling starts this far below the reference, then each point
// 1 mm below the height set for the point before (mm).
constexpr double kLevelStartGap = 10;
constexpr double kLevelNextGap = 1;
// Also the number of entries used in the printer record's dLevelGrid.
constexpr int kLevelPoints = 9;
// Wait times: 2000 ms per 10 mm of travel, and at least 20 s.
constexpr double kWaitMsPerMm = 2000.0 / 10.0;
constexpr int kMinMoveWaitMs = 20000;
constexpr int kDockWaitMs = 20000;
constexpr double kDockSpeed = 50;
// The level view: the 3 x 3 grid spread over a 5 x 5 table.
constexpr int kViewCells = 25;
constexpr int kViewColumns = 5;

// The Z axis counts downwards from zero, so the sign is turned to get a positive height: an axis
// position of -120 is a height of 120. Moves in this file turn it back and write Z-120.
double PlatformHeight(const CCommInterface& dev)
{
    return -static_cast<double>(dev.GetStatus().fAxisPos[kAxisZ]);
}

// With a travel of 200 mm, heights from 150 to 210 pass, both ends included.
bool NozzleHeightPlausible(const PrinterInfo& info)
{
    const double z = info.dZMax;
    const double h = info.dNozzleHeight;
    return h >= z - kNozzleBelowTravel && h <= z + kNozzleAboveTravel;
}

// The nozzle height when it is plausible for this travel, else the travel.
double ReferenceHeight(const PrinterInfo& info)
{
    return NozzleHeightPlausible(info) ? info.dNozzleHeight : info.dZMax;
}

QString Fixed(double v, int nDecimals)
{
    return QString::number(v, 'f', nDecimals);
}

// Gives 200 ms per mm of travel plus the extra time. From 100 to 40 is 60 mm, so 12000 ms, or
// 32000 ms with an extra of 20000.
int MoveWaitMs(double dTarget, double dFrom, double dExtraMs)
{
    return TruncToInt32(std::fabs(dTarget - dFrom) * kWaitMsPerMm + dExtraMs);
}

QString MaterialName(const MaterialRecord& record)
{
    return FixedLatin1(record.szName, sizeof record.szName);
}

}  // namespace

// --- save failures ---------------------------------------------------------------

void TeskAgent::ReportSaveResult(const std::shared_ptr<CCommInterface>& pDev, int nResult,
                                 int nSuccess)
{
    if (nResult == nSuccess)
        return;
    PopMsg(QStringLiteral("Error"), QString(), TLanguage::GetInstance()->TransNum(nResult));
    // The read-back exchanges with the printer, so it runs on a worker to keep the window
    // responsive. The captured shared pointer keeps the connection alive meanwhile, and the
    // refresh word is sent after the read, so the window does not fetch the rejected value again.
    m_Workers.Start(
        [this, pDev]
        {
            pDev->SyncPrinterParams(false);
            UICmd(QStringLiteral("update printertab"));
        });
}

// Writes the record as it stands, so the caller must have put its change in with UpdatePrinterInfo
// first. On failure that change stays in the record until the worker's read-back.
int TeskAgent::SaveCurrentParams(const std::shared_ptr<CCommInterface>& pDev)
{
    const int nResult = pDev->SavePrinterParams(pDev->CopyPrinterInfo());
    ReportSaveResult(pDev, nResult, kParamsSaved);
    return nResult;
}

// --- materials -------------------------------------------------------------------

void TeskAgent::SetMat(const QString& param)
{
    const std::shared_ptr<CCommInterface> pDev = GetCurDev();
    const std::vector<int32_t> values = StrToIntList(param);
    if (pDev == nullptr || values.size() < 2)
        return;
    const int nNozzle = values[0];
    const int32_t nId = values[1];
    // A negative id is no material: the "Edit..." entry of getCurMatList carries -1. The whole
    // parameter goes to the editor, nozzle number included, and nothing is saved.
    if (nId < 0)
    {
        UICmd(QStringLiteral("editmat ") + param);
        return;
    }
    const PrinterInfo info = pDev->CopyPrinterInfo();
    // Changing the material keeps the amount left on that nozzle. Nozzle 0 uses the first pair of
    // amounts, another number the second.
    const double dLeft =
        nNozzle == 0 ? info.dMatAmount1 - info.dMatUsed1 : info.dMatAmount2 - info.dMatUsed2;
    // The conversion truncates, so 0.01 makes up for rounding errors in the subtraction: 1.0 - 0.9
    // gives slightly less than 0.1, which would become 99 and not 100.
    const int nGrams = TruncToInt32(dLeft * 1000 + 0.01);
    ReportSaveResult(pDev, pDev->SaveMaterial(nNozzle, nId, nGrams), kMaterialSaved);
    UICmd(QStringLiteral("update material"));
}

void TeskAgent::SetMatWeight(const QString& param)
{
    const std::shared_ptr<CCommInterface> pDev = GetCurDev();
    const std::vector<int32_t> values = StrToIntList(param);
    if (pDev == nullptr || values.size() < 2)
        return;
    const MaterialRecord* pRecord = pDev->GetExtruderMaterial(values[0]);
    // Without a material record there is no id to keep: a spool of nothing
    // would reach the printer as material 0.
    if (pRecord == nullptr)
        return;
    // The reverse of SetMat: the material id stays and the weight is replaced by the second value
    // as given.
    ReportSaveResult(pDev, pDev->SaveMaterial(values[0], pRecord->nMaterialID, values[1]),
                     kMaterialSaved);
    UICmd(QStringLiteral("update material"));
}

void TeskAgent::SetNozzleDia(const QString& param)
{
    const std::shared_ptr<CCommInterface> pDev = GetCurDev();
    const std::vector<double> values = StrToDoubleList(param);
    if (pDev == nullptr || values.empty())
        return;
    // The record has to change before the save, because SaveCurrentParams takes its own copy of
    // it.
    pDev->UpdatePrinterInfo([&](PrinterInfo& info) { info.dNozzleDiameter = values.front(); });
    SaveCurrentParams(pDev);
    UICmd(QStringLiteral("update nozzle"));
}

double TeskAgent::getCurNozzleDia()
{
    const std::shared_ptr<CCommInterface> pDev = GetCurDev();
    // Without a printer the answer is 0.4, so the window still gets a usable number.
    return pDev == nullptr ? 0.4 : pDev->CopyPrinterInfo().dNozzleDiameter;
}

QVariantList TeskAgent::getAvailableDia()
{
    QVariantList list;
    const std::shared_ptr<CCommInterface> pDev = GetCurDev();
    if (pDev == nullptr)
        return list;
    for (double v : pDev->GetNozzleSizeList())
    {
        QVariantMap item;
        // The label is rounded to one decimal; the value beside it keeps the number as the printer
        // reported it.
        item[QStringLiteral("txt")] = QStringLiteral("%1mm").arg(Fixed(v, 1));
        item[QStringLiteral("value")] = v;
        list.append(item);
    }
    return list;
}

void TeskAgent::AddMat(const QString& param)
{
    const std::shared_ptr<CCommInterface> pDev = GetCurDev();
    const std::vector<int32_t> values = StrToIntList(param);
    if (pDev == nullptr || values.empty())
        return;
    // Accepts ids that are already in the library, so a material has to be listed or imported
    // before it can be added. An unknown id ends here with no message and no refresh.
    const auto it = m_MaterialMap.find(values.front());
    if (it == m_MaterialMap.end())
        return;
    pDev->AddMaterial(it->second);
    ReportSaveResult(pDev, pDev->SaveMaterials(), kMaterialSaved);
    UICmd(QStringLiteral("update matlist"));
}

void TeskAgent::RemoveMat(const QString& param)
{
    const std::shared_ptr<CCommInterface> pDev = GetCurDev();
    const std::vector<int32_t> values = StrToIntList(param);
    if (pDev == nullptr || values.empty())
        return;
    if (pDev->RemoveMaterial(values.front()) != 0)
        PopMsg(QStringLiteral("Error"), QStringLiteral("Can't Remove the material"));
    // Sent after a refusal too, so the window lists what is really there.
    UICmd(QStringLiteral("update matlist"));
}

// Location 1 gives the printer's materials plus "Edit...", location 3 the library materials the
// printer lacks, and other values the printer's materials alone. With ids 1 and 2 on the printer
// and 1, 2 and 7 in the library, location 3 lists just 7.
QVariantList TeskAgent::getCurMatList(int nLocation)
{
    QVariantList list;
    std::set<int32_t> onPrinter;
    const std::shared_ptr<CCommInterface> pDev = GetCurDev();
    if (pDev != nullptr)
    {
        for (const MaterialRecord& record : pDev->m_Materials)
        {
            QVariantMap item;
            item[QStringLiteral("txt")] = MaterialName(record);
            item[QStringLiteral("matID")] = record.nMaterialID;
            list.append(item);
            onPrinter.insert(record.nMaterialID);
            // Listing also feeds the library, so a material seen on one printer can be added to
            // another later. A record with the same id is replaced.
            m_MaterialMap[record.nMaterialID] = record;
        }
    }
    if (nLocation == 1)
    {
        QVariantMap item;
        item[QStringLiteral("txt")] = QStringLiteral("Edit...");
        item[QStringLiteral("matID")] = -1;
        list.append(item);
    }
    else if (nLocation == 3)
    {
        // The entries gathered above are dropped, but that loop was still needed: it filled
        // onPrinter, which decides what to leave out here. Without a printer the set is empty and
        // the whole library is listed.
        list.clear();
        for (const auto& entry : m_MaterialMap)
        {
            if (onPrinter.count(entry.first) != 0)
                continue;
            QVariantMap item;
            // Concatenated: a name from a task file may hold "%1".
            item[QStringLiteral("txt")] =
                MaterialName(entry.second) +
                QStringLiteral(" (%1\u2103)").arg(entry.second.nMaterialTemp);
            item[QStringLiteral("matID")] = entry.first;
            list.append(item);
        }
    }
    return list;
}

void TeskAgent::importMat(QString files)
{
    // Each file is checked and loaded by itself, and one that fails is skipped without a message
    // while the rest go on. Where two files hold the same material id, the later one wins.
    for (const QString& strItem : SplitTaskList(files))
    {
        std::vector<std::u16string> checked;
        if (CheckTaskPaths({strItem}, checked) != 0)
            continue;
        CPrintTask task;
        if (task.LoadFile(checked.front(), 1) != kTaskLoadOk)
            continue;
        for (const MaterialRecord& record : task.m_TaskInfo.Mats)
            m_MaterialMap[record.nMaterialID] = record;
    }
}

// --- dialogs that hold the printer -----------------------------------------------

std::shared_ptr<CCommInterface> TeskAgent::AcquireForDialog(const char* szOpenCmd)
{
    const std::shared_ptr<CCommInterface> pDev = GetCurDev();
    if (pDev == nullptr)
        return nullptr;
    // Access comes before the open word, so a refused user sees the warning and no dialog.
    if (!pDev->TryAcquireAccess(kDialogAccessS))
    {
        PopUsedByOthers();
        return nullptr;
    }
    UICmd(QString::fromLatin1(szOpenCmd));
    return pDev;
}

void TeskAgent::GoDockAndRelease(const QString& param)
{
    const std::shared_ptr<CCommInterface> pDev = GetCurDev();
    if (pDev == nullptr)
        return;
    const std::vector<int32_t> values = StrToIntList(param);
    Devoperater op(pDev.get());
    // The platform move is sent before the head move, so the head does not set off across a
    // platform still at working height. op borrows the raw pointer; pDev, declared earlier,
    // outlives it.
    op.MovePlatformToSafeHeight();
    op.MoveToPresetXY(values.empty() ? kDockSpeed : values.front());
    if (pDev->IsCorvid())
        pDev->AcquireAccess(-1);
}

// --- nozzle height ---------------------------------------------------------------

void TeskAgent::NHDlg(const QString&)
{
    const std::shared_ptr<CCommInterface> pDev = AcquireForDialog("open nhdlg");
    if (pDev == nullptr)
        return;
    const PrinterInfo info = pDev->CopyPrinterInfo();
    // With a travel of 200, a known height of 198 stops the platform at 193, while an implausible
    // 100 is ignored and it stops at 190.
    const double d = NozzleHeightPlausible(info) ? info.dNozzleHeight - kNHBelowNozzle
                                                 : info.dZMax - kNHBelowTravel;
    const double x = 0.33 * info.dXMin + 0.66 * info.dXMax;
    const double y = 0.5 * info.dYMin + 0.5 * info.dYMax;
    // For a working area from 0 to 200 on both axes and a target of 193 the text is "TO 50 X132.0
    // Y100.0 Z-193.0;END". The minus turns the height back into an axis position.
    RunGCode(QStringLiteral("TO 50 X") + Fixed(x, 1) + QStringLiteral(" Y") + Fixed(y, 1) +
             QStringLiteral(" Z") + Fixed(-d, 1) + QStringLiteral(";END"));
    Wait(std::max(kMinMoveWaitMs, MoveWaitMs(d, PlatformHeight(*pDev), 0)), true, false,
         QStringLiteral("Platform moving"), QString());
}

void TeskAgent::setNozzleHeight(const QString& param)
{
    const std::shared_ptr<CCommInterface> pDev = GetCurDev();
    if (pDev == nullptr)
        return;
    const std::vector<double> values = StrToDoubleList(param);
    // A height that is missing, or a printer another client controls, is
    // a broken caller: reported, and nothing saved.
    HV_ASSERT(!values.empty());
    if (values.empty())
        return;
    HV_ASSERT(pDev->IsMaybeMaster());
    if (!pDev->IsMaybeMaster())
        return;
    // Whether the height fits the travel is judged where it is used, by NozzleHeightPlausible.
    pDev->UpdatePrinterInfo([&](PrinterInfo& info) { info.dNozzleHeight = values.front(); });
    SaveCurrentParams(pDev);
}

// Shared start of the two automatic operations, with the method to run passed as a member pointer.
// A printer that already has an entry in the table is left alone, so a second click starts
// nothing.
void TeskAgent::StartAutoOperation(const char* szEndCmd, int (Devoperater::*run)())
{
    const std::shared_ptr<CCommInterface> pDev = GetCurDev();
    if (pDev == nullptr || m_OperaterMap.find(pDev.get()) != m_OperaterMap.end())
        return;
    HV_ASSERT(pDev->IsMaybeMaster());
    std::shared_ptr<Devoperater> pOp = MakeOperation(pDev, szEndCmd);
    HV_ASSERT(m_OperaterMap.find(pDev.get()) == m_OperaterMap.end());
    // Entered before the worker starts, so the next request on this thread already finds the
    // printer busy.
    m_OperaterMap[pDev.get()] = pOp;
    // Cleared before the worker starts, so that a stop left from earlier is not taken for a stop
    // of this operation.
    pDev->m_bStop = 0;
    // The worker holds its own share of the operation, which therefore outlives its table entry if
    // that is removed first.
    m_Workers.Start([pOp, run] { pOp->m_nResult = ((*pOp).*run)(); });
}

void TeskAgent::AutoNozzleHeight(const QString&)
{
    StartAutoOperation("autonhend", &Devoperater::AutoDetectNozzleHeight);
}

void TeskAgent::NHDlgQuit(const QString& param)
{
    // An empty text means the dialog closed without a height, so nothing is saved. The save goes
    // before the docking, since GoDockAndRelease may give the access back and setNozzleHeight
    // needs a printer this client may control.
    if (!param.trimmed().isEmpty())
        setNozzleHeight(param);
    GoDockAndRelease(QStringLiteral("50"));
}

// --- platform levelling ----------------------------------------------------------

void TeskAgent::LevelDlg(const QString&)
{
    AcquireForDialog("open leveldlg");
}

// One step of the manual walk. Step 0 starts afresh and goes to the first point; steps 1 to 8
// record the height the user set at the point before and go to the next; step 9 records the last
// height and turns all nine into the grid.
void TeskAgent::ManualLevelStep(const QString& param)
{
    const std::vector<double> values = StrToDoubleList(param);
    HV_ASSERT(!values.empty());
    const std::shared_ptr<CCommInterface> pDev = GetCurDev();
    if (values.empty() || pDev == nullptr)
        return;
    // The 0.1 keeps a step that arrives as 2.9999 from being cut to 2.
    const int k = TruncToInt32(values.front() + 0.1);
    // The window sends steps 0 to 9 only; anything else is not a step.
    if (k < 0 || k > kLevelPoints)
        return;
    if (k == 0)
        m_LevelData.clear();
    else
        m_LevelData.append(static_cast<float>(PlatformHeight(*pDev)));

    if (k < kLevelPoints)
    {
        const PrinterInfo info = pDev->CopyPrinterInfo();
        Devoperater op(pDev.get());
        const std::vector<LevelPoint> points = op.GetLevelPoints(true);
        // Needs GetLevelPoints to give at least nine points, as k runs up to 8 here.
        const LevelPoint p = points[size_t(k)];
        // The list is empty on step 0 alone. With a reference of 198 the walk starts at 188; if
        // the user then sets 196.5, the next point is approached at 195.5.
        const double c = m_LevelData.isEmpty() ? ReferenceHeight(info) - kLevelStartGap
                                               : double(m_LevelData.last()) - kLevelNextGap;
        // The platform move stands first and the head move second, so the head travels with the
        // gap already opened and does not scrape along the platform.
        RunGCode(QStringLiteral("TO 20 Z") + Fixed(-c, 2) + QStringLiteral(";TO 50 X") +
                 Fixed(p.x, 2) + QStringLiteral(" Y") + Fixed(p.y, 2) + QStringLiteral(";END"));
        // The 20 s are added to the travel time here, whereas NHDlg uses them as a minimum: a move
        // of 1 mm waits 20200 ms.
        Wait(MoveWaitMs(c, PlatformHeight(*pDev), kMinMoveWaitMs), true, false,
             QStringLiteral("Extruder moving"), QString());
        return;
    }

    // Step 9: the nine heights make the grid; without all nine the grid
    // would be made of a partial walk, so nothing moves and nothing is saved.
    HV_ASSERT(m_LevelData.size() == kLevelPoints);
    if (m_LevelData.size() != kLevelPoints)
        return;
    const float m = *std::min_element(m_LevelData.begin(), m_LevelData.end());
    pDev->UpdatePrinterInfo(
        [&](PrinterInfo& info)
        {
            // The grid holds how far each point lies above the lowest one, and the nozzle height
            // is that lowest value. A lowest height of 196.0 and a point at 196.5 give 0.5 for
            // that point, so grid entry plus nozzle height gives the measured height back.
            for (int i = 0; i < kLevelPoints; ++i)
                info.dLevelGrid[i] = double(m_LevelData[i] - m);
            info.dNozzleHeight = double(m);
        });
    SaveCurrentParams(pDev);
    Devoperater op(pDev.get());
    op.MovePlatformToSafeHeight();
    op.MoveToPresetXY(kDockSpeed);
    Wait(kDockWaitMs, true, false, QStringLiteral("Go to dock"), QString());
    UICmd(QStringLiteral("update printertab"));
}

void TeskAgent::ResetLevel(const QString&)
{
    const std::shared_ptr<CCommInterface> pDev = GetCurDev();
    if (pDev == nullptr)
        return;
    // Clears the grid alone; the nozzle height found by an earlier walk stays.
    pDev->UpdatePrinterInfo([](PrinterInfo& info) { std::fill_n(info.dLevelGrid, 9, 0.0); });
    SaveCurrentParams(pDev);
    UICmd(QStringLiteral("update printertab"));
}

void TeskAgent::AutoLevel(const QString&)
{
    StartAutoOperation("autolevelend", &Devoperater::AutoLevelCalibrate);
}

void TeskAgent::LevelDlgQuit(const QString& param)
{
    // Saves nothing: a walk left before step 9 does not touch the printer record, and its heights
    // stay in m_LevelData until the next step 0 clears them.
    GoDockAndRelease(param);
}

QVariantList TeskAgent::getLevelData()
{
    QVariantList list;
    const std::shared_ptr<CCommInterface> pDev = GetCurDev();
    if (pDev == nullptr)
        return list;
    const PrinterInfo info = pDev->CopyPrinterInfo();
    int nNext = 0;
    for (int j = 0; j < kViewCells; ++j)
    {
        // True where row and column are both even: cells 0, 2, 4, 10, 12, 14, 20, 22 and 24. That
        // makes exactly nine, so nNext stays within the grid; cell 12, for example, shows entry 4.
        // The other cells get an empty text as spacing.
        const bool bValue = (j / kViewColumns) % 2 == 0 && (j % kViewColumns) % 2 == 0;
        list.append(bValue ? Fixed(info.dLevelGrid[nNext++], 1) : QString());
    }
    return list;
}

// --- dimension calibration -------------------------------------------------------

void TeskAgent::CalibrateDlg(const QString&)
{
    AcquireForDialog("open calibratedlg");
}

int TeskAgent::caliApply(QString param)
{
    const QStringList items = param.split(QLatin1Char(';'));
    HV_ASSERT(items.size() >= kCaliApplyValues);
    // Checked before the printer, so a short text answers -1 even when no printer is current.
    // Items after the twelfth are ignored.
    if (items.size() < kCaliApplyValues)
        return kTooFewCalibrationValues;
    std::vector<double> values;
    for (int i = 0; i < kCaliApplyValues; ++i)
    {
        double v = 0;
        // An unreadable item counts as 0 and keeps its place; leaving it out would shift the later
        // values to the wrong position.
        if (!ParseWholeDouble(items[i].toStdString(), v))
            v = 0;
        values.push_back(v);
    }
    const std::shared_ptr<CCommInterface> pDev = GetCurDev();
    if (pDev == nullptr)
        return kNoCurrentPrinter;
    return pDev->DimensionCalibrate(values);
}

int TeskAgent::caliReset()
{
    const std::shared_ptr<CCommInterface> pDev = GetCurDev();
    if (pDev == nullptr)
        return kNoCurrentPrinter;
    return pDev->ResetDimensionCalibration();
}

QString TeskAgent::getCurErrorScaleStr()
{
    const std::shared_ptr<CCommInterface> pDev = GetCurDev();
    if (pDev == nullptr)
        return QStringLiteral("No printer");
    const AxisScaleErrors e = pDev->CopyPrinterInfo().AxisScaleError;
    // The errors are stored as fractions and shown as percent: 0.0012 becomes "0.12".
    const auto pc = [](double v) { return Fixed(v * 100, 2); };
    return QStringLiteral("X: ") + pc(e.XScaleError) + QStringLiteral("%  Y: ") +
           pc(e.YScaleError) + QStringLiteral("%  Z: ") + pc(e.ZScaleError) +
           QStringLiteral("%,  XY: ") + pc(e.XYScale) + QStringLiteral("%  XZ: ") + pc(e.XZScale) +
           QStringLiteral("%  YZ: ") + pc(e.YZScale) + QStringLiteral("%");
}
