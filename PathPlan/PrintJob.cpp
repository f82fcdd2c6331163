// The print job's tasks, merge, job file and the order of the generated
// program. The code of layers and paths is in PrintJobCode.cpp.

#include "PathPlan/PrintJob.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "PathPlan/GCodeTextFile.h"
#include "PathPlan/JobCodes.h"
#include "PathPlan/PrinterRegisters.h"
#include "PathPlan/ProgramTime.h"
#include "PathPlan/TaskFile.h"
#include "PathPlan/TaskFileIO.h"
#include "foundation/assertreport.h"
#include "foundation/safefile.h"
#include "foundation/saturate.h"

namespace
{
// Task flag bits 20 to 23 hold the nozzle count.
constexpr int32_t kNozzleCountMask = 0xF;
// Job flags a further task passes on to the job.
constexpr int32_t kInheritedTaskFlags = kTaskFlagAutoClose | kTaskFlagPreheat;
// Speed limits and accelerations of a task below this are unset.
constexpr float kMinTaskMotionValue = 1.0f;
// Layers of a task without raft that print as first layers.
constexpr int kNoRaftFirstLayers = 2;
// Layers this close above a group's first layer (mm) print with it.
constexpr double kGroupHeightTolerance = 0.01;
// Below every layer: the first layer starts the first group.
constexpr float kFirstGroupHeight = -100000.0f;
// The common layer count of a job without layers.
constexpr int kAllLayersCommon = 10000000;
// The head starts this far below the platform, so the first travel lifts.
constexpr float kStartHeadZ = -1000.0f;
// Merge tolerances: nozzle diameters and layer thicknesses (mm).
constexpr float kMergeTolerance = 0.001f;

// Heights as a total order: a layer without a height sorts last.
float HeightKey(const CScanLayer* layer)
{
    return std::isnan(layer->m_fZ) ? INFINITY : layer->m_fZ;
}

bool LowerLayer(const CScanLayer* a, const CScanLayer* b)
{
    return HeightKey(a) < HeightKey(b);
}

// Inserts layers one after the other by height, each after the layers of its
// height or lower (InsertLayerByHeight). On a list in height order that is a
// stable sort, which costs no quadratic insertion for long lists.
void InsertLayersByHeight(ScanLayerList& list, const ScanLayerList& layers)
{
    if (!std::is_sorted(list.begin(), list.end(), LowerLayer))
    {
        for (CScanLayer* layer : layers)
            InsertLayerByHeight(list, layer);
        return;
    }
    list.insert(list.end(), layers.begin(), layers.end());
    std::stable_sort(list.begin(), list.end(), LowerLayer);
}

int MaterialId(const TaskInfo& info, size_t i)
{
    return i < info.Mats.size() ? info.Mats[i].nMaterialID : 0;
}

bool HasCommonModel(const TaskInfo& task, const TaskInfo& header)
{
    return std::any_of(task.PrinterModels.begin(), task.PrinterModels.end(),
                       [&header](int32_t model)
                       {
                           return std::find(header.PrinterModels.begin(),
                                            header.PrinterModels.end(),
                                            model) != header.PrinterModels.end();
                       });
}

void ResetBox(CScanLayer& layer)
{
    std::fill(layer.m_BoxMin, layer.m_BoxMin + 3, kEmptyBoxMin);
    std::fill(layer.m_BoxMax, layer.m_BoxMax + 3, kEmptyBoxMax);
}

// With a raft, the layers numbered 1 that follow the first layer give their
// paths to it, so that the raft and every task's first layer print as one.
void MergeFirstLayers(ScanLayerList& list)
{
    if (list.empty())
        return;
    CScanLayer& first = *list.front();
    if (!TakeIntoMemory(first))
    {
        std::printf("MergeTasks: the paths of the first layer can't be read; first layers kept\n");
        return;
    }
    for (auto it = std::next(list.begin()); it != list.end() && (*it)->GetLayerNumber() <= 1;)
    {
        CScanLayer* layer = *it;
        ScanPathList* paths = layer->GetPathList();
        if (!paths)
        {
            std::printf("MergeTasks: the paths of a first layer can't be read; layer kept\n");
            ++it;
            continue;
        }
        first.m_PathList.insert(first.m_PathList.end(), paths->begin(), paths->end());
        paths->clear();
        delete layer;
        it = list.erase(it);
    }
    // The box is derived from the paths and is found again from them.
    ResetBox(first);
}

bool IsIdentityPlacement(const float t[9])
{
    return t[0] == 1 && t[1] == 0 && t[3] == 0 && t[4] == 1 && t[6] == 0 && t[7] == 0 && t[8] == 0;
}

// A comment line holding a name from a task. Control characters become
// blanks, so that a name cannot end the comment and start a line of its own.
std::string GCodeCommentLine(const char* szHead, const char* szName, size_t nField)
{
    std::string strLine(szHead);
    const size_t nLength = strnlen(szName, nField);
    for (size_t i = 0; i < nLength; ++i)
    {
        const unsigned char c = static_cast<unsigned char>(szName[i]);
        strLine.push_back(c < 0x20 || c == 0x7F ? ' ' : char(c));
    }
    strLine.push_back('\n');
    return strLine;
}

// Owns the working copies of a job's layers for one CreatePrintJob.
struct WorkingLayers
{
    ScanLayerList list;
    ~WorkingLayers()
    {
        for (CScanLayer* layer : list)
            delete layer;
    }
};
}  // namespace

