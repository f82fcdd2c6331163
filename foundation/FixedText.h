#pragma once

// printf's "%.Nf" without the locale and several times faster than the
// general conversions: a print job formats three numbers for every path point
// of its G-code text, and every "%f" of the system's text files comes here.

// Writes dValue with nDecimals digits after the point into [pFirst, pLast):
// the exact value of the double rounded half to even, as printf writes it
// ("-0.00" for a small negative value, "nan" and "inf" as to_chars writes
// them). Returns the end of the text, or null when it does not fit.
char* FormatFixed(double dValue, int nDecimals, char* pFirst, char* pLast);
