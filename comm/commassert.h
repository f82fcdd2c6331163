#pragma once

// Broken invariants of the device layer are reported with the expression as
// the companion has always named it, which stays stable when the code
// around it is reformatted.

#include "foundation/assertreport.h"

#define COMM_ASSERT(cond, text) ((cond) ? (void)0 : HvReportAssertion(text, __FILE__, __LINE__))
