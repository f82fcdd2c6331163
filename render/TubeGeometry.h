#pragma once

// Tool-path tubes: every slice contour and every tool path of the solid
// preview becomes a prism of flat, lit triangles around its path, with a
// hexagon, a trapezoid, a roof or a single band as cross-section. The detail
// level is chosen once per object from its point count and the memory the
// triangles would take; the builders append to a GLMeshData and never touch
// its group starts.

#include <array>
#include <cstdint>

#include "render/VertexData.h"

class CContour;
class CScanPath;
struct BuildReports;

struct TubeDetailLevel
{
    // Point limits in units of kTubePointLimitUnit: the level serves
    // objects with fewer points than the limit.
    int nPointLimit;
    int nAutoPointLimit;  // the limit in the automatic geometry mode
    int nTrianglesPerPoint;
};

constexpr int kTubeLevelCount = 4;
// Level 0 hexagon, 1 trapezoid without bottom, 2 roof, 3 one band.
constexpr std::array<TubeDetailLevel, kTubeLevelCount> TubeDetailLevels{{
    {100, 20, 18},
    {400, 50, 9},
    {2000, 400, 4},
    {10000, 2000, 2},
}};
constexpr uint64_t kTubePointLimitUnit = 10000;
constexpr int kNoTubeLevel = -1;

// The tube data of one object may take this much: the view builds it on the
// thread that draws the window, holds it while the GPU copy is made, and a
// failed allocation ends the program.
constexpr uint64_t kTubeBudgetBytes = uint64_t(512) * 1024 * 1024;
constexpr uint64_t kTubeBytesPerTriangle = 3 * sizeof(MeshVertex);

// The first level whose point limit lies above nPoints and at which
// nDrawnPoints x its triangles per point fit the budget; kNoTubeLevel when
// none does. nPoints is the count the limits are meant for (model points);
// nDrawnPoints everything that will be drawn (auxiliary copies included).
int ChooseTubeLevel(uint64_t nPoints, uint64_t nDrawnPoints, bool bAutomatic,
                    uint64_t nBudgetBytes = kTubeBudgetBytes);

// Every tube of an object has its own group code, 32 x a running counter +
// its colour class, so that the mesh program can highlight one tube while
// the code modulo 32 stays the class. The counter wraps here: the code then
// stays below 2^24, the largest integer a float vertex field holds exactly.
constexpr uint32_t kTubeCounterWrap = uint32_t(1) << 19;
constexpr int kTubeClassSlots = 32;
inline int TubeGroupCode(uint64_t nCounter, int nClass)
{
    return int(nCounter % kTubeCounterWrap) * kTubeClassSlots + nClass;
}

// What one tube consists of, independent of the level: a builder sums these
// over an object to reserve its vertices exactly.
struct TubeShape
{
    uint64_t nSegments = 0;
    uint64_t nSingleJoints = 0;  // turns of 30 to 80 degrees: one joint step
    uint64_t nDoubleJoints = 0;  // sharper turns: two joint steps
    uint64_t nCaps = 0;

    uint64_t Vertices(int nLevel) const;
    TubeShape& operator+=(const TubeShape& other);
};

TubeShape MeasureContourTube(const CContour& contour);
// The nozzle offset moves the points before short steps are skipped, as in
// BuildPathTube.
TubeShape MeasurePathTube(const CScanPath& path, double dOffsetX, double dOffsetY);

// Where a nozzle sits relative to the first, in mm.
struct NozzleShift
{
    double x = 0;
    double y = 0;
    double z = 0;
};

// The tube of a contour (points in 0.001 mm): half-width w, tube height h
// below the top height, group code g and layer value f in every vertex.
// Nothing for fewer than two points or a level outside 0 to 3.
void BuildContourTube(const CContour& contour, GLMeshData& glData, double w, double h, double dTop,
                      int g, int f, int nLevel);

// The tube of a tool path: the half-width of each segment follows its
// extrusion, its top lies at the end point's z + the nozzle's z + dz + half
// the task's minimum layer thickness t. Points closer than 0.01 mm to the
// last one used are skipped. A point without positive extrusion is reported
// through pReports (once per call when none is given).
void BuildPathTube(const CScanPath& path, GLMeshData& glData, double dz, double t, double h,
                   const NozzleShift& offset, int g, int f, int nLevel,
                   BuildReports* pReports = nullptr);
