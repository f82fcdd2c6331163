// The printer ROM file: its writers and reader, old and new port layouts,
// hostile files and cut files.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "PathPlan/GCode.h"
#include "PathPlan/ProgramTime.h"
#include "comm/FMCFile.h"
#include "foundation/binio.h"
#include "foundation/widepath.h"
#include "tests/comm/alloc_probe.h"
#include "tests/comm/comm_fixtures.h"
#include "tests/comm/rom_fixtures.h"
#include "tests/support/assert_recorder.h"

namespace
{

std::u16string Wide(const std::string& strPath)
{
    return Utf8ToWidePath(strPath);
}

// A null result stands for a failed Read, so a caller has to check the pointer before using it, as
// the tests do with ASSERT_TRUE.
std::unique_ptr<FMCFile> ReadRom(const std::string& strPath)
{
    auto file = std::make_unique<FMCFile>();
    return file->Read(Wide(strPath)) ? std::move(file) : nullptr;
}

// Where the binary part of a written release starts.
size_t BinaryStart(const std::string& bytes)
{
    // The result is the offset just past the ten bytes of the marker line. A missing marker is
    // passed on as npos instead of having ten added, which would wrap round to a small offset that
    // looks valid.
    const size_t nPos = bytes.find("DATASTART\n");
    return nPos == std::string::npos ? nPos : nPos + 10;
}

// Three programs cover the cases of a table row: partly filled (5), completely full (64) and a
// single command (1). The row after them stays untouched. The written bytes are checked for size
// and position first, then the file is read back and compared block by block.
TEST(CommRomFile, NewLayoutRoundTrip)
{
    TempDir dir;
    RomSpec spec;
    spec.programs = {5, 64, 1};
    FMCFile written = RomFixture(spec);
    const std::string strPath = WriteRom(dir, written, "new");
    const std::string bytes = ReadWholeFile(strPath);
    const size_t nStart = BinaryStart(bytes);
    ASSERT_NE(nStart, std::string::npos);
    // In order: 432 bytes of motor parameters, 8 of marker and counts, 8 for each of the 22 + 10
    // ports, 288 of heater parameters, 1508 of print information and 40960 of programs. The 1508
    // are a 148-byte record and room for ten print sets of 136 bytes. Together that makes 43452
    // bytes.
    EXPECT_EQ(bytes.size() - nStart, 432u + 8 + 8 * 32 + 288 + 1508 + 40960);
    // The word after the marker packs both port counts, outputs above the low byte and inputs in
    // it: 22 * 256 + 10 = 5642.
    EXPECT_EQ(bytes.substr(nStart + 432, 8), I32(0x12345678) + I32(22 * 256 + 10));
    // The release file carries the same binary part.
    const std::string release = ReadWholeFile(WidePathToUtf8(written.m_ReleaseFileName));
    EXPECT_EQ(release.substr(BinaryStart(release)), bytes.substr(nStart));

    const auto read = ReadRom(strPath);
    ASSERT_TRUE(read);
    ExpectSameRom(*read, written);
    EXPECT_EQ(read->PrinterType(), 10105);
    EXPECT_FLOAT_EQ(static_cast<float>(read->SoftwareVer()), 6.06f);
    EXPECT_EQ(read->PrintSetCount(), 3);
    // Program 1 fills its row of 64, so there is no end marker in it and the last slot still holds
    // a command. A reader of the table must therefore stop at 64 as well as at kProgramEnd.
    EXPECT_EQ(read->m_Programs[1][63].CmdType, DWELLCOMMAND);
    EXPECT_EQ(read->m_Programs[3][0].CmdType, FMCFile::kProgramEnd);
}

// The old layout has no marker and no counts, so a reader has to derive the port counts from
// elsewhere. Writer and reader must agree on when it applies, or the blocks behind the ports are
// read from shifted offsets.
TEST(CommRomFile, OldLayout)
{
    struct Case
    {
        float fVersion;
        int nOutputs;
        int nInputs;
        // Whether the 8 bytes of marker and port counts are expected in front of the ports.
        bool bMarker;
    };
    // Only 14/10 at 6.06 and 12/12 at 6.05 are expected without the marker. The same 12/12 at 6.06
    // needs it, so the choice depends on version and counts together.
    const Case cases[] = {
        {6.06f, 14, 10, false},
        {6.05f, 12, 12, false},  // 6.05 as a float is below 6.051
        // Counts the old layout would not read back keep the marker.
        {6.06f, 12, 12, true},
        {6.06f, 13, 10, true},
        {6.06f, 15, 10, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.fVersion << " " << c.nOutputs << "/" << c.nInputs);
        TempDir dir;
        RomSpec spec;
        spec.fVersion = c.fVersion;
        spec.nOutputs = c.nOutputs;
        spec.nInputs = c.nInputs;
        FMCFile written = RomFixture(spec);
        const std::string strPath = WriteRom(dir, written, "rom");
        const std::string bytes = ReadWholeFile(strPath);
        // For 14 outputs and 10 inputs this is 8 * 24 = 192 bytes, so the binary part is 432 + 192
        // + 288 + 1508 + 40960 = 43380 bytes long without the marker.
        const size_t nPorts = 8u * static_cast<size_t>(c.nOutputs + c.nInputs);
        EXPECT_EQ(bytes.size() - BinaryStart(bytes),
                  432u + (c.bMarker ? 8 : 0) + nPorts + 288 + 1508 + 40960);
        const auto read = ReadRom(strPath);
        ASSERT_TRUE(read);
        ExpectSameRom(*read, written);
    }
    {
        SCOPED_TRACE("a new-layout file at 6.05 still reads");
        TempDir dir;
        RomSpec spec;
        spec.fVersion = 6.05f;
        FMCFile written = RomFixture(spec);
        const std::string strPath = WriteRom(dir, written, "rom");
        // The recorder is created after the file is written, so that the one report expected below
        // belongs to the read. The report does not stop the read: the 22 outputs still arrive.
        AssertRecorder recorder;
        const auto read = ReadRom(strPath);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->m_nOutPortCount, 22);
        EXPECT_EQ(recorder.Count("PrintInfo.m_SoftwareVer>6.051"), 1);
    }
}

