// Nozzle height detection and platform levelling, and the positions they
// use. The platform height is the negated Z position: moving the platform to
// height h is an absolute Z move to -h, and a larger height brings the
// platform closer to the nozzle.

#include <algorithm>
#include <cmath>

#include "comm/commassert.h"
#include "comm/comminterface.h"
#include "comm/commtrace.h"
#include "comm/devoperater.h"
#include "comm/printermodels.h"

namespace
{

constexpr int kAxisX = 0;
constexpr int kAxisY = 1;
constexpr int kAxisZ = 2;
constexpr double kPlatformSpeed = 10.0;
constexpr double kXYSpeed = 50.0;
constexpr double kDockSpeed = 50.0;

constexpr int kSwitchPort = 7;  // the nozzle or probe switch
constexpr int kProbePortA = 17;
constexpr int kProbePortB = 19;
constexpr auto kProbeSettle = std::chrono::seconds(2);

constexpr double kPresetFallbackMargin = 30.0;
// The nozzle height counts only within [Zmax - 50, Zmax + 10].
constexpr double kHeightBelowZMax = 50.0;
constexpr double kHeightAboveZMax = 10.0;
constexpr double kSafeBelow = 50.0;
constexpr double kDockBelowZMax = 100.0;

constexpr double kMaxProbeTemperature = 80.0;  // degrees; a hot nozzle would mark the platform
// The status record holds temperatures in steps of 0.02 degrees: a reading of 4000 is 80 degrees,
// the highest value still accepted for probing.
constexpr double kStatusTemperatureScale = 0.02;

constexpr int kFirmwareProgramProbe = 350;  // above: the printer probes with a program
constexpr int kTypeNoProgramProbe = 10110;
constexpr auto kProbePoll = std::chrono::milliseconds(500);
// Negative Z raises the platform, so each step brings it 0.1 mm closer to the nozzle.
constexpr double kProbeStep = -0.1;  // mm of Z per step of the step-by-step probe
constexpr auto kStepPause = std::chrono::milliseconds(10);
constexpr int kMoveWaitS = 100;
constexpr int kXYWaitS = 20;

constexpr int64_t kTouchLimitMs = 10000;
constexpr auto kTouchPoll = std::chrono::milliseconds(50);
// Readings of zero in a row that make a touch; at 50 ms apart the switch has to stay pressed for
// about 100 ms.
constexpr int kTouchZeros = 3;

constexpr int kVarNozzleSwitchXY = 100;
// Marks a height that could not be measured or a position not read yet; no real value comes near
// it.
constexpr double kUnknownPosition = -1e10;
constexpr double kHeightResolution = 100.0;  // heights kept to 0.01 mm

// The program that raises the platform until the switch answers.
const std::vector<std::string> kProbeProgram = {
    "J 10 Z-0.02", "IF 95 ! 128 -3", "OUT 4 1", "DWELL 100", "OUT 4 0", "END", "PROGEND"};

// Tells whether the recorded nozzle height is plausible enough to position by. With a Z maximum of
// 200 it accepts 150 to 210, both ends included; callers fall back on the Z maximum otherwise.
bool HeightCounts(const PrinterInfo& info)
{
    return info.dNozzleHeight >= info.dZMax - kHeightBelowZMax &&
           info.dNozzleHeight <= info.dZMax + kHeightAboveZMax;
}

// Works from the status record as it stands. Both callers request a new one with GetPrinterStatus
// first and stop when that fails.
double StatusNozzleTemperature(const CCommInterface& dev)
{
    return dev.GetStatus().nHeaterTemp[0] * kStatusTemperatureScale;
}

void Trace(const char* szOperation, int nCode)
{
    CommTrace("%s() Error Code:%d", szOperation, nCode);
}

}  // namespace

// The family's own preset wins; a family without one gets the point 30 mm inside the corner of
// lowest X and Y.
LevelPoint Devoperater::GetPresetXY()
{
    LevelPoint p;
    if (!FamilyPresetXY(m_Device->GetPrinterFamily(), p.x, p.y))
    {
        const PrinterInfo info = m_Device->CopyPrinterInfo();
        p = {info.dXMin + kPresetFallbackMargin, info.dYMin + kPresetFallbackMargin};
    }
    return p;
}

