#pragma once

// The header of a print task as the engine fills it from a parameter tree:
// the task flag word, the material selection by name or ID, the task
// information (names, flags, thickness and widths, nozzle diameter, printer
// models, one material record and nozzle offset per extruder), the print
// parameter block the printer's job reads, and the printer record the
// engine's time estimates simulate.
//
// Material-dependent items ("Mat Temp", "Mat ID", "Mat Density" ...) answer
// for the material selected in the tree's "Mat Name" list, so these readers
// select materials in the tree they are given.

#include <cstdint>
#include <string>

#include "PathPlan/HVPrint.h"
#include "PathPlan/TaskInfo.h"
#include "foundation/paramtree.h"

// Results of FillTaskInfo and FillPrintParams.
constexpr int kTaskHeaderOk = 0;
// A material named by "E1 Mat" ... is not in "Mat Name", or a record's
// material ID is not in "Mat ID"; also a nozzle text that names no diameter.
constexpr int kTaskHeaderRefused = -1;

// Flag bits every task of the engine carries, and the second bit of the
// nozzle count field (bits 20 to 23: 1 for one extruder, 3 for more).
constexpr int32_t kTaskFlagEngineAlways = 0xC0 | 0x100 | 0x100000;
constexpr int32_t kTaskFlagMultiNozzle = 0x200000;

// The marker value of a task made by the engine.
constexpr int32_t kEngineTaskMarker = 1193046;  // 0x123456

// The longest task and user name, in bytes, and the longest material name:
// each field keeps room for its terminating zero and one spare byte.
constexpr size_t kMaxTaskNameBytes = 62;
constexpr size_t kMaxMatNameBytes = 23;

// The filament diameter the flow factors are scaled to, mm: a "Mat Dia" that
// is no diameter (0 would mean infinite flow) takes it.
constexpr double kNominalMatDia = 1.7;

// The printer model code of a configuration that names none, and the nozzle
// ID text of a task bound to no nozzle.
constexpr int32_t kDefaultPrinterModel = 10110;
inline constexpr const char* kDefaultNozzleID = "520000";

// The task flag word of the tree (the bits are in PathPlan/TaskInfo.h).
int GetTaskFlags(CParamTree& tree);

// Selects the first entry of the "Mat Name" list equal to the name; false
// when the list is missing, empty or has no such entry.
bool SelectMaterialByName(CParamTree& tree, const std::string& strName);
// Selects the "Mat Name" entry at the first position of "Mat ID"'s integers
// that holds the ID; false when either item is missing or none holds it.
bool SelectMaterialByID(CParamTree& tree, int nID);

// "Mat Dia" of the selected material, or kNominalMatDia (reported) when it
// is not a finite diameter above 0.
double ReadMatDia(CParamTree& tree);
// Extrusion per mm of path per mm² of line cross-section at the nominal
// diameter: 10 x (1.7 / "Mat Dia")².
double FilamentFactor(CParamTree& tree);

// The text cut to at most nMaxBytes bytes, never inside a UTF-8 sequence.
std::string CutUtf8(const std::string& strText, size_t nMaxBytes);

// Fills a task information header that holds no material records yet.
// kTaskHeaderRefused when an extruder's material name is not in "Mat Name"
// (the records added before stay) or "E1 Dia" names no nozzle diameter.
int FillTaskInfo(TaskInfo& info, const std::string& strTaskName, const std::string& strUserName,
                 CParamTree& tree);
// Fills the print parameter block from the header's material records
// (everything but the height base, which the scan layers set).
// kTaskHeaderRefused when a record's material ID is not in "Mat ID".
int FillPrintParams(PrintParams& params, const TaskInfo& info, CParamTree& tree);
// The printer record of the engine's time estimates: a printer of the
// configuration's model and build area with the printable height of the
// studio's simulation. Always 0.
int FillPrintConfig(HVPrint& config, CParamTree& tree);
