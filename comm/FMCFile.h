#pragma once

// FMCFile: a printer ROM file, the complete machine configuration of a
// classic printer: motor parameters, output and input port tables, heater
// parameters, the printer information record with its print sets, and a
// table of 32 stored motion programs.
//
// The file is text for people (lines up to one that contains "DATASTART")
// followed by binary blocks for the machine, little-endian:
//
//   size            content
//   432             motor parameters, four records of 108 bytes
//   8               port marker 0x12345678, then a word: output count in
//                   bits 8 to 31, input count in the low byte
//   8 x outputs     output port table
//   8 x inputs      input port table
//   288             heater parameters
//   1508            printer information record (the layout of the printer's
//                   'R' answer): type code at 4, software version as a float
//                   at 16, print-set count at 144, print sets of 136 bytes
//                   from 148
//   40960           program table: 32 programs of 64 motion commands; a
//                   command whose first word is -1 ends a program, an empty
//                   program ends the table
//
// Files of the old layout have no marker: a 192-byte port block (outputs,
// then inputs) stands there, with 14 outputs and 10 inputs when the software
// version is above 6.051, else 12 and 12.
//
// Read checks the whole file: a file it accepts has every block, at most
// 100 ports of each kind, at most 10 print sets and finite geometry, steps
// and version. The format carries no checksum (released files must stay
// readable).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "PathPlan/MotionCmd.h"

class CommClock;

class FMCFile
{
public:
    static constexpr size_t kMotorBytes = 432;
    static constexpr size_t kPortBytes = 8;
    static constexpr int kMaxPorts = 100;
    static constexpr size_t kOldPortBlockBytes = 192;
    static constexpr size_t kHeaterBytes = 288;
    static constexpr size_t kPrintInfoBytes = 1508;
    // The part of the information record that goes to the print-information
    // buffer.
    static constexpr size_t kPrintInfoHeadBytes = 148;
    static constexpr size_t kPrintSetBytes = 136;
    static constexpr int kMaxPrintSets = 10;
    static constexpr int kProgramCount = 32;
    static constexpr int kProgramLength = 64;
    static constexpr uint32_t kPortMarker = 0x12345678;
    static constexpr int32_t kProgramEnd = -1;

    // Zero blocks, no ports, and a program table of end markers.
    FMCFile();

    // Reads and checks a ROM file; false (and this object unchanged) when it
    // cannot be opened, has no "DATASTART" line, lacks a block or fails a
    // check.
    bool Read(const std::u16string& strPath);

    // Writes the text part of a release to strOutPath and to the release
    // file beside it (strOutPath with "_R_", the year's last two digits, the
    // month counted from 0 and the day inserted before its four-character
    // extension; the date from the clock, the system's by default): the
    // system-variable lines, then the program lines. Each program of the
    // program file (its lines up to one that begins with "PROGEND") is
    // converted into the program table, at most 63 commands and the end
    // marker, with the record's steps per mm as axis scales.
    bool WriteRelease(const std::u16string& strSysVarFile, const std::u16string& strProgramFile,
                      const std::u16string& strOutPath, CommClock* pClock = nullptr);
    // Appends the binary part to strPath and to the release file. The port
    // marker is left out only where the old layout reads the counts back
    // (14 and 10 above version 6.051, 12 and 12 up to it).
    bool WriteBinary(const std::u16string& strPath);

    int32_t PrinterType() const;
    // m_SoftwareVer, the float at byte 16 of the information record.
    double SoftwareVer() const;
    int PrintSetCount() const;
    const uint8_t* PrintSet(int i) const { return m_PrintInfo + 148 + kPrintSetBytes * i; }
    // Null when the file's version suits firmware nFirmwareVer, else the
    // reason: files below 6.05 are for firmware above 301, files above it
    // for firmware up to 301.
    const char* VersionFault(int nFirmwareVer) const;

    std::u16string m_ReleaseFileName;
    uint8_t m_MotorParams[kMotorBytes] = {};
    uint8_t m_OutPorts[kPortBytes * kMaxPorts] = {};
    uint8_t m_InPorts[kPortBytes * kMaxPorts] = {};
    int m_nOutPortCount = 0;
    int m_nInPortCount = 0;
    uint8_t m_HeaterParams[kHeaterBytes] = {};
    uint8_t m_PrintInfo[kPrintInfoBytes] = {};
    MotionCmd m_Programs[kProgramCount][kProgramLength];

private:
    bool ReadBinary(FILE* pFile);
    bool ConvertProgram(const std::vector<std::string>& lines, int nProgram);
};
