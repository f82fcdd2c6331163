#pragma once

// Numbers in text that read and write the same under every locale: a
// decimal-comma locale must not turn "20.000000" into "20,000000" or make
// "0.5" unreadable. The readers are as lenient as the C library's stream
// conversions were (blanks around the number, a leading "+"), which
// std::from_chars alone is not.

#include <cstdint>
#include <string>
#include <string_view>

// True when the whole text is one decimal integer that fits 32 bits, with
// blanks (space, tab, line ends, vertical tab, form feed) allowed around it
// and one leading "+" or "-". Otherwise false and nValue is left alone.
bool ParseWholeInt(std::string_view strText, int32_t& nValue);

// The same for a finite double in decimal notation, exponent allowed.
// Infinities, NaN and values beyond the double range do not convert.
bool ParseWholeDouble(std::string_view strText, double& dValue);

// The C library's decimal prefix conversion (strtol in base 10): leading
// blanks and a sign are skipped, the digits up to the first other character
// give the value, a text without leading digits gives 0. Values beyond 32
// bits saturate.
int32_t ParseIntPrefix(std::string_view strText);

// printf's "%d".
std::string IntToText(int64_t nValue);
// printf's "%.*f": nDecimals digits after the point.
std::string FixedToText(double dValue, int nDecimals);
// printf's "%.*g": nSignificant significant digits, trailing zeros dropped.
std::string DoubleToText(double dValue, int nSignificant);
