#pragma once

// The printer record: one printer's identity, build area, calibration, level
// grid, nozzle and loaded materials. The communication layer keeps one per
// connection and fills it from the printer's information answer ('R'), its
// parameter memory slots and its variables; the slicing engine's simulation
// fills it from a print configuration. The print path library reads it to
// check tasks against a printer, to place them and to build motion programs.
//
// The print path library's names for the fields it reads, and where they are:
//   model code               nPrinterType
//   name                     szModel
//   serial number            szSerialNumber (decimal text; SerialNumber() reads it)
//   nozzle count             nNozzleCount ('R' 8)
//   X min .. Y max           dXMin, dXMax, dYMin, dYMax
//   build height             dZMax (the working area's Z maximum)
//   axis scales              dStepsPerMM[4] (X, Y, Z, A)
//   AxisScaleError           AxisScaleError (XScaleError first, XYScale fourth)
//   motion clock             nMotionClock (printer variable 75, ticks per second)
//   printable height         dNozzleHeight
//   the double after it      dLevelReference (added to the printable height for
//                            the G-code's z reference)
//   level grid               dLevelGrid[9], value i at row i / 3 (along X) and
//                            column i % 3 (along Y), i.e. index x * 3 + y
//   nozzle diameter          dNozzleDiameter
//   material ID 1, 2         nMaterialID[0], nMaterialID[1]
//   amount 1, used 1         dMatAmount1, dMatUsed1 (spool and used weight of nozzle 1)
//   amount 2, used 2         dMatAmount2, dMatUsed2
// (amount - used) x 1000 is the remaining quantity in the unit of the tasks'
// material usage values.

#include <cstddef>
#include <cstdint>

// The 16-byte name and thirty values of one device record of the printer's
// information answer, widened.
struct PrinterDeviceRecord
{
    char szName[64] = {};
    double dValues[30] = {};
};

// The six axis scale corrections, in the order the printer stores them.
struct AxisScaleErrors
{
    double XScaleError = 0;
    double YScaleError = 0;
    double ZScaleError = 0;
    double XYScale = 0;  // adds x to y
    double XZScale = 0;  // adds z to x
    double YZScale = 0;  // adds z to y
};

// A plain record, copied whole by value. Every field starts at zero, so a
// new record is all zero however it is declared; whoever fills it sets the
// rest.
struct PrinterInfo
{
    double dInfoValue0 = 0;           // 'R' 0
    int32_t nPrinterType = 0;         // 'R' 4: model code 10001 to 10118
    char szModel[64] = {};            // 'R' 28, zero-terminated
    char szSerialNumber[64] = {};     // decimal text of the serial number at 'R' 20
    int32_t nInfoValue24 = 0;         // 'R' 24
    int32_t nNozzleCount = 0;         // 'R' 8
    char16_t szPrinterName[16] = {};  // the name the user gave, 16-bit characters (slot 17)
    uint32_t nSystemType = 0;         // 'R' 12; 10000 or more: extended command set
    double dInfoValue16 = 0;          // 'R' 16
    int32_t nFirmwareVer = 0;

    // Working area in mm ('R' 92 to 108).
    double dXMin = 0;
    double dXMax = 0;
    double dYMin = 0;
    double dYMax = 0;
    double dZMax = 0;
    double dStepsPerMM[4] = {};           // axes 0 to 3 ('R' 112 to 124)
    AxisScaleErrors AxisScaleError = {};  // slot 11

    // Printer variables: 75 (20000000 when it reads 0), then 43 / 1000,
    // 54 / 1000 and 42 integer-divided by 1000.
    int32_t nMotionClock = 0;
    double dPrinterVars[3] = {};

    double dNozzleHeight = 0;     // mm, slot 10
    double dLevelReference = 0;   // slot 41
    double dLevelGrid[9] = {};    // slot 16
    double dNozzleDiameter = 0;   // mm, slot 40
    int32_t nMaterialID[2] = {};  // materials of extruders 0 and 1, slot 15
    int32_t nSlot15Value = 0;

    // Material amounts, slots 12 and 15.
    double dMatTotal1 = 0;
    double dMatAmount1 = 0;
    double dMatUsed1 = 0;
    double dMatTotal2 = 0;
    double dMatAmount2 = 0;
    double dMatUsed2 = 0;

    double dSlot14Values[7] = {};
    uint32_t nDeviceCount = 0;  // 'R' 144
    PrinterDeviceRecord Devices[10] = {};

    // The serial-number text as an integer: its leading decimal digits, 0
    // when there are none, saturating at the largest int.
    int SerialNumber() const;
};

// The slicing engine's name for the same record.
using HVPrint = PrinterInfo;

// Leading decimal digits of a text field of nField bytes (stops at the first
// non-digit, a zero byte or the field's end); 0 without digits, saturating at
// the largest int.
int ParseSerialNumber(const char* szText, size_t nField);
