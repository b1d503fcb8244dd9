// SPDX-License-Identifier: GPL-3.0-or-later
// The analyzer against composites built from the formula, with known
// pilot, subcarrier phase, weights, carrier, levels and deviation: what it
// reports is what was put in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

#include "Composite.h"
#include "RdsTestSignal.h"
#include "measure/DeviationMeter.h"
#include "measure/Fft.h"
#include "measure/MpxAnalyzer.h"
#include "measure/MpxPower.h"
#include "report/MpxTable.h"
#include "analyzer/QualityReport.h"
#include "measure/WelchFrames.h"

namespace {

// Feeds synthetic signals, whose correct readings follow from arithmetic, to the multiplex
// analyzer and to the transform, deviation and power code beneath it. Most cases build a
// Composite, pass its samples through Analyse and compare the report with the parameters that went
// in; the lower-level cases drive Fft, WelchFrames, DeviationMeter and MpxPower directly.
// Amplitudes are fractions of full scale, ±75 kHz unless a case passes another value. Later cases
// cover block boundaries, non-finite samples, other rates, very short recordings and RDS.
constexpr double pi = std::numbers::pi;
// Multiplying by this turns degrees into radians, dividing turns them back: 2.0 * degrees is
// 0.0349 rad.
constexpr double degrees = pi / 180.0;

// Streams the signal through one analyzer, as a reader of a long recording would, and takes the
// report after the last block. The block must not be 0, or the loop would never advance.
MpxReport Analyse(const std::vector<double>& x, int rate = 192000, double fullScaleKHz = 75.0,
                  std::size_t block = 8096)
{
    MpxAnalyzer analyzer(rate, fullScaleKHz);
    // The last block is cut to what remains: 192000 samples in blocks of 8096 make 23 full blocks
    // and one of 5792.
    for (std::size_t first = 0; first < x.size(); first += block)
        analyzer.Add(std::span(x).subspan(first, std::min(block, x.size() - first)));
    return analyzer.Finish();
}

// The rate is cut to an integer for the analyzer, so a composite passed here needs a whole number
// of hertz.
MpxReport Analyse(const Composite& composite)
{
    return Analyse(composite.Samples(), static_cast<int>(composite.rate));
}

}

TEST(Fft, AgreesWithTheDefinition)
{
    std::mt19937 random(3);
    std::normal_distribution<double> value;
    for (std::size_t size : {2U, 8U, 256U, 2048U}) {
        std::vector<std::complex<double>> x(size);
        for (auto& v : x)
            v = {value(random), value(random)};
        // Forward works in place, so the input is kept apart for the direct sum below.
        std::vector<std::complex<double>> transformed = x;
        Fft(size).Forward(transformed);
        for (std::size_t k = 0; k < size; ++k) {
            std::complex<double> direct = 0.0;
            // The exponential repeats after size steps, so k·n is reduced modulo size first. The
            // angle then stays within one turn, where the oracle's own rounding is small even for
            // k and n near 2048.
            for (std::size_t n = 0; n < size; ++n)
                direct += x[n] * std::polar(1.0, -2.0 * pi * static_cast<double>(k * n % size) / static_cast<double>(size));
            // The spectrum of random input grows with the square root of the size, and the allowed
            // error grows with it: 1.6e-8 for 256 points.
            EXPECT_LT(std::abs(transformed[k] - direct), 1e-9 * std::sqrt(static_cast<double>(size))) << size << " bin " << k;
        }
    }
    // Twelve is not a power of two. One is, but is refused as well, so 2 is the smallest size this
    // test accepts.
    EXPECT_THROW(Fft(12), std::invalid_argument);
    EXPECT_THROW(Fft(1), std::invalid_argument);
}

// Two signals through one transform come apart exactly as each would alone.
TEST(WelchFrames, SeparatesTheTwoSignals)
{
    std::mt19937 random(4);
    std::normal_distribution<double> value;
    std::vector<double> a(3000), b(3000);
    for (std::size_t n = 0; n < a.size(); ++n) {
        a[n] = value(random);
        b[n] = value(random);
    }
    // The two lists are filled in different orders. The joint run alternates a and b frame by
    // frame; the single runs give the four frames of a, then the four of b. Frame f of b is
    // therefore together[2f + 1] and alone[4 + f].
    std::vector<std::vector<std::complex<double>>> together, alone;
    WelchFrames both(1024), one(1024);
    both.Add(a, b, [&](WelchFrames::Spectrum x, WelchFrames::Spectrum y) {
        together.emplace_back(x.begin(), x.end());
        together.emplace_back(y.begin(), y.end());
    });
    for (const std::vector<double>* signal : {&a, &b}) {
        WelchFrames single(1024);
        // An empty second signal stands for silence: the callback still receives a spectrum for
        // it, which has to be zero up to rounding.
        single.Add(*signal, {}, [&](WelchFrames::Spectrum x, WelchFrames::Spectrum y) {
            alone.emplace_back(x.begin(), x.end());
            for (std::complex<double> silent : y)
                EXPECT_LT(std::abs(silent), 1e-12);
        });
    }
    // Frames start every 512 samples: 3000 samples hold four whole ones.
    ASSERT_EQ(together.size(), 8U);
    ASSERT_EQ(alone.size(), 8U);
    for (std::size_t frame = 0; frame < 4; ++frame) {
        // The input is real, so bins 0 to 512 of the 1024 hold the whole spectrum; the others
        // mirror them.
        for (std::size_t k = 0; k <= 512; ++k) {
            EXPECT_LT(std::abs(together[2 * frame][k] - alone[frame][k]), 1e-9) << frame << " a " << k;
            EXPECT_LT(std::abs(together[2 * frame + 1][k] - alone[4 + frame][k]), 1e-9) << frame << " b " << k;
        }
    }
}

