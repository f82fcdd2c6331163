/*
 * Turns a parameter tree into the header, parameter block and simulated printer record of a print
 * task, and copies a finished task's header into the engine. The tree's selected "Mat Name" entry
 * is shared state: the fill functions move it, then read the material-dependent items, so the
 * order of selections and reads matters. FillTaskInfo builds the header with one material record
 * per extruder. FillPrintParams needs that header, because it finds its materials again through
 * the IDs in those records. FillPrintConfig makes a temporary header of its own, while
 * KeepTaskInfo works from a task and reads no tree.
 */
#include "engine/taskinfo.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <vector>

#include "engine/dpu.h"
#include "engine/nozzletext.h"
#include "engine/pathtables.h"
#include "engine/sliceparams.h"
#include "foundation/assertreport.h"

namespace
{
// "Special Mode" owns bits 12 to 15 of the flag word; a larger value would
// spill into the raft and nozzle-count bits that the print job reads.
constexpr uint32_t kSpecialModeMask = 0xF;

// The fixed values of a material record the engine writes.
constexpr int32_t kMaterialValue36 = 16777215;  // 0xFFFFFF
constexpr float kMaterialValue52 = 1.0f;

// Shrink values are percentages; the record keeps fractions.
constexpr double kPercent = 0.01;

// Raft line counts: thick rafts (above 0.19 mm) lay their first two layers
// with twice the lines.
constexpr double kThickRaft = 0.19;
constexpr int32_t kThickRaftLines = 8;
constexpr int32_t kThinRaftLines = 4;
constexpr int32_t kUpperRaftLines = 2;
// The second raft layer's extrusion blends the first's and the upper ones'.
constexpr float kRaftBlendBase = 0.3f;
// The two blend weights add up to 1, so the second layer's extrusion stays between the base value
// and the upper one.
constexpr float kRaftBlendUpper = 0.7f;
// The acceleration of the filament axis in the parameter block, mm/s².
constexpr float kAAxisAcc = 10000.0f;

// The simulated printer of the time estimates.
constexpr double kSimStepsPerMM = 100.0;
constexpr int32_t kSimMotionClock = 20000000;
constexpr double kSimPrinterVar = 1e10;
constexpr double kSimPrintableHeight = 200.0;
constexpr double kSimLevelReference = 0.1;
constexpr double kSimMatAmount = 1000.0;

// The placeholder names of the temporary header behind the printer record.
const char* const kSimTaskName = "Print Config";
const char* const kSimUserName = "Engine";

// Copies text into a zero-filled fixed field, cut at a UTF-8 boundary.
template <size_t N>
void SetField(char (&field)[N], const std::string& strText, size_t nMaxBytes)
{
    static_assert(N > 0, "a text field has room for its zero");
    std::memset(field, 0, N);
    // The limit is the smaller of the caller's and N - 1, so at least one zero from the memset
    // stays behind the text whatever limit is passed. The memset also clears what a longer earlier
    // text left in the field.
    const std::string strCut = CutUtf8(strText, std::min(nMaxBytes, N - 1));
    std::memcpy(field, strCut.data(), strCut.size());
}

// The material record of the material selected in the tree.
MaterialRecord ReadMaterialRecord(CParamTree& tree)
{
    // Reads whatever material is selected at the time of the call, so the caller must select the
    // wanted one first, as the extruder loop of FillTaskInfo does.
    MaterialRecord record;
    SetField(record.szName, tree.GetStrValue("Mat Name", "Unknow001"), kMaxMatNameBytes);
    record.nMaterialID = tree.GetIntValue("Mat ID", 66024);
    record.nMaterialTemp = tree.GetIntValue("Mat Temp", 270);
    record.nPlatformTemp = tree.GetIntValue("Platform Temp", 50);
    record.nValue36 = kMaterialValue36;
    // A percentage becomes a fraction here: a "Shrink X" of 2.5 is stored as 0.025.
    record.fShrinkX = static_cast<float>(tree.GetDoubleValue("Shrink X", 0.0) * kPercent);
    record.fShrinkY = static_cast<float>(tree.GetDoubleValue("Shrink Y", 0.0) * kPercent);
    record.fShrinkZ = static_cast<float>(tree.GetDoubleValue("Shrink Z", 0.0) * kPercent);
    record.fValue52 = kMaterialValue52;
    record.fDensity = static_cast<float>(tree.GetDoubleValue("Mat Density", 1.2345));
    // Read as the header's readers expect them to exist; not stored.
    tree.GetStrValue("Mat Manu", "Manufacturer");
    tree.GetStrValue("Mat Type", "Other");
    return record;
}

std::vector<int32_t> PrinterModelList(int printerModelID)
{
    HV_ASSERT(printerModelID > 0);
    const auto aliases = s_PrinterModelAliases.find(printerModelID);
    // The aliases replace the ID instead of joining it: the ID itself is in the list only if its
    // own alias entry names it.
    if (aliases != s_PrinterModelAliases.end())
        return std::vector<int32_t>(aliases->second.begin(), aliases->second.end());
    return {printerModelID};
}

int FirstUsedExtruder(CParamTree& tree)
{
    bool bExactlyOne = false;
    // Starts at 0, so extruder 0 is the answer if GetUsedExtruders leaves the index untouched.
    int nFirst = 0;
    GetUsedExtruders(tree, bExactlyOne, nFirst);
    return nFirst;
}

// A raft line width or speed the raft time divides by.
bool IsPositive(double dValue)
{
    // NaN and infinity fail as well as 0 and negative values. ReadMatDia relies on this, since
    // FilamentFactor divides by the diameter it returns.
    return std::isfinite(dValue) && dValue > 0;
}
}  // namespace

