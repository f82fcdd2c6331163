#pragma once

// Parameter trees and meshes for the engine tests: a slicing tree that holds
// every item the engine reads while it builds a path (mostly with the
// values its reads default to, widths of 0.4 mm, one extruder), and
// generated blocks.

#include <string>
#include <vector>

#include "engine/dpu.h"
#include "foundation/paramtree.h"
#include "geometry/cmesh.h"

// One section of every item a build reads: doubles as Float, flags
// and counts as Int, "Custom Thick" as Str.
CParamTree MakeEngineTree();

// MakeEngineTree with supports and raft off: the plan holds the model only.
CParamTree MakeModelOnlyTree();

// A tree of one section that holds nothing: every read takes its default.
CParamTree MakeEmptyTree();

// Sets an existing item of the tree (a Float, Int or Str).
void SetValue(CParamTree& tree, const std::string& strName, double dValue);
void SetText(CParamTree& tree, const std::string& strName, const std::string& strValue);
// Adds an item when the tree lacks it, then sets it.
void AddFloat(CParamTree& tree, const std::string& strName, double dValue);

// The closed box (outward facets, topology built).
CMesh MakeBlock(double x0, double y0, double z0, double x1, double y1, double z1);

// An engine prepared as the document prepares one: Clear(38), SetModel with
// the tree and no sections.
void PrepareEngine(DPU& dpu, CMesh& mesh, const CParamTree& tree);

// The tops of the planned layers, ascending.
std::vector<double> PlanTops(const DPU& dpu);
// The "Layer Thick" of every planned layer, ascending.
std::vector<double> PlanThicks(DPU& dpu);
