// main() of the widget tests: a QApplication on the offscreen platform with
// DejaVu Sans, numbers in the "C" locale, the log library kept off the
// console and the disk, and the translation table over empty folders.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <clocale>
#include <cstdlib>

#include "foundation/TLanguage.h"
#include "foundation/dllog.h"

extern "C"
{
    const char* __asan_default_options()
    {
        return "detect_leaks=1:strict_string_checks=1";
    }
    const char* __ubsan_default_options()
    {
        return "print_stacktrace=1:halt_on_error=1";
    }
    const char* __lsan_default_options()
    {
        return "suppressions=" HV_LSAN_SUPPRESSIONS;
    }
}

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    testing::InitGoogleTest(&argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setFont(QFont("DejaVu Sans", 9));
    dl_set_console_enable(0);
    dl_set_file_enable(0);
    QTemporaryDir shipped;
    QTemporaryDir working;
    TLanguage language(shipped.path(), working.path());
    return RUN_ALL_TESTS();
}
