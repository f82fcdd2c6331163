#pragma once

// Small meshes, contours, layers and tool paths for the vertex data tests,
// written as they are (no welding, no reordering), in millimetres.

#include <initializer_list>
#include <vector>

#include "PathPlan/ScanLayer.h"
#include "geometry/cmesh.h"
#include "geometry/path.h"
#include "render/VertexData.h"

struct XY
{
    double x;
    double y;
};

struct PathPoint
{
    float x;
    float y;
    float z;
    float a;  // extrusion
};

CMesh MakeRawMesh(const std::vector<_Point3<double>>& points,
                  const std::vector<std::vector<uint32_t>>& facets, int nEntityID);
// A contour of points given in mm.
CContour MakeContour(std::initializer_list<XY> points, int32_t nFlags = 0);
CScanPath MakePath(const std::vector<PathPoint>& points, int32_t nFlags = 0x01, int nExtruder = 0);
// A path on a heap of its own, for layers that own their paths.
CScanPath* NewPath(const std::vector<PathPoint>& points, int32_t nFlags = 0x01, int nExtruder = 0);
CScanLayer* NewLayer(float fZ, int nNumber, std::vector<CScanPath*> paths, float fThickness = 0.2f,
                     int nExtruder = 0);

// The triangles of a mesh stream, each as its three vertices.
struct Triangle3
{
    const MeshVertex* v[3];
};
std::vector<Triangle3> Triangles(const GLMeshData& data);