std::string CutUtf8(const std::string& strText, size_t nMaxBytes)
{
    if (strText.size() <= nMaxBytes)
        return strText;
    // The text is longer than nMaxBytes here, so strText[n] is a valid index and names the first
    // byte to be dropped. Example: "aé" is the bytes 61 C3 A9; with a limit of 2 the dropped byte
    // A9 is a continuation byte, n steps back to 1, where C3 is a lead byte, and "a" is returned.
    size_t n = nMaxBytes;
    // A continuation byte at the cut belongs to a sequence that would lose
    // its tail: cut before that sequence's lead byte.
    while (n > 0 && (static_cast<unsigned char>(strText[n]) & 0xC0) == 0x80)
        --n;
    return strText.substr(0, n);
}

int GetTaskFlags(CParamTree& tree)
{
    // Support and raft are flagged when they are off, the other switches when they are on; the
    // defaults passed for "Support Enable" and "Raft Enable" therefore leave those two bits clear.
    uint32_t nFlags = kTaskFlagEngineAlways;
    if (tree.GetIntValue("Support Enable", 1) == 0)
        nFlags |= kTaskFlagNoSupport;
    if (tree.GetIntValue("Support Profile", 0) != 0)
        nFlags |= kTaskFlagSupportProfile;
    bool bExactlyOne = false;
    int nFirst = 0;
    GetUsedExtruders(tree, bExactlyOne, nFirst);
    // KeepTaskInfo later derives its nozzle count from the multi-extruder bit. The multi-nozzle
    // bit joins the one already in kTaskFlagEngineAlways, which raises the nozzle count field from
    // 1 to 3.
    if (!bExactlyOne)
        nFlags |= kTaskFlagMultiExtruder | kTaskFlagMultiNozzle;
    const auto nSpecial = static_cast<uint32_t>(tree.GetIntValue("Special Mode", 0));
    // Only the low four bits survive the mask: 18 (0x12) is stored as 2, and -1 as 15.
    nFlags |= (nSpecial & kSpecialModeMask) << kTaskFlagSpecialModeShift;
    if (tree.GetIntValue("Raft Enable", 1) == 0)
        nFlags |= kTaskFlagNoRaft;
    if (tree.GetIntValue("Auto Close", 0) != 0)
        nFlags |= kTaskFlagAutoClose;
    if (tree.GetIntValue("Preheat", 0) != 0)
        nFlags |= kTaskFlagPreheat;
    return static_cast<int>(nFlags);
}

