// CLI layer files: golden text and binary files, record contents and
// failed writes.

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstring>

#include "foundation/binio.h"
#include "foundation/widepath.h"
#include "geometry/layer/clifile.h"
#include "tests/geometry/layer_fixtures.h"
#include "tests/support/decimal_comma_locale.h"
#include "tests/support/test_files.h"

namespace
{
// The golden square files were made from this layer: a change to its ID, size or height makes them
// differ.
CLayers OneSquareLayer()
{
    CContour square = Square(0, 0, 10000);
    square.m_nContourID = 3;
    square.UpdateInfo();
    CLayers layers;
    layers.push_back(LayerOf({square}, 0.3));
    return layers;
}

using Writer = int (*)(const std::u16string&, const CLayers&);
}  // namespace

TEST(CliFile, GoldenFiles)
{
    struct Case
    {
        Writer write;
        const char* szGolden;
        bool bSquare;
    };
    const Case cases[] = {
        {SaveCLIAscii, "cli/empty_ascii.cli", false},
        {SaveCLIAscii, "cli/square_ascii.cli", true},
        {SaveCLIBinary, "cli/empty_binary.cli", false},
        {SaveCLIBinary, "cli/square_binary.cli", true},
    };
    TempDir dir;
    for (const Case& c : cases)
    {
        const std::string strPath = dir.File("out.cli");
        ASSERT_EQ(c.write(Utf8ToWidePath(strPath), c.bSquare ? OneSquareLayer() : CLayers()),
                  kCliSaved);
        const std::string strGolden = ReadWholeFile(TestDataPath(c.szGolden));
        // An empty golden file would match an empty output, so it counts as a failure of its own.
        ASSERT_FALSE(strGolden.empty()) << c.szGolden;
        EXPECT_EQ(ReadWholeFile(strPath), strGolden) << c.szGolden;
    }
}

TEST(CliFile, TextRecordsUnderADecimalCommaLocale)
{
    // Number formatting that follows the locale would write 0,12 here; the expected text needs
    // decimal points.
    HV_USE_DECIMAL_COMMA_LOCALE(locale);
    // An empty contour is skipped, an empty layer keeps its record, an open
    // contour keeps direction -1, negative coordinates round to 3 decimals.
    CLayers layers;
    CContour open = Polyline({{-1234, 5678}, {1, -1}});
    open.m_nContourID = 7;
    layers.push_back(LayerOf({CContour(), open}, 0.125));
    layers.push_back(LayerOf({}, 12.345));
    TempDir dir;
    const std::string strPath = dir.File("layers.cli");
    ASSERT_EQ(SaveCLIAscii(Utf8ToWidePath(strPath), layers), kCliSaved);
    // 0.125 lies exactly halfway between two decimals and comes out as 0.12, while 12.345 is
    // stored slightly above its decimal value and gives 12.35.
    EXPECT_EQ(ReadWholeFile(strPath),
              "$$HEADERSTART\n$$ASCII\n$$UNITS/1\n$$VERSION/200\n$$LAYERS/ 2\n$$HEADEREND\n"
              "$$GEOMETRYSTART\n"
              "$$LAYER/0.12 \n"
              "$$POLYLINE/7 -1 2  -1.234 5.678 0.001 -0.001\n"
              "$$LAYER/12.35 \n");

    ASSERT_EQ(SaveCLIBinary(Utf8ToWidePath(strPath), layers), kCliSaved);
    const std::string strBytes = ReadWholeFile(strPath);
    // The binary header has no line break after HEADEREND; the first record starts at the very
    // next byte.
    const size_t nHeader =
        std::strlen("$$HEADERSTART\n$$BINARY\n$$UNITS/1\n$$VERSION/200\n$$LAYERS/ 2\n$$HEADEREND");
    // A layer record is a 2-byte code and a 4-byte float, 6 bytes. The polyline has a 2-byte code
    // and three 4-byte integers, 14 bytes, then 8 bytes for each of its two points. With the
    // second layer that makes 42.
    ASSERT_EQ(strBytes.size(), nHeader + 6 + 14 + 2 * 8 + 6);
    ByteReader in(strBytes.data() + nHeader, strBytes.size() - nHeader);
    EXPECT_EQ(in.U16(), 127);
    // The binary file keeps the full float, where the text file has 0.12.
    EXPECT_EQ(in.F32(), 0.125f);
    EXPECT_EQ(in.U16(), 130);
    EXPECT_EQ(in.I32(), 7);
    EXPECT_EQ(in.I32(), -1);
    EXPECT_EQ(in.I32(), 2);
    EXPECT_EQ(in.F32(), static_cast<float>(-1234 * 0.001));
    EXPECT_EQ(in.F32(), static_cast<float>(5678 * 0.001));
    EXPECT_EQ(in.F32(), static_cast<float>(0.001));
    EXPECT_EQ(in.F32(), static_cast<float>(-0.001));
    EXPECT_EQ(in.U16(), 127);
    EXPECT_EQ(in.F32(), 12.345f);
    EXPECT_TRUE(in.Ok());
}

TEST(CliFile, FailedWritesReturnMinusOne)
{
    TempDir dir;
    for (Writer write : {SaveCLIAscii, SaveCLIBinary})
        EXPECT_EQ(write(Utf8ToWidePath(dir.File("missing/out.cli")), OneSquareLayer()),
                  kCliWriteFailed);

    // A write that fails on the way (here the file size limit) returns -1
    // and leaves the file that was there.
    const std::string strPath = dir.File("kept.cli");
    ASSERT_TRUE(WriteWholeFile(strPath, "old"));
    CLayers big = OneSquareLayer();
    CContour& c = big[0].m_Contours[0];
    // At 8 bytes a point, 20000 points need 160000 bytes in binary, far above the 4096 allowed
    // below, so the writers fail partway.
    for (int i = 0; i < 20000; ++i)
        c.emplace_back(i, i);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default SIGXFSZ ends the process; when it is ignored, the write that passes the limit
    // returns an error instead.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Only the soft limit drops. An unprivileged process can raise that again up to the hard
    // limit, but cannot raise a lowered hard limit.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The results are kept and checked after the limit is restored, because it applies to every
    // file the process writes, including redirected test output.
    const int nAscii = SaveCLIAscii(Utf8ToWidePath(strPath), big);
    const int nBinary = SaveCLIBinary(Utf8ToWidePath(strPath), big);
    // The limit goes back before the signal handler, so no write meets the small limit with the
    // default action in place.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(nAscii, kCliWriteFailed);
    EXPECT_EQ(nBinary, kCliWriteFailed);
    EXPECT_EQ(ReadWholeFile(strPath), "old");
}
