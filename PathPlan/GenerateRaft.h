#pragma once

// The raft generator: the extra print task a print job carries besides its
// model tasks. When a task of the job asks for a raft, that task holds a
// short prime line and four raft layers under the footprints of the tasks'
// first layers: two base layers of the raft outline and widely spaced lines
// in one direction, two top layers of close lines in the other. Without a
// raft it holds the prime line alone. The three lower raft layers follow the
// printer's platform level grid point by point; the top one stays at its
// nominal height.
//
// The raft works on its own integer grid of kGridScale units per millimetre.

#include <cstdint>
#include <vector>

#include "PathPlan/CompTable.h"
#include "PathPlan/HVPrint.h"
#include "PathPlan/PrintTask.h"
#include "PathPlan/PrintTaskList.h"

// A point of the raft grid: millimetres times the grid scale, truncated.
struct RaftPoint
{
    int64_t X = 0;
    int64_t Y = 0;
    friend bool operator==(const RaftPoint& a, const RaftPoint& b)
    {
        return a.X == b.X && a.Y == b.Y;
    }
    friend bool operator!=(const RaftPoint& a, const RaftPoint& b) { return !(a == b); }
};
// Polygons and polylines; a segment is a polyline of two points.
using RaftPath = std::vector<RaftPoint>;
using RaftPaths = std::vector<RaftPath>;

// A bounding rectangle; top is the lowest Y and bottom the highest.
struct RaftRect
{
    int64_t left = 0;
    int64_t top = 0;
    int64_t right = 0;
    int64_t bottom = 0;
};

// One raft layer's settings.
struct RaftLayerParam
{
    int32_t eIdx = 0;  // extruder: the material record the temperature comes from
    int32_t mIdx = 0;  // material index
    int32_t nTemperature = 0;
    ScriptLines script;  // given to the raft layer's first script
};

// The platform correction at a point of a raft layer (mm).
struct RaftCompensation
{
    float fHeight = 0.0f;  // the layer's height correction
    float fStep = 0.0f;    // a third of the table value: the extra extrusion height
};

class CRaftGenerator
{
public:
    static constexpr int kRaftLayers = 4;
    static constexpr int32_t kGridScale = 10;

    // The raft parameters of the first task, refreshed before every raft.
    float m_fRaftThick = 0.0f;                  // mm
    float m_fRaftWidth = 0.0f;                  // mm
    int32_t m_nLineSpacing[kRaftLayers] = {};   // in raft line widths
    float m_fExtrude[kRaftLayers] = {};         // extrusion per mm of path
    float m_fSpeed[kRaftLayers] = {};           // mm/s
    std::vector<RaftLayerParam> m_LayerParams;  // exactly kRaftLayers
    C2DCompTable m_CompTable;
    int32_t m_nGridScale = kGridScale;
    float m_fLowestZ = 1e10f;    // of the first layers, set by CreateRaft
    float m_fHighestX = -1e10f;  // likewise
    PrinterInfo m_PrinterInfo{};

    CRaftGenerator();
    ~CRaftGenerator();

    // Fills the raft task from the job's tasks: 1, or 0 for an empty list
    // (the raft task is then untouched).
    int CreateRaft(const PrintTaskList& tasks, CPrintTask& raftTask);
    void UpdateRaftParam(const CPrintTask& task);
    void CreateRaftTask(RaftPaths& outlines, CPrintTask& raftTask);
    // The layer's paths as polygons, grown by dDistance mm and united, in
    // front of the outlines; false when the layer or its paths are missing.
    bool CollectOutlines(CScanLayer* layer, double dDistance, RaftPaths& outlines) const;
    // Offsets closed polygons by a signed distance in grid units (round
    // joins); the result is their union.
    static void OffsetPaths(RaftPaths& polygons, double dDelta);
    // At (x, y) in mm, for raft layer nLayer.
    RaftCompensation GetCompensation(float x, float y, int nLayer) const;
    void ConvertToRaftPath(const RaftPath& polyline, int nLayer, float fExtrude, bool bClosed,
                           CScanPath& path) const;
    void AddRaftLayer(const RaftPaths& outlines, const RaftPaths& hatch, int nLayer,
                      ScanLayerList& layers) const;
    void AddRaftLayers(const RaftPaths& outlines, const RaftPaths& base, const RaftPaths& top,
                       ScanLayerList& layers) const;
    void AddRaftPrimeLine(const RaftPaths& outlines, ScanLayerList& layers) const;
    void AddPrimeLine(float x, float y, float z, float fLength, int nTemperature,
                      ScanLayerList& layers) const;
    CScanPath* NewRaftPath(float z, float fSpeed, int nTemperature) const;

private:
    // A millimetre value on the grid.
    int64_t ToGrid(float v) const;
};

// Sum of |dx| + |dy| over consecutive points (grid units).
int64_t ManhattanLength(const RaftPath& polyline);
// The rectangle of every point; 0, 0, 0, 0 for none.
RaftRect BoundingRect(const RaftPaths& paths);
// Zig-zag hatching of closed polygons within their bounding rectangle: the
// lines x = k * spacing (X) or y = k * spacing (Y), pieces shorter than
// nMinLength dropped, and the connectors along the contour that chain them.
// Segments are appended.
void ZigZagHatchX(const RaftPaths& polygons, const RaftRect& rect, int64_t nMinLength,
                  int64_t nSpacing, RaftPaths& segments);
void ZigZagHatchY(const RaftPaths& polygons, const RaftRect& rect, int64_t nMinLength,
                  int64_t nSpacing, RaftPaths& segments);
// Chains segments that share end points into polylines and joins each to the
// previous one when it starts less than nGap (grid units, in x and y) from
// its end. Polylines are appended.
void JoinSegments(const RaftPaths& segments, RaftPaths& output, int64_t nGap);
void AddSegment(const RaftPoint& a, const RaftPoint& b, RaftPaths& paths);
int CompareInt64(int64_t a, int64_t b);
