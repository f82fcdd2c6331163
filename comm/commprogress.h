#pragma once

// Where a long printer operation reports its progress text: a text that its
// owner shows from another thread, and the lock that guards it. The owner
// keeps both; the operation only sets the text, always under the lock.

#include <mutex>
#include <string>

class ProgressText
{
public:
    ProgressText(std::string& strText, std::mutex& lock) : m_strText(strText), m_Lock(lock) {}
    virtual ~ProgressText() = default;
    ProgressText(const ProgressText&) = delete;
    ProgressText& operator=(const ProgressText&) = delete;

    virtual void Set(const std::string& strText)
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_strText = strText;
    }
    std::string Get() const
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        return m_strText;
    }

private:
    std::string& m_strText;
    std::mutex& m_Lock;
};
