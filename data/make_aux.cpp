// Writes the auxiliary model of two-extruder tasks, "standard1.aux": a
// small task file whose middle layer the engine lays beside the model at
// every nozzle switch, so that each nozzle primes on a ring of its own
// before it prints the model again.
//
//   hv_make_aux OUTPUT.aux
//
// Five layers of 0.2 mm, each holding a 10 mm square ring that the part
// nozzle prints (contour ID 100) and, 2 mm beside it, one that the support
// nozzle prints (ID 1200). Layers and paths name extruder 0 and material 0,
// the one entry of each table of the header: the view draws a path with its
// extruder's nozzle offset and reports one that has none. The file is
// written with the program's own task writer, which replaces the output only
// once it is whole.

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "PathPlan/PrintTask.h"
#include "foundation/widepath.h"

namespace
{
constexpr int kLayers = 5;
constexpr float kThickness = 0.2f;
constexpr float kNozzle = 0.4f;
constexpr float kLineWidth = 0.45f;
constexpr float kSide = 10.0f;
constexpr float kGap = 2.0f;
// The IDs of the part and the support ring; the engine takes IDs up to 999
// as the part.
constexpr int kPartID = 100;
constexpr int kSupportID = 1200;
// Extrusion per mm of path: the engine's factor of 10 per mm² of a 0.45 mm
// line of 0.2 mm at the nominal filament diameter.
constexpr float kFlow = 10.0f * kLineWidth * kThickness;
constexpr int32_t kEngineTaskMarker = 1193046;
constexpr int kTaskVersion = 104;
constexpr int kPathFirstRing = 0x1;
// The index of the one nozzle offset and the one material record.
constexpr int kExtruder = 0;

CScanPath* MakeRing(int nID, float x0, float y0, float z)
{
    auto* path = new CScanPath;
    path->m_nPathID = nID;
    path->m_nPathFlag = kPathFirstRing;
    path->m_nMaterial = kExtruder;
    path->m_nExtruder = kExtruder;
    path->m_fZ = z;
    path->m_fSpeed = 30.0f;
    path->m_fAcc = 1000.0f;
    path->m_nTemperature = 210;
    const float corners[5][2] = {
        {x0, y0}, {x0 + kSide, y0}, {x0 + kSide, y0 + kSide}, {x0, y0 + kSide}, {x0, y0}};
    for (int i = 0; i < 5; ++i)
        path->m_vecList.emplace_back(corners[i][0], corners[i][1], z, i == 0 ? 0.0f : kFlow * kSide,
                                     0.0f, 0);
    return path;
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: hv_make_aux OUTPUT.aux" << std::endl;
        return 2;
    }
    CPrintTask task;
    TaskInfo& info = task.m_TaskInfo;
    std::strcpy(info.szTaskName, "standard1");
    info.nMarker = kEngineTaskMarker;
    info.nTaskFlags = kTaskFlagNoRaft;
    info.nLayerCount = kLayers;
    info.fLayerThickness = kThickness;
    info.fProfileWidth = kLineWidth;
    info.fNozzleDiameter = kNozzle;
    MaterialRecord mat;
    std::strcpy(mat.szName, "PLA");
    info.Mats.push_back(mat);
    info.MatUsage.push_back(0.0f);
    info.NozzleOffset.push_back(NozzleOffsetRecord());
    for (int n = 1; n <= kLayers; ++n)
    {
        auto* layer = new CScanLayer;
        const float z = kThickness * float(n);
        layer->m_fZ = z;
        layer->m_fThickness = kThickness;
        layer->SetLayerNumber(n);
        layer->m_nMaterial = kExtruder;
        layer->m_nExtruder = kExtruder;
        layer->m_PathList.push_back(MakeRing(kPartID, 0.0f, 0.0f, z));
        layer->m_PathList.push_back(MakeRing(kSupportID, kSide + kGap, 0.0f, z));
        task.m_ScanModel.m_LayerList.push_back(layer);
    }
    if (task.SaveFile(Utf8ToWidePath(argv[1]), 0, kTaskVersion) != kTaskSaveOk)
    {
        std::cerr << argv[1] << ": cannot be written" << std::endl;
        return 1;
    }
    return 0;
}