bool SelectMaterialByName(CParamTree& tree, const std::string& strName)
{
    ParamItem* item = tree.FindItem("Mat Name");
    if (!item || item->strValues.empty())
        return false;
    const auto found = std::find(item->strValues.begin(), item->strValues.end(), strName);
    if (found == item->strValues.end())
        return false;
    // The selection is stored as the position in the list, and the result is that of SetInt, so
    // finding the name is not enough for true.
    return item->SetInt(static_cast<int32_t>(found - item->strValues.begin()));
}

bool SelectMaterialByID(CParamTree& tree, int nID)
{
    ParamItem* names = tree.FindItem("Mat Name");
    const ParamItem* ids = tree.FindItem("Mat ID");
    if (!names || !ids)
        return false;
    const auto found = std::find(ids->nValues.begin(), ids->nValues.end(), nID);
    if (found == ids->nValues.end())
        return false;
    // The position found in "Mat ID" is used as an index into "Mat Name", so both lists must keep
    // the same order. With the IDs 11, 22, 33, asking for 22 selects the name at index 1. Where an
    // ID occurs twice, the earlier entry is selected.
    return names->SetInt(static_cast<int32_t>(found - ids->nValues.begin()));
}

double ReadMatDia(CParamTree& tree)
{
    const double dDia = tree.GetDoubleValue("Mat Dia", kNominalMatDia);
    if (IsPositive(dDia))
        return dDia;
    HvReportAssertion("dMatDia > 0 && \"Mat Dia is no filament diameter, 1.7 is used\"", __FILE__,
                      __LINE__);
    return kNominalMatDia;
}

double FilamentFactor(CParamTree& tree)
{
    const double dRatio = kNominalMatDia / ReadMatDia(tree);
    // The ratio is squared because the filament's cross-section grows with the square of its
    // diameter. A diameter of 1.7 gives 10, and 3.4 gives 10 x 0.5 x 0.5 = 2.5, as thicker
    // filament needs less length for the same volume.
    return 10.0 * dRatio * dRatio;
}

int FillTaskInfo(TaskInfo& info, const std::string& strTaskName, const std::string& strUserName,
                 CParamTree& tree)
{
    SetField(info.szTaskName, strTaskName, kMaxTaskNameBytes);
    SetField(info.szUserName, strUserName, kMaxTaskNameBytes);
    info.nMarker = kEngineTaskMarker;
    tree.GetStrValue("Model Name", "Unknow");
    info.PrinterModels = PrinterModelList(tree.GetIntValue("Model ID", -1));

    const std::string strDia = tree.GetStrValue("E1 Dia", "0.4mm");
    double dDia = 0.0;
    // This check comes before the first material record is added, so a refusal here leaves the
    // record lists as they were passed in.
    if (!ParseNozzleText(strDia, dDia))
    {
        std::cout << "FillTaskInfo() Error: the nozzle text \"" << strDia
                  << "\" names no nozzle diameter" << std::endl;
        HvReportAssertion("ParseNozzleText(strDia, dDia) && \"E1 Dia names no nozzle diameter\"",
                          __FILE__, __LINE__);
        return kTaskHeaderRefused;
    }
    info.fNozzleDiameter = static_cast<float>(dDia);
    info.fLayerThickness = static_cast<float>(tree.GetDoubleValue("Slice Thick", 0.2));
    info.fProfileWidth = static_cast<float>(tree.GetDoubleValue("Profile Width", 0.5));
    info.nTaskFlags = GetTaskFlags(tree);
    info.fExtraValue = 0.0f;
    info.fPrintTime = 0.0f;

    bool bExactlyOne = false;
    int nFirst = 0;
    GetUsedExtruders(tree, bExactlyOne, nFirst);
    std::vector<_Point3<double>> offsets;
    GetNozzleOffsets(tree, offsets);
    // Each pass appends to three lists, so the position of a record is its extruder's index, and
    // FillPrintParams looks records up that way. Entries left from an earlier fill would shift
    // them.
    for (size_t i = 0; i < MAX_EXTRUDERS; ++i)
    {
        const std::string strMat = tree.GetStrValue(s_EMAT_DESC[i], "");
        // The selection must come before ReadMaterialRecord, which reads the selected material. It
        // is not restored: after the loop the tree stays on the last extruder's material.
        if (!SelectMaterialByName(tree, strMat))
            return kTaskHeaderRefused;
        info.Mats.push_back(ReadMaterialRecord(tree));
        info.MatUsage.push_back(0.0f);
        NozzleOffsetRecord offset;
        offset.fX = static_cast<float>(offsets[i].x);
        offset.fY = static_cast<float>(offsets[i].y);
        offset.fZ = static_cast<float>(offsets[i].z);
        info.NozzleOffset.push_back(offset);
    }
    // With one extruder in use, its material stands in every record. If only extruder 1 prints,
    // record 0 takes its material too, so readers of a fixed position such as Mats[0] or Mats[1]
    // get the material that is really used.
    if (bExactlyOne)
    {
        // Taken as a copy, because the fill also writes over the element it comes from.
        const MaterialRecord only = info.Mats[static_cast<size_t>(nFirst)];
        std::fill(info.Mats.begin(), info.Mats.end(), only);
    }
    return kTaskHeaderOk;
}

