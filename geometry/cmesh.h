#pragma once

// Room geometry/mesh/ (this header): the triangle mesh, its parts, shells and file members.
//
// The triangle mesh of the system: the geometry of every model, the input of
// the slicer and the support builder, what the renderer draws.
//
// A mesh is built facet by facet (Reserve, then AddFacet); points in one
// 0.001 mm cell become one vertex through a weld hash that lives only while
// the mesh is built. FinishBuild then checks the vertex count, rotates every
// facet so that its lowest vertex comes first, sorts the facets' z keys,
// links every facet to its edge neighbours and releases the hash.
//
// A mesh has no lock: one thread at a time works on it, even for reading
// operations, which write work fields (sweep state, facet stamps).

#include <atomic>
#include <cstdint>
#include <list>
#include <set>
#include <string>
#include <vector>

#include "geometry/base/boundbox3.h"
#include "geometry/base/point3.h"
#include "geometry/mesh/cedgeloop.h"
#include "geometry/mesh/cfacet.h"
#include "geometry/mesh/csurface.h"
#include "geometry/mesh/vertexweldmap.h"
#include "geometry/meshfile/meshfilecodes.h"

class ByteReader;
class ByteWriter;
class CMeshGrid;
struct CsmWriteState;
struct FacetWeld;
struct WeldCell;

class CMesh
{
public:
    // Bit of m_nStatus that asks a running binary STL load to stop.
    static constexpr uint32_t kStatusStopLoad = 0x1;

    CMesh() = default;
    CMesh(const CMesh& other);
    CMesh(CMesh&& other) noexcept;
    CMesh& operator=(const CMesh& other);
    CMesh& operator=(CMesh&& other) noexcept;
    ~CMesh() = default;

    // --- Building ---------------------------------------------------------
    // Prepares the mesh for about n facets: arrays and weld hash are sized
    // once. Vertices the mesh already has are entered into the new hash, so
    // new points weld to them.
    void Reserve(uint32_t n);
    // Adds the triangle (x0, y0, z0, x1, y1, z1, x2, y2, z2), welding its
    // points to the vertices of their cells; false when two points share a
    // cell and the facet degenerates (the vertices it made stay).
    bool AddFacet(const double p[9]);
    // As AddFacet, and records the facet in the last surface when that has
    // the given id, else in a new surface with that id.
    bool AddSurfaceFacet(const double p[9], int nSurfaceID);
    // CheckVertexCount, SortFacetsByZ, BuildTopology, FreeVertexMap.
    void FinishBuild();
    void CheckVertexCount();
    void SortFacetsByZ();
    void BuildTopology();
    void FreeVertexMap();

    // --- Sweeps over height -----------------------------------------------
    // Sorts again and moves the z keys into m_SweepList (m_ZIndex is then
    // empty).
    void BuildSweepList();
    // The largest |z| of the unit normals of the facets crossing the band
    // [h0, h1], 1.0 when no facet is left above h0. An empty cache starts a
    // new sweep; h0 must not decrease within a sweep of this mesh.
    double GetBandMaxNormalZ(std::vector<double>& cache, double h0, double h1);
    // The name the slicing engine uses for the band query.
    double GetActiveFacets(std::vector<double>& cache, double h0, double h1)
    {
        return GetBandMaxNormalZ(cache, h0, h1);
    }

    // --- Measures ---------------------------------------------------------
    _BoundBox3<_Point3<double>> CalcBoundBox();
    // Cached after the first computation; force recomputes. A cached 0
    // counts as not computed.
    double GetArea(bool bForce = false);
    double GetProjectedArea(bool bForce = false);
    double GetVolume(bool bForce = false);
    // The unit normal of a facet, or the zero-length cross product as it is.
    _Point3<double> GetFacetNormal(uint32_t nFacet) const;
    // The xy-projected area of one facet in mm^2.
    double FacetProjectedArea(uint32_t nFacet) const;