// Commands X and Y only. The platform height is the caller's business, and both callers wait for
// the printer to go idle afterwards.
int Devoperater::MoveToPresetXY(double dSpeed)
{
    const LevelPoint p = GetPresetXY();
    m_Device->MoveAxisTo(kAxisX, p.x, dSpeed);
    return m_Device->MoveAxisTo(kAxisY, p.y, dSpeed);
}

std::vector<LevelPoint> Devoperater::GetLevelPoints(bool bUseGridRect)
{
    LevelRect grid, probe;
    m_Device->GetLevelArea(grid, probe);
    const LevelRect& r = bUseGridRect ? grid : probe;
    std::vector<LevelPoint> points;
    // X follows i / 3 and Y follows i % 3, so Y runs fastest. On a rectangle from 0 to 200 both
    // ways, point 5 lies at (100, 200). The order matters: the level grid is stored by the same
    // index, and each search range is derived from the point before.
    for (int i = 0; i < 9; ++i)
        points.push_back({r.x0 + (i / 3) * (r.x1 - r.x0) / 2, r.y0 + (i % 3) * (r.y1 - r.y0) / 2});
    return points;
}

// Lowers the platform if it stands above the safe height and otherwise leaves it alone, so this
// call does not raise it. With a usable nozzle height of 195 the safe height is 145.
int Devoperater::MovePlatformToSafeHeight()
{
    const PrinterInfo info = m_Device->CopyPrinterInfo();
    // A position that is never filled in then looks like a huge height, and the platform is
    // lowered instead of being taken for low enough.
    double dPosition = kUnknownPosition;
    m_Device->GetAxisPosition(kAxisZ, dPosition);
    const double dSafe =
        HeightCounts(info) ? info.dNozzleHeight - kSafeBelow : info.dZMax - kSafeBelow;
    if (-dPosition <= dSafe)
        return kCommOk;
    m_Device->StopAllMotors();
    return MovePlatformTo(dSafe);
}

// Gives the X and Y at which the nozzle meets the switch. Family 10112 asks the printer first;
// when the variable can't be read or is zero, it drops through to the general position, 3 mm
// outside the X minimum at the middle of Y.
LevelPoint Devoperater::GetNozzleSwitchPos()
{
    const PrinterInfo info = m_Device->CopyPrinterInfo();
    const int nFamily = PrinterFamilyOf(info.nPrinterType);
    if (nFamily == kFamily10112)
    {
        int nPacked = 0;
        if (m_Device->GetVar(kVarNozzleSwitchXY, nPacked) == kCommOk && nPacked != 0)
        {
            // Tenths of a millimetre in two signed halves, in whole millimetres.
            const int nX = static_cast<int16_t>(static_cast<uint32_t>(nPacked) >> 16);
            // The 16-bit casts restore the sign of each half: 0x0064FF38 splits into 100 and -200,
            // which gives (10, -20). The integer division drops tenths toward zero, so -196
            // becomes -19.
            const int nY = static_cast<int16_t>(static_cast<uint32_t>(nPacked) & 0xFFFF);
            return {double(nX / 10), double(nY / 10)};
        }
    }
    if (nFamily == kFamily10114 || nFamily == kFamily10115 || nFamily == kFamily10105)
        return {1, -196};
    if (nFamily == kFamily10111)
        return {(info.dXMin + info.dXMax) / 2, (info.dYMin + info.dYMax) / 2};
    return {info.dXMin - 3, (info.dYMin + info.dYMax) / 2};
}

// Four families have an output port here; the others return at once and skip the pause. The two
// seconds follow switching on as well as off, so the first height is not taken while the probe is
// still settling.
void Devoperater::SetProbeOutput(bool bOn)
{
    const int nFamily = m_Device->GetPrinterFamily();
    int nPort = -1;
    if (nFamily == kFamily10105 || nFamily == kFamily10114)
        nPort = kProbePortA;
    else if (nFamily == kFamily10115 || nFamily == kFamily10116)
        nPort = kProbePortB;
    if (nPort < 0)
        return;
    m_Device->SetOutPort(nPort, bOn);
    m_Device->Clock().Sleep(kProbeSettle);
}

