// SPDX-License-Identifier: GPL-3.0-or-later
#include "monitor/SampleRing.h"

#include <algorithm>
#include <bit>

// Passes samples from one writing thread to one reading thread without a lock. Capacity is rounded
// up to a power of two, so a mask can wrap the ever-growing counters: 5 becomes 8, mask 7.
SampleRing::SampleRing(std::size_t capacity) : buffer(std::bit_ceil(std::max<std::size_t>(capacity, 2))), mask(buffer.size() - 1)
{
}

std::size_t SampleRing::Write(std::span<const float> samples)
{
    const std::size_t head = written.load(std::memory_order_relaxed);
    const std::size_t tail = taken.load(std::memory_order_acquire);
    // What doesn't fit is left out, and the returned count tells the caller.
    const std::size_t count = std::min(samples.size(), buffer.size() - (head - tail));
    for (std::size_t n = 0; n < count; ++n)
        buffer[(head + n) & mask] = samples[n];
    // Released after the copy, so a reader that sees the new count sees the samples too.
    written.store(head + count, std::memory_order_release);
    return count;
}

std::size_t SampleRing::Read(std::span<float> out)
{
    const std::size_t tail = taken.load(std::memory_order_relaxed);
    const std::size_t head = written.load(std::memory_order_acquire);
    const std::size_t count = std::min(out.size(), head - tail);
    for (std::size_t n = 0; n < count; ++n)
        out[n] = buffer[(tail + n) & mask];
    taken.store(tail + count, std::memory_order_release);
    return count;
}
