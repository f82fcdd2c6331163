#pragma once

// Print tasks made in code for the engine's task-file tests: scan layers of
// given numbers, heights, extruders and pause bits, each with square ring
// paths, under a header the task file reader takes back.

#include <memory>
#include <string>
#include <vector>

#include "PathPlan/PrintTask.h"
#include "foundation/paramtree.h"
#include "tests/engine/task_fixtures.h"

struct ScanSpec
{
    int nNumber = 1;
    float fZ = 0.2f;
    int nExtruder = 0;
    bool bPause = false;
};

// A closed square ring of first-ring paths (loop type 1) of the ID, with
// its corner at (x0, y0), extruding 0.08 per mm.
CScanPath* MakeRingPath(int nID, float x0, float y0, float fSide, float z, int nExtruder);

// A scan layer in memory with one ring path of ID 100 whose corner lies at
// (number, 0).
CScanLayer* MakeScanLayer(const ScanSpec& spec);

// A task of the model layers and auxiliary layers, one material and the
// given number of nozzle offsets (the first at (0.5, -0.25, 0.1), the
// others at (10 i, 20 i, 0)).
std::unique_ptr<CPrintTask> MakeTaskOf(const std::vector<ScanSpec>& model,
                                       const std::vector<ScanSpec>& auxi = {}, int nOffsets = 1);

// A file of the shipped data folder beside the program.
std::string ShippedDataFile(const std::string& strName);
