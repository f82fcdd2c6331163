// The build pipeline: the step lists by algorithm version, the run of the
// steps with done bits, skip mask, progress and cancel, and the small steps
// that belong to no stage of their own.

#include <functional>
#include <iostream>
#include <mutex>

#include "engine/dpu.h"

namespace
{
constexpr double kPi = 3.141592653589793;

// The first and the last step whose sub-model meshes must be inside out:
// the layer data are made, the level solids and supports built and the
// meshes sliced.
constexpr unsigned kFirstReversedStep = 1;
constexpr unsigned kLastReversedStep = 4;

// Turns the Subtract sub-models back on every way out of a build.
class SubtractRestorer
{
public:
    explicit SubtractRestorer(std::function<void()> restore) : m_Restore(std::move(restore)) {}
    ~SubtractRestorer() { m_Restore(); }
    SubtractRestorer(const SubtractRestorer&) = delete;
    SubtractRestorer& operator=(const SubtractRestorer&) = delete;

private:
    std::function<void()> m_Restore;
};
}  // namespace

std::mutex& DPU::BuildMutex()
{
    static std::mutex s_Mutex;
    return s_Mutex;
}

std::vector<DPU::BuildStep> DPU::GetBuildSteps(int nAlgVer)
{
    switch (nAlgVer)
    {
        case 1:
            return {&DPU::BeginSteps,
                    &DPU::InitLayerData,
                    &DPU::SplitSurfacesByAngle,
                    &DPU::EmptyStep,
                    &DPU::Slice,
                    &DPU::RunProfileRegions,
                    &DPU::RunHatchRegions,
                    &DPU::BuildSupportRegions,
                    &DPU::AssembleScanPath,
                    &DPU::BuildRaft,
                    &DPU::FinishLayers,
                    &DPU::EndSteps};
        case 2:
        case 3:
            return {&DPU::BeginSteps,
                    &DPU::InitLayerData,
                    &DPU::PrepareLevelMeshes,
                    &DPU::GenerateSupports,
                    &DPU::Slice_V2,
                    &DPU::RunProfileRegions,
                    &DPU::RunHatchRegions,
                    nAlgVer == 2 ? &DPU::BuildSupportRegions : &DPU::BuildSupportRegions_V3,
                    &DPU::AssembleScanPath,
                    &DPU::BuildRaft,
                    &DPU::FinishLayers,
                    &DPU::EndSteps};
        default:
            // clang-format off
            HV_ASSERT(0 && "Error of Algorithm");
            // clang-format on
            return {&DPU::BeginSteps, &DPU::EndSteps};
    }
}

int DPU::BuildModelPath(int nAlgVer, int nLastStep, unsigned nSkipMask)
{
    std::lock_guard<std::mutex> lock(BuildMutex());
    SubtractRestorer restorer([this]() { RestoreSubtractMeshes(); });

    // A build that starts from step 0 takes its own version; one that goes
    // on behind done steps must keep the version those steps ran with.
    if (m_DoneSteps == 0 || m_AlgVer == 0)
    {
        m_AlgVer = nAlgVer;
    }
    else if (m_AlgVer != nAlgVer)
    {
        // clang-format off
        HV_ASSERT(nAlgVer==m_AlgVer && "algorithms are different");
        // clang-format on
        m_AlgVer = nAlgVer;
    }
    m_nLastStep = nLastStep;

    if (!m_Mesh || m_LayerPathParams.empty() || m_PathParams.m_Root.empty())
    {
        std::cout << "BuildModelPath"
                  << "() Error:" << kBuildNotPrepared << "   "
                  << "The parameters or entities are not set!" << std::endl;
        return kBuildNotPrepared;
    }

    const std::vector<BuildStep> buildFuncVec = GetBuildSteps(nAlgVer);
    const bool bVersionSteps = buildFuncVec.size() == kPipelineSteps;
    int result = 0;
    for (unsigned i = 0; i <= static_cast<unsigned>(m_nLastStep); ++i)
    {
        // clang-format off
        HV_ASSERT(i<buildFuncVec.size());
        // clang-format on
        if (i >= buildFuncVec.size())
            break;
        const uint32_t bit = 1u << i;
        if ((m_DoneSteps & bit) || (nSkipMask & bit))
            continue;
        // A resumed build that slices again needs the meshes inside out even
        // when step 1 ran in an earlier call.
        if (bVersionSteps && i >= kFirstReversedStep && i <= kLastReversedStep)
            ReverseSubtractMeshes();

        result = (this->*buildFuncVec[i])();
        m_DoneSteps |= bit;
        if (result < 0)
            return result;

        m_dProgress = static_cast<double>(i + 1) / (static_cast<double>(m_nLastStep) + 1.0);
        if (m_pProgress)
            m_pProgress->store(m_dProgressFrom + m_dProgress * (m_dProgressTo - m_dProgressFrom));
        if (IsCancelled())
            return kBuildCancelled;
    }
    return result;
}

bool DPU::IsStepPending(int nStep) const
{
    if (nStep > m_nLastStep || nStep < 0 || nStep >= 32)
        return false;
    const uint32_t bit = 1u << nStep;
    if (m_DoneSteps & bit)
        return false;
    return (m_ExcludedSteps & bit) == 0;
}

int DPU::SplitSurfacesByAngle()
{
    m_TopSurfaces.clear();
    m_BottomSurfaces.clear();
    m_SupportSurfaces.clear();
    HV_ASSERT(m_Mesh);
    if (!m_Mesh)
        return 0;
    if (m_SliceBlock.m_nLevelEnable != 0)
    {
        const double a = m_SliceBlock.m_dLevelAngle * kPi / 180;
        m_Mesh->SplitBySlope(a, m_TopSurfaces);
        m_Mesh->SplitBySlope(-a, m_BottomSurfaces);
    }
    if (m_SliceBlock.m_nSupportEnable != 0)
        m_Mesh->SplitBySlope(-(m_SliceBlock.m_dSupportAngle * kPi / 180), m_SupportSurfaces);
    return 0;
}

int DPU::FinishLayers()
{
    // The topology of a path layer holds its profile rings and infill
    // (flags 1 and 2).
    constexpr int kTopologyMask = 3;
    const auto scanPath = m_LayerData.find(LMN_ScanPath);
    if (scanPath != m_LayerData.end())
    {
        CLayers& layers = scanPath->second;
        for (CLayer& layer : layers)
            layer.UpdateInfo();
        for (CLayer& layer : layers)
            layer.BuildTopology(layer.m_Topology, kTopologyMask);
        for (CLayer& layer : layers)
        {
            const double dHeight = layer.m_dHeight;
            const auto params = m_LayerPathParams.find(dHeight);
            HV_ASSERT(m_LayerPathParams.find(dHeight) != m_LayerPathParams.end());
            // A layer that no plan entry describes keeps the plan's minimum
            // thickness rather than the tree default of a metre.
            layer.m_dThickness = params != m_LayerPathParams.end()
                                     ? params->second.GetDoubleValue("Layer Thick", 1000)
                                     : m_SliceBlock.m_dSliceThick;
        }
    }
    RestoreSubtractMeshes();
    return 0;
}
