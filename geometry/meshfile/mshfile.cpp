/*
 * Packs mesh vertices into a grid of cells and restores them, storing each position as a cell plus
 * small integer offsets inside it. For writing, the order is Init, AddVertex for each vertex,
 * NumberVertexes, then Write: the numbering sorts the entries by cell and builds the cell starts
 * that Write walks. For reading, Read fills the same entry list straight in file order and
 * GetVertexes turns it into coordinates. Both directions share the shift, mask and cell size that
 * SetCoordinateBytes derives from the byte width.
 */
#include "geometry/meshfile/mshfile.h"

#include <algorithm>
#include <cmath>

#include "foundation/assertreport.h"
#include "foundation/binio.h"
#include "geometry/meshfile/meshfileutil.h"

namespace
{
// Offsets beyond this many steps are clamped; the grid is then refused.
constexpr double kMshOffsetLimit = 4.0e18;

// The integer offset of a coordinate from the origin in resolution steps,
// truncated toward the origin.
int64_t GridOffset(double c, double dOrigin, double dInvResolution)
{
    const double t = (c - dOrigin) * dInvResolution;
    // Written as a negated comparison so that NaN gives 0 too, like points below the origin.
    if (!(t > 0))
        return 0;
    // The clamp comes before the cast because converting a double outside the int64 range is
    // undefined; 4.0e18 still fits.
    return t < kMshOffsetLimit ? static_cast<int64_t>(t) : static_cast<int64_t>(kMshOffsetLimit);
}
}  // namespace

void CMeshGrid::SetCoordinateBytes(int nBytes)
{
    m_nCoordBytes = nBytes;
    m_nShift = 8 * nBytes;
    m_nMask = static_cast<int32_t>((int64_t(1) << m_nShift) - 1);
    m_dCellSize = m_dResolution * static_cast<double>(int64_t(1) << m_nShift);
}

uint64_t CMeshGrid::CellCount() const
{
    return static_cast<uint64_t>(m_nTotalLevel) * static_cast<uint64_t>(m_nTotalRow) *
           static_cast<uint64_t>(m_nTotalCol);
}

bool CMeshGrid::Init(const _BoundBox3<_Point3<double>>& box, double dResolution)
{
    m_dResolution = dResolution;
    m_dInvResolution = 1.0 / dResolution;
    SetCoordinateBytes(kWriteCoordinateBytes);
    m_Origin = box.min;
    const _Point3<double> vSize = box.max - box.min;
    // clang-format off
    HV_ASSERT(vSize.x>0 && vSize.y>0 && vSize.z>0);
    // clang-format on
    // Each dimension reaches the cell of the box's maximum, computed as the
    // vertices' cells are, so that no vertex ever lies beyond the grid.
    const int64_t nCols = (GridOffset(box.max.x, m_Origin.x, m_dInvResolution) >> m_nShift) + 1;
    const int64_t nRows = (GridOffset(box.max.y, m_Origin.y, m_dInvResolution) >> m_nShift) + 1;
    const int64_t nLevels = (GridOffset(box.max.z, m_Origin.z, m_dInvResolution) >> m_nShift) + 1;
    m_Entries.clear();
    m_CellStart.clear();
    // A refused grid is left with zero cells and no entries.
    m_nTotalLevel = m_nTotalRow = m_nTotalCol = 0;
    const auto nMax = static_cast<int64_t>(kMaxCells);
    // The order of the tests keeps the products in range: once each factor is at most 2^24,
    // neither product can exceed 2^48.
    if (nCols > nMax || nRows > nMax || nLevels > nMax || nCols * nRows > nMax ||
        nCols * nRows * nLevels > nMax)
        return false;
    m_nTotalCol = static_cast<int32_t>(nCols);
    m_nTotalRow = static_cast<int32_t>(nRows);
    m_nTotalLevel = static_cast<int32_t>(nLevels);
    return true;
}

