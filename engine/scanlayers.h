#pragma once

// The paths of one scan layer of a print task from one extruder group of an
// ordered path layer: every contour becomes a tool path with the speed,
// acceleration, temperature and extrusion of its feature (the tables of
// engine/pathtables.h), the scripts of its kind, and a time that adds the
// travel from where the previous path ended.

#include <vector>

#include "PathPlan/PrintTask.h"
#include "foundation/paramtree.h"
#include "geometry/path.h"

// Every travel between paths costs its distance at the jump speed plus this
// much for the retraction and its return, s.
constexpr double kPathTravelOverhead = 0.1;

// Added once to the first scan layer and to the task: the heat-up before
// the first layer, s.
constexpr float kTaskStartTime = 100.0f;

// Fills the scan layer's paths, time and usage from the group's contours
// (each with at least two points, in order), with the scan layer's extruder
// and material already set. prevPos is where the nozzle stands (0.001 mm
// units) and moves to the end of every path. nLayerNumber counts from 1; 0
// for layers outside the model (no first-layer factors).
void BuildLayerPaths(const std::vector<CContour*>& group, CScanLayer& scanLayer, CParamTree& tree,
                     ClipperLib::IntPoint& prevPos, int nLayerNumber);

// Hands the scan layer to the task's model layers (the task owns it from
// then on): after the last layer whose number or height is below its own.
// Its time goes to the task's total and its usage to its material's.
void AddScanLayer(CPrintTask& task, CScanLayer* scanLayer, int nLayerNumber);
