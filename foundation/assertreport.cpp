/*
 * Keeps one process-wide handler behind a mutex; a report copies it under the lock, then runs the
 * copy, or prints when it is empty.
 */
#include "foundation/assertreport.h"

#include <cstdio>
#include <mutex>

namespace
{
std::mutex& HandlerMutex()
{
    static std::mutex mutex;
    return mutex;
}

AssertHandler& CurrentHandler()
{
    // Built on first use, so a report raised during another file's static initialization finds it
    // ready.
    static AssertHandler handler;
    return handler;
}
}  // namespace

void HvPrintAssertReport(const AssertReport& report)
{
    std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", report.strExpr.c_str(),
                 report.strFile.c_str(), report.nLine);
    std::fflush(stderr);
}

void HvReportAssertion(const char* szExpr, const char* szFile, int nLine)
{
    // A std::string must not be built from null, so null becomes empty text.
    AssertReport report{szExpr ? szExpr : "", szFile ? szFile : "", nLine};
    AssertHandler handler;
    {
        // The handler is called outside the lock: it may show a dialog or
        // raise a report of its own.
        std::lock_guard<std::mutex> lock(HandlerMutex());
        // The copy stays callable if another thread replaces the handler meanwhile.
        handler = CurrentHandler();
    }
    if (handler)
        handler(report);
    else
        HvPrintAssertReport(report);
}

AssertHandler HvSetAssertHandler(AssertHandler handler)
{
    std::lock_guard<std::mutex> lock(HandlerMutex());
    // The move leaves the stored handler unspecified; the next assignment settles it before the
    // lock goes.
    AssertHandler previous = std::move(CurrentHandler());
    CurrentHandler() = std::move(handler);
    return previous;
}
