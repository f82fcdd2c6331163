#pragma once

// The binary print task file (".tsk"): its versions, limits, record sizes,
// the scrambling of layer and point data, and the readers and writers of its
// records. Everything is little-endian; floats are IEEE single precision.
//
// Layout: task information record, print parameter block, (v > 102) the
// start and end scripts, the model layer count and layer records, (v > 102)
// the auxiliary layer count and layer records. A layer record is (v > 102)
// three string lists, a 28-byte header and its path records; a path record
// is (v > 102) two string lists, a 44-byte header and its points: raw 24-byte
// records up to v 103, a 32-byte range record and 13-byte packed points from
// v 104 on.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "PathPlan/ScanLayer.h"
#include "PathPlan/TaskInfo.h"

// Versions: files of 101 and below are refused; from 103 on a file has
// scripts, nozzle offsets and auxiliary layers; from 104 on packed points.
constexpr int32_t kOldestTaskFileVersion = 102;
constexpr int32_t kFirstScriptVersion = 103;
constexpr int32_t kFirstPackedVersion = 104;
// From 105 on the reader also checks each in-memory layer's box against the
// task's ranges.
constexpr int32_t kFirstBoxCheckVersion = 105;

// What the reader accepts.
constexpr int kMaxPrinterListCount = 256;  // serial numbers, model codes, materials
constexpr int kMaxPathsPerLayer = 16777215;
constexpr int kMaxPointsPerPath = 16777215;
constexpr int kMaxScriptLineLength = 127;
constexpr float kMinNozzleDiameter = 0.001f;
constexpr float kMaxNozzleDiameter = 10.0f;
constexpr int kMaxLayerCount = 100000;
constexpr float kMinLayerThickness = 0.001f;
constexpr float kMaxLayerThickness = 100.0f;
// Coordinates beyond this (mm) are refused at load: no printer is a
// kilometre wide, and it keeps every scrambled or quantised value finite.
constexpr double kMaxCoordinate = 1e6;
// The writer keeps this far inside the limit, so that rounding through the
// scramble factors and the quantisation never carries a written coordinate
// past what the reader accepts.
constexpr double kWriteCoordinateMargin = 1.0;
// Point speeds a writer takes: within this, rounding in the quantisation
// cannot carry a decoded speed past the largest float.
constexpr double kMaxWritableSpeed = 1e38;

// Record sizes in the file.
constexpr size_t kTaskInfoFixedSize = 200;  // up to and including dSizeZ
constexpr size_t kMaterialRecordSize = 60;
constexpr size_t kNozzleOffsetRecordSize = 24;
constexpr size_t kPrintParamsSize = 156;
constexpr size_t kLayerHeaderSize = 28;
constexpr size_t kPathHeaderSize = 44;
constexpr size_t kRawPointSize = 24;
constexpr size_t kRangeRecordSize = 32;
constexpr size_t kPackedPointSize = 13;

// A scramble factor as the format uses it: stored as float, and its
// reciprocal computed in double and stored as float.
struct ScrambleFactor
{
    float fFactor;
    float fReciprocal;
};
// Factors A and B of a layer with nPaths paths, and the factor of the raw
// points of a path with nPoints points.
ScrambleFactor LayerFactorA(int nPaths);
ScrambleFactor LayerFactorB(int nPaths);
ScrambleFactor PointFactor(int nPoints);
// The quantisation range of packed points: a coordinate's span maps onto
// 0 to this value.
constexpr double kQuantisationRange = 65535.0;

// Whether a value can be stored so that the reader takes it back.
inline bool IsReadableCoordinate(double v)
{
    return v >= -kMaxCoordinate && v <= kMaxCoordinate;  // false for NaN
}
inline bool IsWritableCoordinate(double v)
{
    return v >= -(kMaxCoordinate - kWriteCoordinateMargin) &&
           v <= kMaxCoordinate - kWriteCoordinateMargin;
}
inline bool IsFiniteValue(float v)
{
    return std::isfinite(v);
}

// String lists: a count, then per string its length and bytes.
void WriteStringList(TaskFileWriter& file, const ScriptLines& lines);
// Empties lines once the count is read; false on a short file or a length
// outside 0 to 127.
bool ReadStringList(TaskFileReader& file, ScriptLines& lines);
bool IsWritableStringList(const ScriptLines& lines);

// The task information record. The reader returns 1, or 0 when the record
// is refused or cut short.
void WriteTaskInfoRecord(TaskFileWriter& file, const TaskInfo& info);
int ReadTaskInfoRecord(TaskFileReader& file, TaskInfo& info);
// Empty when a reader would accept the header as it stands, else why not.
std::string CheckTaskInfoWritable(const TaskInfo& info);

void WritePrintParams(TaskFileWriter& file, const PrintParams& params);
// False on a short file or a value that is not finite.
bool ReadPrintParams(TaskFileReader& file, PrintParams& params);
// Whether the reader takes the block back: every value finite.
bool ArePrintParamsWritable(const PrintParams& params);

// The process-wide largest extrusion range (largest a minus smallest a of
// one path) the packed-point writer has met; starts at 0.
float LargestExtrusionRange();
