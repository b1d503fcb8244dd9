// SPDX-License-Identifier: GPL-3.0-or-later
// The RDS-safe low-pass: its response measured through the whole path on
// a swept sine, and the filter's blocks against a plain dot product in
// every variant of its transform.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "PathFixture.h"
#include "StreamFormat.h"
#include "encoder/CompositionWeights.h"
#include "encoder/Multiplexer.h"
#include "encoder/OverlapSaveKernel.h"
#include "encoder/SharedLowPass.h"
#include "encoder/SteepLowPass.h"

namespace {

// The spectrum of a signal at one frequency (its discrete-time Fourier
// transform), the phasor recomputed every 4096 samples so that its
// rounding does not build up.
std::complex<double> SpectrumAt(const std::vector<double>& x, double hz)
{
    const double omega = 2.0 * std::numbers::pi * hz / stream::sampleRate;
    const std::complex<double> step = std::polar(1.0, -omega);
    std::complex<double> sum, phasor;
    for (std::size_t n = 0; n < x.size(); ++n) {
        if (n % 4096 == 0)
            phasor = std::polar(1.0, -omega * static_cast<double>(n));
        sum += x[n] * phasor;
        phasor *= step;
    }
    return sum;
}

// The path's response to a linear sweep from 0 Hz to the Nyquist frequency
// on both channels, in mono without pre-emphasis and below the clipper's
// knee: the path is then linear and time-invariant, and its output, taken
// until it has died away, has the spectrum of the sweep times the path's
// response at every frequency. The composite is L + R times the mono
// weight, after the low-pass's gain.
class PathResponse {
public:
    PathResponse()
    {
        constexpr int sweepFrames = 1 << 17;
        constexpr int tailFrames = 4096;
        sweep.resize(sweepFrames + tailFrames, 0.0);
        const double rate = stream::sampleRate / 2.0 / sweepFrames;   // Hz per frame
        for (int n = 0; n < sweepFrames; ++n)
            sweep[n] = 0.5 * std::sin(std::numbers::pi * rate * n * n / stream::sampleRate);

        SilenceSharedHistories();
        Multiplexer path;
        path.SwitchOn(false, TC_none);
        path.SetSteepLowPass(true);
        std::vector<double> in(2 * sweep.size()), out(2 * sweep.size());
        for (std::size_t k = 0; k < sweep.size(); ++k)
            in[2 * k] = in[2 * k + 1] = sweep[k];
        for (std::size_t first = 0; first < sweep.size(); first += stream::blockFrames) {
            const int frames = static_cast<int>(std::min<std::size_t>(stream::blockFrames, sweep.size() - first));
            path.Update(in.data() + 2 * first, out.data() + 2 * first, 2 * frames);
        }
        composite.resize(sweep.size());
        for (std::size_t k = 0; k < sweep.size(); ++k)
            composite[k] = out[2 * k];
    }

    std::complex<double> At(double hz) const
    {
        constexpr double pathGain = SharedLowPass::gain * weight::mono * 2.0;
        return SpectrumAt(composite, hz) / (SpectrumAt(sweep, hz) * pathGain);
    }
    double DbAt(double hz) const { return 20.0 * std::log10(std::abs(At(hz))); }
    // The delay, frames, from the phase's slope over 1 Hz.
    double DelayAt(double hz) const
    {
        const double turn = std::arg(At(hz + 1.0) / At(hz));
        return -turn / (2.0 * std::numbers::pi) * stream::sampleRate;
    }

private:
    std::vector<double> sweep, composite;
};

// A plain dot product of the design over a stream that starts from
// silence: output n meets the samples n − (taps − 1) … n.
std::vector<double> PlainFilter(const std::array<double, SteepLowPass::taps>& h, const std::vector<double>& x,
                                std::vector<double>& scale)
{
    std::vector<double> y(x.size());
    scale.assign(x.size(), 0.0);
    for (std::size_t n = 0; n < x.size(); ++n) {
        for (int j = 0; j < SteepLowPass::taps; ++j) {
            const long i = static_cast<long>(n) - (SteepLowPass::taps - 1) + j;
            if (i < 0)
                continue;
            y[n] += h[j] * x[i];
            scale[n] += std::fabs(h[j] * x[i]);
        }
    }
    return y;
}

}

