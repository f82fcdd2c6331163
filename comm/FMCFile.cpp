/*
 * Reads a printer ROM file into fixed-size tables and writes one back, as readable text followed
 * by little-endian binary blocks. Reading skips the text through its DATASTART line, fills and
 * checks a fresh object from the blocks, then copies it over the caller's. Writing takes two calls
 * in order: WriteRelease creates the output and the release file with their text and converts the
 * program text into the program table, then WriteBinary appends the blocks to both. The conversion
 * takes its axis scales from the information record, so that record must be filled before
 * WriteRelease runs.
 */
#include "comm/FMCFile.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "PathPlan/GCode.h"
#include "PathPlan/ProgramTime.h"
#include "comm/commassert.h"
#include "comm/commclock.h"
#include "comm/commfile.h"
#include "foundation/binio.h"
#include "foundation/widepath.h"

namespace
{

// Text lines are read in pieces of at most this many characters.
constexpr size_t kTextPiece = 127;
const char kDataStart[] = "DATASTART";
constexpr size_t kDataStartLen = sizeof kDataStart - 1;

// Offsets in the information record.
constexpr size_t kTypeOffset = 4;
constexpr size_t kVersionOffset = 16;
constexpr size_t kGeometryOffset = 92;  // five working-area floats, four steps per mm
constexpr size_t kStepsOffset = 112;
constexpr size_t kPrintSetCountOffset = 144;
constexpr double kMaxCoordinate = 1e6;

// Old-layout port counts by software version.
constexpr double kOldLayoutVersion = 6.051;
constexpr int kOldOutputsNew = 14;
constexpr int kOldInputsNew = 10;
constexpr int kOldOutputsOld = 12;
constexpr int kOldInputsOld = 12;

// The version gate: files for firmware above 301 are 6.06 or later.
constexpr double kVersionSplit = 6.05;
constexpr int kFirmwareSplit = 301;

// 32 programs of 64 commands are 2048 commands; the format's 40960 bytes leave 20 bytes for each.
constexpr size_t kProgramTableBytes =
    FMCFile::kProgramCount * FMCFile::kProgramLength * kMotionCmdBytes;
// A program written from text keeps room for its end marker.
constexpr int kMaxConvertedCommands = FMCFile::kProgramLength - 1;
constexpr float kExtraAxisScale = 100.0f;

float FloatAt(const uint8_t* pRecord, size_t nOffset)
{
    return ByteReader::FromLittleEndian<float>(pRecord + nOffset);
}

bool ReadExactly(FILE* pFile, void* pOut, size_t nBytes)
{
    return std::fread(pOut, 1, nBytes, pFile) == nBytes;
}

// Skips the text part: pieces of at most 127 characters, each ending at a
// line end, up to the first piece that holds "DATASTART"; the rest of that
// line goes as well. False at the end of the file.
bool SkipTextPart(FILE* pFile)
{
    char piece[kTextPiece];
    for (;;)
    {
        size_t n = 0;
        int c = 0;
        while (n < kTextPiece && (c = std::getc(pFile)) != EOF)
        {
            piece[n++] = static_cast<char>(c);
            if (c == '\n')
                break;
        }
        if (n == 0)
            return false;
        // The piece carries no terminating zero and may hold any byte value, so the search goes by
        // length; a plain string search could run past its end.
        if (memmem(piece, n, kDataStart, kDataStartLen) != nullptr)
        {
            // When the piece already ends in a line feed, nothing of the line is left. Otherwise
            // this eats everything through the line feed, so that the next byte read is the first
            // of the motor parameters.
            while (piece[n - 1] != '\n' && c != EOF)
                if ((c = std::getc(pFile)) == '\n')
                    break;
            return true;
        }
    }
}

// Tells whether a reader without the marker would derive just these counts from the version. Both
// pairs add up to 24 ports, and 24 x 8 = 192 bytes, which is why one block size serves both.
bool OldLayoutPair(int nOutputs, int nInputs, double dVersion)
{
    return dVersion > kOldLayoutVersion ? nOutputs == kOldOutputsNew && nInputs == kOldInputsNew
                                        : nOutputs == kOldOutputsOld && nInputs == kOldInputsOld;
}

bool WriteAll(FILE* pFile, const std::string& strBytes)
{
    return std::fwrite(strBytes.data(), 1, strBytes.size(), pFile) == strBytes.size();
}

bool CloseWritten(FILE* pFile)
{
    // The error flag must be read before fclose ends the stream. fclose stands first in the return
    // so that the file is closed even after a write error, and its result counts because buffered
    // bytes may fail only in that last flush.
    const bool bOk = std::ferror(pFile) == 0;
    return std::fclose(pFile) == 0 && bOk;
}

// The lines of a text file, without their line ends.
bool ReadLines(const std::u16string& strPath, std::vector<std::string>& lines)
{
    FilePtr file(OpenRegularFileForRead(strPath));
    if (!file)
        return false;
    std::string strLine;
    int c;
    // Tells a last line without a line end from a file that closes with one: "a", line feed, "b"
    // gives two lines, "a", line feed gives one, and an empty file gives none.
    bool bPending = false;
    while ((c = std::getc(file.get())) != EOF)
    {
        bPending = true;
        if (c != '\n')
        {
            strLine += static_cast<char>(c);
            continue;
        }
        if (!strLine.empty() && strLine.back() == '\r')
            strLine.pop_back();
        lines.push_back(std::move(strLine));
        strLine.clear();
        bPending = false;
    }
    if (bPending)
        lines.push_back(std::move(strLine));
    return std::ferror(file.get()) == 0;
}

}  // namespace