// Each damaged file has to be refused twice: by Read, which must leave its object unchanged, and
// by UpdateSystemROM, which must not send a byte. Two further blocks cover a file that is unusual
// but valid, and paths that are no readable file.
TEST(CommRomFile, Hostile)
{
    TempDir dir;
    FMCFile fixture = RomFixture(RomSpec{});
    const std::string good = ReadWholeFile(WriteRom(dir, fixture, "good"));
    const size_t nStart = BinaryStart(good);
    // Start of the print information: past the motor parameters, the marker and counts, the 32
    // ports of the default spec and the heaters, 984 bytes behind nStart. The sum holds only for
    // the new layout with 22 + 10 ports.
    const size_t nInfo = nStart + 432 + 8 + 8 * 32 + 288;
    // Overwrites bytes in a copy of the good file without changing its length, so a refusal comes
    // from the value and not from a file that is too short or too long.
    auto with = [&](size_t nOffset, const std::string& bytes)
    {
        std::string out = good;
        out.replace(nOffset, bytes.size(), bytes);
        return out;
    };
    const float fNaN = std::numeric_limits<float>::quiet_NaN();
    const float fInf = std::numeric_limits<float>::infinity();
    struct Case
    {
        const char* szName;
        std::string bytes;
    };
    // Offset 436 is the packed count word behind the marker. 101 * 256 + 10 gives 101 outputs and
    // 10 inputs, and -1 sets every bit: 255 in the low byte and 0xFFFFFF above it. Offset 144 of
    // the print information is its number of sets, where 11 is one more than the block has room
    // for.
    const Case cases[] = {
        {"no DATASTART", "a text part\nwithout the line\n" + good.substr(nStart)},
        {"a 1 MB line", std::string(1 << 20, 'x')},
        {"a 1 MB line, then an empty file", std::string(1 << 20, 'x') + "\nDATASTART\n"},
        {"101 outputs", with(nStart + 436, I32(101 * 256 + 10))},
        {"101 inputs", with(nStart + 436, I32(22 * 256 + 101))},
        {"counts 0xFFFFFF and 255", with(nStart + 436, I32(-1))},
        {"11 print sets", with(nInfo + 144, I32(11))},
        {"NaN steps", with(nInfo + 116, F32(fNaN))},
        {"infinite working area", with(nInfo + 96, F32(fInf))},
        {"a working area beyond 1e6 mm", with(nInfo + 100, F32(2e6f))},
        {"NaN version", with(nInfo + 16, F32(fNaN))},
        {"no program table", good.substr(0, good.size() - 40960)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.szName);
        const std::string strPath = dir.File("hostile.rom");
        ASSERT_TRUE(WriteWholeFile(strPath, c.bytes));
        // The probe is made before the FMCFile, so the limit of 65536 bytes has to leave room for
        // the object itself. Holding a 1 MB line in a single block would exceed it.
        AllocationProbe probe;
        auto file = std::make_unique<FMCFile>();
        // A snapshot of the untouched object, compared after the failed read. A reader that filled
        // its members before checking them would differ here.
        const FMCFile before = *file;
        EXPECT_FALSE(file->Read(Wide(strPath)));
        if (AllocationProbe::Available())
        {
            EXPECT_LT(probe.Largest(), 64u * 1024);
        }
        ExpectSameRom(*file, before);

        // The same file goes through the update as well, which must stop with its own error code
        // and trace before it talks to the printer.
        SimRig rig(SimPrinterConfig::Classic(3, 331), kLinkUsb);
        rig.Identify();
        testing::internal::CaptureStdout();
        EXPECT_EQ(rig.dev.UpdateSystemROM(Wide(strPath)), kRomFileUnreadable);
        EXPECT_NE(testing::internal::GetCapturedStdout().find("Can't read ROM file"),
                  std::string::npos);
        EXPECT_TRUE(rig.Sent().empty());
    }
    {
        // Length alone is no reason to refuse a text line. This file also ends its lines with CR
        // LF, so the reader must accept the marker in that form too, which BinaryStart would not
        // find.
        SCOPED_TRACE("a long text line before DATASTART is text");
        const std::string strPath = dir.File("long.rom");
        ASSERT_TRUE(WriteWholeFile(
            strPath, std::string(300000, 't') + "\r\nDATASTART\r\n" + good.substr(nStart)));
        const auto read = ReadRom(strPath);
        ASSERT_TRUE(read);
        ExpectSameRom(*read, fixture);
    }
    {
        SCOPED_TRACE("folders and missing files");
        FMCFile file;
        EXPECT_FALSE(file.Read(Wide(dir.Path())));
        EXPECT_FALSE(file.Read(Wide(dir.File("missing.rom"))));
    }
}

