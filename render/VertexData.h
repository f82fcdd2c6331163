#pragma once

// The vertex records of the 3D view's two shader programs and the containers
// that the vertex builders fill: lit triangles for the mesh program, coloured
// line strips for the path program. A container is filled by one builder,
// uploaded by the renderer and dropped; nothing keeps pointers into it.

#include <vector>

// One vertex of the mesh program: position and normal in millimetres, the
// group number (entity id, surface id or tube code; the shader takes it
// modulo 32 as the colour slot) and the facet number (facet index, or the
// layer of a tube).
struct MeshVertex
{
    float x, y, z;
    float nx, ny, nz;
    float group;
    float facet;
};
static_assert(sizeof(MeshVertex) == 32, "the mesh program reads 32-byte vertices");

// One vertex of the path program: position in millimetres and the colour
// class 0 to 31 as a float.
struct PathVertex
{
    float x, y, z;
    float type;
};
static_assert(sizeof(PathVertex) == 16, "the path program reads 16-byte vertices");

// Triangles of the mesh program (every three vertices one triangle) and the
// first vertex of every group followed by the vertex count.
struct GLMeshData : std::vector<MeshVertex>
{
    std::vector<int> HeadIdx;
};

// Line strips of the path program. PathHeadIdx: the first vertex of every
// strip, then the vertex count. LayerHeadIdx: the index into PathHeadIdx of
// the first strip of every layer, then the number of entries of PathHeadIdx.
struct GLPathData : std::vector<PathVertex>
{
    std::vector<int> PathHeadIdx;
    std::vector<int> LayerHeadIdx;
};
