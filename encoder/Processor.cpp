// SPDX-License-Identifier: GPL-3.0-or-later
#include "encoder/Processor.h"

#include <atomic>

namespace processor {

namespace {

// Tells which instruction levels can run here and keeps the process-wide ceiling that Widest tests
// beside Has; it excludes nothing until LimitTo lowers it.
std::atomic<Level> ceiling{Level::avx512};

}

bool Has(Level level)
{
    switch (level) {
    case Level::portable:
        return true;
#if defined(__x86_64__)
    case Level::avx2:
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    case Level::avx512:
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f");
#endif
    // Off x86-64, avx2 and avx512 land here too.
    default:
        return false;
    }
}

void LimitTo(Level level)
{
    ceiling.store(level, std::memory_order_relaxed);
}

Level Ceiling()
{
    return ceiling.load(std::memory_order_relaxed);
}

}
