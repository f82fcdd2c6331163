// Task files as engine state: a loaded or copied task under its source name,
// the parameters and layer trees made to match it, and the layer model the
// view draws.

#include <cmath>
#include <cstdio>

#include "PathPlan/PrintJob.h"
#include "PathPlan/ctask.h"
#include "engine/contourpath.h"
#include "engine/dpu.h"
#include "engine/nozzletext.h"
#include "engine/taskinfo.h"
#include "foundation/assertreport.h"
#include "foundation/widepath.h"

namespace
{
// The items of m_SliceParams that take the task's path width.
const char* const kTaskWidthItems[] = {"Profile Width", "Inner Profile Width", "Top Width",
                                       "Bottom Width",  "Infill Width",        "Support Width"};
// The nozzle items, Lists of texts such as "0.4mm".
const char* const kNozzleItems[] = {"E1 Dia", "E2 Dia"};
// A nozzle text names the task's nozzle when it reads this close (mm): the
// tolerance a print job allows between task and printer nozzles.
constexpr double kNozzleMatch = 0.01;

const std::string kLayerPause = "Layer Pause";

// The offset of a scan layer's extruder: the first one for an index outside
// the table, a zero offset for a task without one.
NozzleOffsetRecord NozzleOffsetOf(const TaskInfo& info, int nExtruder)
{
    if (info.NozzleOffset.empty())
        return NozzleOffsetRecord();
    if (nExtruder < 0 || static_cast<size_t>(nExtruder) >= info.NozzleOffset.size())
        return info.NozzleOffset.front();
    return info.NozzleOffset[static_cast<size_t>(nExtruder)];
}

// Adds the scan layer's paths to the layer as contours. A file-backed layer
// gives back the paths it read: the layer model holds them as contours.
void AddScanLayer(CScanLayer& scanLayer, double dThickness, const NozzleOffsetRecord& offset,
                  CLayer& layer)
{
    ConvertToLayer(scanLayer, dThickness, offset.fX, offset.fY, offset.fZ, layer);
    scanLayer.ReleaseLoadedPaths();
}

// One layer per layer number of the model layers (scan layers of one number,
// one per extruder, share it), then one per auxiliary layer.
void AppendTaskLayers(const CPrintTask& task, CLayers& layers)
{
    const TaskInfo& info = task.m_TaskInfo;
    const double dThickness = static_cast<double>(info.fLayerThickness);
    const ScanLayerList& model = task.m_ScanModel.m_LayerList;
    const ScanLayerList& auxi = task.m_AuxiModel.m_LayerList;
    layers.reserve(layers.size() + model.size() + auxi.size());
    bool bFirst = true;
    int nPrevious = 0;
    for (CScanLayer* scanLayer : model)
    {
        const int nLayer = scanLayer->GetLayerNumber();
        if (bFirst || nLayer != nPrevious)
            layers.emplace_back();
        bFirst = false;
        nPrevious = nLayer;
        AddScanLayer(*scanLayer, dThickness, NozzleOffsetOf(info, scanLayer->m_nExtruder),
                     layers.back());
    }
    for (CScanLayer* scanLayer : auxi)
    {
        const int nozzleIndex = scanLayer->m_nExtruder;
        if (nozzleIndex < 0 || nozzleIndex >= int(task.m_TaskInfo.NozzleOffset.size()))
            HvReportAssertion("nozzleIndex<int(task.m_TaskInfo.NozzleOffset.size())", __FILE__,
                              __LINE__);
        layers.emplace_back();
        AddScanLayer(*scanLayer, dThickness, NozzleOffsetOf(info, nozzleIndex), layers.back());
    }
    layers.CalcBoundBox(true);
}

// Selects the choice of a nozzle List that names the diameter; a List
// without such a choice keeps its selection. An item of another kind takes
// the diameter as a number.
void SetNozzleItem(CParamTree& tree, const char* szName, double dDiameter)
{
    CParamItem* item = tree.FindItem(szName);
    if (!item)
    {
        HvReportAssertion("item", __FILE__, __LINE__);
        return;
    }
    if (item->Type != ParamType::List)
    {
        item->SetDouble(dDiameter);
        return;
    }
    for (size_t i = 0; i < item->strValues.size(); ++i)
    {
        double dChoice = 0.0;
        if (ParseNozzleText(item->strValues[i], dChoice) &&
            std::fabs(dChoice - dDiameter) <= kNozzleMatch)
        {
            item->SetInt(static_cast<int32_t>(i));
            return;
        }
    }
}
}  // namespace

int DPU::LoadTasktoLayerModel(const std::u16string& strPath, CLayers* pLayers,
                              const CParamTree& tree, int nKeepFile)
{
    HV_ASSERT(m_TaskData.empty() && "Can't load task becasue the DPU has a print task model");
    // Stored only once it has loaded: a failed load leaves the engine as it
    // was.
    auto task = std::make_shared<CPrintTask>();
    task->m_nKeepFile = nKeepFile;
    if (task->LoadFile(strPath, 0) != kTaskLoadOk)
    {
        std::printf("LoadTasktoLayerModel() Can't load task file: %s\n",
                    WidePathToUtf8(strPath).c_str());
        return kTaskFileRefused;
    }
    task->UpdateLayerThickness();
    const ScanLayerList& model = task->m_ScanModel.m_LayerList;
    if (model.empty())
        m_Warnings.push_back("The task is empty!");
    else if (model.front()->GetLayerNumber() != 1)
        m_Warnings.push_back("The bottom layer isn't Layer 1!");
    m_TaskData[TS_FILE] = task;
    ApplyTask(*task, tree);
    if (pLayers)
        AppendTaskLayers(*task, *pLayers);
    return kTaskFileOk;
}