// Cuts the file at every length from one byte short down to empty. Each cut must be refused,
// whichever block it falls in, and the untouched file must then read.
TEST(CommRomFile, TruncationSweep)
{
    TempDir dir;
    RomSpec spec;
    spec.programs = {3};
    FMCFile fixture = RomFixture(spec);
    const std::string strPath = WriteRom(dir, fixture, "cut");
    const std::string bytes = ReadWholeFile(strPath);
    const std::u16string path = Wide(strPath);
    // One object serves every attempt, so a failed read must also leave it fit for the next one.
    // The last read proves this by loading the complete file into it.
    auto file = std::make_unique<FMCFile>();
    // The decrement happens in the condition, so the body runs from size - 1 to 0 and the full
    // length is not tried here. Going downwards lets truncate shorten the same file in place
    // without writing it again for each step.
    for (size_t nLen = bytes.size(); nLen-- > 0;)
    {
        ASSERT_EQ(truncate(strPath.c_str(), static_cast<off_t>(nLen)), 0);
        if (file->Read(path))
            FAIL() << "a file cut to " << nLen << " of " << bytes.size() << " bytes was read";
    }
    ASSERT_TRUE(WriteWholeFile(strPath, bytes));
    ASSERT_TRUE(file->Read(path));
    ExpectSameRom(*file, fixture);
}

