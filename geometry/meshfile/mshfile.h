#pragma once

// MSH mesh files: every vertex as 2-byte offsets inside a cell of a coarse
// grid over the mesh's box at 0.001 mm resolution, every facet as three
// vertex numbers (CMesh::SaveMsh, CMesh::LoadMsh). CMeshGrid is the work
// object of both.

#include <cstdint>
#include <vector>

#include "geometry/base/boundbox3.h"
#include "geometry/base/point3.h"
#include "geometry/meshfile/meshfilecodes.h"

class ByteReader;
class ByteWriter;

constexpr int kMshVersion = 100;
constexpr double kMshResolution = 0.001;

class CMeshGrid
{
public:
    // Coordinate bytes the writer uses.
    static constexpr int kWriteCoordinateBytes = 2;
    // The reader takes 1 to 3: the mask, shift and cell offsets are 32-bit.
    static constexpr int kMaxCoordinateBytes = 3;
    // Bound on the cells of a written grid (2^24): larger grids are refused.
    static constexpr uint64_t kMaxCells = uint64_t(1) << 24;

    // Sets up a grid over the box for writing: L = 2, origin at the box's
    // minimum, and each dimension as large as the cell of the box's maximum,
    // which is the largest cell any vertex of the box falls in. False when
    // the grid would have more than kMaxCells cells.
    bool Init(const _BoundBox3<_Point3<double>>& box, double dResolution);
    void AddVertex(uint32_t nVertex, const _Point3<double>& p);
    // File number of every mesh vertex (index = mesh vertex): cells in index
    // order, each cell's vertices in the order added.
    std::vector<uint32_t> NumberVertexes();
    void Write(ByteWriter& writer) const;
    // False on a cut or implausible grid block.
    bool Read(ByteReader& reader);
    // Positions of the vertices in file order.
    std::vector<_Point3<double>> GetVertexes() const;

    int TotalLevels() const { return m_nTotalLevel; }
    int TotalRows() const { return m_nTotalRow; }
    int TotalCols() const { return m_nTotalCol; }

private:
    struct Entry
    {
        uint32_t nVertex;  // mesh vertex (writing) or file number (reading)
        uint32_t nCell;
        int32_t cx, cy, cz;
    };
    void SetCoordinateBytes(int nBytes);
    uint64_t CellCount() const;

    double m_dResolution = kMshResolution;
    double m_dInvResolution = 1.0 / kMshResolution;
    int32_t m_nCoordBytes = kWriteCoordinateBytes;
    int32_t m_nShift = 8 * kWriteCoordinateBytes;
    int32_t m_nMask = 0xffff;
    double m_dCellSize = kMshResolution * 65536.0;
    _Point3<double> m_Origin;
    int32_t m_nTotalLevel = 0;
    int32_t m_nTotalRow = 0;
    int32_t m_nTotalCol = 0;
    // The cells as one list: in file order once numbered or read.
    std::vector<Entry> m_Entries;
    // Start of each cell's entries in m_Entries, one more than the cells.
    std::vector<uint32_t> m_CellStart;
};