bool TakeIntoMemory(CScanLayer& layer)
{
    if (!layer.IsFileBacked())
        return true;
    if (!layer.GetPathList())
        return false;
    layer.m_nStoreMode = CScanLayer::SCANLAYER_IN_MEM;
    layer.m_pFile.reset();
    layer.m_nPosition = -1;
    // The pending placement was applied when the paths were read.
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 0};
    std::copy(identity, identity + 9, layer.m_Placement);
    return true;
}

// ---------------------------------------------------------------------------
// Tasks

CPrintJob::CPrintJob() = default;

CPrintJob::~CPrintJob()
{
    m_TaskList.clear();
    m_Commands.Release();
}

const CPrintTask* CPrintJob::FirstTask() const
{
    return m_TaskList.empty() ? nullptr : m_TaskList.front();
}

void CPrintJob::AddTask(CPrintTask* task)
{
    HV_ASSERT(task);
    if (!task)
        return;
    const bool bFirst = m_TaskList.empty();
    m_TaskList.push_back(task);
    const TaskInfo& info = task->m_TaskInfo;
    if (bFirst)
    {
        CPrintTask::CopyTaskInfo(m_TaskInfo, info);
        const int nNozzles = (info.nTaskFlags >> kTaskFlagNozzleCountShift) & kNozzleCountMask;
        m_nNozzle = nNozzles != 0 ? nNozzles : 1;
        const PrintParams& p = task->m_PrintParams;
        const float values[] = {p.fXYSpeedLimit, p.fZSpeedLimit, p.fASpeedLimit,
                                p.fXYAcc,        p.fZAcc,        p.fAAcc};
        if (std::all_of(std::begin(values), std::end(values),
                        [](float v) { return v >= kMinTaskMotionValue; }))
        {
            const float speeds[4] = {p.fXYSpeedLimit, p.fXYSpeedLimit, p.fZSpeedLimit,
                                     p.fASpeedLimit};
            const float accelerations[4] = {p.fXYAcc, p.fXYAcc, p.fZAcc, p.fAAcc};
            std::copy(speeds, speeds + 4, m_fMaxSpeed);
            std::copy(accelerations, accelerations + 4, m_fAcceleration);
        }
        return;
    }
    m_TaskInfo.nLayerCount = std::max(m_TaskInfo.nLayerCount, info.nLayerCount);
    m_TaskInfo.fExtraValue = std::max(m_TaskInfo.fExtraValue, info.fExtraValue);
    m_TaskInfo.fPrintTime += info.fPrintTime;
    const size_t nUsage = std::min(m_TaskInfo.MatUsage.size(), info.MatUsage.size());
    for (size_t i = 0; i < nUsage; ++i)
        m_TaskInfo.MatUsage[i] += info.MatUsage[i];
    m_TaskInfo.nTaskFlags |= info.nTaskFlags & kInheritedTaskFlags;
}

