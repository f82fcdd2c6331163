#pragma once

// Room geometry/meshfile/: the STL, CSM and MSH formats the mesh's file members speak.
//
// Helpers shared by the mesh file readers and writers.

#include <cmath>
#include <cstdint>
#include <string>

#include "foundation/binio.h"

// Coordinates a reader accepts, in millimetres: anything beyond is refused
// at load, as are NaN and infinities.
constexpr double kMaxMeshCoordinate = 1.0e6;

inline bool IsValidMeshCoordinate(double c)
{
    return std::fabs(c) <= kMaxMeshCoordinate;  // false for NaN as well
}

// The whole file, read through its wide-character path; false when it is
// not a regular file (a folder, FIFO or device) or cannot be opened or read.
bool ReadMeshFile(const std::u16string& strPath, std::string& strBytes);

// Unsigned little-endian integers of 1 to 4 bytes, as the mesh formats pack
// vertex numbers and coordinates.
inline void PutUIntLE(ByteWriter& writer, uint32_t nValue, unsigned nBytes)
{
    for (unsigned i = 0; i < nBytes; ++i)
        writer.U8(static_cast<uint8_t>(nValue >> (8 * i)));
}

inline uint32_t ReadUIntLE(ByteReader& reader, unsigned nBytes)
{
    uint32_t nValue = 0;
    for (unsigned i = 0; i < nBytes; ++i)
        nValue |= static_cast<uint32_t>(reader.U8()) << (8 * i);
    return nValue;
}
