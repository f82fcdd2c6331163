// Parameter memory (numbered slots of at most 60 bytes) and the ROM
// parameter buffers, which are filled in 60-byte pieces and then committed.

#include <algorithm>
#include <cstring>

#include "comm/FMCFile.h"
#include "comm/commassert.h"
#include "comm/commdetail.h"
#include "comm/comminterface.h"
#include "comm/commtrace.h"
#include "foundation/binio.h"
#include "foundation/saturate.h"

using commdetail::AnswerI32;
using commdetail::Bytes;
using commdetail::Length;

namespace
{

// The negative codes separate a request refused before anything is sent, an exchange that failed,
// and an answer of the wrong size. The first also covers a negative length and a slot number
// outside 0 to 255.
constexpr int kSlotTooLong = -1;
constexpr int kSlotExchangeFailed = -2;
constexpr int kSlotWrongCount = -3;

// Tags that identify the layout of each record; the loader treats a record
// with another tag as absent.
constexpr double kTagMaterial0 = 123460.0;
constexpr float kTagMaterial1 = 123457.0f;
constexpr double kTagPlain = 123456.0;
constexpr float kTagPlainFloat = 123456.0f;
constexpr double kTagScale = 123457.0;
constexpr float kTagSlot14 = 123457.0f;
// printerparams.cpp compares against its own copies of these tags. Changing a tag on one side
// alone makes LoadParamSlots treat a freshly saved record as absent. For slot 17, 123457 announces
// 16-bit characters and 123456 announces 8-bit text.
constexpr int32_t kTagName = 123457;
constexpr int32_t kMaterialDefaultCount = 4;

struct MaterialDefault
{
    uint8_t nIndex;
    uint8_t nValue1;
    uint8_t nValue2;
    const char* szName;
};
constexpr MaterialDefault kMaterialDefaults[kMaterialDefaultCount] = {
    {0, 135, 45, "ABS"}, {1, 105, 25, "PLA"}, {2, 137, 45, "ABS+"}, {3, 115, 20, "TPU"}};
constexpr size_t kMaterialNameField = 5;

// Job headers of printers below the extended firmware sit in these slots.
constexpr int kJobRecordSlotBase = 100;

constexpr int kRomPiece = 60;
// Exclusive limit: 1023 bytes is the longest block WriteRomBuffer accepts, and it goes out as 17
// pieces of 60 and one of 3.
constexpr int kRomBufferLimit = 0x400;

// ROM buffer numbers.
constexpr int kRomMotor = 1;
constexpr int kRomOutPorts = 2;
constexpr int kRomInPorts = 3;
constexpr int kRomHeaters = 4;
constexpr int kRomPrintInfo = 5;
constexpr int kRomPrintSets = 6;
// The erase before the parameter buffers are written.
constexpr int kRomEraseParams = 2;

// Values outside the 16-bit range stick at its ends: 40000 becomes 32767, where a bare cast would
// wrap to -25536.
int16_t Saturate16(double dValue)
{
    const int32_t n = TruncToInt32(dValue);
    return static_cast<int16_t>(std::clamp<int32_t>(n, INT16_MIN, INT16_MAX));
}

struct SlotImage
{
    int nSlot;
    std::string bytes;
};

// The ten records SavePrinterParams writes, in their order.
std::vector<SlotImage> PrinterParamSlots(const PrinterInfo& info)
{
    std::vector<SlotImage> slots;
    // Each writer is done before the next slot is added, and no slot moves.
    slots.reserve(10);
    // The returned writer appends straight into the string held by the vector. The ten add calls
    // below match the reserve, so a new record needs a larger reserve as well.
    auto add = [&slots](int nSlot) -> ByteWriter
    {
        slots.push_back({nSlot, std::string()});
        return ByteWriter(slots.back().bytes);
    };
    // Four doubles make 32 bytes, the length LoadParamSlots asks for. Field order and widths have
    // to match the reader there.
    add(12).F64(kTagMaterial0).F64(info.dMatAmount1).F64(info.dMatUsed1).F64(info.dMatTotal1);
    add(15)
        .F32(kTagMaterial1)
        .F32(ClampToFloat(info.dMatAmount2))
        .F32(ClampToFloat(info.dMatUsed2))
        .F32(ClampToFloat(info.dMatTotal2))
        .I32(info.nMaterialID[0])
        .I32(info.nMaterialID[1])
        .I32(info.nSlot15Value);
    // Under this tag slot 10 carries the height alone. The loader then sets the level reference to
    // 0 and takes it from slot 41, which is written next.
    add(10).F64(kTagPlain).F64(info.dNozzleHeight);
    add(41).F64(kTagPlain).F64(info.dLevelReference);
    {
        ByteWriter grid = add(16).F32(kTagPlainFloat);
        for (double dValue : info.dLevelGrid)
            grid.F32(ClampToFloat(dValue));
    }
    add(40).F64(kTagPlain).F64(info.dNozzleDiameter);
    {
        // Clamped in a copy because info is const. The loader clamps once more after reading.
        AxisScaleErrors errors = info.AxisScaleError;
        commdetail::ClampAxisScaleErrors(errors);
        // Seven doubles take 56 of the 60 bytes a slot can hold, so an eighth value would not fit.
        add(11)
            .F64(kTagScale)
            .F64(errors.XScaleError)
            .F64(errors.YScaleError)
            .F64(errors.ZScaleError)
            .F64(errors.XYScale)
            .F64(errors.XZScale)
            .F64(errors.YZScale);
    }
    {
        ByteWriter values = add(14).F32(kTagSlot14);
        for (double dValue : info.dSlot14Values)
            values.F32(ClampToFloat(dValue));
    }
    {
        ByteWriter name = add(17).I32(kTagName);
        for (char16_t c : info.szPrinterName)
            name.Put<char16_t>(c);
        // The zero behind the characters ends the name in the record even when it fills the whole
        // array.
        name.I32(0);
    }
    {
        ByteWriter defaults = add(18).I32(kMaterialDefaultCount);
        for (const MaterialDefault& m : kMaterialDefaults)
            defaults.U8(m.nIndex).U8(m.nValue1).U8(m.nValue2).FixedText(m.szName,
                                                                        kMaterialNameField);
        // Padding with zeros to the full slot length makes the write cover the whole slot.
        slots.back().bytes.resize(kMaxSlotBytes, '\0');
    }
    return slots;
}

}  // namespace

