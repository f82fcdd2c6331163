#pragma once

// Assertion reports of the geometry beyond HV_ASSERT.

#include <cstdio>

#include "foundation/assertreport.h"

// A broken invariant that comes with an explanation: the message goes to
// standard error as one line, the condition through the assertion report.
#define HV_ASSERT_MSG(cond, msg)                                       \
    ((cond) ? (void)0                                                  \
            : (std::fprintf(stderr, "%s\n", msg), std::fflush(stderr), \
               HvReportAssertion(#cond, __FILE__, __LINE__)))

// A broken invariant reported under a fixed text rather than the condition
// as written: a report keeps the text by which it is known (handlers and
// tests match it) where the code words the condition differently.
#define HV_ASSERT_TEXT(cond, text) ((cond) ? (void)0 : HvReportAssertion(text, __FILE__, __LINE__))
