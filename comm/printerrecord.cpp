/*
 * Translates two fixed little-endian printer records, the information answer into PrinterInfo and
 * the material record in both directions. The reader and writer move through a record in call
 * order, so the sequence of calls is the wire layout. The two material functions therefore have to
 * list the same fields in the same order.
 */
#include "comm/printerrecord.h"

#include <cstdio>
#include <cstring>

#include "foundation/binio.h"

namespace
{

// Copies a zero-terminated text of at most nMax characters from a field of
// nField bytes; the target holds at least nMax + 1 bytes.
void CopyFieldText(const unsigned char* pField, size_t nField, size_t nMax, char* szOut)
{
    size_t n = 0;
    while (n < nField && n < nMax && pField[n] != 0)
        ++n;
    std::memcpy(szOut, pField, n);
    szOut[n] = '\0';
}

// Device records of older firmware keep value 17 in tenths when their first
// value marks the newer layout.
constexpr double kScaledRecordMark = 100.0;
constexpr int kScaledValue = 17;

}  // namespace

bool UnpackPrinterInfo(const unsigned char* pAnswer, size_t nLen, PrinterInfo& info)
{
    if (pAnswer == nullptr || nLen < kPrinterInfoBytes)
        return false;
    ByteReader in(pAnswer, kPrinterInfoBytes);
    info.dInfoValue0 = in.F32();
    info.nPrinterType = in.I32();
    info.nNozzleCount = in.I32();
    info.nSystemType = in.U32();
    info.dInfoValue16 = in.F32();
    const int32_t nSerial = in.I32();
    std::snprintf(info.szSerialNumber, sizeof info.szSerialNumber, "%d", nSerial);
    info.nInfoValue24 = in.I32();
    // Copying the text does not advance the reader; the Skip after it steps over all 64 bytes,
    // however short the text is.
    CopyFieldText(in.Current(), 64, sizeof info.szModel - 1, info.szModel);
    in.Skip(64);
    info.dXMin = in.F32();
    info.dXMax = in.F32();
    info.dYMin = in.F32();
    info.dYMax = in.F32();
    info.dZMax = in.F32();
    for (double& dSteps : info.dStepsPerMM)
        dSteps = in.F32();
    in.Skip(16);
    uint32_t nCount = in.U32();
    if (nCount > kMaxDeviceRecords)
        nCount = kMaxDeviceRecords;
    info.nDeviceCount = nCount;
    for (size_t i = 0; i < kMaxDeviceRecords; ++i)
    {
        PrinterDeviceRecord& record = info.Devices[i];
        // Slots past the count are cleared too, so no record of an earlier answer stays in info.
        record = PrinterDeviceRecord{};
        if (i >= nCount)
            continue;
        // Record 2 starts at 148 + 2 * 136 = 420, and record 9 ends at 1508, the end of the
        // answer.
        in.Seek(148 + i * kDeviceRecordBytes);
        CopyFieldText(in.Current(), 16, 16, record.szName);
        in.Skip(16);
        for (double& dValue : record.dValues)
            dValue = in.F32();
        // The limit itself does not count: a first value of 100.0 leaves value 17 alone, while
        // 101.0 turns 2.5 into 25.0.
        if (record.dValues[0] > kScaledRecordMark)
            record.dValues[kScaledValue] *= 10.0;
    }
    // By now info has been written, so a false from here, unlike the early return, does not leave
    // it untouched.
    return in.Ok();
}

std::string MaterialRecordBytes(const MaterialRecord& m)
{
    std::string bytes;
    ByteWriter(bytes)
        .Bytes(m.szName, sizeof m.szName)
        .I32(m.nMaterialID)
        .I32(m.nMaterialTemp)
        .I32(m.nPlatformTemp)
        .I32(m.nValue36)
        .F32(m.fShrinkX)
        .F32(m.fShrinkY)
        .F32(m.fShrinkZ)
        .F32(m.fValue52)
        .F32(m.fDensity);
    return bytes;
}

MaterialRecord MaterialRecordFromBytes(const unsigned char* pBytes)
{
    ByteReader in(pBytes, kMaterialRecordBytes);
    MaterialRecord m;
    in.ReadBytes(m.szName, sizeof m.szName);
    m.nMaterialID = in.I32();
    m.nMaterialTemp = in.I32();
    m.nPlatformTemp = in.I32();
    m.nValue36 = in.I32();
    m.fShrinkX = in.F32();
    m.fShrinkY = in.F32();
    m.fShrinkZ = in.F32();
    m.fValue52 = in.F32();
    m.fDensity = in.F32();
    return m;
}
