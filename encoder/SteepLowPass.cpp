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
        for (int k = 1; k <= centre; ++k)
            sum += 2.0 * h[centre + k] * std::cos(k * omega);
        return sum;
    };
    const double ripple = Amplitude(SteepLowPass::rippleDb) - 1.0;
    const double stop = Amplitude(-SteepLowPass::stopDb);
    const double farStop = Amplitude(-SteepLowPass::farStopDb);
    const double farStopOmega = RadiansPerSample(SteepLowPass::farStopEdge);
    const EquirippleBand bands[] = {
        {0.0, RadiansPerSample(SteepLowPass::passEdge), [&](double w) { return 1.0 / streamResponse(w); },
         [&](double w) { return streamResponse(w) / ripple; }},
        {RadiansPerSample(SteepLowPass::stopEdge), std::numbers::pi, [](double) { return 0.0; },
         [&](double w) {
             return std::max(std::fabs(streamResponse(w)), deepestWeight) / (w < farStopOmega ? stop : farStop);
         }},
    };
    return DesignEquiripple(SteepLowPass::taps, bands);
}

namespace {

const std::array<double, SteepLowPass::taps>& TheDesign()
{
    static const std::array<double, SteepLowPass::taps> design = [] {
        const EquirippleFilter filter = SteepLowPass::Design();
        std::array<double, SteepLowPass::taps> coefficients;
        std::copy(filter.coefficients.begin(), filter.coefficients.end(), coefficients.begin());
        return coefficients;
    }();
    return design;
}

// The 16.5 kHz filter times the path's gain, then the design: one filter.
const std::array<double, SteepLowPass::combinedTaps>& TheCombination()
{
    static const std::array<double, SteepLowPass::combinedTaps> combination = [] {
        const basic_FIR<double> streamLowPass(
            Low_pass{SharedLowPass::cutoff, stream::sampleRate, SharedLowPass::points}, 1.0);
        const std::vector<double>& h = streamLowPass.coefficients;
        const std::array<double, SteepLowPass::taps>& steep = TheDesign();
        std::array<double, SteepLowPass::combinedTaps> taps{};
        for (std::size_t i = 0; i < h.size(); ++i) {
            for (int j = 0; j < SteepLowPass::taps; ++j)
                taps[i + j] += SharedLowPass::gain * h[i] * steep[j];
        }
        // Symmetric as both are, to the last bit, as the direct form folds it.
        for (int j = 0; j < SteepLowPass::combinedTaps / 2; ++j)
            taps[SteepLowPass::combinedTaps - 1 - j] = taps[j];
        return taps;
    }();
    return combination;
}

}

SteepLowPass::SteepLowPass(const overlap_save::PairedVariant& variant, Input input)
    : coefficients(TheDesign()),
      input(input),
      variant(variant),
      applied(input == Input::bounded ? std::span<const double>(TheCombination())
                                      : std::span<const double>(coefficients)),
      history(static_cast<int>(applied.size()) - 1),
      pieceFrames(overlap_save::PairedHopFrames(variant.lanes, static_cast<int>(applied.size())))
{
    variant.prepare(applied.data(), static_cast<int>(applied.size()), spectrum, work);
}

SteepLowPass::Input SteepLowPass::CheaperInput(const overlap_save::PairedVariant& variant)
{
    // Transforms a frame of both channels: one of the combination's, or one
    // of this filter's and half of one of the 16.5 kHz filter's (which takes
    // two hops of a channel).
    const double combined = 1.0 / overlap_save::PairedHopFrames(variant.lanes, combinedTaps);
    const double apart = 1.0 / overlap_save::PairedHopFrames(variant.lanes, taps) +
                         1.0 / overlap_save::HopFrames(variant.lanes);
    return combined < apart ? Input::bounded : Input::lowPassed;
}

void SteepLowPass::Filter(const double* inLeft, const double* inRight, int frames, double* outLeft,
                          double* outRight)
{
    const double* const ins[2] = {inLeft, inRight};
    double* const outs[2] = {outLeft, outRight};
    for (int first = 0; first < frames; first += pieceFrames) {
        const int count = std::min(pieceFrames, frames - first);
        for (int c = 0; c < 2; ++c)
            std::memcpy(windows[c].data() + history, ins[c] + first, sizeof(double) * count);
        const double peak = variant.run(windows[0].data(), windows[1].data(), spectrum, count, outLeft + first,
                                        outRight + first, work);
        if (!(peak <= overlap_save::fftInputLimit)) {
            for (int c = 0; c < 2; ++c)
                FilterDirect(windows[c].data(), count, outs[c] + first);
        }
        for (auto& window : windows)
            std::memmove(window.data(), window.data() + count, sizeof(double) * history);
    }
}

// out[k] = Σ h[j] · window[k + j], the sums folded as the filter is
// symmetric, two outputs side by side.
void SteepLowPass::FilterDirect(const double* window, int frames, double* out) const
{
    const int length = static_cast<int>(applied.size());
    const int middle = (length - 1) / 2;
    const auto output = [&](int k, auto lanes) {
        using Lanes = decltype(lanes);
        const double* span = window + k;
        const auto at = [span](int j) {
            Lanes x;
            std::memcpy(&x, span + j, sizeof x);
            return x;
        };
        Lanes sum = applied[middle] * at(middle);
        for (int j = 0; j < middle; ++j)
            sum += applied[j] * (at(j) + at(length - 1 - j));
        std::memcpy(out + k, &sum, sizeof sum);
    };
    using Single = double __attribute__((vector_size(8)));
    int k = 0;
    for (; k + 2 <= frames; k += 2)
        output(k, FramePair{});
    if (k < frames)
        output(k, Single{});
}