    // --- Changes ----------------------------------------------------------
    // Turns every facet over; vertex 0 stays first and the links stay valid.
    void ReverseFacets();
    // Before a placement or move: the first call keeps the vertices in
    // m_UntransformedVertexes, every later one puts them back from there,
    // so that moves never accumulate.
    void KeepOrRestoreUntransformed();
    // Puts the kept vertices back (a mesh that kept none stays as it is);
    // m_Box keeps the box of the moved position.
    void RestoreUntransformedKeepBox();
    // Turns over the facets of the surfaces whose ids are in the set (all
    // facets for an empty set); found ids leave the set. 0 when every id
    // was found, -1 when ids remain.
    int ReverseSurfaceFacets(std::set<int>& ids);
    // Appends the chains and closed loops formed by a flat list of directed
    // edges (vertex index pairs) to loops.
    static void BuildEdgeLoops(const std::vector<uint32_t>& edges,
                               std::list<std::vector<uint32_t>>& loops);

    // --- Shells and derived meshes (cmesh_resolve.cpp) --------------------
    // Moves the connected shell of the first untaken facet of idxs into
    // isolatedMesh (left unfinished): 1, or 0 when no untaken facet remains.
    // idxs (facet indices, initially 0 to n - 1) and flag (one taken flag per
    // facet, initially 0) carry the state from call to call. Taken entries
    // leave idxs lazily (its first entry may then be a negative skip count):
    // hand it back as it is. flag of another size than the facet count is
    // refused (0). nVertexLimit > 0 stops the shell once it has
    // nVertexLimit - 1 vertices; 0 = no limit.
    int ExtractIsolatedMesh(CMesh& isolatedMesh, std::vector<int>& idxs, std::vector<int>& flag,
                            int nVertexLimit);
    // Appends one unfinished mesh per connected group of facets facing up
    // within the angle (radians, > 0) or down within it (<= 0). Returns 1.
    int SplitBySlope(double dAngle, std::list<CMesh>& meshes);
    // Replaces m_Surfaces by the smooth surfaces of the angle (degrees; above
    // 180 one surface of all facets), numbered from 1 with their boundary
    // loops. Returns the number of surfaces.
    int SplitSurfaces(double dAngle);
    // Fills this empty mesh with the facets of the meshes, welding them;
    // bFinish runs FinishBuild. Returns 1.
    int Merge(const std::vector<CMesh*>& meshes, bool bFinish);
    // Adds a reversed copy of every facet, shifted by d in z (mode 0) or put
    // at z = d (mode 1), and walls along every open edge; the topology is to
    // be rebuilt afterwards.
    void ExtrudeZ(int nMode, double d);

    // --- Files (result codes in geometry/meshfile/meshfilecodes.h) --------
    // STL: binary or text by IsTextStl (geometry/meshfile/stlfile.h). A
    // load stops after a facet, with kStlStopped and the mesh unfinished,
    // when *pStop is non-zero; a binary load also when the stop bit of
    // m_nStatus is set (the bit is then cleared). pProgress, when given,
    // receives the percentage of the file read.
    int LoadStl(const std::u16string& strPath, const std::atomic<int>* pStop = nullptr,
                std::atomic<int>* pProgress = nullptr);
    int LoadBinaryStl(const std::u16string& strPath, const std::atomic<int>* pStop = nullptr,
                      std::atomic<int>* pProgress = nullptr);
    int LoadAsciiStl(const std::u16string& strPath, const std::atomic<int>* pStop = nullptr,
                     std::atomic<int>* pProgress = nullptr);
    int SaveBinaryStl(const std::u16string& strPath) const;
    // CSM (.zmf): writes "CSM5.0", reads "CSM3.0" to "CSM5.0"
    // (geometry/meshfile/csmfile.h).
    int SaveCsm(const std::u16string& strPath, const std::string& strHead, bool bFloat);
    int LoadCsm(const std::u16string& strPath);
    // The linked neighbour of facet nFacet that holds the edge (a, b) in the
    // opposite direction, or -1.
    int FindStripNeighbor(uint32_t nFacet, uint32_t a, uint32_t b) const;
    // MSH: grid-compressed, version 100 (geometry/meshfile/mshfile.h).
    int SaveMsh(const std::u16string& strPath, int nVersion);
    int LoadMsh(const std::u16string& strPath);