// Waits for a complete press and release. The readings 0 0 0 1 succeed, while 0 0 1 starts the
// count again, which filters out contact bounce. A switch that stays at zero runs into the ten
// second limit.
int Devoperater::CheckTouchSwitch()
{
    CommClock& clock = m_Device->Clock();
    const CommClock::TimePoint start = clock.Now();
    int nZeros = 0;
    while (clock.ElapsedMs(start) <= kTouchLimitMs)
    {
        const int nValue = m_Device->GetInPort(kSwitchPort);
        // Tested before the count, because a failed read is also non-zero and would pass for the
        // release after three zeros.
        if (nValue < 0)
        {
            CommTrace("CheckTouchSwitch Communicate error  Error Code: %d", nValue);
            return nValue;
        }
        if (nValue == 0)
            ++nZeros;
        else if (nZeros >= kTouchZeros)
            return kCommOk;  // touched and released
        else
            nZeros = 0;
        clock.Sleep(kTouchPoll);
    }
    CommTrace("CheckTouchSwitch Check time out!  Error Code: %d", kOpTouchTimeout);
    return kOpTouchTimeout;
}

// Has somebody press the switch by hand, which shows that it answers before the platform is driven
// towards the nozzle. A communication error is returned without the text about the missing signal.
int Devoperater::TouchCheck()
{
    SetProgress("Please touch the nozzle switch, and release");
    const int nResult = CheckTouchSwitch();
    if (nResult == kOpTouchTimeout)
        SetProgress("Can't get touch signal");
    return nResult;
}

// Finds the platform height at which the switch answers at (x, y), searching upwards from dStart
// to dLimit. Newer firmware runs the search as a program while this thread watches; older firmware
// is stepped from here. nPort and bLevel, the reading that means contact, matter only to the
// stepping. Use dHeight only when the result is kCommOk.
int Devoperater::DetectHeightAtPos(double x, double y, double dStart, double dLimit, int nPort,
                                   bool bLevel, double& dHeight, int nTimeoutS)
{
    CCommInterface& dev = *m_Device;
    const char* const szLabel = "DetectHeightAtPos";
    dev.StopAllMotors();
    dev.Clock().Sleep(kStepPause);
    // The platform reaches dStart before X and Y move, so the nozzle does not travel sideways with
    // the platform at touching height.
    int nResult = MovePlatformTo(dStart);
    if (nResult == kCommOk)
        nResult = dev.WaitForPrinterIdle(kMoveWaitS);
    if (nResult == kCommOk)
        nResult = dev.MoveAxisTo(kAxisX, x, kXYSpeed);
    if (nResult == kCommOk)
        nResult = dev.MoveAxisTo(kAxisY, y, kXYSpeed);
    if (nResult == kCommOk)
        nResult = dev.WaitForPrinterIdle(kXYWaitS);
    if (nResult != kCommOk)
    {
        Trace(szLabel, nResult);
        return nResult;
    }

    const PrinterInfo info = dev.CopyPrinterInfo();
    COMM_ASSERT(info.nFirmwareVer >= 100, "m_PrinterInfo.nFirmwareVer>=100");
    CommClock& clock = dev.Clock();
    // Started after the positioning moves, so nTimeoutS covers the search alone.
    const CommClock::TimePoint start = clock.Now();
    const int64_t nLimitMs = int64_t{nTimeoutS} * 1000;
    // Every read that decides the next move must have succeeded: a move on
    // a stale value could drive the platform into the nozzle.
    int nError = kCommOk;
    if (info.nFirmwareVer > kFirmwareProgramProbe)
    {
        CommTrace("DetectHeightAtPos On firmware>=351,  Run GCode program to touch in port");
        if (info.nPrinterType == kTypeNoProgramProbe)
        {
            CommTrace("DetectHeightAtPos Unsupported features");
            return kOpUnsupportedType;
        }
        if (dev.ExecGCode(kProbeProgram) != kCommOk)
        {
            CommTrace("DetectHeightAtPos Can't run GCode  Error Code: %d", kOpProgramNotRun);
            nError = kOpProgramNotRun;
        }
        while (nError == kCommOk)
        {
            // Sleeping first gives the program time to start; a printer that is still idle would
            // otherwise end the search at once.
            clock.Sleep(kProbePoll);
            bool bIdle = false;
            nError = dev.IsPrinterIdle(bIdle);
            // Idle without an error means that the program has ended. The height is then read
            // after the loop, with the platform at rest.
            if (nError != kCommOk || bIdle)
                break;
            double dPosition = 0;
            nError = dev.GetAxisPosition(kAxisZ, dPosition);
            if (nError != kCommOk)
                break;
            // The program knows nothing of dLimit, so it is enforced from here: with a limit of
            // 210, the first poll that finds Z at -210.5 stops the motors.
            if (-dPosition > dLimit)
            {
                dev.StopAllMotors();
                CommTrace("DetectHeightAtPos() nozzle height is over max Z");
                nError = kOpOverMaxZ;
            }
            else if (clock.ElapsedMs(start) > nLimitMs)
            {
                // The motors still run at this point; the common ending below stops them.
                nError = kOpDetectTimeout;
            }
        }
    }
    else
    {
        CommTrace("DetectHeightAtPos Step by step to touch in port");
        // A switch that already shows contact at the start height can't tell where contact begins,
        // so the search ends before its first step.
        int nValue = dev.GetInPort(nPort);
        if (nValue < 0)
            nError = nValue;
        else if ((nValue != 0) == bLevel)
            nError = kOpSwitchAtLevel;
        while (nError == kCommOk)
        {
            nError = dev.JogAxis(kAxisZ, kProbeStep, kPlatformSpeed);
            if (nError != kCommOk)
                break;
            // Lets the step take effect, so that the switch reading belongs to the new height.
            clock.Sleep(kStepPause);
            nValue = dev.GetInPort(nPort);
            if (nValue < 0)
            {
                nError = nValue;
                break;
            }
            double dPosition = 0;
            nError = dev.GetAxisPosition(kAxisZ, dPosition);
            if (nError != kCommOk)
                break;
            if (-dPosition >= dLimit)
                nError = kOpNozzleTooHot;
            else if (clock.ElapsedMs(start) > nLimitMs)
                nError = kOpDetectTimeout;
            else if ((nValue != 0) == bLevel)
                break;
        }
    }
    // Both searches meet here. The position is read anew, because the height wanted is the one
    // where the platform stopped.
    if (nError == kCommOk)
    {
        double dPosition = 0;
        nError = dev.GetAxisPosition(kAxisZ, dPosition);
        dHeight = -dPosition;
    }
    // Covers a failed final read as well, after which dHeight would hold a number that was not
    // measured.
    if (nError != kCommOk)
        dHeight = kUnknownPosition;
    // Away from the nozzle, whatever happened.
    dev.StopAllMotors();
    clock.Sleep(kStepPause);
    MovePlatformTo(dStart);
    const int nWait = dev.WaitForPrinterIdle(kMoveWaitS);
    // A failed retreat outranks the search: its code is returned even when a height was found,
    // since the platform may still be close to the nozzle.
    if (nWait != kCommOk)
    {
        Trace(szLabel, nWait);
        return nWait;
    }
    if (nError != kCommOk)
        CommTrace("DetectHeightAtPos There are error at end  Error Code: %d", nError);
    return nError;
}