// Pilots up to 1.9 Hz off nominal, beside a different tone in each channel. The frequency
// tolerance follows the length: 0.005 Hz over 10 s and 0.05 Hz over 1 s both amount to a phase
// drift of 0.05 cycle across the recording.
TEST(MpxAnalyzer, PilotFrequencyAndLevel)
{
    const struct {
        double frequency;
        double amplitude;
        double seconds;
        double tolerance;   // Hz
    } cases[] = {
        {19000.3, 0.09, 10.0, 0.005},
        {18998.2, 0.08, 10.0, 0.005},
        {19001.9, 0.10, 10.0, 0.005},
        {19000.3, 0.09, 1.0, 0.05},
    };
    for (const auto& c : cases) {
        Composite composite{.seconds = c.seconds, .pilotAmplitude = c.amplitude, .pilotFrequency = c.frequency,
                            .left = {{1000.0, 0.3}}, .right = {{2500.0, 0.2}}};
        const MpxReport report = Analyse(composite);
        EXPECT_TRUE(report.pilot.present) << c.frequency;
        // Exact equality is meant: a share of 1.0 says that no block, the first and the last
        // included, was judged to lack the pilot.
        EXPECT_EQ(report.pilot.presentShare, 1.0) << c.frequency;
        EXPECT_NEAR(report.pilot.frequency, c.frequency, c.tolerance) << c.frequency;
        // 0.001 % of full modulation
        EXPECT_NEAR(report.pilot.amplitude, c.amplitude, 1e-5) << c.frequency;
    }
}

// Content 1 kHz from the pilot, five times as strong, moves its level by
// less than 110 dB below that content.
TEST(MpxAnalyzer, PilotUndisturbedByNeighbours)
{
    for (double neighbour : {18000.0, 20000.0, 15000.0, 23000.0}) {
        // With a sum weight of 1 and no difference signal, the two tones of 0.25 add up to 0.5 in
        // the composite and put nothing around 38 kHz. The amplitude bound is then 0.5·10^(−5.5),
        // about 1.6e-6.
        const Composite composite{.seconds = 2.0, .sumWeight = 1.0, .differenceWeight = 0.0,
                                  .left = {{neighbour, 0.25}}, .right = {{neighbour, 0.25}}};
        const MpxReport report = Analyse(composite);
        EXPECT_NEAR(report.pilot.amplitude, weight::pilot, 0.5 * std::pow(10.0, -110.0 / 20.0)) << neighbour;
        EXPECT_NEAR(report.pilot.frequency, 19000.0, 1e-4) << neighbour;
    }
}

TEST(MpxAnalyzer, MonoCompositeHasNoPilotAndNoStereo)
{
    const Composite composite{.seconds = 2.0, .sumWeight = 0.5, .differenceWeight = 0.0, .pilotAmplitude = 0.0,
                              .left = {{1000.0, 0.4}}, .right = {{1000.0, 0.4}}};
    const MpxReport report = Analyse(composite);
    EXPECT_FALSE(report.pilot.present);
    // A missing pilot has NaN for its frequency, since a number would read as a measurement. The
    // left level is NaN for the same reason, as nothing was demodulated, while the sum level below
    // stays valid because it needs no pilot.
    EXPECT_TRUE(std::isnan(report.pilot.frequency));
    EXPECT_FALSE(report.subcarrier.demodulated);
    EXPECT_FALSE(report.subcarrier.phaseMeasured);
    EXPECT_TRUE(report.separations.empty());
    EXPECT_TRUE(std::isnan(report.stereo.left));
    // M = 0.5·(0.4 + 0.4) sin: rms 0.4/√2
    EXPECT_NEAR(report.stereo.sum, 0.4 / std::sqrt(2.0), 1e-4);
}

