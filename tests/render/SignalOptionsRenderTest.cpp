// SPDX-License-Identifier: GPL-3.0-or-later
// The input conditioning and the calibration signals of tarnex-render, each
// proved on the composite it writes: measured with the analysis library's
// tone correlation and stereo decoder, never from the path's own figures.
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>
#include <string>
#include <vector>

#include "RenderFixture.h"
#include "measure/CompositeAnalysis.h"
#include "receiver/RdsDecoder.h"
#include "measure/StereoDecoder.h"

namespace {

constexpr int rate = stream::sampleRate;
constexpr double subcarrierHz = 2.0 * stream::pilotFrequency;

// frames of left and right, interleaved, as a 192 kHz stereo file.
WaveFile Frames(const std::vector<double>& left, const std::vector<double>& right)
{
    std::vector<double> samples(2 * left.size());
    for (std::size_t k = 0; k < left.size(); ++k) {
        samples[2 * k] = left[k];
        samples[2 * k + 1] = right[k];
    }
    return WaveFile{rate, 2, samples};
}

std::vector<double> Sine(double seconds, double hz, double amplitude, double offset = 0.0)
{
    std::vector<double> x(static_cast<std::size_t>(seconds * rate));
    for (std::size_t n = 0; n < x.size(); ++n)
        x[n] = offset + amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(n) / rate);
    return x;
}

// The second second of a composite: past every start-up and ramp, whole
// cycles of every integer-hertz tone.
std::span<const double> SecondSecond(const std::vector<double>& composite)
{
    return std::span<const double>(composite).subspan(rate, rate);
}

double Amplitude(std::span<const double> x, double hz)
{
    return composite::MeasureTone(x, hz, rate).amplitude;
}

}

class SignalOptionsRender : public RenderFixture {
protected:
    // The composite (one channel, float64) that tarnex-render makes of
    // input with the options.
    std::vector<double> Render(const WaveFile& input, std::vector<std::string> options)
    {
        input.Write(File("in.wav").string(), SF_FORMAT_WAV | SF_FORMAT_FLOAT);
        options.insert(options.end(), {"--channels", "1", "--format", "float64", "--force", File("in.wav").string(),
                                       File("out.wav").string()});
        const Result result = Run(options);
        EXPECT_TRUE(result.Exited(0)) << result.errors;
        return WaveFile::Read(File("out.wav").string()).samples;
    }
};

// The gain acts as a louder or quieter feed would, clipper included: the
// render with --gain equals the render of the input scaled by the factor.
TEST_F(SignalOptionsRender, GainActsAsTheInputScaled)
{
    const std::vector<double> left = Sine(0.5, 1000.0, 0.4), right = Sine(0.5, 7000.0, 0.3);
    const struct {
        const char* gain;
        double factor;
        std::vector<std::string> mode;
    } cases[] = {
        {"6.0206", 2.0, {}},
        {"-6.0206", 0.5, {}},
        {"+6.0206", 2.0, {"--mono", "--preemphasis", "75"}},
        {"12.0412", 4.0, {"--rds", "--pi", "C201"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gain);
        std::vector<double> l = left, r = right;
        for (std::size_t k = 0; k < l.size(); ++k) {
            l[k] *= c.factor;
            r[k] *= c.factor;
        }
        std::vector<std::string> options = c.mode;
        const std::vector<double> scaled = Render(Frames(l, r), options);
        options.insert(options.end(), {"--gain", c.gain});
        const std::vector<double> gained = Render(Frames(left, right), options);
        ASSERT_EQ(gained.size(), scaled.size());
        double largest = 0.0;
        for (std::size_t n = 0; n < gained.size(); ++n)
            largest = std::max(largest, std::fabs(gained[n] - scaled[n]));
        EXPECT_LT(largest, 1e-6);
        EXPECT_GT(*std::ranges::max_element(gained), 0.2) << "a composite, not silence";
    }
}

// 0.2 of DC on the input (L = R moves the carrier, L = −R leaves a 38 kHz
// residual) is gone from the composite after a second with --dc-block, and
// there without it.
TEST_F(SignalOptionsRender, DcBlockKeepsDcOffTheCarrier)
{
    const std::vector<double> dc(2 * rate, 0.2), minus(2 * rate, -0.2);
    for (const bool block : {false, true}) {
        SCOPED_TRACE(block ? "--dc-block" : "without");
        const std::vector<std::string> options = block ? std::vector<std::string>{"--dc-block"}
                                                       : std::vector<std::string>{};
        const std::vector<double> same = Render(Frames(dc, dc), options);
        double mean = 0.0;
        for (const double m : SecondSecond(same))
            mean += m / rate;
        const std::vector<double> opposite = Render(Frames(dc, minus), options);
        const double residual = Amplitude(SecondSecond(opposite), subcarrierHz);
        if (block) {
            EXPECT_LT(std::fabs(mean), 1e-4);
            EXPECT_LT(residual, 1e-4);
        } else {
            EXPECT_GT(std::fabs(mean), 0.05);
            EXPECT_GT(residual, 0.05);
        }
    }
}

// The DC block's response, measured as the ratio of a tone's level in the
// composite with and without it: a second-order high-pass at 5 Hz.
TEST_F(SignalOptionsRender, DcBlockResponse)
{
    const struct {
        double hz;
        double db;         // db: expected
        double tolerance;
    } cases[] = {
        {1.0, -28.0, 0.3},   // 12 dB per octave below the corner: 40·log10(1/5)
        {2.5, -12.3, 0.3},
        {5.0, -3.01, 0.1},
        {20.0, -0.017, 0.01},
        {100.0, 0.0, 0.001},
        {1000.0, 0.0, 0.001},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hz);
        // Four seconds: the last two hold whole cycles of the lowest tone,
        // long after the filter settled.
        const std::vector<double> tone = Sine(4.0, c.hz, 0.3);
        const WaveFile input = Frames(tone, tone);
        const std::vector<double> with = Render(input, {"--dc-block", "--preemphasis", "none"});
        const std::vector<double> without = Render(input, {"--preemphasis", "none"});
        const auto last = [](const std::vector<double>& x) { return std::span<const double>(x).subspan(2 * rate); };
        const double db = 20.0 * std::log10(Amplitude(last(with), c.hz) / Amplitude(last(without), c.hz));
        EXPECT_NEAR(db, c.db, c.tolerance);
    }
}

