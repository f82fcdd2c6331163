/*
 * Pins the lookups for printer codes, print qualities, layer thicknesses and nozzles at chosen
 * keys, including the answers for keys without a row. The functions are called directly with
 * literals and compared with literal results, so a changed table row shows up here. The tests
 * share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Tools/PrintMaterial.h"

namespace
{
TEST(PrinterTablesTest, FamiliesNamesAndQualities)
{
    EXPECT_EQ(GetPrinterFamily(10001), 10102);
    EXPECT_EQ(GetPrinterName(10001), "Zeno A");
    EXPECT_EQ(GetPrinterFamily(10004), 10105);
    EXPECT_EQ(GetPrinterName(10004), "Zeno F");
    // A code without a row is its own family; without a name it is unknown.
    EXPECT_EQ(GetPrinterFamily(12345), 12345);
    EXPECT_EQ(GetPrinterName(12345), "Unknow printer");
    EXPECT_EQ(GetPrinterName(10106), "Unknow printer");
    EXPECT_EQ(GetPrinterName(-1), "Default");
    // Every family maps to itself.
    for (int32_t nFamily : GetPrinterFamilies())
        EXPECT_EQ(GetPrinterFamily(nFamily), nFamily);

    // Indices 0 to 6 have names; a number on either side of that range gives one common text
    // instead of an error.
    EXPECT_EQ(GetQualityName(0), "Normal");
    EXPECT_EQ(GetQualityName(3), "Turbo");
    EXPECT_EQ(GetQualityName(6), "Custom3");
    EXPECT_EQ(GetQualityName(7), "Unknow Quality");
    EXPECT_EQ(GetQualityName(-1), "Unknow Quality");
    EXPECT_EQ(GetQualityIndex("Custom2"), 5);
    // The lookup is case-sensitive, and a miss gives -1.
    EXPECT_EQ(GetQualityIndex("custom2"), -1);
    EXPECT_EQ(GetQualityIndex("Normal"), 0);

    const std::vector<int32_t> families = GetPrinterFamilies();
    // ASSERT stops here on a wrong size, before the list is indexed.
    ASSERT_EQ(families.size(), 12u);
    EXPECT_EQ(families[0], -1);
    EXPECT_EQ(families[1], 10102);
    EXPECT_EQ(families[2], 10105);
    EXPECT_EQ(families.back(), 10118);
    EXPECT_EQ(GetQualityIndices(), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6}));
}

// The thicknesses follow from the nozzle except for two type codes, which override it: 10112 gets
// the same list at 0.8 as 10104 at 0.4.
TEST(PrinterTablesTest, CandidateLists)
{
    struct Case
    {
        int32_t nType;
        double dNozzle;
        std::vector<double> thicks;
    };
    const std::vector<Case> cases = {
        {-1, 0.2, {0.05, 0.07, 0.1, 0.15}},
        {-1, 0.3, {0.07, 0.1, 0.15, 0.2}},
        {-1, 0.4, {0.1, 0.15, 0.2, 0.25, 0.3, 0.35}},
        {-1, 0.5, {0.2, 0.25, 0.3, 0.35, 0.4, 0.45}},
        {-1, 0.6, {0.3, 0.35, 0.4, 0.45, 0.5}},
        {-1, 0.8, {0.35, 0.4, 0.45, 0.5, 0.6, 0.7}},
        {10110, 1.0, {0.4, 0.5, 0.6, 0.7, 0.8, 1.0, 1.2, 1.5}},
        // These two heads take a short list whatever the nozzle.
        {10104, 0.4, {0.15, 0.2, 0.25, 0.3, 0.35}},
        {10112, 0.8, {0.15, 0.2, 0.25, 0.3, 0.35}},
    };
    // Vectors of doubles compare exactly and in order, so a list must hold these same decimals,
    // not sums of steps.
    for (const Case& c : cases)
        EXPECT_EQ(GetCandidateLayerThicks(c.nType, c.dNozzle), c.thicks)
            << c.nType << " " << c.dNozzle;

    EXPECT_EQ(GetCandidateNozzles(10104), std::vector<double>{0.4});
    EXPECT_EQ(GetCandidateNozzles(10112), std::vector<double>{0.4});
    // The family members of 10112 are not limited: the list goes by type code.
    EXPECT_EQ(GetCandidateNozzles(10003).size(), 10u);
    EXPECT_EQ(GetCandidateNozzles(-1),
              (std::vector<double>{0.2, 0.3, 0.4, 0.5, 0.6, 0.8, 1.0, 1.2, 1.5, 2.0}));
}
}  // namespace
