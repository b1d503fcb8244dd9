// SPDX-License-Identifier: GPL-3.0-or-later
#include "CountingAllocator.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<long> allocations{0};
std::atomic<long> failAfter{0};

// Counts the call and fails it if it is the one FailAfter chose; otherwise
// allocates (aligned: an aligned operator new is only called for alignments
// beyond malloc's).
void* Allocate(std::size_t size, std::size_t alignment)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (failAfter.load(std::memory_order_relaxed) > 0 && failAfter.fetch_sub(1) == 1)
        throw std::bad_alloc();
    size = size ? size : 1;
    // aligned_alloc takes whole multiples of the alignment.
    void* p = alignment ? std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment)
                        : std::malloc(size);
    if (!p)
        throw std::bad_alloc();
    return p;
}

}  // namespace

namespace counting_allocator {

long Allocations()
{
    return allocations.load();
}

void FailAfter(long count)
{
    failAfter.store(count);
}

}  // namespace counting_allocator

void* operator new(std::size_t size) { return Allocate(size, 0); }
void* operator new[](std::size_t size) { return Allocate(size, 0); }
void* operator new(std::size_t size, std::align_val_t alignment) { return Allocate(size, static_cast<std::size_t>(alignment)); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return Allocate(size, static_cast<std::size_t>(alignment)); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
