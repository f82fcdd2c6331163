#pragma once

// The job maker: turns the print tasks that one printer is to print together
// into a print job. It checks that the tasks can be printed on the printer
// and with each other, centres them on the build area when they do not lie
// inside it already, lets its raft generator make one more task with the raft
// (or, without raft, a prime line) and adds every task to the job. Beside it,
// the stand-alone checks of a task list against a printer.
//
// A job maker owns no task: the raft task MakeJob makes is appended to the
// caller's list, and the caller deletes it with the others.

#include <vector>

#include "PathPlan/GenerateRaft.h"
#include "PathPlan/HVPrint.h"
#include "PathPlan/JobCodes.h"
#include "PathPlan/PrintTaskList.h"

class CPrintJob;

// MakeJob's result when it is given no job to fill: nothing is touched.
constexpr int kMakeJobNoJob = -1;

class CJobMaker
{
public:
    PrinterInfo m_PrinterInfo{};
    CRaftGenerator m_RaftGenerator;

    CJobMaker();
    ~CJobMaker();

    // Stores the printer and fills the raft generator's level table.
    void SetPrinterConfig(const PrinterInfo& printer);
    // kJobOk or the first failing check's code (PathPlan/JobCodes.h). The
    // tasks' boxes are recomputed; nothing else of them changes.
    int CanPrint(const PrintTaskList& tasks);
    // Centres the tasks on the build area unless their common box lies
    // inside it: kJobOk or kJobTooLarge (nothing moved).
    int PlaceTasks(const PrintTaskList& tasks);
    // Checks, places, appends the raft task to printTasks and adds every
    // task to the job: kJobOk, the first code of CanPrint or PlaceTasks (the
    // list and the job unchanged), or kMakeJobNoJob.
    int MakeJob(PrintTaskList& printTasks, CPrintJob* outJob);
};

// Printer match, materials and nozzle diameters between the tasks: kJobOk,
// kJobNoTasks, kJobSerialNumber, kJobPrinterModel, kJobMaterialsDiffer or
// kJobNozzleDiametersDiffer.
int CanPrintOnPrinter(const PrintTaskList& tasks, const PrinterInfo& printer);
// The tasks against the printer's materials, nozzle and the remaining amount
// per material index: kJobOk or the first failing check's code.
int CanPrintWithMaterials(const PrintTaskList& tasks, const PrinterInfo& printer,
                          const std::vector<double>& remaining);
// kJobOk, kJobSerialNumber or kJobPrinterModel.
int MatchTaskPrinter(const PrintTaskList& tasks, int nSerialNumber, int nModelCode);
// The x, y and z extent of the union of the tasks' boxes, recomputed.
void GetTasksExtent(const PrintTaskList& tasks, double extent[3]);
// kJobOk, or kJobTooLarge when the extent exceeds the build area or the
// printable height.
int CheckTaskSize(const PrintTaskList& tasks, const PrinterInfo& printer);
// The union of the tasks' stored boxes.
void GetTotalBoxInTaskInfo(const PrintTaskList& tasks, float fMin[3], float fMax[3]);
// Adds each task's usage entry i to sums[i], growing sums as needed.
void SumMaterialUsage(const PrintTaskList& tasks, std::vector<double>& sums);
