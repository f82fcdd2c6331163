#pragma once

// The engine's file-level operations outside a build: PATH segment files
// read as a layer model, task files merged into one, G-code converted to the
// printer's motion program, the map from printer model ID to model name and
// the box of a task. Task files loaded into an engine, copied between
// engines, and the engine's layer pauses are members of DPU (engine/dpu.h).
//
// Task and PATH files come from anywhere: every count and coordinate read
// from one is checked before it is used.

#include <array>
#include <map>
#include <string>
#include <vector>

#include "PathPlan/PrintTask.h"
#include "foundation/paramtree.h"
#include "geometry/base/boundbox3.h"
#include "geometry/base/point3.h"
#include "geometry/path.h"

// Results of the task file operations.
constexpr int kTaskFileOk = 0;
constexpr int kTaskFileRefused = -1;        // a PATH file that cannot be opened or is refused
constexpr int kTaskFileNotLoaded = -1006;   // a task file that cannot be loaded
constexpr int kTaskFileNotWritten = -1008;  // a task file that cannot be written

// A placement of a task's layers: the nine numbers m00, m10, 0, m01, m11, 0,
// X, Y, Z of a 3 x 3 matrix, applied as CScanLayer::Transform does.
using TaskPlacement = std::array<double, 9>;

// The placement in the single precision of the layers.
void PlacementToFloats(const TaskPlacement& placement, float out[9]);

// Appends one layer with one contour per block of the PATH file: its
// segments' start and end points in order, in contour units, at the height
// of the block's last start point (a block without segments takes the
// height of the last start point of an earlier block, 0 when none was read).
// A block ends after its count of segments or at a short read; the file ends
// where no further count can be read. 0, or kTaskFileRefused when the file
// cannot be opened, holds a coordinate that is not finite or beyond 1e6 mm,
// or more blocks than a task may have layers; a refused file keeps none of
// its layers.
int LoadPathFile(const std::u16string& strPath, CLayers& layers);

// Loads the task files (whole, not kept open), lifts each one's model
// layers by its origin height, merges them into one task whose first model
// layer lies at height 0, with the first task's start and end scripts, and
// writes it as a version-104 task file. kTaskFileOk, kTaskFileNotLoaded (a
// file cannot be loaded; nothing is written), the merge's code
// (PathPlan/JobCodes.h; nothing is written) or kTaskFileNotWritten (an old
// output file stays whole). The lists must have one length
// (kTaskFileNotLoaded otherwise, after a report).
int MergeTaskFiles(const std::vector<std::u16string>& taskFiles,
                   const std::vector<double>& originHeight, const std::u16string& strOutput);

// The result of CMotionProgam::ConvertGCodeFile on a converter made for the
// call: the number of G-code lines parsed, or its negative code.
int ConvertGCodeToProgram(const std::u16string& strGCode, const std::u16string& strProgram,
                          const std::array<float, 8>& axisScale, int nSetting);

// Printer model ID to model name from the tree's "Model Name" (texts) and
// "Model ID" (integers), paired by position; an ID with aliases
// (s_PrinterModelAliases) names its aliases instead of itself, and an ID
// keeps its first name. Empty when either item is missing.
std::map<int, std::string> GetPrinterModelNameMap(CParamTree& tree);

// The box of the task's model layers; the empty box when they hold no point.
_BoundBox3<_Point3<double>> GetTaskBox(const CPrintTask& task);