// --- parameter memory --------------------------------------------------------------

int CCommInterface::ReadSD(int nSlot, int nLen, uint8_t* pBuf)
{
    if (nLen > kMaxSlotBytes)
    {
        CommTrace("ReadSD Error, Max datasize is 60, %d", nLen);
        return kSlotTooLong;
    }
    // Slot and length each travel as one byte, so without this test slot 256 would be sent as slot
    // 0.
    if (nLen < 0 || nSlot < 0 || nSlot > 255)
    {
        CommTrace("ReadSD Error, slot %d length %d", nSlot, nLen);
        return kSlotTooLong;
    }
    const uint8_t cmd[3] = {'#', static_cast<uint8_t>(nSlot), static_cast<uint8_t>(nLen)};
    uint8_t answer[kMaxSlotBytes + 1] = {};
    // Goes in as the buffer's capacity and comes back as the number of bytes received.
    int nReceived = static_cast<int>(sizeof answer);
    if (GetResponse(cmd, answer, 3, &nReceived, nLen) != kCommOk)
        return kSlotExchangeFailed;
    if (!commdetail::AnswerIsExactly(answer, nReceived, nLen, m_nConnectType == kLinkNetwork))
    {
        CommTrace("ReadSD  Error Read data from SD, get %d : %d", nReceived, nLen);
        return kSlotWrongCount;
    }
    // Copying last leaves pBuf as it was on every failure above. With a zero length pBuf is not
    // used at all.
    if (nLen > 0)
        std::memcpy(pBuf, answer, static_cast<size_t>(nLen));
    return kCommOk;
}

int CCommInterface::WriteSD(int nSlot, int nLen, const uint8_t* pData)
{
    COMM_ASSERT(nLen < 61, "datasize < 61");
    if (nLen > kMaxSlotBytes || nLen < 0 || nSlot < 0 || nSlot > 255)
        return kSlotTooLong;
    std::string cmd;
    ByteWriter(cmd)
        .U8('"')
        .U8(static_cast<uint8_t>(nSlot))
        .U8(static_cast<uint8_t>(nLen))
        .Bytes(pData, static_cast<size_t>(nLen));
    uint8_t answer[8] = {};
    int nReceived = static_cast<int>(sizeof answer);
    if (GetResponse(Bytes(cmd), answer, Length(cmd), &nReceived) != kCommOk)
        return kSlotExchangeFailed;
    // The printer answers with the count it took: a 28-byte record has to come back as 28.
    if (nReceived < 1 || answer[0] != nLen)
        return kSlotWrongCount;
    return kCommOk;
}