// Splits each offset into a cell number (high bits) and a remainder (low bits). With 2 bytes, an
// offset of 70000 steps lands in cell 1 with remainder 4464.
void CMeshGrid::AddVertex(uint32_t nVertex, const _Point3<double>& p)
{
    const int64_t ix = GridOffset(p.x, m_Origin.x, m_dInvResolution);
    const int64_t iy = GridOffset(p.y, m_Origin.y, m_dInvResolution);
    const int64_t iz = GridOffset(p.z, m_Origin.z, m_dInvResolution);
    int64_t nCol = ix >> m_nShift;
    int64_t nRow = iy >> m_nShift;
    int64_t nLevel = iz >> m_nShift;
    HV_ASSERT(nCol < m_nTotalCol);
    HV_ASSERT(nRow < m_nTotalRow);
    HV_ASSERT(nLevel < m_nTotalLevel);
    // A point outside the grid's box stays in the last cell, in bounds.
    nCol = std::min<int64_t>(nCol, m_nTotalCol - 1);
    nRow = std::min<int64_t>(nRow, m_nTotalRow - 1);
    nLevel = std::min<int64_t>(nLevel, m_nTotalLevel - 1);
    // Columns run fastest, then rows, then levels; GetVertexes undoes this same formula. Init's
    // limit of 2^24 cells keeps the index within 32 bits.
    const auto nCell = static_cast<uint32_t>(nCol + (nRow + nLevel * m_nTotalRow) * m_nTotalCol);
    m_Entries.push_back({nVertex, nCell, static_cast<int32_t>(ix & m_nMask),
                         static_cast<int32_t>(iy & m_nMask), static_cast<int32_t>(iz & m_nMask)});
}

std::vector<uint32_t> CMeshGrid::NumberVertexes()
{
    // A stable counting sort by cell puts the entries in file order.
    const uint64_t nCells = CellCount();
    m_CellStart.assign(nCells + 1, 0);
    // Counting one slot ahead lets the running sum below turn counts into starts: cells holding 2,
    // 0 and 1 entries give 0, 2, 2, 3.
    for (const Entry& e : m_Entries)
        ++m_CellStart[e.nCell + 1];
    for (uint64_t c = 0; c < nCells; ++c)
        m_CellStart[c + 1] += m_CellStart[c];
    std::vector<Entry> ordered(m_Entries.size());
    // The insertion positions advance in a copy, since Write still needs the untouched starts.
    std::vector<uint32_t> next(m_CellStart.begin(), m_CellStart.end() - 1);
    uint32_t nMaxVertex = 0;
    for (const Entry& e : m_Entries)
    {
        ordered[next[e.nCell]++] = e;
        nMaxVertex = std::max(nMaxVertex, e.nVertex + 1);
    }
    m_Entries.swap(ordered);
    // Inverts the sorted list, from mesh vertex to file position. A vertex index that was never
    // added keeps 0.
    std::vector<uint32_t> numbers(nMaxVertex, 0);
    for (uint32_t i = 0; i < m_Entries.size(); ++i)
        numbers[m_Entries[i].nVertex] = i;
    return numbers;
}

void CMeshGrid::Write(ByteWriter& writer) const
{
    writer.F64(m_dResolution).I32(m_nCoordBytes);
    writer.F64(m_Origin.x).F64(m_Origin.y).F64(m_Origin.z);
    writer.I32(m_nTotalLevel).I32(m_nTotalRow).I32(m_nTotalCol);
    const auto nBytes = static_cast<unsigned>(m_nCoordBytes);
    // Each cell's size is the difference of two neighbouring starts, so an empty cell still writes
    // a count of 0. Before NumberVertexes there are no starts and no cells are written.
    for (uint64_t c = 0; c + 1 < m_CellStart.size(); ++c)
    {
        writer.I32(static_cast<int32_t>(m_CellStart[c + 1] - m_CellStart[c]));
        for (uint32_t i = m_CellStart[c]; i < m_CellStart[c + 1]; ++i)
        {
            const Entry& e = m_Entries[i];
            PutUIntLE(writer, static_cast<uint32_t>(e.cx), nBytes);
            PutUIntLE(writer, static_cast<uint32_t>(e.cy), nBytes);
            PutUIntLE(writer, static_cast<uint32_t>(e.cz), nBytes);
        }
    }
}

