// The printer record from the printer's identity, variables and parameter
// slots (and back), the heaters, the dimension calibration, the printer's
// name, the classic network information and the current job's record.

#include <algorithm>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "comm/commassert.h"
#include "comm/commdetail.h"
#include "comm/comminterface.h"
#include "comm/commjson.h"
#include "comm/commtrace.h"
#include "foundation/binio.h"
#include "foundation/numtext.h"
#include "foundation/saturate.h"

namespace
{

constexpr int kMinFirmware = 100;
constexpr int kFirmwareCounters = 350;  // above: material counters

// Printer variables of the record.
constexpr int kVarMotionClock = 75;
// Stands in when the printer reports 0 for variable 75.
constexpr int32_t kDefaultMotionClock = 20000000;
constexpr int kVarValue43 = 43;
constexpr int kVarValue54 = 54;
constexpr int kVarValue42 = 42;

// Tags that mark each slot's layout; another tag is a record that is absent.
constexpr double kTagPlain = 123456.0;
// This layout of slot 10 has the level reference as a third double behind the height.
constexpr double kTagWithReference = 123457.0;
constexpr double kTagMaterial0 = 123460.0;
constexpr float kTagMaterial1 = 123457.0f;
constexpr float kTagGrid = 123456.0f;
constexpr double kTagScale = 123457.0;
constexpr float kTagSlot14 = 123457.0f;
constexpr int32_t kTagNameText = 123456;
constexpr int32_t kTagNameWide = 123457;

// Both limits are allowed values. A stored diameter outside them is replaced by the default.
constexpr double kMinNozzleDiameter = 0.05;
constexpr double kMaxNozzleDiameter = 2.0;
constexpr double kDefaultNozzleDiameter = 0.4;

// A scale correction beyond this is a measurement error, not calibration.
constexpr double kMaxScaleError = 0.05;

// The classic job header slot of the running job.
constexpr int kCurJobSlot = 91;
constexpr int kSysVarCurJob = 260;

// The classic network information answer.
constexpr int kNetInfoBytes = 128;
constexpr size_t kSsidField = 32;

// The job list: as deep and as large as a parameter file may be, so that a
// hostile list can neither exhaust the parser's stack nor the memory.
constexpr int kMaxJobListNesting = 256;
constexpr size_t kMaxJobListBytes = size_t(64) << 20;

// Variable numbers of one heater. A caller has to test for -1 before using the target or the
// switch, because the numbers are cast to a byte when they are sent.
struct HeaterVars
{
    int nTempVar;    // measured temperature
    int nTargetVar;  // target temperature; -1 none
    int nSwitchVar;  // heater switch; -1 none
};

// The heater's variables; false for a heater the printers do not have.
bool FindHeater(int nHeater, HeaterVars& vars)
{
    switch (nHeater)
    {
        case kHeaterNozzle0:
            vars = {6, 57, 20};
            return true;
        case kHeaterNozzle1:
            vars = {7, 58, 21};
            return true;
        case kHeaterPlatform:
        case kHeaterPlatformAlias:
            vars = {8, 59, 22};
            return true;
        case kHeaterSensor:
            // Can be read but not driven, so SetTargetTemp and SetHeaterOn refuse this heater.
            vars = {92, -1, -1};
            return true;
        default:
            return false;
    }
}

// Slot records are raw bytes and can decode to NaN or infinity, which would spread through later
// arithmetic.
bool AllFinite(std::initializer_list<double> values)
{
    for (double d : values)
        if (!std::isfinite(d))
            return false;
    return true;
}

// A record of a float tag and N floats into values; all zero when the tag
// differs or a value is not finite.
template <size_t N>
void ReadFloatRecord(const uint8_t* pRecord, float fTag, double (&values)[N])
{
    // The length follows from the array: nine grid values plus the tag make 40 bytes, which must
    // equal the length the caller read from the slot.
    ByteReader in(pRecord, 4 * (N + 1));
    const bool bTagged = in.F32() == fTag;
    bool bFinite = true;
    for (double& d : values)
    {
        d = in.F32();
        bFinite = bFinite && std::isfinite(d);
    }
    // One bad value discards the whole record, since a grid with a single point zeroed would look
    // like a real measurement.
    if (!bTagged || !bFinite)
        std::fill(std::begin(values), std::end(values), 0.0);
}

// Reads one slot: true with the bytes, or false with the read's code.
struct SlotReader
{
    CCommInterface& comm;
    // Keeps the last read's code for the trace in LoadParamSlots, whose own return value tells
    // which slot failed.
    int nCode = kCommOk;