FMCFile::FMCFile()
{
    for (auto& program : m_Programs)
        for (MotionCmd& cmd : program)
            cmd = MotionCmd{kProgramEnd, {0, 0, 0, 0}};
}

int32_t FMCFile::PrinterType() const
{
    return ByteReader::FromLittleEndian<int32_t>(m_PrintInfo + kTypeOffset);
}

double FMCFile::SoftwareVer() const
{
    return FloatAt(m_PrintInfo, kVersionOffset);
}

int FMCFile::PrintSetCount() const
{
    const uint32_t nCount =
        ByteReader::FromLittleEndian<uint32_t>(m_PrintInfo + kPrintSetCountOffset);
    // The count is compared unsigned, so a negative number stored there turns into a large one and
    // is cut to 10 as well. ReadBinary refuses such a record, but the block is public and can be
    // filled without it.
    return nCount > static_cast<uint32_t>(kMaxPrintSets) ? kMaxPrintSets : static_cast<int>(nCount);
}

const char* FMCFile::VersionFault(int nFirmwareVer) const
{
    const double dVersion = SoftwareVer();
    // Version 6.04 with firmware 302 gets the first message and 6.06 with firmware 301 the second;
    // 6.06 with 302 and 6.04 with 301 pass.
    if (dVersion < kVersionSplit && nFirmwareVer > kFirmwareSplit)
        return "ROM file ver should be 6.06 or higher";
    if (dVersion > kVersionSplit && nFirmwareVer <= kFirmwareSplit)
        return "ROM ver should be 6.04 or less";
    return nullptr;
}

bool FMCFile::Read(const std::u16string& strPath)
{
    FilePtr file(OpenRegularFileForRead(strPath));
    if (!file || !SkipTextPart(file.get()))
        return false;
    // A separate object takes the blocks, so a failure halfway leaves this one untouched. It lives
    // on the heap because the program table alone holds 2048 commands.
    auto read = std::make_unique<FMCFile>();
    if (!read->ReadBinary(file.get()))
        return false;
    // The release name is no part of the file and is empty in the fresh object; without this line
    // the copy would wipe the name that WriteBinary needs.
    read->m_ReleaseFileName = m_ReleaseFileName;
    *this = *read;
    return true;
}

