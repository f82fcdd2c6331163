// The steps, jobs and per-layer operations of the region, path, support and
// raft stages that are not built yet. Each leaves the layer data as step 1
// made them and reports success, so that a build runs through.

#include "engine/dpu.h"

int DPU::GenerateSupports()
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

void DPU::SliceSupportBuilderJob() {}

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
