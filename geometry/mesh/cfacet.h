#pragma once

// One triangle of a CMesh. The facet's index is its position in the mesh's
// facet list; the record is 32 bytes, which the renderer's buffers and the
// work stamps of the slicer and the Mesher rely on.

#include <cstdint>

struct CFacet
{
    // Indices into the mesh's vertices; the outward normal is
    // (v1 - v0) x (v2 - v0).
    uint32_t m_VertexIdx[3] = {0, 0, 0};
    // Facet across the edge from vertex k to vertex (k + 1) mod 3; -1 = open
    // edge or not linked yet.
    int32_t m_NeighborIdx[3] = {-1, -1, -1};
    // Work value of the Mesher: elevation of the unit normal in degrees.
    float m_fSlopeAngle = 0.0f;
    // Work stamps of the algorithms that walk facets (slicer layer id, Mesher
    // marks, the CSM writer's pending mark).
    int32_t m_nTempFlag = 0;

    // False exactly when b runs one of a's edges in the opposite direction,
    // that is when the two facets agree in orientation across that edge.
    static bool NotOrientedNeighbor(const CFacet& a, const CFacet& b);
};

static_assert(sizeof(CFacet) == 32, "CFacet is a 32-byte record");

inline bool CFacet::NotOrientedNeighbor(const CFacet& a, const CFacet& b)
{
    for (int k = 0; k < 3; ++k)
    {
        const uint32_t p = a.m_VertexIdx[(k + 1) % 3];
        const uint32_t q = a.m_VertexIdx[k];
        for (int j = 0; j < 3; ++j)
        {
            if (b.m_VertexIdx[j] == p && b.m_VertexIdx[(j + 1) % 3] == q)
                return false;
        }
    }
    return true;
}
