/*
 * Checks saving and loading of meshes in the MSH format by looking at the stored bytes as well as
 * at the mesh that comes back. A test builds a small mesh, saves it through the fixture into a
 * temporary directory and gets the bytes as a string, which it can read at fixed offsets, patch or
 * cut. The bytes then go back through the same file into a fresh m_Mesh. Tests on reports create
 * the AssertRecorder before the step that is expected to report or to stay silent.
 */
#include <gtest/gtest.h>

#include <limits>

#include "foundation/binio.h"
#include "foundation/widepath.h"
#include "geometry/cmesh.h"
#include "geometry/meshfile/mshfile.h"
#include "tests/geometry/mesh_fixtures.h"
#include "tests/support/assert_recorder.h"
#include "tests/support/test_files.h"

namespace
{
// Bytes 0 to 39 hold the version (4 bytes), the resolution as a double (8), the field the tests
// call L (4) and the origin as three doubles (24).
constexpr size_t kDimsOffset = 40;   // levels, rows, columns
constexpr size_t kCellsOffset = 52;  // the first cell's count

class MshFile : public testing::Test
{
protected:
    std::string Save(CMesh& mesh)
    {
        // EXPECT rather than ASSERT, because ASSERT needs a function that returns void. After a
        // failed save the result is whatever the file holds.
        EXPECT_EQ(mesh.SaveMsh(Path(), kMshVersion), kMshOk);
        return ReadWholeFile(m_Dir.File("mesh.msh"));
    }
    int Load(const std::string& strBytes)
    {
        WriteWholeFile(m_Dir.File("mesh.msh"), strBytes);
        // Starts from a new mesh, so that facets and flags checked after a refused load cannot
        // stem from an earlier one.
        m_Mesh = CMesh();
        return m_Mesh.LoadMsh(Path());
    }
    std::u16string Path() const { return Utf8ToWidePath(m_Dir.File("mesh.msh")); }

    TempDir m_Dir;
    CMesh m_Mesh;
};

struct Dims
{
    int32_t nLevels, nRows, nCols;
};

Dims ReadDims(const std::string& strBytes)
{
    // The pointer is moved before any length check, so the string must hold at least 52 bytes.
    ByteReader reader(strBytes.data() + kDimsOffset, 12);
    const int32_t nLevels = reader.I32();
    const int32_t nRows = reader.I32();
    return {nLevels, nRows, reader.I32()};
}

template <typename T>
void Patch(std::string& strBytes, size_t nOffset, T value)
{
    std::string strField;
    ByteWriter(strField).Put(value);
    // Replaces as many bytes as T is wide. The file keeps its length and later fields their
    // offsets, provided T matches the stored width.
    strBytes.replace(nOffset, strField.size(), strField);
}

CMesh OneFacet(const Point& a, const Point& b, const Point& c)
{
    return MakeMesh({{a, b, c}});
}
}  // namespace

TEST_F(MshFile, GridFollowsTheBox)
{
    CMesh box = MakeBox({0, 0, 0}, {100, 50, 20});
    const Dims dims = ReadDims(Save(box));
    // A cell spans 65536 steps of 0.001 mm, that is 65.536 mm: 100 mm needs two columns, while 50
    // mm and 20 mm fit into one row and one level.
    EXPECT_EQ(dims.nCols, 2);
    EXPECT_EQ(dims.nRows, 1);
    EXPECT_EQ(dims.nLevels, 1);
}

TEST_F(MshFile, VertexOffsetsInsideTheirCell)
{
    // x = 70 mm lies in column 1 with the offset 70000 - 65536 = 4464.
    CMesh mesh = OneFacet({0, 0, 0}, {70, 0, 1}, {0, 1, 1});
    const std::string strBytes = Save(mesh);
    ByteReader reader(strBytes.data() + kCellsOffset, strBytes.size() - kCellsOffset);
    EXPECT_EQ(reader.I32(), 2);  // column 0: the other two vertices
    // Skips two vertices of three 16-bit offsets, 2 * 6 = 12 bytes, to reach the count of column
    // 1.
    reader.Skip(12);
    EXPECT_EQ(reader.I32(), 1);
    EXPECT_EQ(reader.U16(), 4464);
    ASSERT_EQ(Load(strBytes), kMshOk);
    EXPECT_NEAR(m_Mesh.CalcBoundBox().max.x, 70, 1e-9);
}

TEST_F(MshFile, NoVertexBeyondTheGrid)
{
    // An x extent of 2818.048 mm divides into just under 43 cells, while the
    // vertex's integer offset lies exactly at the start of column 43.
    AssertRecorder reports;
    CMesh mesh = OneFacet({0, 0, 0}, {2818.048, 0, 1}, {0, 1, 1});
    const std::string strBytes = Save(mesh);
    // 2818048 / 65536 is exactly 43, so the vertex belongs to column 43, the 44th. With 43 columns
    // it would have no cell.
    EXPECT_EQ(ReadDims(strBytes).nCols, 44);
    EXPECT_EQ(reports.Total(), 0);
    ASSERT_EQ(Load(strBytes), kMshOk);
    EXPECT_NEAR(m_Mesh.CalcBoundBox().max.x, 2818.048, 0.001);
}

TEST_F(MshFile, FlatMeshIsReportedAndWrittenWithOneLevel)
{
    AssertRecorder reports;
    CMesh mesh = OneFacet({0, 0, 5}, {10, 0, 5}, {0, 10, 5});
    const std::string strBytes = Save(mesh);
    EXPECT_EQ(reports.Count("vSize.x>0 && vSize.y>0 && vSize.z>0"), 1);
    EXPECT_EQ(ReadDims(strBytes).nLevels, 1);
    EXPECT_EQ(Load(strBytes), kMshOk);
}

