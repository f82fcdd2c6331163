/*
 * Builds a noisy torus on first request and hands out the same mesh afterwards, with one cached
 * variant with surfaces and one without. Vertices go into a grid first, facets are then added ring
 * by ring, and surfaces are filled from that facet order after FinishBuild.
 */
#include "bench/render/bench_torus.h"

#include <cmath>
#include <random>
#include <vector>

// The torus of the mesh benchmark: radii 60 and 25 mm, up to 0.05 mm of
// noise per vertex, facets ring by ring.
CMesh& BenchTorus(bool bSurfaces)
{
    // The meshes are never deleted, so returned references stay valid until the process ends.
    static CMesh* meshes[2] = {};
    CMesh*& mesh = meshes[bSurfaces ? 1 : 0];
    if (mesh)
        return *mesh;
    constexpr int kRings = 1000;
    constexpr int kSegments = 500;
    mesh = new CMesh;
    mesh->m_nEntityID = 1001;
    std::mt19937 random(2024);
    std::uniform_real_distribution<double> noise(-0.05, 0.05);
    std::vector<_Point3<double>> grid(size_t(kRings) * kSegments);
    for (size_t k = 0; k < grid.size(); ++k)
    {
        // k / kSegments is the ring and k % kSegments the place on it: k = 1503 is ring 3, segment
        // 3.
        const double u = 2 * M_PI * double(k / kSegments) / kRings;
        const double v = 2 * M_PI * double(k % kSegments) / kSegments;
        const double r = 25 + noise(random);
        const double d = 60 + r * std::cos(v);
        grid[k] = {100 + d * std::cos(u), 100 + d * std::sin(u), 40 + r * std::sin(v)};
    }
    mesh->Reserve(2 * kRings * kSegments);
    for (int i = 0; i < kRings; ++i)
    {
        if (bSurfaces)
            mesh->m_Surfaces.emplace_back();
        for (int j = 0; j < kSegments; ++j)
        {
            const auto& a = grid[size_t(i) * kSegments + j];
            // The modulo joins ring 999 to ring 0, and likewise the last segment to the first.
            const auto& b = grid[size_t((i + 1) % kRings) * kSegments + j];
            const auto& c = grid[size_t((i + 1) % kRings) * kSegments + (j + 1) % kSegments];
            const auto& e = grid[size_t(i) * kSegments + (j + 1) % kSegments];
            const double first[9] = {a.x, a.y, a.z, b.x, b.y, b.z, c.x, c.y, c.z};
            const double second[9] = {a.x, a.y, a.z, c.x, c.y, c.z, e.x, e.y, e.z};
            mesh->AddFacet(first);
            mesh->AddFacet(second);
        }
    }
    mesh->FinishBuild();
    if (bSurfaces)
    {
        // One surface per ring of facets.
        size_t nFacet = 0;
        int nID = 1;
        for (CSurface& surf : mesh->m_Surfaces)
        {
            surf.m_nEntityID = nID++;
            surf.m_ParentMesh = mesh;
            // Relies on the order of the AddFacet calls: surface 0 takes facets 0 to 999, surface
            // 1 takes 1000 to 1999.
            for (int k = 0; k < 2 * kSegments; ++k)
                surf.m_FacetIdx.push_back(uint32_t(nFacet++));
        }
    }
    return *mesh;
}
