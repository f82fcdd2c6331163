#pragma once

// Vertex data of triangle meshes: the flat-shaded triangles of a CMesh
// (models, supports, platform parts and the other shapes of the scene),
// grouped by surface when the mesh has surfaces, and the boundary loops of
// its surfaces as line strips. Every builder sizes its output before it
// writes, so the arrays are written once without reallocation.

#include "render/VertexData.h"

class CMesh;
struct CSurface;

// The triangles of the mesh, group = the mesh's entity id and facet = the
// facet's index; grouped by surface (BuildSurfacesGLData) when the mesh has
// surfaces. Replaces what glData held.
void BuildMeshGLData(const CMesh& mesh, GLMeshData& glData);
// The triangles of every surface in list order, one group per surface,
// group = the surface id.
void BuildSurfacesGLData(const CMesh& mesh, GLMeshData& glData);
// Appends one surface's group start and triangles; the caller has reserved
// room for them.
void AppendSurfaceVertices(const CSurface& surf, GLMeshData& glData);
// One surface alone, replacing what glData held.
void BuildSurfaceGLData(const CSurface& surf, GLMeshData& glData);

// The boundary loops of all surfaces, one layer range per surface that has
// loops, into an empty glData.
void BuildMeshLoopsGLData(const CMesh& mesh, GLPathData& glData);
// Appends the loops of one surface.
void AppendSurfaceLoops(const CSurface& surf, GLPathData& glData);
