// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
#include <complex>
#include <cstddef>
#include <span>
#include <vector>

#include "measure/Fft.h"

// Two real signals cut into Hann-windowed frames of `size` samples, each
// frame overlapping the one before by half, and transformed together: one
// complex transform of a + j·b per frame, separated into the spectra of a
// and of b by their conjugate symmetry. The base of Welch's averaged
// spectrum. Costs one transform per size/2 samples.
class WelchFrames {
public:
    using Spectrum = std::span<const std::complex<double>>;

    // size: samples per frame, a power of two, at least 4.
    explicit WelchFrames(std::size_t size);

    std::size_t Size() const { return fft.Size(); }
    // Feeds the next samples of a and of b (b empty: silent, or as long as a);
    // for every frame completed calls frame(A, B) with the one-sided spectra,
    // bins 0 … size/2.
    template <typename Frame>
    void Add(std::span<const double> a, std::span<const double> b, Frame&& frame);
    // The share of the mean square that bin k of a spectrum holds, calibrated
    // so that the bins of a sine of amplitude A add up to A²/2.
    double BinPower(std::size_t k, std::complex<double> value) const;
    // Bins 0 … out.size() − 1 of a frame's spectrum less the frame's
    // constant part (its mean as the window weighs it): a DC offset, which
    // the window spreads into bins 0 and 1, leaves nothing there.
    void WithoutOffset(Spectrum spectrum, std::span<std::complex<double>> out) const;

private:
    void Transform();

    Fft fft;
    std::vector<double> window;
    double scale;   // 1 / (size · Σ window²)
    double windowSum;                      // bin 0 of the window's transform
    std::complex<double> windowFirstBin;   // bin 1; the Hann window has no others up to size/2
    std::vector<double> pendingA;
    std::vector<double> pendingB;
    std::size_t filled = 0;
    std::vector<std::complex<double>> frame;
    std::vector<std::complex<double>> spectrumA;
    std::vector<std::complex<double>> spectrumB;
};

template <typename Frame>
void WelchFrames::Add(std::span<const double> a, std::span<const double> b, Frame&& onFrame)
{
    const std::size_t size = Size();
    for (std::size_t done = 0; done < a.size();) {
        const std::size_t take = std::min(size - filled, a.size() - done);
        std::copy_n(a.begin() + static_cast<std::ptrdiff_t>(done), take, pendingA.begin() + static_cast<std::ptrdiff_t>(filled));
        if (b.empty())
            std::fill_n(pendingB.begin() + static_cast<std::ptrdiff_t>(filled), take, 0.0);
        else
            std::copy_n(b.begin() + static_cast<std::ptrdiff_t>(done), take, pendingB.begin() + static_cast<std::ptrdiff_t>(filled));
        filled += take;
        done += take;
        if (filled == size) {
            Transform();
            onFrame(Spectrum(spectrumA), Spectrum(spectrumB));
            // The second half starts the next frame.
            std::copy(pendingA.begin() + static_cast<std::ptrdiff_t>(size / 2), pendingA.end(), pendingA.begin());
            std::copy(pendingB.begin() + static_cast<std::ptrdiff_t>(size / 2), pendingB.end(), pendingB.begin());
            filled = size / 2;
        }
    }
}
