// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "encoder/Processor.h"

// The low-pass in direct form: one symmetric FIR filter over one channel,
// each variant's run:
//
//   out[k] = Σ_{j < taps} h[j] · window[k + j],  k < frames
//
// window holds frames + taps − 1 samples, oldest first, so tap 0 meets the
// oldest sample of each output's span. Because h[j] equals h[taps − 1 − j],
// each output is summed folded, as
// Σ_{j < centre} h[j] · (x[j] + x[taps − 1 − j]) + h[centre] · x[centre]:
// half the multiplications of the direct form, and on processors with
// separate add and multiply pipes both kinds of pipe stay busy. Several
// consecutive outputs are summed side by side in vector registers, and the
// window samples of one tap are carried over in registers to the next tap,
// so each step loads only the two samples that enter the outermost vectors.
// The sums differ from a plain dot product in their last bits only; a NaN or
// an infinity in the window reaches the outputs whose span holds it as it
// would in the plain sum. The same samples give the same outputs in every
// channel.
// Cost: about taps + 1 additions and (taps + 1) / 2 multiplications per
// output.
//   window: frames + taps − 1 doubles
//   folded: foldedTaps doubles from FoldCoefficients
//   frames: outputs, ≥ 0
//   out: frames doubles
namespace direct_form {

constexpr int taps = 119;
constexpr int centre = (taps - 1) / 2;
constexpr int foldedTaps = centre + 1;

// The coefficients as the kernels read them, from a symmetric filter of
// taps coefficients: the first half with the centre. The centre is stored
// halved: the kernels add the centre sample to itself, which doubles it
// exactly.
void FoldCoefficients(const double* coefficients, double* folded);

// One variant of the kernel; all of them are built for every x86-64
// processor, the portable one for any target.
//   name: lower case, for the names of tests and benchmarks
//   run: the kernel
//   level: the instructions it is built for
using Kernel = void (*)(const double* window, const double* folded, int frames, double* out);
struct Variant {
    const char* name;
    Kernel run;
    processor::Level level;
};

void Portable(const double* window, const double* folded, int frames, double* out);
#if defined(__x86_64__)
void Avx2(const double* window, const double* folded, int frames, double* out);
void Avx512(const double* window, const double* folded, int frames, double* out);
#endif

// Every variant, narrowest first. The path runs the widest one the
// processor has (processor::Widest); the tests run each one the processor
// has, and the benchmark measures them. A new variant is one more line
// here.
inline constexpr Variant variants[] = {
    {"portable", Portable, processor::Level::portable},
#if defined(__x86_64__)
    {"avx2_fma", Avx2, processor::Level::avx2},
    {"avx512", Avx512, processor::Level::avx512},
#endif
};

}
