#pragma once

// The vocabulary of the support feature operations of the Mesher: vertex
// paths of suspend edges and points, and the steps and flags that stretch a
// surface into a solid (Mesher::StretchSurface).

#include <list>

#include "geometry/base/point3.h"

// A path of vertex indices of the mesh it was found on. Paths are lists so
// that joining two moves their nodes instead of copying them.
using VertexPath = std::list<int>;
using VertexPathList = std::list<VertexPath>;

// One step of a stretch: the surface is scaled about the centre of its box
// in x and y and moved. Scale factors and offsets accumulate over the steps
// (products and sums). The five doubles keep their order: y scale, x
// scale, x, y and z offset in millimetres.
struct StretchStep
{
    double dScaleY = 1.0;
    double dScaleX = 1.0;
    _Point3<double> ptOffset;
};

// Stretch flags, combined by or.
enum EStretchFlags : unsigned
{
    STRETCH_START_CAP = 1,    // the surface's own facets
    STRETCH_END_CAP = 2,      // the facets moved by the last step, turned over
    STRETCH_SIDES = 4,        // walls along the boundary through every step
    STRETCH_RESERVED = 8,     // set by callers; has no effect
    STRETCH_FLIP = 16,        // turns over the caps and the walls
    STRETCH_ABSOLUTE_Z = 32,  // a step sets z to its own z offset
};
