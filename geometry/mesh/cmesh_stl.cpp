#include "geometry/cmesh.h"

// The STL members of CMesh: binary and text reading, binary writing.

#include <sys/types.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/binio.h"
#include "foundation/numtext.h"
#include "foundation/safefile.h"
#include "foundation/widepath.h"
#include "geometry/meshfile/meshfileutil.h"
#include "geometry/meshfile/stlfile.h"

namespace
{
using FilePtr = std::unique_ptr<FILE, int (*)(FILE*)>;

// Only a regular file is read: a folder, FIFO or device cannot be opened.
FilePtr Open(const std::u16string& strPath)
{
    return FilePtr(OpenRegularFileForRead(strPath), &std::fclose);
}

// Length of an open regular file, or -1 when it cannot be found; the
// position goes back to the start.
int64_t FileLength(FILE* file)
{
    if (fseeko(file, 0, SEEK_END) != 0)
        return -1;
    const off_t nLength = ftello(file);
    if (fseeko(file, 0, SEEK_SET) != 0)
        return -1;
    return nLength;
}

// The byte at which the facet records start.
constexpr int64_t kStlRecordsStart = kStlHeaderSize + 4;
// Offset of vertex 0 inside a facet record (after the normal).
constexpr size_t kStlVertexOffset = 12;
// Binary records are read in blocks of this many.
constexpr size_t kRecordsPerBlock = 4096;

// A text reader takes lines of at most this many characters; a longer line
// is read as several.
constexpr size_t kMaxTextLine = 1023;
// Bytes per facet of a typical text STL, for the facet estimate.
constexpr int64_t kTextBytesPerFacet = 150;
// Estimate when the text file's length cannot be found.
constexpr uint32_t kTextDefaultEstimate = 6666;
constexpr size_t kTextBlock = size_t(1) << 20;
// A file's count or length sizes the mesh up front only up to this many
// facets; beyond, the arrays grow as the facets come. A sparse file or one
// whose count lies can so not ask for a huge allocation before a byte of it
// is read, and every real file of that size is prepared for exactly.
constexpr uint32_t kMaxFacetsReservedFromFile = uint32_t(1) << 24;

// The percentage nDone of nTotal through pProgress, when one is given.
void ReportProgress(std::atomic<int>* pProgress, int64_t nDone, int64_t nTotal)
{
    if (pProgress && nTotal > 0)
        pProgress->store(static_cast<int>(nDone * 100 / nTotal));
}

// Widens and scales the nine coordinates of a facet; false when one of them
// is not a coordinate the mesh accepts.
bool ScaleFacet(const float in[9], double dScale, double out[9])
{
    for (int i = 0; i < 9; ++i)
    {
        out[i] = dScale == 1.0 ? static_cast<double>(in[i]) : static_cast<double>(in[i]) * dScale;
        if (!IsValidMeshCoordinate(out[i]))
            return false;
    }
    return true;
}

// Whether a line reads as " vertex %f %f %f": any leading white space, the
// word "vertex", three numbers as "%f" reads them (out-of-range values become
// infinities or zeros, so the line still counts as a vertex line). Whatever
// follows them does not matter.
bool ScanVertexLine(const char* p, const char* pEnd, float xyz[3])
{
    static constexpr char kWord[] = "vertex";
    constexpr size_t kWordLength = sizeof(kWord) - 1;
    while (p < pEnd && IsCBlank(*p))
        ++p;
    if (static_cast<size_t>(pEnd - p) < kWordLength || std::memcmp(p, kWord, kWordLength) != 0)
        return false;
    p += kWordLength;
    for (int i = 0; i < 3; ++i)
    {
        p = ParseFloatPrefix(p, pEnd, xyz[i]);
        if (!p)
            return false;
    }
    return true;
}
}  // namespace

int CMesh::LoadStl(const std::u16string& strPath, const std::atomic<int>* pStop,
                   std::atomic<int>* pProgress)
{
    return IsTextStl(strPath) ? LoadAsciiStl(strPath, pStop, pProgress)
                              : LoadBinaryStl(strPath, pStop, pProgress);
}