bool FMCFile::ReadBinary(FILE* pFile)
{
    uint8_t portHead[8];
    if (!ReadExactly(pFile, m_MotorParams, kMotorBytes) || !ReadExactly(pFile, portHead, 8))
        return false;
    const bool bMarker = ByteReader::FromLittleEndian<uint32_t>(portHead) == kPortMarker;
    uint8_t oldPorts[kOldPortBlockBytes];
    if (bMarker)
    {
        // 14 outputs and 10 inputs are stored as 14 x 256 + 10 = 3594; the shift gives back 14 and
        // the mask 10. Both are checked against 100 before they size a read into the fixed port
        // arrays.
        const uint32_t nCounts = ByteReader::FromLittleEndian<uint32_t>(portHead + 4);
        const uint32_t nOutputs = nCounts >> 8;
        const uint32_t nInputs = nCounts & 0xFF;
        if (nOutputs > static_cast<uint32_t>(kMaxPorts) ||
            nInputs > static_cast<uint32_t>(kMaxPorts))
            return false;
        m_nOutPortCount = static_cast<int>(nOutputs);
        m_nInPortCount = static_cast<int>(nInputs);
        if (!ReadExactly(pFile, m_OutPorts, kPortBytes * nOutputs) ||
            !ReadExactly(pFile, m_InPorts, kPortBytes * nInputs))
            return false;
    }
    else
    {
        // The eight bytes read belong to the port block.
        std::memcpy(oldPorts, portHead, sizeof portHead);
        if (!ReadExactly(pFile, oldPorts + 8, kOldPortBlockBytes - 8))
            return false;
    }
    std::vector<uint8_t> programs(kProgramTableBytes);
    if (!ReadExactly(pFile, m_HeaterParams, kHeaterBytes) ||
        !ReadExactly(pFile, m_PrintInfo, kPrintInfoBytes) ||
        !ReadExactly(pFile, programs.data(), programs.size()))
        return false;

    // The version follows the ports in the file, so an old port block waits in oldPorts until
    // here. A NaN has to be refused first: it would compare as not above 6.051 and silently choose
    // the 12 and 12 split.
    const double dVersion = SoftwareVer();
    if (!std::isfinite(dVersion))
        return false;
    // Runs over nine floats: offsets 92 to 108 are the geometry, 112 to 124 the steps per mm. All
    // must be finite, but the limit of one million applies to the first five alone.
    for (size_t nOffset = kGeometryOffset; nOffset < kStepsOffset + 16; nOffset += 4)
    {
        const float fValue = FloatAt(m_PrintInfo, nOffset);
        if (!std::isfinite(fValue) ||
            (nOffset < kStepsOffset && std::fabs(fValue) > kMaxCoordinate))
            return false;
    }
    if (ByteReader::FromLittleEndian<uint32_t>(m_PrintInfo + kPrintSetCountOffset) >
        static_cast<uint32_t>(kMaxPrintSets))
        return false;

    if (!bMarker)
    {
        const bool bNewer = dVersion > kOldLayoutVersion;
        m_nOutPortCount = bNewer ? kOldOutputsNew : kOldOutputsOld;
        m_nInPortCount = bNewer ? kOldInputsNew : kOldInputsOld;
        // At version 6.06 the outputs take the first 14 x 8 = 112 bytes of the block and the
        // inputs the other 80; at 6.04 each side takes 96.
        const size_t nOutBytes = kPortBytes * static_cast<size_t>(m_nOutPortCount);
        std::memcpy(m_OutPorts, oldPorts, nOutBytes);
        std::memcpy(m_InPorts, oldPorts + nOutBytes,
                    kPortBytes * static_cast<size_t>(m_nInPortCount));
    }
    else
    {
        COMM_ASSERT(dVersion > kOldLayoutVersion, "PrintInfo.m_SoftwareVer>6.051");
    }
    for (int p = 0; p < kProgramCount; ++p)
        for (int i = 0; i < kProgramLength; ++i)
            m_Programs[p][i] = MotionCmdFromBytes(
                programs.data() + (static_cast<size_t>(p) * kProgramLength + i) * kMotionCmdBytes);
    return true;
}