    bool Read(int nSlot, int nLen, uint8_t* pBuf)
    {
        nCode = comm.ReadSD(nSlot, nLen, pBuf);
        return nCode == kCommOk;
    }
};

}  // namespace

// --- the record as a whole ----------------------------------------------------------

PrinterInfo CCommInterface::CopyPrinterInfo() const
{
    // The copy is complete before the guard lets go, so its fields belong together. Code that
    // needs several fields should take one copy, not call this once per field.
    std::lock_guard<std::mutex> guard(m_InfoMutex);
    return m_PrinterInfo;
}

void CCommInterface::StorePrinterInfo(const PrinterInfo& info)
{
    // Replaces the whole record, including fields the caller did not mean to change. To alter one
    // field, the setters below go through UpdatePrinterInfo.
    std::lock_guard<std::mutex> guard(m_InfoMutex);
    m_PrinterInfo = info;
}

// Saves the record to the slots or loads it from them. Both directions report success as 1.
int CCommInterface::SyncPrinterParams(bool bSave)
{
    if (bSave)
        return SavePrinterParams(CopyPrinterInfo());
    // Without a reload the identity and variables are read only while the firmware version is
    // still 0; the slots are read each time.
    return LoadPrinterParams(m_PrinterInfo, false);
}

// --- the parameter loader -------------------------------------------------------------

