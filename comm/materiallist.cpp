// The printer's material list (parameter slots 20 to 35, one 60-byte record
// each, a record of id 0 ending the list) and the materials assigned to its
// two extruders.

#include <algorithm>
#include <cstring>

#include "comm/commassert.h"
#include "comm/comminterface.h"
#include "comm/commtrace.h"
#include "foundation/binio.h"
#include "foundation/saturate.h"

namespace
{

// The slot of a material is this plus its index in m_Materials.
constexpr int kFirstMaterialSlot = 20;
constexpr int kRecordBytes = static_cast<int>(kMaterialRecordBytes);
// A negative spool weight stands for a spool of this many grams.
constexpr int kDefaultSpoolGrams = 10;
// The material command carries the temperature halved in a byte and the
// value in a byte.
constexpr int kMaxByteTemperature = 2 * 255;

// The value the material command sends for a record.
int32_t MaterialValue(const MaterialRecord& m)
{
    // The fraction is cut off, not rounded: 1.259 gives 125.
    return TruncToInt32(double(m.fDensity) * 100.0);
}

}  // namespace

// Reads slots in order up to the end record, the last slot or a failed read. A list without
// materials is reported as kCommFailed, although the reads themselves succeeded.
int CCommInterface::LoadMaterials()
{
    std::vector<MaterialRecord> materials;
    int nResult = kCommOk;
    for (size_t i = 0; i < kMaxMaterials; ++i)
    {
        uint8_t buf[kRecordBytes] = {};
        nResult = ReadSD(kFirstMaterialSlot + static_cast<int>(i), kRecordBytes, buf);
        if (nResult != kCommOk)
            break;
        const MaterialRecord record = MaterialRecordFromBytes(buf);
        if (record.nMaterialID == 0)
            break;
        materials.push_back(record);
    }
    // Replaces the list even after a failed read; it then holds the records read before the
    // failure.
    m_Materials = std::move(materials);
    if (nResult != kCommOk)
    {
        CommTrace("LoadMaterials() Error Code:%d", nResult);
        return nResult;
    }
    return m_Materials.empty() ? kCommFailed : kCommOk;
}

// Writes the list from the first slot on and closes it with a zero record: three materials fill
// slots 20 to 22 and slot 23 ends the list. Later slots keep their old bytes, which LoadMaterials
// does not reach. A failed write stops at once, leaving the earlier slots already changed.
int CCommInterface::SaveMaterials()
{
    if (m_Materials.size() > kMaxMaterials)
        m_Materials.resize(kMaxMaterials);
    const uint8_t zero[kRecordBytes] = {};
    for (size_t i = 0; i < m_Materials.size(); ++i)
    {
        const std::string bytes = MaterialRecordBytes(m_Materials[i]);
        const int nResult = WriteSD(kFirstMaterialSlot + static_cast<int>(i), kRecordBytes,
                                    reinterpret_cast<const uint8_t*>(bytes.data()));
        if (nResult != kCommOk)
        {
            CommTrace("SaveMaterials() slot %d  Error Code: %d",
                      kFirstMaterialSlot + static_cast<int>(i), nResult);
            return nResult;
        }
    }
    // A full list needs no end record: slot 36 is no material slot.
    if (m_Materials.size() == kMaxMaterials)
        return kCommOk;
    return WriteSD(kFirstMaterialSlot + static_cast<int>(m_Materials.size()), kRecordBytes, zero);
}

// Changes the list in memory only; SaveMaterials brings it to the printer. A known id is
// overwritten in place, and a new one takes the last entry when the list is full, so the returned
// size does not tell whether a record was added.
int CCommInterface::AddMaterial(const MaterialRecord& record)
{
    auto same =
        std::find_if(m_Materials.begin(), m_Materials.end(),
                     [&](const MaterialRecord& m) { return m.nMaterialID == record.nMaterialID; });
    if (same != m_Materials.end())
        *same = record;
    else if (m_Materials.size() >= kMaxMaterials)
        m_Materials[kMaxMaterials - 1] = record;
    else
        m_Materials.push_back(record);
    return static_cast<int>(m_Materials.size());
}

