#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include "foundation/widepath.h"
#include "geometry/cmesh.h"
#include "geometry/meshfile/mshfile.h"
#include "tests/geometry/mesh_fixtures.h"
#include "tests/support/assert_recorder.h"
#include "tests/support/test_files.h"

namespace
{
struct MeshCase
{
    const char* szName;
    std::function<CMesh()> make;
};

CMesh TwoCubes()
{
    std::vector<Triangle> triangles = BoxTriangles({0, 0, 0}, {10, 10, 10});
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

void PrintTo(const RoundTrip& trip, std::ostream* pOut)
{
    *pOut << trip.mesh.szName << " format " << static_cast<int>(trip.format);
}

class MeshFileRoundTrip : public testing::TestWithParam<RoundTrip>
{
};

std::string Name(const testing::TestParamInfo<RoundTrip>& info)
{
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
