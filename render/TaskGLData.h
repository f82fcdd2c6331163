#pragma once

// Vertex data of print tasks for the 3D view: the tool paths of the model
// layers, with the auxiliary layers (raft, support and nozzle-switch
// material) drawn again at every layer number they serve, as tubes of the
// mesh program or line strips of the path program. One range per layer
// number: consecutive model layers of one number (the layers of several
// extruders) share a range and are drawn at the highest of their heights.
//
// Task files come from anywhere. The builders read file-backed layers
// through temporary copies, one layer at a time, so that a preview leaves
// no layer of the task loaded; they size their output before they write it
// and build nothing that would exceed their memory budget.

#include <cstdint>

#include "render/TubeGeometry.h"
#include "render/VertexData.h"

class CPrintTask;

// Line data may take this much; only auxiliary layers drawn at many layer
// numbers come near it.
constexpr uint64_t kLineBudgetBytes = uint64_t(4) * 1024 * 1024 * 1024;

// The points that decide the tube level: those of the model layers' paths
// that the skip mask leaves (nPoints), and those that will be drawn, the
// auxiliary layers once for every layer number that draws them included
// (nDrawnPoints).
struct TaskTubePoints
{
    uint64_t nPoints = 0;
    uint64_t nDrawnPoints = 0;
};
TaskTubePoints CountTaskTubePoints(CPrintTask& task, unsigned nSkipMask);

// Tubes into glData at the detail the points allow (automatic limits with
// bAutomatic), one group per layer number, coloured by the colour mode and
// the gradient range from..to. False, and glData empty, when the task has
// too many points for tubes. Paths whose kind flags share a bit with the
// skip mask and paths of fewer than two points are not drawn.
bool BuildTaskTubeData(CPrintTask& task, GLMeshData& glData, unsigned nSkipMask, bool bAutomatic,
                       int nColorMode, double dFrom, double dTo,
                       uint64_t nBudgetBytes = kTubeBudgetBytes);

// Line strips into an empty glData, each led by a travel pair from the end
// of the strip before; with bWithContours the centre lines in the single
// colour and the outline of every printed line in the colour mode's class.
// False, and an empty stream (no strips, no layers), when the data would
// exceed the budget. nThreads (0: every hardware thread) computes outlines.
bool BuildTaskLineData(CPrintTask& task, GLPathData& glData, bool bWithContours, unsigned nSkipMask,
                       int nColorMode, double dFrom, double dTo, int nThreads = 0,
                       uint64_t nBudgetBytes = kLineBudgetBytes);