int FillPrintParams(PrintParams& params, const TaskInfo& taskInfo, CParamTree& tree)
{
    HV_ASSERT(!taskInfo.Mats.empty());
    if (taskInfo.Mats.empty())
        return kTaskHeaderRefused;
    const TaskInfo& info = taskInfo;
    const auto nFirst = static_cast<size_t>(FirstUsedExtruder(tree));
    // The range check must stay first, as it guards the index behind it; a negative extruder
    // number, turned into size_t, becomes huge and is caught as well. On success the first used
    // extruder's material is selected, and the reads below up to the second selection answer for
    // it.
    if (nFirst >= info.Mats.size() || !SelectMaterialByID(tree, info.Mats[nFirst].nMaterialID))
    {
        HvReportAssertion("0 && \"Can't find the material by materi ID\"", __FILE__, __LINE__);
        return kTaskHeaderRefused;
    }
    const auto floatOf = [&tree](const char* szName, double dDefault)
    { return static_cast<float>(tree.GetDoubleValue(szName, dDefault)); };
    const auto intOf = [&tree](const char* szName, int nDefault)
    { return static_cast<float>(tree.GetIntValue(szName, nDefault)); };

    params.fE1Temp = intOf("Mat Temp", 199);
    params.fPlatformTemp = intOf("Platform Temp", 49);
    params.fPlatformTempFirstLayers = 0.0f;
    params.fMatSpeedRatio = floatOf("Mat Speed Ratio", 1.0);
    params.fFilamentFactor = static_cast<float>(FilamentFactor(tree));
    params.fXYSpeedLimit = floatOf("Jump Speed", 151.0);
    params.fZSpeedLimit = params.fXYSpeedLimit;
    params.fASpeedLimit = floatOf("Retract Speed", 1234.0);
    params.fXYAcc = floatOf("Jump Acc", 2345.0);
    params.fZAcc = params.fXYAcc;
    params.fAAcc = kAAxisAcc;
    params.fProfileExtrude = floatOf("Profile Extrude", 1.0);
    params.fInfillExtrude = floatOf("Infill Extrude", 1.0);
    params.fSupportExtrude = floatOf("Support Extrude", 1.0);
    params.fProfileTempTune = intOf("Profile Temp Tune", 0);
    params.fHatchTempTune = intOf("Hatch Temp Tune", 0);
    params.fSupportTempTune = intOf("Support Temp Tune", 0);
    params.fRaftTempTune = intOf("Raft Temp Tune", 0);
    params.fBottomExtrude = floatOf("Bottom Extrude", 0.8);
    // "Joint Size" is a percentage of the profile width: the defaults give 0.8 x 0.01 x 0.5 =
    // 0.004.
    params.fJointLength = static_cast<float>(tree.GetDoubleValue("Joint Size", 0.8) * 0.01 *
                                             tree.GetDoubleValue("Profile Width", 0.5));
    params.fRetractLength = floatOf("Retract Length", 20.11);

    // The support temperature and the raft are the second material's.
    if (info.Mats.size() < 2)
    {
        HV_ASSERT(0);
        params.fE2Temp = params.fE1Temp + params.fSupportTempTune;
    }
    else
    {
        // From here on the tree answers for the material of record 1, and it stays selected on
        // return. Reads meant for the first used extruder's material belong above this line.
        if (!SelectMaterialByID(tree, info.Mats[1].nMaterialID))
        {
            HvReportAssertion("0 && \"Can't find the support material by materi ID\"", __FILE__,
                              __LINE__);
            return kTaskHeaderRefused;
        }
        params.fE2Temp = static_cast<float>(tree.GetIntValue("Mat Temp", 199) +
                                            tree.GetIntValue("Support Temp Tune", 0));
    }

    const float fRaftThick = floatOf("Raft Thick", 0.25);
    const float fRaftWidth = floatOf("Raft Width", 1.0);
    params.fRaftThick = fRaftThick;
    params.fRaftWidth = fRaftWidth;
    // The comparison is strict, so a thickness of 0.19 still counts as thin. The default of 0.25
    // gives the counts 8, 8, 2, 2.
    const int32_t nBaseLines = fRaftThick > kThickRaft ? kThickRaftLines : kThinRaftLines;
    params.nRaftLineCount[0] = nBaseLines;
    params.nRaftLineCount[1] = nBaseLines;
    params.nRaftLineCount[2] = kUpperRaftLines;
    params.nRaftLineCount[3] = kUpperRaftLines;
    // With the default width 1.0 and thickness 0.25, w is 2.5. The base layer then gets 2.0 x 2.5
    // = 5, the upper two get 2.5, and the second gets 0.3 x 5 + 0.7 x 2.5 = 3.25. Entries 0 and 2
    // must be set before entry 1, which is computed from them.
    const double w = static_cast<double>(fRaftWidth * fRaftThick) * 10.0;
    params.fRaftExtrude[0] = static_cast<float>(tree.GetDoubleValue("Raft Base Extrude", 2.0) * w);
    params.fRaftExtrude[2] = static_cast<float>(tree.GetDoubleValue("Raft Extrude", 1.0) * w);
    params.fRaftExtrude[3] = params.fRaftExtrude[2];
    params.fRaftExtrude[1] =
        kRaftBlendBase * params.fRaftExtrude[0] + kRaftBlendUpper * params.fRaftExtrude[2];
    const double dRaftSpeed = tree.GetDoubleValue("Raft Speed", 30.0);
    // The base speed is capped by the maximum, and the second layer runs at the mean of base and
    // upper speed: 15 and 30 give 22.5.
    const double s1 = std::min(tree.GetDoubleValue("Max Raft Speed", 15.0),
                               tree.GetDoubleValue("Raft Base Speed", 15.0));
    params.fRaftSpeed[0] = static_cast<float>(s1);
    params.fRaftSpeed[1] = static_cast<float>((s1 + dRaftSpeed) * 0.5);
    params.fRaftSpeed[2] = static_cast<float>(dRaftSpeed);
    params.fRaftSpeed[3] = static_cast<float>(dRaftSpeed);
    return kTaskHeaderOk;
}

