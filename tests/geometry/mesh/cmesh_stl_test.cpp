/*
 * Checks loading of binary and text STL files and saving of binary ones. The fixture writes given
 * bytes to a temporary file and loads them into m_Mesh, where LoadStl has to find out which of the
 * two kinds it has. The tests cover lengths that do not fit the facet count, odd text lines,
 * values that cannot be used, unit scaling, and stopping through the mesh's own status or a
 * caller's flag. Load keeps the mesh as it is, so a test that loads twice puts a new CMesh into
 * m_Mesh in between.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

#include "foundation/widepath.h"
#include "geometry/cmesh.h"
#include "geometry/meshfile/stlfile.h"
#include "tests/geometry/mesh_fixtures.h"
#include "tests/support/assert_recorder.h"
#include "tests/support/decimal_comma_locale.h"
#include "tests/support/test_files.h"

namespace
{
class StlFile : public testing::Test
{
protected:
    // Writes the bytes to a file and loads it into m_Mesh.
    int Load(const std::string& strBytes)
    {
        const std::string strPath = m_Dir.File("model.stl");
        EXPECT_TRUE(WriteWholeFile(strPath, strBytes));
        // Does not reset m_Mesh: the scale and stop tests set fields on it beforehand that the
        // load has to see.
        return m_Mesh.LoadStl(Utf8ToWidePath(strPath));
    }
    std::u16string Path(const std::string& strName) const
    {
        return Utf8ToWidePath(m_Dir.File(strName));
    }

    TempDir m_Dir;
    CMesh m_Mesh;
    const std::vector<Triangle> m_Cube = BoxTriangles({0, 0, 0}, {10, 10, 10});
};

// Expects a finished mesh: corners welded to 8, the weld hash given up and a neighbour across each
// facet edge. The projected area is 200 because top and bottom count 100 each.
void ExpectTenMillimetreCube(CMesh& mesh)
{
    EXPECT_EQ(mesh.m_Vertexes.size(), 8u);
    EXPECT_EQ(mesh.m_Facets.size(), 12u);
    EXPECT_NEAR(mesh.GetArea(), 600, 1e-6);
    EXPECT_NEAR(mesh.GetProjectedArea(), 200, 1e-6);
    EXPECT_NEAR(mesh.GetVolume(), 1000, 1e-6);
    EXPECT_TRUE(mesh.m_bTopology);
    EXPECT_FALSE(mesh.m_VertexMap.IsLive());
    for (const CFacet& f : mesh.m_Facets)
    {
        for (int32_t n : f.m_NeighborIdx)
            EXPECT_GE(n, 0);
    }
}
}  // namespace

TEST_F(StlFile, BinaryAndTextCubes)
{
    EXPECT_EQ(Load(MakeBinaryStl(m_Cube, 12)), kStlOk);
    ExpectTenMillimetreCube(m_Mesh);
    m_Mesh = CMesh();
    const std::string strText = MakeAsciiStl(m_Cube);
    WriteWholeFile(m_Dir.File("text.stl"), strText);
    EXPECT_TRUE(IsTextStl(Path("text.stl")));
    EXPECT_EQ(Load(strText), kStlOk);
    ExpectTenMillimetreCube(m_Mesh);
    m_Mesh.ReverseFacets();
    // The facets now face inward, yet the expected volume is still +1000: it does not carry the
    // sign of the orientation.
    EXPECT_NEAR(m_Mesh.GetVolume(true), 1000, 1e-6);
}

TEST_F(StlFile, LengthMustFitTheCount)
{
    const std::string strCube = MakeBinaryStl(m_Cube, 12);
    // The cube file is 84 + 12 * 50 = 684 bytes long. 49 more are tolerated, 50 could be a
    // thirteenth record and are refused. 83 bytes hold the 80-byte header but not the 4-byte
    // count, 60 not even the header. A count of 0xFFFFFFFF asks for 214748364834 bytes, a sum that
    // would wrap to 34 in 32 bits.
    const struct
    {
        std::string strBytes;
        int nResult;
    } cases[] = {
        {strCube + std::string(49, '\0'), kStlOk},  // a tail shorter than a record
        {strCube + std::string(50, '\0'), kStlBadLength},
        {strCube.substr(0, strCube.size() - 1), kStlBadLength},  // last record cut
        {MakeBinaryStl({}, 0), kStlNoFacet},
        {MakeBinaryStl(m_Cube, 13), kStlBadLength},
        {std::string(83, '\x80'), kStlNoCount},
        {std::string(60, '\x80'), kStlNoHeader},
        // 0xFFFFFFFF facets claimed: refused before anything is allocated.
        {MakeBinaryStl(m_Cube, 0xFFFFFFFFu), kStlBadLength},
    };
    for (const auto& c : cases)
    {
        m_Mesh = CMesh();
        EXPECT_EQ(Load(c.strBytes), c.nResult) << "length " << c.strBytes.size();
    }
    EXPECT_EQ(m_Mesh.LoadStl(Path("missing.stl")), kStlCannotOpen);
    EXPECT_EQ(m_Mesh.LoadAsciiStl(Path("missing.stl")), kStlCannotOpen);
}

TEST_F(StlFile, EveryCutOfABinaryFileIsRefused)
{
    // Two facets make 184 bytes. At 134 bytes the first record is whole, but the count still says
    // 2, so that cut must be refused too.
    const std::string strBytes = MakeBinaryStl({m_Cube[0], m_Cube[1]}, 2);
    for (size_t n = 0; n < strBytes.size(); ++n)
    {
        m_Mesh = CMesh();
        const std::string strPath = m_Dir.File("cut.stl");
        WriteWholeFile(strPath, strBytes.substr(0, n));
        // Calls the binary loader directly, so the choice between text and binary plays no part.
        // The code differs with the place of the cut, hence the test for a negative result.
        EXPECT_LT(m_Mesh.LoadBinaryStl(Utf8ToWidePath(strPath)), 0) << "cut at " << n;
    }
}

TEST_F(StlFile, BinaryHeaderMayStartWithSolid)
{
    // Text files begin with the same word, so it cannot decide the kind of file by itself.
    const std::string strBytes = MakeBinaryStl(m_Cube, 12, "solid cube exported as binary");
    WriteWholeFile(m_Dir.File("solid.stl"), strBytes);
    EXPECT_FALSE(IsTextStl(Path("solid.stl")));
    EXPECT_EQ(Load(strBytes), kStlOk);
    EXPECT_EQ(m_Mesh.m_Facets.size(), 12u);
}

TEST_F(StlFile, TextNumbersUnderADecimalCommaLocale)
{
    const std::string strText =
        "solid s\n vertex 1.5 2.25 -3e-1\n vertex 4.5 0 0\n vertex 0 4.5 0\n";
    HV_USE_DECIMAL_COMMA_LOCALE(locale);
    ASSERT_EQ(Load(strText), kStlOk);
    // Text numbers are stored with float precision: -0.3 comes back as the float nearest to it,
    // widened to double. 1.5 and 2.25 are exact in a float.
    EXPECT_EQ(m_Mesh.m_Vertexes[0], Point(1.5, 2.25, static_cast<double>(-3e-1f)));
}

TEST_F(StlFile, TextVertexLines)
{
    // Seven vertex lines: two facets, the seventh vertex is dropped; the
    // facet and loop lines play no part.
    std::string strText = "solid x\n";
    const char* lines[] = {
        "\t\t   vertex 1e1 2 3\n", "vertex +20 0 0\r\n", "  vertex 0 20 0 trailing\n",
        "facet normal 0 0 1\n",    "vertex 0 0 40\n",    "outer loop\n",
        "vertex 30 0 40\n",        "vertex 0 30 40\n",   "vertex 5 5 5\n",
        "vertexx 1 2\n",           "endsolid\n"};
    for (const char* szLine : lines)
        strText += szLine;
    ASSERT_EQ(Load(strText), kStlOk);
    // Vertex lines are grouped by threes in the order they come, so the facet line between the
    // groups is not needed. The second group gives the box its largest x and z, 30 and 40.
    EXPECT_EQ(m_Mesh.m_Facets.size(), 2u);
    const auto box = m_Mesh.CalcBoundBox();
    EXPECT_EQ(box.max.z, 40);
    EXPECT_EQ(box.max.x, 30);
    bool bFound = false;
    for (const Point& p : m_Mesh.m_Vertexes)
        bFound = bFound || p == Point(10, 2, 3);
    EXPECT_TRUE(bFound) << "1e1 reads as 10";
}

TEST_F(StlFile, OverlongTextLinesAreReadInPieces)
{
    // A line of 1023 characters ends where the next piece starts: the vertex
    // after the blanks is read as a line of its own.
    std::string strText = std::string(1023, ' ') + "vertex 1 0 0\nvertex 0 1 0\nvertex 0 0 1\n";
    EXPECT_EQ(Load(strText), kStlOk);
    m_Mesh = CMesh();
    strText = std::string(1022, ' ') + "vertex 1 0 0\nvertex 0 1 0\nvertex 0 0 1\n";
    EXPECT_EQ(Load(strText), kStlNoFacet) << "\"v\" and \"ertex\" are two lines";
}

TEST_F(StlFile, InvalidCoordinatesDropTheirFacet)
{
    const double dNaN = std::numeric_limits<double>::quiet_NaN();
    const double dInf = std::numeric_limits<double>::infinity();
    std::vector<Triangle> triangles = m_Cube;
    // Entries 12 to 14 hold a NaN, an infinity and a coordinate beyond the accepted range.
    triangles.push_back({{dNaN, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    triangles.push_back({{0, 0, 0}, {dInf, 0, 0}, {0, 1, 0}});
    triangles.push_back({{0, 0, 0}, {1, 0, 0}, {0, 2e6, 0}});
    EXPECT_EQ(Load(MakeBinaryStl(triangles, static_cast<uint32_t>(triangles.size()))), kStlOk);
    EXPECT_EQ(m_Mesh.m_Facets.size(), 12u);
    // Still the cube's 8 corners: the dropped facets leave none of their valid points, such as (1,
    // 0, 0), in the mesh.
    EXPECT_EQ(m_Mesh.m_Vertexes.size(), 8u);

    m_Mesh = CMesh();
    EXPECT_EQ(Load(MakeBinaryStl({triangles[12], triangles[13]}, 2)), kStlNoFacet);
    m_Mesh = CMesh();
    // 1e39 exceeds the largest float, about 3.4e38, and is dropped like the written "nan" and
    // "inf".
    EXPECT_EQ(Load("vertex nan 0 0\nvertex 1 0 0\nvertex 0 1 0\n"
                   "vertex 1e39 0 0\nvertex 1 0 0\nvertex 0 1 0\n"
                   "vertex inf 0 0\nvertex 1 0 0\nvertex 0 1 0\n"),
              kStlNoFacet);
    m_Mesh = CMesh();
    // A value too large for a float still counts as a vertex line: the facet
    // it is in is dropped and the next facet keeps its own three vertices.
    EXPECT_EQ(Load("vertex 1e39 0 0\nvertex 1 0 0\nvertex 0 1 0\n"
                   "vertex 0 0 0\nvertex 1e-50 1 0\nvertex 0 0 1\n"),
              kStlOk);
    EXPECT_EQ(m_Mesh.m_Facets.size(), 1u);
}

TEST_F(StlFile, OutOfRangeTextNumbersGoByTheirSize)
{
    // Too small for a float without a negative exponent: zero, and the
    // facet stays; too large despite a negative one: an infinity, and the
    // facet is dropped.
    const std::string strTiny = "0." + std::string(50, '0') + "1";
    const std::string strHuge = "1" + std::string(50, '0') + "e-5";
    ASSERT_EQ(Load("vertex " + strTiny + " 0 0\nvertex 1 0 0\nvertex 0 1 0\n" + "vertex " +
                   strHuge + " 0 0\nvertex 5 0 0\nvertex 0 5 0\n"),
              kStlOk);
    ASSERT_EQ(m_Mesh.m_Facets.size(), 1u);
    // A maximum of 1 shows that the facet reaching to 5 is gone and that the tiny value became 0.
    EXPECT_EQ(m_Mesh.CalcBoundBox().max, Point(1, 1, 0));
}

TEST_F(StlFile, OnlyDegenerateFacets)
{
    // The first facet repeats a corner. In the second, 5 and 5.0002 fall into one weld cell, so
    // two of its corners become the same vertex.
    const std::vector<Triangle> degenerate = {{{0, 0, 0}, {0, 0, 0}, {1, 1, 1}},
                                              {{5, 5, 5}, {6, 6, 6}, {5.0002, 5, 5}}};
    EXPECT_EQ(Load(MakeBinaryStl(degenerate, 2)), kStlNoFacet);
    m_Mesh = CMesh();
    EXPECT_EQ(Load(MakeAsciiStl(degenerate)), kStlNoFacet);
    m_Mesh = CMesh();
    EXPECT_EQ(Load("solid nothing\nendsolid\n"), kStlNoFacet);
}

TEST_F(StlFile, InchScale)
{
    for (const std::string& strBytes : {MakeBinaryStl({{{1, 2, 3}, {4, 2, 3}, {1, 5, 3}}}, 1),
                                        std::string("vertex 1 2 3\nvertex 4 2 3\nvertex 1 5 3\n")})
    {
        m_Mesh = CMesh();
        // Set after the reset and before the load, since the scale is applied to the coordinates
        // as they are read.
        m_Mesh.m_dUnitScale = 25.4;
        ASSERT_EQ(Load(strBytes), kStlOk);
        EXPECT_EQ(m_Mesh.m_Vertexes[0], Point(25.4, 50.8, 3 * 25.4));
    }
}

TEST_F(StlFile, StopRequestEndsTheBinaryLoad)
{
    m_Mesh.m_nStatus = CMesh::kStatusStopLoad;
    EXPECT_EQ(Load(MakeBinaryStl(m_Cube, 12)), kStlStopped);
    EXPECT_EQ(m_Mesh.m_Facets.size(), 1u) << "stopped after the current facet";
    // The load uses up the request, so a later load of this mesh is not stopped by it.
    EXPECT_EQ(m_Mesh.m_nStatus.load(), 0u);
}

TEST_F(StlFile, StopRequestFromAnotherThread)
{
    // A strip of 20000 facets; the request may come before, during or after
    // the load, which then ends stopped or whole.
    std::vector<Triangle> strip;
    for (int i = 0; i < 20000; ++i)
        strip.push_back({{double(i), 0, 0}, {double(i) + 1, 0, 0}, {double(i), 1, 1}});
    // Written before the thread starts, so the request can meet the load but not the writing.
    WriteWholeFile(m_Dir.File("strip.stl"), MakeBinaryStl(strip, 20000));
    std::thread stopper([this] { m_Mesh.m_nStatus.fetch_or(CMesh::kStatusStopLoad); });
    const int nResult = m_Mesh.LoadStl(Path("strip.stl"));
    stopper.join();
    // The status is checked after a stopped load alone: a request that came too late for a whole
    // load may still be set.
    if (nResult == kStlStopped)
        EXPECT_EQ(m_Mesh.m_nStatus.load(), 0u);
    else
        EXPECT_EQ(nResult, kStlOk);
}

TEST_F(StlFile, StopFlagEndsBothLoadsAndProgressReachesTheEnd)
{
    for (const std::string& strBytes : {MakeBinaryStl(m_Cube, 12), MakeAsciiStl(m_Cube)})
    {
        WriteWholeFile(m_Dir.File("cube.stl"), strBytes);
        std::atomic<int> nStop{1};
        std::atomic<int> nProgress{-1};
        m_Mesh = CMesh();
        // With the flag set from the start, a load still takes in one facet before it stops.
        EXPECT_EQ(m_Mesh.LoadStl(Path("cube.stl"), &nStop, &nProgress), kStlStopped);
        EXPECT_EQ(m_Mesh.m_Facets.size(), 1u) << "stopped after the current facet";
        EXPECT_FALSE(m_Mesh.m_bTopology) << "a stopped load leaves the mesh unfinished";
        EXPECT_EQ(m_Mesh.m_nStatus.load(), 0u);
        EXPECT_LT(nProgress.load(), 100);

        // The caller's flag is cleared here by the caller, unlike the mesh's own status, which the
        // load resets.
        nStop = 0;
        m_Mesh = CMesh();
        EXPECT_EQ(m_Mesh.LoadStl(Path("cube.stl"), &nStop, &nProgress), kStlOk);
        EXPECT_EQ(nProgress.load(), 100);
        ExpectTenMillimetreCube(m_Mesh);
    }
}

TEST_F(StlFile, SaveAndReadBack)
{
    CMesh cube = MakeBox({-1.25, 2, 3}, {7.5, 9, 10.125});
    ASSERT_EQ(cube.SaveBinaryStl(Path("saved.stl")), kStlOk);
    const std::string strBytes = ReadWholeFile(m_Dir.File("saved.stl"));
    ASSERT_EQ(strBytes.size(), 84u + 12 * 50);
    // The 9 characters of the name and 71 zero bytes fill the 80-byte header.
    EXPECT_EQ(strBytes.substr(0, 80), std::string("3D Solids") + std::string(71, '\0'));
    EXPECT_EQ(m_Mesh.LoadStl(Path("saved.stl")), kStlOk);
    EXPECT_EQ(CanonicalFacets(m_Mesh, 1e-6), CanonicalFacets(cube, 1e-6));
    // The normal is the unit normal of the facet.
    float fNormal[3];
    // The first record starts at 84, behind header and count, with the normal as three floats.
    std::memcpy(fNormal, strBytes.data() + 84, 12);
    const Point n = cube.GetFacetNormal(0);
    EXPECT_EQ(fNormal[2], static_cast<float>(n.z));

    EXPECT_EQ(cube.SaveBinaryStl(Path("missing/saved.stl")), kStlCannotOpen);
}
