/*
 * Checks solids by the index lists of their facets and the positions of their vertices.
 * SignedVolume gives an enclosed volume only for a mesh that IsClosedAndOriented accepts.
 */
#include "tests/geometry/solid_checks.h"

#include <map>
#include <utility>

bool IsClosedAndOriented(const CMesh& mesh)
{
    std::map<std::pair<uint32_t, uint32_t>, int> directed;
    for (const CFacet& f : mesh.m_Facets)
    {
        for (int k = 0; k < 3; ++k)
            ++directed[{f.m_VertexIdx[k], f.m_VertexIdx[(k + 1) % 3]}];
    }
    for (const auto& [edge, nCount] : directed)
    {
        auto reverse = directed.find({edge.second, edge.first});
        // A count of 2 means that two facets run the edge the same way, for example because one of
        // them is turned over.
        if (nCount != 1 || reverse == directed.end() || reverse->second != 1)
            return false;
    }
    // Without facets there is no edge to fail on, so emptiness is tested apart.
    return !mesh.m_Facets.empty();
}

double SignedVolume(const CMesh& mesh)
{
    double dSum = 0.0;
    for (const CFacet& f : mesh.m_Facets)
    {
        const _Point3<double>& a = mesh.m_Vertexes[f.m_VertexIdx[0]];
        const _Point3<double>& b = mesh.m_Vertexes[f.m_VertexIdx[1]];
        const _Point3<double>& c = mesh.m_Vertexes[f.m_VertexIdx[2]];
        // Six times the signed volume of the tetrahedron from the origin to this facet; what lies
        // outside a closed solid cancels out.
        dSum += a.Dot(b.Cross(c));
    }
    return dSum / 6.0;
}

int CountFacetsFacing(const CMesh& mesh, double dMinZ)
{
    int nCount = 0;
    for (uint32_t i = 0; i < mesh.m_Facets.size(); ++i)
        nCount += mesh.GetFacetNormal(i).z > dMinZ ? 1 : 0;
    return nCount;
}