    // --- Data, in record order ---------------------------------------------
    int32_t m_nEntityID = -1;
    std::vector<CFacet> m_Facets;
    std::vector<_Point3<double>> m_Vertexes;
    // Facets ordered by lowest height (z keys) for a sweep.
    std::list<int64_t> m_SweepList;
    std::list<CSurface> m_Surfaces;
    _BoundBox3<_Point3<double>> m_Box;
    // The weld hash; live only while the mesh is built.
    CVertexWeldMap m_VertexMap;
    // Untransformed vertex positions kept by the document while it applies
    // its placement to m_Vertexes.
    std::vector<_Point3<double>> m_UntransformedVertexes;
    // Request bits, set from other threads (kStatusStopLoad).
    std::atomic<uint32_t> m_nStatus{0};
    bool m_bTopology = false;
    // Facet count the mesh was prepared for; 0 = not prepared.
    uint32_t m_nEstFacets = 0;
    int32_t m_nVertexCount = 0;
    uint64_t m_nAddedFacets = 0;
    // The bucket count a chained hash of m_dLoadFactor vertices per bucket
    // would have; the weld table is sized for m_nBucketCount x m_dLoadFactor
    // vertices.
    uint64_t m_nBucketCount = 23417;
    double m_dLoadFactor = 4.0;
    // z keys of all facets, ascending, after SortFacetsByZ.
    std::vector<int64_t> m_ZIndex;
    // Factor applied to coordinates read from STL files (25.4 for inch).
    double m_dUnitScale = 1.0;
    double m_dProjArea = 0.0;
    double m_dArea = 0.0;
    double m_dVolume = 0.0;
    // Running vertex number of the CSM writer.
    uint32_t m_nWrittenVertexes = 0;
    // Lowest band height of the current sweep of GetBandMaxNormalZ.
    double m_dPrevHeight = kNoPrevHeight;

private:
    static constexpr double kNoPrevHeight = -1e10;

    template <typename Other>
    void AssignFrom(Other&& other);
    void RelinkSurfaces();
    // Rebuilds a released weld hash from the vertices.
    void RebuildVertexMap();
    // AddFacet in steps: the check that the mesh may be built on, the cells
    // and hashes of the points (starting their lookups), the weld and append.
    bool PrepareToAdd();
    void StartWeld(const double p[9], FacetWeld& weld) const;
    bool AddWeldedFacet(const double p[9], const FacetWeld& weld);
    uint32_t WeldPoint(const double p[3], const WeldCell& cell, uint64_t nHash);
    // AddFacet for nFacets facets of nine coordinates each, with the lookups
    // of later facets started early. When the load is to stop after a facet
    // (IsLoadStopped), the result is false.
    bool AddFacets(const double* p, size_t nFacets, const std::atomic<int>* pStop,
                   bool bStatusStops);
    // Whether a running load is to stop: *pStop is non-zero, or bStatusStops
    // and the stop bit of m_nStatus is set (the bit is then cleared). Inline:
    // a load asks after every facet.
    bool IsLoadStopped(const std::atomic<int>* pStop, bool bStatusStops)
    {
        const bool bStatusStop =
            bStatusStops && (m_nStatus.load(std::memory_order_relaxed) & kStatusStopLoad);
        if (bStatusStop)
            m_nStatus.fetch_and(~kStatusStopLoad);
        return bStatusStop || (pStop && pStop->load(std::memory_order_relaxed) != 0);
    }
    double FacetArea(const CFacet& f) const;

    int ParseCsm(ByteReader& reader);
    void WriteCsmFirstFacet(CsmWriteState& state, const uint32_t (&vertexes)[3]);
    void WriteCsmNextFacet(CsmWriteState& state, uint32_t nVertex, bool bEdgeFlag);
    int WriteMshFacets(ByteWriter& writer, const std::vector<uint32_t>& fileNumbers) const;
    int ReadMshFacets(ByteReader& reader, const CMeshGrid& grid);
};

// The z key of a facet: its lowest height in 0.001 mm steps (rounded half
// away from zero) in the upper 32 bits, the facet index in the lower 32.
int64_t MakeZKey(double dLowestZ, uint32_t nFacet);
inline uint32_t ZKeyFacet(int64_t nKey)
{
    return static_cast<uint32_t>(static_cast<uint64_t>(nKey) & 0xFFFFFFFFu);
}
