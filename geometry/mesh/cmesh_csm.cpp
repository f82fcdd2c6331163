#include "geometry/cmesh.h"

// The CSM members of CMesh: the strip writer and the reader of "CSM3.0" to
// "CSM5.0" files (the layout is in geometry/meshfile/csmfile.h).

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "foundation/assertreport.h"
#include "foundation/binio.h"
#include "foundation/safefile.h"
#include "geometry/meshfile/csmfile.h"
#include "geometry/meshfile/meshfileutil.h"

namespace
{
// Vertex references are 3 bytes up to this many vertices, else 4.
constexpr double kCsmMaxThreeByteVertexes = 2097151.0;
// A continuation reference packs the number with 3 flag bits into 4 bytes.
constexpr size_t kCsmMaxVertexes = (size_t(1) << 29) - 1;
// Grid mode spans the box's largest extent (plus 1 mm) with 16-bit values.
constexpr double kCsmGridSteps = 65536.0;

// Flags of a continuation record.
constexpr uint8_t kNextRecord = 0x1;     // never 0, unlike the strip's end byte
constexpr uint8_t kNextEdgeFirst = 0x2;  // the facet is (o, l, h), else (o, h, m)
constexpr uint8_t kNextNewVertex = 0x4;  // o follows as coordinates
// Bits of a continuation reference below the vertex number.
constexpr unsigned kRefFlagBits = 3;

// A reference is 4 bytes when N is above the 3-byte range.
unsigned CsmRefBytes(double nVertexes)
{
    return nVertexes > kCsmMaxThreeByteVertexes ? 4 : 3;
}

bool ContainsVersion(const std::string& strText, const char* szVersion)
{
    return strText.find(szVersion) != std::string::npos;
}
}  // namespace

// The writer's state for one file: the bytes, the numbers given to vertices
// so far (0 = not written yet) and the coordinate mode.
struct CsmWriteState
{
    explicit CsmWriteState(std::string& strOut) : writer(strOut) {}
    ByteWriter writer;
    std::vector<uint32_t> numbers;
    unsigned nRefBytes = 3;
    bool bFloat = true;
    _Point3<double> origin;
    double dScale = 0.0;
};

namespace
{
void WriteCsmVertex(CsmWriteState& state, const _Point3<double>& p)
{
    if (state.bFloat)
    {
        state.writer.F32(static_cast<float>(p.x))
            .F32(static_cast<float>(p.y))
            .F32(static_cast<float>(p.z));
        return;
    }
    for (double c : {p.x - state.origin.x, p.y - state.origin.y, p.z - state.origin.z})
        state.writer.U16(static_cast<uint16_t>(static_cast<int64_t>(c * state.dScale) & 0xFFFF));
}
}  // namespace

void CMesh::WriteCsmFirstFacet(CsmWriteState& state, const uint32_t (&vertexes)[3])
{
    uint8_t nFlags = 0;
    for (int k = 0; k < 3; ++k)
    {
        if (state.numbers[vertexes[k]] == 0)
            nFlags |= static_cast<uint8_t>(1u << k);
    }
    state.writer.U8(nFlags);
    for (int k = 0; k < 3; ++k)
    {
        const uint32_t v = vertexes[k];
        if (nFlags & (1u << k))
        {
            WriteCsmVertex(state, m_Vertexes[v]);
            state.numbers[v] = ++m_nWrittenVertexes;
        }
        else
        {
            PutUIntLE(state.writer, state.numbers[v], state.nRefBytes);
        }
    }
}

void CMesh::WriteCsmNextFacet(CsmWriteState& state, uint32_t nVertex, bool bEdgeFlag)
{
    const uint8_t nFlags = kNextRecord | (bEdgeFlag ? kNextEdgeFirst : 0);
    if (state.numbers[nVertex] != 0)
    {
        PutUIntLE(state.writer, (state.numbers[nVertex] << kRefFlagBits) | nFlags, state.nRefBytes);
        return;
    }
    state.writer.U8(nFlags | kNextNewVertex);
    WriteCsmVertex(state, m_Vertexes[nVertex]);
    state.numbers[nVertex] = ++m_nWrittenVertexes;
}

int CMesh::FindStripNeighbor(uint32_t nFacet, uint32_t a, uint32_t b) const
{
    for (int32_t nNeighbor : m_Facets[nFacet].m_NeighborIdx)
    {
        if (nNeighbor < 0 || static_cast<size_t>(nNeighbor) >= m_Facets.size())
            continue;
        const uint32_t* v = m_Facets[nNeighbor].m_VertexIdx;
        for (int j = 0; j < 3; ++j)
        {
            if (v[j] == b && v[(j + 1) % 3] == a)
                return nNeighbor;
        }
    }
    return -1;
}

