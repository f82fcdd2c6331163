#pragma once

// Measures of generated solids for the tests of shapes, shells and
// stretching: whether a mesh is closed and consistently oriented, and its
// signed volume.

#include "geometry/cmesh.h"

// Every directed edge appears once and its reverse once: each edge has two
// facets that run it in opposite directions.
bool IsClosedAndOriented(const CMesh& mesh);
// The volume enclosed, positive when the facets face outwards.
double SignedVolume(const CMesh& mesh);
// The number of facets whose normal's z is above dMinZ.
int CountFacetsFacing(const CMesh& mesh, double dMinZ);