int CCommInterface::RemoveMaterial(int32_t nMaterialId)
{
    const PrinterInfo info = CopyPrinterInfo();
    bool bInUse = nMaterialId == info.nMaterialID[0];
    // The second extruder's material counts as in use only if all these conditions hold; otherwise
    // it can be removed. The extruders are counted last, and only when the id matches.
    if (info.nNozzleCount >= 2 && info.nInfoValue24 >= 102)
        bInUse = bInUse || (nMaterialId == info.nMaterialID[1] && CountExtrudersByStatus() == 2);
    if (bInUse)
    {
        CommTrace("RemoveMaterial() material %d is in use  Error Code: %d", nMaterialId,
                  kMaterialInUse);
        return kMaterialInUse;
    }
    auto it = std::find_if(m_Materials.begin(), m_Materials.end(),
                           [&](const MaterialRecord& m) { return m.nMaterialID == nMaterialId; });
    if (it == m_Materials.end())
        return kMaterialNotFound;
    m_Materials.erase(it);
    // The whole list is written again because the records behind the removed one have moved down a
    // slot. If writing fails, the material is still gone from memory.
    return SaveMaterials();
}

// Assigns a listed material to an extruder with a fresh spool. The order matters: values are
// checked, the list is stored, the printer record is updated, the heater targets are set, the
// parameters are saved, and the material command goes last. An error ends the sequence without
// undoing earlier steps.
int CCommInterface::SaveMaterial(int nExtruder, int32_t nMaterialId, int nGrams)
{
    COMM_ASSERT(nExtruder == 0 || nExtruder == 1, "nExtruder==0 || nExtruder==1");
    const int nIndex = nExtruder == 0 ? 0 : 1;
    if (nGrams < 0)
        nGrams = kDefaultSpoolGrams;
    auto find = [&]()
    {
        return std::find_if(m_Materials.begin(), m_Materials.end(),
                            [&](const MaterialRecord& m) { return m.nMaterialID == nMaterialId; });
    };
    // A record whose values the heater and material commands cannot carry
    // is refused before anything changes on the printer.
    auto listed = find();
    if (listed != m_Materials.end())
    {
        const int32_t nValue = MaterialValue(*listed);
        const bool bPlatformBad = nIndex == 0 && listed->nPlatformTemp < 0;
        // 510 is the highest temperature whose half, 255, fits the byte; 511 is refused. The
        // platform value matters for the first extruder only, as the second does not set the
        // platform.
        if (listed->nMaterialTemp < 0 || listed->nMaterialTemp > kMaxByteTemperature ||
            bPlatformBad || nValue < 0 || nValue > 255)
        {
            CommTrace(
                "SaveMaterial() material %d: temperature %d / %d or value %d out of range  "
                "Error Code: %d",
                nMaterialId, listed->nMaterialTemp, listed->nPlatformTemp, nValue, kCommFailed);
            return kCommFailed;
        }
    }
    const int nSaveList = SaveMaterials();
    if (nSaveList != kCommOk)
        return nSaveList;
    // Searched anew because SaveMaterials may shorten the list, which can drop this material and
    // make the earlier iterator invalid.
    listed = find();
    if (listed == m_Materials.end())
    {
        CommTrace("SaveMaterial() Error Code:%d", kSavedMaterialNotFound);
        return kSavedMaterialNotFound;
    }
    const MaterialRecord material = *listed;
    // Filled inside the update, so that SavePrinterParams below gets the record just as it was
    // changed there.
    PrinterInfo info;
    UpdatePrinterInfo(
        [&](PrinterInfo& record)
        {
            record.nMaterialID[nIndex] = nMaterialId;
            // Kilograms, computed in single precision as the printer keeps them.
            const float fKg = static_cast<float>(nGrams) / 1000.0f;
            (nIndex == 0 ? record.dMatUsed1 : record.dMatUsed2) = 0;
            (nIndex == 0 ? record.dMatAmount1 : record.dMatAmount2) = fKg;
            info = record;
        });
    int nResult =
        SetTargetTemp(nIndex == 0 ? kHeaterNozzle0 : kHeaterNozzle1, material.nMaterialTemp);
    if (nResult == kCommOk && nIndex == 0)
        nResult = SetTargetTemp(kHeaterPlatform, material.nPlatformTemp);
    if (nResult == kCommOk)
    {
        const int nSave = SavePrinterParams(info);
        // SavePrinterParams reports success as 1, which must not reach the caller as an error
        // code.
        nResult = nSave == 1 ? kCommOk : nSave;
    }
    if (nResult != kCommOk)
    {
        CommTrace("SaveMaterial() Error Code:%d", nResult);
        return nResult;
    }
    // The command numbers extruders from 1, so nIndex 0 is sent as 1.
    SetMaterialParams(nIndex + 1, 0, 0, material.nMaterialTemp, MaterialValue(material), nGrams);
    return kCommOk;
}
