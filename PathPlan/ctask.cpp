/*
 * Decides whether a set of print tasks can run on a printer, then merges them into one print job.
 * The free functions answer separate questions: which printer the tasks were made for, whether
 * they agree with one another, and whether the material and the build area suffice. CJobMaker
 * holds one printer's data, so SetPrinterConfig has to come before CanPrint and MakeJob. MakeJob
 * runs CanPrint, shifts the tasks onto the build area in PlaceTasks, has the raft generator build
 * a raft task from the placed layers, and adds everything to the job. Each check stops at its
 * first failure and returns that code, so the order of the tests decides which reason the caller
 * sees.
 */
#include "PathPlan/ctask.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "PathPlan/PrintJob.h"
#include "PathPlan/StepTrace.h"
#include "foundation/assertreport.h"

namespace
{
constexpr const char* kTraceMakeJob = "MakeJob";

// Tasks and printer agree on a nozzle within this (mm).
constexpr float kNozzleTolerance = 0.01f;
// Tasks of one job agree on a layer thickness within this (mm).
constexpr float kThicknessTolerance = 0.001f;
// Printer amounts are in kilograms (or litres), task usage in grams.
constexpr float kUsagePerAmount = 1000.0f;
// A nozzle-2 need up to this is no need.
constexpr float kNegligibleUsage = 0.1f;
constexpr int kNozzlesOfDualTask = 2;

// The level table covers the build area less these insets (mm): all round,
// and on some models a clear strip beside the build area's X max and Y max,
// or its X min and Y min.
constexpr double kLevelInset = 10.0;
constexpr int32_t kModelsClearAtMax[] = {10004, 10105, 10114, 10115};
constexpr double kClearAtMaxX = 40.0;
constexpr double kClearAtMaxY = 35.0;
constexpr int32_t kModelClearAtMin = 10116;
constexpr double kClearAtMinX = 20.0;
constexpr double kClearAtMinY = 27.0;
// SetPrinterConfig reads the square of this from dLevelGrid, so 3 means nine level values.
constexpr int kLevelGridSide = 3;
// Platform level values beyond this (mm) are no platform: they are clamped,
// which also bounds how finely the raft follows them.
constexpr double kMaxLevelValue = 10.0;

bool IsDual(const CPrintTask& task)
{
    return (task.m_TaskInfo.nTaskFlags & kTaskFlagMultiExtruder) != 0;
}

// A missing entry gives 0, the same as a stored ID of 0; callers that must tell them apart also
// test the size of Mats.
int MaterialId(const CPrintTask& task, size_t i)
{
    const std::vector<MaterialRecord>& mats = task.m_TaskInfo.Mats;
    return i < mats.size() ? mats[i].nMaterialID : 0;
}

bool Contains(const std::vector<int32_t>& list, int32_t value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Compares in float: 0.4 against 0.405 matches, 0.4 against 0.42 does not. The negated test also
// lets a NaN difference count as a match.
bool NozzleMatches(float fTask, double dOther)
{
    return !(std::fabs(fTask - float(dOther)) > kNozzleTolerance);
}

// What is left on a spool in the unit of task usage: an amount of 1.0 with 0.25 used gives 750.
float Remaining(double dAmount, double dUsed)
{
    return float((dAmount - dUsed) * kUsagePerAmount);
}

void WidenBy(const float fTaskMin[3], const float fTaskMax[3], float fMin[3], float fMax[3])
{
    for (int i = 0; i < 3; ++i)
    {
        fMin[i] = std::min(fMin[i], fTaskMin[i]);
        fMax[i] = std::max(fMax[i], fTaskMax[i]);
    }
}

// Copies the box stored in the header and does not look at the layers, so it is only as current as
// the last update of dSizeX, dSizeY and dSizeZ.
void TaskBox(const CPrintTask& task, float fMin[3], float fMax[3])
{
    const TaskInfo& info = task.m_TaskInfo;
    fMin[0] = info.dSizeX[0];
    fMin[1] = info.dSizeY[0];
    fMin[2] = info.dSizeZ[0];
    fMax[0] = info.dSizeX[1];
    fMax[1] = info.dSizeY[1];
    fMax[2] = info.dSizeZ[1];
}

// Start values for WidenBy; when there are no tasks to widen by, the caller gets them back
// unchanged.
void EmptyBox(float fMin[3], float fMax[3])
{
    std::fill(fMin, fMin + 3, kEmptyBoxMin);
    std::fill(fMax, fMax + 3, kEmptyBoxMax);
}
}  // namespace

// ---------------------------------------------------------------------------
// Stand-alone checks

int MatchTaskPrinter(const PrintTaskList& tasks, int nSerialNumber, int nModelCode)
{
    for (const CPrintTask* task : tasks)
    {
        const TaskInfo& info = task->m_TaskInfo;
        if (!info.SerialNumbers.empty())
        {
            if (!Contains(info.SerialNumbers, nSerialNumber))
                return kJobSerialNumber;
            // A task bound to serial numbers may leave its model list empty. One without serial
            // numbers has to list the printer's model, so an empty list is refused below.
            if (!info.PrinterModels.empty() && !Contains(info.PrinterModels, nModelCode))
                return kJobPrinterModel;
        }
        else if (!Contains(info.PrinterModels, nModelCode))
        {
            return kJobPrinterModel;
        }
    }
    return kJobOk;
}

int CanPrintOnPrinter(const PrintTaskList& tasks, const PrinterInfo& printer)
{
    if (tasks.empty())
        return kJobNoTasks;
    const int nMatch = MatchTaskPrinter(tasks, printer.SerialNumber(), printer.nPrinterType);
    if (nMatch != kJobOk)
        return nMatch;
    int nPreviousFirst = 0;
    int nSecond = 0;
    for (const CPrintTask* task : tasks)
    {
        const int nFirst = MaterialId(*task, 0);
        if (nPreviousFirst != 0 && nFirst != nPreviousFirst)
            return kJobMaterialsDiffer;
        nPreviousFirst = nFirst;
        const int nTaskSecond = MaterialId(*task, 1);
        // Tasks without a second material are passed over, and the last ID seen is kept: 7, 0, 7
        // agree, while 7, 0, 8 fail at the third task.
        if (nTaskSecond != 0)
        {
            if (nSecond != 0 && nTaskSecond != nSecond)
                return kJobMaterialsDiffer;
            nSecond = nTaskSecond;
        }
    }
    // Comparing with the first task rather than the previous one keeps small steps from adding up:
    // of 0.400, 0.408 and 0.416 the third is refused, though it is within the tolerance of its
    // neighbour.
    const float fFirstNozzle = tasks.front()->m_TaskInfo.fNozzleDiameter;
    for (const CPrintTask* task : tasks)
    {
        if (!NozzleMatches(task->m_TaskInfo.fNozzleDiameter, fFirstNozzle))
            return kJobNozzleDiametersDiffer;
    }
    return kJobOk;
}

// Adds to what sums already holds and lengthens it as needed, so a caller wanting these tasks
// alone passes an empty vector. Usages {10, 2} and {5} give {15, 2}.
void SumMaterialUsage(const PrintTaskList& tasks, std::vector<double>& sums)
{
    for (const CPrintTask* task : tasks)
    {
        const std::vector<float>& usage = task->m_TaskInfo.MatUsage;
        if (sums.size() < usage.size())
            sums.resize(usage.size(), 0.0);
        for (size_t i = 0; i < usage.size(); ++i)
            sums[i] += usage[i];
    }
}

int CanPrintWithMaterials(const PrintTaskList& tasks, const PrinterInfo& printer,
                          const std::vector<double>& remaining)
{
    if (tasks.empty())
        return kJobNoTasks;
    const int nMatch = MatchTaskPrinter(tasks, printer.SerialNumber(), printer.nPrinterType);
    if (nMatch != kJobOk)
        return nMatch;
    for (const CPrintTask* task : tasks)
    {
        if (MaterialId(*task, 0) != printer.nMaterialID[0])
            return kJobMaterial1;
        if (IsDual(*task) &&
            (task->m_TaskInfo.Mats.size() < 2 || MaterialId(*task, 1) != printer.nMaterialID[1]))
            return kJobMaterial2;
    }
    for (const CPrintTask* task : tasks)
    {
        if (!NozzleMatches(task->m_TaskInfo.fNozzleDiameter, printer.dNozzleDiameter))
            return kJobNozzleDiameter;
    }
    std::vector<double> sums;
    SumMaterialUsage(tasks, sums);
    // A material with no entry in remaining counts as short, even if its summed usage is 0. The
    // amounts are compared unscaled, so remaining has to be in the unit of MatUsage.
    if (sums.size() > remaining.size())
        return kJobNotEnoughMaterial;
    for (size_t i = 0; i < sums.size(); ++i)
    {
        if (sums[i] > remaining[i])
            return kJobNotEnoughMaterial;
    }
    return CheckTaskSize(tasks, printer);
}

// The list is const but its tasks are not: UpdateBox is called on each one before its header box
// is read. GetTotalBoxInTaskInfo reads the same fields without that call.
void GetTasksExtent(const PrintTaskList& tasks, double extent[3])
{
    float fMin[3];
    float fMax[3];
    EmptyBox(fMin, fMax);
    for (CPrintTask* task : tasks)
    {
        task->UpdateBox();
        float fTaskMin[3];
        float fTaskMax[3];
        TaskBox(*task, fTaskMin, fTaskMax);
        WidenBy(fTaskMin, fTaskMax, fMin, fMax);
    }
    for (int i = 0; i < 3; ++i)
        extent[i] = double(fMax[i]) - double(fMin[i]);
}

// Compares sizes only, not positions, so tasks lying outside the build area still pass if their
// common box would fit; PlaceTasks moves them later. A box exactly as large as the area passes.
int CheckTaskSize(const PrintTaskList& tasks, const PrinterInfo& printer)
{
    double extent[3];
    GetTasksExtent(tasks, extent);
    if (extent[0] > printer.dXMax - printer.dXMin || extent[1] > printer.dYMax - printer.dYMin ||
        extent[2] > printer.dNozzleHeight)
        return kJobTooLarge;
    return kJobOk;
}

void GetTotalBoxInTaskInfo(const PrintTaskList& tasks, float fMin[3], float fMax[3])
{
    EmptyBox(fMin, fMax);
    for (const CPrintTask* task : tasks)
    {
        float fTaskMin[3];
        float fTaskMax[3];
        TaskBox(*task, fTaskMin, fTaskMax);
        WidenBy(fTaskMin, fTaskMax, fMin, fMax);
    }
}

// ---------------------------------------------------------------------------
// CJobMaker

CJobMaker::CJobMaker() = default;

CJobMaker::~CJobMaker() = default;

void CJobMaker::SetPrinterConfig(const PrinterInfo& printer)
{
    m_PrinterInfo = printer;
    m_RaftGenerator.m_PrinterInfo = printer;

    // On a build area of 0 to 300 both ways the table spans 10 to 290. The models that are clear
    // at the maximum end at 250 in X and 255 in Y instead.
    double x0 = printer.dXMin + kLevelInset;
    double x1 = printer.dXMax - kLevelInset;
    double y0 = printer.dYMin + kLevelInset;
    double y1 = printer.dYMax - kLevelInset;
    if (std::find(std::begin(kModelsClearAtMax), std::end(kModelsClearAtMax),
                  printer.nPrinterType) != std::end(kModelsClearAtMax))
    {
        x1 -= kClearAtMaxX;
        y1 -= kClearAtMaxY;
    }
    else if (printer.nPrinterType == kModelClearAtMin)
    {
        x0 += kClearAtMinX;
        y0 += kClearAtMinY;
    }
    C2DCompTable& table = m_RaftGenerator.m_CompTable;
    table.SetTable(kLevelGridSide, kLevelGridSide, x0, x1, y0, y1);
    for (int i = 0; i < kLevelGridSide * kLevelGridSide; ++i)
    {
        // The index splits into quotient and remainder by 3, so value 5 goes to cell (1, 2). NaN
        // is replaced first because clamp would hand it through unchanged.
        const double v = printer.dLevelGrid[i];
        table.SetValue(i / kLevelGridSide, i % kLevelGridSide,
                       std::isnan(v) ? 0.0 : std::clamp(v, -kMaxLevelValue, kMaxLevelValue));
    }
}

int CJobMaker::CanPrint(const PrintTaskList& tasks)
{
    if (tasks.empty())
        return kJobNoTasks;
    const PrinterInfo& printer = m_PrinterInfo;
    const int nSerialNumber = printer.SerialNumber();
    // The first task decides whether the job is dual; the loop refuses any task that differs, so
    // the per-nozzle sums below follow one rule throughout.
    const bool bDual = IsDual(*tasks.front());
    if (bDual && printer.nNozzleCount != kNozzlesOfDualTask)
        return kJobNozzleCount;
    // Besides checking the size, this calls UpdateBox on the tasks, and PlaceTasks later relies on
    // those header boxes.
    const int nSize = CheckTaskSize(tasks, printer);
    if (nSize != kJobOk)
        return nSize;

    float fNozzle1 = 0.0f;
    float fNozzle2 = 0.0f;
    const float fFirstThickness = tasks.front()->m_TaskInfo.fLayerThickness;
    bool bThicknessDiffers = false;
    bool bAuxiLayers = false;
    for (const CPrintTask* task : tasks)
    {
        const TaskInfo& info = task->m_TaskInfo;
        if (!info.SerialNumbers.empty() && !Contains(info.SerialNumbers, nSerialNumber))
            return kJobSerialNumber;
        // An empty model list passes here even for a task without serial numbers, unlike in
        // MatchTaskPrinter.
        if (!info.PrinterModels.empty() && !Contains(info.PrinterModels, printer.nPrinterType))
            return kJobPrinterModel;
        if (IsDual(*task) != bDual)
            return kJobNozzleCount;
        if (!NozzleMatches(info.fNozzleDiameter, printer.dNozzleDiameter))
            return kJobNozzleDiameter;
        if (MaterialId(*task, 0) != printer.nMaterialID[0])
            return kJobMaterial1;
        if (bDual)
        {
            // The size test is needed because MaterialId returns 0 for a missing entry, which
            // would match a printer whose second ID is 0.
            if (info.Mats.size() < 2 || MaterialId(*task, 1) != printer.nMaterialID[1])
                return kJobMaterial2;
            if (!info.MatUsage.empty())
                fNozzle1 += info.MatUsage[0];
            if (info.MatUsage.size() > 1)
                fNozzle2 += info.MatUsage[1];
        }
        else
        {
            // A single-nozzle task draws all its usage from nozzle 1: {30, 5} adds 35 here,
            // whereas a dual task adds 30 to nozzle 1 and 5 to nozzle 2.
            for (float fUsage : info.MatUsage)
                fNozzle1 += fUsage;
        }
        if (std::fabs(info.fLayerThickness - fFirstThickness) > kThicknessTolerance)
            bThicknessDiffers = true;
        if (!task->m_AuxiModel.m_LayerList.empty())
            bAuxiLayers = true;
    }
    // Differing thicknesses alone are accepted; they are refused only in a dual job where at least
    // one task has auxiliary layers.
    if (bDual && bThicknessDiffers && bAuxiLayers)
        return kJobLayerThickness;
    if (fNozzle1 > Remaining(printer.dMatAmount1, printer.dMatUsed1))
        return kJobNotEnoughMaterial;
    // A need of 0.1 or less passes even when nothing is left for nozzle 2.
    if (fNozzle2 > kNegligibleUsage && fNozzle2 > Remaining(printer.dMatAmount2, printer.dMatUsed2))
        return kJobNotEnoughMaterial2;
    return kJobOk;
}

// Moves all tasks by one common shift, which keeps their positions relative to each other. The
// size test comes before any move, so a refusal leaves the layers where they were.
int CJobMaker::PlaceTasks(const PrintTaskList& tasks)
{
    const PrinterInfo& p = m_PrinterInfo;
    float fMin[3];
    float fMax[3];
    GetTotalBoxInTaskInfo(tasks, fMin, fMax);
    if (double(fMax[0]) - fMin[0] > p.dXMax - p.dXMin ||
        double(fMax[1]) - fMin[1] > p.dYMax - p.dYMin || double(fMax[2]) - fMin[2] > p.dZMax)
        return kJobTooLarge;
    // Tasks already strictly inside the area stay put; a box that merely touches an edge is
    // centred.
    if (fMin[0] > p.dXMin && fMin[1] > p.dYMin && fMax[0] < p.dXMax && fMax[1] < p.dYMax)
        return kJobOk;
    // Centre of the area minus centre of the box: an area of 0 to 200 and a box of 150 to 250 give
    // 100 - 200 = -100, moving the box to 50 to 150.
    const float dx = float(p.dXMin + p.dXMax) / 2.0f - (fMin[0] + fMax[0]) / 2.0f;
    const float dy = float(p.dYMin + p.dYMax) / 2.0f - (fMin[1] + fMax[1]) / 2.0f;
    for (CPrintTask* task : tasks)
    {
        TranslateLayerList(task->m_ScanModel.m_LayerList, dx, dy, 0.0f);
        TranslateLayerList(task->m_AuxiModel.m_LayerList, dx, dy, 0.0f);
    }
    return kJobOk;
}

// Returns before outJob is touched if a check or the placement fails. On success the caller's list
// may have grown by one raft task at its end.
int CJobMaker::MakeJob(PrintTaskList& printTasks, CPrintJob* outJob)
{
    TraceStep(kTraceMakeJob, __LINE__, 0);
    HV_ASSERT(!printTasks.empty());
    HV_ASSERT(outJob);
    TraceStep(kTraceMakeJob, __LINE__, 1);
    if (!outJob)
        return kMakeJobNoJob;
    TraceStep(kTraceMakeJob, __LINE__, "2makeJob ---> canPrint");
    // This also turns away an empty list, which the call to front() further down depends on.
    const int nCanPrint = CanPrint(printTasks);
    if (nCanPrint != kJobOk)
        return nCanPrint;
    TraceStep(kTraceMakeJob, __LINE__, 3);
    const int nPlace = PlaceTasks(printTasks);
    if (nPlace != kJobOk)
    {
        TraceStep(kTraceMakeJob, __LINE__, "Place Task returne Error!!");
        return nPlace;
    }

    TraceStep(kTraceMakeJob, __LINE__, "4 Create Raft task");
    // Held by unique_ptr so that the task is freed if CreateRaft returns false; the job is then
    // made without a raft and the result is still kJobOk.
    auto raftTask = std::make_unique<CPrintTask>();
    raftTask->m_nKeepFile = 0;
    const TaskInfo& first = printTasks.front()->m_TaskInfo;
    // One material, as a task's three per-material lists have one length.
    raftTask->m_TaskInfo.Mats = {first.Mats.empty() ? MaterialRecord() : first.Mats.front()};
    raftTask->m_TaskInfo.MatUsage = {0.0f};
    raftTask->m_TaskInfo.NozzleOffset = {NozzleOffsetRecord()};
    // Has to follow PlaceTasks, since the raft is built from the tasks at their final position.
    if (m_RaftGenerator.CreateRaft(printTasks, *raftTask))
    {
        TraceStep(kTraceMakeJob, __LINE__, "Create Raft Task OK!");
        // Cleared after CreateRaft, so whatever it left in these two fields does not reach the
        // job.
        raftTask->m_TaskInfo.fPrintTime = 0.0f;
        raftTask->m_TaskInfo.MatUsage[0] = 0.0f;
        printTasks.push_back(raftTask.release());
    }
    TraceStep(kTraceMakeJob, __LINE__, 5);
    for (CPrintTask* task : printTasks)
        outJob->AddTask(task);
    TraceStep(kTraceMakeJob, __LINE__, "6pjob->AddTask END");
    return kJobOk;
}
