// main() of every test program: one Qt application object per process (Qt
// types such as QLocalServer need one), the offscreen platform, numbers in
// the "C" locale as in the programs, and the sanitizer settings of the suite.
// Programs that open windows get a QGuiApplication on Qt Quick's basic
// render loop, the loop the studio runs.

#include <gtest/gtest.h>

#include <QCoreApplication>
#ifdef HV_TEST_GUI_APPLICATION
#include <QGuiApplication>
#endif
#include <clocale>
#include <cstdlib>

extern "C"
{
    // Read by the sanitizer runtimes at start-up; the environment can still
    // override each setting.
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
    const char* __tsan_default_options()
    {
        return "halt_on_error=1:second_deadlock_stack=1:suppressions=" HV_TSAN_SUPPRESSIONS;
    }
}

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    testing::InitGoogleTest(&argc, argv);
#ifdef HV_TEST_GUI_APPLICATION
    setenv("QSG_RENDER_LOOP", "basic", 1);
    QGuiApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    std::setlocale(LC_NUMERIC, "C");
    return RUN_ALL_TESTS();
}
