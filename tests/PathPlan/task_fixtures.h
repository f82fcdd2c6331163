#pragma once

// Small print tasks made in code for the task and layer tests.

#include <memory>
#include <string>

#include "PathPlan/PathPlan.h"

struct TaskShape
{
    int nLayers = 2;
    int nPaths = 2;
    int nPoints = 3;
    int nAuxiLayers = 1;
};

// A task with a valid header (one material), scripts on the task, its
// layers and paths, and points that vary in every field. Path 0 of every
// layer has all its x values equal.
std::unique_ptr<CPrintTask> MakeTask(const TaskShape& shape = TaskShape());

// One in-memory layer at height z with nPaths paths of nPoints points.
CScanLayer* MakeLayer(float z, int nLayerNumber, int nPaths, int nPoints);

// Saves the task (binary) to a path in the given version and returns the
// result of SaveFile.
int SaveTask(CPrintTask& task, const std::string& strPath, int nVersion = kTaskFileVersion);
// Loads a task file into a new task; null when LoadFile does not return 1.
std::unique_ptr<CPrintTask> LoadTask(const std::string& strPath, bool bKeepFile = false,
                                     int infoOnly = 0);

// Offsets in a task file made by MakeTask (no serial numbers, one model
// code, one material).
constexpr size_t kOffsetVersion = 0;
constexpr size_t kOffsetTaskName = 4;
constexpr size_t kOffsetLayerCount = 152;
constexpr size_t kOffsetLayerThickness = 156;
constexpr size_t kOffsetNozzleDiameter = 172;
constexpr size_t kOffsetSerialCount = 200;
constexpr size_t kOffsetModelCount = 204;
constexpr size_t kOffsetMaterialCount = 212;
constexpr size_t kOffsetFirstMaterial = 216;
// End of the task information and of the print parameters, by version.
size_t TaskInfoEnd(int nVersion);
size_t PrintParamsEnd(int nVersion);

// Overwrites 4 little-endian bytes of a file image.
void PatchI32(std::string& strBytes, size_t nOffset, int32_t nValue);
void PatchF32(std::string& strBytes, size_t nOffset, float fValue);