// Writes every slot even after one has failed, so a single bad slot does not cost the others. The
// result is the first failure's code: if slot 15 gives -2 and slot 41 gives -3, the caller sees
// -2. Success is 1 here, not the kCommOk that WriteSD returns.
int CCommInterface::SavePrinterParams(const PrinterInfo& info)
{
    int nResult = 1;
    for (const SlotImage& slot : PrinterParamSlots(info))
    {
        const int nWrite = WriteSD(slot.nSlot, Length(slot.bytes), Bytes(slot.bytes));
        if (nWrite != kCommOk)
        {
            CommTrace("SavePrinterParams() slot %d  Error Code: %d", slot.nSlot, nWrite);
            if (nResult == 1)
                nResult = nWrite;
        }
    }
    return nResult;
}

// Fills bytes 3 to 12 of the caller's record in place and sends the whole record; the bytes around
// them must be set beforehand. GetJobHeaderFromList builds the same layout, so the two have to
// change together.
int CCommInterface::WriteJobRecord(int nJob, uint8_t (&record)[kJobRecordBytes], double dPrintTimeS,
                                   double dAmount)
{
    // Job 155 lands in slot 255, the last one a single byte can address.
    const int nSlot = nJob + kJobRecordSlotBase;
    if (nJob < 0 || nSlot > 255)
    {
        CommTrace("WriteJobRecord() job %d has no slot  Error Code: %d", nJob, kSlotTooLong);
        return kSlotTooLong;
    }
    // Seconds are stored as whole minutes and the amount in tenths: 5400 s becomes 90, and 12.34
    // becomes 123.
    ByteWriter::ToLittleEndian<int16_t>(Saturate16(dPrintTimeS / 60.0), record + 3);
    ByteWriter::ToLittleEndian<int16_t>(Saturate16(dAmount * 10.0), record + 5);
    const std::tm t = Clock().LocalTime();
    // The year is kept as an offset from 2000 to fit one byte: 2024 has tm_year 124 and is stored
    // as 24.
    record[7] = static_cast<uint8_t>(t.tm_year + 1900 - 2000);
    record[8] = static_cast<uint8_t>(t.tm_mon + 1);
    record[9] = static_cast<uint8_t>(t.tm_mday);
    record[10] = static_cast<uint8_t>(t.tm_hour);
    record[11] = static_cast<uint8_t>(t.tm_min);
    record[12] = static_cast<uint8_t>(t.tm_sec);
    return WriteSD(nSlot, static_cast<int>(kJobRecordBytes), record);
}

// --- ROM buffers ------------------------------------------------------------------------

bool CCommInterface::EraseRomBuffer(int n)
{
    const uint8_t cmd[2] = {'w', static_cast<uint8_t>(n)};
    uint8_t answer[32] = {};
    int nLen = static_cast<int>(sizeof answer);
    // The erase is confirmed by the letter 'S', whereas the write and save commands answer with a
    // 32-bit count.
    return GetResponse(cmd, answer, 2, &nLen) == kCommOk && nLen >= 1 && answer[0] == 'S';
}

// Sends a block in order, in pieces of at most 60 bytes; 130 bytes go as 60, 60 and 10. Nothing is
// stored under a buffer number until SaveRomBuffer follows. A length of 0 sends nothing and
// succeeds.
bool CCommInterface::WriteRomBuffer(const uint8_t* pData, int nLen)
{
    COMM_ASSERT(nLen < kRomBufferLimit, "n < 0x400");
    if (nLen >= kRomBufferLimit)
        return false;
    for (int nFirst = 0; nFirst < nLen; nFirst += kRomPiece)
    {
        const int nPiece = std::min(kRomPiece, nLen - nFirst);
        std::string cmd;
        // The second byte is 1 on the first piece alone, which marks the start of a block. Pieces
        // carry no offset, so their order is what places them.
        ByteWriter(cmd)
            .U8('u')
            .U8(nFirst == 0 ? 1 : 0)
            .U8(static_cast<uint8_t>(nPiece))
            .Bytes(pData + nFirst, static_cast<size_t>(nPiece));
        uint8_t answer[8] = {};
        int nReceived = static_cast<int>(sizeof answer);
        int32_t nTaken = 0;
        // Each piece must be acknowledged with its exact length. The first mismatch ends the
        // transfer, because later pieces would follow on a gap.
        if (GetResponse(Bytes(cmd), answer, Length(cmd), &nReceived) != kCommOk ||
            !AnswerI32(answer, nReceived, 0, nTaken) || nTaken != nPiece)
            return false;
    }
    return true;
}

