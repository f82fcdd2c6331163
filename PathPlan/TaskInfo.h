#pragma once

// The task information header and the print parameter block of a print task
// (and of a print job, whose header has the same fields). The records that
// mirror a record of the task file have its size; the file is still read and
// written field by field (PathPlan/TaskFile).

#include <cstdint>
#include <vector>

// Task file version of new tasks and jobs.
constexpr int32_t kTaskFileVersion = 104;

// Task flag bits (TaskInfo::nTaskFlags), as the slicing engine sets them.
constexpr int32_t kTaskFlagNoSupport = 0x1;
constexpr int32_t kTaskFlagSupportProfile = 0x4;
constexpr int32_t kTaskFlagMultiExtruder = 0x20;   // more than one extruder is on
constexpr int32_t kTaskFlagSpecialModeShift = 12;  // bits 12 to 15: "Special Mode"
constexpr int32_t kTaskFlagNoRaft = 0x10000;
constexpr int32_t kTaskFlagAutoClose = 0x20000;
constexpr int32_t kTaskFlagPreheat = 0x40000;
constexpr int32_t kTaskFlagNozzleCountShift = 20;  // bits 20 to 23: nozzle count (0 counts as 1)

struct MaterialRecord
{
    char szName[24] = {};  // NUL-terminated, at most 23 characters
    int32_t nMaterialID = 0;
    int32_t nMaterialTemp = 0;  // °C
    int32_t nPlatformTemp = 0;  // °C
    int32_t nValue36 = 0;       // the engine writes 16777215
    float fShrinkX = 0;         // fractions (percentage / 100)
    float fShrinkY = 0;
    float fShrinkZ = 0;
    float fValue52 = 0;  // the engine writes 1.0
    float fDensity = 0;
};
static_assert(sizeof(MaterialRecord) == 60, "a material record is 60 bytes");

// Where a nozzle sits relative to the first: the print job shifts every point
// of a path by the offset of the path's extruder.
struct NozzleOffsetRecord
{
    float fX = 0;
    float fY = 0;
    float fZ = 0;
    int32_t nReserved[3] = {};  // written as zero, read by nobody
};
static_assert(sizeof(NozzleOffsetRecord) == 24, "a nozzle offset record is 24 bytes");

struct TaskInfo
{
    int32_t nVersion = kTaskFileVersion;
    char szTaskName[64] = {};  // NUL-terminated
    char szUserName[64] = {};  // NUL-terminated
    int32_t nReserved1 = 0;
    int32_t nReserved2 = 0;  // carried through; set only by the job maker's task handle
    int32_t nReserved3 = 0;
    int32_t nMarker = 0;  // a fixed value the slicing engine writes; nobody compares it
    int32_t nTaskFlags = 0;
    int32_t nLayerCount = 0;    // layers of the layer plan
    float fLayerThickness = 0;  // mm ("Slice Thick")
    float fProfileWidth = 0;    // mm ("Profile Width")
    float fExtraValue = 0;      // 0 from the engine; a job keeps its tasks' largest
    float fPrintTime = 0;       // s
    float fNozzleDiameter = 0;  // mm ("E1 Dia")
    float dSizeX[2] = {};       // minimum and maximum of the task's layers, mm
    float dSizeY[2] = {};
    float dSizeZ[2] = {};
    std::vector<int32_t> SerialNumbers;  // printers the task is bound to; empty: any printer
    std::vector<int32_t> PrinterModels;  // model codes the task was made for
    // One entry each per material (extruder); the three lists have one length.
    std::vector<MaterialRecord> Mats;
    std::vector<float> MatUsage;  // filament the task uses
    std::vector<NozzleOffsetRecord> NozzleOffset;
};

// The print parameter block, 39 four-byte fields, with the values a new task
// has. The slicing engine fills it; the print job and raft generation read it.
struct PrintParams
{
    float fE1Temp = -123.0f;  // extruder 1 temperature ("Mat Temp")
    float fE2Temp = -123.0f;
    float fPlatformTemp = -123.0f;
    float fPlatformTempFirstLayers = -123.0f;  // extra platform temperature
    float fMatSpeedRatio = 0.0f;
    float fFilamentFactor = 0.0f;  // 10 x (1.7 / "Mat Dia")²
    float fXYSpeedLimit = -10.0f;  // "Jump Speed"
    float fZSpeedLimit = -10.0f;
    float fASpeedLimit = -10.0f;  // "Retract Speed"
    float fXYAcc = -10.0f;        // "Jump Acc"
    float fZAcc = -10.0f;
    float fAAcc = -10.0f;
    float fProfileExtrude = -1.0f;
    float fInfillExtrude = -1.0f;
    float fSupportExtrude = -1.0f;
    float fProfileTempTune = -100.0f;
    float fHatchTempTune = -100.0f;
    float fSupportTempTune = -100.0f;
    float fRaftTempTune = 0.0f;
    float fBottomExtrude = -1.0f;
    float fJointLength = -1.0f;  // "Joint Size" x 0.01 x "Profile Width"
    float fRetractLength = 1000.0f;
    int32_t nReserved88 = 0;
    int32_t nReserved92 = 0;
    float fHeightBase = 0.0f;  // the slicing engine's height base; zero bits otherwise
    float fRaftThick = -1.0f;
    float fRaftWidth = -1.0f;
    int32_t nRaftLineCount[4] = {1, 1, 1, 1};  // per raft layer
    float fRaftExtrude[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float fRaftSpeed[4] = {50.0f, 50.0f, 50.0f, 50.0f};
};
static_assert(sizeof(PrintParams) == 156, "the print parameter block is 156 bytes");
