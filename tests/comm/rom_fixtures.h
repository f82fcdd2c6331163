#pragma once

// ROM files for the tests: an FMCFile filled with recognisable blocks and a
// valid information record, written through its own writers.

#include <string>

#include "comm/FMCFile.h"
#include "tests/support/test_files.h"

struct RomSpec
{
    int32_t nPrinterType = 10105;
    float fVersion = 6.06f;
    int nOutputs = 22;
    int nInputs = 10;
    int nPrintSets = 3;
    std::vector<int> programs;  // number of commands of programs 0, 1, ...
};

FMCFile RomFixture(const RomSpec& spec);
// Writes the file as a release into the folder (text part, then the binary
// part); its path. The program table is kept as it is.
std::string WriteRom(const TempDir& dir, FMCFile& file, const std::string& strName);
// The blocks of two files are equal (release name aside).
void ExpectSameRom(const FMCFile& a, const FMCFile& b);