bool CCommInterface::SaveRomBuffer(int n)
{
    const uint8_t cmd[2] = {'U', static_cast<uint8_t>(n)};
    uint8_t answer[8] = {};
    int nLen = static_cast<int>(sizeof answer);
    int32_t nSaved = 0;
    // Any positive count passes; it is not compared with the length of the block.
    return GetResponse(cmd, answer, 2, &nLen) == kCommOk && AnswerI32(answer, nLen, 0, nSaved) &&
           nSaved > 0;
}

namespace
{

// Writes a block into the transfer buffer and commits it; traces and fails
// with the texts given.
bool WriteAndCommit(CCommInterface& comm, const uint8_t* pData, size_t nLen, int nBuffer,
                    const char* szWriteFailed, const char* szSaveFailed)
{
    if (!comm.WriteRomBuffer(pData, static_cast<int>(nLen)))
    {
        CommTrace("%s", szWriteFailed);
        return false;
    }
    // Reached only when every piece was taken, so a partly transferred block is not committed.
    if (!comm.SaveRomBuffer(nBuffer))
    {
        CommTrace("%s", szSaveFailed);
        return false;
    }
    return true;
}

}  // namespace

bool CCommInterface::WriteRomPorts(const FMCFile& file)
{
    return WriteAndCommit(*this, file.m_OutPorts,
                          FMCFile::kPortBytes * static_cast<size_t>(file.m_nOutPortCount),
                          kRomOutPorts, "Can't Write OutPort Buf", "Can't Save OutPort Buf") &&
           WriteAndCommit(*this, file.m_InPorts,
                          FMCFile::kPortBytes * static_cast<size_t>(file.m_nInPortCount),
                          kRomInPorts, "Can't Write InPort Buf", "Can't Save InPort Buf");
}

// Replaces the parameter buffers from a file. The steps stop at the first failure, and those
// already committed are not undone, so a failure after the erase leaves the later buffers
// unwritten.
bool CCommInterface::WriteRomParams(const FMCFile& file)
{
    COMM_ASSERT(m_PrinterInfo.nFirmwareVer >= 100, "m_PrinterInfo.nFirmwareVer>=100");
    // Tested before the erase, so a file that does not fit the firmware leaves the stored
    // parameters as they were.
    const char* szVersionFault = file.VersionFault(m_PrinterInfo.nFirmwareVer);
    if (szVersionFault != nullptr)
    {
        CommTrace("%s", szVersionFault);
        return false;
    }
    if (!EraseRomBuffer(kRomEraseParams))
    {
        CommTrace("Can't Erase Rom Params");
        return false;
    }
    if (!WriteAndCommit(*this, file.m_PrintInfo, FMCFile::kPrintInfoHeadBytes, kRomPrintInfo,
                        "Can't Write PrintInfo Buf", "Can't Save PrintInfo Buf"))
        return false;
    for (int i = 0; i < file.PrintSetCount(); ++i)
    {
        // All sets go to the same buffer number, so each is sent with its index in front to tell
        // them apart.
        uint8_t set[1 + FMCFile::kPrintSetBytes];
        set[0] = static_cast<uint8_t>(i);
        std::memcpy(set + 1, file.PrintSet(i), FMCFile::kPrintSetBytes);
        if (!WriteAndCommit(*this, set, sizeof set, kRomPrintSets, "Can't Write PrintSet Buf",
                            "Can't Save PrintSet Buf"))
            return false;
    }
    return WriteAndCommit(*this, file.m_MotorParams, FMCFile::kMotorBytes, kRomMotor,
                          "Can't Write MotorP Buf", "Can't Save MotorP Buf") &&
           WriteRomPorts(file) &&
           WriteAndCommit(*this, file.m_HeaterParams, FMCFile::kHeaterBytes, kRomHeaters,
                          "Can't Write heater Buf", "Can't Save heater Buf");
}