// The pilot switched off half-way and on again at a phase of its own: the
// frequency comes from the two runs, each with its own phase.
TEST(MpxAnalyzer, PilotWithAGap)
{
    Composite on{.seconds = 4.0, .pilotFrequency = 19000.7, .left = {{1000.0, 0.3}}};
    // These samples must be taken before the phase of the same object is changed further down;
    // they supply seconds 0 to 2 with the phase of 0.3.
    std::vector<double> x = on.Samples();
    Composite off = on;
    off.pilotAmplitude = 0.0;
    // The pilot phase also sets the subcarrier's, which goes on without the pilot. Giving the
    // silent part the later phase means that the subcarrier jumps once, at second 2, and runs
    // through second 3 unbroken.
    off.pilotPhase = 2.0;
    const std::vector<double> silent = off.Samples();
    on.pilotPhase = 2.0;
    const std::vector<double> again = on.Samples();
    // seconds 0–2 with the pilot, 2–3 without, 3–4 with it at another phase
    std::copy(silent.begin() + 2 * 192000, silent.begin() + 3 * 192000, x.begin() + 2 * 192000);
    std::copy(again.begin() + 3 * 192000, again.end(), x.begin() + 3 * 192000);
    const MpxReport report = Analyse(x);
    // Three seconds of four have the pilot. The tolerance of 0.02 is 0.08 s, which covers a
    // misjudged pilot block of 1/20 s at a seam.
    EXPECT_NEAR(report.pilot.presentShare, 0.75, 0.02);
    // The phase jumps by 1.7 rad, or 0.27 cycle. Spread over the 4 s by a single fit, that alone
    // would be an error near 0.07 Hz, seven times what is allowed here.
    EXPECT_NEAR(report.pilot.frequency, 19000.7, 0.01);
    EXPECT_NEAR(report.pilot.amplitude, weight::pilot, 1e-4);
}

TEST(MpxAnalyzer, SubcarrierPhaseAndResidualCarrier)
{
    const struct {
        double lead;       // degrees
        // sin(2θ + 170°) equals −sin(2θ − 10°), and the minus sign turns L − R into R − L. The
        // composite cannot tell the two apart, so 170° is expected as −10°.
        double expected;   // what the analyzer reads: a lead of 180° only swaps the channels
    } cases[] = {{0.0, 0.0}, {2.0, 2.0}, {-30.0, -30.0}, {60.0, 60.0}, {170.0, -10.0}};
    for (const auto& c : cases) {
        // The channels carry different tones because the phase can be read only from a difference
        // signal that isn't zero.
        const Composite composite{.seconds = 2.0, .pilotFrequency = 19000.4, .subcarrierLead = c.lead * degrees,
                                  .carrier = 0.001, .left = {{1000.0, 0.2}, {3000.0, 0.1}},
                                  .right = {{400.0, 0.05}}};
        const MpxReport report = Analyse(composite);
        ASSERT_TRUE(report.subcarrier.phaseMeasured) << c.lead;
        EXPECT_NEAR(report.subcarrier.phase / degrees, c.expected, 0.01) << c.lead;
        // The carrier follows sin 2θ without the lead, so its angle to the difference signal
        // changes from case to case. Its reading must stay 0.001 regardless.
        EXPECT_NEAR(report.subcarrier.residualCarrier, 0.001, 2e-6) << c.lead;
    }
}

TEST(MpxAnalyzer, NoDifferenceSignalNoPhase)
{
    const Composite composite{.seconds = 2.0, .left = {{1000.0, 0.3}}, .right = {{1000.0, 0.3}}};
    const MpxReport report = Analyse(composite);
    // Demodulation depends on the pilot, which is there; the phase needs energy in L − R, which
    // cancels here. The two flags therefore differ, and the unmeasured phase is NaN.
    EXPECT_TRUE(report.subcarrier.demodulated);
    EXPECT_FALSE(report.subcarrier.phaseMeasured);
    EXPECT_TRUE(std::isnan(report.subcarrier.phase));
    EXPECT_TRUE(report.separations.empty()) << "the same tone in both channels separates nothing";
}

