#pragma once

// Calls into libraries that throw, made safe for a system that throws
// nothing: the clipping library throws its own exception type, and any call
// that allocates can run out of memory. An exception becomes one assertion
// report and a failed result, and the caller goes on with an empty result.

#include <exception>
#include <string>

#include "foundation/assertreport.h"

// What the report of a caught exception says and which source it names.
struct ExceptionReport
{
    // The report's text: this, ": " and the exception's message.
    const char* szContext;
    // The whole text for an exception that is not a std::exception.
    const char* szUnknown;
    const char* szFile;
    int nLine;
};

// What fn() returns (a bool); an exception out of it gives the report and
// false.
template <typename Fn>
bool CallReportingExceptions(const ExceptionReport& report, Fn&& fn)
{
    std::string strExpr;
    try
    {
        return fn();
    }
    catch (const std::exception& e)
    {
        strExpr = std::string(report.szContext) + ": " + e.what();
    }
    catch (...)
    {
        strExpr = report.szUnknown;
    }
    HvReportAssertion(strExpr.c_str(), report.szFile, report.nLine);
    return false;
}