int FillPrintConfig(HVPrint& config, CParamTree& tree)
{
    config = HVPrint();
    TaskInfo info;
    // The temporary header supplies the printer model, nozzle diameter and material IDs. This call
    // also moves the tree's material selection, so a caller that depends on it must select again.
    FillTaskInfo(info, kSimTaskName, kSimUserName, tree);
    config.nPrinterType =
        info.PrinterModels.empty() ? kDefaultPrinterModel : info.PrinterModels.front();
    // FillTaskInfo adds no serial numbers, so a header that starts without any takes the default
    // nozzle ID.
    const std::string strNozzle =
        info.SerialNumbers.empty() ? kDefaultNozzleID : std::to_string(info.SerialNumbers.front());
    SetField(config.szSerialNumber, strNozzle, sizeof(config.szSerialNumber) - 1);
    int nExtruders = 0;
    for (const char* szName : s_EXTRUDER_DESC)
    {
        if (tree.GetIntValue(szName, 0) != 0)
            ++nExtruders;
    }
    config.nNozzleCount = nExtruders;
    config.dXMin = tree.GetDoubleValue("Origin X", 0.0);
    // The tree holds an origin and a size, the record two limits: origin -10 with size 200 gives a
    // maximum of 190.
    config.dXMax = config.dXMin + tree.GetDoubleValue("Build Size X", 100.0);
    config.dYMin = tree.GetDoubleValue("Origin Y", 0.0);
    config.dYMax = config.dYMin + tree.GetDoubleValue("Build Size Y", 100.0);
    config.dZMax = tree.GetDoubleValue("Build Size Z", 100.0);
    std::fill(std::begin(config.dStepsPerMM), std::end(config.dStepsPerMM), kSimStepsPerMM);
    config.nMotionClock = kSimMotionClock;
    config.dPrinterVars[0] = kSimPrinterVar;
    config.dPrinterVars[1] = kSimPrinterVar;
    config.dNozzleHeight = kSimPrintableHeight;
    config.dLevelReference = kSimLevelReference;
    config.dNozzleDiameter = info.fNozzleDiameter;
    // The size checks cover a header with fewer than two records; a missing one gives the ID 0.
    config.nMaterialID[0] = info.Mats.size() > 0 ? info.Mats[0].nMaterialID : 0;
    config.nMaterialID[1] = info.Mats.size() > 1 ? info.Mats[1].nMaterialID : 0;
    config.dMatAmount1 = kSimMatAmount;
    config.dMatUsed1 = 0.0;
    config.dMatAmount2 = kSimMatAmount;
    config.dMatUsed2 = 0.0;
    return 0;
}