void CPrintJob::SetMainTask(CPrintTask* task)
{
    m_TaskInfo.NozzleOffset.resize(kTimingNozzleOffsets);
    AddTask(task);
    m_dEstimatedDone = 0.0;
    // Remaining time and progress mean nothing for such a job.
    constexpr double kTimingJobTotal = 1e10;
    m_dEstimatedTotal = kTimingJobTotal;
}

void CPrintJob::ClearTasks(bool bDeleteTasks)
{
    if (bDeleteTasks)
    {
        for (CPrintTask* task : m_TaskList)
            delete task;
    }
    m_TaskList.clear();
}

void CPrintJob::LoadParamTables(const MotionCmd* start, const MotionCmd* end,
                                const MotionCmd* closing)
{
    const auto load = [](const MotionCmd* records, std::vector<MotionCmd>& table)
    {
        if (!records)
            return;
        for (int i = 0; i < kParamTableRecords && records[i].CmdType >= 0; ++i)
            table.push_back(records[i]);
    };
    load(start, m_StartTable);
    load(end, m_EndTable);
    load(closing, m_CloseTable);
}

// ---------------------------------------------------------------------------
// Merging

int CPrintJob::MergeTaskInfos(TaskInfo& header, PrintParams& params)
{
    HV_ASSERT(!m_TaskList.empty());
    if (m_TaskList.empty())
        return kJobNoTasks;
    const CPrintTask& first = *m_TaskList.front();
    CPrintTask::CopyTaskInfo(header, first.m_TaskInfo);
    params = first.m_PrintParams;
    const bool bDual = (header.nTaskFlags & kTaskFlagMultiExtruder) != 0;
    for (auto it = std::next(m_TaskList.begin()); it != m_TaskList.end(); ++it)
    {
        const TaskInfo& task = (*it)->m_TaskInfo;
        if (std::fabs(task.fNozzleDiameter - header.fNozzleDiameter) > kMergeTolerance)
            return kJobNozzleDiametersDiffer;
        if ((task.nTaskFlags ^ header.nTaskFlags) & kTaskFlagNoRaft)
            return kJobRaftDiffers;
        if (((task.nTaskFlags & kTaskFlagMultiExtruder) != 0) != bDual)
            return kJobNozzleCount;
        if (bDual && std::fabs(task.fLayerThickness - header.fLayerThickness) > kMergeTolerance)
            return kJobLayerThickness;
        if (!HasCommonModel(task, header))
            return kJobPrinterModel;
        if (MaterialId(task, 0) != MaterialId(header, 0))
            return kJobMaterial1;
        if (bDual && MaterialId(task, 1) != MaterialId(header, 1))
            return kJobMaterial2;

        header.nLayerCount = std::max(header.nLayerCount, task.nLayerCount);
        header.fExtraValue = std::max(header.fExtraValue, task.fExtraValue);
        header.fPrintTime += task.fPrintTime;
        float* ranges[3] = {header.dSizeX, header.dSizeY, header.dSizeZ};
        const float* taskRanges[3] = {task.dSizeX, task.dSizeY, task.dSizeZ};
        for (int i = 0; i < 3; ++i)
        {
            ranges[i][0] = std::min(ranges[i][0], taskRanges[i][0]);
            ranges[i][1] = std::max(ranges[i][1], taskRanges[i][1]);
        }
        const size_t nUsage = std::min(header.MatUsage.size(), task.MatUsage.size());
        for (size_t i = 0; i < nUsage; ++i)
            header.MatUsage[i] += task.MatUsage[i];
    }
    return kJobOk;
}

int CPrintJob::MergeTasks(CPrintTask& task)
{
    const int nResult = MergeTaskInfos(task.m_TaskInfo, task.m_PrintParams);
    if (nResult != kJobOk)
        return nResult;
    ScanLayerList copies;
    for (const CPrintTask* source : m_TaskList)
    {
        for (const CScanLayer* layer : source->m_ScanModel.m_LayerList)
        {
            auto* copy = new CScanLayer;
            copy->CopyFrom(*layer);
            copies.push_back(copy);
        }
    }
    InsertLayersByHeight(task.m_ScanModel.m_LayerList, copies);
    task.m_AuxiModel.CopyFrom(m_TaskList.front()->m_AuxiModel);
    if (task.m_TaskInfo.nTaskFlags & kTaskFlagNoRaft)
        return kJobOk;
    MergeFirstLayers(task.m_ScanModel.m_LayerList);
    return kJobOk;
}

