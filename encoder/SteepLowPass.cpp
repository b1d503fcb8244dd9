// SPDX-License-Identifier: GPL-3.0-or-later
#include "encoder/SteepLowPass.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "StreamFormat.h"
#include "dsp/Equiripple.h"
#include "dsp/basic_FIR.h"
#include "encoder/FramePair.h"
#include "encoder/SharedLowPass.h"

namespace {

// Designs one set of low-pass taps per process and runs two channels through them in place. Design
// computes the taps, TheDesign keeps them for every filter, and the constructor turns them into
// the spectrum that Filter hands to the transform. Filter works piece by piece in windows that
// begin with each channel's previous input, so calls must follow the stream's order. A piece whose
// peak is too large for the transform is computed again by FilterDirect from the same window.
double RadiansPerSample(double hz)
{
    return 2.0 * std::numbers::pi * hz / stream::sampleRate;
}

double Amplitude(double db)
{
    return std::pow(10.0, db / 20.0);
}

// Below this magnitude of the 16.5 kHz filter's response its stopband is
// deep enough that the design need not follow it down.
constexpr double deepestWeight = 0.01;

}

EquirippleFilter SteepLowPass::Design()
{
    const basic_FIR<double> streamLowPass(Low_pass{SharedLowPass::cutoff, stream::sampleRate, SharedLowPass::points},
                                          1.0);
    const std::vector<double>& h = streamLowPass.coefficients;
    const int centre = static_cast<int>(h.size() / 2);
    // The 16.5 kHz filter's zero-phase response.
    const auto streamResponse = [&](double omega) {
        double sum = h[centre];
        // Symmetric taps pair off into cosines, so the response is real. This needs an odd number
        // of taps, with h[2 · centre] the last one.
        for (int k = 1; k <= centre; ++k)
            sum += 2.0 * h[centre + k] * std::cos(k * omega);
        return sum;
    };
    // 0.05 dB gives 10^0.0025 − 1 ≈ 0.0058 as the allowed passband error.
    const double ripple = Amplitude(SteepLowPass::rippleDb) - 1.0;
    const double stop = Amplitude(-SteepLowPass::stopDb);
    const double farStop = Amplitude(-SteepLowPass::farStopDb);
    const double farStopOmega = RadiansPerSample(SteepLowPass::farStopEdge);
    // The target 1/R with weight R/ripple makes the weighted error (H·R − 1)/ripple, so it is the
    // product of both filters that is held near 1.
    const EquirippleBand bands[] = {
        {0.0, RadiansPerSample(SteepLowPass::passEdge), [&](double w) { return 1.0 / streamResponse(w); },
         [&](double w) { return streamResponse(w) / ripple; }},
        {RadiansPerSample(SteepLowPass::stopEdge), std::numbers::pi, [](double) { return 0.0; },
         [&](double w) {
             // The floor keeps the weight above zero where the response crosses zero.
             return std::max(std::fabs(streamResponse(w)), deepestWeight) / (w < farStopOmega ? stop : farStop);
         }},
    };
    return DesignEquiripple(SteepLowPass::taps, bands);
}

namespace {

const std::array<double, SteepLowPass::taps>& TheDesign()
{
    // Initialised by the first caller while concurrent ones wait; it lives until the process ends,
    // so the reference member stays valid.
    static const std::array<double, SteepLowPass::taps> design = [] {
        const EquirippleFilter filter = SteepLowPass::Design();
        std::array<double, SteepLowPass::taps> coefficients;
        std::copy(filter.coefficients.begin(), filter.coefficients.end(), coefficients.begin());
        return coefficients;
    }();
    return design;
}

}

SteepLowPass::SteepLowPass(const overlap_save::PairedVariant& variant)
    : coefficients(TheDesign()),
      variant(variant),
      pieceFrames(overlap_save::PairedHopFrames(variant.lanes, taps))
{
    variant.prepare(coefficients.data(), taps, spectrum, work);
}

void SteepLowPass::Filter(double* left, double* right, int frames)
{
    double* const outs[2] = {left, right};
    for (int first = 0; first < frames; first += pieceFrames) {
        const int count = std::min(pieceFrames, frames - first);
        // The input is saved first because the output overwrites it in place.
        for (int c = 0; c < 2; ++c)
            std::memcpy(windows[c].data() + history, outs[c] + first, sizeof(double) * count);
        const double peak = variant.run(windows[0].data(), windows[1].data(), spectrum, count, left + first,
                                        right + first, work);
        // Written as a negation so that a NaN peak also takes the direct path.
        if (!(peak <= overlap_save::fftInputLimit)) {
            for (int c = 0; c < 2; ++c)
                FilterDirect(windows[c].data(), count, outs[c] + first);
        }
        // The regions overlap when count is below history: after 100 frames, samples 100 … 459
        // move to 0 … 359.
        for (auto& window : windows)
            std::memmove(window.data(), window.data() + count, sizeof(double) * history);
    }
}

// out[k] = Σ h[j] · window[k + j], the sums folded as the filter is
// symmetric, two outputs side by side.
void SteepLowPass::FilterDirect(const double* window, int frames, double* out) const
{
    const auto output = [&](int k, auto lanes) {
        using Lanes = decltype(lanes);
        const double* span = window + k;
        const auto at = [span](int j) {
            Lanes x;
            std::memcpy(&x, span + j, sizeof x);
            return x;
        };
        Lanes sum = coefficients[centre] * at(centre);
        for (int j = 0; j < centre; ++j)
            sum += coefficients[j] * (at(j) + at(taps - 1 - j));
        std::memcpy(out + k, &sum, sizeof sum);
    };
    using Single = double __attribute__((vector_size(8)));
    int k = 0;
    // Five frames run as pairs at 0 and 2, then a single at 4; a pair there would write past the
    // end.
    for (; k + 2 <= frames; k += 2)
        output(k, FramePair{});
    if (k < frames)
        output(k, Single{});
}
