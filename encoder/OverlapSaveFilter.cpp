// SPDX-License-Identifier: GPL-3.0-or-later
#include "encoder/OverlapSaveFilter.h"

#include "encoder/OverlapSaveKernel.h"


namespace overlap_save {

using namespace kernel;

// Binds the shared convolution templates to vectors of two, four and eight doubles, giving plain
// functions whose addresses fill the tables variants and pairedVariants. For each width a prepare
// function fills a Spectrum, which the run function of the same width then reads with a Workspace
// as scratch. The layout of a Spectrum depends on the width, so one made by another width's
// prepare gives wrong output.
void PreparePortable(const double* coefficients, Spectrum& spectrum, Workspace& work)
{
    PrepareFor<Vec2>(coefficients, spectrum, work);
}

void Portable(const double* window, const Spectrum& spectrum, int frames, double* out, Workspace& work)
{
    RunFor<Vec2>(window, spectrum, frames, out, work);
}

// Here the filter length is an argument, 1 … 512 for two lanes; 101 taps leave 512 − 100 = 412
// frames a run.
void PreparePairedPortable(const double* coefficients, int filterTaps, Spectrum& spectrum, Workspace& work)
{
    PreparePairedFor<Vec2>(coefficients, filterTaps, spectrum, work);
}

// The returned peak lets a caller compare both windows with fftInputLimit after the run, without a
// pass of its own.
double PairedPortable(const double* left, const double* right, const Spectrum& spectrum, int frames,
                      double* outLeft, double* outRight, Workspace& work)
{
    return RunPairedFor<Vec2>(left, right, spectrum, frames, outLeft, outRight, work);
}

#if defined(__x86_64__)
// The target attribute allows these instructions in this function alone, so the processor must
// have both AVX2 and FMA before it is called.
__attribute__((target("avx2,fma"))) void PrepareAvx2(const double* coefficients, Spectrum& spectrum,
                                                     Workspace& work)
{
    PrepareFor<Vec4>(coefficients, spectrum, work);
}

// Four lanes make N = 256 · 4 = 1024, and one run yields up to two hops of the single channel.
__attribute__((target("avx2,fma"))) void Avx2(const double* window, const Spectrum& spectrum, int frames,
                                              double* out, Workspace& work)
{
    RunFor<Vec4>(window, spectrum, frames, out, work);
}

__attribute__((target("avx2,fma"))) void PreparePairedAvx2(const double* coefficients, int filterTaps,
                                                           Spectrum& spectrum, Workspace& work)
{
    PreparePairedFor<Vec4>(coefficients, filterTaps, spectrum, work);
}

__attribute__((target("avx2,fma"))) double PairedAvx2(const double* left, const double* right,
                                                      const Spectrum& spectrum, int frames, double* outLeft,
                                                      double* outRight, Workspace& work)
{
    return RunPairedFor<Vec4>(left, right, spectrum, frames, outLeft, outRight, work);
}

// Needs only the AVX-512 foundation instructions; a kernel using another subset would need it
// named here.
__attribute__((target("avx512f"))) void PrepareAvx512(const double* coefficients, Spectrum& spectrum,
                                                      Workspace& work)
{
    PrepareFor<Vec8>(coefficients, spectrum, work);
}

__attribute__((target("avx512f"))) void Avx512(const double* window, const Spectrum& spectrum, int frames,
                                               double* out, Workspace& work)
{
    RunFor<Vec8>(window, spectrum, frames, out, work);
}

__attribute__((target("avx512f"))) void PreparePairedAvx512(const double* coefficients, int filterTaps,
                                                            Spectrum& spectrum, Workspace& work)
{
    PreparePairedFor<Vec8>(coefficients, filterTaps, spectrum, work);
}

// With eight lanes N is 2048, so 101 taps allow up to 1948 frames of each channel.
__attribute__((target("avx512f"))) double PairedAvx512(const double* left, const double* right,
                                                       const Spectrum& spectrum, int frames, double* outLeft,
                                                       double* outRight, Workspace& work)
{
    return RunPairedFor<Vec8>(left, right, spectrum, frames, outLeft, outRight, work);
}
#endif

}