int CMesh::LoadBinaryStl(const std::u16string& strPath, const std::atomic<int>* pStop,
                         std::atomic<int>* pProgress)
{
    FilePtr file = Open(strPath);
    if (!file)
        return kStlCannotOpen;
    const int64_t nLength = FileLength(file.get());
    unsigned char header[kStlHeaderSize];
    if (std::fread(header, 1, kStlHeaderSize, file.get()) != kStlHeaderSize)
        return kStlNoHeader;
    unsigned char countBytes[4];
    if (std::fread(countBytes, 1, 4, file.get()) != 4)
        return kStlNoCount;
    const uint32_t nCount = ByteReader::FromLittleEndian<uint32_t>(countBytes);
    // A tail of fewer than one record after the last is accepted.
    if (nLength < kStlRecordsStart ||
        (nLength - kStlRecordsStart) / kStlRecordSize != static_cast<int64_t>(nCount))
        return kStlBadLength;

    Reserve(std::min(nCount, kMaxFacetsReservedFromFile));
    const size_t nBlock = std::min<size_t>(nCount, kRecordsPerBlock);
    std::vector<unsigned char> block(nBlock * kStlRecordSize);
    std::vector<double> coordinates(nBlock * 9);
    for (uint32_t nLeft = nCount; nLeft > 0;)
    {
        const size_t nWant = std::min<size_t>(nLeft, kRecordsPerBlock);
        const size_t nGot = std::fread(block.data(), kStlRecordSize, nWant, file.get());
        size_t nValid = 0;
        for (size_t i = 0; i < nGot; ++i)
        {
            const unsigned char* pVertex = &block[i * kStlRecordSize + kStlVertexOffset];
            float raw[9];
            for (int k = 0; k < 9; ++k)
                raw[k] = ByteReader::FromLittleEndian<float>(pVertex + 4 * k);
            if (ScaleFacet(raw, m_dUnitScale, &coordinates[9 * nValid]))
                ++nValid;
        }
        if (!AddFacets(coordinates.data(), nValid, pStop, true))
            return kStlStopped;
        if (nGot < nWant)
            return kStlBadLength;
        nLeft -= static_cast<uint32_t>(nGot);
        ReportProgress(pProgress, nCount - nLeft, nCount);
    }
    file.reset();
    FinishBuild();
    ReportProgress(pProgress, 1, 1);
    return m_Facets.empty() ? kStlNoFacet : kStlOk;
}

int CMesh::LoadAsciiStl(const std::u16string& strPath, const std::atomic<int>* pStop,
                        std::atomic<int>* pProgress)
{
    FilePtr file = Open(strPath);
    if (!file)
        return kStlCannotOpen;
    const int64_t nLength = FileLength(file.get());
    const uint32_t nEstimate = nLength < 0
                                   ? kTextDefaultEstimate
                                   : static_cast<uint32_t>(std::min<int64_t>(
                                         nLength / kTextBytesPerFacet, kMaxFacetsReservedFromFile));
    Reserve(nEstimate);

    // Room for the whole of a small file (and its end), a block of a large one.
    std::vector<char> buffer(
        nLength < 0
            ? kTextBlock
            : std::min<size_t>(kTextBlock, static_cast<size_t>(nLength) + kMaxTextLine + 1));
    size_t nBegin = 0;
    size_t nEnd = 0;
    bool bEof = false;
    int64_t nBytesRead = 0;
    float group[9];
    int nHeld = 0;  // vertices of the current group
    for (;;)
    {
        if (nEnd - nBegin < kMaxTextLine && !bEof)
        {
            // The bytes taken so far: those read, less those still held.
            if (nLength > 0)
                ReportProgress(pProgress,
                               std::min(nBytesRead - static_cast<int64_t>(nEnd - nBegin), nLength),
                               nLength);
            std::memmove(buffer.data(), buffer.data() + nBegin, nEnd - nBegin);
            nEnd -= nBegin;
            nBegin = 0;
            const size_t nRead =
                std::fread(buffer.data() + nEnd, 1, buffer.size() - nEnd, file.get());
            nEnd += nRead;
            bEof = nRead == 0;
            nBytesRead += static_cast<int64_t>(nRead);
        }
        if (nBegin == nEnd)
            break;
        // One line as a reader of 1023-character lines sees it.
        const char* pLine = buffer.data() + nBegin;
        const size_t nLimit = std::min(nEnd - nBegin, kMaxTextLine);
        const char* pNewline = static_cast<const char*>(std::memchr(pLine, '\n', nLimit));
        const size_t nLine = pNewline ? static_cast<size_t>(pNewline - pLine) + 1 : nLimit;
        nBegin += nLine;
        if (!ScanVertexLine(pLine, pLine + nLine, group + 3 * nHeld))
            continue;
        if (++nHeld < 3)
            continue;
        nHeld = 0;
        double p[9];
        if (ScaleFacet(group, m_dUnitScale, p))
            AddFacet(p);
        if (pStop && IsLoadStopped(pStop, false))
            return kStlStopped;
    }
    file.reset();
    FinishBuild();
    ReportProgress(pProgress, 1, 1);
    return m_Facets.empty() ? kStlNoFacet : kStlOk;
}

int CMesh::SaveBinaryStl(const std::u16string& strPath) const
{
    SafeFileWriter file(strPath);
    if (!file.IsOpen())
        return kStlCannotOpen;
    std::string strBlock;
    ByteWriter writer(strBlock);
    writer.FixedText(kStlHeaderText, kStlHeaderSize);
    writer.U32(static_cast<uint32_t>(m_Facets.size()));
    constexpr size_t kFlushBytes = size_t(1) << 16;
    for (uint32_t i = 0; i < m_Facets.size(); ++i)
    {
        const _Point3<double> n = GetFacetNormal(i);
        writer.F32(static_cast<float>(n.x))
            .F32(static_cast<float>(n.y))
            .F32(static_cast<float>(n.z));
        for (uint32_t v : m_Facets[i].m_VertexIdx)
        {
            const _Point3<double>& p = m_Vertexes[v];
            writer.F32(static_cast<float>(p.x))
                .F32(static_cast<float>(p.y))
                .F32(static_cast<float>(p.z));
        }
        writer.U16(0);
        if (strBlock.size() >= kFlushBytes)
        {
            file.Write(strBlock);
            strBlock.clear();
        }
    }
    file.Write(strBlock);
    return file.Commit() ? kStlOk : kStlCannotOpen;
}
