#pragma once

// The nozzle diameter a configuration names in text ("E1 Dia", "E2 Dia"):
// the choices read "0.4mm", and a hand-edited file may hold "0.4". The task
// header, the print-set match and everything else that needs the diameter as
// a number read it here, so that they agree on what a text means.

#include <string_view>

// The diameters a nozzle text may name, in mm. Outside them the text names no
// nozzle of any printer: a typo, a diameter in micrometres, a negative value.
constexpr double kMinNozzleDia = 0.001;
constexpr double kMaxNozzleDia = 10.0;

// Reads a nozzle text: a decimal number (point as decimal separator in every
// locale) followed by an optional "mm", blanks allowed around either. True
// with the diameter in mm when the whole text is such a number within
// [kMinNozzleDia, kMaxNozzleDia]; false, with dDiameter untouched, for a text
// without a number, with anything else after it, or a diameter outside.
bool ParseNozzleText(std::string_view strText, double& dDiameter);
