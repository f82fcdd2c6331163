#pragma once

// Builders write hundreds of megabytes into freshly reserved storage, and
// the kernel maps such memory one page fault at a time as it is first
// written, which takes longer than the writing itself. Touching the pages
// from several threads first maps them in parallel.

#include <cstddef>

// Writes one byte into every page of the storage (its content is not kept)
// from several threads; does nothing for small storage.
void PrefaultPages(void* pStorage, size_t nBytes);

// The vector's reserved storage, before the builder fills it.
template <typename Vector>
void PrefaultReserved(Vector& v)
{
    PrefaultPages(v.data() + v.size(), (v.capacity() - v.size()) * sizeof(*v.data()));
}
