/*
 * Saves a mesh as a version number, a vertex grid and a block of facets, and builds a mesh from
 * such a file again. The grid decides the file's vertex numbers, so saving fills it first and then
 * writes facet corners through the table it returns, while loading looks corners up in the grid's
 * vertex list. The width of a corner number is not stored: both directions derive it from the
 * vertex count.
 */
#include "geometry/cmesh.h"

// The MSH members of CMesh: the facet block and the whole file, around the
// vertex grid of geometry/meshfile/mshfile.h.

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/binio.h"
#include "foundation/safefile.h"
#include "geometry/meshfile/meshfileutil.h"
#include "geometry/meshfile/mshfile.h"

namespace
{
// Vertex numbers of the facet block are 2, 3 or 4 bytes; the largest value
// of each width stays unused.
constexpr uint64_t kMshMaxTwoByteVertexes = 65534;
constexpr uint64_t kMshMaxThreeByteVertexes = 16777214;

// 65534 vertices still give 2 bytes and 65535 give 3. Writer and reader must get the same count
// here, or the facet block is read out of step.
unsigned MshNumberBytes(uint64_t nVertexes)
{
    if (nVertexes <= kMshMaxTwoByteVertexes)
        return 2;
    return nVertexes <= kMshMaxThreeByteVertexes ? 3 : 4;
}
}  // namespace

int CMesh::WriteMshFacets(ByteWriter& writer, const std::vector<uint32_t>& fileNumbers) const
{
    const unsigned nBytes = MshNumberBytes(fileNumbers.size());
    writer.U32(static_cast<uint32_t>(m_Facets.size()));
    for (const CFacet& f : m_Facets)
    {
        for (uint32_t v : f.m_VertexIdx)
        {
            if (v >= fileNumbers.size())
                return kMshFailed;
            PutUIntLE(writer, fileNumbers[v], nBytes);
        }
    }
    return kMshOk;
}

int CMesh::SaveMsh(const std::u16string& strPath, int nVersion)
{
    if (m_Vertexes.empty())
        return kMshFailed;
    CMeshGrid grid;
    if (!grid.Init(CalcBoundBox(), kMshResolution))
        return kMshFailed;
    for (uint32_t i = 0; i < m_Vertexes.size(); ++i)
        grid.AddVertex(i, m_Vertexes[i]);
    const std::vector<uint32_t> numbers = grid.NumberVertexes();

    // The whole file is built in memory before the target is opened, so a bad vertex index in a
    // facet fails the save without touching the path.
    std::string strOut;
    ByteWriter writer(strOut);
    // Written as given, though LoadMsh accepts kMshVersion only.
    writer.I32(nVersion);
    grid.Write(writer);
    if (WriteMshFacets(writer, numbers) != kMshOk)
        return kMshFailed;
    SafeFileWriter file(strPath);
    if (!file.IsOpen())
        return kMshFailed;
    file.Write(strOut);
    return file.Commit() ? kMshOk : kMshFailed;
}

int CMesh::ReadMshFacets(ByteReader& reader, const CMeshGrid& grid)
{
    const uint32_t nFacets = reader.U32();
    const std::vector<_Point3<double>> points = grid.GetVertexes();
    const unsigned nBytes = MshNumberBytes(points.size());
    // A facet is three numbers, so 6, 9 or 12 bytes; the count is tested before it sizes any
    // allocation.
    if (!reader.Ok() || !reader.HasRecords(nFacets, 3 * nBytes))
        return kMshFailed;
    // Checked before the first facet is added, so one bad coordinate refuses the file even if no
    // facet uses that vertex.
    for (const _Point3<double>& p : points)
    {
        if (!IsValidMeshCoordinate(p.x) || !IsValidMeshCoordinate(p.y) ||
            !IsValidMeshCoordinate(p.z))
            return kMshFailed;
    }
    Reserve(nFacets);
    constexpr uint32_t kFacetsPerBlock = 4096;
    std::vector<double> coordinates(9 * std::min(nFacets, kFacetsPerBlock));
    for (uint32_t nDone = 0; nDone < nFacets;)
    {
        const uint32_t nBlock = std::min(nFacets - nDone, kFacetsPerBlock);
        double* pOut = coordinates.data();
        for (uint32_t i = 0; i < 3 * nBlock; ++i)
        {
            const uint32_t nNumber = ReadUIntLE(reader, nBytes);
            if (!reader.Ok() || nNumber >= points.size())
            {
                // i counts corners: a failure at i = 7 keeps 7 / 3 = 2 facets and drops the begun
                // third.
                AddFacets(coordinates.data(), i / 3, nullptr,
                          false);  // keeps the facets read so far
                return kMshFailed;
            }
            *pOut++ = points[nNumber].x;
            *pOut++ = points[nNumber].y;
            *pOut++ = points[nNumber].z;
        }
        AddFacets(coordinates.data(), nBlock, nullptr, false);
        nDone += nBlock;
    }
    return m_Facets.empty() ? kMshFailed : kMshOk;
}

int CMesh::LoadMsh(const std::u16string& strPath)
{
    std::string strBytes;
    if (!ReadMeshFile(strPath, strBytes))
        return kMshFailed;
    ByteReader reader(strBytes.data(), strBytes.size());
    const int32_t nVersion = reader.I32();
    int nResult = kMshFailed;
    CMeshGrid grid;
    // A file too short to hold a version stays kMshFailed rather than kMshBadVersion.
    if (reader.Ok() && nVersion != kMshVersion)
        nResult = kMshBadVersion;
    else if (reader.Ok() && grid.Read(reader))
        nResult = ReadMshFacets(reader, grid);
    // The reader leaves the mesh finished in every case, possibly empty.
    FinishBuild();
    return nResult;
}
