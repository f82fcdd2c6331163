#include "tests/comm/alloc_probe.h"

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define HV_ALLOCATION_HOOKS 1
// The sanitizer runtimes' hook interface (GCC ships no header for it).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*,
                                                                             size_t),
                                                         void (*free_hook)(const volatile void*));
#endif

namespace
{

thread_local bool t_bArmed = false;
thread_local size_t t_nLargest = 0;

#ifdef HV_ALLOCATION_HOOKS
void OnMalloc(const volatile void*, size_t nSize)
{
    if (t_bArmed && nSize > t_nLargest)
        t_nLargest = nSize;
}

void OnFree(const volatile void*) {}

// Installed while the program starts, before any thread: the runtime asks so.
const bool g_bHooks = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;

bool InstallHooks()
{
    return g_bHooks;
}
#else
bool InstallHooks()
{
    return false;
}
#endif

}  // namespace

AllocationProbe::AllocationProbe()
{
    t_nLargest = 0;
    t_bArmed = true;
}

AllocationProbe::~AllocationProbe()
{
    t_bArmed = false;
}

bool AllocationProbe::Available()
{
    return InstallHooks();
}

size_t AllocationProbe::Largest() const
{
    return t_nLargest;
}
