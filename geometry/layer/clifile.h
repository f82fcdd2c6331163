#pragma once

// Layer files in the Common Layer Interface (CLI) 2.0 layout, written only:
// every layer of a stack with every non-empty contour, in text or in binary
// form. Heights and coordinates are written in mm; a closed contour keeps
// its repeated closing point; the direction field is the contour's
// m_nDirection (-1 open, 0 outer, 1 inner) as it stands.
//
// The file is written through a temporary file beside it, so a failed save
// leaves an existing file whole.

#include <string>

#include "geometry/path.h"

// Results of the CLI writers.
constexpr int kCliSaved = 0;
// The file could not be created, written or closed.
constexpr int kCliWriteFailed = -1;

// Text form: keyword lines with LF line ends.
int SaveCLIAscii(const std::u16string& strPath, const CLayers& layers);
// Binary form: the text header, then little-endian records (127 a layer,
// 130 a polyline, in the long form of the CLI commands).
int SaveCLIBinary(const std::u16string& strPath, const CLayers& layers);