// Overwrites just the commands it has, so the slot must hold end markers beforehand, as
// WriteRelease arranges. The cut at 63 keeps the marker in the last place: of 70 converted
// commands the first 63 are stored.
bool FMCFile::ConvertProgram(const std::vector<std::string>& lines, int nProgram)
{
    if (nProgram >= kProgramCount || lines.empty())
        return true;  // the table is full (the text keeps the lines), or nothing to convert
    float axisScale[CMotionProgam::kAxisCount];
    // The first four axes take their steps per mm from offsets 112, 116, 120 and 124 of the
    // record; further axes have no entry there and get the fixed 100.
    for (int i = 0; i < CMotionProgam::kAxisCount; ++i)
        axisScale[i] = i < 4 ? FloatAt(m_PrintInfo, kStepsOffset + 4 * static_cast<size_t>(i))
                             : kExtraAxisScale;
    CMotionProgam converter;
    if (converter.ConvertGCodeLines(lines, axisScale, kDefaultMotionClock) < 0)
        return false;
    const size_t nCount =
        std::min<size_t>(converter.m_Commands.size(), static_cast<size_t>(kMaxConvertedCommands));
    for (size_t i = 0; i < nCount; ++i)
        m_Programs[nProgram][i] = converter.m_Commands[i];
    return true;
}

bool FMCFile::WriteRelease(const std::u16string& strSysVarFile,
                           const std::u16string& strProgramFile, const std::u16string& strOutPath,
                           CommClock* pClock)
{
    std::vector<std::string> sysVarLines;
    std::vector<std::string> programLines;
    // Both inputs are read before an output is opened, because opening with "wb" empties an
    // existing file.
    if (!ReadLines(strSysVarFile, sysVarLines) || !ReadLines(strProgramFile, programLines))
        return false;
    FILE* pOut = OpenByWidePath(strOutPath, "wb");
    if (pOut == nullptr)
        return false;

    const std::tm t = (pClock != nullptr ? *pClock : *SystemClock()).LocalTime();
    char szTag[32];
    // The numbers are not padded: tm_year 124, tm_mon 2 and tm_mday 5 give "_R_2425". For
    // "rom.bin", 7 characters long, the tag goes in at 3 and makes "rom_R_2425.bin"; a path
    // shorter than four characters gets it in front.
    std::snprintf(szTag, sizeof szTag, "_R_%d%d%d", t.tm_year % 100, t.tm_mon, t.tm_mday);
    m_ReleaseFileName = strOutPath;
    const size_t nInsert = m_ReleaseFileName.size() >= 4 ? m_ReleaseFileName.size() - 4 : 0;
    m_ReleaseFileName.insert(nInsert, Utf8ToWidePath(szTag));
    FILE* pRelease = OpenByWidePath(m_ReleaseFileName, "wb");
    if (pRelease == nullptr)
    {
        std::fclose(pOut);
        return false;
    }

    const std::string strProgramLine = "Program file:" + WidePathToUtf8(strProgramFile) + "\r\n";
    std::string strText = "System var file:" + WidePathToUtf8(strSysVarFile) + "\r\n" +
                          strProgramLine + "*** System var initial Section ***\n\r";
    for (const std::string& strLine : sysVarLines)
        strText += strLine + "\r\n";
    strText += "\n\r\n\r*** Program Section ***\n\r";

    // Clears what an earlier Read or release left, since a shorter new program would otherwise be
    // followed by old commands instead of an end marker.
    for (auto& program : m_Programs)
        for (MotionCmd& cmd : program)
            cmd = MotionCmd{kProgramEnd, {0, 0, 0, 0}};
    bool bOk = true;
    int nProgram = 0;
    std::vector<std::string> current;
    for (const std::string& strLine : programLines)
    {
        strText += strLine + "\r\n";
        if (strLine.compare(0, 7, "PROGEND") == 0)
        {
            // The conversion stands before && so that later programs are still converted after one
            // has failed. The number moves on for an empty program too, whose slot keeps its end
            // markers.
            bOk = ConvertProgram(current, nProgram++) && bOk;
            current.clear();
        }
        else
        {
            current.push_back(strLine);
        }
    }
    // Lines after the last PROGEND form one more program.
    if (!current.empty())
        bOk = ConvertProgram(current, nProgram) && bOk;

    // The leading line feed closes the line before, so SkipTextPart meets the marker in a piece of
    // its own, 11 characters with the carriage return and line feed. The binary blocks follow
    // directly after the final line feed.
    const std::string strEnd = "\n\rDATASTART\n";
    bOk = WriteAll(pOut, strText + strEnd) && bOk;
    bOk = WriteAll(pRelease, strProgramLine + strEnd) && bOk;
    bOk = CloseWritten(pOut) && bOk;
    return CloseWritten(pRelease) && bOk;
}

