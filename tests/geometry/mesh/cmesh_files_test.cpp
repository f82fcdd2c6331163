/*
 * Runs checks shared by the mesh file formats. The round trip saves each mesh of kMeshes in each
 * Format, loads it into an empty mesh and compares the facets. The MeshReaders tests then give the
 * load methods paths that are not regular files, and a huge sparse STL, and check that little or
 * no memory is reserved.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <ostream>

#include "foundation/widepath.h"
#include "geometry/cmesh.h"
#include "geometry/meshfile/csmfile.h"
#include "geometry/meshfile/mshfile.h"
#include "geometry/meshfile/stlfile.h"
#include "tests/geometry/mesh_fixtures.h"
#include "tests/support/assert_recorder.h"
#include "tests/support/test_files.h"

namespace
{
struct MeshCase
{
    const char* szName;
    // Called inside the running test, not while kMeshes is initialised, so the expectation in
    // WithUnusedVertex counts for that test.
    std::function<CMesh()> make;
};

CMesh TwoCubes()
{
    std::vector<Triangle> triangles = BoxTriangles({0, 0, 0}, {10, 10, 10});
    // The second box lies clear of the first, so no facet of one has a neighbour in the other.
    const std::vector<Triangle> second = BoxTriangles({30, 5, 2}, {45, 25, 12});
    triangles.insert(triangles.end(), second.begin(), second.end());
    return MakeMesh(triangles);
}

CMesh WithUnusedVertex()
{
    // A dropped degenerate facet leaves a vertex that no facet uses.
    std::vector<Triangle> triangles = BoxTriangles({0, 0, 0}, {10, 10, 10});
    triangles.insert(triangles.begin() + 5, {{3, 3, 3}, {3, 3, 3}, {4, 4, 4}});
    CMesh mesh = MakeMesh(triangles);
    // The box's eight corners plus (3, 3, 3) and (4, 4, 4) from the dropped facet.
    EXPECT_EQ(mesh.m_Vertexes.size(), 10u);
    return mesh;
}

const MeshCase kMeshes[] = {
    {"Cube",
     [] {
         return MakeBox({0, 0, 0}, {10, 10, 10});
     }},
    {"TwoCubes", TwoCubes},
    {"DuplicateFacets", [] { return MakeMesh(DuplicateFacetTriangles()); }},
    {"UnusedVertex", WithUnusedVertex},
};

enum class Format
{
    CsmFloat,
    CsmGrid,
    Msh
};

struct RoundTrip
{
    MeshCase mesh;
    Format format;
};

// GoogleTest finds this overload by the argument's namespace and uses it to describe a failing
// parameter.
void PrintTo(const RoundTrip& trip, std::ostream* pOut)
{
    *pOut << trip.mesh.szName << " format " << static_cast<int>(trip.format);
}

class MeshFileRoundTrip : public testing::TestWithParam<RoundTrip>
{
};

std::string Name(const testing::TestParamInfo<RoundTrip>& info)
{
    // Indexed by the value of Format, so the order must match the enumerators. Test names may hold
    // only letters, digits and underscores.
    const char* szFormat[] = {"CsmFloat", "CsmGrid", "Msh"};
    return std::string(info.param.mesh.szName) + szFormat[static_cast<int>(info.param.format)];
}

std::vector<RoundTrip> AllRoundTrips()
{
    std::vector<RoundTrip> trips;
    for (const MeshCase& mesh : kMeshes)
    {
        for (Format format : {Format::CsmFloat, Format::CsmGrid, Format::Msh})
            trips.push_back({mesh, format});
    }
    return trips;
}
}  // namespace

TEST_P(MeshFileRoundTrip, SameFacetsComeBack)
{
    AssertRecorder reports;
    TempDir dir;
    const std::u16string strPath = Utf8ToWidePath(dir.File("mesh.bin"));
    CMesh source = GetParam().mesh.make();
    // Taken before saving, because the writer works on the mesh itself and could change it.
    const size_t nSourceFacets = source.m_Facets.size();
    CMesh loaded;
    switch (GetParam().format)
    {
        case Format::CsmFloat:
        case Format::CsmGrid:
        {
            const bool bFloat = GetParam().format == Format::CsmFloat;
            ASSERT_EQ(source.SaveCsm(strPath, "", bFloat), kCsmOk);
            for (const CFacet& f : source.m_Facets)
                EXPECT_EQ(f.m_nTempFlag, 0);
            ASSERT_EQ(loaded.LoadCsm(strPath), kCsmOk);
            break;
        }
        case Format::Msh:
            ASSERT_EQ(source.SaveMsh(strPath, kMshVersion), kMshOk);
            ASSERT_EQ(loaded.LoadMsh(strPath), kMshOk);
            break;
    }
    EXPECT_EQ(source.m_Facets.size(), nSourceFacets) << "the writer leaves the mesh as it was";
    EXPECT_TRUE(loaded.m_bTopology);
    EXPECT_FALSE(loaded.m_VertexMap.IsLive());
    // Grid coordinates come back at most (E + 1) / 65536 mm below (CSM grid)
    // or on the 0.001 mm grid (MSH); every corner here is a whole millimetre.
    const double dStep = GetParam().format == Format::CsmFloat ? 1e-6 : 0.01;
    EXPECT_EQ(CanonicalFacets(loaded, dStep), CanonicalFacets(source, dStep));
    if (GetParam().format == Format::CsmGrid)
    {
        const double dExtent = source.m_Box.max.x - source.m_Box.min.x;
        // For the 10 mm cube this is 11 / 65536, about 0.00017 mm, far below half a millimetre, so
        // rounding p.x finds the true corner.
        const double dError =
            (std::max(dExtent, source.m_Box.max.y - source.m_Box.min.y) + 1) / 65536;
        for (const Point& p : loaded.m_Vertexes)
        {
            const double dNearest = std::round(p.x);
            EXPECT_LE(p.x, dNearest + 1e-9);
            EXPECT_GE(p.x, dNearest - dError);
        }
    }
    EXPECT_EQ(reports.Total(), 0);
}

INSTANTIATE_TEST_SUITE_P(AllMeshes, MeshFileRoundTrip, testing::ValuesIn(AllRoundTrips()), Name);

namespace
{
// One load method and the code it returns for a path it cannot open, which differs by format.
// Lambdas without captures convert to the plain function pointer and leave out optional parameters
// such as the stop flag.
struct Reader
{
    const char* szName;
    int (*load)(CMesh& mesh, const std::u16string& strPath);
    int nCannotOpen;
};

const Reader kReaders[] = {
    {"LoadStl", [](CMesh& m, const std::u16string& p) { return m.LoadStl(p); }, kStlCannotOpen},
    {"LoadBinaryStl", [](CMesh& m, const std::u16string& p) { return m.LoadBinaryStl(p); },
     kStlCannotOpen},
    {"LoadAsciiStl", [](CMesh& m, const std::u16string& p) { return m.LoadAsciiStl(p); },
     kStlCannotOpen},
    {"LoadCsm", [](CMesh& m, const std::u16string& p) { return m.LoadCsm(p); }, kCsmCannotOpen},
    {"LoadMsh", [](CMesh& m, const std::u16string& p) { return m.LoadMsh(p); }, kMshFailed},
};
}  // namespace

TEST(MeshReaders, OnlyRegularFilesAreRead)
{
    TempDir dir;
    // A folder named like a model, a FIFO without a writer (a plain open
    // waits for one), a device of endless bytes and a missing file.
    ASSERT_EQ(::mkdir(dir.File("model.stl").c_str(), 0700), 0);
    ASSERT_EQ(::mkfifo(dir.File("pipe.stl").c_str(), 0600), 0);
    const std::string paths[] = {dir.File("model.stl"), dir.File("pipe.stl"), "/dev/zero",
                                 dir.File("missing.stl")};
    for (const Reader& reader : kReaders)
    {
        for (const std::string& strPath : paths)
        {
            AssertRecorder reports;
            CMesh mesh;
            EXPECT_EQ(reader.load(mesh, Utf8ToWidePath(strPath)), reader.nCannotOpen)
                << reader.szName << " " << strPath;
            // Capacity is checked rather than size, since it would also show memory reserved
            // before the reader gave up.
            EXPECT_EQ(mesh.m_Facets.capacity(), 0u) << reader.szName << " " << strPath;
            EXPECT_EQ(mesh.m_Vertexes.capacity(), 0u) << reader.szName << " " << strPath;
            EXPECT_EQ(reports.Total(), 0) << reader.szName << " " << strPath;
        }
    }
}

TEST(MeshReaders, ASparseFileDoesNotSizeTheMesh)
{
    // A binary STL whose count fits its length, but whose records are a
    // hole of 1.6 GB: the mesh is not prepared for all of them up front.
    TempDir dir;
    const std::string strPath = dir.File("sparse.stl");
    // 2^25 records of 50 bytes make 1,677,721,600 bytes.
    constexpr uint32_t kCount = uint32_t(1) << 25;
    std::string strHead(80, '\0');
    // The count follows the 80-byte header, lowest byte first.
    for (int i = 0; i < 4; ++i)
        strHead.push_back(static_cast<char>((kCount >> (8 * i)) & 0xFF));
    ASSERT_TRUE(WriteWholeFile(strPath, strHead));
    // Growing the file this way writes no data; 84 is the header plus the count.
    ASSERT_EQ(::truncate(strPath.c_str(), 84 + int64_t(50) * kCount), 0);
    // Set before the load starts, so the reader stops early instead of going through the whole
    // hole.
    std::atomic<int> nStop{1};
    CMesh mesh;
    EXPECT_EQ(mesh.LoadBinaryStl(Utf8ToWidePath(strPath), &nStop), kStlStopped);
    // At most half the stated count may be reserved.
    EXPECT_LE(mesh.m_Facets.capacity(), size_t(1) << 24);
    EXPECT_LT(mesh.m_nEstFacets, kCount);
}