TEST_F(MshFile, VertexNumberWidth)
{
    for (uint32_t nVertexes : {65534u, 65535u})
    {
        CMesh mesh = OneFacet({0, 0, 0}, {1, 0, 0}, {0, 1, 1});
        mesh.m_Vertexes.resize(nVertexes);  // the rest unused, at the origin
        // Facets store vertex numbers in 2 bytes up to 65534 vertices and in 3 bytes from 65535
        // on.
        const size_t nWidth = nVertexes <= 65534 ? 2 : 3;
        const std::string strBytes = Save(mesh);
        // 52 + 4 + 6 * 65534 + 4 + 6 = 393270 bytes; one vertex more gives 393279, 6 for the
        // vertex and 3 for the wider numbers.
        EXPECT_EQ(strBytes.size(), kCellsOffset + 4 + 6 * nVertexes + 4 + 3 * nWidth);
        ASSERT_EQ(Load(strBytes), kMshOk);
        EXPECT_EQ(m_Mesh.m_Facets.size(), 1u);
    }
}

TEST_F(MshFile, UnwritableMeshes)
{
    CMesh empty;
    EXPECT_EQ(empty.SaveMsh(Path(), kMshVersion), kMshFailed);
    EXPECT_TRUE(ReadWholeFile(m_Dir.File("mesh.msh")).empty()) << "nothing written";
    // 305 x 305 x 305 cells, beyond 2^24.
    CMesh huge = OneFacet({0, 0, 0}, {20000, 20000, 0}, {0, 0, 20000});
    EXPECT_EQ(huge.SaveMsh(Path(), kMshVersion), kMshFailed);
    CMesh cube = MakeBox({0, 0, 0}, {1, 1, 1});
    EXPECT_EQ(cube.SaveMsh(Utf8ToWidePath(m_Dir.File("missing/x.msh")), kMshVersion), kMshFailed);
}

TEST_F(MshFile, OtherVersionLeavesAnEmptyFinishedMesh)
{
    CMesh cube = MakeBox({0, 0, 0}, {10, 10, 10});
    std::string strBytes = Save(cube);
    Patch<int32_t>(strBytes, 0, 101);
    EXPECT_EQ(Load(strBytes), kMshBadVersion);
    EXPECT_TRUE(m_Mesh.m_Facets.empty());
    // A refused version still leaves the topology flag set, so the mesh counts as finished
    // although it is empty.
    EXPECT_TRUE(m_Mesh.m_bTopology);
    EXPECT_EQ(m_Mesh.LoadMsh(Utf8ToWidePath(m_Dir.File("missing.msh"))), kMshFailed);
}

TEST_F(MshFile, HostileFilesAreRefused)
{
    CMesh cube = MakeBox({0, 0, 0}, {10, 10, 10});
    const std::string strGood = Save(cube);
    // 52 + 4 + 48 = 104. The facet count and 12 facets of three 2-byte numbers follow, 180 bytes
    // in all.
    const size_t nFacetCount = kCellsOffset + 4 + 8 * 6;  // one cell of eight vertices
    ASSERT_EQ(strGood.size(), nFacetCount + 4 + 12 * 6);
    struct Case
    {
        const char* szWhat;
        size_t nOffset;
        int64_t nValue;
        int nSize;
    };
    const Case cases[] = {
        {"L = 9", 12, 9, 4},
        {"L = 0", 12, 0, 4},
        {"negative levels", kDimsOffset, -1, 4},
        {"zero rows", kDimsOffset + 4, 0, 4},
        {"huge dimensions", kDimsOffset, 1 << 30, 4},
        {"huge columns", kDimsOffset + 8, 0x7FFFFFFF, 4},
        {"huge cell count", kCellsOffset, 0x7FFFFFFF, 4},
        {"negative cell count", kCellsOffset, -5, 4},
        {"huge facet count", nFacetCount, 0xFFFFFFFF, 4},
        {"facet number = V", nFacetCount + 4, 8, 2},
        {"resolution 0", 4, 0, 8},
    };
    for (const Case& c : cases)
    {
        // Patches a fresh copy of the good bytes, so that a single wrong field has to cause the
        // refusal.
        std::string strBytes = strGood;
        if (c.nSize == 2)
            Patch<uint16_t>(strBytes, c.nOffset, static_cast<uint16_t>(c.nValue));
        else if (c.nSize == 8)
            Patch<double>(strBytes, c.nOffset, static_cast<double>(c.nValue));
        else
            Patch<uint32_t>(strBytes, c.nOffset, static_cast<uint32_t>(c.nValue));
        EXPECT_EQ(Load(strBytes), kMshFailed) << c.szWhat;
        EXPECT_TRUE(m_Mesh.m_bTopology) << c.szWhat;
    }
    std::string strNaN = strGood;
    Patch<double>(strNaN, 16, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(Load(strNaN), kMshFailed) << "NaN origin";
    std::string strFar = strGood;
    Patch<double>(strFar, 16, 2e6);
    EXPECT_EQ(Load(strFar), kMshFailed) << "coordinates beyond 1e6 mm";
}

TEST_F(MshFile, EveryCutIsRefused)
{
    CMesh cube = MakeBox({0, 0, 0}, {10, 10, 10});
    const std::string strBytes = Save(cube);
    // Covers lengths 0 to 179, so cuts inside the header, the cell, the facet count and the last
    // facet are all tried.
    for (size_t n = 0; n < strBytes.size(); ++n)
        EXPECT_EQ(Load(strBytes.substr(0, n)), kMshFailed) << "cut at " << n;
    EXPECT_EQ(Load(strBytes), kMshOk);
}
