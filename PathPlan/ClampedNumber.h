#pragma once

// The number form of machine text that only the printer's raw command lines
// use. Decimal numbers of G-code words and raw commands are read with
// ParseClampedFloat and ParseIntPrefix (foundation/numtext.h).

#include <cstdint>
#include <string_view>

// Reads hexadecimal digits 0-9 and A-F (upper case only, as the printers
// write register values) up to the first other character; more than eight
// digits saturate at 0xFFFFFFFF.
uint32_t ParseClampedHex(std::string_view text);
