#pragma once

// A broken invariant that comes with an explanation: the message goes to
// standard error as one line, the condition through the assertion report.

#include <cstdio>

#include "foundation/assertreport.h"

#define HV_ASSERT_MSG(cond, msg)                                       \
    ((cond) ? (void)0                                                  \
            : (std::fprintf(stderr, "%s\n", msg), std::fflush(stderr), \
               HvReportAssertion(#cond, __FILE__, __LINE__)))
