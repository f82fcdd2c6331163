#pragma once

// Small jobs made in code for the print job, raft and job maker tests: a
// printer record, tasks whose layers and paths are given point by point, and
// the G-code text of a job.

#include <memory>
#include <string>
#include <vector>

#include "PathPlan/HVPrint.h"
#include "PathPlan/PrintJob.h"
#include "PathPlan/PrintTask.h"

// Build area 0 to 250 in x and y, 200 high, z reference 0, 100 steps per mm,
// nozzle 0.4, material 66024 on both nozzles, 1 kg loaded.
PrinterInfo TestPrinter();
// A printer that the task's own header fits (its model, serial number,
// nozzles, nozzle diameter and materials), 250 mm each way, with plenty of
// material and an uneven platform: the job maker accepts any task on it that
// its size allows.
PrinterInfo PrinterFitting(const CPrintTask& task);

// A path through the given points (x, y, z, a), at one speed.
struct PathRecipe
{
    std::vector<ScanPoint> points;
    int nPathID = 10;
    int nPathFlag = 0;
    float fSpeed = 40.0f;
    int nExtruder = 0;
    int nMaterial = 0;
    int nTemperature = 210;
};
CScanPath* MakePath(const PathRecipe& recipe);
// An in-memory layer at height z with the layer number and extruder.
CScanLayer* MakeJobLayer(float z, int nLayerNumber, int nExtruder,
                         const std::vector<PathRecipe>& paths);
// Points along x from (x0, y) in steps of dx, extruding a each.
std::vector<ScanPoint> LinePoints(float x0, float y, float z, float dx, int nPoints, float a);
// A closed square of side s at (x0, y0), extruding a per point.
std::vector<ScanPoint> SquarePoints(float x0, float y0, float z, float s, float a);

// Appends a point extruding 0.033 per mm along the segment that ends there.
void AddExtrudingPoint(PathRecipe& path, float x, float y, float z);
// One layer (number nLayer, 0.2 mm each) of a part like a slicer's around
// (cx, cy): three wavy perimeter loops of short segments and a zig-zag infill
// of long lines, about nPoints points.
CScanLayer* PartLayer(float cx, float cy, float fRadius, int nLayer, int nPoints);

// A valid task header (model 10110, nozzle 0.4, layer 0.2, one material of
// density 1.24, task flags as given) with print parameters set, and no layers.
std::unique_ptr<CPrintTask> MakeJobTask(int nTaskFlags = kTaskFlagNoRaft);
// A second material record like the first, with its usage and nozzle offset.
void AddSecondMaterial(CPrintTask& task);

// Builds the job's program with a G-code file attached; the text written.
std::string CreateJobGCode(CPrintJob& job, const PrinterInfo& printer, int* pResult = nullptr);
// Runs one path's code with a G-code file attached; the text written.
std::string PathGCode(CPrintJob& job, const CScanPath& path, const PrinterInfo& printer);

// The lines of a text, without their line ends.
std::vector<std::string> SplitLines(const std::string& strText);
// How many lines begin with the prefix.
int CountLines(const std::string& strText, const std::string& strPrefix);