int CMesh::SaveCsm(const std::u16string& strPath, const std::string& strHead, bool bFloat)
{
    if (m_Vertexes.size() > kCsmMaxVertexes)
        return kCsmCannotOpen;
    SafeFileWriter file(strPath);
    if (!file.IsOpen())
        return kCsmCannotOpen;

    std::string strOut;
    CsmWriteState state(strOut);
    std::string head = std::string(bFloat ? kCsmFloatHeader : kCsmGridHeader) + strHead;
    HV_ASSERT(head.size() <= CSMHEADER_SIZE);
    state.writer.FixedText(head, CSMHEADER_SIZE);

    const _BoundBox3<_Point3<double>> box = CalcBoundBox();
    state.bFloat = bFloat;
    state.origin = box.min;
    if (!bFloat)
    {
        const _Point3<double> size = box.max - box.min;
        const double dStep = (std::max({size.x, size.y, size.z}) + 1.0) / kCsmGridSteps;
        state.dScale = dStep != 0 ? 1.0 / dStep : 0.0;
    }
    state.writer.F64(state.origin.x).F64(state.origin.y).F64(state.origin.z).F64(state.dScale);
    state.writer.I32(static_cast<int32_t>(m_Vertexes.size()));
    state.nRefBytes = CsmRefBytes(static_cast<double>(m_Vertexes.size()));
    state.numbers.assign(m_Vertexes.size(), 0);

    for (CFacet& f : m_Facets)
        f.m_nTempFlag = 1;  // pending
    m_nWrittenVertexes = 0;
    for (size_t nFront = 0;; ++nFront)
    {
        while (nFront < m_Facets.size() && m_Facets[nFront].m_nTempFlag == 0)
            ++nFront;
        if (nFront == m_Facets.size())
            break;
        const auto f0 = static_cast<uint32_t>(nFront);
        m_Facets[f0].m_nTempFlag = 0;
        uint32_t c = f0;
        int h = 1;  // position (1 to 3) of the current facet's first vertex in record order
        bool bStarted = false;
        for (;;)
        {
            const uint32_t* cv = m_Facets[c].m_VertexIdx;
            const uint32_t l = cv[h - 1];
            const uint32_t m = cv[h % 3];
            const uint32_t o = cv[(h + 1) % 3];
            const uint32_t candidates[3][2] = {{l, m}, {m, o}, {o, l}};
            int nChosen = -1;
            int nNext = -1;
            for (int i = 0; i < 3 && nChosen < 0; ++i)
            {
                // The second edge (l_rec to m_rec of the decoded previous
                // facet) has no encoding; only the first facet of a strip
                // can be rotated so that it becomes the first edge.
                if (bStarted && i == 1)
                    continue;
                const int g = FindStripNeighbor(c, candidates[i][0], candidates[i][1]);
                if (g >= 0 && m_Facets[g].m_nTempFlag != 0)
                {
                    nChosen = i;
                    nNext = g;
                }
            }
            if (nChosen < 0)
                break;
            CFacet& next = m_Facets[nNext];
            const uint32_t a = candidates[nChosen][0];
            const uint32_t b = candidates[nChosen][1];
            int hNext = 1;
            while (hNext <= 3 &&
                   (next.m_VertexIdx[hNext - 1] == a || next.m_VertexIdx[hNext - 1] == b))
                ++hNext;
            if (hNext > 3)
                break;  // a degenerate neighbour cannot continue the strip
            next.m_nTempFlag = 0;
            if (!bStarted)
            {
                const uint32_t* v = m_Facets[f0].m_VertexIdx;
                if (nChosen == 1)
                    WriteCsmFirstFacet(state, {v[1], v[2], v[0]});
                else
                    WriteCsmFirstFacet(state, {v[0], v[1], v[2]});
                bStarted = true;
            }
            WriteCsmNextFacet(state, next.m_VertexIdx[hNext - 1], nChosen <= 1);
            c = static_cast<uint32_t>(nNext);
            h = hNext;
        }
        if (!bStarted)
        {
            const uint32_t* v = m_Facets[f0].m_VertexIdx;
            WriteCsmFirstFacet(state, {v[0], v[1], v[2]});
        }
        state.writer.U8(0);
    }
    file.Write(strOut);
    return file.Commit() ? kCsmOk : kCsmCannotOpen;
}

int CMesh::LoadCsm(const std::u16string& strPath)
{
    std::string strBytes;
    if (!ReadMeshFile(strPath, strBytes))
        return kCsmCannotOpen;
    if (strBytes.empty())
        return kCsmEmptyFile;
    // The version is searched only in the text of the first 80 bytes.
    std::string strText = strBytes.substr(0, kCsmOldHeaderSize);
    strText = strText.substr(0, strText.find('\0'));
    size_t nDataStart = kCsmOldHeaderSize;
    if (ContainsVersion(strText, "CSM5.0"))
    {
        if (strBytes.size() < CSMHEADER_SIZE)
            return kCsmNoHeaderBlock;
        nDataStart = CSMHEADER_SIZE;
    }
    else if (!ContainsVersion(strText, "CSM3.0") && !ContainsVersion(strText, "CSM4.0"))
    {
        return kCsmNoVersion;
    }
    ByteReader reader(strBytes.data(), strBytes.size());
    reader.Seek(nDataStart);
    return ParseCsm(reader);
}

