#pragma once

// The records of generated supports: CSupport, one support with its meshes,
// vertical path and layers, and CSupportBuilder, the supports of one mesh
// (its holder). The support editor and the document read and change single
// supports through them; the engine slices them into layers.
//
// A support refers to its holder mesh (its overhang surface and its
// supported edge or vertex index into it) and does not own it. A copied
// builder refers to the same holder; Rebind moves a builder to another one.

#include <cstdint>
#include <map>
#include <vector>

#include "geometry/Mesher.h"
#include "geometry/cmesh.h"
#include "geometry/path.h"

// The kind of a support.
enum SupportType : int
{
    UnknowSupport = 0,
    SurfaceSupport = 1,
    EdgeSupport = 2,
    PointSupport = 3,
};

// The support editor's names of the kinds, indexed by SupportType.
inline constexpr const char* kSupportTypeNames[] = {"Unknow", "Surface", "Edge", "Point"};

// One station of a support's vertical path: y scale, x scale, offset.
using PathStation = StretchStep;

// The three meshes of support n of a holder with entity id h carry the ids
// h x 65536 + 4n, + 1 and + 2.
constexpr int32_t kSupportIdsPerHolder = 65536;
constexpr int32_t kSupportIdStride = 4;

class CSupport
{
public:
    // Indices of m_LayersData.
    static constexpr int kTopLayers = 0;
    static constexpr int kBodyLayers = 1;
    static constexpr int kClippedBodyLayers = 3;

    // Empty meshes, surface and path on the holder, disabled, shown.
    explicit CSupport(CMesh* pHolder = nullptr);

    // Recomputes, stores and returns the box of m_TopSurf.
    _BoundBox3<_Point3<double>> GetBox();
    bool IsEnabled() const { return m_bEnabled; }
    // Empties m_VerticalPath when bClearFirst, then appends the station.
    void AddPathStation(const _Point3<double>& offset, double dScaleX, double dScaleY,
                        bool bClearFirst);

    // --- Data, in record order ---------------------------------------------
    int m_Type = UnknowSupport;
    CMesh m_TopSurf;   // entity id: the support's base id
    CMesh m_TopMesh;   // base + 1
    CMesh m_BodyMesh;  // base + 2
    // The overhang surface in the holder (surface supports).
    CSurface m_Surface;
    // The supported edge or vertex of the holder (edge and point supports).
    CEdgeLoop m_SuspendPath;
    std::vector<PathStation> m_VerticalPath;
    double m_dLiftDis = 0.0;  // mm the top surface is raised
    double m_dTopDis = -1.0;  // mm, thickness of the top part
    std::vector<double> m_LayerHeights;
    // kTopLayers, kBodyLayers and kClippedBodyLayers.
    std::map<int, CLayers> m_LayersData;
    bool m_bEnabled = false;
    int m_nViewFlag = 1;  // bit 0: shown in the view
};

class CSupportBuilder
{
public:
    // The area (mm^2) below which a very small surface support is dropped.
    static constexpr double kDefaultTolerance = 0.01;

    CSupportBuilder() = default;
    CSupportBuilder(const CSupportBuilder& other) = default;
    CSupportBuilder& operator=(const CSupportBuilder& other) = default;
    CSupportBuilder(CSupportBuilder&& other) = default;
    CSupportBuilder& operator=(CSupportBuilder&& other) = default;
    ~CSupportBuilder() { Clear(); }

    void Clear() { m_Supports.clear(); }
    size_t GetSupportCount() const { return m_Supports.size(); }
    // All supports in order, or only the enabled ones.
    std::vector<CSupport*> GetSupports(bool bOnlyEnabled);
    // Three ids per support, in order: top surface, top mesh, body mesh.
    std::vector<int> GetSupportEntityIDs() const;
    std::vector<int> GetSupportMeshIDs() const { return GetSupportEntityIDs(); }
    // State 0: every index; -1: the disabled supports; other: the enabled.
    std::vector<int> GetSupportIndices(int nState) const;
    std::vector<CMesh*> GetTopSurfMeshes();
    std::vector<CMesh*> GetTopMeshes();
    std::vector<CMesh*> GetBodyMeshes();

    // Points the builder, its Mesher and every support's surface and path at
    // another holder with the same facets and vertices (a copied mesh).
    void Rebind(CMesh* pHolder);

    // --- Data, in record order ---------------------------------------------
    CMesh* m_Mesh = nullptr;  // the holder; not owned
    Mesher m_Mesher;
    // Surface supports, then edge supports, then point supports.
    std::vector<CSupport> m_Supports;
    double m_dTolerance = kDefaultTolerance;
};
