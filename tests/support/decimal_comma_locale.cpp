/*
 * Compiles a German locale into a temporary folder, then makes it the C locale and the global C++
 * locale, in that order. A failed step leaves the object inactive with the C locale in place or
 * untouched. The destructor acts only on an active object and sets the classic locale, not the one
 * found at construction.
 */
#include "tests/support/decimal_comma_locale.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <locale>
#include <mutex>
#include <string>

namespace
{
constexpr const char* kLocaleName = "de_DE.UTF-8";

// Builds the locale once and points glibc at it through LOCPATH.
bool PrepareLocale()
{
    static std::once_flag once;
    static bool bReady = false;
    std::call_once(once,
                   []
                   {
                       char szTemplate[] = "/tmp/hv-locale-XXXXXX";
                       const char* szDir = mkdtemp(szTemplate);
                       if (!szDir)
                           return;
                       const std::string strDir = szDir;
                       const std::string strCommand = "localedef -i de_DE -f UTF-8 '" + strDir +
                                                      "/" + kLocaleName + "' >/dev/null 2>&1";
                       // localedef exits 1 for mere warnings; the check below decides.
                       (void)std::system(strCommand.c_str());
                       // Has to come before setlocale(), which searches this folder. bReady says
                       // only that the folder exists; whether the locale was compiled shows when
                       // setlocale() tries to load it.
                       setenv("LOCPATH", strDir.c_str(), 1);
                       bReady = true;
                   });
    return bReady;
}
}  // namespace

ScopedDecimalCommaLocale::ScopedDecimalCommaLocale()
{
    if (!PrepareLocale())
        return;
    if (!std::setlocale(LC_ALL, kLocaleName))
        return;
    const lconv* conv = std::localeconv();
    if (!conv || std::strcmp(conv->decimal_point, ",") != 0)
    {
        std::setlocale(LC_ALL, "C");
        return;
    }
    try
    {
        // std::locale throws for a name it cannot load, so the C locale already switched has to be
        // put back.
        std::locale::global(std::locale(kLocaleName));
    }
    catch (...)
    {
        std::setlocale(LC_ALL, "C");
        return;
    }
    m_bActive = true;
}

ScopedDecimalCommaLocale::~ScopedDecimalCommaLocale()
{
    if (!m_bActive)
        return;
    std::locale::global(std::locale::classic());
    std::setlocale(LC_ALL, "C");
}
