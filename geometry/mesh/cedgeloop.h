#pragma once

// A path of vertices of one mesh (a supported edge, a surface boundary). The
// path indexes the mesh's vertices and does not own the mesh.

#include <cstdint>
#include <vector>

class CMesh;

class CEdgeLoop : public std::vector<uint32_t>
{
public:
    int32_t m_nEntityID = -1;
    CMesh* m_ParentMesh = nullptr;

    // The 3D length of the polyline through the vertices, in millimetres.
    double GetLength() const;
};
