#pragma once

// Vertex data of slice layers (a CLayers: layers of 2D contours in 0.001 mm)
// for the 3D view: line strips of the path program with travel moves and end
// markers, or tubes of the mesh program, with one range per layer so that
// the layer slider can show any run of layers.

#include "render/TubeGeometry.h"
#include "render/VertexData.h"

class CLayers;

// Line strips into an empty glData: per contour a travel pair and its
// points, per end marker of a profile a two-point strip. bTravel links
// each strip to the end of the one before (else a strip starts at its own
// first point); bWithContours draws every contour with the outline of its
// printed line instead of the markers. Rewrites the box of the layers with
// the drawn points. nThreads (0: every hardware thread) computes the
// outlines.
void BuildLayersLineData(CLayers& layers, GLPathData& glData, int bTravel, int bWithContours,
                         int nThreads = 0);

// Tubes into an empty glData at the detail the point count allows
// (automatic limits with bAutomatic), one group per layer; false and
// nothing built when the layers hold too many points for the budget.
bool BuildLayersTubeData(const CLayers& layers, GLMeshData& glData, bool bAutomatic,
                         uint64_t nBudgetBytes = kTubeBudgetBytes);