int CCommInterface::LoadParamSlots(PrinterInfo& info)
{
    // Reads nine slots in a fixed order and stops at the first read that fails. A readable slot
    // with another tag or a value that is not finite is no failure; its fields get zeros or a
    // default instead.
    SlotReader slot{*this};
    // Counts down by one after each slot, so the code names the slot: slot 15 fails with
    // kLoadSlot12Failed - 1, slot 10 with - 2. Moving or inserting a block shifts the codes of all
    // later slots.
    int nFailure = kLoadSlot12Failed;
    auto failed = [&](int nSlot)
    {
        CommTrace("LoadPrinterParams() Can't read date from SD card, slot %d, return code: %d",
                  nSlot, slot.nCode);
        return nFailure;
    };

    // Shared by all the blocks, so each one must decode no more bytes than it has just read.
    uint8_t buf[kMaxSlotBytes] = {};
    {
        if (!slot.Read(12, 32, buf))
            return failed(12);
        ByteReader in(buf, 32);
        // Declarations in one statement are evaluated from left to right, so the reads follow the
        // order of the record. As arguments of a single call their order would not be fixed.
        const double dTag = in.F64(), dAmount = in.F64(), dUsed = in.F64(), dTotal = in.F64();
        const bool bHas = dTag == kTagMaterial0 && AllFinite({dAmount, dUsed, dTotal});
        info.dMatAmount1 = bHas ? dAmount : 0;
        info.dMatUsed1 = bHas ? dUsed : 0;
        info.dMatTotal1 = bHas ? dTotal : 0;
    }
    --nFailure;
    {
        if (!slot.Read(15, 28, buf))
            return failed(15);
        ByteReader in(buf, 28);
        const float fTag = in.F32();
        const double dAmount = in.F32(), dUsed = in.F32(), dTotal = in.F32();
        // The integers are read even when the tag is wrong; whether they are used is decided
        // afterwards for the record as a whole.
        const int32_t nId0 = in.I32(), nId1 = in.I32(), nValue = in.I32();
        const bool bHas = fTag == kTagMaterial1 && AllFinite({dAmount, dUsed, dTotal});
        info.dMatAmount2 = bHas ? dAmount : 0;
        info.dMatUsed2 = bHas ? dUsed : 0;
        info.dMatTotal2 = bHas ? dTotal : 0;
        info.nMaterialID[0] = bHas ? nId0 : 0;
        info.nMaterialID[1] = bHas ? nId1 : 0;
        info.nSlot15Value = bHas ? nValue : 0;
    }
    --nFailure;
    {
        if (!slot.Read(10, 24, buf))
            return failed(10);
        ByteReader in(buf, 24);
        const double dTag = in.F64(), dHeight = in.F64(), dReference = in.F64();
        // Both fields are cleared first, because the plain layout has no reference. Its third
        // double is read but ignored, and slot 41 supplies the value.
        info.dNozzleHeight = 0;
        info.dLevelReference = 0;
        if (dTag == kTagPlain && std::isfinite(dHeight))
            info.dNozzleHeight = dHeight;
        else if (dTag == kTagWithReference && AllFinite({dHeight, dReference}))
        {
            info.dNozzleHeight = dHeight;
            info.dLevelReference = dReference;
        }
    }
    --nFailure;
    {
        if (!slot.Read(41, 16, buf))
            return failed(41);
        ByteReader in(buf, 16);
        const double dTag = in.F64(), dReference = in.F64();
        // Has to follow slot 10, which resets the reference. Without a valid record here, the
        // reference from slot 10 stays.
        if (dTag == kTagPlain && std::isfinite(dReference))
            info.dLevelReference = dReference;
    }
    --nFailure;
    {
        if (!slot.Read(40, 16, buf))
            return failed(40);
        ByteReader in(buf, 16);
        const double dTag = in.F64(), dDiameter = in.F64();
        // Set first so that every rejected value ends here: a stored 2.5 is above the limit and
        // gives 0.4.
        info.dNozzleDiameter = kDefaultNozzleDiameter;
        // NaN fails both comparisons, so it is tested on its own.
        if (dTag == kTagPlain && std::isfinite(dDiameter) && dDiameter >= kMinNozzleDiameter &&
            dDiameter <= kMaxNozzleDiameter)
            info.dNozzleDiameter = dDiameter;
    }
    --nFailure;
    {
        if (!slot.Read(16, 40, buf))
            return failed(16);
        ReadFloatRecord(buf, kTagGrid, info.dLevelGrid);
    }
    --nFailure;
    {
        if (!slot.Read(11, 56, buf))
            return failed(11);
        ByteReader in(buf, 56);
        const double dTag = in.F64();
        AxisScaleErrors e;
        e.XScaleError = in.F64();
        e.YScaleError = in.F64();
        e.ZScaleError = in.F64();
        e.XYScale = in.F64();
        e.XZScale = in.F64();
        e.YZScale = in.F64();
        const bool bHas =
            dTag == kTagScale && AllFinite({e.XScaleError, e.YScaleError, e.ZScaleError, e.XYScale,
                                            e.XZScale, e.YZScale});
        // The six corrections stand or fall together, so a damaged record means no correction at
        // all. Valid ones are still clamped on the next line.
        info.AxisScaleError = bHas ? e : AxisScaleErrors{};
        commdetail::ClampAxisScaleErrors(info.AxisScaleError);
    }
    --nFailure;
    {
        if (!slot.Read(14, 32, buf))
            return failed(14);
        ReadFloatRecord(buf, kTagSlot14, info.dSlot14Values);
    }
    --nFailure;
    {
        if (!slot.Read(17, 40, buf))
            return failed(17);
        ByteReader in(buf, 40);
        const int32_t nTag = in.I32();
        // Cleared before either layout is read, so that a shorter name leaves no characters of the
        // previous one behind.
        std::fill(std::begin(info.szPrinterName), std::end(info.szPrinterName), u'\0');
        if (nTag == kTagNameWide)
        {
            for (char16_t& c : info.szPrinterName)
                c = in.Read<char16_t>();
        }
        else if (nTag == kTagNameText)
        {
            // An older record holds the name as 8-bit text: each character
            // becomes one 16-bit character.
            for (size_t i = 0; i < 32 && i < std::size(info.szPrinterName) && buf[4 + i] != 0; ++i)
                info.szPrinterName[i] = buf[4 + i];
        }
    }
    // A printer without a stored name is shown under its serial number. This also happens after an
    // empty name has been saved.
    if (info.szPrinterName[0] == u'\0')
    {
        // The cast through unsigned char keeps bytes above 127 from being sign-extended into a
        // different 16-bit character.
        for (size_t i = 0; i < std::size(info.szPrinterName) && info.szSerialNumber[i] != 0; ++i)
            info.szPrinterName[i] = static_cast<unsigned char>(info.szSerialNumber[i]);
        // The last character stays zero: the name is zero-terminated.
        info.szPrinterName[std::size(info.szPrinterName) - 1] = u'\0';
    }
    return kCommOk;
}

