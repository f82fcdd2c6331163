#pragma once

// Small solids that need support, for the support tests and benchmarks:
// their overhangs, ridges and lowest points lie where a test can name them.
// Every mesh is finished (welded, topology built) with its box computed.

#include "geometry/cmesh.h"

// A 20 x 20 x 2 mm slab (z 10 to 12) on a 4 x 4 mm post (x, y 8 to 12)
// that reaches from the platform into the slab.
CMesh MakeSlabOnPost();

// A prism along x from 0 to dLength hanging from its 2 mm wide top face
// (z 12, y -1 to 1) to a horizontal ridge at y 0, z 9: its two sides are
// too steep to count as overhangs, the ridge needs an edge support.
CMesh MakeRidgePrism(double dLength);

// A cone standing on its apex at (0, 0, 5), base radius dRadius at
// z 5 + dHeight, with nSides sides.
CMesh MakeDownCone(double dRadius, double dHeight, int nSides);

// A 20 x 20 x 2 mm slab (x, y 5 to 25, z 10 to 12) floating over a wider
// 30 x 30 x 5 mm ledge on the platform.
CMesh MakeSlabOverLedge();

// An open square of side dSize facing up at z 1: nothing of it hangs.
CMesh MakeUpwardSheet(double dSize);

// A block from (x0, y0, z0) to (x1, y1, z1).
CMesh MakeSupportBlock(double x0, double y0, double z0, double x1, double y1, double z1);

// A 2 mm base plate with an n x n grid of 3 x 3 x 3 mm blocks floating
// 5 mm above it, 6 mm apart: n x n overhangs of 9 mm^2, and the base's
// own bottom.
CMesh MakeOverhangPlate(int n);
