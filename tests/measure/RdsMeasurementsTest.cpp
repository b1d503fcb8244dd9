// SPDX-License-Identifier: GPL-3.0-or-later
// The RDS band's level and spectrum, and the receiver's filter designs,
// against what the test transmitter put in and what the standard asks.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>

#include "RdsTestSignal.h"
#include "receiver/RdsDecoder.h"
#include "receiver/RdsFilterDesign.h"
#include "measure/RdsMeasurements.h"

using namespace rdstest;

namespace {

constexpr double pi = std::numbers::pi;

std::vector<Group> SomeGroups()
{
    const Station station;
    std::vector<Group> groups;
    for (int i = 0; i < 3; ++i)
        for (const auto& part : {PsGroups(station, "LEVELS  "), RtGroups(station, "Measured by the test", false)})
            groups.insert(groups.end(), part.begin(), part.end());
    return groups;
}

double Response(const std::vector<double>& taps, double f, double rate)
{
    std::complex<double> sum;
    for (std::size_t k = 0; k < taps.size(); ++k)
        sum += taps[k] * std::polar(1.0, -2.0 * pi * f * static_cast<double>(k) / rate);
    return std::abs(sum);
}

}

// Peak envelope and rms of the RDS band, beside a pilot or programme
// below 15 kHz (difference sidebands up to 53 kHz), within a percent of the
// signal put in.
TEST(RdsMeasurements, InjectionLevel)
{
    const struct {
        const char* name;
        Modulation modulation;
    } cases[] = {
        {"2.7 %, pilot", {.injection = 0.027}},
        {"5 %, 176.4 kHz, stereo programme", {.rate = 176400, .injection = 0.05,
                                               .programme = {.rms = 0.2, .passEdge = 13000.0, .stopEdge = 15000.0}}},
        {"1 %, 228 kHz, mono", {.rate = 228000, .injection = 0.01, .pilot = 0.0}},
    };
    const std::vector<bool> bits = Bits(SomeGroups());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Composite composite = Modulate(bits, c.modulation);
        double peak = 0.0, square = 0.0;
        for (double e : composite.envelope) {
            peak = std::max(peak, std::abs(e));
            square += e * e;
        }
        const double rms = std::sqrt(square / static_cast<double>(composite.envelope.size()) / 2.0);
        const RdsInjection injection = MeasureRdsInjection(composite.samples, c.modulation.rate);
        EXPECT_NEAR(injection.peakPercent, 100.0 * peak, 0.01 * 100.0 * peak);
        EXPECT_NEAR(injection.rmsPercent, 100.0 * rms, 0.01 * 100.0 * rms);
        // The transmitter's level is the largest peak any data could give;
        // this data comes close.
        EXPECT_GT(injection.peakPercent, 0.9 * 100.0 * c.modulation.injection);

        receiver::RdsDecoder decoder(c.modulation.rate);
        decoder.Process(composite.samples);
        EXPECT_DOUBLE_EQ(decoder.Report().carrier.rmsPercent, injection.rmsPercent);
        EXPECT_DOUBLE_EQ(decoder.Report().carrier.peakPercent, injection.peakPercent);
    }
}

// The standard's shaping keeps the signal within ±2.4 kHz of the carrier;
// bare rectangular biphase symbols spread far beyond ±3 kHz.
TEST(RdsMeasurements, SpectrumAroundTheCarrier)
{
    const std::vector<bool> bits = Bits(SomeGroups());
    const RdsSpectrum shaped = MeasureRdsSpectrum(Modulate(bits, {}).samples, 192000);
    EXPECT_LT(shaped.outsideDb, -40.0);
    EXPECT_LT(shaped.strongestOutsideDb, -50.0);
    const RdsSpectrum bare = MeasureRdsSpectrum(Modulate(bits, {.shaped = false}).samples, 192000);
    EXPECT_GT(bare.outsideDb, -20.0);
    EXPECT_GT(bare.strongestOutsideDb, -40.0);
}

TEST(RdsFilterDesign, LowPassKeepsItsEdges)
{
    const struct {
        double pass, stop, attenuation, rate;
    } cases[] = {
        {2400.0, 16800.0, 75.0, 192000.0},
        {2400.0, 4000.0, 60.0, 19200.0},
        {1000.0, 1500.0, 40.0, 8000.0},
    };
    for (const auto& c : cases) {
        const std::vector<double> taps = receiver::rdsfilter::LowPass(c.pass, c.stop, c.attenuation, c.rate);
        ASSERT_EQ(taps.size() % 2, 1u);
        for (std::size_t k = 0; k < taps.size(); ++k)
            EXPECT_EQ(taps[k], taps[taps.size() - 1 - k]);
        for (double f = 0.0; f <= c.pass; f += c.pass / 8.0)
            // Kaiser's ripple is about as high in both bands; unit gain at 0 Hz
            // may add one height of it.
            EXPECT_NEAR(Response(taps, f, c.rate), 1.0, 3.0 * std::pow(10.0, -c.attenuation / 20.0)) << f;
        for (double f = c.stop; f <= c.rate / 2.0; f += (c.rate / 2.0 - c.stop) / 64.0)
            EXPECT_LT(20.0 * std::log10(Response(taps, f, c.rate)), -c.attenuation) << f;
    }
    EXPECT_THROW(receiver::rdsfilter::LowPass(3000.0, 2000.0, 60.0, 19200.0), std::invalid_argument);
    EXPECT_THROW(receiver::rdsfilter::LowPass(2000.0, 3000.0, 10.0, 19200.0), std::invalid_argument);
}

// The receiver's shaping: cos(π·f·t_d/4) up to 2375 Hz, nothing beyond; and
// through it twice (transmitter and receiver) the two impulses of a biphase
// symbol, half a bit apart, do not disturb each other's centres.
TEST(RdsFilterDesign, ShapingFilterFollowsTheStandard)
{
    const double rate = 16.0 * receiver::rdsfilter::bitRate;   // eight samples per half bit
    const std::vector<double> taps = receiver::rdsfilter::ShapingFilter(rate, 6.0);
    for (double f = 0.0; f <= 2000.0; f += 250.0)
        EXPECT_NEAR(Response(taps, f, rate), std::cos(pi * f / (4.0 * receiver::rdsfilter::bitRate)), 0.02) << f;
    for (double f = 3000.0; f <= rate / 2.0; f += 250.0)
        EXPECT_LT(Response(taps, f, rate), 0.01) << f;

    std::vector<double> both(2 * taps.size() - 1, 0.0);
    for (std::size_t i = 0; i < taps.size(); ++i)
        for (std::size_t j = 0; j < taps.size(); ++j)
            both[i + j] += taps[i] * taps[j];
    const std::size_t centre = taps.size() - 1;
    for (std::size_t half = 1; 8 * half <= centre; ++half) {
        EXPECT_LT(std::abs(both[centre + 8 * half]), 0.01 * both[centre]) << half;
        EXPECT_LT(std::abs(both[centre - 8 * half]), 0.01 * both[centre]) << half;
    }
}
