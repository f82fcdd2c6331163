#include "engine/dpu.h"

#include <algorithm>

#include "engine/EngineThreads.h"
#include "engine/regionops.h"

namespace
{
// The base names of the entries that every addition mesh type gets, in
// their order.
const std::string* const kAdditionBases[] = {
    &LMN_Sliced,
    &LMN_Preprocess,
    &LMN_Outer,
    &LMN_Profiles,
    &LMN_Hatch,
    &LMN_Hatch_AllRegion,
    &LMN_Hatch_LevelRegion,
    &LMN_Hatch_SemiRegion,
    &LMN_Hatch_SparseRegion,
};

constexpr int kAdditionTypes[] = {SMT_Separate, SMT_Extruder2, SMT_Support};
}  // namespace

std::string AdditionLayers(const std::string& strBase, int nType)
{
    return strBase + std::to_string(nType);
}

std::string LayerDataName(const std::string& strBase, int nType)
{
    return nType < 0 ? strBase : AdditionLayers(strBase, nType);
}

DPU::DPU() : m_nThreads(DefaultLayerThreadCount()) {}

DPU::DPU(const DPU& other) : DPU()
{
    *this = other;
}

DPU& DPU::operator=(const DPU& other)
{
    HV_ASSERT(this != &other);
    if (this == &other)
        return *this;
    m_nVersion = other.m_nVersion;
    m_nThreads = other.m_nThreads;
    m_Logs = other.m_Logs;
    m_Warnings = other.m_Warnings;
    m_AlgVer = other.m_AlgVer;
    m_DoneSteps = other.m_DoneSteps;
    m_nLastStep = other.m_nLastStep;
    m_ExcludedSteps = other.m_ExcludedSteps;
    m_Mesh = other.m_Mesh;
    m_AdditionMeshes = other.m_AdditionMeshes;
    m_SupBuilder = other.m_SupBuilder;
    m_SubSupBuilder = other.m_SubSupBuilder;
    m_TopSurfaces = other.m_TopSurfaces;
    m_BottomSurfaces = other.m_BottomSurfaces;
    m_SupportSurfaces = other.m_SupportSurfaces;
    m_SubModels = other.m_SubModels;
    m_LevelMeshes = other.m_LevelMeshes;
    m_LayerData = other.m_LayerData;
    m_TaskData = other.m_TaskData;
    m_SliceParams = other.m_SliceParams;
    m_PathParams = other.m_PathParams;
    m_LayerPathParams = other.m_LayerPathParams;
    m_PathLayers = other.m_PathLayers;
    m_ModelPathLayers = other.m_ModelPathLayers;
    m_AuxiLayers = other.m_AuxiLayers;
    m_IndexMap = other.m_IndexMap;
    m_EstTimeMap = other.m_EstTimeMap;
    m_LayerTaskInfo = other.m_LayerTaskInfo;
    m_HeightCache = other.m_HeightCache;
    m_HeightCacheTask = other.m_HeightCacheTask;
    m_SliceBlock = other.m_SliceBlock;
    m_pCancel = other.m_pCancel;
    m_pProgress = other.m_pProgress;
    m_dProgressFrom = other.m_dProgressFrom;
    m_dProgressTo = other.m_dProgressTo;
    m_dProgress = other.m_dProgress;
    m_dTolerance = other.m_dTolerance;
    m_bSubtractReversed = other.m_bSubtractReversed;
    RelinkSubSupports(other);
    return *this;
}

DPU::~DPU()
{
    Clear(255);
}

void DPU::RelinkSubSupports(const DPU& source)
{
    for (CSupportBuilder& builder : m_SubSupBuilder)
    {
        auto copied = m_SubModels.begin();
        for (auto original = source.m_SubModels.begin(); original != source.m_SubModels.end();
             ++original, ++copied)
        {
            if (builder.m_Mesh == &original->mesh)
            {
                builder.Rebind(&copied->mesh);
                break;
            }
        }
    }
}

void DPU::Clear(unsigned flags)
{
    if (flags & 1)
        m_Mesh = nullptr;
    if (flags & 2)
    {
        m_LayerPathParams.clear();
        m_PathParams = CParamTree();
        m_SliceParams = CParamTree();
    }
    if (flags & 4)
        m_LayerData.clear();
    if (flags & 8)
        m_SupBuilder.Clear();
    if (flags & 16)
        m_SubSupBuilder.clear();
    if (flags & 32)
        m_DoneSteps = 0;
}

void DPU::SetThreadCount(int nThreads)
{
    m_nThreads = std::clamp(nThreads, kMinLayerThreads, kMaxLayerThreads);
}

int DPU::InitLayerData()
{
    m_LayerData.clear();
    for (const std::string* name : {&LMN_ScanPath, &LMN_SecondScanPath, &LMN_Sliced,
                                    &LMN_Preprocess, &LMN_Outer, &LMN_Profiles})
        m_LayerData.emplace(*name, CLayers());
    for (int nType : kAdditionTypes)
    {
        for (const std::string* base : kAdditionBases)
            m_LayerData.emplace(AdditionLayers(*base, nType), CLayers());
    }
    for (const std::string* name :
         {&LMN_Hatch, &LMN_Hatch_AllRegion, &LMN_Hatch_LevelRegion, &LMN_Hatch_SemiRegion,
          &LMN_Hatch_SparseRegion, &LMN_Support, &LMN_AllSupport, &LMN_Sup_TopRegion,
          &LMN_Sup_BodyRegion, &LMN_Sup_SemiRegion, &LMN_Sup_SparseRegion, &LMN_Raft})
        m_LayerData.emplace(*name, CLayers());
    // The workers only find entries: the one a region job fills besides the
    // names above exists before they start.
    m_LayerData.emplace(LMN_Hatch_Fill100Region, CLayers());

    const size_t nLayers = m_LayerPathParams.size();
    for (auto& entry : m_LayerData)
        entry.second.resize(nLayers);
    ReverseSubtractMeshes();
    return 0;
}

void DPU::ReverseSubtractMeshes()
{
    if (m_bSubtractReversed)
        return;
    for (SubModel& sub : m_SubModels)
    {
        if (sub.subType == SMT_Subtract)
            sub.mesh.ReverseFacets();
    }
    m_bSubtractReversed = true;
}

void DPU::RestoreSubtractMeshes()
{
    if (!m_bSubtractReversed)
        return;
    for (SubModel& sub : m_SubModels)
    {
        if (sub.subType == SMT_Subtract)
            sub.mesh.ReverseFacets();
    }
    m_bSubtractReversed = false;
}

bool DPU::IsCancelled() const
{
    return m_pCancel && m_pCancel->load(std::memory_order_acquire) != 0;
}

CLayers* DPU::FindLayerData(const std::string& strName)
{
    const auto entry = m_LayerData.find(strName);
    return entry == m_LayerData.end() ? nullptr : &entry->second;
}

CLayer* DPU::FindLayer(const std::string& strName, size_t nLayerIdx)
{
    return FindLayerAt(m_LayerData, strName, nLayerIdx);
}

CParamTree* DPU::FindLayerTree(double dHeight)
{
    const auto entry = m_LayerPathParams.find(dHeight);
    return entry == m_LayerPathParams.end() ? nullptr : &entry->second;
}

std::set<double> DPU::PlanHeights() const
{
    std::set<double> heights;
    for (const auto& entry : m_LayerPathParams)
        heights.insert(heights.end(), entry.first);
    return heights;
}
