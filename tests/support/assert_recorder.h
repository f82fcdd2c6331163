#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "foundation/assertreport.h"

// Records every assertion report raised while it lives, from any thread, and
// restores the previous handler when it goes.
class AssertRecorder
{
public:
    AssertRecorder();
    ~AssertRecorder();
    AssertRecorder(const AssertRecorder&) = delete;
    AssertRecorder& operator=(const AssertRecorder&) = delete;

    std::vector<AssertReport> Reports() const;
    // Number of reports whose expression text is exactly strExpr.
    int Count(const std::string& strExpr) const;
    int Total() const;
    void Clear();

private:
    mutable std::mutex m_mutex;
    std::vector<AssertReport> m_reports;
    AssertHandler m_previous;
};
