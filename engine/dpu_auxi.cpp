// The auxiliary model of a two-extruder task: one scan layer of "part"
// paths and one of "support" paths, which the printer lays beside the model
// whenever it switches nozzles, and the time of one switch charged to every
// layer on which both nozzles still print.

#include <algorithm>

#include "PathPlan/PrintJob.h"
#include "engine/contourpath.h"
#include "engine/dpu.h"
#include "engine/pathtables.h"
#include "engine/scanlayers.h"
#include "engine/taskinfo.h"

namespace
{
// Contour IDs up to this one are the auxiliary model's part, the others its
// support.
constexpr int kAuxiPartMaxID = 999;
// The switch time: five switches there and one back are simulated, the last
// there and the one back counted half each, plus a second of settling.
constexpr int kSwitchRuns = 5;
constexpr float kSwitchShare = 0.5f;
constexpr double kSwitchSettle = 1.0;
// The limit of the switch time when no extruder produced a layer.
constexpr int kNoExtruderLimit = 10000000;

bool HasFirstPoint(const std::vector<CContour*>& group)
{
    return !group.empty() && group.front() && !group.front()->empty();
}
}  // namespace

void DPU::BuildAuxiModel(CPrintTask& task, CLayers& auxiLayers)
{
    if (auxiLayers.empty() || m_LayerPathParams.empty())
        return;
    const double dLowest = m_LayerPathParams.begin()->first;
    CParamTree& T = m_LayerPathParams.begin()->second;
    bool bExactlyOne = false;
    int nFirst = 0;
    const std::vector<int> used = GetUsedExtruders(T, bExactlyOne, nFirst);
    if (used.size() != 2)
        return;

    CLayer M = auxiLayers[auxiLayers.size() / 2];
    const int nProfileID = T.GetIntValue("Profile ID", 100);
    const int nInfillID = T.GetIntValue("Infill ID", 1200);
    std::vector<CContour*> contours0;
    std::vector<CContour*> contours1;
    for (CContour& c : M.m_Contours)
    {
        if (c.m_nContourID <= kAuxiPartMaxID)
        {
            c.m_nContourFlag = CONTOUR_PROFILE;
            c.m_nContourID = nProfileID;
            contours0.push_back(&c);
        }
        else
        {
            c.m_nContourFlag = CONTOUR_INFILL;
            c.m_nContourID = nInfillID;
            contours1.push_back(&c);
        }
    }
    // clang-format off
    HV_ASSERT(!contours0.empty() && !contours0.front()->empty() && "None part path in auxi task model");
    HV_ASSERT(!contours1.empty() && !contours1.front()->empty() && "None support path in auxi task model");
    // clang-format on
    // Half a switch model would print one nozzle's material on air.
    if (!HasFirstPoint(contours0) || !HasFirstPoint(contours1))
        return;

    std::vector<ScriptLines> switchCodes;
    GetSwitchCodes(T, switchCodes);
    const ExtruderMap m = BuildExtruderMap(T);
    int nPart = used[0];
    int nSupport = used[1];
    const auto profile = m.find(nProfileID);
    if (profile != m.end() && profile->second != used[0])
    {
        nPart = profile->second;
        nSupport = used[0];
    }

    HV_ASSERT(task.m_AuxiModel.m_LayerList.empty());
    auto* scanLayer0 = new CScanLayer();
    auto* scanLayer1 = new CScanLayer();
    CScanLayer* S0 = scanLayer0;
    CScanLayer* S1 = scanLayer1;
    task.m_AuxiModel.m_LayerList.push_back(S0);
    task.m_AuxiModel.m_LayerList.push_back(S1);
    const auto fHeight = static_cast<float>(dLowest);
    for (const auto& [S, nExtruder] : {std::pair{S0, nPart}, std::pair{S1, nSupport}})
    {
        S->m_nMaterial = nExtruder;
        S->m_nExtruder = nExtruder;
        S->m_SwitchScript = switchCodes[static_cast<size_t>(nExtruder)];
        S->m_fZ = fHeight;
    }
    ClipperLib::IntPoint prevPos = contours0.front()->front();
    BuildLayerPaths(contours0, *S0, T, prevPos, 0);
    prevPos = contours1.front()->front();
    BuildLayerPaths(contours1, *S1, T, prevPos, 0);
    HV_ASSERT(!scanLayer0->GetPathList()->empty());
    HV_ASSERT(!scanLayer1->GetPathList()->empty());

    CPrintJob job;
    job.SetMainTask(&task);
    HVPrint config;
    FillPrintConfig(config, T);
    for (int k = 0; k < kSwitchRuns; ++k)
    {
        if (k > 0)
            job.m_TaskInfo.fPrintTime = 0.0f;
        job.SwitchNozzle(0, 1, nullptr, config, 0);
        job.m_Commands.Reset(0, 0);
    }
    job.SwitchNozzle(1, 0, nullptr, config, 0);
    job.m_Commands.Reset(0, 0);
    const double p = static_cast<double>(kSwitchShare * job.m_TaskInfo.fPrintTime) + kSwitchSettle;

    int nLimit = kNoExtruderLimit;
    if (!m_IndexMap.empty())
    {
        nLimit = std::min_element(m_IndexMap.begin(), m_IndexMap.end(),
                                  [](const auto& a, const auto& b) { return a.second < b.second; })
                     ->second;
    }
    int nLastCounted = -1;
    int nCount = 0;
    for (CScanLayer* layer : task.m_ScanModel.m_LayerList)
    {
        const int nNumber = layer->GetLayerNumber();
        if (nNumber > nLimit)
            break;
        if (nNumber <= nLastCounted)
            continue;
        layer->m_fPrintTime = static_cast<float>(layer->m_fPrintTime + p);
        m_EstTimeMap[nNumber] += p;
        nLastCounted = nNumber;
        ++nCount;
    }
    task.m_TaskInfo.fPrintTime = static_cast<float>(nCount * p + task.m_TaskInfo.fPrintTime);
}
