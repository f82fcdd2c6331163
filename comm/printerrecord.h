#pragma once

// The printer-information answer: a fixed little-endian record of 1508 bytes
// that fills the identity and geometry part of PrinterInfo.
//
//   offset  size  content
//        0     4  float, info value
//        4     4  int32 printer type code
//        8     4  int32 info value 8 (nozzle count)
//       12     4  uint32 system type (10000 or more: extended command set)
//       16     4  float, info value 16
//       20     4  int32 serial number
//       24     4  int32 info value 24
//       28    64  model text, zero-terminated
//       92    36  floats: X min, X max, Y min, Y max, Z max, steps per mm of axes 0 to 3
//      128    16  not used
//      144     4  uint32 device record count (10 fit)
//      148  1360  ten device records of 136 bytes: char[16] name, thirty floats

#include <cstddef>
#include <string>

#include "PathPlan/HVPrint.h"
#include "PathPlan/TaskInfo.h"

constexpr size_t kPrinterInfoBytes = 1508;
constexpr size_t kDeviceRecordBytes = 136;
constexpr size_t kMaxDeviceRecords = 10;

// Fills the answer's fields of info from the first kPrinterInfoBytes bytes.
// A shorter answer is refused (false) and leaves info untouched: a cut
// answer would read as a printer with no working area and no axis steps.
// Floats are widened; the serial number becomes decimal text; the model
// text is cut to 63 characters; at most 10 device records are unpacked and
// the count is cut to 10; a record whose first value is above 100.0 has its
// value 17 multiplied by 10.
bool UnpackPrinterInfo(const unsigned char* pAnswer, size_t nLen, PrinterInfo& info);

// A material record as the printer keeps it in a parameter slot: its 60
// bytes, little-endian, field by field.
constexpr size_t kMaterialRecordBytes = 60;
std::string MaterialRecordBytes(const MaterialRecord& record);
// From at least kMaterialRecordBytes bytes.
MaterialRecord MaterialRecordFromBytes(const unsigned char* pBytes);
