#pragma once

// The one bridge between layers and the clipping library (Clipper 6.4),
// called by intent: unite, clip two layers, offset with round joins. The
// library throws clipperException (and can run out of memory); this system
// throws nothing, so every call goes through these wrappers: an exception
// becomes an assertion report and an empty result.
//
// The conversion of results back into contours is CLayer::AddPaths and
// CLayer::AddPolyTree (geometry/path.h).

#include <polyclipping/clipper.hpp>

#include "geometry/path.h"

// The union of closed paths under a fill rule. False, with an empty
// solution, when the library failed.
bool UnitePaths(const ClipperLib::Paths& paths, FillRule fill, ClipperLib::Paths& solution);

// result = subject (kind) clip under one fill rule for both: the non-empty
// contours of subject as subject paths (open ones stay open, and then the
// result is taken from a tree), those of clip as closed clip paths. result
// may be subject or clip; its contours are replaced by the outcome, which is
// empty when the library failed.
void ClipLayers(const CLayer& subject, const CLayer& clip, BooleanKind kind, FillRule fill,
                CLayer& result);

// The library's own offsetter over every contour of the layer (empty ones
// included) as closed polygons with round joins, by dDelta units. False,
// with an empty solution, when the library failed.
bool OffsetLayerRound(const CLayer& layer, double dDelta, double dMiterLimit, double dArcTolerance,
                      ClipperLib::Paths& solution);
