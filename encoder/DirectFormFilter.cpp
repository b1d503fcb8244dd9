// SPDX-License-Identifier: GPL-3.0-or-later
#include "encoder/DirectFormFilter.h"

#include <cassert>

#include "encoder/DirectFormKernel.h"

namespace direct_form {

using namespace kernel;

void FoldCoefficients(const double* coefficients, double* folded)
{
    for (int j = 0; j < foldedTaps; ++j) {
        assert(coefficients[j] == coefficients[taps - 1 - j]);
        folded[j] = (j == centre ? 0.5 : 1.0) * coefficients[j];
    }
}

// Five sums of two outputs each keep the two add pipes of current x86 cores
// busy without running out of the sixteen SSE registers; single outputs
// take the rest.
void Portable(const double* window, const double* folded, int frames, double* out)
{
    FilterAll<Vec2, 5, false>(window, folded, frames, out);
}

#if defined(__x86_64__)
// Six sums of four outputs each: enough independent chains to cover most
// of the multiply-add latency, with the window vectors of both ends in the
// rest of the sixteen registers.
__attribute__((target("avx2,fma"))) void Avx2(const double* window, const double* folded, int frames, double* out)
{
    FilterAll<Vec4, 6, true>(window, folded, frames, out);
}

// Eight sums of eight outputs each: the multiply-add latency of two pipes
// covered, with the window vectors of both ends in the rest of the 32
// registers.
__attribute__((target("avx512f"))) void Avx512(const double* window, const double* folded, int frames, double* out)
{
    FilterAll<Vec8, 8, true>(window, folded, frames, out);
}
#endif

}