// ---------------------------------------------------------------------------
// Creating the program

int CPrintJob::CreatePrintJob(const PrinterInfo& printer)
{
    if (m_TaskList.empty())
    {
        std::printf("CreatePrintJob: the job has no task\n");
        m_Commands.SetFinished();
        return kJobNotGenerated;
    }
    WorkingLayers working;
    m_dEstimatedTotal = 0.0;
    m_ExtruderLayers.clear();
    bool bAborted = IsAborted();
    for (const CPrintTask* task : m_TaskList)
    {
        const bool bNoRaft = (task->m_TaskInfo.nTaskFlags & kTaskFlagNoRaft) != 0;
        int nTaken = 0;
        for (const CScanLayer* layer : task->m_ScanModel.m_LayerList)
        {
            if (bAborted)
                break;
            if (!layer || (layer->m_nFlags & kLayerFlagLeftOut))
                continue;
            auto* copy = new CScanLayer;
            working.list.push_back(copy);
            copy->CopyFrom(*layer);
            copy->m_fThickness = task->m_TaskInfo.fLayerThickness;
            if (bNoRaft && nTaken < kNoRaftFirstLayers)
                copy->m_nFlags |= kLayerFlagFirstLayer;
            ++nTaken;
            m_dEstimatedTotal += layer->m_fPrintTime;
            const int nLayer = layer->GetLayerNumber();
            const auto [it, bNew] = m_ExtruderLayers.emplace(layer->m_nExtruder, nLayer);
            if (!bNew)
                it->second = std::max(it->second, nLayer);
            bAborted = IsAborted();
        }
    }
    if (bAborted)
    {
        m_Commands.SetFinished();
        return kJobNotGenerated;
    }
    // Copied in task order, printed by height: inserting each copy after the
    // layers of its height or lower is a stable sort.
    std::stable_sort(working.list.begin(), working.list.end(), LowerLayer);

    m_nCommonLayerCount = kAllLayersCommon;
    for (const auto& entry : m_ExtruderLayers)
        m_nCommonLayerCount = std::min(m_nCommonLayerCount, entry.second);
    m_dEstimatedDone = 0.0;
    m_dLayerElapsed = 0.0;
    GenerateJob(working.list, printer);
    m_Commands.SetFinished();
    return kJobGenerated;
}

