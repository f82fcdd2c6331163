/*
 * Follows an assertion report from the macros to the handler that takes it: the expression, file
 * and line passed on, the default output on standard error, and the AssertRecorder that replaces
 * the handler while it lives. The last test checks the decimal comma helper that other tests rely
 * on.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <thread>
#include <vector>

#include "foundation/assertreport.h"
#include "tests/support/assert_recorder.h"
#include "tests/support/decimal_comma_locale.h"

TEST(AssertReport, MacroPassesExpressionFileAndLineAndGoesOn)
{
    AssertRecorder recorder;
    int nAfter = 0;
    // The macro must stay on the very next line; a line put between them breaks the comparison
    // below.
    const int nLine = __LINE__ + 1;
    HV_ASSERT(nAfter == 1);
    nAfter = 2;  // the report does not stop the caller
    HV_ASSERT(nAfter == 2);

    const auto reports = recorder.Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].strExpr, "nAfter == 1");
    EXPECT_EQ(reports[0].strFile, "tests/foundation/assertreport_test.cpp");
    EXPECT_EQ(reports[0].nLine, nLine);
    EXPECT_EQ(nAfter, 2);
}

TEST(AssertReport, FixedSourceAndLine)
{
    AssertRecorder recorder;
    const void* item = nullptr;
    // The expression is reported as written, so renaming the variable changes the expected "item".
    HV_ASSERT_AT(item, "Tools\\dllog.cpp", 308);
    const auto reports = recorder.Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].strExpr, "item");
    EXPECT_EQ(reports[0].strFile, "Tools\\dllog.cpp");
    EXPECT_EQ(reports[0].nLine, 308);
}

TEST(AssertReport, DefaultHandlerPrintsOneLineOnStandardError)
{
    // No recorder may be alive here, as it would take the report and leave standard error empty.
    testing::internal::CaptureStderr();
    HvReportAssertion("a < b", "foundation/x.cpp", 12);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Assertion failed: a < b, file foundation/x.cpp, line 12\n");
}

TEST(AssertReport, RecorderRestoresThePreviousHandlerAndCollectsFromThreads)
{
    AssertRecorder outer;
    {
        AssertRecorder inner;
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i)
            threads.emplace_back(
                []
                {
                    for (int k = 0; k < 100; ++k)
                        HvReportAssertion("threaded", "t", k);
                });
        for (auto& thread : threads)
            thread.join();
        // Four threads with 100 reports each; a lost one would show as less than 400.
        EXPECT_EQ(inner.Count("threaded"), 400);
    }
    HvReportAssertion("after", "t", 1);
    // A total of 1 also shows that the 400 inner reports did not reach the outer recorder.
    EXPECT_EQ(outer.Total(), 1);
    EXPECT_EQ(outer.Count("after"), 1);
}

TEST(TestSupport, DecimalCommaLocaleChangesTheCLibrary)
{
    HV_USE_DECIMAL_COMMA_LOCALE(locale);
    char szText[32];
    std::snprintf(szText, sizeof szText, "%.1f", 2.5);
    EXPECT_STREQ(szText, "2,5");
}
