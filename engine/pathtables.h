#pragma once

// The per-feature tables of a layer: every contour the region steps make
// carries the ID of its feature (first ring, further rings, top, bottom,
// infill, support, support fill, raft layers), and these tables, built from
// the layer's parameter tree, give each ID its temperature, speed and
// acceleration, extrusion per millimetre and extruder. Beside them the
// extruder bookkeeping (used extruders, nozzle offsets, the split of a
// layer's contours into per-extruder groups, switch codes) and the reading
// of multi-line scripts.
//
// Every builder inserts without replacing: when two features share an ID,
// the feature of the earlier row of FeatureIDs keeps it.

#include <map>
#include <utility>
#include <vector>

#include "PathPlan/ScanLayer.h"
#include "engine/sliceparams.h"
#include "foundation/paramtree.h"
#include "geometry/base/point3.h"
#include "geometry/path.h"

// Raft layers 1 to 10 take the IDs "Raft ID" to "Raft ID" + 9.
constexpr int kRaftIDCount = 10;

// The feature IDs of a tree, in the order in which the tables insert them.
struct FeatureIDs
{
    int nProfile = 100;        // "Profile ID": first profile ring
    int nInnerProfile = 200;   // "Inner Profile ID": further rings and brim
    int nTop = 1000;           // "Top ID"
    int nBottom = 1100;        // "Bottom ID"
    int nInfill = 1200;        // "Infill ID"
    int nSupport = 2000;       // "Support ID"
    int nSupportHatch = 2100;  // "Support Hatch ID": support fill
    int nRaft = 3000;          // "Raft ID": the first raft layer
};
FeatureIDs ReadFeatureIDs(CParamTree& tree);

// Contour ID to nozzle temperature (degrees C).
using TemperatureMap = std::map<int, int>;
// Contour ID to (speed in mm/s, acceleration).
using SpeedMap = std::map<int, std::pair<float, float>>;
// Contour ID to extrusion per millimetre of path.
using ScaleMap = std::map<int, double>;
// Contour ID to extruder index (0 to 2).
using ExtruderMap = std::map<int, int>;
// The contours of one layer by extruder, not owned.
using PartContours = std::vector<std::vector<CContour*>>;

// The indices of the extruders whose switch ("Extruder 1" to "Extruder 3",
// default 1) is on. When none is, "Extruder 1" is switched on in the tree
// and counts. bExactlyOne: one extruder is used; nFirst: the first index.
std::vector<int> GetUsedExtruders(CParamTree& tree, bool& bExactlyOne, int& nFirst);

// The three nozzle offsets ("E1 Offset X" ... "E3 Offset Z", default 0);
// with one extruder used all three are that extruder's. offsets must be
// empty.
void GetNozzleOffsets(CParamTree& tree, std::vector<_Point3<double>>& offsets);

// "Mat Temp" (default 199) plus the tune of the feature's kind.
TemperatureMap BuildTemperatureMap(CParamTree& tree);
// The features' speeds (default 20) times the factor, with their kind's
// acceleration (default 1000).
SpeedMap BuildSpeedMap(CParamTree& tree, float fSpeedFactor);
// Width times extrude factor times "Layer Thick" times the factor; the
// widths are scaled by the layer's thickness, the raft's is not.
ScaleMap BuildScaleMap(CParamTree& tree, double dFactor);
// The IDs listed in "E1 Entity ID" ... of the used extruders, each with the
// lowest such extruder; the raft layers follow "Raft ID" when it is listed.
ExtruderMap BuildExtruderMap(CParamTree& tree);

// Splits the non-empty contours of a layer of path contours into three
// extruder groups: a predefined extruder wins, else the extruder map, else
// the first used extruder. With one extruder, support and raft go to group 1
// and everything else to group 0. A contour whose group would lie outside
// the three is reported and left out. partContours must be empty.
void SplitByExtruder(CLayer& layer, PartContours& partContours, CParamTree& tree);

// The non-empty lines of the script text when its switch (default 0) is on;
// lines keep a carriage return that precedes their line feed. The output is
// cleared first.
void GetScriptLines(CParamTree& tree, const std::string& strEnableName,
                    const std::string& strScriptName, ScriptLines& lines);

// The non-empty lines of "E1 Switch" ... "E3 Switch", one list per
// extruder. switchCodes must be empty.
void GetSwitchCodes(CParamTree& tree, std::vector<ScriptLines>& switchCodes);
