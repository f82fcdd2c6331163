/*
 * Builds meshes, contours, paths and layers from short literal lists for the render tests, and
 * splits a vertex stream back into triangles. Values are copied without checks, so callers supply
 * well-formed input. MakePath returns a value, NewPath puts the same path on the heap, and
 * NewLayer takes such pointers into its path list.
 */
#include "tests/render/render_fixtures.h"

#include <cmath>

// Each facet list needs at least three entries, as the first three are read unchecked.
CMesh MakeRawMesh(const std::vector<_Point3<double>>& points,
                  const std::vector<std::vector<uint32_t>>& facets, int nEntityID)
{
    CMesh mesh;
    mesh.m_nEntityID = nEntityID;
    mesh.m_Vertexes = points;
    for (const std::vector<uint32_t>& f : facets)
    {
        CFacet facet;
        for (int k = 0; k < 3; ++k)
            facet.m_VertexIdx[k] = f[k];
        mesh.m_Facets.push_back(facet);
    }
    return mesh;
}

CContour MakeContour(std::initializer_list<XY> points, int32_t nFlags)
{
    CContour c;
    // Contour coordinates are whole thousandths of a millimetre: 1.5 becomes 1500, rounded to the
    // nearest.
    for (const XY& p : points)
        c.emplace_back(std::llround(p.x * 1000), std::llround(p.y * 1000));
    c.m_nContourFlag = nFlags;
    return c;
}

CScanPath MakePath(const std::vector<PathPoint>& points, int32_t nFlags, int nExtruder)
{
    CScanPath path;
    path.m_nPathFlag = nFlags;
    path.m_nExtruder = nExtruder;
    path.m_fSpeed = 40;
    path.m_nTemperature = 210;
    // The path takes its height from the first point, or 0 when there is none.
    path.m_fZ = points.empty() ? 0 : points.front().z;
    for (const PathPoint& p : points)
        path.m_vecList.push_back(ScanPoint{p.x, p.y, p.z, p.a, 0, 0});
    return path;
}

CScanPath* NewPath(const std::vector<PathPoint>& points, int32_t nFlags, int nExtruder)
{
    return new CScanPath(MakePath(points, nFlags, nExtruder));
}

CScanLayer* NewLayer(float fZ, int nNumber, std::vector<CScanPath*> paths, float fThickness,
                     int nExtruder)
{
    auto* layer = new CScanLayer;
    layer->m_fZ = fZ;
    layer->SetLayerNumber(nNumber);
    layer->m_fThickness = fThickness;
    layer->m_nExtruder = nExtruder;
    layer->m_PathList = std::move(paths);
    return layer;
}

// The triangles point into data, so they are valid only while it lives and does not reallocate.
// One or two leftover vertices are skipped.
std::vector<Triangle3> Triangles(const GLMeshData& data)
{
    std::vector<Triangle3> triangles;
    for (size_t i = 0; i + 2 < data.size(); i += 3)
        triangles.push_back(Triangle3{{&data[i], &data[i + 1], &data[i + 2]}});
    return triangles;
}
