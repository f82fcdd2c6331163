/*
 * Builds ROM files with repeatable content for the tests, writes them to disk and compares two of
 * them. RomFixture fills a record from seeded patterns and puts the values of the RomSpec over
 * them. WriteRom passes such a record through the release writer and then the binary writer, and
 * ExpectSameRom checks that a record read back equals the one written.
 */
#include "tests/comm/rom_fixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "foundation/binio.h"
#include "foundation/widepath.h"
#include "tests/comm/transfer_fixtures.h"

namespace
{

// Each region gets its own seed, so a mix-up of two regions shows in a comparison.
void Fill(uint8_t* pOut, size_t nLen, uint32_t nSeed)
{
    const std::string bytes = PatternBytes(nLen, nSeed);
    std::memcpy(pOut, bytes.data(), nLen);
}

void PutF32(uint8_t* pRecord, size_t nOffset, float fValue)
{
    ByteWriter::ToLittleEndian(fValue, pRecord + nOffset);
}

}  // namespace

FMCFile RomFixture(const RomSpec& spec)
{
    FMCFile file;
    Fill(file.m_MotorParams, sizeof file.m_MotorParams, 1);
    file.m_nOutPortCount = spec.nOutputs;
    file.m_nInPortCount = spec.nInputs;
    // The counts are not checked here; the spec has to keep them within the port arrays.
    Fill(file.m_OutPorts, FMCFile::kPortBytes * static_cast<size_t>(spec.nOutputs), 2);
    Fill(file.m_InPorts, FMCFile::kPortBytes * static_cast<size_t>(spec.nInputs), 3);
    Fill(file.m_HeaterParams, sizeof file.m_HeaterParams, 4);
    Fill(file.m_PrintInfo, sizeof file.m_PrintInfo, 5);
    uint8_t* info = file.m_PrintInfo;
    // Has to come after the Fill of m_PrintInfo, which would overwrite it.
    ByteWriter::ToLittleEndian<int32_t>(spec.nPrinterType, info + 4);
    PutF32(info, 16, spec.fVersion);
    const float geometry[9] = {-110, 110, -100, 100, 200, 80, 80, 400, 100};
    for (size_t i = 0; i < 9; ++i)
        PutF32(info, 92 + 4 * i, geometry[i]);
    ByteWriter::ToLittleEndian<uint32_t>(static_cast<uint32_t>(spec.nPrintSets), info + 144);
    MotionWordSource words(77);
    for (size_t p = 0; p < spec.programs.size(); ++p)
        for (int i = 0; i < spec.programs[p] && i < FMCFile::kProgramLength; ++i)
            file.m_Programs[p][i] = MakeDwellCommand(static_cast<uint32_t>(p * 100 + i), words);
    return file;
}

std::string WriteRom(const TempDir& dir, FMCFile& file, const std::string& strName)
{
    const std::string strSysVars = dir.File(strName + ".vars");
    const std::string strPrograms = dir.File(strName + ".progs");
    WriteWholeFile(strSysVars, "V 16 1\nV 22 0\n");
    WriteWholeFile(strPrograms, "");
    const std::string strPath = dir.File(strName + ".rom");
    auto programs = std::make_unique<FMCFile>();
    // WriteRelease is given an empty program file, so the programs are kept aside and put back
    // before WriteBinary writes the same path again.
    std::memcpy(programs->m_Programs, file.m_Programs, sizeof file.m_Programs);
    EXPECT_TRUE(file.WriteRelease(Utf8ToWidePath(strSysVars), Utf8ToWidePath(strPrograms),
                                  Utf8ToWidePath(strPath)));
    std::memcpy(file.m_Programs, programs->m_Programs, sizeof file.m_Programs);
    EXPECT_TRUE(file.WriteBinary(Utf8ToWidePath(strPath)));
    return strPath;
}

void ExpectSameRom(const FMCFile& a, const FMCFile& b)
{
    auto same = [](const void* p, const void* q, size_t n) { return std::memcmp(p, q, n) == 0; };
    EXPECT_TRUE(same(a.m_MotorParams, b.m_MotorParams, sizeof a.m_MotorParams));
    // The counts set the compared lengths below, so a difference has to end the function here.
    ASSERT_EQ(a.m_nOutPortCount, b.m_nOutPortCount);
    ASSERT_EQ(a.m_nInPortCount, b.m_nInPortCount);
    EXPECT_TRUE(same(a.m_OutPorts, b.m_OutPorts, 8 * static_cast<size_t>(a.m_nOutPortCount)));
    EXPECT_TRUE(same(a.m_InPorts, b.m_InPorts, 8 * static_cast<size_t>(a.m_nInPortCount)));
    EXPECT_TRUE(same(a.m_HeaterParams, b.m_HeaterParams, sizeof a.m_HeaterParams));
    EXPECT_TRUE(same(a.m_PrintInfo, b.m_PrintInfo, sizeof a.m_PrintInfo));
    EXPECT_TRUE(same(a.m_Programs, b.m_Programs, sizeof a.m_Programs));
}
