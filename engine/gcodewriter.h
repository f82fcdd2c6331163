#pragma once

// The print task of a slice as plain G-code text: per layer and per path
// comment lines, travel and retraction moves, temperature and speed
// commands and one extrusion move per path point, framed by the user's
// scripts from the parameter tree. Only the model layers are written; the
// print job's own G-code (PathPlan/) is a different generator.
//
// The text goes through a temporary file that replaces the target only when
// every line reached the disk, so a failed write keeps an old file whole.

#include <string>

#include "PathPlan/PrintTask.h"
#include "foundation/paramtree.h"

class GCodeTextFile;

// Results of SaveTaskAsGCode.
constexpr int kGCodeWritten = 1;
constexpr int kGCodeFailed = -1;  // not created, a write or the close failed

// How "Reset Extrude Axis" counts E: every other value counts it absolutely
// over the whole file.
constexpr int kExtrudeResetPerLayer = 2;
constexpr int kExtrudeResetPerPath = 3;
constexpr int kExtrudeRelative = 4;

// Writes the task's model layers as G-code; kGCodeWritten or kGCodeFailed.
// The tree gives the scripts, the retraction and travel settings and the E
// mode. File-backed layers are read one at a time and released again.
int SaveTaskAsGCode(CPrintTask& task, const std::u16string& strFilePath, CParamTree& tree);

// The temperature line of the path's extruder (extruders 0 and 1 only):
// M109, which waits, or M104.
void WritePathTemperature(GCodeTextFile& file, const CScanPath& path, bool bWait);
// The path's feed and acceleration, both per minute.
void WritePathSpeed(GCodeTextFile& file, const CScanPath& path);
