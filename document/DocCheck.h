#pragma once

// The document's invariant checks, reported with the text the rest of the
// studio knows them by rather than with the expression as written here.

#include "foundation/assertreport.h"

// True when the condition holds; otherwise reports szText and gives false.
#define DOC_CHECK(cond, szText) \
    ((cond) ? true : (HvReportAssertion(szText, __FILE__, __LINE__), false))
