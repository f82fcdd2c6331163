/*
 * Converts the live status between its 63 wire bytes and the struct, field by field. FromBytes and
 * ToBytes mirror each other: both must pass through the same fields in the same order and widths,
 * or a round trip changes values. Neither is given a length, so the caller's buffer has to hold
 * kBytes.
 */
#include "comm/printerstatus.h"

#include <string>

#include "foundation/binio.h"

PrinterStatus PrinterStatus::FromBytes(const unsigned char* pBytes)
{
    ByteReader in(pBytes, kBytes);
    PrinterStatus s;
    s.nMachineMode = in.U8();
    s.nJobState = in.U8();
    s.nVar10 = in.U16();
    s.nVar11x10 = in.I16();
    s.nProgress = in.U32();
    for (int i = 0; i < 4; ++i)
        s.nHeaterTemp[i] = in.I16();
    s.nHeaterOn = in.U8();
    for (int i = 0; i < 4; ++i)
        s.nAxisState[i] = in.U8();
    for (int i = 0; i < 4; ++i)
        s.fAxisPos[i] = in.F32();
    s.nVar94 = in.I32();
    s.nVar95 = in.I32();
    s.nOutPorts = in.U32();
    s.nInPorts = in.U32();
    for (int i = 0; i < 8; ++i)
        s.nExtension[i] = in.U8();
    return s;
}

void PrinterStatus::ToBytes(unsigned char* pBytes) const
{
    std::string out;
    out.reserve(kBytes);
    ByteWriter w(out);
    w.U8(nMachineMode).U8(nJobState).U16(nVar10).I16(nVar11x10).U32(nProgress);
    for (int i = 0; i < 4; ++i)
        w.I16(nHeaterTemp[i]);
    w.U8(nHeaterOn);
    for (int i = 0; i < 4; ++i)
        w.U8(nAxisState[i]);
    for (int i = 0; i < 4; ++i)
        w.F32(fAxisPos[i]);
    w.I32(nVar94).I32(nVar95).U32(nOutPorts).U32(nInPorts);
    for (int i = 0; i < 8; ++i)
        w.U8(nExtension[i]);
    // Copies the raw bytes and adds no terminating zero, so nothing past kBytes is written.
    out.copy(reinterpret_cast<char*>(pBytes), kBytes);
}