// Fills the record in three layers: identity and variables, then the slots, then the material
// counters on newer firmware. Returns 1 on success, 0 when the version or identity cannot be read,
// and otherwise the code of the slot that failed.
int CCommInterface::LoadPrinterParams(PrinterInfo& info, bool bReload)
{
    // The exchanges with the printer work on this copy, so the mutex is held only for copying and
    // other threads are not kept waiting by them.
    PrinterInfo work;
    {
        std::lock_guard<std::mutex> guard(m_InfoMutex);
        work = info;
    }
    auto load = [&]() -> int
    {
        if (work.nFirmwareVer == 0 || bReload)
        {
            const int nVersion = GetProtocolVersion();
            if (nVersion < kMinFirmware)
            {
                CommTrace("LoadPrinterParams() firmware version %d  Error Code: 0", nVersion);
                return 0;
            }
            if (GetPrinterInfo(work) != 1)
            {
                CommTrace("LoadPrinterParams() Can't read printer info  Error Code: 0");
                return 0;
            }
            work.nFirmwareVer = nVersion;
            int nValue = 0;
            // A variable that cannot be read keeps its former value and does not fail the load.
            if (GetVar(kVarMotionClock, nValue) == kCommOk)
                work.nMotionClock = nValue == 0 ? kDefaultMotionClock : nValue;
            // The variable counts thousandths: 1500 is stored as 1.5.
            if (GetVar(kVarValue43, nValue) == kCommOk)
                work.dPrinterVars[0] = nValue / 1000.0;
            if (GetVar(kVarValue54, nValue) == kCommOk)
                work.dPrinterVars[1] = nValue / 1000.0;
            if (GetVar(kVarValue42, nValue) == kCommOk)
                work.dPrinterVars[2] = nValue / 1000;
        }
        const int nSlots = LoadParamSlots(work);
        if (nSlots != kCommOk)
            return nSlots;
        int32_t c[10] = {};
        // Runs after the slots because the counters replace the amounts from slots 12 and 15. If
        // they cannot be read, the slot values remain.
        if (work.nFirmwareVer > kFirmwareCounters &&
            ReadMaterialCountersAt(work.nFirmwareVer, c) != -1)
        {
            // Counted in micrograms; the sums in double, where they cannot wrap.
            work.dMatTotal1 = c[0] / 1e6;
            // The amount is the sum of two counters, and the second of them alone is the used
            // part: 200000000 and 50000000 give an amount of 250 and 50 used.
            work.dMatAmount1 = (double(c[4]) + c[5]) / 1e6;
            work.dMatUsed1 = c[5] / 1e6;
            work.dMatTotal2 = c[1] / 1e6;
            work.dMatAmount2 = (double(c[8]) + c[9]) / 1e6;
            work.dMatUsed2 = c[9] / 1e6;
        }
        LoadMaterials();
        if (work.nSystemType >= kCorvidSystemType)
        {
            const int32_t nNumber = kSysVarVersion;
            int32_t nVersion = 0;
            // The same request is tried a second time if the first fails. When both fail, the old
            // version stays and the load still succeeds.
            if (Corvid_GetSysVars(1, &nNumber, &nVersion) == kCommOk ||
                Corvid_GetSysVars(1, &nNumber, &nVersion) == kCommOk)
            {
                // Written only when it changes: the status poller reads it.
                if (m_nSysVersion != nVersion)
                    m_nSysVersion = nVersion;
            }
        }
        return 1;
    };
    // The copy is written back whatever the result, so a load that stopped at a slot still
    // delivers the fields read before it.
    const int nResult = load();
    {
        std::lock_guard<std::mutex> guard(m_InfoMutex);
        // A reload that found what was there writes nothing, so that the
        // threads that read single fields of the record without the lock
        // (the status poller's firmware test) never meet a write then.
        if (std::memcmp(&info, &work, sizeof work) != 0)
            info = work;
    }
    return nResult;
}

// --- heaters -------------------------------------------------------------------------------

namespace
{

// Common exit for a heater without the wanted variable, so that the three callers trace and fail
// alike.
int UnknownHeater(const char* szLabel, const char* szMap, int nHeater)
{
    COMM_ASSERT(false, szMap);
    CommTrace("%s() unknown heater %d  Error Code: %d", szLabel, nHeater, kCommFailed);
    return kCommFailed;
}

}  // namespace