// A tone in one channel comes back as s + d in its own channel and |s − d| in the other, because
// left is the sum signal plus the difference signal and right is the sum minus it. Unequal weights
// thus cause a known crosstalk.
TEST(MpxAnalyzer, StereoLevelsAndSeparation)
{
    const struct {
        const char* name;
        double sumWeight;
        double differenceWeight;
        bool fromLeft;
    } cases[] = {
        {"0.45 and 0.46, left", 0.45, 0.46, true},
        {"0.45 and 0.46, right", 0.45, 0.46, false},
        {"0.45 and 0.40, left", 0.45, 0.40, true},
        {"0.45 and 0.30, right", 0.45, 0.30, false},
    };
    for (const auto& c : cases) {
        const double a = 0.2, f = c.fromLeft ? 1000.0 : 2500.0;
        Composite composite{.seconds = 2.0, .sumWeight = c.sumWeight, .differenceWeight = c.differenceWeight,
                            .pilotFrequency = 19000.2};
        (c.fromLeft ? composite.left : composite.right) = {{f, a}};
        const MpxReport report = Analyse(composite);
        const double s = c.sumWeight, d = c.differenceWeight, rms = a / std::sqrt(2.0);
        // For weights 0.45 and 0.46 and a tone of 0.2, the wanted channel reads 0.91·0.1414 =
        // 0.1287 and the other 0.01·0.1414 = 0.0014. The absolute value covers a difference weight
        // on either side of the sum weight.
        const double wanted = (s + d) * rms, other = std::fabs(s - d) * rms;
        EXPECT_NEAR(report.stereo.sum, s * rms, 1e-4) << c.name;
        EXPECT_NEAR(report.stereo.difference, d * rms, 1e-4) << c.name;
        EXPECT_NEAR(c.fromLeft ? report.stereo.left : report.stereo.right, wanted, 1e-4) << c.name;
        EXPECT_NEAR(c.fromLeft ? report.stereo.right : report.stereo.left, other, 1e-4) << c.name;
        ASSERT_EQ(report.separations.size(), 1U) << c.name;
        const MpxReport::Separation& separation = report.separations.front();
        EXPECT_EQ(separation.fromLeft, c.fromLeft) << c.name;
        EXPECT_NEAR(separation.frequency, f, 1.0) << c.name;
        EXPECT_NEAR(separation.level, wanted, 1e-4) << c.name;
        // The expected figures are 39.2 dB for 0.45 and 0.46, 24.6 dB for 0.40 and 14.0 dB for
        // 0.30. The ratio does not depend on the tone's amplitude.
        EXPECT_NEAR(separation.separation, 20.0 * std::log10((s + d) / std::fabs(s - d)), 0.01) << c.name;
    }
}

// A DC offset (and a residual carrier, the difference channel's DC) is
// measured as such, not as programme: a capture with an offset reads the
// same channel levels as one without. Mains hum is programme, in both
// channels alike.
TEST(MpxAnalyzer, OffsetIsNotProgramme)
{
    const struct {
        double offset;
        double carrier;
        double hum;   // 50 Hz in both channels
    } cases[] = {{0.02, 0.0, 0.0}, {-0.05, 0.0, 0.0}, {0.0, 0.01, 0.0}, {0.02, 0.005, 0.01}};
    for (const auto& c : cases) {
        const double a = 0.3, s = weight::sum, d = weight::difference;
        Composite composite{.seconds = 2.0, .carrier = c.carrier, .left = {{1000.0, a}}, .offset = c.offset};
        // Hum is added to both channels with the same phase, so it doubles in L + R and vanishes
        // from L − R.
        if (c.hum > 0.0) {
            composite.left.push_back({50.0, c.hum});
            composite.right.push_back({50.0, c.hum});
        }
        const MpxReport report = Analyse(composite);
        const double tone = a / std::sqrt(2.0), hum = c.hum / std::sqrt(2.0);
        // The mean keeps its sign: the second case expects −0.05, not its magnitude.
        EXPECT_NEAR(report.deviation.mean, c.offset, 1e-5) << c.offset;
        EXPECT_NEAR(report.subcarrier.residualCarrier, c.carrier, 1e-5) << c.carrier;
        // Tone and hum have different frequencies, so their powers add, which hypot does on the
        // rms values. Offset and carrier are absent from this and the next three expectations on
        // purpose.
        EXPECT_NEAR(report.stereo.sum, std::hypot(s * tone, 2.0 * s * hum), 1e-4) << c.offset << " " << c.carrier;
        EXPECT_NEAR(report.stereo.difference, d * tone, 1e-4) << c.offset << " " << c.carrier;
        EXPECT_NEAR(report.stereo.left, std::hypot((s + d) * tone, 2.0 * s * hum), 1e-4) << c.offset << " " << c.carrier;
        EXPECT_NEAR(report.stereo.right, std::hypot((d - s) * tone, 2.0 * s * hum), 1e-4) << c.offset << " " << c.carrier;
    }
}

TEST(MpxAnalyzer, SeparationOfEachToneInOneChannel)
{
    const Composite composite{.seconds = 2.0,
                              .left = {{100.0, 0.1}, {1000.0, 0.1}, {5000.0, 0.1}, {10000.0, 0.1}}};
    const MpxReport report = Analyse(composite);
    ASSERT_EQ(report.separations.size(), 4U);
    const double frequencies[] = {100.0, 1000.0, 5000.0, 10000.0};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_TRUE(report.separations[i].fromLeft);
        EXPECT_NEAR(report.separations[i].frequency, frequencies[i], 1.0);
        // One figure serves all four tones: the leakage comes from the weights, which are the same
        // at 100 Hz and at 10 kHz. The tones are given in rising order, and the entries are
        // expected in that order too.
        EXPECT_NEAR(report.separations[i].separation, QualityReport::WeightLimitedSeparation(), 0.01);
    }
}

