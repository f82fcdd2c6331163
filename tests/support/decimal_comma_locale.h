#pragma once

// Switches the C library's locale and the global C++ locale to one whose
// decimal separator is a comma, for as long as the object lives. The locale is
// compiled once per process with localedef into a temporary folder, so the
// test does not depend on the locales the machine happens to have.
class ScopedDecimalCommaLocale
{
public:
    ScopedDecimalCommaLocale();
    ~ScopedDecimalCommaLocale();
    ScopedDecimalCommaLocale(const ScopedDecimalCommaLocale&) = delete;
    ScopedDecimalCommaLocale& operator=(const ScopedDecimalCommaLocale&) = delete;

    // False when no such locale could be made here; the caller should skip.
    bool IsActive() const { return m_bActive; }

private:
    bool m_bActive = false;
};

// Use at the top of a test: skips it where the locale cannot be made.
#define HV_USE_DECIMAL_COMMA_LOCALE(var) \
    ScopedDecimalCommaLocale var;        \
    if (!var.IsActive())                 \
    GTEST_SKIP() << "no decimal-comma locale (localedef and the locales package)"
