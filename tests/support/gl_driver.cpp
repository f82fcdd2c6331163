/*
 * Pins the first of three Mesa software driver paths that loads, once per process, and carries on
 * silently when none of them does.
 */
#include "tests/support/gl_driver.h"

#include <dlfcn.h>

#include <initializer_list>

void KeepGLDriverLoaded()
{
    static bool s_bDone = false;
    if (s_bDone)
        return;
    s_bDone = true;
    for (const char* szPath : {"/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so",
                               "/usr/lib64/dri/swrast_dri.so", "/usr/lib/dri/swrast_dri.so"})
    {
        if (dlopen(szPath, RTLD_NOW | RTLD_NODELETE))
            break;
    }
}
