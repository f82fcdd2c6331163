#pragma once

// Invariant checks of the renderer that report with a fixed text (the text
// callers and tests know) and answer whether the condition held, so that
// the caller can go on or skip as its operation says.

#include "foundation/assertreport.h"

#define RENDER_CHECK(cond, szText) \
    ((cond) ? true : (HvReportAssertion(szText, __FILE__, __LINE__), false))

// Reported once per OnceReport (a member of the renderer): for checks inside
// the frame, which would otherwise report every frame.
#define RENDER_CHECK_ONCE(once, cond, szText) \
    ((cond) ? true : ((once).Raise(szText, __FILE__, __LINE__), false))
