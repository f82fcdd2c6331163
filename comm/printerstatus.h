#pragma once

// The live status record of a printer: the 63 bytes of the 'r' 0x01 answer,
// which the per-variable reader builds in the same layout. The struct is
// packed so that its size is the wire size; it is still read and written
// field by field (FromBytes, ToBytes), never copied from the wire.
//
// The multi-byte fields are not aligned: read them by value (a copy, or
// +status.nVar94), never through a reference or pointer to the field.

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct PrinterStatus
{
    uint8_t nMachineMode = 0;     // system variable 0: 2 a program runs, 3 idle
    uint8_t nJobState = 0;        // variable 16: 1 ready, 2 printing, 3 paused; 0xFF unreachable
    uint16_t nVar10 = 0;          // variable 10, low 16 bits (current layer)
    int16_t nVar11x10 = 0;        // variable 11 times 10 (current height in 0.1 mm)
    uint32_t nProgress = 0;       // (variable 77 << 8) + variable 76
    int16_t nHeaterTemp[4] = {};  // variables 6 to 9, degrees times 50
    uint8_t nHeaterOn = 0;        // 1 variable 20, 2 variable 21, 4 variable 22
    uint8_t nAxisState[4] = {};   // one byte per axis 0 to 3
    float fAxisPos[4] = {};       // mm
    int32_t nVar94 = 0;
    int32_t nVar95 = 0;
    uint32_t nOutPorts = 0;      // variable 86
    uint32_t nInPorts = 0;       // variable 87
    uint8_t nExtension[8] = {};  // bits 0 and 1 of the first: access status

    static constexpr size_t kBytes = 63;
    static constexpr uint8_t kUnreachable = 0xFF;  // job state after a failed read
    static constexpr uint8_t kAccessMask = 0x03;

    // kBytes little-endian bytes.
    static PrinterStatus FromBytes(const unsigned char* pBytes);
    void ToBytes(unsigned char* pBytes) const;

    uint8_t AccessBits() const { return nExtension[0] & kAccessMask; }
};
#pragma pack(pop)
static_assert(sizeof(PrinterStatus) == PrinterStatus::kBytes, "the status record is 63 bytes");