void CPrintJob::GenerateJob(ScanLayerList& layers, const PrinterInfo& printer)
{
    const CPrintTask& first = *m_TaskList.front();
    const PrintParams& params = first.m_PrintParams;
    const int nTemp1 = TruncToInt32(params.fE1Temp + params.fRaftTempTune);
    const int nTemp2 = TruncToInt32(params.fE2Temp);
    const int nPlatformTemp = TruncToInt32(params.fPlatformTemp);

    m_fHeadX = float(printer.dXMin);
    m_fHeadY = float(printer.dYMin);
    m_fHeadZ = kStartHeadZ;
    m_nSwitchCount = 0;
    m_TaskInfo.fPrintTime = 0.0f;
    std::fill(m_TaskInfo.MatUsage.begin(), m_TaskInfo.MatUsage.end(), 0.0f);

    RunScript(first.m_ScanModel.m_StartScript);
    EmitJobStart(nTemp1, nTemp2, nPlatformTemp, TruncToInt32(m_dEstimatedTotal), m_Commands,
                 m_StartTable);
    if (m_pGCodeFile)
    {
        WriteGCodeText(
            GCodeCommentLine(";Job Name: ", m_TaskInfo.szTaskName, sizeof(m_TaskInfo.szTaskName)));
        WriteGCodeText(
            GCodeCommentLine(";User Name: ", m_TaskInfo.szUserName, sizeof(m_TaskInfo.szUserName)));
        WriteGCodeText("M83; A axix relative\n");
        WriteGCodeText("M109 S" + std::to_string(nTemp1) + ";  Wait extruder heating\n");
        WriteGCodeText("M206 X0 Y0 Z0 ;XYZ offset\n");
    }
    m_fSwitchHeight = kNoSwitchHeight;
    m_nGenerating = 1;

    float scale[3] = {1.0f, 1.0f, 1.0f};
    if (!first.m_TaskInfo.Mats.empty())
    {
        const MaterialRecord& mat = first.m_TaskInfo.Mats.front();
        scale[0] = 1.0f + mat.fShrinkX;
        scale[1] = 1.0f + mat.fShrinkY;
        scale[2] = 1.0f + mat.fShrinkZ;
    }
    CalibrateLayerList(layers, printer, scale);

    // Layers within the tolerance above a group's first layer print together.
    ScanLayerList group;
    float fGroupZ = kFirstGroupHeight;
    const auto generateGroup = [&]
    {
        if (group.empty())
            return;
        GenLayerCode(group, printer);
        for (CScanLayer* layer : group)
            layer->ReleaseLoadedPaths();
        group.clear();
    };
    for (CScanLayer* layer : layers)
    {
        CountProgress(m_pLayerCounter);
        if (double(layer->m_fZ) > double(fGroupZ) + kGroupHeightTolerance)
        {
            generateGroup();
            fGroupZ = layer->m_fZ;
        }
        group.push_back(layer);
        if (IsAborted())
            break;
    }
    // Also after an abort: the last group's scripts still close the program.
    generateGroup();

    RunScript(first.m_ScanModel.m_EndScript);
    EmitJobEnd((m_TaskInfo.nTaskFlags & kTaskFlagAutoClose) != 0, m_Commands, m_EndTable,
               m_CloseTable);
    if (m_pGCodeFile)
    {
        WriteGCodeText(
            "SET 20 0;  close extrder1 heater\n"
            "SET 21 0;  close extrder2 heater\n"
            "SET 22 0;  close platform heater\n"
            "JOG 10 Z40 ;Z axis up 40mm\n"
            "M2 ; program end\n");
    }
    // The per-path sums are filament lengths; the density makes them weights.
    const size_t nMaterials = std::min(m_TaskInfo.MatUsage.size(), m_TaskInfo.Mats.size());
    for (size_t i = 0; i < nMaterials; ++i)
        m_TaskInfo.MatUsage[i] *= m_TaskInfo.Mats[i].fDensity;
    m_nGenerated = 1;
}

double CPrintJob::EstimateProgramTime(const PrinterInfo& printer) const
{
    return ::EstimateProgramTime(m_Commands, m_fMaxSpeed, m_fAcceleration, printer.dStepsPerMM,
                                 printer.nMotionClock);
}

void EmitJobStart(int nTemp1, int nTemp2, int nPlatformTemp, int nTotalTime,
                  CMotionCmdBuffer& commands, const std::vector<MotionCmd>& startTable)
{
    // Lets the heaters settle on their targets before the start program.
    constexpr uint32_t kStartDwellMs = 3000;
    commands.Push(MakeSetCommand(kRegNozzle1Target, nTemp1));
    commands.Push(MakeSetCommand(kRegNozzle2Target, nTemp2));
    commands.Push(MakeDwellCommand(kStartDwellMs));
    commands.Push(MakeSetCommand(kRegPlatformTarget, nPlatformTemp));
    commands.Push(MakeSetCommand(kRegLayerNumber, 0));
    commands.Push(MakeSetFloatCommand(kRegLayerHeight, 0.0f));
    commands.Push(MakeSetCommand(kRegProgress, 0));
    commands.Push(MakeSetCommand(kRegRemainingTime, nTotalTime));
    commands.PushProgram(kStartProgram, startTable);
}

void EmitJobEnd(bool bClose, CMotionCmdBuffer& commands, const std::vector<MotionCmd>& endTable,
                const std::vector<MotionCmd>& closeTable)
{
    // The head steps aside and draws the filament back from the nozzle.
    constexpr double kEndMoveSpeed = 150.0;
    constexpr double kEndMoveXY = 3.0;
    constexpr double kEndRetraction = -20.0;
    // The printers read the end of a program from more than one record.
    constexpr int kEndRecords = 3;
    PushRelativeJog(kEndMoveSpeed, kEndMoveXY, kEndMoveXY, 0.0, kEndRetraction, commands);
    commands.Push(MakeSetCommand(kRegPlatformHeater, 0));
    commands.PushProgram(kEndProgram, endTable);
    if (bClose)
        commands.PushProgram(kClosingProgram, closeTable);
    for (int i = 0; i < kEndRecords; ++i)
        commands.Push(MakeEndCommand());
}

