// Feeds arbitrary bytes to the print job as a task file: a task that loads
// is checked against a printer made to accept it, merged, given a raft and
// turned into a motion program, once as it is and once in short pieces for
// a classic printer; the bytes are also read as a job file. Nothing may
// crash, hang or allocate without bound, whatever the task holds.
//
//   scripts/fuzz.sh fuzz_job 600

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "PathPlan/PrintJob.h"
#include "PathPlan/ctask.h"
#include "fuzz/fuzz_input.h"
#include "tests/PathPlan/job_fixtures.h"

namespace
{
void MakeProgram(CPrintTask& task, int32_t nPathLimit)
{
    const PrinterInfo printer = PrinterFitting(task);
    PrintTaskList tasks = {&task};
    CJobMaker maker;
    maker.SetPrinterConfig(printer);
    CPrintJob job;
    job.m_nPathLimit = nPathLimit;
    const int nResult = maker.MakeJob(tasks, &job);
    if (tasks.size() > 1)
    {
        std::unique_ptr<CPrintTask> raft(tasks.back());
        if (nResult == kJobOk && job.CreatePrintJob(printer) == kJobGenerated)
            job.EstimateProgramTime(printer);
    }
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    return InitializeQuietFileFuzzing();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    const std::u16string strInput = WriteFuzzInput(pData, nSize, "input.tsk");

    CPrintJob reader;
    reader.LoadJobFile(strInput, 0);
    reader.LoadJobFile(strInput, 1);

    CPrintTask task;
    if (task.LoadFile(strInput, 0) != kTaskLoadOk)
        return 0;
    CanPrintOnPrinter({&task}, PrinterFitting(task));
    {
        CPrintJob merger;
        merger.AddTask(&task);
        merger.AddTask(&task);
        CPrintTask merged;
        merger.MergeTasks(merged);
    }
    MakeProgram(task, CPrintJob::kNoPathLimit);
    MakeProgram(task, 120);
    return 0;
}