// Reads the heater's temperature variable. fTemp is set only on success.
int CCommInterface::ReadTemp(int nHeater, float& fTemp)
{
    HeaterVars vars;
    if (!FindHeater(nHeater, vars))
        return UnknownHeater("ReadTemp", "tempVar.find(nHeater)!=tempVar.end()", nHeater);
    int nBits = 0;
    const int nResult = GetVar(static_cast<uint8_t>(vars.nTempVar), nBits);
    if (nResult != kCommOk)
        return nResult;
    if (nHeater == kHeaterSensor)
    {
        // This sensor reports whole degrees in the third byte.
        fTemp = static_cast<float>((static_cast<uint32_t>(nBits) >> 16) & 0xFF);
    }
    else
    {
        // The variable holds the bits of a float. Copying them turns 0x41C80000 into 25.0, where a
        // numeric conversion would give about 1.1 billion.
        std::memcpy(&fTemp, &nBits, sizeof fTemp);
    }
    return kCommOk;
}

int CCommInterface::SetTargetTemp(int nHeater, int nValue)
{
    HeaterVars vars;
    // The order matters: vars is filled only when FindHeater succeeds, and the test for -1 relies
    // on that.
    if (!FindHeater(nHeater, vars) || vars.nTargetVar < 0)
        return UnknownHeater("SetTargetTemp", "tempDefVar.find(nHeater)!=tempDefVar.end()",
                             nHeater);
    // A target of 0 is accepted; only negative values are refused.
    if (nValue < 0)
    {
        CommTrace("SetTargetTemp() heater %d target %d  Error Code: %d", nHeater, nValue,
                  kCommFailed);
        return kCommFailed;
    }
    return SetVar(static_cast<uint8_t>(vars.nTargetVar), nValue);
}

int CCommInterface::SetHeaterOn(int nHeater, int nValue)
{
    HeaterVars vars;
    if (!FindHeater(nHeater, vars) || vars.nSwitchVar < 0)
        return UnknownHeater("SetHeaterOn", "heaterVar.find(nHeater)!=heaterVar.end()", nHeater);
    return SetVar(static_cast<uint8_t>(vars.nSwitchVar), nValue);
}

namespace
{

// Stored programs that heat a nozzle: A and B for extruders 0 and 1.
int RunHeaterProgram(CCommInterface& comm, int nHeater, int nValue, int nProgram0)
{
    // Other heaters have no such program. The call then does nothing and still reports success.
    if (nHeater != kHeaterNozzle0 && nHeater != kHeaterNozzle1)
        return kCommOk;
    // The target is set before the program starts, and if that fails the program is not run.
    const int nTarget = comm.SetTargetTemp(nHeater, nValue);
    if (nTarget != kCommOk)
        return nTarget;
    // The second nozzle uses the next program number: with a base of 10, nozzle 0 runs program 10
    // and nozzle 1 runs program 11.
    return comm.RunStoredProgram(nProgram0 + (nHeater == kHeaterNozzle0 ? 0 : 1));
}

}  // namespace

int CCommInterface::RunHeaterProgramA(int nHeater, int nValue)
{
    return RunHeaterProgram(*this, nHeater, nValue, 8);
}

int CCommInterface::RunHeaterProgramB(int nHeater, int nValue)
{
    return RunHeaterProgram(*this, nHeater, nValue, 10);
}

// --- calibration and name -----------------------------------------------------------------

namespace
{

// The save's failure, or 0 once every slot was written.
int SaveResult(int nSave)
{
    // SavePrinterParams reports success as 1, while the calibration calls promise kCommOk.
    return nSave == 1 ? kCommOk : nSave;
}

}  // namespace