// A tone too faint to stand above any recording's noise (a float file's
// rounding alone makes such "tones") gives no separation; one at −60 dB of
// full deviation does.
TEST(MpxAnalyzer, SeparationNeedsATone)
{
    const struct {
        double amplitude;
        std::size_t separations;
    } cases[] = {{1e-3, 1}, {1e-5, 0}, {1e-8, 0}};
    for (const auto& c : cases) {
        // Equal weights leave the left channel empty, so the tone's strength alone decides whether
        // there is an entry. The cases lie at −60, −100 and −160 dB.
        const Composite composite{.seconds = 2.0, .sumWeight = 0.45, .differenceWeight = 0.45,
                                  .right = {{5000.0, c.amplitude}}};
        EXPECT_EQ(Analyse(composite).separations.size(), c.separations) << c.amplitude;
    }
}

// Programme rather than tones: levels still, but no separation to claim.
TEST(MpxAnalyzer, NoSeparationFromNoise)
{
    const Composite composite{.seconds = 2.0, .noiseRms = 0.1};
    // The noise is independent in the two channels, so both have a level without a tone that
    // belongs to one of them.
    const MpxReport report = Analyse(composite);
    EXPECT_TRUE(report.separations.empty());
    EXPECT_GT(report.stereo.left, 0.0);
}

TEST(MpxAnalyzer, DataSubcarrier)
{
    const Composite with{.seconds = 2.0, .left = {{1000.0, 0.2}}, .dataRms = 0.02};
    const MpxReport found = Analyse(with);
    EXPECT_TRUE(found.dataSubcarrier.present);
    // data·sin 3θ has the rms of data over √2
    EXPECT_NEAR(found.dataSubcarrier.level, 0.02 / std::sqrt(2.0), 0.02 * 0.02);

    // The 14 kHz tone in one channel puts a sideband of the difference signal at 38 + 14 = 52 kHz,
    // close below the 57 kHz band, and it must not pass for data.
    const Composite without{.seconds = 2.0, .left = {{1000.0, 0.2}}, .right = {{14000.0, 0.2}}};
    EXPECT_FALSE(Analyse(without).dataSubcarrier.present);

    // Both the level and the contrast with the neighbouring bands are
    // needed: loud noise over the whole band has the one, a faint
    // subcarrier the other.
    const struct {
        const char* name;
        Composite composite;
        // The level bounds prove that each case fails for its intended reason. The noise must
        // reach 0.002, leaving contrast as what it lacks; the faint data, 0.0015/√2 = 0.0011, must
        // stay below 0.002.
        double lowestLevel, highestLevel;   // of the 57 kHz band
    } neither[] = {
        {"noise everywhere", Composite{.seconds = 2.0, .noiseRms = 0.3}, 0.002, 1.0},
        {"a faint subcarrier", Composite{.seconds = 2.0, .left = {{1000.0, 0.2}}, .dataRms = 0.0015}, 0.0, 0.002},
    };
    for (const auto& c : neither) {
        SCOPED_TRACE(c.name);
        const MpxReport report = Analyse(c.composite);
        EXPECT_GE(report.dataSubcarrier.level, c.lowestLevel);
        EXPECT_LT(report.dataSubcarrier.level, c.highestLevel);
        EXPECT_FALSE(report.dataSubcarrier.present);
    }
}

TEST(MpxAnalyzer, OccupancyOfEachBand)
{
    // One tone in each band, amplitudes a: powers a²/2.
    const double amplitudes[] = {0.3, 0.09, 0.1, 0.05, 0.02};
    // Each frequency falls into a different band, in the order in which the report lists them.
    const double frequencies[] = {5000.0, 19000.0, 40000.0, 57000.0, 75000.0};
    std::vector<double> x(192000);
    double total = 0.0;
    for (std::size_t b = 0; b < 5; ++b)
        total += amplitudes[b] * amplitudes[b] / 2.0;
    for (std::size_t n = 0; n < x.size(); ++n) {
        for (std::size_t b = 0; b < 5; ++b)
            x[n] += amplitudes[b] * std::sin(2.0 * pi * frequencies[b] * static_cast<double>(n) / 192000.0);
    }
    const MpxReport report = Analyse(x);
    ASSERT_EQ(report.occupancy.size(), 5U);
    for (std::size_t b = 0; b < 5; ++b) {
        const double power = amplitudes[b] * amplitudes[b] / 2.0;
        EXPECT_NEAR(report.occupancy[b].power, power, 1e-3 * power) << report.occupancy[b].band;
        // The powers add up to 0.0555, so the 5 kHz tone with 0.045 has a share of 81 %. The
        // tolerance is relative, 0.1 % of each value, so the weakest tone is held as tightly as
        // the strongest.
        EXPECT_NEAR(report.occupancy[b].share, power / total, 1e-3 * power / total) << report.occupancy[b].band;
    }
}

