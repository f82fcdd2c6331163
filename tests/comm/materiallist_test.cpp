// The printer's material list in parameter slots 20 to 35 and the materials
// assigned to the extruders.

#include <gtest/gtest.h>

#include <cstring>

#include "comm/printerrecord.h"
#include "foundation/binio.h"
#include "tests/comm/comm_fixtures.h"
#include "tests/support/assert_recorder.h"

namespace
{

// Builds a record whose name and number both follow from nId, so a record read back can be
// compared with a freshly built one.
MaterialRecord Material(int32_t nId, int nTemp = 210, int nPlatform = 60, float fDensity = 1.24f)
{
    MaterialRecord m;
    std::snprintf(m.szName, sizeof m.szName, "M%d", nId);
    m.nMaterialID = nId;
    m.nMaterialTemp = nTemp;
    m.nPlatformTemp = nPlatform;
    m.nValue36 = 16777215;
    m.fValue52 = 1.0f;
    m.fDensity = fDensity;
    return m;
}

// Numbers run from 100 in list order, so the entry at index i has the number 100 + i. The tests
// below rely on this.
std::vector<MaterialRecord> Materials(int n)
{
    std::vector<MaterialRecord> list;
    for (int i = 0; i < n; ++i)
        list.push_back(Material(100 + i));
    return list;
}

// The slot numbers of the writes sent.
std::vector<int> WrittenSlots(SimRig& rig)
{
    std::vector<int> slots;
    // The byte after the quote is the slot. It is cast to uint8_t because a plain char may be
    // signed and would turn slots above 127 negative.
    for (const std::string& cmd : rig.Sent())
        if (cmd[0] == '"')
            slots.push_back(static_cast<uint8_t>(cmd[1]));
    return slots;
}

std::vector<int> Range(int nFirst, int nCount)
{
    std::vector<int> v;
    for (int i = 0; i < nCount; ++i)
        v.push_back(nFirst + i);
    return v;
}

TEST(CommMaterials, SaveAndLoad)
{
    struct Case
    {
        int nMaterials;
        std::vector<int> slots;
    };
    // A list shorter than 16 is closed by one empty record: 15 materials fill slots 20 to 34 and
    // the end mark goes into 35, while an empty list writes only the mark in 20. A full list has
    // no room for a mark and needs none, and a list of 17 is cut to 16.
    for (const Case& c :
         {Case{16, Range(20, 16)}, Case{15, Range(20, 16)}, Case{0, {20}}, Case{17, Range(20, 16)}})
    {
        SCOPED_TRACE(c.nMaterials);
        SimRig rig(SimPrinterConfig::Classic(55, 345));
        rig.dev.m_Materials = Materials(c.nMaterials);
        EXPECT_EQ(rig.dev.SaveMaterials(), 0);
        EXPECT_EQ(WrittenSlots(rig), c.slots);
        const int nKept = std::min(c.nMaterials, 16);
        EXPECT_EQ(rig.dev.m_Materials.size(), static_cast<size_t>(nKept));
        if (nKept < 16)
        {
            // The record starts after three leading bytes. Sixty zero bytes there are the end
            // mark.
            const std::string last = rig.Sent().back();
            EXPECT_EQ(last.substr(3, 60), std::string(60, '\0'));
        }
        // Emptied so that the entries compared below must come from the printer.
        rig.dev.m_Materials.clear();
        // An empty list on the printer is reported as -1, not as success.
        EXPECT_EQ(rig.dev.LoadMaterials(), nKept == 0 ? -1 : 0);
        ASSERT_EQ(rig.dev.m_Materials.size(), static_cast<size_t>(nKept));
        for (int i = 0; i < nKept; ++i)
            EXPECT_EQ(MaterialRecordBytes(rig.dev.m_Materials[static_cast<size_t>(i)]),
                      MaterialRecordBytes(Material(100 + i)));
    }
}

TEST(CommMaterials, FailuresOfTheSlots)
{
    SimRig rig(SimPrinterConfig::Classic(55, 345));
    rig.dev.m_Materials = Materials(5);
    rig.printer.AddFault(SimFault::Drop(Bytes({'"', 22})));
    testing::internal::CaptureStdout();
    EXPECT_EQ(rig.dev.SaveMaterials(), -2);
    // Saving stops at the first write that fails: slots 20 and 21 went through, 22 was tried, and
    // 23 onwards were not.
    EXPECT_EQ(WrittenSlots(rig), Range(20, 3));
    rig.printer.ClearFaults();
    // A complete save is needed first, so that the printer holds five materials and the short list
    // below can only come from the failed read.
    ASSERT_EQ(rig.dev.SaveMaterials(), 0);
    rig.printer.AddFault(SimFault::Drop(Bytes({'#', 23})));
    EXPECT_EQ(rig.dev.LoadMaterials(), -2);
    testing::internal::GetCapturedStdout();
    // Slots 20 to 22 were read before 23 failed. What was loaded up to then stays in the list, so
    // a caller must check the result and not just the size.
    EXPECT_EQ(rig.dev.m_Materials.size(), 3u);
}

// The result is the size of the list afterwards. A known number is replaced in place (103 at index
// 3, size still 15), a new one is appended while there is room (500 makes 16), and in a full list
// it takes the place of the last entry, so 501 pushes out 500.
TEST(CommMaterials, AddReplacesTheSameIdOrTheLast)
{
    SimRig rig;
    rig.dev.m_Materials = Materials(15);
    EXPECT_EQ(rig.dev.AddMaterial(Material(103, 230)), 15);
    EXPECT_EQ(rig.dev.m_Materials[3].nMaterialTemp, 230);
    EXPECT_EQ(rig.dev.AddMaterial(Material(500)), 16);
    EXPECT_EQ(rig.dev.AddMaterial(Material(501)), 16);
    EXPECT_EQ(rig.dev.m_Materials[15].nMaterialID, 501);
    EXPECT_EQ(rig.dev.m_Materials[14].nMaterialID, 114);
    // Adding changes only the list in memory. The printer learns of it when the list is saved.
    EXPECT_TRUE(rig.Sent().empty());
}

// One attempt to remove a material from a list of four, where 100 and 101 are assigned to
// extruders 0 and 1.
struct RemoveCase
{
    const char* szName;
    int nNozzles;
    int nInfo24;
    int nSecondTemp;  // degrees on the second nozzle in the live status
    int32_t nId;
    std::function<void(SimRig&)> fault;
    int nResult;
    // Whether the entry left the list and a save was tried. It is also true for the failed save,
    // which returns -2 but does not put the material back.
    bool bSaved;
};

// The material of extruder 0 is refused outright. That of extruder 1 is protected only if three
// things hold together: two nozzles, a record value of 102 rather than 101, and a second nozzle
// temperature above zero in the live status. The rows in between take these away one or two at a
// time.
const RemoveCase kRemoveCases[] = {
    {"material of extruder 0", 1, 102, 0, 100, nullptr, -1, false},
    {"material of extruder 1, single nozzle", 1, 102, 0, 101, nullptr, 0, true},
    {"material of extruder 1, two nozzles, one live", 2, 102, 0, 101, nullptr, 0, true},
    {"material of extruder 1, two nozzles live", 2, 102, 25, 101, nullptr, -1, false},
    {"material of extruder 1, two nozzles on an old record", 2, 101, 25, 101, nullptr, 0, true},
    {"absent", 1, 102, 0, 999, nullptr, -2, false},
    {"a failed save", 1, 102, 0, 102,
     [](SimRig& r) {
         // Removing 102 leaves three materials, so slot 20 is written and the save then breaks off
         // at 21.
         r.printer.AddFault(SimFault::Drop(Bytes({'"', 21})));
     },
     -2, true},
};

TEST(CommMaterials, Remove)
{
    for (const RemoveCase& c : kRemoveCases)
    {
        SCOPED_TRACE(c.szName);
        SimRig rig(SimPrinterConfig::Classic(55, 345));
        rig.dev.m_Materials = Materials(4);
        rig.dev.UpdatePrinterInfo(
            [&](PrinterInfo& info)
            {
                info.nNozzleCount = c.nNozzles;
                info.nInfoValue24 = c.nInfo24;
                info.nMaterialID[0] = 100;
                info.nMaterialID[1] = 101;
            });
        PrinterStatus status;
        // The status holds temperatures in fiftieths of a degree, so 200 degrees are stored as
        // 10000 and 25 as 1250.
        status.nHeaterTemp[0] = 200 * 50;
        status.nHeaterTemp[1] = static_cast<int16_t>(c.nSecondTemp * 50);
        rig.dev.SetStatus(status);
        if (c.fault)
            c.fault(rig);
        testing::internal::CaptureStdout();
        EXPECT_EQ(rig.dev.RemoveMaterial(c.nId), c.nResult);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(rig.dev.m_Materials.size(), c.bSaved ? 3u : 4u);
        EXPECT_EQ(!WrittenSlots(rig).empty(), c.bSaved);
    }
}

TEST(CommMaterials, SaveMaterial)
{
    SimRig rig(SimPrinterConfig::Classic(55, 360));
    rig.Identify();
    rig.dev.m_Materials = {Material(7, 215, 65, 1.24f), Material(8, 511, 60)};
    // The negative amount is raised to a minimum of 10, which is stored as 0.01 and appears as
    // 10000 in the material command.
    EXPECT_EQ(rig.dev.SaveMaterial(0, 7, -5), 0);
    const PrinterInfo info = rig.dev.CopyPrinterInfo();
    EXPECT_EQ(info.nMaterialID[0], 7);
    // The division is done in float and then widened, as the stored value is. Comparing with the
    // double 0.01 would fail.
    EXPECT_EQ(info.dMatAmount1, static_cast<double>(10.0f / 1000.0f));
    EXPECT_EQ(info.dMatUsed1, 0.0);
    EXPECT_EQ(rig.printer.Var(57), 215);
    EXPECT_EQ(rig.printer.Var(59), 65);
    // Extruder 0 is sent as 1. The 124 is the density 1.24 times 100.
    EXPECT_EQ(rig.printer.With([](SimPrinterState& s) { return s.strMaterialCommand; }),
              Bytes({'.', 0x80}) + I32(1) + Bytes({0, 0, 107, 124}) + I32(0) + I32(10000) + I32(0));
    // The list, then the parameters, then the material command.
    const std::vector<int> slots = WrittenSlots(rig);
    // Two materials and the end mark take three slots, followed by ten parameter writes.
    ASSERT_EQ(slots.size(), 3u + 10u);
    EXPECT_EQ(slots[0], 20);

    // Extruder 1: heater 2 only.
    rig.printer.ClearLog();
    // Cleared so that a platform temperature written for extruder 1 would show. It must still be 0
    // afterwards.
    rig.printer.SetVar(59, 0);
    EXPECT_EQ(rig.dev.SaveMaterial(1, 7, 750), 0);
    EXPECT_EQ(rig.dev.CopyPrinterInfo().nMaterialID[1], 7);
    EXPECT_EQ(rig.dev.CopyPrinterInfo().dMatAmount2, static_cast<double>(0.75f));
    EXPECT_EQ(rig.printer.Var(58), 215);
    EXPECT_EQ(rig.printer.Var(59), 0);
    EXPECT_EQ(
        rig.printer.With([](SimPrinterState& s) { return s.strMaterialCommand; }).substr(2, 4),
        I32(2));

    // A temperature the material command cannot carry: nothing sent.
    rig.printer.ClearLog();
    testing::internal::CaptureStdout();
    EXPECT_EQ(rig.dev.SaveMaterial(0, 8, 500), -1);
    EXPECT_TRUE(rig.Sent().empty());
    // The refused call must leave the earlier assignment alone.
    EXPECT_EQ(rig.dev.CopyPrinterInfo().nMaterialID[0], 7);
    // Absent after saving the list.
    EXPECT_EQ(rig.dev.SaveMaterial(0, 99, 500), -903);
    // The list is written before the number is looked up, so its three slots go out even though 99
    // is not found, but no parameter slot follows.
    EXPECT_EQ(WrittenSlots(rig), Range(20, 3));
    // A failed parameter save is returned.
    rig.printer.AddFault(SimFault::Drop(Bytes({'"', 12})));
    // Slot 12 belongs to the parameters and not to the list, so the list is saved first and the
    // error comes from the second step.
    EXPECT_EQ(rig.dev.SaveMaterial(0, 7, 500), -2);
    testing::internal::GetCapturedStdout();
}

}  // namespace