// Takes six pairs of values, for X, Y, Z and then the XY, XZ and YZ diagonals, and adjusts the
// stored corrections by them. The corrections are worked out in a local copy, so if any pair is
// refused, neither the record nor the printer changes.
int CCommInterface::DimensionCalibrate(const std::vector<double>& values)
{
    int nResult = kCommOk;
    AxisScaleErrors e = CopyPrinterInfo().AxisScaleError;
    if (values.size() != static_cast<size_t>(kCalibrationValues))
    {
        nResult = kCalibrateWrongCount;
    }
    else
    {
        double* const errors[6] = {&e.XScaleError, &e.YScaleError, &e.ZScaleError,
                                   &e.XYScale,     &e.XZScale,     &e.YZScale};
        for (int nAxis = 0; nAxis < 6 && nResult == kCommOk; ++nAxis)
        {
            const double a = values[2 * static_cast<size_t>(nAxis)];
            const double b = values[2 * static_cast<size_t>(nAxis) + 1];
            // Each axis has its own code, counting down from X: a bad Z pair gives
            // kCalibrateXFailed - 2.
            const int nCode = kCalibrateXFailed - nAxis;
            // Starts from the correction in force, because the new measurement is added to it. For
            // X, 100 designed and 100.5 measured add 0.005; diagonals of 141 and 142 add 2 / 283,
            // about 0.0071. An X, Y or Z pair whose second value is not above 0, or a diagonal
            // pair of two zeros, leaves the correction as it is.
            double dNew = *errors[nAxis];
            if (!std::isfinite(a) || !std::isfinite(b))
            {
                nResult = nCode;
            }
            else if (nAxis < 3 && b > 0)
            {
                // Designed a, measured b.
                if (a > 0)
                    dNew += (b - a) / a;
                else
                    nResult = nCode;
            }
            else if (nAxis >= 3 && (a != 0 || b != 0))
            {
                // Two measured values of the diagonals.
                if (a > 0 && b > 0)
                    dNew += 2 * (b - a) / (a + b);
                else
                    nResult = nCode;
            }
            // The limit applies to the accumulated correction, not to the single step: 0.03 in
            // force plus 0.03 measured is refused. Written as a negated comparison so that NaN is
            // refused too.
            if (nResult == kCommOk && !(std::fabs(dNew) <= kMaxScaleError))
                nResult = nCode;
            if (nResult == kCommOk)
                *errors[nAxis] = dNew;
        }
    }
    if (nResult != kCommOk)
    {
        CommTrace("DimensionCalibrate() Error Code:%d", nResult);
        return nResult;
    }
    PrinterInfo info;
    // Puts only the scale errors into the record and takes a copy for saving, so the other fields
    // keep their current values. If the save then fails, the record in memory already has the new
    // corrections.
    UpdatePrinterInfo(
        [&](PrinterInfo& record)
        {
            record.AxisScaleError = e;
            info = record;
        });
    return SaveResult(SavePrinterParams(info));
}

int CCommInterface::ResetDimensionCalibration()
{
    PrinterInfo info;
    UpdatePrinterInfo(
        [&](PrinterInfo& record)
        {
            // Default values here mean no correction on any axis. All the slots are written again,
            // not just slot 11.
            record.AxisScaleError = AxisScaleErrors{};
            info = record;
        });
    return SaveResult(SavePrinterParams(info));
}

// Returns the result of SavePrinterParams unchanged, so success is 1 here, unlike the two
// calibration calls above.
int CCommInterface::SetPrinterName(const char16_t (&szName)[16])
{
    PrinterInfo info;
    UpdatePrinterInfo(
        [&](PrinterInfo& record)
        {
            // Copies all sixteen characters, including whatever follows the terminator. An empty
            // name lasts until the next load, which puts the serial number in its place.
            std::copy(std::begin(szName), std::end(szName), std::begin(record.szPrinterName));
            info = record;
        });
    return SavePrinterParams(info);
}

// --- network information ------------------------------------------------------------------

