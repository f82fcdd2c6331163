#pragma once

// The parameters of the engine benchmarks: the shipped "Data/default.conf"
// beside the program when it is there, else the engine tests' fixture of
// the items the engine reads. The file used goes into the benchmark's
// context.

#include "foundation/paramtree.h"

const CParamTree& BenchParams();

// The tree of a build of the whole road: supports and raft off, the
// thickness range given.
CParamTree RoadTree(double dSliceThick, double dMaxThick);