// The printer does the measuring here; the host starts the run and reads the parameters back
// instead of computing a height.
int Devoperater::Corvid_DetectNozzleHeight()
{
    CCommInterface& dev = *m_Device;
    COMM_ASSERT(dev.IsCorvid(), "IsCorvid()");
    const int nResult = dev.RunNozzleDetect();
    if (nResult == kCommOk)
    {
        // Reloaded before the move, because the safe height is derived from dNozzleHeight and the
        // old value would give the old height.
        dev.LoadPrinterParams(dev.m_PrinterInfo, false);
        MovePlatformToSafeHeight();
    }
    else
    {
        Trace("Corvid_DetectNozzleHeight", nResult);
    }
    dev.LoadPrinterParams(dev.m_PrinterInfo, false);
    return nResult;
}

// Touches the switch, turns the touch height into the nozzle height, saves it and parks. The
// family, switch and temperature checks come first, so a refusal on classic firmware moves
// nothing. AutoLevelCalibrate also ends with this call on three families.
int Devoperater::AutoDetectNozzleHeight()
{
    CCommInterface& dev = *m_Device;
    const char* const szLabel = "AutoDetectNozzleHeight";
    CommTrace("AutoDetectNozzleHeight() start   -----------------------------------");
    COMM_ASSERT(!dev.IsInSocketThread(), "!m_Device->IsInSocketThread()");
    if (dev.IsCorvid())
        return Corvid_DetectNozzleHeight();
    const int nFamily = dev.GetPrinterFamily();
    int nResult = kCommOk;
    if (nFamily == kFamily10111)
        nResult = TouchCheck();
    else if (nFamily == kFamily10102 || nFamily == kFamily10112)
        nResult = kOpDetectUnsupported;
    if (nResult == kCommOk && dev.GetPrinterStatus() != 1)
        nResult = kCommReadFailed;  // the temperature below would be a stale one
    if (nResult == kCommOk && StatusNozzleTemperature(dev) > kMaxProbeTemperature)
        nResult = kOpNozzleTooHot;
    if (nResult != kCommOk)
    {
        Trace(szLabel, nResult);
        return nResult;
    }
    SetProgress("Begin auto detect nozzle height");
    const LevelPoint p = GetNozzleSwitchPos();
    PrinterInfo info = dev.CopyPrinterInfo();
    double dHeight = 0;
    // The search covers the same range that HeightCounts accepts: with a Z maximum of 200 it
    // starts at 150 and gives up beyond 210.
    nResult = DetectHeightAtPos(p.x, p.y, info.dZMax - kHeightBelowZMax,
                                info.dZMax + kHeightAboveZMax, kSwitchPort, false, dHeight, 100);
    if (nResult != kCommOk)
    {
        MovePlatformToSafeHeight();
        Trace(szLabel, nResult);
        return nResult;
    }
    // Takes off the platform's unevenness at this spot, so that the stored height refers to the
    // zero of the level grid: touched at 200.30 where the grid gives 0.10, the result is 200.20.
    const double dNozzleHeight = dHeight - dev.GetLevelHeightAt(p.x, p.y);
    dev.UpdatePrinterInfo(
        [&](PrinterInfo& record)
        {
            // Changes one field of the live record and copies the whole record in the same step,
            // so changes made to other fields during the probing are saved too.
            record.dNozzleHeight = dNozzleHeight;
            info = record;
        });
    // Kept aside, so the machine is parked even when saving fails; the save error is returned once
    // the parking has succeeded.
    const int nSave = dev.SavePrinterParams(info);
    dev.StopAllMotors();
    MoveToPresetXY(kDockSpeed);
    MovePlatformTo(info.dZMax - kDockBelowZMax);
    nResult = dev.WaitForPrinterIdle(kXYWaitS);
    if (nResult == kCommOk)
    {
        MovePlatformToSafeHeight();
        if (nSave != 1)
            nResult = nSave;
    }
    if (nResult != kCommOk)
        Trace(szLabel, nResult);
    return nResult;
}