bool FMCFile::WriteBinary(const std::u16string& strPath)
{
    COMM_ASSERT(!m_ReleaseFileName.empty(), "!m_ReleaseFileName.empty()");
    // The counts are public fields and decide how much is taken from the 100-entry arrays, so they
    // are checked before a byte is written.
    if (m_nOutPortCount < 0 || m_nOutPortCount > kMaxPorts || m_nInPortCount < 0 ||
        m_nInPortCount > kMaxPorts)
        return false;
    std::string strBytes;
    ByteWriter writer(strBytes);
    writer.Bytes(m_MotorParams, kMotorBytes);
    // 14 and 10 at version 6.06 go out bare, as the reader derives them; 20 outputs and 10 inputs
    // need the marker and the word 20 x 256 + 10 = 5130.
    if (!OldLayoutPair(m_nOutPortCount, m_nInPortCount, SoftwareVer()))
        writer.U32(kPortMarker)
            .U32(static_cast<uint32_t>(m_nOutPortCount) * 256u +
                 static_cast<uint32_t>(m_nInPortCount));
    writer.Bytes(m_OutPorts, kPortBytes * static_cast<size_t>(m_nOutPortCount))
        .Bytes(m_InPorts, kPortBytes * static_cast<size_t>(m_nInPortCount))
        .Bytes(m_HeaterParams, kHeaterBytes)
        .Bytes(m_PrintInfo, kPrintInfoBytes);
    std::string strProgram(kProgramTableBytes, '\0');
    for (int p = 0; p < kProgramCount; ++p)
        for (int i = 0; i < kProgramLength; ++i)
            MotionCmdToBytes(m_Programs[p][i],
                             reinterpret_cast<unsigned char*>(&strProgram[0]) +
                                 (static_cast<size_t>(p) * kProgramLength + i) * kMotionCmdBytes);
    strBytes += strProgram;

    bool bOk = true;
    const std::u16string* targets[2] = {&strPath, &m_ReleaseFileName};
    for (const std::u16string* pTarget : targets)
    {
        if (pTarget->empty())
            continue;
        // Append mode keeps the text that WriteRelease put there; it also means that a second call
        // adds a second set of blocks. A target that cannot be opened does not keep the other from
        // being written.
        FILE* pFile = OpenByWidePath(*pTarget, "ab");
        if (pFile == nullptr)
        {
            bOk = false;
            continue;
        }
        bOk = WriteAll(pFile, strBytes) && bOk;
        bOk = CloseWritten(pFile) && bOk;
    }
    return bOk;
}