// The swept sine through the path with the filter on: flat within ±0.1 dB
// up to 15 kHz, the 16.5 kHz filter's droop included; at least 60 dB down
// from 16.6 kHz to the Nyquist frequency, so that nothing of L − R reaches
// the RDS band, and at least 70 dB at the pilot's 19 kHz; linear phase,
// delayed by both filters' centres.
TEST(SteepLowPass, PathIsFlatTo15kHzAndStopsFrom16600Hz)
{
    const PathResponse response;
    double highest = -100.0, lowest = 100.0;
    for (double hz = 20.0; hz <= 15000.0; hz += hz < 1000.0 ? 20.0 : 100.0) {
        const double db = response.DbAt(hz);
        highest = std::max(highest, db);
        lowest = std::min(lowest, db);
        ASSERT_LT(std::fabs(db), 0.1) << hz << " Hz";
    }
    double leakiest = -400.0, leakiestFrom18k = -400.0;
    for (double hz = 16600.0; hz <= 95800.0; hz += 200.0) {
        const double db = response.DbAt(hz);
        leakiest = std::max(leakiest, db);
        if (hz >= 18000.0)
            leakiestFrom18k = std::max(leakiestFrom18k, db);
        ASSERT_LT(db, -60.0) << hz << " Hz";
    }
    const double atPilot = response.DbAt(stream::pilotFrequency);
    EXPECT_LT(atPilot, -70.0);
    EXPECT_LT(leakiestFrom18k, -70.0);

    const int delay = (SharedLowPass::taps - 1) / 2 + SteepLowPass::centre;
    for (double hz : {100.0, 1000.0, 5000.0, 10000.0, 14000.0})
        EXPECT_NEAR(response.DelayAt(hz), delay, 0.01) << hz << " Hz";

    RecordProperty("passband_db", std::to_string(lowest) + " … " + std::to_string(highest));
    RecordProperty("stopband_db", std::to_string(leakiest));
    RecordProperty("from_18k_db", std::to_string(leakiestFrom18k));
    RecordProperty("at_19k_db", std::to_string(atPilot));
    RecordProperty("at_15500_db", std::to_string(response.DbAt(15500.0)));
}

// Blocks of every length through the filter, in every variant of its
// transform (and the eight-lane one built here), against the plain dot
// product of the design over the whole stream: the pieces and the kept
// history join without a seam, and a piece whose window holds a sample
// beyond the transform's limit (here 1e6 and −3e5, once in each channel)
// is summed in direct form, so the outputs far from those samples keep
// their precision.
TEST(SteepLowPass, BlocksMatchThePlainDotProductInEveryVariant)
{
    std::vector<overlap_save::PairedVariant> variants(std::begin(overlap_save::pairedVariants),
                                                      std::end(overlap_save::pairedVariants));
    variants.push_back({"eight_lanes_here", 8,
                        [](const double* h, int taps, overlap_save::Spectrum& s, overlap_save::Workspace& w) {
                            overlap_save::kernel::PreparePairedFor<overlap_save::kernel::Vec8>(h, taps, s, w);
                        },
                        [](const double* l, const double* r, const overlap_save::Spectrum& s, int frames,
                           double* outL, double* outR, overlap_save::Workspace& w) {
                            return overlap_save::kernel::RunPairedFor<overlap_save::kernel::Vec8>(l, r, s, frames,
                                                                                                 outL, outR, w);
                        },
                        processor::Level::portable});
    const std::vector<int> blocks = {0, 1, 7, 151, 152, 153, 3860, 3860, 376, 1688, 1689, 664, 2, 5000, 3860, 12000};
    std::size_t total = 0;
    for (int frames : blocks)
        total += frames;
    std::mt19937 random(21);
    std::uniform_real_distribution<double> sample(-0.6, 0.6);
    std::vector<double> inputs[2];
    for (auto& x : inputs) {
        x.resize(total);
        for (double& v : x)
            v = sample(random);
    }
    inputs[0][20000] = 1e6;
    inputs[1][31000] = -3e5;

    for (const overlap_save::PairedVariant& variant : variants) {
        if (!processor::Has(variant.level))
            continue;
        SCOPED_TRACE(variant.name);
        auto filter = std::make_unique<SteepLowPass>(variant);
        std::vector<double> outputs[2] = {inputs[0], inputs[1]};
        std::size_t first = 0;
        for (int frames : blocks) {
            filter->Filter(outputs[0].data() + first, outputs[1].data() + first, frames);
            first += frames;
        }
        for (int c = 0; c < 2; ++c) {
            std::vector<double> scale;
            const std::vector<double> expected = PlainFilter(filter->coefficients, inputs[c], scale);
            for (std::size_t n = 0; n < total; ++n)
                ASSERT_NEAR(outputs[c][n], expected[n], 1e-14 * (scale[n] + 1.0)) << "channel " << c << ", frame " << n;
        }
    }
}

// The design meets the errors it allows (a largest weighted error below 1)
// and is the same for every filter of the process.
TEST(SteepLowPass, DesignMeetsItsBoundsAndIsShared)
{
    const EquirippleFilter design = SteepLowPass::Design();
    EXPECT_LT(design.deviation, 1.0);
    const SteepLowPass one, other;
    EXPECT_EQ(&one.coefficients, &other.coefficients);
    EXPECT_TRUE(std::equal(design.coefficients.begin(), design.coefficients.end(), one.coefficients.begin()));
    RecordProperty("deviation", std::to_string(design.deviation));
}
