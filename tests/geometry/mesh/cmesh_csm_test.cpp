/*
 * Checks how a mesh is written as CSM strips and read back, down to exact byte counts. The
 * fixture's Save writes a mesh to a temporary file and returns its bytes; Load puts given bytes in
 * that same file and reads them into m_Mesh, so a test can cut or patch a saved file and load the
 * result. Files with an 80-byte header are put together by hand from OldFile, FloatVertex and
 * CoordinateFacet.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "foundation/binio.h"
#include "foundation/widepath.h"
#include "geometry/cmesh.h"
#include "geometry/meshfile/csmfile.h"
#include "tests/geometry/mesh_fixtures.h"
#include "tests/support/assert_recorder.h"
#include "tests/support/test_files.h"

namespace
{
// The offset of the first strip: three origin doubles, the scale double and a 32-bit count take 4
// * 8 + 4 = 36 bytes.
constexpr size_t kDataStart = CSMHEADER_SIZE + 36;  // header, origin, scale, N

class CsmFile : public testing::Test
{
protected:
    std::string Save(CMesh& mesh, bool bFloat = true, const std::string& strHead = "")
    {
        // ASSERT_EQ needs a function returning void, so a failed save is only recorded here and
        // the read below still runs.
        EXPECT_EQ(mesh.SaveCsm(Path(), strHead, bFloat), kCsmOk);
        return ReadWholeFile(m_Dir.File("mesh.zmf"));
    }
    int Load(const std::string& strBytes)
    {
        WriteWholeFile(m_Dir.File("mesh.zmf"), strBytes);
        // Tests call Load in loops; a fresh mesh keeps one case's facets out of the next.
        m_Mesh = CMesh();
        return m_Mesh.LoadCsm(Path());
    }
    std::u16string Path() const { return Utf8ToWidePath(m_Dir.File("mesh.zmf")); }

    TempDir m_Dir;
    CMesh m_Mesh;
};

// An old-style file: an 80-byte header naming the version, then the data.
std::string OldFile(const std::string& strVersion, double dScale, int32_t nCount,
                    const std::string& strStrips)
{
    std::string strOut;
    ByteWriter writer(strOut);
    writer.FixedText("Solid mesh -- " + strVersion, 80);
    // With a zero origin, the coordinates in the strips are also the mesh coordinates.
    writer.F64(0).F64(0).F64(0).F64(dScale).I32(nCount);
    return strOut + strStrips;
}

std::string FloatVertex(float x, float y, float z)
{
    std::string strOut;
    ByteWriter(strOut).F32(x).F32(y).F32(z);
    return strOut;
}

// A strip of one facet given by its coordinates.
std::string CoordinateFacet()
{
    // The lead byte is 7 for three vertices given by coordinates; the cases below use 1 for one
    // vertex and two references, and 0 for three references. The last zero byte ends the strip, 38
    // bytes in all.
    return std::string(1, '\x07') + FloatVertex(0, 0, 0) + FloatVertex(1, 0, 0) +
           FloatVertex(0, 1, 0) + std::string(1, '\0');
}

// Two flat facets sharing the edge p1-p2; consistent runs it p2 to p1.
std::vector<Triangle> EdgePair(bool bConsistent)
{
    const Point p0(0, 0, 0), p1(10, 0, 0), p2(0, 10, 0), p3(10, 10, 0);
    if (bConsistent)
        return {{p0, p1, p2}, {p2, p1, p3}};
    return {{p0, p1, p2}, {p1, p2, p3}};
}
}  // namespace

TEST_F(CsmFile, SingleFacetLayout)
{
    CMesh mesh = MakeMesh({{{1, 2, 3}, {4, 2, 3}, {1, 6, 3}}});
    const std::string strBytes = Save(mesh, true, "by test");
    // One lead byte, three vertices of three 4-byte floats, one end byte. The grid form below
    // takes 2 bytes per coordinate, hence 18 instead of 36.
    ASSERT_EQ(strBytes.size(), kDataStart + 1 + 36 + 1);
    EXPECT_EQ(strBytes.substr(0, 54), std::string(kCsmFloatHeader) + "by test");
    EXPECT_GE(strBytes.find_first_not_of('\0', 54), CSMHEADER_SIZE);
    ByteReader reader(strBytes.data() + CSMHEADER_SIZE, 36);
    EXPECT_EQ(reader.F64(), 1);  // origin at the box minimum
    EXPECT_EQ(reader.F64(), 2);
    EXPECT_EQ(reader.F64(), 3);
    EXPECT_EQ(reader.F64(), 0);  // float coordinates
    EXPECT_EQ(reader.I32(), 3);
    EXPECT_EQ(strBytes[kDataStart], 7);
    EXPECT_EQ(strBytes.back(), 0);
    EXPECT_EQ(mesh.m_nWrittenVertexes, 3u);

    const std::string strGrid = Save(mesh, false);
    EXPECT_EQ(strGrid.substr(0, 47), kCsmGridHeader);
    EXPECT_EQ(strGrid.size(), kDataStart + 1 + 18 + 1);
}

TEST_F(CsmFile, OverlongHeaderTextIsCut)
{
    AssertRecorder reports;
    CMesh mesh = MakeBox({0, 0, 0}, {10, 10, 10});
    const std::string strBytes = Save(mesh, true, std::string(5000, 'x'));
    // The overlong text is reported once, yet the save succeeds and the file still loads with the
    // box's 12 facets.
    EXPECT_EQ(reports.Count("head.size() <= CSMHEADER_SIZE"), 1);
    EXPECT_EQ(Load(strBytes), kCsmOk);
    EXPECT_EQ(m_Mesh.m_Facets.size(), 12u);
}

TEST_F(CsmFile, StripsFollowConsistentNeighbours)
{
    // A continuation costs 13 bytes, a lead byte and one new vertex, so the single strip has 51. A
    // second strip costs 20: a lead byte, two 3-byte references to the shared vertices, one new
    // vertex and the end byte, giving 58.
    const struct
    {
        bool bConsistent;
        bool bFinish;
        size_t nStripBytes;
    } cases[] = {
        {true, true, 1 + 36 + 13 + 1},                   // one strip: first facet, one continuation
        {false, true, (1 + 36 + 1) + (1 + 6 + 12 + 1)},  // the edge runs the same way: two strips
        {true, false, (1 + 36 + 1) + (1 + 6 + 12 + 1)},  // no links: one strip per facet
    };
    for (const auto& c : cases)
    {
        CMesh mesh = MakeMesh(EdgePair(c.bConsistent), c.bFinish);
        const std::string strBytes = Save(mesh);
        EXPECT_EQ(strBytes.size() - kDataStart, c.nStripBytes);
        ASSERT_EQ(Load(strBytes), kCsmOk);
        EXPECT_EQ(CanonicalFacets(m_Mesh, 1e-6), CanonicalFacets(mesh, 1e-6));
    }
}

TEST_F(CsmFile, ContinuationThroughTheSecondEdgeRotatesTheFirstFacet)
{
    // The neighbour lies across v1-v2 of the first facet: the first record
    // lists (v1, v2, v0), so that edge becomes the encodable first one.
    CMesh mesh = MakeMesh(EdgePair(true));
    const std::string strBytes = Save(mesh);
    const uint32_t* v = mesh.m_Facets[0].m_VertexIdx;
    ASSERT_EQ(mesh.FindStripNeighbor(0, v[1], v[2]), 1);
    ByteReader reader(strBytes.data() + kDataStart + 1, 12);
    // x and y are read in statements of their own because the order in which function arguments
    // are evaluated is unspecified; three reads inside one call could swap the coordinates.
    const float x = reader.F32();
    const float y = reader.F32();
    const Point first(x, y, reader.F32());
    EXPECT_EQ(first, mesh.m_Vertexes[v[1]]);
}

TEST_F(CsmFile, DuplicateFacetsAreWrittenAsTheyAre)
{
    // With its links [1,2,2] [3,3,0] [3,0,0] [1,1,2], a strip through this
    // mesh reaches a facet over the edge a strip cannot encode once it has
    // started; written through it, the file would hold a facet that never
    // existed.
    CMesh mesh = MakeMesh(DuplicateFacetTriangles());
    ASSERT_EQ(Load(Save(mesh)), kCsmOk);
    EXPECT_EQ(CanonicalFacets(m_Mesh, 1e-6), CanonicalFacets(mesh, 1e-6));
    for (const CFacet& f : mesh.m_Facets)
        EXPECT_EQ(f.m_nTempFlag, 0);
}

TEST_F(CsmFile, ReferenceWidthFollowsTheVertexCount)
{
    // The limit is 2^21 - 1: up to that many vertices a reference takes 3 bytes, from 2^21 on it
    // takes 4. The size of m_Vertexes decides this, not the five vertices in use.
    for (uint32_t nCount : {2097151u, 2097152u})
    {
        // Two unlinked facets sharing vertex 0: the second strip refers to it.
        CMesh mesh;
        mesh.m_Vertexes.resize(nCount);
        mesh.m_Vertexes[1] = {1, 0, 0};
        mesh.m_Vertexes[2] = {0, 1, 0};
        mesh.m_Vertexes[3] = {-1, 0, 0};
        mesh.m_Vertexes[4] = {0, -1, 0};
        mesh.m_Facets.resize(2);
        mesh.m_Facets[0].m_VertexIdx[1] = 1;
        mesh.m_Facets[0].m_VertexIdx[2] = 2;
        mesh.m_Facets[1].m_VertexIdx[1] = 3;
        mesh.m_Facets[1].m_VertexIdx[2] = 4;
        const std::string strBytes = Save(mesh);
        const size_t nRefBytes = nCount > 2097151 ? 4 : 3;
        // The second strip holds one reference and two new vertices of 12 bytes, so only nRefBytes
        // differs between the two passes.
        EXPECT_EQ(strBytes.size(), kDataStart + (1 + 36 + 1) + (1 + nRefBytes + 24 + 1));
        ASSERT_EQ(Load(strBytes), kCsmOk);
        EXPECT_EQ(m_Mesh.m_Facets.size(), 2u);
        EXPECT_EQ(m_Mesh.m_Vertexes.size(), 5u) << "only the vertices in use are written";
    }
}

TEST_F(CsmFile, VersionAndHeaderBlock)
{
    CMesh cube = MakeBox({0, 0, 0}, {10, 10, 10});
    const std::string strSaved = Save(cube);
    std::string strBoth = strSaved;
    // The 17 characters and 30 zeros fill exactly the 47 bytes they replace, so the data still
    // starts at CSMHEADER_SIZE.
    strBoth.replace(0, 47, std::string("CSM4.0 and CSM5.0").append(30, '\0'));
    const std::string strData = strSaved.substr(CSMHEADER_SIZE);
    std::string strOld(80, '\0');
    strOld.replace(0, 6, "CSM3.0");
    // The cut files each stop one byte short of a part: the header block, then the 32 bytes of
    // origin and scale, then the 4-byte count that ends at 36. The last case has all 36 bytes but
    // no strip after them.
    const struct
    {
        std::string strBytes;
        int nResult;
    } cases[] = {
        {strBoth, kCsmOk},
        {strOld + strData, kCsmOk},
        {"", kCsmEmptyFile},
        {"Solid mesh, no version" + strData, kCsmNoVersion},
        {strSaved.substr(0, CSMHEADER_SIZE - 1), kCsmNoHeaderBlock},
        {strOld + strData.substr(0, 31), kCsmNoOrigin},
        {strOld + strData.substr(0, 35), kCsmNoVertexCount},
        {strOld + strData.substr(0, 36), kCsmNoFacet},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(Load(c.strBytes), c.nResult) << c.strBytes.substr(0, 20);
        if (c.nResult == kCsmOk)
        {
            EXPECT_EQ(CanonicalFacets(m_Mesh, 1e-6), CanonicalFacets(cube, 1e-6));
        }
    }
    // Load would create the file before reading it, so the missing path goes to LoadCsm directly.
    EXPECT_EQ(m_Mesh.LoadCsm(Utf8ToWidePath(m_Dir.File("missing.zmf"))), kCsmCannotOpen);
}

TEST_F(CsmFile, HostileFilesAreRefused)
{
    const double dNaN = std::numeric_limits<double>::quiet_NaN();
    const std::string strRef0(3, '\0');
    // The length is passed because a string built from a plain literal would end at the first zero
    // byte.
    const std::string strRef1("\x01\0\0", 3);
    const std::string strRef5("\x05\0\0", 3);
    const std::string strOneVertex = std::string(1, '\x01') + FloatVertex(1, 2, 3);
    // References count from 1 and may name only vertices already read, whatever N says: after one
    // vertex, reference 1 is valid and 5 is not, although N is 9. Cutting CoordinateFacet to 37
    // bytes drops its end byte, so the strip is still open when the continuation follows; cutting
    // it to 20 stops inside the second vertex.
    const struct
    {
        const char* szWhat;
        std::string strBytes;
        int nResult;
    } cases[] = {
        {"reference 0", OldFile("CSM3.0", 0, 3, std::string(1, '\0') + strRef0 + strRef0 + strRef0),
         kCsmInvalidData},
        {"reference beyond those read", OldFile("CSM3.0", 0, 9, strOneVertex + strRef1 + strRef5),
         kCsmInvalidData},
        {"continuation beyond those read",
         OldFile("CSM3.0", 0, 9, CoordinateFacet().substr(0, 37) + std::string("\x21\0\0", 3)),
         kCsmInvalidData},
        {"N = -1", OldFile("CSM3.0", 0, -1, CoordinateFacet()), kCsmInvalidData},
        {"NaN scale", OldFile("CSM4.0", dNaN, 3, CoordinateFacet()), kCsmInvalidData},
        {"NaN coordinate",
         OldFile("CSM3.0", 0, 3,
                 std::string(1, '\x07') + FloatVertex(0, 0, 0) + FloatVertex(NAN, 0, 0) +
                     FloatVertex(0, 1, 0)),
         kCsmInvalidData},
        {"coordinate beyond 1e6 mm",
         OldFile("CSM3.0", 0, 3,
                 std::string(1, '\x07') + FloatVertex(0, 0, 0) + FloatVertex(2e6f, 0, 0) +
                     FloatVertex(0, 1, 0)),
         kCsmInvalidData},
        {"grid step too large",
         OldFile("CSM3.0", 1e-300, 3,
                 std::string("\x07") + std::string(18, '\x01') + std::string(1, '\0')),
         kCsmInvalidData},
        {"record cut", OldFile("CSM3.0", 0, 3, CoordinateFacet().substr(0, 20)), kCsmInvalidData},
        {"N = 2^31-1 with a few vertices", OldFile("CSM3.0", 0, 2147483647, CoordinateFacet()),
         kCsmOk},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(Load(c.strBytes), c.nResult) << c.szWhat;
        // The count in the file must not size the facet list: N = 2^31-1 loads with success, but
        // only one facet is there.
        EXPECT_LT(m_Mesh.m_Facets.capacity(), 100000u) << c.szWhat;
    }
}

TEST_F(CsmFile, EveryCutLoadsOrIsRefused)
{
    CMesh mesh = MakeMesh(DuplicateFacetTriangles());
    for (bool bFloat : {true, false})
    {
        const std::string strBytes = Save(mesh, bFloat);
        // The first cut is one byte short of the header block; the rest go through the data byte
        // by byte. A cut may lose facets but must not yield more than the mesh's four.
        for (size_t n = CSMHEADER_SIZE - 1; n < strBytes.size(); ++n)
        {
            const int nResult = Load(strBytes.substr(0, n));
            EXPECT_LE(nResult, 0);
            EXPECT_LE(m_Mesh.m_Facets.size(), 4u);
        }
    }
}

TEST_F(CsmFile, CannotCreate)
{
    CMesh mesh = MakeBox({0, 0, 0}, {1, 1, 1});
    EXPECT_EQ(mesh.SaveCsm(Utf8ToWidePath(m_Dir.File("missing/x.zmf")), "", true), kCsmCannotOpen);
}
