#pragma once

// Fixtures of the print task tests: the shipped configuration, hand-made
// path contours and an engine with a hand-made layer plan, so that scan
// layers, headers and saves are tested without slicing.

#include <memory>
#include <string>
#include <vector>

#include "PathPlan/PrintTask.h"
#include "engine/dpu.h"
#include "foundation/paramtree.h"

// The shipped "Data/default.conf" beside the test program.
CParamTree ShippedConfig();
// The shipped configuration with supports and raft off.
CParamTree ShippedModelConfig();

// Makes a List item hold the one choice and select it.
void SetListText(CParamTree& tree, const std::string& strName, const std::string& strText);

// A closed axis-parallel rectangle (mm), counter-clockwise from its low
// corner, first point repeated.
CContour MakeRing(double x0, double y0, double x1, double y1, int nFlag, int nID);
// An open line (mm).
CContour MakeLine(double x0, double y0, double x1, double y1, int nFlag, int nID);

// The engine's slicing tree and one layer tree per height, copies of the
// tree with "Layer Thick" set.
void PlanLayers(DPU& dpu, const CParamTree& tree, const std::vector<double>& heights,
                double dThick);

// Path layers at the heights, empty.
CLayers EmptyLayers(const std::vector<double>& heights);

// A task with the header and parameter block filled from the engine's
// slicing tree (both must succeed).
std::shared_ptr<CPrintTask> NewTask(DPU& dpu);

// The whole content of a file as bytes; empty when missing.
std::string FileBytes(const std::string& strPath);