void CalibrateLayerList(const ScanLayerList& layers, const PrinterInfo& printer,
                        const float scale[3])
{
    const AxisScaleErrors& e = printer.AxisScaleError;
    for (CScanLayer* layer : layers)
    {
        const double z = layer->m_fZ;
        const float t[9] = {float(scale[0] - e.XScaleError),
                            float(e.XYScale),
                            0.0f,
                            0.0f,
                            float(scale[1] - e.YScaleError),
                            0.0f,
                            float(e.XZScale * z),
                            float(e.YZScale * z),
                            float((scale[2] - 1.0 - e.ZScaleError) * z)};
        // Nothing to do for an uncalibrated printer and a material that
        // does not shrink; the layer keeps its box and start point.
        if (!IsIdentityPlacement(t))
            layer->Transform(t);
    }
}

// ---------------------------------------------------------------------------
// Job file

int CPrintJob::SaveJobFile(const std::u16string& strPath, int nVersion)
{
    if (m_Commands.IsRing() || !m_Commands.IsFinished())
    {
        std::printf("SaveJobFile: the program is not finished\n");
        return kJobFileFailed;
    }
    m_TaskInfo.nVersion = nVersion;
    const std::string strWhy = CheckTaskInfoWritable(m_TaskInfo);
    if (!strWhy.empty())
    {
        std::printf("SaveJobFile: %s\n", strWhy.c_str());
        return kJobFileFailed;
    }
    SafeFileWriter out(strPath);
    if (!out.IsOpen())
        return kJobFileFailed;
    TaskFileWriter file(out);
    WriteTaskInfoRecord(file, m_TaskInfo);
    for (size_t i = 0; i < m_Commands.size(); ++i)
    {
        MotionCmdToBytes(m_Commands[i], file.Append(kMotionCmdBytes));
        file.FlushIfFull();
    }
    if (!file.Flush() || !out.Commit())
        return kJobFileFailed;
    return kJobFileOk;
}

int CPrintJob::LoadJobFile(const std::u16string& strPath, int bSkipHeader)
{
    const std::shared_ptr<SharedTaskFile> file = SharedTaskFile::Open(strPath);
    if (!file)
        return kJobFileFailed;
    m_Commands.Reset(0, 0);
    TaskFileReader reader(*file, 0);
    if (!bSkipHeader)
    {
        TaskInfo header;
        if (!ReadTaskInfoRecord(reader, header))
        {
            std::printf("LoadJobFile: the job header can't be read\n");
            return kJobFileFailed;
        }
        m_TaskInfo = std::move(header);
    }
    const int64_t nPartialBytes = reader.Remaining() % int64_t(kMotionCmdBytes);
    // A file cut inside a record keeps the records before the cut.
    HV_ASSERT(nPartialBytes == 0);
    int64_t nRecords = reader.Remaining() / int64_t(kMotionCmdBytes);
    constexpr int64_t kRecordsPerTake = int64_t(TaskFileReader::kMaxTake / kMotionCmdBytes);
    while (nRecords > 0)
    {
        const int64_t nTake = std::min(nRecords, kRecordsPerTake);
        const unsigned char* p = reader.Take(size_t(nTake) * kMotionCmdBytes);
        if (!p)
            return kJobFileFailed;
        for (int64_t i = 0; i < nTake; ++i)
        {
            if (!m_Commands.Push(MotionCmdFromBytes(p + i * int64_t(kMotionCmdBytes))))
                return kJobFileFailed;
        }
        nRecords -= nTake;
    }
    m_Commands.SetFinished();
    return kJobFileOk;
}

// ---------------------------------------------------------------------------
// G-code text file

bool CPrintJob::OpenGCodeFile(const std::u16string& strPath)
{
    auto file = std::make_unique<GCodeTextFile>(strPath);
    if (!file->IsOpen())
        return false;
    m_pGCodeFile = std::move(file);
    return true;
}

bool CPrintJob::CloseGCodeFile()
{
    if (!m_pGCodeFile)
        return false;
    const bool bOk = m_pGCodeFile->Commit();
    m_pGCodeFile.reset();
    return bOk;
}

void CPrintJob::WriteGCodeText(std::string_view text)
{
    if (m_pGCodeFile)
        m_pGCodeFile->Write(text);
}
