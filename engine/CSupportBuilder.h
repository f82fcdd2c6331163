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
// Supports a holder can number before their ids run into the next holder's.
constexpr int64_t kMaxSupportsPerHolder = kSupportIdsPerHolder / kSupportIdStride;

// The base id of support n of a holder, computed in 64 bits; false when the
// three ids would leave the int range or repeat those of another holder.
bool SupportBaseID(int64_t nHolderID, int64_t n, int32_t& nBase);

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
    // The ids of m_TopSurf, m_TopMesh and m_BodyMesh: base, + 1, + 2.
    void SetEntityIDs(int32_t nBase);

    // Builds m_TopMesh, a solid dTopThick + m_dLiftDis thick under the top
    // surface (a slab down to a plane when the surface is lower than
    // dFlatLimit, else a shell following it), and m_BodyMesh, the top
    // surface's outline swept from below the top part along m_VerticalPath.
    // Every build starts from the unmoved top surface.
    void BuildBody(double dTopThick, double dFlatLimit);
    // Only the top part (dDis thick) or only the body (dDis must be 0).
    void BuildPart(bool bTop, double dDis, double dFlatLimit);
    // Slices the body or the top part at the heights of m_LayerHeights
    // within its box into m_LayersData[nResultKey], which must be empty.
    void SliceLayers(bool bBody, int nResultKey);
    // kClippedBodyLayers = the body layers minus everything of the holder
    // layers from the body's top down to each layer (less the support's own
    // top part), upwards; a body that the holder covers ends with an empty
    // layer.
    void MatchHolderLayers(const CLayers& holder);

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

private:
    void Build(bool bTop, bool bBody, double dTopThick, double dFlatLimit);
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

    // --- Queries on the supports' overhang surfaces ------------------------
    // The indices whose surface area is at least dThreshold (bKeepLarge) or
    // below it.
    std::vector<int> FilterByArea(const std::vector<int>& indices, bool bKeepLarge,
                                  double dThreshold);
    // The indices whose surface box bottom and top (bit 1 of nMode: bottom
    // or top) lie in [dZMin, dZMax]; bit 0 inverts the outcome.
    std::vector<int> FilterByHeight(const std::vector<int>& indices, int nMode, double dZMin,
                                    double dZMax);
    // Has no selection rule: reports and gives no index.
    std::vector<int> FilterByMesh(const std::vector<int>& indices);
    // Enables every support whose surface covers at least dMinArea mm^2;
    // disables none.
    void MarkSupports(double dMinArea);
    // The connected overhang facets of the holder reachable from the seed
    // over closed edges, seed first; every facet taken is marked visited.
    void CollectOverhangFacets(int nSeed, std::vector<int>& out);

    // --- Searches (replace, or append to, m_Supports) ---------------------
    // Replaces every support by one surface support per overhang surface.
    void AddSurfaceSupports(double dAngle, double dExpand);
    // Appends an edge support for every downward ridge the surface search
    // left unmarked.
    void AddEdgeSupports(double dAngle, double dHalfWidth, double dLift, double dMinEdgeLength);
    // Appends a disabled point support for every local lowest vertex.
    void AddPointSupports(double dRadius, double dLift);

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