TEST(DeviationMeter, PercentileCountsTheLoudestSamples)
{
    // A second at 0.3 with `loud` samples at 0.9: the 99.9th percentile is
    // the level that at most 0.1 % (192 of 192000) exceed.
    const struct {
        std::size_t samples;
        std::size_t loud;
        double percentile;
    } cases[] = {{192000, 192, 0.3}, {192000, 193, 0.9}, {96000, 96, 0.3}, {96000, 97, 0.9}, {5, 1, 0.9}};
    for (const auto& c : cases) {
        std::vector<double> x(c.samples, 0.3);
        // The step of 997 spreads the loud samples over the second without hitting an index twice:
        // the 193rd lands at 192·997 + 11 = 191435, still inside. The signs alternate, so the
        // meter has to work on magnitudes.
        for (std::size_t k = 0; k < c.loud; ++k)
            x[(k * 997 + 11) % c.samples] = (k % 2) ? 0.9 : -0.9;
        DeviationMeter meter(192000);
        meter.Add(x);
        // Finish closes the second in progress; the cases of 96000 and 5 samples never fill one
        // and still expect an entry.
        meter.Finish();
        ASSERT_EQ(meter.Seconds().size(), 1U);
        EXPECT_EQ(meter.Seconds()[0].samples, c.samples);
        // In the 5-sample case 0.1 % is less than one sample, so not even the single loud one may
        // exceed the percentile, which becomes 0.9.
        EXPECT_EQ(meter.Seconds()[0].percentile, c.percentile) << c.samples << " " << c.loud;
        EXPECT_EQ(meter.Seconds()[0].peak, 0.9);
        EXPECT_EQ(meter.Peak(), 0.9);
        // The loud samples are equally high, so the first one has to win the tie. It is at index
        // 11, or 11 mod 5 = 1 in the shortest case.
        EXPECT_EQ(meter.PeakSample(), 11U % c.samples);
    }
}

TEST(MpxAnalyzer, DeviationPeakAndSeconds)
{
    Composite composite{.seconds = 3.5, .left = {{1000.0, 0.2}}};
    std::vector<double> x = composite.Samples();
    // A single negative spike in the third second. It has to appear as a positive peak, at
    // 396345/192000 = 2.064 s, and in the entry of that second but not in the first one's.
    x[2 * 192000 + 12345] = -0.95;
    const MpxReport report = Analyse(x);
    EXPECT_EQ(report.deviation.peak, 0.95);
    EXPECT_DOUBLE_EQ(report.deviation.peakTime, (2 * 192000 + 12345) / 192000.0);
    ASSERT_EQ(report.deviation.seconds.size(), 4U);
    // The last half second keeps its own entry, with the 96000 samples it really has.
    EXPECT_EQ(report.deviation.seconds[3].samples, 96000U);
    EXPECT_EQ(report.deviation.seconds[2].peak, 0.95);
    EXPECT_LT(report.deviation.seconds[0].peak, 0.95);
}

TEST(MpxPower, ReferenceSineIsZeroDbr)
{
    // 61 s: two windows, both at 0 dBr; and 2 s against ±150 kHz, the
    // whole-file figure only.
    for (const auto& [fullScale, seconds] : {std::pair{75.0, 61}, std::pair{150.0, 2}}) {
        // The same deviation in kHz is half the amplitude when full scale is twice as wide, so
        // both runs must read 0 dBr. A full scale ignored by the power figure would show as a 6 dB
        // error.
        const double amplitude = MpxPower::referenceDeviationKHz / fullScale;
        std::vector<double> x(static_cast<std::size_t>(seconds) * 192000);
        for (std::size_t n = 0; n < x.size(); ++n)
            x[n] = amplitude * std::sin(2.0 * pi * 1000.0 * static_cast<double>(n) / 192000.0);
        const MpxReport report = Analyse(x, 192000, fullScale);
        EXPECT_EQ(report.power.complete, seconds >= 60) << fullScale;
        // Windows of 60 s start at each whole second, so 61 s hold two of them, from 0 and from 1.
        EXPECT_EQ(report.power.windowDbr.size(), seconds >= 60 ? 2U : 0U) << fullScale;
        EXPECT_NEAR(report.power.wholeFileDbr, 0.0, 1e-6) << fullScale;
        if (report.power.complete) {
            EXPECT_NEAR(report.power.maximumDbr, 0.0, 1e-6);
            // A signal exactly at the reference still counts as within the limit.
            EXPECT_TRUE(report.power.WithinLimit());
        }
    }
}

