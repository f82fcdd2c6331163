#pragma once

// The bridge between layers and the clipping library (Clipper 6.4). The
// library throws clipperException (and can run out of memory); this system
// throws nothing, so every call goes through these wrappers: an exception
// becomes an assertion report and an empty result.
//
// The conversion of results back into contours is CLayer::AddPaths and
// CLayer::AddPolyTree (geometry/path.h).

#include <polyclipping/clipper.hpp>

#include "geometry/layer/contour.h"

class CLayer;

// Adds one path; false when the library refused it (too few points) or
// threw.
bool AddPathToClipper(ClipperLib::Clipper& clipper, const Path& path, ClipperLib::PolyType role,
                      bool bClosed);
// Executes with the same fill rule for subject and clip. false, with an
// empty solution, when the library failed or threw.
bool ExecuteClipper(ClipperLib::Clipper& clipper, ClipperLib::ClipType type,
                    ClipperLib::PolyFillType fill, Paths& solution);
bool ExecuteClipper(ClipperLib::Clipper& clipper, ClipperLib::ClipType type,
                    ClipperLib::PolyFillType fill, ClipperLib::PolyTree& solution);
// The union of closed paths under a fill rule.
bool UnitePaths(const Paths& paths, ClipperLib::PolyFillType fill, Paths& solution);
bool ExecuteOffsetter(ClipperLib::ClipperOffset& offsetter, double dDelta, Paths& solution);

// Every non-empty contour of the layer as a path of the role, closed when
// bForceClosed or the contour is closed; 1 when at least one went in open.
int AddLayerToClipper(ClipperLib::Clipper& clipper, const CLayer& layer, ClipperLib::PolyType role,
                      bool bForceClosed);
// Every contour of the layer, empty ones included, as one path.
void AddLayerToOffsetter(ClipperLib::ClipperOffset& offsetter, const CLayer& layer,
                         ClipperLib::JoinType join, ClipperLib::EndType end);
