#pragma once

// The parameters of the engine benchmarks: the shipped "Data/default.conf"
// beside the program, as the studio reads it. The file goes into the
// benchmark's context; a program without it ends at once.

#include "foundation/paramtree.h"

const CParamTree& BenchParams();

// The tree of a build of the whole road: supports and raft off, the
// thickness range given.
CParamTree RoadTree(double dSliceThick, double dMaxThick);
