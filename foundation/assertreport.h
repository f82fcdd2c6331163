#pragma once

// The one report for broken invariants. It stays active in release builds:
// the caller goes on after the report as its operation defines, so a report
// never replaces error handling, it only makes a broken invariant visible.
//
// The default handler prints one line on standard error. The GUI programs
// install a handler that asks the user whether to end or go on; tests install
// a recording handler and check which reports fired.

#include <functional>
#include <string>

struct AssertReport
{
    std::string strExpr;  // the condition as written, e.g. "item"
    std::string strFile;  // the source that raised it, relative to the project
    int nLine = 0;
};

using AssertHandler = std::function<void(const AssertReport&)>;

// Passes one report to the current handler. The file and line are explicit
// because some reports name a fixed source and line rather than the caller's.
void HvReportAssertion(const char* szExpr, const char* szFile, int nLine);

// Installs a handler for every thread and returns the previous one. An empty
// handler restores the default.
AssertHandler HvSetAssertHandler(AssertHandler handler);

// "Assertion failed: <expr>, file <file>, line <line>" on standard error.
void HvPrintAssertReport(const AssertReport& report);

#define HV_ASSERT(cond) ((cond) ? (void)0 : HvReportAssertion(#cond, __FILE__, __LINE__))
#define HV_ASSERT_AT(cond, file, line) ((cond) ? (void)0 : HvReportAssertion(#cond, file, line))