TEST(MpxPower, WindowsOverWholeSeconds)
{
    // Seconds at the reference power (mean square 0.0321 of 75 kHz full
    // scale), seconds 30 … 89 at twice it: the loudest window starts at 30.
    const double reference = std::pow(MpxPower::referenceDeviationKHz / 75.0, 2) / 2.0;
    std::vector<DeviationMeter::Second> seconds(120, {192000, 0.5, 0.4, reference});
    for (std::size_t s = 30; s < 90; ++s)
        seconds[s].meanSquare = 2.0 * reference;
    seconds.push_back({1000, 0.5, 0.4, 100.0 * reference});   // a partial last second stays out of the windows
    const MpxPower power = MpxPower::Measure(seconds, 75.0);
    ASSERT_TRUE(power.complete);
    // 120 whole seconds give 120 − 60 + 1 = 61 windows. The partial second would add another if it
    // counted, and its hundredfold power would make that one the loudest.
    EXPECT_EQ(power.windowDbr.size(), 61U);
    EXPECT_EQ(power.maximumStart, 30U);
    EXPECT_NEAR(power.maximumDbr, 10.0 * std::log10(2.0), 1e-9);
    EXPECT_FALSE(power.WithinLimit());
    // The first window covers 30 s at the reference and 30 s at twice it, a mean of 1.5 or 1.76
    // dB. Averaging the decibel values instead would give 1.51 dB.
    EXPECT_NEAR(power.windowDbr[0], 10.0 * std::log10(1.5), 1e-9);

    // Shorter than 60 s: the whole-file figure only.
    const std::vector<DeviationMeter::Second> short_(59, {192000, 0.5, 0.4, reference});
    const MpxPower brief = MpxPower::Measure(short_, 75.0);
    EXPECT_FALSE(brief.complete);
    EXPECT_TRUE(brief.windowDbr.empty());
    EXPECT_NEAR(brief.wholeFileDbr, 0.0, 1e-9);
}

// However the stream is cut into blocks, the report is the same to the bit.
TEST(MpxAnalyzer, BlockSizeChangesNothing)
{
    const Composite composite{.seconds = 1.3, .pilotFrequency = 19000.5, .subcarrierLead = 0.1,
                              .left = {{1000.0, 0.2}}, .noiseRms = 0.01, .dataRms = 0.01};
    const std::vector<double> x = composite.Samples();
    const MpxReport reference = Analyse(x, 192000, 75.0, 8096);
    // One sample at a time, a size that fits no internal boundary, exactly one pilot block
    // (192000/20), and the whole signal in a single call.
    for (std::size_t block : {std::size_t{1}, std::size_t{777}, std::size_t{9600}, x.size()}) {
        const MpxReport report = Analyse(x, 192000, 75.0, block);
        // These comparisons are exact, so the order of floating-point operations inside the
        // analyzer must not depend on the block size. They would also fail on NaN, which never
        // equals itself; the composite therefore has a pilot and a difference signal to measure.
        EXPECT_EQ(report.pilot.frequency, reference.pilot.frequency) << block;
        EXPECT_EQ(report.pilot.amplitude, reference.pilot.amplitude) << block;
        EXPECT_EQ(report.subcarrier.phase, reference.subcarrier.phase) << block;
        EXPECT_EQ(report.subcarrier.residualCarrier, reference.subcarrier.residualCarrier) << block;
        EXPECT_EQ(report.deviation.peak, reference.deviation.peak) << block;
        EXPECT_EQ(report.deviation.seconds.back().percentile, reference.deviation.seconds.back().percentile) << block;
        EXPECT_EQ(report.power.wholeFileDbr, reference.power.wholeFileDbr) << block;
        EXPECT_EQ(report.stereo.left, reference.stereo.left) << block;
        EXPECT_EQ(report.spectrum, reference.spectrum) << block;
    }
}

// NaN and infinities count as silence and leave every figure finite.
TEST(MpxAnalyzer, NonFiniteSamplesDoNotPoison)
{
    const Composite composite{.seconds = 2.0, .left = {{1000.0, 0.2}}};
    std::vector<double> x = composite.Samples();
    // One bad sample falls into the first second and two into the next, one of each kind.
    x[1000] = std::numeric_limits<double>::quiet_NaN();
    x[200000] = std::numeric_limits<double>::infinity();
    x[300000] = -std::numeric_limits<double>::infinity();
    const MpxReport report = Analyse(x);
    EXPECT_EQ(report.nonFinite, 3U);
    EXPECT_NEAR(report.pilot.amplitude, weight::pilot, 1e-4);
    // The bound is on the peak of the programme itself: an infinity taken at face value, or
    // replaced by full scale, would break it.
    EXPECT_LT(report.deviation.peak, 0.3);
    EXPECT_TRUE(std::isfinite(report.power.wholeFileDbr));
    for (double bin : report.spectrum)
        ASSERT_TRUE(std::isfinite(bin));
}

TEST(MpxAnalyzer, OtherRates)
{
    // The lowest rate has its Nyquist frequency at 64 kHz, still above the stereo multiplex and
    // the 57 kHz subcarrier.
    for (int rate : {128000, 176400, 384000}) {
        const Composite composite{.rate = static_cast<double>(rate), .seconds = 2.0, .pilotFrequency = 19000.3,
                                  .left = {{1000.0, 0.2}}};
        const MpxReport report = Analyse(composite.Samples(), rate);
        EXPECT_NEAR(report.pilot.frequency, 19000.3, 0.02) << rate;
        EXPECT_NEAR(report.pilot.amplitude, weight::pilot, 1e-5) << rate;
        ASSERT_EQ(report.separations.size(), 1U) << rate;
        EXPECT_NEAR(report.separations[0].separation, QualityReport::WeightLimitedSeparation(), 0.02) << rate;
    }
}