int CCommInterface::GetNetworkInfo(std::string& strOut)
{
    const uint8_t cmd[1] = {0x84};
    // Zeroed because the fields below are read at fixed offsets, whether or not the answer reaches
    // that far.
    uint8_t answer[kNetInfoBytes] = {};
    int nLen = static_cast<int>(sizeof answer);
    const int nResult = GetResponse(cmd, answer, 1, &nLen);
    if (nResult != kCommOk)
    {
        CommTrace("GetNetworkInfo() Error Code:%d", nResult);
        return nResult;
    }
    // A short answer ends with its acknowledge byte; what lies beyond the
    // bytes received reads as zero.
    if (nLen > 0 && nLen < kNetInfoBytes && answer[nLen - 1] == 0x06)
        answer[--nLen] = 0;
    // The addresses are four bytes each, at offsets 2, 6, 10 and 18; bytes 14 to 17 are not used.
    const std::string strIp = BytesToDottedText(answer + 2, 4);
    const std::string strMask = BytesToDottedText(answer + 6, 4);
    const std::string strGate = BytesToDottedText(answer + 10, 4);
    const std::string strDns = BytesToDottedText(answer + 18, 4);
    std::string strMac;
    // The hardware address is stored with its last byte first, so byte 27 is printed first and
    // byte 22 last.
    for (int i = 5; i >= 0; --i)
    {
        char szByte[4];
        std::snprintf(szByte, sizeof szByte, "%02X", answer[22 + i]);
        strMac += szByte;
        if (i > 0)
            strMac += '-';
    }
    const std::string strSsid = commdetail::FieldText(answer + 28, kSsidField);
    CommTrace("GetNetworkInfo() ip: %s mask: %s gateway: %s dns: %s mac: %s ssid: %s",
              strIp.c_str(), strMask.c_str(), strGate.c_str(), strDns.c_str(), strMac.c_str(),
              strSsid.c_str());
    m_NetInfoText = strSsid;
    strOut = JsonObjectText({{"state", "0"},
                             {"ip", strIp},
                             {"mask", strMask},
                             {"gate", strGate},
                             {"dns", strDns},
                             {"mac", strMac},
                             {"ssid", strSsid}});
    return kCommOk;
}

// --- the current job's record ------------------------------------------------------------

int CCommInterface::ReadCurJobRecord()
{
    // Both sources fill this local record in the same layout, so users of m_CurJobRecord need not
    // know which kind of printer it came from.
    uint8_t record[kJobRecordBytes] = {};
    int nResult;
    if (!IsCorvid())
    {
        nResult = ReadSD(kCurJobSlot, static_cast<int>(kJobRecordBytes), record);
    }
    else
    {
        int nJobId = -9;
        nResult = GetSysVar(kSysVarCurJob, nJobId);
        // A job that is not in the list also gives kCommOk, with the record left all zero.
        if (nResult == kCommOk)
            nResult = GetJobHeaderFromList(nJobId, record);
    }
    // After a failed read the previous job's record stays in place.
    if (nResult == kCommOk)
        std::copy(std::begin(record), std::end(record), m_CurJobRecord.begin());
    return nResult;
}

namespace
{

// The deepest nesting of arrays and objects, counted up to nLimit + 1;
// brackets inside strings do not count.
int NestingDepth(const std::string& strText, int nLimit)
{
    // Counts brackets without building a tree and stops as soon as the limit is passed.
    // {"list":[{}]} has a depth of 3.
    int nDepth = 0, nDeepest = 0;
    bool bString = false, bEscape = false;
    for (size_t i = 0; i < strText.size() && nDeepest <= nLimit; ++i)
    {
        const char c = strText[i];
        if (bString)
        {
            bEscape = !bEscape && c == '\\';
            bString = bEscape || c != '"';
            continue;
        }
        bString = c == '"';
        if (c == '[' || c == '{')
            nDeepest = std::max(nDeepest, ++nDepth);
        else if ((c == ']' || c == '}') && nDepth > 0)
            --nDepth;
    }
    return nDeepest;
}

bool ParseJobList(const std::string& strText, boost::property_tree::ptree& doc)
{
    // The length is compared first, so an oversized text is not scanned at all.
    if (strText.size() > kMaxJobListBytes ||
        NestingDepth(strText, kMaxJobListNesting) > kMaxJobListNesting)
        return false;
    try
    {
        std::istringstream stream(strText);
        // Malformed text makes the parser throw; the handler below turns that into a plain false.
        boost::property_tree::read_json(stream, doc);
        return true;
    }
    catch (const boost::property_tree::ptree_error&)
    {
        return false;
    }
}

// A missing member and one whose text is not entirely a number both read as 0, so a caller cannot
// tell them from a real 0.
double MemberNumber(const boost::property_tree::ptree& entry, const char* szName)
{
    // The separator is a zero character because the default is a dot, which would split a name
    // containing one into a path.
    const auto member =
        entry.get_child_optional(boost::property_tree::ptree::path_type(szName, '\0'));
    double dValue = 0;
    if (!member || !ParseWholeDouble(member->data(), dValue))
        return 0;
    return dValue;
}

std::string MemberText(const boost::property_tree::ptree& entry, const char* szName)
{
    const auto member =
        entry.get_child_optional(boost::property_tree::ptree::path_type(szName, '\0'));
    // An array or object has no text of its own and gives an empty string, like a missing member.
    return member ? member->data() : std::string();
}

// Keeps the ends of the byte range instead of wrapping: 300 becomes 255 and -5 becomes 0.
uint8_t SaturateByte(double dValue)
{
    return static_cast<uint8_t>(std::clamp<int32_t>(TruncToInt32(dValue), 0, 255));
}

// Writes two bytes, low byte first, with the same saturation WriteJobRecord applies to these
// fields.
void PutInt16(uint8_t* pField, double dValue)
{
    const int32_t n = std::clamp<int32_t>(TruncToInt32(dValue), INT16_MIN, INT16_MAX);
    ByteWriter::ToLittleEndian<int16_t>(static_cast<int16_t>(n), pField);
}

// "2024-3-5 14:07:09": year, month, day, hour, minute, second; missing or
// unreadable parts are 0.
void ParseJobDate(const std::string& strDate, int (&parts)[6])
{
    size_t nPos = 0;
    for (int& nPart : parts)
    {
        // Separators are skipped whatever they are, so a minus sign is not taken as part of a
        // number. At the end of the text the remainder is empty and the part becomes 0.
        while (nPos < strDate.size() && !IsDecimalDigit(strDate[nPos]))
            ++nPos;
        nPart = ParseIntPrefix(std::string_view(strDate).substr(nPos));
        // Moves past all the digits of the number just read, so that the next round starts at the
        // following separator.
        while (nPos < strDate.size() && IsDecimalDigit(strDate[nPos]))
            ++nPos;
    }
}

}  // namespace