void DPU::SetLayerPathParamsFromTask(const CPrintTask& task, const CParamTree& tree)
{
    const TaskInfo& info = task.m_TaskInfo;
    m_SliceParams = tree;
    m_SliceParams.SetDoubleValue("Slice Thick", static_cast<double>(info.fLayerThickness));
    for (const char* szName : kTaskWidthItems)
        m_SliceParams.SetDoubleValue(szName, static_cast<double>(info.fProfileWidth));
    for (const char* szName : kNozzleItems)
        SetNozzleItem(m_SliceParams, szName, static_cast<double>(info.fNozzleDiameter));
    m_PathParams = m_SliceParams;

    // One tree per layer number, keyed by the exact height of the first scan
    // layer of the number; a number below the current one (out of order)
    // gets none.
    int nCurrent = -1;
    auto current = m_LayerPathParams.end();
    for (const CScanLayer* scanLayer : task.m_ScanModel.m_LayerList)
    {
        const int nLayer = scanLayer->GetLayerNumber();
        if (nLayer < nCurrent)
            continue;
        if (nLayer > nCurrent)
        {
            current = m_LayerPathParams
                          .insert_or_assign(static_cast<double>(scanLayer->m_fZ), m_PathParams)
                          .first;
            nCurrent = nLayer;
        }
        if (!(scanLayer->m_nFlags & kLayerFlagPause))
            continue;
        if (current == m_LayerPathParams.end())
        {
            HvReportAssertion("m_LayerPathParams.find(dMaxHeight) != m_LayerPathParams.end()",
                              __FILE__, __LINE__);
            continue;
        }
        current->second.SetIntValue(kLayerPause, 1);
    }
}

void DPU::ApplyTask(const CPrintTask& task, const CParamTree& tree)
{
    KeepTaskInfo(task);
    SetLayerPathParamsFromTask(task, tree);
}

int DPU::CopyTaskFrom(const DPU* pSrcDpu, const std::string& strSource,
                      const TaskPlacement* pPlacement, const CParamTree& tree)
{
    if (!pSrcDpu)
    {
        HvReportAssertion("srcDpu && \"srcDpu is null\"", __FILE__, __LINE__);
        return kTaskFileRefused;
    }
    const std::shared_ptr<CPrintTask> source = pSrcDpu->FindPrintTask(strSource);
    if (!source)
        return kTaskFileRefused;
    auto task = std::make_shared<CPrintTask>();
    task->CopyFrom(*source);
    if (pPlacement)
    {
        float placement[9];
        PlacementToFloats(*pPlacement, placement);
        TransformLayerList(task->m_ScanModel.m_LayerList, placement);
        TransformLayerList(task->m_AuxiModel.m_LayerList, placement);
    }
    m_TaskData[strSource] = task;
    ApplyTask(*task, tree);
    return kTaskFileOk;
}

int DPU::SimulateTaskFile(const std::u16string& strPath)
{
    CPrintTask task;
    task.m_nKeepFile = 1;
    if (task.LoadFile(strPath, 0) != kTaskLoadOk)
    {
        HvReportAssertion("0 && \"Can't read task file for simulate!\"", __FILE__, __LINE__);
        return kTaskFileRefused;
    }
    HVPrint config;
    FillPrintConfig(config, m_SliceParams);
    CJobMaker maker;
    maker.SetPrinterConfig(config);
    PrintTaskList tasks{&task};
    CPrintJob job;
    const int nResult = maker.MakeJob(tasks, &job);
    // A raft task the job maker appended is ours to delete.
    const bool bAddRaft = tasks.size() > 1;
    if (nResult == kJobOk)
    {
        job.CreatePrintJob(config);
        job.EstimateProgramTime(config);
        const std::map<int, double>& simuTimeMap = job.m_LayerTimeMap;
        // The raft's layers come first in the job and have no entry of the
        // engine's own.
        auto simu = simuTimeMap.begin();
        if (bAddRaft && simu != simuTimeMap.end())
            ++simu;
        const size_t nSimu = simuTimeMap.size() - (bAddRaft && !simuTimeMap.empty() ? 1 : 0);
        if (!(m_EstTimeMap.empty() || m_EstTimeMap.size() >= nSimu))
            HvReportAssertion(
                "m_EstTimeMap.empty() || m_EstTimeMap.size() >= (simuTimeMap.size() - bAddRaft)",
                __FILE__, __LINE__);
        const bool bLayerOverlap = m_EstTimeMap.size() > nSimu;
        for (auto est = m_EstTimeMap.begin();
             est != m_EstTimeMap.end() && simu != simuTimeMap.end(); ++est, ++simu)
        {
            const int nLayerID1 = est->first;
            const int nLayerID2 = simu->first;
            if (!(bLayerOverlap || nLayerID1 == 0 || nLayerID2 == 0 || nLayerID1 == nLayerID2))
                HvReportAssertion(
                    "bLayerOverlap || nLayerID1==0 || nLayerID2==0 || nLayerID1==nLayerID2",
                    __FILE__, __LINE__);
        }
    }
    job.ClearTasks(false);
    if (bAddRaft)
    {
        for (auto it = std::next(tasks.begin()); it != tasks.end(); ++it)
            delete *it;
    }
    return nResult;
}
