#pragma once

// The settings of the ordering of one placed layer into a scan path: where
// the layer starts, which seam rule and order its paths follow, and how
// profiles are joined. Read from the layer's tree once per layer.

#include <cstdint>
#include <random>

#include "foundation/paramtree.h"
#include "geometry/path.h"

// "Layer Start" values: a fixed point, the box centre, its low corner, its
// high corner, no layer start, a random point of the box; any other value
// keeps the previous layer's start.
enum LayerStartMode : int
{
    kStartFixed = 0,
    kStartCentre = 1,
    kStartLowCorner = 2,
    kStartHighCorner = 3,
    kStartNone = 4,
    kStartRandom = 5,
};

// Random layer starts repeat from save to save: a save seeds its generator
// with this.
constexpr unsigned kLayerStartSeed = 1;
// A random start lies on one of this many steps of the box along each axis.
constexpr int64_t kRandomStartSteps = 100;

// The option bits and joint values a layer's scan-path builder takes.
struct LayerOrderSettings
{
    int32_t nFlags = 1;        // seam rule of "Profile Start", order and joint bits
    int64_t nJointSize = 0;    // 0.001 mm
    int64_t nJointExtend = 0;  // 0.001 mm
};

// "Profile Start" selects the seam rule (a value outside 0 to 4 the first),
// "Infill First", "Support First" and "Joint Cross" add their bits; the
// joint size is "Joint Size" percent of "Profile Width".
LayerOrderSettings ReadOrderSettings(CParamTree& tree);

// The start point of the layer by "Layer Start" (0.001 mm units). previous is
// the start of the layer before ((0, 0) before the first); random gives the
// two draws of a random start. The layer's contour boxes are computed where
// unset.
ClipperLib::IntPoint LayerStartPoint(CLayer& layer, CParamTree& tree,
                                     const ClipperLib::IntPoint& previous,
                                     std::minstd_rand& random);
