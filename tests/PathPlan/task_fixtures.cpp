/*
 * Builds print tasks with predictable contents, saves and loads them, and finds and changes bytes
 * in a saved file. MakeTask fills the header and calls MakeLayer for the model and auxiliary
 * layers. SaveTask and LoadTask take that task to disk and back. The offset functions then tell a
 * test where a block of the saved bytes ends, and the Patch functions overwrite a value there. The
 * values follow from the indices alone, so equal shapes give equal tasks.
 */
#include "tests/PathPlan/task_fixtures.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "PathPlan/TaskFile.h"
#include "foundation/binio.h"
#include "foundation/widepath.h"

namespace
{
// Loop types as the slicing engine writes them: every path has a kind bit
// (0x1 first ring, 0x2 inner ring, 0x4 fill, 0x8 support), which the layer
// view needs to turn a path back into a contour. Odd paths are long paths
// (0x4 and 0x8), which the G-code output cuts into pieces.
constexpr int32_t kFirstRingLoop = 0x1;
}  // namespace

CScanLayer* MakeLayer(float z, int nLayerNumber, int nPaths, int nPoints)
{
    auto* layer = new CScanLayer;
    layer->m_fZ = z;
    layer->m_nMaterial = 0;
    layer->m_nExtruder = 0;
    layer->SetLayerNumber(nLayerNumber);
    layer->m_fPrintTime = 1.5f * float(nLayerNumber);
    layer->m_fMaterialUsage = 0.25f * float(nLayerNumber);
    // One script line is empty, so code that writes and reads scripts has to keep empty lines as
    // well.
    layer->m_StartScript = {"G1 F" + std::to_string(nLayerNumber), ""};
    layer->m_EndScript = {";end"};
    for (int j = 0; j < nPaths; ++j)
    {
        auto* path = new CScanPath;
        path->m_nPathID = 10 + j;
        path->m_nPathFlag = j % 2 ? kPathFlagLong : kFirstRingLoop;
        path->m_fZ = z;
        path->m_fSpeed = 40.0f + float(j);
        path->m_fAcc = 1000.0f;
        path->m_nMaterial = 0;
        path->m_nExtruder = 0;
        path->m_nTemperature = 210 + j;
        path->m_fPrintTime = 0.5f;
        path->m_fMaterialUsage = 0.125f;
        path->m_StartScript = {";path " + std::to_string(j)};
        for (int k = 0; k < nPoints; ++k)
        {
            ScanPoint p;
            // The first path keeps x at 12.5 and varies only in y. The others advance by 0.37 per
            // point, so path 1 runs 11.0, 11.37, 11.74.
            p.x() = j == 0 ? 12.5f : 10.0f + float(j) + 0.37f * float(k);
            p.y() = 20.0f + 3.0f * std::sin(0.1f * float(k + j));
            p.z() = z;
            p.a() = 0.01f * float(k) + 0.001f * float(j);
            p.speed() = 30.0f + float(k % 5);
            p.Flag() = k % 3;
            path->m_vecList.push_back(p);
        }
        layer->m_PathList.push_back(path);
    }
    return layer;
}

std::unique_ptr<CPrintTask> MakeTask(const TaskShape& shape)
{
    auto task = std::make_unique<CPrintTask>();
    TaskInfo& info = task->m_TaskInfo;
    std::strcpy(info.szTaskName, "cube");
    std::strcpy(info.szUserName, "tester");
    info.nReserved2 = 7;
    info.nMarker = 1193046;
    info.nTaskFlags = 0x10000 | (1 << 20);
    // The header names at least one layer even when the shape has none and the list stays empty.
    info.nLayerCount = std::max(1, shape.nLayers);
    info.fLayerThickness = 0.2f;
    info.fProfileWidth = 0.45f;
    info.fPrintTime = 123.5f;
    info.fNozzleDiameter = 0.4f;
    info.PrinterModels = {10110};
    MaterialRecord mat;
    std::strcpy(mat.szName, "PLA");
    mat.nMaterialID = 66024;
    mat.nMaterialTemp = 210;
    mat.nPlatformTemp = 50;
    mat.nValue36 = 16777215;
    mat.fShrinkX = 0.001f;
    mat.fValue52 = 1.0f;
    mat.fDensity = 1.24f;
    info.Mats = {mat};
    info.MatUsage = {42.5f};
    NozzleOffsetRecord offset;
    offset.fX = 0.5f;
    offset.fZ = -0.25f;
    info.NozzleOffset = {offset};
    task->m_PrintParams.fE1Temp = 210.0f;
    task->m_PrintParams.fHeightBase = 0.3f;
    task->m_PrintParams.nRaftLineCount[0] = 8;
    task->m_ScanModel.m_StartScript = {"M104 S210", "G28"};
    task->m_ScanModel.m_EndScript = {"M84"};
    for (int i = 0; i < shape.nLayers; ++i)
        task->m_ScanModel.m_LayerList.push_back(
            MakeLayer(0.2f * float(i + 1), i + 1, shape.nPaths, shape.nPoints));
    // Auxiliary layers all lie at height 0.1 with number 0 and one path. The number also makes
    // their print time and material usage 0.
    for (int i = 0; i < shape.nAuxiLayers; ++i)
        task->m_AuxiModel.m_LayerList.push_back(MakeLayer(0.1f, 0, 1, shape.nPoints));
    return task;
}

int SaveTask(CPrintTask& task, const std::string& strPath, int nVersion)
{
    return task.SaveFile(Utf8ToWidePath(strPath), 0, nVersion);
}

std::unique_ptr<CPrintTask> LoadTask(const std::string& strPath, bool bKeepFile, int infoOnly)
{
    auto task = std::make_unique<CPrintTask>();
    // Has to be set before LoadFile, which runs on this same object. Any result other than
    // kTaskLoadOk frees the task and gives null, so the caller cannot see which error it was.
    task->m_nKeepFile = bKeepFile ? 1 : 0;
    if (task->LoadFile(Utf8ToWidePath(strPath), infoOnly) != kTaskLoadOk)
        return nullptr;
    return task;
}

size_t TaskInfoEnd(int nVersion)
{
    // Counts a single material, as MakeTask makes it; a task with a second one does not fit this
    // offset. Files from kFirstScriptVersion on also hold a nozzle offset record here.
    const size_t nMaterial =
        kMaterialRecordSize + 4 + (nVersion >= kFirstScriptVersion ? kNozzleOffsetRecordSize : 0);
    return kOffsetFirstMaterial + nMaterial;
}

size_t PrintParamsEnd(int nVersion)
{
    // The print parameters follow the task info directly, so their end moves with the version as
    // well.
    return TaskInfoEnd(nVersion) + kPrintParamsSize;
}

void PatchI32(std::string& strBytes, size_t nOffset, int32_t nValue)
{
    // Overwrites four bytes in place and leaves the length as it is, so nOffset + 4 must not go
    // past the end of the string.
    ByteWriter::ToLittleEndian(nValue, reinterpret_cast<unsigned char*>(&strBytes[nOffset]));
}

void PatchF32(std::string& strBytes, size_t nOffset, float fValue)
{
    ByteWriter::ToLittleEndian(fValue, reinterpret_cast<unsigned char*>(&strBytes[nOffset]));
}
