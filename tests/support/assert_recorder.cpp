/*
 * Puts a lambda in place as the assertion handler and keeps the handler it replaces for the
 * destructor. One mutex guards the list between the lambda and the readers, which get copies or
 * counts. Recorders that overlap must end in reverse order.
 */
#include "tests/support/assert_recorder.h"

#include <algorithm>

AssertRecorder::AssertRecorder()
{
    m_previous = HvSetAssertHandler(
        [this](const AssertReport& report)
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_reports.push_back(report);
        });
}

AssertRecorder::~AssertRecorder()
{
    // Runs before the members are destroyed, so the lambda is replaced while its mutex and list
    // still exist.
    HvSetAssertHandler(std::move(m_previous));
}

std::vector<AssertReport> AssertRecorder::Reports() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_reports;
}

int AssertRecorder::Count(const std::string& strExpr) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(std::count_if(m_reports.begin(), m_reports.end(),
                                          [&](const AssertReport& report)
                                          { return report.strExpr == strExpr; }));
}

int AssertRecorder::Total() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(m_reports.size());
}

void AssertRecorder::Clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_reports.clear();
}