int CMesh::ParseCsm(ByteReader& reader)
{
    _Point3<double> origin;
    origin.x = reader.F64();
    origin.y = reader.F64();
    origin.z = reader.F64();
    const double dScale = reader.F64();
    if (!reader.Ok())
        return kCsmNoOrigin;
    const int32_t nCount = reader.I32();
    if (!reader.Ok())
        return kCsmNoVertexCount;
    if (!std::isfinite(origin.x) || !std::isfinite(origin.y) || !std::isfinite(origin.z) ||
        !std::isfinite(dScale) || nCount < 0)
        return kCsmInvalidData;

    const bool bGrid = dScale != 0;
    const double dStep = bGrid ? 1.0 / dScale : 0.0;
    const unsigned nRefBytes = CsmRefBytes(static_cast<double>(nCount));
    // N also counts vertices that are not in the file, so a large N is
    // legal: the reservation is bounded by what the bytes left can hold (a
    // facet takes at least 3 bytes).
    constexpr size_t kMinBytesPerFacet = 3;
    Reserve(static_cast<uint32_t>(std::min<uint64_t>(2 * static_cast<uint64_t>(nCount),
                                                     reader.Remaining() / kMinBytesPerFacet + 1)));

    // A vertex given by its coordinates; false when cut or not a coordinate.
    auto readVertex = [&](uint32_t& nIndex)
    {
        _Point3<double> p;
        if (bGrid)
        {
            p.x = reader.U16() * dStep + origin.x;
            p.y = reader.U16() * dStep + origin.y;
            p.z = reader.U16() * dStep + origin.z;
        }
        else
        {
            p.x = reader.F32();
            p.y = reader.F32();
            p.z = reader.F32();
        }
        if (!reader.Ok() || !IsValidMeshCoordinate(p.x) || !IsValidMeshCoordinate(p.y) ||
            !IsValidMeshCoordinate(p.z))
            return false;
        nIndex = static_cast<uint32_t>(m_Vertexes.size());
        m_Vertexes.push_back(p);
        return true;
    };
    // A vertex number must name a vertex already read.
    auto toIndex = [&](uint32_t nNumber, uint32_t& nIndex)
    {
        if (!reader.Ok() || nNumber == 0 || nNumber > m_Vertexes.size())
            return false;
        nIndex = nNumber - 1;
        return true;
    };
    auto addFacet = [&](uint32_t v0, uint32_t v1, uint32_t v2)
    {
        if (v0 == v1 || v1 == v2 || v0 == v2)
            return;
        CFacet f;
        f.m_VertexIdx[0] = v0;
        f.m_VertexIdx[1] = v1;
        f.m_VertexIdx[2] = v2;
        m_Facets.push_back(f);
    };

    while (reader.Remaining() > 0)
    {
        const uint8_t nFlags = reader.U8();
        uint32_t v[3];
        for (int k = 0; k < 3; ++k)
        {
            const bool bOk = (nFlags & (1u << k)) ? readVertex(v[k])
                                                  : toIndex(ReadUIntLE(reader, nRefBytes), v[k]);
            if (!bOk)
                return kCsmInvalidData;
        }
        addFacet(v[0], v[1], v[2]);
        // The previous facet (h, l, m) of the strip.
        uint32_t h = v[0];
        uint32_t l = v[1];
        uint32_t m = v[2];
        while (reader.Remaining() > 0)
        {
            const uint8_t nFirst = reader.U8();
            if (nFirst == 0)
                break;
            uint32_t o = 0;
            bool bOk = false;
            if (nFirst & kNextNewVertex)
            {
                bOk = readVertex(o);
            }
            else
            {
                const uint32_t nHigh = ReadUIntLE(reader, nRefBytes - 1);
                bOk = toIndex((nFirst >> kRefFlagBits) + (nHigh << (8 - kRefFlagBits)), o);
            }
            if (!bOk)
                return kCsmInvalidData;
            if (nFirst & kNextEdgeFirst)
            {
                m = h;
                h = o;  // (o, l, h)
            }
            else
            {
                l = h;
                h = o;  // (o, h, m)
            }
            addFacet(h, l, m);
        }
    }
    m_nVertexCount = static_cast<int32_t>(m_Vertexes.size());
    CalcBoundBox();
    FinishBuild();
    return m_Facets.empty() ? kCsmNoFacet : kCsmOk;
}
