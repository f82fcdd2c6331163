// The steps, jobs and per-layer operations of the region, path, support and
// raft stages that are not built yet. Each leaves the layer data as step 1
// made them and reports success, so that a build runs through.

#include "engine/dpu.h"

int DPU::PrepareLevelMeshes()
{
    return 0;
}

int DPU::GenerateSupports()
{
    return 0;
}

int DPU::AssembleScanPath()
{
    return 0;
}

int DPU::BuildRaft()
{
    return 0;
}

int DPU::BuildAllSupport()
{
    return 0;
}

int DPU::CollectSupportBodies()
{
    return 0;
}

void DPU::SliceModelJob() {}
void DPU::SliceLevelJob() {}
void DPU::SliceSupportTopJob() {}
void DPU::SliceLevelFill100Job() {}
void DPU::SliceSupportBuilderJob() {}
void DPU::SliceSubModelFillJob() {}
void DPU::SliceAdditionJob() {}
void DPU::SliceAdditionLevelJob() {}

int DPU::ProfileRegion(size_t)
{
    return 0;
}

int DPU::HatchRegion(size_t)
{
    return 0;
}

int DPU::SupTopRegion(size_t)
{
    return 0;
}

int DPU::SupBodyRegion(size_t)
{
    return 0;
}

int DPU::SupportPath(size_t)
{
    return 0;
}

int DPU::SupportPath_V3(size_t)
{
    return 0;
}