void DPU::KeepTaskInfo(const CPrintTask& task)
{
    const TaskInfo& taskInfo = task.m_TaskInfo;
    const TaskInfo& info = taskInfo;
    CLayerTaskInfo& kept = m_LayerTaskInfo;
    kept.nVersion = info.nVersion;
    // strnlen stops at the end of the field, so a name that fills it without a terminating zero is
    // not read past its last byte.
    kept.strTaskName.assign(info.szTaskName, strnlen(info.szTaskName, sizeof(info.szTaskName)));
    kept.strUserName.assign(info.szUserName, strnlen(info.szUserName, sizeof(info.szUserName)));
    const int32_t values[6] = {info.nReserved1, info.nReserved2, info.nReserved3,
                               info.nMarker,    info.nTaskFlags, info.nLayerCount};
    std::copy(std::begin(values), std::end(values), kept.nValues);
    const float floats[5] = {info.fLayerThickness, info.fProfileWidth, info.fExtraValue,
                             info.fPrintTime, info.fNozzleDiameter};
    std::copy(std::begin(floats), std::end(floats), kept.dValues);
    // The header groups the box by axis; here it is regrouped into the three first values, X, Y,
    // Z, followed by the three second ones.
    const float box[6] = {info.dSizeX[0], info.dSizeY[0], info.dSizeZ[0],
                          info.dSizeX[1], info.dSizeY[1], info.dSizeZ[1]};
    std::copy(std::begin(box), std::end(box), kept.dBox);
    kept.SerialNumbers = info.SerialNumbers;
    kept.PrinterModels = info.PrinterModels;
    kept.MatUsage = info.MatUsage;
    // These two lists are built by appending, so they must be emptied first or a second call would
    // add to the previous task's materials. The lists above are replaced whole by assignment.
    kept.MatNames.clear();
    kept.MatIDs.clear();
    for (const MaterialRecord& record : info.Mats)
    {
        kept.MatNames.emplace_back(record.szName, strnlen(record.szName, sizeof(record.szName)));
        kept.MatIDs.push_back(record.nMaterialID);
    }
    // The flag only tells one extruder from more, so the count is 1 or 2, even for a task with
    // more than two material records.
    kept.nNozzleNum = (info.nTaskFlags & kTaskFlagMultiExtruder) ? 2 : 1;
    HV_ASSERT(m_LayerTaskInfo.nNozzleNum <= int(taskInfo.Mats.size()));
}