// Measures nine points and records each as its height above the lowest one. On classic firmware
// the record changes only after all points and the parking moves have succeeded, so an earlier
// failure keeps the old grid.
int Devoperater::AutoLevelCalibrate()
{
    CCommInterface& dev = *m_Device;
    const char* const szLabel = "AutoLevelCalibrate";
    CommTrace("AutoLevelCalibrate() start   -----------------------------------");
    COMM_ASSERT(!dev.IsInSocketThread(), "!m_Device->IsInSocketThread()");
    if (dev.IsCorvid())
    {
        const int nResult = dev.RunAutoLevel();
        dev.LoadPrinterParams(dev.m_PrinterInfo, false);
        return nResult;
    }
    const int nFamily = dev.GetPrinterFamily();
    int nResult = kCommOk;
    // The first failing check decides the code. The touch check is last because it needs a person
    // at the printer, who is asked only when nothing else stands in the way.
    if (nFamily == kFamily10102 || nFamily == kFamily10112)
        nResult = kOpLevelUnsupported;
    else if (dev.GetPrinterStatus() != 1)
        nResult = kCommReadFailed;  // the temperature below would be a stale one
    else if (StatusNozzleTemperature(dev) > kMaxProbeTemperature)
        nResult = kOpNozzleTooHot;
    else if (nFamily == kFamily10110 && dev.GetInPort(kSwitchPort) != 0)
        nResult = kOpLevelSensorError;
    else if (nFamily == kFamily10111)
        nResult = TouchCheck();
    if (nResult != kCommOk)
    {
        Trace(szLabel, nResult);
        return nResult;
    }

    SetProgress("Begin calibrate ...");
    CommClock& clock = dev.Clock();
    clock.Sleep(std::chrono::milliseconds(500));
    PrinterInfo info = dev.CopyPrinterInfo();
    const double dReference = HeightCounts(info) ? info.dNozzleHeight : info.dZMax;
    // The height around which the first point is searched. Without a usable nozzle height it is
    // derived from the Z maximum.
    const double dZ0 = dReference - FamilyLevelStartOffset(nFamily);
    if (nFamily == kFamily10114 || nFamily == kFamily10115 || nFamily == kFamily10105 ||
        nFamily == kFamily10116)
    {
        // Brings the platform 20 mm below that height and waits for it to arrive before the probe
        // is switched on.
        MovePlatformTo(dZ0 - 20);
        nResult = dev.WaitForPrinterIdle(kMoveWaitS);
        if (nResult != kCommOk)
        {
            Trace(szLabel, nResult);
            return nResult;
        }
        if (nFamily == kFamily10116)
            dev.RunLevelStep();
    }
    SetProbeOutput(true);
    // In the stepping search, contact reads non-zero on this family and zero on the others; hence
    // the check above that demands zero beforehand.
    const bool bLevel = nFamily == kFamily10110;
    const std::vector<LevelPoint> points = GetLevelPoints(false);
    double heights[9] = {};
    for (size_t i = 0; i < points.size() && i < 9 && nResult == kCommOk; ++i)
    {
        SetProgress("Detect platform \nstep " + std::to_string(i + 1));
        // Later points rely on the platform being nearly flat: after 198.50 the next search runs
        // from 192.50 to 201.50, short enough for 20 seconds instead of 100.
        const double dStart = i == 0 ? dZ0 - 10 : heights[i - 1] - 6;
        const double dLimit = i == 0 ? dZ0 + 15 : heights[i - 1] + 3;
        double dHeight = 0;
        nResult = DetectHeightAtPos(points[i].x, points[i].y, dStart, dLimit, kSwitchPort, bLevel,
                                    dHeight, i == 0 ? 100 : 20);
        // Truncated, not rounded: 198.567 becomes 198.56. After a failure the value stored here is
        // not used, because the loop ends on nResult first.
        heights[i] = std::trunc(dHeight * kHeightResolution) / kHeightResolution;
    }
    if (points.empty())
        nResult = kOpSwitchAtLevel;
    // No return lies between switching on and this line, so a failed point switches the probe off
    // as well.
    SetProbeOutput(false);
    if (nResult != kCommOk)
    {
        MovePlatformTo(HeightCounts(info) ? info.dNozzleHeight - kSafeBelow
                                          : info.dZMax - kSafeBelow);
        Trace(szLabel, nResult);
        return nResult;
    }

    SetProgress("Calibrate finished\nextruder go home");
    dev.StopAllMotors();
    clock.Sleep(std::chrono::milliseconds(10));
    MovePlatformTo(dZ0 - 50);
    nResult = dev.WaitForPrinterIdle(kMoveWaitS);
    if (nResult == kCommOk)
    {
        MoveToPresetXY(kDockSpeed);
        nResult = dev.WaitForPrinterIdle(kXYWaitS);
    }
    if (nResult != kCommOk)
    {
        Trace(szLabel, nResult);
        return nResult;
    }
    // The lowest point becomes zero, so no offset is negative: 198.50, 198.62 and 198.56 give 0,
    // 0.12 and 0.06.
    const double dLowest = *std::min_element(std::begin(heights), std::end(heights));
    dev.UpdatePrinterInfo(
        [&](PrinterInfo& record)
        {
            for (int j = 0; j < 9; ++j)
                record.dLevelGrid[j] = heights[j] - dLowest;
            // For this family the platform contact itself supplies the nozzle height; no separate
            // detection follows.
            if (nFamily == kFamily10111)
                record.dNozzleHeight = dLowest;
            info = record;
        });
    const int nSave = dev.SavePrinterParams(info);
    if (nSave != 1)
    {
        Trace(szLabel, nSave);
        return nSave;
    }
    // Has to follow the update of the grid, because the detection subtracts the level height at
    // the switch.
    if (nFamily == kFamily10114 || nFamily == kFamily10115 || nFamily == kFamily10105)
    {
        nResult = AutoDetectNozzleHeight();
        if (nResult != kCommOk)
        {
            Trace(szLabel, nResult);
            return nResult;
        }
    }
    return kCommOk;
}
