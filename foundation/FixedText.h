#pragma once

#include <cstdint>

// printf's "%.Nf" without the locale and several times faster than the
// general conversions: a print job formats three numbers for every path point
// of its G-code text, and every "%f" of the system's text files comes here.

// Writes dValue with nDecimals digits after the point into [pFirst, pLast):
// the exact value of the double rounded half to even, as printf writes it
// ("-0.00" for a small negative value, "nan" and "inf" as to_chars writes
// them). Returns the end of the text, or null when it does not fit.
char* FormatFixed(double dValue, int nDecimals, char* pFirst, char* pLast);

// The digits FormatFixed writes for dValue, as one integer: |dValue| x
// 10^nDecimals rounded half to even, and whether a minus sign leads them.
// False (nothing set) where FormatFixed takes the general conversion: more
// than six decimals, a scaled value beyond 64 bits, NaN and infinities.
bool ScaleFixed(double dValue, int nDecimals, uint64_t& nScaled, bool& bNegative);
