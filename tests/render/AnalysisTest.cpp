// SPDX-License-Identifier: GPL-3.0-or-later
// The measuring library against composites built here from the formula of
// the multiplex, with known pilot, subcarrier phase, weights and carrier:
// what it reports is what was put in.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

#include "StreamFormat.h"
#include "measure/CompositeAnalysis.h"
#include "analyzer/QualityReport.h"
#include "measure/PowerDensity.h"
#include "measure/StereoDecoder.h"
#include "dsp/basic_FIR.h"

namespace {

// The sample rate of every composite below; filling a vector with this many samples makes it last
// one second.
constexpr double rate = stream::sampleRate;
constexpr double pilotFrequency = stream::pilotFrequency;
constexpr double pi = std::numbers::pi;

// The defaults describe a nearly ideal encoder. The two weights differ by 0.01, which alone limits
// the separation, and the subcarrier is exactly at twice the pilot's phase with no carrier left
// over.
struct Composition {
    double sumWeight = 0.45;
    double differenceWeight = 0.46;
    double subcarrierLead = 0.0;   // radians ahead of twice the pilot's phase
    double carrier = 0.0;          // unsuppressed 38 kHz carrier
    double pilotPhase = 0.3;
};

// One second: left a 1 kHz tone, right a 2.5 kHz tone (either may be silent).
std::vector<double> Compose(const Composition& c, double left, double right)
{
    std::vector<double> m(static_cast<std::size_t>(rate));
    for (std::size_t n = 0; n < m.size(); ++n) {
        const double t = static_cast<double>(n) / rate;
        const double l = left * std::sin(2.0 * pi * 1000.0 * t);
        const double r = right * std::sin(2.0 * pi * 2500.0 * t);
        // The subcarrier and the residual carrier are both built from this angle, so a change of
        // pilotPhase moves them along with the pilot, and subcarrierLead stays a pure offset
        // against 2θ.
        const double theta = 2.0 * pi * pilotFrequency * t + c.pilotPhase;
        m[n] = c.sumWeight * (l + r) + 0.09 * std::sin(theta) +
               c.differenceWeight * std::sin(2.0 * theta + c.subcarrierLead) * (l - r) +
               c.carrier * std::sin(2.0 * theta);
    }
    return m;
}

}

// Within ±1 Hz of the nominal frequency for a window of one second.
TEST(MeasureFrequency, FindsToneNearNominal)
{
    for (double f : {pilotFrequency - 0.5, pilotFrequency, pilotFrequency + 0.75, 1000.4}) {
        std::vector<double> x(static_cast<std::size_t>(rate));
        for (std::size_t n = 0; n < x.size(); ++n)
            x[n] = 0.1 * std::sin(2.0 * pi * f * static_cast<double>(n) / rate + 1.0);
        // Each tone is searched for from the nominal frequency it lies near: 1000.4 from 1000, the
        // others from the pilot. The offsets of −0.5, 0, 0.75 and 0.4 Hz all stay inside the ±1 Hz
        // range.
        const double nominal = f > 10000.0 ? pilotFrequency : 1000.0;
        EXPECT_NEAR(composite::MeasureFrequency(x, nominal, rate), f, 2e-3) << f;
    }
}

// With only the left tone sent, demodulating at 2θ gives s + d·cos(lead) on the left and s −
// d·cos(lead) on the right; their ratio is the separation. At 0.45 and 0.40 that is 0.85 / 0.05,
// or 24.6 dB. A lead of 10° turns 0.46 into about 0.453, closer to 0.45, so that case separates
// better than the first: about 49.5 dB against 39.2.
TEST(StereoDecoder, SeparationFollowsTheWeights)
{
    const struct {
        const char* name;
        Composition composition;
        double expected;   // dB, from 20·log10((s + d) / |s − d|)
    } cases[] = {
        {"0.45 and 0.46", {}, 20.0 * std::log10(0.91 / 0.01)},
        {"0.45 and 0.40", {.differenceWeight = 0.40}, 20.0 * std::log10(0.85 / 0.05)},
        {"0.45 and 0.46, subcarrier 10° ahead", {.subcarrierLead = 10.0 * pi / 180.0},
         20.0 * std::log10(std::abs(0.45 + 0.46 * std::cos(10.0 * pi / 180.0)) /
                           std::abs(0.45 - 0.46 * std::cos(10.0 * pi / 180.0)))},
    };
    for (const auto& c : cases) {
        // The other channel must be silent, or its own tone would count as crosstalk. The
        // frequencies asked for below are those Compose gives each side: 1000 Hz left, 2500 Hz
        // right.
        const std::vector<double> leftOnly = Compose(c.composition, 0.3, 0.0);
        const std::vector<double> rightOnly = Compose(c.composition, 0.0, 0.3);
        EXPECT_NEAR(StereoDecoder(leftOnly, rate).SeparationFromLeft(1000.0), c.expected, 0.01) << c.name;
        EXPECT_NEAR(StereoDecoder(rightOnly, rate).SeparationFromRight(2500.0), c.expected, 0.01) << c.name;
    }
    // The same limit as the first case: 20·log10(0.91 / 0.01) = 39.18 dB.
    EXPECT_NEAR(QualityReport::WeightLimitedSeparation(), 39.18, 0.005);
}