// Follows a release from its source texts to the binary part: the text of both output files, the
// programs converted into the table, then a read of the finished file.
TEST(CommRomFile, WriteRelease)
{
    TempDir dir;
    FMCFile file = RomFixture(RomSpec{});
    const std::string strVars = dir.File("vars.txt");
    const std::string strPrograms = dir.File("programs.txt");
    ASSERT_TRUE(WriteWholeFile(strVars, "V 16 1\r\nV 22 150\n"));
    // Program 0: three raw commands; program 1 empty; program 2: 70 dwells,
    // cut to 63 and the end marker.
    std::string programText = "OUT 3 1\nDWELL 250\nEND\nPROGEND\nPROGEND\n";
    // Kept as separate lines because they are used twice: joined into the program file and
    // converted directly as the expected result.
    std::vector<std::string> longProgram;
    for (int i = 0; i < 70; ++i)
        longProgram.push_back("DWELL " + std::to_string(i + 1));
    for (const std::string& strLine : longProgram)
        programText += strLine + "\n";
    ASSERT_TRUE(WriteWholeFile(strPrograms, programText + "PROGEND\n"));

    // With the clock held still, the date suffix of the release name can be compared as fixed
    // text.
    ManualClock clock;  // 5 March 2024
    const std::string strOut = dir.File("machine.rom");
    ASSERT_TRUE(file.WriteRelease(Wide(strVars), Wide(strPrograms), Wide(strOut), &clock));
    EXPECT_EQ(WidePathToUtf8(file.m_ReleaseFileName), dir.File("machine_R_2425.rom"));
    const std::string text = ReadWholeFile(strOut);
    const std::string strProgramLine = "Program file:" + strPrograms + "\r\n";
    // Compares everything up to the program section. Both inputs are copied with CR LF line ends,
    // although the program file was written with LF alone.
    EXPECT_EQ(text.substr(0, text.find("\n\r\n\r*** Program")),
              "System var file:" + strVars + "\r\n" + strProgramLine +
                  "*** System var initial Section ***\n\rV 16 1\r\nV 22 150\r\n");
    EXPECT_NE(text.find("\n\r\n\r*** Program Section ***\n\rOUT 3 1\r\nDWELL 250\r\nEND\r\n"
                        "PROGEND\r\nPROGEND\r\nDWELL 1\r\n"),
              std::string::npos);
    // The marker line closes the text with nothing behind it, twelve bytes in all, so that
    // WriteBinary can append directly.
    EXPECT_EQ(text.substr(text.size() - 12), "\n\rDATASTART\n");
    // The release file names the program file but leaves out the variables and the program
    // listing.
    EXPECT_EQ(ReadWholeFile(dir.File("machine_R_2425.rom")), strProgramLine + "\n\rDATASTART\n");

    // Converts lines without going through WriteRelease, to give the commands that the table is
    // compared with.
    auto expect = [&](const std::vector<std::string>& lines)
    {
        float scale[8] = {80, 80, 400, 100, 100, 100, 100, 100};
        CMotionProgam converter;
        EXPECT_GT(converter.ConvertGCodeLines(lines, scale, kDefaultMotionClock), 0);
        return converter.m_Commands;
    };
    const std::vector<MotionCmd> first = expect({"OUT 3 1", "DWELL 250", "END"});
    ASSERT_EQ(first.size(), 3u);
    // Types and parameters (the words a record leaves unused are filler).
    for (size_t i = 0; i < first.size(); ++i)
        EXPECT_EQ(file.m_Programs[0][i].CmdType, first[i].CmdType);
    EXPECT_EQ(file.m_Programs[0][0].Int(1), 3);
    EXPECT_EQ(file.m_Programs[0][0].Int(2), 1);
    EXPECT_EQ(file.m_Programs[0][1].Int(1), 250);
    // END is stored as a command of its own in slot 2. The marker that closes the row follows it
    // in slot 3.
    EXPECT_EQ(file.m_Programs[0][3].CmdType, FMCFile::kProgramEnd);
    EXPECT_EQ(file.m_Programs[1][0].CmdType, FMCFile::kProgramEnd);
    const std::vector<MotionCmd> dwells = expect(longProgram);
    ASSERT_EQ(dwells.size(), 70u);
    // Only slots 0 to 62 hold dwells. Slot 63 is taken by the end marker, so the last seven of the
    // 70 commands are dropped.
    for (int i = 0; i < 63; ++i)
        EXPECT_EQ(file.m_Programs[2][i].Int(1), dwells[static_cast<size_t>(i)].Int(1));
    EXPECT_EQ(file.m_Programs[2][63].CmdType, FMCFile::kProgramEnd);
    EXPECT_EQ(file.m_Programs[3][0].CmdType, FMCFile::kProgramEnd);

    // The binary part appended reads back with the converted programs.
    ASSERT_TRUE(file.WriteBinary(Wide(strOut)));
    const auto read = ReadRom(strOut);
    ASSERT_TRUE(read);
    ExpectSameRom(*read, file);

    // A missing variable file makes the whole call fail, even though the program file exists.
    EXPECT_FALSE(
        file.WriteRelease(Wide(dir.File("none.txt")), Wide(strPrograms), Wide(strOut), &clock));
}

// Every slot of a new file must hold the end marker, not just the first of each row, so that a row
// filled only in part is still terminated.
TEST(CommRomFile, FreshFileHasNoPrograms)
{
    FMCFile file;
    for (const auto& program : file.m_Programs)
        for (const MotionCmd& cmd : program)
            EXPECT_EQ(cmd.CmdType, FMCFile::kProgramEnd);
    EXPECT_EQ(file.m_nOutPortCount, 0);
    EXPECT_TRUE(file.m_ReleaseFileName.empty());
}

}  // namespace
