#include <gtest/gtest.h>

#include <cmath>

#include "engine/contourpath.h"
#include "tests/engine/region_fixtures.h"

namespace
{
// The loop type of a contour flag and the contour flag of a loop type: two
// tables that are not inverses of each other.
struct FlagCase
{
    int nFlag;      // contour flag, or loop type for the second column
    int nPathType;  // GetPathType of a contour with nFlag
    int nFlagBack;  // GetContourFlag of a path of loop type nFlag (extruder 0)
};

class FlagTableTest : public testing::TestWithParam<FlagCase>
{
};

TEST_P(FlagTableTest, MapsEachWay)
{
    const FlagCase& c = GetParam();
    AssertRecorder reports;
    CContour contour;
    contour.m_nContourFlag = c.nFlag;
    EXPECT_EQ(GetPathType(contour), c.nPathType) << std::hex << c.nFlag;
    CScanPath path;
    path.m_nPathFlag = c.nFlag;
    path.m_nExtruder = 0;
    EXPECT_EQ(GetContourFlag(path), c.nFlagBack) << std::hex << c.nFlag;
    // Without a kind bit both directions report.
    EXPECT_EQ(reports.Count("0"), (c.nFlag & 0xF) == 0 ? 2 : 0);
    EXPECT_EQ(reports.Total(), (c.nFlag & 0xF) == 0 ? 2 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Flags, FlagTableTest,
    testing::Values(FlagCase{0x1, 0x1, 0x1},      // first ring
                    FlagCase{0x21, 0x2, 0x41},    // inner first ring
                    FlagCase{0x2, 0x4, 0x21},     // further ring, fill
                    FlagCase{0x12, 0x14, 0x121},  // fill line
                    FlagCase{0x14, 0x18, 0x102},  // support line
                    FlagCase{0x42, 0x24, 0x29},   // skin
                    FlagCase{0x52, 0x34, 0x129},  // skin line
                    FlagCase{0x44, 0x28, 0xA},    // dense support
                    FlagCase{0x8, 0x48, 0x4},     // raft
                    FlagCase{0x48, 0x68, 0xC},    // raft with the dense mark
                    FlagCase{0x101, 0x11, 0x1},   // open first ring
                    FlagCase{0x102, 0x4, 0x21},   // open further ring: not a path mark
                    FlagCase{0x4, 0x8, 0x2}, FlagCase{0x10, 0x10, 0x100}));  // no kind bit

TEST(FlagTable, ExtruderGoesIntoBitsSixteenToNineteen)
{
    CScanPath path;
    path.m_nPathFlag = 0x1;
    path.m_nExtruder = 2;
    EXPECT_EQ(GetContourFlag(path), 0x20001);
    path.m_nExtruder = 0x13;
    EXPECT_EQ(GetContourFlag(path), 0x30001);
}

CContour Points(const std::vector<ClipperLib::IntPoint>& points)
{
    CContour c;
    for (const ClipperLib::IntPoint& p : points)
        c.push_back(p);
    return c;
}

TEST(ConvertToPath, ClosedContourCarriesTheWithdrawOnItsFirstPoint)
{
    // A 3 x 4 mm rectangle, closed: five points, 14 mm.
    CContour c = Points({{0, 0}, {3000, 0}, {3000, 4000}, {0, 4000}, {0, 0}});
    c.m_nContourFlag = CONTOUR_PROFILE;
    c.m_nContourID = 100;
    CScanPath path;
    path.m_fZ = 0.3f;
    path.m_fSpeed = 20;
    AssertRecorder reports;
    ConvertToPath(c, path, 0.05, 20.3, 0.5f, -1.0f, 1.25);
    EXPECT_EQ(reports.Total(), 0);
    ASSERT_EQ(path.m_vecList.size(), 5u);
    EXPECT_EQ(path.m_nPathID, 100);
    EXPECT_EQ(path.m_nPathFlag, 0x1);
    EXPECT_FLOAT_EQ(path.m_vecList[0].a(), 20.001f);
    const double dLengths[] = {0, 3, 4, 3, 4};
    for (size_t i = 1; i < 5; ++i)
        EXPECT_FLOAT_EQ(path.m_vecList[i].a(), static_cast<float>(0.05 * dLengths[i])) << i;
    EXPECT_FLOAT_EQ(path.m_vecList[2].x(), 3.5f);
    EXPECT_FLOAT_EQ(path.m_vecList[2].y(), 3.0f);
    // Without a lead range the range starts at the first point.
    const int nFlags[] = {1, 0, 0, 0, 0};
    for (size_t i = 0; i < 5; ++i)
    {
        const ScanPoint& p = path.m_vecList[i];
        EXPECT_FLOAT_EQ(p.z(), 0.3f);
        EXPECT_FLOAT_EQ(p.speed(), 20.0f);
        EXPECT_EQ(p.Flag(), nFlags[i]);
    }
    EXPECT_FLOAT_EQ(path.m_fPrintTime, 14.0f / 20);
    const double dUsage =
        static_cast<double>(static_cast<float>(0.05 * 14)) * static_cast<double>(0.0001f) * 1.25;
    EXPECT_NEAR(path.m_fMaterialUsage, dUsage, 1e-9);
}

TEST(ConvertToPath, LeadPointsFromTheIndexList)
{
    CContour c;
    for (int i = 0; i < 8; ++i)
        c.push_back(ClipperLib::IntPoint(i * 1000, 0));
    c.m_nContourFlag = CONTOUR_INFILL | CONTOUR_HATCH;
    c.m_nValues = {2, 1};
    CScanPath path;
    path.m_fSpeed = 10;
    ConvertToPath(c, path, 1, 0, 0, 0, 1);
    ASSERT_EQ(path.m_vecList.size(), 8u);
    const int nFlags[] = {2, 2, 1, 0, 0, 0, 1, 2};
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ(path.m_vecList[i].Flag(), nFlags[i]) << i;
}

TEST(ConvertToPath, WithdrawCases)
{
    struct Case
    {
        double dWithdraw;
        float fFirst;
        const char* szReport;
    };
    const Case cases[] = {
        {-0.5, 0.001f, nullptr},
        {0, 0.001f, nullptr},
        {20.3, 20.001f, nullptr},
        // A rollback fraction above the half is reported.
        {20.7, 20.001f,
         "(dWithdraw-int(dWithdraw)) < 0.51 && \"the rollback scale of withdraw lenght is great "
         "0.5, error.\""},
        {-1.5, -0.999f, "dWithdraw>=0.0 && \"Withdraw can't be negative\""},
    };
    for (const Case& c : cases)
    {
        CContour contour = Points({{0, 0}, {1000, 0}});
        contour.m_nContourFlag = CONTOUR_SUPPORT;
        CScanPath path;
        path.m_fSpeed = 10;
        AssertRecorder reports;
        ConvertToPath(contour, path, 1, c.dWithdraw, 0, 0, 1);
        ASSERT_EQ(path.m_vecList.size(), 2u);
        EXPECT_FLOAT_EQ(path.m_vecList[0].a(), c.fFirst) << c.dWithdraw;
        EXPECT_EQ(reports.Total(), c.szReport ? 1 : 0) << c.dWithdraw;
        if (c.szReport)
        {
            EXPECT_EQ(reports.Count(c.szReport), 1);
        }
    }
}

TEST(ConvertToPath, TooFewPointsAreReported)
{
    CContour c = Points({{0, 0}});
    c.m_nContourFlag = CONTOUR_PROFILE;
    CScanPath path;
    path.m_fSpeed = 10;
    AssertRecorder reports;
    ConvertToPath(c, path, 1, 0, 0, 0, 1);
    EXPECT_EQ(reports.Count("c.size()>1 && \"the contour is empty or only one point!\""), 1);
    EXPECT_EQ(path.m_vecList.size(), 1u);
    // A path without speed has no time of its own.
    CContour line = Points({{0, 0}, {1000, 0}});
    line.m_nContourFlag = CONTOUR_PROFILE;
    path.m_fSpeed = 0;
    ConvertToPath(line, path, 1, 0, 0, 0, 1);
    EXPECT_EQ(path.m_fPrintTime, 0.0f);
}

TEST(ConvertToContour, PathBecomesAContourAndALayer)
{
    CScanPath* path = new CScanPath;
    path->m_nPathID = 1200;
    path->m_nPathFlag = 0x14;
    path->m_nExtruder = 1;
    path->m_vecList = {{1.0f, 2.0f, 0.4f, 20.001f, 10, 0}, {3.0f, 2.0f, 0.4f, 0.1f, 10, 0}};
    CContour contour;
    ConvertToContour(*path, contour, 0.5f, -0.25f, 0.45f);
    EXPECT_EQ(contour.m_nContourID, 1200);
    EXPECT_EQ(contour.m_nContourFlag, 0x10102);
    EXPECT_FLOAT_EQ(static_cast<float>(contour.m_dWidth), 0.45f);
    ASSERT_EQ(contour.size(), 2u);
    EXPECT_EQ(contour[0], ClipperLib::IntPoint(1500, 1750));
    EXPECT_EQ(contour.m_Box.max.X, 3500);

    CScanLayer scanLayer;
    scanLayer.m_fZ = 0.4f;
    scanLayer.m_PathList.push_back(path);
    CLayer layer;
    ConvertToLayer(scanLayer, 0.2, 0, 0, 1.0f, layer);
    ASSERT_EQ(layer.m_Contours.size(), 1u);
    EXPECT_DOUBLE_EQ(layer.m_dHeight, static_cast<double>(0.4f + 1.0f));
    EXPECT_DOUBLE_EQ(layer.m_dThickness, 0.2);
    // 0.1 mm of filament over 2 mm at 0.2 mm thickness.
    EXPECT_NEAR(layer.m_Contours[0].m_dWidth, 0.05 * 0.1 / 0.2, 1e-6);
    // A thickness of 0 gives no width rather than an infinite one.
    CLayer flat;
    ConvertToLayer(scanLayer, 0, 0, 0, 0, flat);
    EXPECT_EQ(flat.m_Contours[0].m_dWidth, 0.0);
}

TEST(CopyContours, ByFlagAndByID)
{
    CLayer layer;
    layer.m_dHeight = 2.5;
    layer.m_dThickness = 0.3;
    for (const auto& [nFlag, nID] : {std::pair{0x1, 100}, {0x2, 200}, {0x12, 1200}, {0x4, 2000}})
    {
        CContour& c = layer.m_Contours.emplace_back(Points({{0, 0}, {1, 1}}));
        c.m_nContourFlag = nFlag;
        c.m_nContourID = nID;
    }
    layer.m_Contours.emplace_back().m_nContourFlag = 0x2;  // empty: never copied
    CLayer byFlag;
    CopyContoursByFlag(layer, byFlag, 0x2);
    EXPECT_EQ(byFlag.m_Contours.size(), 2u);
    EXPECT_DOUBLE_EQ(byFlag.m_dHeight, 2.5);
    EXPECT_DOUBLE_EQ(byFlag.m_dThickness, 0.3);
    CLayer byID;
    CopyContoursByID(layer, byID, {100, 2000, 5});
    ASSERT_EQ(byID.m_Contours.size(), 2u);
    EXPECT_EQ(byID.m_Contours[1].m_nContourID, 2000);
}
}  // namespace
