#pragma once

// Texts of the printer record's fixed fields, for the lists the window and
// the studio read.

#include <QString>
#include <cstddef>

#include "PathPlan/HVPrint.h"

// A Latin-1 field up to its first zero byte, never beyond nField bytes.
QString FixedLatin1(const char* sz, size_t nField);
// The name the user gave the printer (16 UTF-16 units at most).
QString PrinterName(const PrinterInfo& info);
