#pragma once

// The renderer's record of one entity: its kind and state bits, colours,
// box, placement, parent and child links, and the GPU objects that hold its
// vertex data.
//
// A record makes no GL call. The data slots build the CPU vertex data and
// leave it pending; the next frame, with the window's context current,
// uploads it into the record's vertex array and buffer and frees the CPU
// copy. GPU objects of a rebuilt or erased record are handed to the
// renderer, which releases them inside a frame.

#include <QMatrix4x4>
#include <QOpenGLBuffer>
#include <QVector3D>
#include <QVector4D>
#include <bitset>
#include <list>
#include <memory>
#include <set>
#include <vector>

#include "render/RenderTypes.h"
#include "render/VertexData.h"

class QOpenGLVertexArrayObject;

// One transform step that can be undone: the box and transform before it,
// and the transform it left. When the transform is no longer the one the
// step left, an ancestor has moved the record since, and the undo keeps
// that later change.
struct UndoEntry
{
    QVector3D boxMax;
    QVector3D boxMin;
    QMatrix4x4 transMatrix;
    QMatrix4x4 transAfter;
};
// A record keeps at most this many steps; the oldest go first.
constexpr size_t kMaxUndoSteps = 1000;

struct ShaderData
{
    explicit ShaderData(int nID);
    ~ShaderData();
    ShaderData(const ShaderData&) = delete;
    ShaderData& operator=(const ShaderData&) = delete;

    // The number of records alive in the process.
    static int LiveCount();

    int nEntityID;
    std::bitset<kRecordBits> stateFlag;
    std::bitset<kRecordBits> typeFlag;
    QOpenGLVertexArrayObject* vao = nullptr;
    QOpenGLBuffer vbo;
    // Start of every drawn run of vertices; the last entry is the vertex
    // count.
    std::vector<unsigned> drawStarts;
    // Line data: the position in drawStarts where each layer begins, plus an
    // end entry. Tube meshes: the first vertex of every layer, plus the end.
    std::vector<int> layerStarts;
    // [0] base colour, [1] back colour (platform parts: seen from below),
    // [2] colour of an unselected user entity.
    std::vector<QVector4D> CustomColor;
    QVector3D boxMin;
    QVector3D boxMax;
    int nCurSurf = -1;
    int nCurFacet = -1;
    // Nested records owned by this one (a mesh's surface outline).
    std::list<ShaderData> subDatas;
    std::set<int> childIDs;
    ShaderData* parent = nullptr;
    QMatrix4x4 transMatrix;
    std::list<UndoEntry> undoList;

    // Vertex data built by a slot and not uploaded yet; at most one is set.
    std::unique_ptr<GLMeshData> pendingMesh;
    std::unique_ptr<GLPathData> pendingPath;
    // The uploaded vertices are line data (16 bytes) rather than mesh data.
    bool bLineLayout = false;
    // The undefined-box prompt has been given for this record.
    bool bBoxReported = false;

    bool HasPendingData() const { return pendingMesh || pendingPath; }
    // Bytes of vertex data the record still holds on the CPU side.
    size_t PendingBytes() const;
};
