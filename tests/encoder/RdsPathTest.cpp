// SPDX-License-Identifier: GPL-3.0-or-later
// The RDS term in the signal path: the budget that keeps the composite
// within full modulation, the oscillator it needs in mono, and what a
// hand-over may change.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <string>
#include <vector>

#include "PathFixture.h"
#include "StreamFormat.h"
#include "encoder/CompositionWeights.h"
#include "encoder/Multiplexer.h"
#include "receiver/RdsDecoder.h"
#include "rds/RdsSettings.h"

namespace {

RdsContent Station(double levelPercent)
{
    RdsSettings settings;
    for (const char* line : {"PI C201", "PS TARNEX", "RT Worst case", "AF 89.1"})
        EXPECT_FALSE(settings.Apply(line)) << line;
    EXPECT_FALSE(settings.Set("LEVEL", std::to_string(levelPercent)));
    RdsContent content;
    EXPECT_FALSE(settings.Build(content));
    return content;
}

// The amplitude of the composite's component at hz, from a whole number of
// its cycles.
double Amplitude(const std::vector<double>& out, int frames, double hz)
{
    std::complex<double> sum;
    for (int k = 0; k < frames; ++k)
        sum += out[2 * k] * std::polar(1.0, -2.0 * std::numbers::pi * hz * k / stream::sampleRate);
    return 2.0 * std::abs(sum) / frames;
}

}

// Both channels driven far into the clipper, equal or opposite, square
// waves from 50 Hz to 15 kHz, through every pre-emphasis, in stereo and in
// mono, at the lowest, the usual and the highest RDS level: the composite
// stays within the ceiling (0.99, so within ±1.0), and equal channels reach
// it within 0.01, so the audio gave up no more than the level. (Opposite
// channels in stereo peak lower: where the subcarrier peaks, the pilot and
// the 57 kHz carrier are at 0.71 of theirs.)
TEST(RdsPath, WorstCaseProgrammeStaysWithinFullModulation)
{
    SilenceSharedHistories();
    const int frames = stream::sampleRate / 4;
    for (const double percent : {1.0, 200.0 / 75.0, 10.0}) {
        for (const TimeConstant tc : {TC_50us, TC_75us, TC_none}) {
            for (const bool stereo : {true, false}) {
                double loudest = 0.0;
                for (const double sign : {1.0, -1.0}) {
                    Multiplexer path;
                    path.SwitchOn(stereo, tc);
                    path.SetUpRds(Station(percent));
                    double largest = 0.0;
                    for (const double hz : {50.0, 1000.0, 5000.0, 15000.0}) {
                        std::vector<double> in(2 * frames);
                        for (int k = 0; k < frames; ++k) {
                            const double square = std::sin(2.0 * std::numbers::pi * hz * (k + 0.5) / stream::sampleRate) < 0 ? -40.0 : 40.0;
                            in[2 * k] = square;
                            in[2 * k + 1] = sign * square;
                        }
                        for (const double x : RunBlock(path, in))
                            largest = std::max(largest, std::fabs(x));
                    }
                    const std::string what = std::to_string(percent) + " %, tc " + std::to_string(tc) +
                                             (stereo ? ", stereo" : ", mono") + (sign > 0 ? ", L = R" : ", L = -R");
                    EXPECT_LE(largest, weight::ceiling) << what;
                    loudest = std::max(loudest, largest);
                }
                EXPECT_GT(loudest, weight::ceiling - 0.01) << percent << " %, tc " << tc << (stereo ? ", stereo" : ", mono");
            }
        }
    }
}

