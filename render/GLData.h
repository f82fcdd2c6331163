#pragma once

// The vertex data of the 3D view, built without any graphics library: the
// vertex records and their containers, the builders for meshes, slice
// layers and print tasks, the tube geometry with its detail levels, the
// path colour classes and the path colour scheme. The renderer uploads what
// the builders return.

#include "render/LayerGLData.h"
#include "render/MeshGLData.h"
#include "render/PathColorClass.h"
#include "render/PathColorScheme.h"
#include "render/TaskGLData.h"
#include "render/TubeGeometry.h"
#include "render/VertexData.h"
