#pragma once

// The fixed tables of the printer models: the family of each type code
// (behaviour that differs between models is keyed on the family), the
// family's preset XY position, its nozzle sizes, whether it has a front-door
// sensor, the probe offsets and level start offsets, and the model
// identifier of a type code.

#include <string>
#include <vector>

// Family codes that behaviour is keyed on.
constexpr int kFamily10102 = 10102;
constexpr int kFamily10105 = 10105;
constexpr int kFamily10110 = 10110;
constexpr int kFamily10111 = 10111;
constexpr int kFamily10112 = 10112;
constexpr int kFamily10113 = 10113;
constexpr int kFamily10114 = 10114;
constexpr int kFamily10115 = 10115;
constexpr int kFamily10116 = 10116;
constexpr int kFamily10118 = 10118;

// The family of a type code; 0 for a code the table lacks.
int PrinterFamilyOf(int nTypeCode);
// The family's preset XY position; false for a family without one (the
// caller then uses the platform origin plus 30 mm).
bool FamilyPresetXY(int nFamily, double& x, double& y);
std::vector<double> FamilyNozzleSizes(int nFamily);
bool FamilyHasDoorSensor(int nFamily);
// Families whose levelling probe sits at (-50, -33) mm from the nozzle.
bool FamilyHasProbeOffset(int nFamily);
// The distance below the nozzle height at which levelling starts, mm.
double FamilyLevelStartOffset(int nFamily);
// The model identifier of a type code ("ERROR" for one the table lacks),
// from the default or the alternate set.
std::string GetPrinterTypeName(int nTypeCode, bool bAlternate);