// Builds a job record from the printer's job list, in the layout WriteJobRecord uses. Only a
// failed request returns an error. A list that does not parse, or one without the job, returns
// success and leaves the record untouched, so the caller should pass a zeroed one.
int CCommInterface::GetJobHeaderFromList(int nJobId, uint8_t (&record)[kJobRecordBytes])
{
    std::string strList;
    const int nResult = Corvid_GetJobTaskList(false, strList);
    if (nResult != kCommOk)
        return nResult;
    boost::property_tree::ptree doc;
    if (!ParseJobList(strList, doc))
    {
        CommTrace("GetJobHeaderFromList() the job list does not parse");
        return nResult;
    }
    const auto list = doc.get_child_optional(boost::property_tree::ptree::path_type("list", '\0'));
    if (!list)
        return nResult;
    // Array elements have empty keys in a property tree, so only the second half of each pair is
    // of interest.
    for (const auto& element : *list)
    {
        const boost::property_tree::ptree& entry = element.second;
        int32_t nId = 0;
        // An entry whose id is not a whole number is skipped, since it would otherwise pass for
        // job 0. The first match ends the search.
        if (!ParseWholeInt(MemberText(entry, "jobid"), nId) || nId != nJobId)
            continue;
        // Starts zeroed, so bytes that no field below sets are 0 in the finished record.
        uint8_t out[kJobRecordBytes] = {};
        out[0] = SaturateByte(MemberNumber(entry, "jobstatus"));
        // Seconds become minutes and the weight becomes tenths: 5400 gives 90, and 12.5 gives 125.
        PutInt16(out + 3, MemberNumber(entry, "printtimes") / 60.0);
        PutInt16(out + 5, MemberNumber(entry, "weight") * 10.0);
        int date[6];
        ParseJobDate(MemberText(entry, "date"), date);
        // 2024 is stored as 24. A missing date gives -2000, which saturates to 0.
        out[7] = SaturateByte(date[0] - 2000.0);
        // Month, day, hour, minute and second go to bytes 8 to 12.
        for (int i = 1; i < 6; ++i)
            out[7 + i] = SaturateByte(date[i]);
        const std::string strName = MemberText(entry, "taskname");
        // The name occupies bytes 13 to 44. A longer one is cut after 32 bytes and then has no
        // terminator inside the field; a shorter one is followed by the zeros already there.
        std::memcpy(out + 13, strName.data(), std::min<size_t>(32, strName.size()));
        std::copy(std::begin(out), std::end(out), std::begin(record));
        break;
    }
    return nResult;
}
