#pragma once

// The largest single allocation a piece of code makes on the calling
// thread, seen through the sanitizer's allocator hooks while a probe is
// armed there. Builds without a sanitizer have no hooks: Available() is
// false and Largest() stays 0.

#include <cstddef>

class AllocationProbe
{
public:
    AllocationProbe();
    ~AllocationProbe();
    AllocationProbe(const AllocationProbe&) = delete;
    AllocationProbe& operator=(const AllocationProbe&) = delete;

    static bool Available();
    size_t Largest() const;
};
