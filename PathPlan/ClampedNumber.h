#pragma once

// Locale-independent number conversion for machine text, and float-to-integer
// truncation that saturates instead of invoking undefined behaviour.
//
// The readers accept what the C library's atof and atoi accept for decimal
// text (leading white space, a sign of either kind, an exponent for floats)
// and stop at the first character that does not belong to the number. A text
// without digits reads as 0. Values outside the target type saturate at its
// limits; "inf", "nan" and hexadecimal floats are not numbers here.

#include <cstdint>
#include <string_view>

// Reads a decimal float from the start of text; *pEnd (when given) receives
// the count of characters consumed, 0 when no number was found.
float ParseClampedFloat(std::string_view text, size_t* pEnd = nullptr);

// Reads a decimal integer like atoi, saturating at the int32 limits.
int32_t ParseClampedInt(std::string_view text);

// Reads hexadecimal digits 0-9 and A-F (upper case only) up to the first
// other character; more than eight digits saturate at 0xFFFFFFFF.
uint32_t ParseClampedHex(std::string_view text);

// Truncation toward zero that saturates at the limits of the target type; a
// NaN becomes 0.
int32_t TruncToInt32(double value);
int64_t TruncToInt64(double value);
uint32_t TruncToUint32(double value);
// The value as a float, saturated at the largest finite float (NaN stays NaN).
float ClampToFloat(double value);