// In mono the oscillator runs while RDS is on, as it does in stereo, and
// stays frozen with RDS off; the mono composite of silence is the RDS term
// alone, nothing at the pilot's 19 kHz.
TEST(RdsPath, MonoKeepsTheOscillatorRunningWithoutAddingThePilot)
{
    SilenceSharedHistories();
    const int frames = stream::sampleRate / 10;
    const std::vector<double> silence(2 * frames, 0.0);

    Multiplexer off;
    off.SwitchOn(false, TC_50us);
    RunBlock(off, silence);
    EXPECT_EQ(off.waveTable->wtPtr, 0.0);

    Multiplexer mono, stereo;
    mono.SwitchOn(false, TC_50us);
    stereo.SwitchOn(true, TC_50us);
    const RdsContent content = Station(200.0 / 75.0);
    mono.SetUpRds(content);
    stereo.SetUpRds(content);
    const std::vector<double> out = RunBlock(mono, silence);
    RunBlock(stereo, silence);
    EXPECT_EQ(mono.waveTable->wtPtr, stereo.waveTable->wtPtr);
    EXPECT_GT(mono.waveTable->wtPtr, 0.0);

    EXPECT_LT(Amplitude(out, frames, stream::pilotFrequency), 1e-6);
    double power = 0.0;
    for (int k = 0; k < frames; ++k)
        power += out[2 * k] * out[2 * k];
    EXPECT_GT(std::sqrt(power / frames), 0.2 * content.level);
}

// A new content's level is not taken: the audio's weights were made for the
// set-up's, and a higher level would take the composite past them.
TEST(RdsPath, PublishedLevelLeavesTheSetUpLevel)
{
    SilenceSharedHistories();
    Multiplexer path;
    path.SwitchOn(false, TC_50us);
    path.SetUpRds(Station(1.0));
    path.PublishRds(Station(10.0));
    double largest = 0.0;
    for (int block = 0; block < 10; ++block) {
        for (const double x : RunBlock(path, std::vector<double>(2 * stream::blockFrames, 0.0)))
            largest = std::max(largest, std::fabs(x));
    }
    EXPECT_LE(largest, 0.01);
    EXPECT_GT(largest, 0.009);
}

// Contents handed over while the stream runs, decoded from the composite: a
// new RadioText toggles the A/B flag once and goes out whole, a new PS too,
// and a content whose RadioText did not change toggles nothing.
TEST(RdsPath, ContentChangesMidStreamGoOutWhole)
{
    SilenceSharedHistories();
    const auto content = [](const char* ps, const char* rt) {
        RdsSettings settings;
        for (const char* line : {"PI C201", "PTY 1"})
            EXPECT_FALSE(settings.Apply(line)) << line;
        EXPECT_FALSE(settings.Set("PS", ps));
        EXPECT_FALSE(settings.Set("RT", rt));
        RdsContent c;
        EXPECT_FALSE(settings.Build(c));
        return c;
    };
    Multiplexer path;
    path.SwitchOn(true, TC_50us);
    path.SetUpRds(content("TARNEX", "First text"));
    receiver::RdsDecoder decoder(stream::sampleRate);
    std::vector<int> flags;
    decoder.OnGroup([&](const receiver::RdsGroup& group) {
        if (group.Type() == 4 && (flags.empty() || flags.back() != ((group.blocks[1] >> 4) & 1)))
            flags.push_back((group.blocks[1] >> 4) & 1);
    });
    const std::vector<double> in = ProgrammeAudio(stream::blockFrames, 5, 0.3);
    const auto run = [&](double seconds) {
        for (int block = 0; block < seconds * stream::sampleRate / stream::blockFrames; ++block) {
            const std::vector<double> out = RunBlock(path, in);
            std::vector<double> composite(out.size() / 2);
            for (std::size_t k = 0; k < composite.size(); ++k)
                composite[k] = out[2 * k];
            decoder.Process(composite);
        }
    };
    run(6.0);
    path.PublishRds(content("TARNEX", "Second text, a little longer"));
    run(6.0);
    path.PublishRds(content("NEWS", "Second text, a little longer"));
    run(6.0);
    path.PublishRds(content("NEWS", "Third"));
    run(6.0);

    const receiver::RdsReport report = decoder.Report();
    std::vector<std::string> texts, names;
    for (const receiver::RdsTimedText& t : report.rtHistory)
        texts.push_back(t.text);
    for (const receiver::RdsTimedText& t : report.psHistory)
        names.push_back(t.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"First text", "Second text, a little longer", "Third"}));
    EXPECT_EQ(names, (std::vector<std::string>{"TARNEX  ", "NEWS    "}));
    EXPECT_EQ(flags.size(), 3u) << "one A/B toggle for each new RadioText";
    EXPECT_EQ(report.blocks.uncorrectable + report.blocks.lost, 0u);
}
