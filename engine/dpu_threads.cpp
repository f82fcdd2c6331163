// The steps that spread their work over threads: the region-slicing jobs of
// step 4 and the per-layer operations of steps 5 to 7.

#include "engine/EngineThreads.h"
#include "engine/dpu.h"

int DPU::Slice()
{
    RunJobsOnThreads({[this]() { SliceModelJob(); }, [this]() { SliceLevelJob(); },
                      [this]() { SliceSupportTopJob(); }});
    return 0;
}

int DPU::Slice_V2()
{
    RunJobsOnThreads({[this]() { SliceModelJob(); }, [this]() { SliceLevelFill100Job(); },
                      [this]() { SliceSupportBuilderJob(); }, [this]() { SliceSubModelFillJob(); },
                      [this]() { SliceAdditionJob(); }, [this]() { SliceAdditionLevelJob(); }});
    // The level solids live only for the slicing step.
    m_LevelMeshes.clear();
    return 1;
}

void DPU::Thread_LayerFunc(LayerStep f)
{
    Thread_LayerFunc([this, f](size_t nLayerIdx) { return (this->*f)(nLayerIdx); });
}

void DPU::Thread_LayerFunc(const std::function<int(size_t)>& op)
{
    // Found, never inserted: workers of other steps may search the map.
    const auto sliced = m_LayerData.find(LMN_Sliced);
    const size_t nLayers = sliced == m_LayerData.end() ? 0 : sliced->second.size();
    RunLayerWorkers(nLayers, m_nThreads, m_pCancel, [&op](size_t i) { op(i); });
}

int DPU::RunProfileRegions()
{
    Thread_LayerFunc(&DPU::ProfileRegion);
    return 0;
}

int DPU::RunHatchRegions()
{
    Thread_LayerFunc(&DPU::HatchRegion);
    return 0;
}

int DPU::RunSupTopRegions()
{
    Thread_LayerFunc(&DPU::SupTopRegion);
    return 0;
}

int DPU::RunSupBodyRegions()
{
    Thread_LayerFunc(&DPU::SupBodyRegion);
    return 0;
}

int DPU::RunSupportPaths()
{
    Thread_LayerFunc(&DPU::SupportPath);
    return 0;
}

int DPU::RunSupportPaths_V3()
{
    Thread_LayerFunc(&DPU::SupportPath_V3);
    return 0;
}

int DPU::BuildSupportRegions()
{
    if (m_SliceBlock.m_nSupportEnable == 0)
        return 0;
    Thread_LayerFunc(&DPU::SupTopRegion);
    // Each layer's column depends on the layer above it.
    BuildAllSupport();
    Thread_LayerFunc(&DPU::SupportPath);
    return 0;
}

int DPU::BuildSupportRegions_V3()
{
    if (m_SliceBlock.m_nSupportEnable == 0)
        return 0;
    Thread_LayerFunc(&DPU::SupTopRegion);
    CollectSupportBodies();
    RunSupBodyRegions();
    Thread_LayerFunc(&DPU::SupportPath_V3);
    return 0;
}