// Each calibration signal replaces the programme (a loud 3 kHz tone here)
// and puts its tone into the composite at the level asked for: the
// baseband tone and the subcarrier's two sidebands, measured, add up to the
// tone's peak. `left` and `right` decode with the other channel 35 dB down
// or more.
TEST_F(SignalOptionsRender, TestSignalsAtTheirLevel)
{
    const std::vector<double> programme = Sine(2.0, 3000.0, 0.8);
    const struct {
        std::vector<std::string> options;
        double hz;
        double level;                // level: of full modulation
        double baseband;             // baseband: the share of the level at hz
        std::vector<std::string> mode;
    } cases[] = {
        {{"--test-signal", "mono"}, 1000.0, 0.9, 1.0, {}},
        {{"--test-signal", "mono", "--test-frequency", "400", "--test-level", "50"}, 400.0, 0.5, 1.0, {}},
        {{"--test-signal", "difference", "--test-frequency", "15000"}, 15000.0, 0.9, 0.0, {}},
        {{"--test-signal", "left"}, 1000.0, 0.9, 0.45 / 0.91, {}},
        {{"--test-signal=right", "--test-level=80"}, 1000.0, 0.8, 0.45 / 0.91, {"--preemphasis", "75"}},
        {{"--test-signal", "left"}, 1000.0, 0.9, 1.0, {"--mono"}},
        {{"--test-signal", "mono", "--test-frequency", "20"}, 20.0, 0.9, 1.0, {"--rds", "--pi", "C201"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> options = c.mode;
        options.insert(options.end(), c.options.begin(), c.options.end());
        SCOPED_TRACE(options[1] + (c.mode.empty() ? "" : " " + c.mode[0]));
        const std::vector<double> composite = Render(Frames(programme, programme), options);
        const std::span<const double> second = SecondSecond(composite);
        const double baseband = Amplitude(second, c.hz);
        const double sidebands = Amplitude(second, subcarrierHz - c.hz) + Amplitude(second, subcarrierHz + c.hz);
        EXPECT_NEAR(baseband + sidebands, c.level, 0.005 * c.level);
        EXPECT_NEAR(baseband, c.baseband * c.level, 0.005 * c.level) << "the tone's channels";
        EXPECT_LT(Amplitude(second, 3000.0), 1e-6) << "the programme is gone";
        if (options[1] == "left" && c.mode.empty()) {
            EXPECT_GE(StereoDecoder(second, rate).SeparationFromLeft(c.hz), 35.0);
        }
        if (options[1].ends_with("right")) {
            EXPECT_GE(StereoDecoder(second, rate).SeparationFromRight(c.hz), 35.0);
        }
    }
}

// The pilot test signal is the pilot and nothing else: what is left of the
// composite once the measured pilot is taken out is nothing; with RDS, the
// RDS still decodes beside it.
TEST_F(SignalOptionsRender, PilotAloneAndRdsBeside)
{
    const std::vector<double> programme = Sine(2.0, 3000.0, 0.8);
    const std::vector<double> composite = Render(Frames(programme, programme), {"--test-signal", "pilot"});
    const std::span<const double> second = SecondSecond(composite);
    const composite::Tone pilot = composite::MeasureTone(second, stream::pilotFrequency, rate);
    EXPECT_NEAR(pilot.amplitude, 0.09, 1e-3);
    double rest = 0.0;
    for (std::size_t n = 0; n < second.size(); ++n) {
        const double t = 2.0 * std::numbers::pi * stream::pilotFrequency * static_cast<double>(n) / rate;
        rest = std::max(rest, std::fabs(second[n] - pilot.amplitude * std::sin(t + pilot.phase)));
    }
    EXPECT_LT(rest, 1e-4) << "nothing but the pilot";

    const std::vector<double> withRds = Render(Frames(programme, programme),
                                               {"--test-signal", "pilot", "--rds", "--pi", "C201", "--ps", "TEST"});
    receiver::RdsDecoder decoder(rate);
    decoder.Process(withRds);
    EXPECT_EQ(decoder.Report().station.ps, "TEST    ");
    EXPECT_LT(Amplitude(SecondSecond(withRds), 3000.0), 1e-6);
}