// Shorter than a pilot block and than a spectrum frame: the deviation is
// still measured, the rest says it has nothing, and the table does not call
// the recording a mono composite, which it is too short to tell.
TEST(MpxAnalyzer, ShorterThanAFrame)
{
    for (std::size_t samples : {std::size_t{1}, std::size_t{100}, std::size_t{8191}}) {
        std::vector<double> x(samples, 0.25);
        // With one sample the index is 0, so the −0.5 replaces the only value. The peak is
        // therefore 0.5 for all three lengths.
        x[samples / 2] = -0.5;
        const MpxReport report = Analyse(x);
        EXPECT_EQ(report.samples, samples);
        EXPECT_EQ(report.spectrumFrames, 0U) << samples;
        EXPECT_FALSE(report.pilot.present) << samples;
        EXPECT_EQ(report.pilot.blocks, 0) << samples;
        const std::string table = mpx_table::Render(report);
        EXPECT_NE(table.find("the recording is shorter than one pilot block (1/20 s)"), std::string::npos) << table;
        // The absence of this text matters as much as the presence of the other: a missing pilot
        // proves mono only once there was a block to look in.
        EXPECT_EQ(table.find("mono composite"), std::string::npos) << table;
        EXPECT_EQ(report.deviation.peak, 0.5) << samples;
        ASSERT_EQ(report.deviation.seconds.size(), 1U) << samples;
        EXPECT_TRUE(std::isfinite(report.power.wholeFileDbr)) << samples;
        EXPECT_FALSE(report.power.complete);
    }
    // Between a spectrum frame and a pilot block the table still cannot
    // tell; from one block on, a recording without a pilot is mono.
    const struct {
        std::size_t samples;
        const char* pilot;
    } cases[] = {{9000, "shorter than one pilot block"}, {192000 / 20, "no: a mono composite"}};
    // The pilot block is 9600 samples at this rate. 9000 falls short of it, while exactly 9600 is
    // already enough for a verdict.
    for (const auto& c : cases) {
        std::vector<double> x(c.samples);
        for (std::size_t n = 0; n < x.size(); ++n)
            x[n] = 0.3 * std::sin(2.0 * std::numbers::pi * 1000.0 * static_cast<double>(n) / 192000.0);
        const std::string table = mpx_table::Render(Analyse(x));
        EXPECT_NE(table.find(c.pilot), std::string::npos) << c.samples << "\n" << table;
    }
}

// RDS from the test transmitter beside a stereo programme: the analyzer
// hands the composite to the RDS decoder and reports what it read, and
// still finds the pilot and the 57 kHz band as before.
TEST(MpxAnalyzer, DecodesRds)
{
    const rdstest::Station station{0x4A21, 10, true};
    std::vector<rdstest::Group> groups;
    // The name and the radio text are sent three times, so the decoder can miss the beginning and
    // still receive both in full.
    for (int round = 0; round < 3; ++round) {
        for (const auto& part : {rdstest::PsGroups(station, "TARNEX  "), rdstest::RtGroups(station, "Measured.", false)})
            groups.insert(groups.end(), part.begin(), part.end());
    }
    rdstest::Modulation modulation;
    modulation.programme.rms = 0.1;
    const rdstest::Composite composite = rdstest::Modulate(rdstest::Bits(groups), modulation);
    const MpxReport report = Analyse(composite.samples);

    EXPECT_NEAR(report.pilot.amplitude, modulation.pilot, 1e-4);
    EXPECT_TRUE(report.dataSubcarrier.present);
    ASSERT_TRUE(report.rds.station.pi.has_value());
    EXPECT_EQ(*report.rds.station.pi, 0x4A21);
    // The name keeps its two padding spaces, as it is sent in eight characters.
    EXPECT_EQ(report.rds.station.ps, "TARNEX  ");
    EXPECT_EQ(report.rds.station.rt, "Measured.");
    EXPECT_EQ(report.rds.station.pty, 10);
    EXPECT_EQ(report.rds.station.tp, true);
    EXPECT_EQ(report.rds.blocks.uncorrectable + report.rds.blocks.lost, 0U);
    // A group has four blocks, so this asks for more than half of those sent. Blocks that pass
    // before the decoder is in step need not be counted as clean, but none may be counted as bad
    // or lost.
    EXPECT_GT(report.rds.blocks.clean, 4U * groups.size() / 2);

    // Without RDS, nothing decoded.
    const Composite plain{.seconds = 2.0, .left = {{1000.0, 0.2}}};
    const MpxReport none = Analyse(plain);
    EXPECT_FALSE(none.rds.station.pi.has_value());
    // Chance matches in a signal without data must not count either, not even as corrected blocks.
    EXPECT_EQ(none.rds.blocks.clean + none.rds.blocks.corrected, 0U);
}
