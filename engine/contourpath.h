#pragma once

// Contours of the engine's path layers and the scan paths of a print task,
// converted both ways: a contour becomes a tool path in millimetres with the
// extrusion of every segment, its time and material usage and the withdraw
// value on its first point; the paths of a loaded scan layer become
// contours of a layer model again.
//
// The contour flag and the path's loop type encode the same features with
// different bits; the two tables are not inverses of each other (a raft
// contour 0x8 becomes loop type 0x48, which becomes contour flag 0xC).

#include <set>

#include "PathPlan/ScanLayer.h"
#include "geometry/path.h"

// Contour flag bits of the engine's regions and paths beside the geometry's
// CONTOUR_PROFILE, CONTOUR_HATCH, CONTOUR_INNER and CONTOUR_UNCLOSED.
constexpr int32_t CONTOUR_INFILL = 0x2;   // further rings, brim, sparse and sub-model fill
constexpr int32_t CONTOUR_SUPPORT = 0x4;  // support, and a Support addition with one extruder
constexpr int32_t CONTOUR_RAFT = 0x8;
constexpr int32_t CONTOUR_DENSE = 0x40;     // added for skins (66) and dense support (68)
constexpr int32_t CONTOUR_OUTLINE = 0x80;   // region outlines that are never printed
constexpr int CONTOUR_EXTRUDER_SHIFT = 16;  // bits 16 to 19: the extruder index of a path
constexpr int32_t CONTOUR_EXTRUDER_MASK = 0xF;

// The flags the region steps give their fills.
constexpr int32_t kSkinFlag = CONTOUR_INFILL | CONTOUR_DENSE;           // 66
constexpr int32_t kDenseSupportFlag = CONTOUR_SUPPORT | CONTOUR_DENSE;  // 68

// The loop type of a path made from a contour of flag f: 1 first ring (2
// with CONTOUR_INNER), else 4 for fills, else 8 for support and raft; 0x10
// for open paths, 0x20 for dense ones, 0x40 for raft.
int GetPathType(const CContour& contour);

// The contour flag of a path of loop type t, with the path's extruder in
// bits 16 to 19.
int GetContourFlag(const CScanPath& path);

// Fills the path from the contour: flow is the extrusion per millimetre,
// withdraw the withdraw length (its integer part, plus 0.001, goes on the
// first point; its fraction must stay below 0.51), dx and dy are added to
// every point, density is the material's. The path's height and speed must
// be set before. The contour needs at least two points.
void ConvertToPath(const CContour& contour, CScanPath& path, double dFlow, double dWithdraw,
                   float dx, float dy, double dDensity);

// Fills an empty contour from the path: points moved by (dx, dy) and
// truncated to units, the box computed, the width value given.
void ConvertToContour(const CScanPath& path, CContour& contour, float dx, float dy, float fWidth);

// Appends one contour per path of the scan layer to the layer, with the
// layer's height raised by dz and each contour's width from the extrusion
// of its first segment over the thickness.
void ConvertToLayer(CScanLayer& scanLayer, double dThickness, float dx, float dy, float dz,
                    CLayer& layer);

// Copies the height and thickness and appends the non-empty contours whose
// flag shares a bit with the mask, or whose ID is in the set.
void CopyContoursByFlag(const CLayer& layer, CLayer& out, int nMask);
void CopyContoursByID(const CLayer& layer, CLayer& out, const std::set<int>& ids);
