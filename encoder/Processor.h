// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What this processor runs, for the variant lists of the signal path's
// kernels: each variant names the level of instructions it is built for,
// and the dispatchers run the widest variant of each list that the
// processor has, up to a ceiling that is normally the widest level there
// is. Every variant is built for every x86-64 processor; the tests run all
// those the processor has.
namespace processor {

enum class Level : int {
    // SSE2, which every x86-64 processor has (or the target's own vectors).
    portable,
    // AVX2 with fused multiply-adds (AMD Zen, Intel Haswell and later).
    avx2,
    // AVX-512 Foundation, with the operating system saving its registers
    // (Intel Skylake-SP, Ice Lake and later, AMD Zen 4).
    avx512,
};

// Whether this processor runs the instructions of a level.
bool Has(Level level);

// The widest level the dispatchers may choose: to measure the narrower
// variants on a processor that has the wider ones. Set it before the first
// block of the process and before any encoder exists; it stays.
void LimitTo(Level ceiling);
Level Ceiling();

// The last variant of a list, narrowest first, that this processor runs
// within the ceiling; the first one must run anywhere.
template <class Variant, int count>
const Variant& Widest(const Variant (&variants)[count])
{
    const Variant* widest = &variants[0];
    for (const Variant& variant : variants)
        if (Has(variant.level) && variant.level <= Ceiling())
            widest = &variant;
    return *widest;
}

}