// The quality bounds' response, worked out from the design's points, against
// the response of the taps the filter design solves for (a linear system
// in extended precision), and against the design's stated 1.58 dB at 15 kHz.
TEST(QualityReport, DesignedResponseIsTheLowPassDesigns)
{
    const std::vector<double> taps = basic_FIR<double>(Low_pass{16500.0, rate, 60}, 1.0).coefficients;
    const auto tapsResponse = [&](double f) {
        std::complex<double> sum = 0.0;
        for (std::size_t n = 0; n < taps.size(); ++n)
            sum += taps[n] * std::polar(1.0, -2.0 * pi * f / rate * static_cast<double>(n));
        return std::abs(sum);
    };
    for (double f = 0.0; f <= 30000.0; f += 250.0) {
        const double designed = 20.0 * std::log10(tapsResponse(f) / tapsResponse(1000.0));
        EXPECT_NEAR(QualityReport::DesignedResponse(f), designed, 1e-8) << f << " Hz";
    }
    EXPECT_NEAR(QualityReport::DesignedResponse(15000.0), -1.58, 0.005);
}

TEST(StereoDecoder, PilotSubcarrierPhaseAndResidualCarrier)
{
    // 170° nearly inverts the difference signal, so a phase folded into a quarter or half turn
    // would fail here.
    for (double degrees : {0.0, 2.0, -30.0, 170.0}) {
        const Composition c{.subcarrierLead = degrees * pi / 180.0, .carrier = 0.001};
        // A left-only tone keeps l − r nonzero; with equal channels there would be no subcarrier
        // sidebands to read the phase from.
        const StereoDecoder receiver(Compose(c, 0.3, 0.0), rate);
        EXPECT_NEAR(receiver.PilotFrequency(), pilotFrequency, 1e-6) << degrees;
        EXPECT_NEAR(receiver.Pilot().amplitude, 0.09, 1e-9) << degrees;
        EXPECT_NEAR(composite::PhaseDifference(receiver.Pilot().phase, c.pilotPhase), 0.0, 1e-9) << degrees;
        EXPECT_NEAR(receiver.SubcarrierPhase(1000.0) * 180.0 / pi, degrees, 1e-6) << degrees;
        // The carrier is added at 2θ without the lead, so its amplitude must come out the same for
        // every angle.
        EXPECT_NEAR(receiver.ResidualCarrier(), 0.001, 1e-9) << degrees;
    }
}

TEST(PowerDensity, BandPowersAddUpToTheMeanSquare)
{
    // Tones of known power on both sides of 53 kHz and white noise spread
    // evenly over 0 … 96 kHz.
    std::mt19937 random(5);
    std::normal_distribution<double> noise(0.0, 0.01);
    std::vector<double> x(static_cast<std::size_t>(rate));
    for (std::size_t n = 0; n < x.size(); ++n) {
        const double t = static_cast<double>(n) / rate;
        x[n] = 0.5 * std::sin(2.0 * pi * pilotFrequency * t) + 0.02 * std::sin(2.0 * pi * 60123.0 * t) + noise(random);
    }
    const PowerDensity spectrum(x, rate);
    const double noisePower = 0.01 * 0.01;
    // A sine of amplitude a has the power a²/2, so the tones give 0.125 and 0.0002, and the noise
    // adds its variance, 0.0001.
    EXPECT_NEAR(spectrum.TotalPower(), 0.5 * 0.25 + 0.5 * 0.0004 + noisePower, 1e-3 * 0.125);
    // Only the 60.123 kHz tone and the noise's share from 53 to 96 kHz remain, about 0.000245. The
    // strong pilot must not leak in: 0.01 % of its power would already exceed the tolerance of
    // 0.000006.
    EXPECT_NEAR(spectrum.BandPower(53000.0, 96001.0), 0.5 * 0.0004 + noisePower * 43.0 / 96.0, 0.03 * 0.0002);
    // No tone falls in this band, so the estimate rests on random noise alone and gets a wider
    // margin of 10 %.
    EXPECT_NEAR(spectrum.BandPower(70000.0, 80000.0), noisePower * 10.0 / 96.0, 0.1 * noisePower * 10.0 / 96.0);
    EXPECT_NEAR(spectrum.BinWidth(), rate / 65536.0, 1e-12);
    EXPECT_THROW(PowerDensity(x, rate, 1000), std::invalid_argument);
}
