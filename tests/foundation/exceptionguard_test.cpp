/*
 * Checks a wrapper that hands back a callable's bool and turns an exception escaping from it into
 * one assert report and false. An AssertRecorder is in place during each call to count the
 * reports.
 */
#include "foundation/exceptionguard.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "tests/support/assert_recorder.h"

namespace
{
// The first text is joined to an exception's what() with ": "; the second is used whole when the
// thrown object, such as the int 7, has no what(). File and line reach the report unchanged.
const ExceptionReport kReport{"library: union", "library: union failed", "lib/union.cpp", 42};
}

TEST(ExceptionGuard, ResultPassesThroughWithoutReport)
{
    AssertRecorder recorder;
    EXPECT_TRUE(CallReportingExceptions(kReport, [] { return true; }));
    EXPECT_FALSE(CallReportingExceptions(kReport, [] { return false; }));
    EXPECT_EQ(recorder.Total(), 0);
}

TEST(ExceptionGuard, ExceptionsBecomeOneReportAndFalse)
{
    struct Case
    {
        void (*pThrow)();
        const char* szExpected;
    };
    const Case cases[] = {
        {[] { throw std::runtime_error("Coordinate outside allowed range"); },
         "library: union: Coordinate outside allowed range"},
        {[] { throw std::bad_alloc(); }, "library: union: std::bad_alloc"},
        {[] { throw 7; }, "library: union failed"},
    };
    for (const Case& c : cases)
    {
        AssertRecorder recorder;
        bool bCalled = false;
        EXPECT_FALSE(CallReportingExceptions(kReport,
                                             [&]
                                             {
                                                 bCalled = true;
                                                 c.pThrow();
                                                 return true;
                                             }));
        EXPECT_TRUE(bCalled);
        // Stops here on a count of zero, since front() on an empty list is undefined.
        ASSERT_EQ(recorder.Total(), 1) << c.szExpected;
        const AssertReport report = recorder.Reports().front();
        EXPECT_EQ(report.strExpr, c.szExpected);
        EXPECT_EQ(report.strFile, "lib/union.cpp");
        EXPECT_EQ(report.nLine, 42);
    }
}
