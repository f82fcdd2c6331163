#include "engine/taskfiles.h"

#include <cmath>
#include <cstdio>
#include <memory>

#include "PathPlan/GCode.h"
#include "PathPlan/JobCodes.h"
#include "PathPlan/PrintJob.h"
#include "PathPlan/TaskFile.h"
#include "engine/sliceparams.h"
#include "foundation/assertreport.h"
#include "foundation/binio.h"
#include "foundation/widepath.h"
#include "geometry/layer/units.h"

namespace
{
// A PATH block: its segment count, then per segment a start and an end
// point of four floats each (x, y, z and a fourth value nobody reads).
constexpr size_t kPathCountSize = 4;
constexpr size_t kPathPointSize = 16;

struct FileCloser
{
    void operator()(FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<FILE, FileCloser>;

bool ReadExactly(FILE* file, unsigned char* pBytes, size_t nBytes)
{
    return std::fread(pBytes, 1, nBytes, file) == nBytes;
}

bool IsPathCoordinate(float v)
{
    return std::isfinite(v) && std::fabs(static_cast<double>(v)) <= kMaxCoordinate;
}

// One point record of a PATH file: false when a coordinate is refused.
bool ReadPathPoint(const unsigned char* pBytes, float& x, float& y, float& z)
{
    x = ByteReader::FromLittleEndian<float>(pBytes);
    y = ByteReader::FromLittleEndian<float>(pBytes + 4);
    z = ByteReader::FromLittleEndian<float>(pBytes + 8);
    return IsPathCoordinate(x) && IsPathCoordinate(y) && IsPathCoordinate(z);
}

ClipperLib::IntPoint ContourPoint(float x, float y)
{
    return {static_cast<ClipperLib::cInt>(static_cast<double>(x) * kUnitsPerMm),
            static_cast<ClipperLib::cInt>(static_cast<double>(y) * kUnitsPerMm)};
}

// Reads the blocks of an open PATH file into layers: false when a block is
// refused or the file holds more blocks than a task may have layers.
bool ReadPathBlocks(FILE* file, CLayers& layers, size_t nFirst)
{
    // The z of the last start point read, for the block that has none.
    double dHeight = 0.0;
    unsigned char count[kPathCountSize];
    while (ReadExactly(file, count, sizeof(count)))
    {
        if (layers.size() - nFirst >= static_cast<size_t>(kMaxLayerCount))
        {
            std::printf("LoadPathFile() The file holds more than %d blocks\n", kMaxLayerCount);
            return false;
        }
        const int32_t nSegments = ByteReader::FromLittleEndian<int32_t>(count);
        CLayer& layer = layers.emplace_back();
        CContour& contour = layer.m_Contours.emplace_back();
        // Nothing is reserved from the count: a short file ends the block.
        for (int32_t i = 0; i < nSegments; ++i)
        {
            unsigned char points[2 * kPathPointSize];
            float sx = 0.0f, sy = 0.0f, sz = 0.0f;
            float ex = 0.0f, ey = 0.0f, ez = 0.0f;
            if (!ReadExactly(file, points, kPathPointSize))
                break;
            if (!ReadPathPoint(points, sx, sy, sz))
                return false;
            dHeight = static_cast<double>(sz);
            if (!ReadExactly(file, points + kPathPointSize, kPathPointSize))
                break;
            if (!ReadPathPoint(points + kPathPointSize, ex, ey, ez))
                return false;
            contour.push_back(ContourPoint(sx, sy));
            contour.push_back(ContourPoint(ex, ey));
        }
        layer.m_dHeight = dHeight;
        contour.GetBoundBox(true);
    }
    return true;
}
}  // namespace

void PlacementToFloats(const TaskPlacement& placement, float out[9])
{
    for (size_t i = 0; i < placement.size(); ++i)
        out[i] = static_cast<float>(placement[i]);
}

int LoadPathFile(const std::u16string& strPath, CLayers& layers)
{
    FileHandle file(OpenRegularFileForRead(strPath));
    if (!file)
        return kTaskFileRefused;
    const size_t nFirst = layers.size();
    if (!ReadPathBlocks(file.get(), layers, nFirst))
    {
        std::printf("LoadPathFile() Refused the file: %s\n", WidePathToUtf8(strPath).c_str());
        layers.erase(layers.begin() + static_cast<std::ptrdiff_t>(nFirst), layers.end());
        return kTaskFileRefused;
    }
    layers.CalcBoundBox(true);
    return kTaskFileOk;
}

int MergeTaskFiles(const std::vector<std::u16string>& taskFiles,
                   const std::vector<double>& originHeight, const std::u16string& strOutput)
{
    HV_ASSERT(taskFiles.size() == originHeight.size());
    if (taskFiles.size() != originHeight.size())
        return kTaskFileNotLoaded;
    // The job owns none of its tasks; they go once the merged task is written.
    std::vector<std::unique_ptr<CPrintTask>> tasks;
    tasks.reserve(taskFiles.size());
    for (size_t i = 0; i < taskFiles.size(); ++i)
    {
        auto task = std::make_unique<CPrintTask>();
        if (task->LoadFile(taskFiles[i], 0) != kTaskLoadOk)
        {
            std::printf("MergeTaskFiles() Can't load task file: %s\n",
                        WidePathToUtf8(taskFiles[i]).c_str());
            return kTaskFileNotLoaded;
        }
        TranslateLayerList(task->m_ScanModel.m_LayerList, 0.0f, 0.0f,
                           static_cast<float>(originHeight[i]));
        tasks.push_back(std::move(task));
    }

    CPrintJob job;
    for (const std::unique_ptr<CPrintTask>& task : tasks)
        job.AddTask(task.get());
    CPrintTask merged;
    const int nMerge = job.MergeTasks(merged);
    if (nMerge != kJobOk)
        return nMerge;
    ScanLayerList& layers = merged.m_ScanModel.m_LayerList;
    if (!layers.empty())
        TranslateLayerList(layers, 0.0f, 0.0f, -layers.front()->m_fZ);
    // The first task's heat-up and end moves start and end the merged print.
    if (!tasks.empty())
    {
        merged.m_ScanModel.m_StartScript = tasks.front()->m_ScanModel.m_StartScript;
        merged.m_ScanModel.m_EndScript = tasks.front()->m_ScanModel.m_EndScript;
    }
    return merged.SaveFile(strOutput, 0, kTaskFileVersion) == kTaskSaveOk ? kTaskFileOk
                                                                          : kTaskFileNotWritten;
}

int ConvertGCodeToProgram(const std::u16string& strGCode, const std::u16string& strProgram,
                          const std::array<float, 8>& axisScale, int nSetting)
{
    CMotionProgam converter;
    return converter.ConvertGCodeFile(strGCode, strProgram, axisScale.data(), nSetting);
}

std::map<int, std::string> GetPrinterModelNameMap(CParamTree& tree)
{
    std::map<int, std::string> names;
    const CParamItem* nameItem = tree.FindItem("Model Name");
    const CParamItem* idItem = tree.FindItem("Model ID");
    if (!nameItem || !idItem)
        return names;
    HV_ASSERT(nameItem->strValues.size() == idItem->nValues.size());
    const size_t nPairs = std::min(nameItem->strValues.size(), idItem->nValues.size());
    for (size_t i = 0; i < nPairs; ++i)
    {
        const int nID = idItem->nValues[i];
        const std::string& strName = nameItem->strValues[i];
        const auto aliases = s_PrinterModelAliases.find(nID);
        if (aliases == s_PrinterModelAliases.end())
        {
            names.emplace(nID, strName);
            continue;
        }
        for (int nAlias : aliases->second)
            names.emplace(nAlias, strName);
    }
    return names;
}

_BoundBox3<_Point3<double>> GetTaskBox(const CPrintTask& task)
{
    float fMin[3];
    float fMax[3];
    GetLayerListBox(task.m_ScanModel.m_LayerList, fMin, fMax);
    _BoundBox3<_Point3<double>> box;
    // Without points the float box is empty too; its corners would span
    // everything.
    if (fMin[0] > fMax[0] || fMin[1] > fMax[1] || fMin[2] > fMax[2])
        return box;
    box.AddPoint({fMin[0], fMin[1], fMin[2]});
    box.AddPoint({fMax[0], fMax[1], fMax[2]});
    return box;
}
