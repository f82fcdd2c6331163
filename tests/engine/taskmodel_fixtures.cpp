/*
 * Builds complete print tasks in memory, so that task-file tests need neither slicing nor a stored
 * sample. MakeTaskOf fills the header, the scripts and the material lists, then turns each
 * ScanSpec into a layer through MakeScanLayer, which in turn asks MakeRingPath for its square.
 * Paths and layers are created with new and handed on as raw pointers, first to the layer's list
 * and then to the model's; nothing here deletes them.
 */
#include "tests/engine/taskmodel_fixtures.h"

#include <cstring>
#include <filesystem>

namespace
{
// The extrusion per mm of the ring paths: a 0.4 mm line at 0.2 mm layers.
constexpr float kRingFlow = 0.08f;
}  // namespace

CScanPath* MakeRingPath(int nID, float x0, float y0, float fSide, float z, int nExtruder)
{
    auto* path = new CScanPath;
    path->m_nPathID = nID;
    path->m_nPathFlag = 0x1;
    path->m_fZ = z;
    path->m_fSpeed = 40.0f;
    path->m_fAcc = 1000.0f;
    path->m_nMaterial = nExtruder;
    path->m_nExtruder = nExtruder;
    path->m_nTemperature = 210;
    // Five points close the square: the last repeats the first, so the fourth side is drawn too.
    const float corners[5][2] = {
        {x0, y0}, {x0 + fSide, y0}, {x0 + fSide, y0 + fSide}, {x0, y0 + fSide}, {x0, y0}};
    for (int i = 0; i < 5; ++i)
    {
        // Each later point carries the amount for the side that ends there, 0.08 * 10 = 0.8 for a
        // side of 10. No side ends at the first point, so it gets a fixed value instead.
        ScanPoint p(corners[i][0], corners[i][1], z, i == 0 ? 1.001f : kRingFlow * fSide, 0.0f, 0);
        path->m_vecList.push_back(p);
    }
    return path;
}

CScanLayer* MakeScanLayer(const ScanSpec& spec)
{
    auto* layer = new CScanLayer;
    layer->m_fZ = spec.fZ;
    layer->m_nMaterial = spec.nExtruder;
    layer->m_nExtruder = spec.nExtruder;
    layer->SetLayerNumber(spec.nNumber);
    if (spec.bPause)
        layer->m_nFlags |= kLayerFlagPause;
    // Stays 0.2 whatever the heights are, so specs may leave gaps between layers or repeat a
    // height.
    layer->m_fThickness = 0.2f;
    // The layer number doubles as the x of the corner, which makes layers distinguishable by
    // position: number 3 spans x from 3 to 13.
    layer->m_PathList.push_back(
        MakeRingPath(100, float(spec.nNumber), 0.0f, 10.0f, spec.fZ, spec.nExtruder));
    return layer;
}

std::unique_ptr<CPrintTask> MakeTaskOf(const std::vector<ScanSpec>& model,
                                       const std::vector<ScanSpec>& auxi, int nOffsets)
{
    auto task = std::make_unique<CPrintTask>();
    TaskInfo& info = task->m_TaskInfo;
    std::strcpy(info.szTaskName, "rings");
    info.nMarker = 1193046;
    info.nTaskFlags = 0x10000 | 0x100000;
    // Counts the model layers only, not the auxiliary ones, and gives 1 for a task without model
    // layers.
    info.nLayerCount = model.empty() ? 1 : int32_t(model.size());
    info.fLayerThickness = 0.2f;
    info.fProfileWidth = 0.45f;
    info.fNozzleDiameter = 0.4f;
    info.PrinterModels = {10110};
    // Adds a material, a usage and an offset per pass, so the three lists have equal length. With
    // nOffsets at 0 they all stay empty.
    for (int i = 0; i < nOffsets; ++i)
    {
        MaterialRecord mat;
        std::strcpy(mat.szName, "PLA");
        mat.nMaterialID = 66024;
        mat.nMaterialTemp = 210;
        mat.nPlatformTemp = 50;
        mat.fValue52 = 1.0f;
        mat.fDensity = 1.24f;
        info.Mats.push_back(mat);
        info.MatUsage.push_back(0.0f);
        NozzleOffsetRecord offset;
        // For i = 2 the offset is (20, 40, 0). The records differ from one another, so a mixed-up
        // order shows.
        offset.fX = i == 0 ? 0.5f : 10.0f * float(i);
        offset.fY = i == 0 ? -0.25f : 20.0f * float(i);
        offset.fZ = i == 0 ? 0.1f : 0.0f;
        info.NozzleOffset.push_back(offset);
    }
    task->m_PrintParams.fE1Temp = 210.0f;
    task->m_ScanModel.m_StartScript = {"M104 S210", "G28"};
    task->m_ScanModel.m_EndScript = {"M84"};
    // Layers keep the order of the specs; negative or repeated numbers are passed through, as the
    // height tests need.
    for (const ScanSpec& spec : model)
        task->m_ScanModel.m_LayerList.push_back(MakeScanLayer(spec));
    for (const ScanSpec& spec : auxi)
        task->m_AuxiModel.m_LayerList.push_back(MakeScanLayer(spec));
    return task;
}

std::string ShippedDataFile(const std::string& strName)
{
    // Builds the path from the program's own folder, without checking that the file exists.
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe");
    return (exe.parent_path() / "Data" / strName).string();
}
