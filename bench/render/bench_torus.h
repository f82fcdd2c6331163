#pragma once

// The mesh of the 3D view's benchmarks: a torus of 1,000,000 facets (1000
// rings of 500 segments, radii 60 and 25 mm around (100, 100, 40), up to
// 0.05 mm of noise per vertex), entity id 1001, made once per process.

#include "geometry/cmesh.h"

// With bSurfaces one surface per ring of facets.
CMesh& BenchTorus(bool bSurfaces);
