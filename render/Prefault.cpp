#include "render/Prefault.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

namespace
{
// Below this the faults cost less than starting the threads.
constexpr size_t kMinPrefaultBytes = size_t(32) << 20;
// Beyond this many threads the kernel's page allocation stops scaling.
constexpr unsigned kMaxPrefaultThreads = 8;
constexpr size_t kPageBytes = 4096;

bool IsInstrumented()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}
}  // namespace

void PrefaultPages(void* pStorage, size_t nBytes)
{
    // Sanitizers may guard reserved storage; the faults are only slower.
    if (nBytes < kMinPrefaultBytes || IsInstrumented())
        return;
    unsigned char* const p = static_cast<unsigned char*>(pStorage);
    const unsigned nThreads =
        std::clamp(std::thread::hardware_concurrency(), 1u, kMaxPrefaultThreads);
    const auto touch = [p, nBytes, nThreads](unsigned k)
    {
        const size_t nEnd = nBytes * (k + 1) / nThreads;
        for (size_t i = nBytes * k / nThreads; i < nEnd; i += kPageBytes)
            p[i] = 0;
    };
    std::vector<std::thread> helpers;
    unsigned k = 1;
    for (; k < nThreads; ++k)
    {
        try
        {
            helpers.emplace_back(touch, k);
        }
        catch (const std::system_error&)
        {
            break;
        }
    }
    // This thread touches its own share and whatever the helpers did not get.
    touch(0);
    for (unsigned j = k; j < nThreads; ++j)
        touch(j);
    for (std::thread& helper : helpers)
        helper.join();
}