// Header values go into locals first, so a refused header leaves the grid as it was. A failure
// further down, among the cells, leaves it partly filled.
bool CMeshGrid::Read(ByteReader& reader)
{
    const double dResolution = reader.F64();
    const int32_t nCoordBytes = reader.I32();
    _Point3<double> origin;
    origin.x = reader.F64();
    origin.y = reader.F64();
    origin.z = reader.F64();
    const int32_t nLevels = reader.I32();
    const int32_t nRows = reader.I32();
    const int32_t nCols = reader.I32();
    if (!reader.Ok() || nCoordBytes < 1 || nCoordBytes > kMaxCoordinateBytes ||
        !std::isfinite(dResolution) || !(dResolution > 0) || !std::isfinite(origin.x) ||
        !std::isfinite(origin.y) || !std::isfinite(origin.z) || nLevels <= 0 || nRows <= 0 ||
        nCols <= 0)
        return false;
    // Every cell holds at least its 4-byte count.
    const uint64_t nMaxCells = reader.Remaining() / 4;
    const uint64_t nLayer = static_cast<uint64_t>(nRows) * static_cast<uint64_t>(nCols);
    // Dividing instead of multiplying by the level count avoids overflow; nLayer is at least 1
    // because rows and columns are positive.
    if (nLayer > nMaxCells || static_cast<uint64_t>(nLevels) > nMaxCells / nLayer)
        return false;

    m_dResolution = dResolution;
    m_dInvResolution = 1.0 / dResolution;
    SetCoordinateBytes(nCoordBytes);
    m_Origin = origin;
    m_nTotalLevel = nLevels;
    m_nTotalRow = nRows;
    m_nTotalCol = nCols;
    m_Entries.clear();
    m_CellStart.clear();
    const uint64_t nCells = CellCount();
    const auto nBytes = static_cast<unsigned>(nCoordBytes);
    for (uint64_t c = 0; c < nCells; ++c)
    {
        const int32_t nCount = reader.I32();
        // The count is checked against the remaining data before any entry is appended, so a
        // corrupt count cannot drive the loop.
        if (!reader.Ok() || nCount < 0 ||
            !reader.HasRecords(static_cast<uint64_t>(nCount), 3 * nBytes))
            return false;
        for (int32_t i = 0; i < nCount; ++i)
        {
            Entry e;
            // Entries arrive in file order, so the running list size is the vertex's file number.
            e.nVertex = static_cast<uint32_t>(m_Entries.size());
            e.nCell = static_cast<uint32_t>(c);
            e.cx = static_cast<int32_t>(ReadUIntLE(reader, nBytes));
            e.cy = static_cast<int32_t>(ReadUIntLE(reader, nBytes));
            e.cz = static_cast<int32_t>(ReadUIntLE(reader, nBytes));
            m_Entries.push_back(e);
        }
    }
    return reader.Ok();
}

std::vector<_Point3<double>> CMeshGrid::GetVertexes() const
{
    std::vector<_Point3<double>> points;
    points.reserve(m_Entries.size());
    const auto nCols = static_cast<uint32_t>(m_nTotalCol);
    const auto nRows = static_cast<uint32_t>(m_nTotalRow);
    for (const Entry& e : m_Entries)
    {
        // Takes the cell index apart again: with 3 columns and 2 rows, cell 10 is column 1, row 1,
        // level 1.
        const uint32_t nCol = e.nCell % nCols;
        const uint32_t nRow = (e.nCell / nCols) % nRows;
        const uint32_t nLevel = e.nCell / nCols / nRows;
        // The remainder was truncated when written, so a restored coordinate can lie up to about
        // one resolution step below the original.
        points.emplace_back(nCol * m_dCellSize + m_Origin.x + e.cx * m_dResolution,
                            nRow * m_dCellSize + m_Origin.y + e.cy * m_dResolution,
                            nLevel * m_dCellSize + m_Origin.z + e.cz * m_dResolution);
    }
    return points;
}
