// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "GroupReader.h"
#include "RdsSignal.h"
#include "StreamFormat.h"
#include "measure/PowerDensity.h"
#include "rds/GroupScheduler.h"
#include "rds/RdsGenerator.h"

namespace {

constexpr double framesPerBit = stream::sampleRate / 1187.5;

std::vector<double> Generate(RdsGenerator& generator, const std::vector<double>& phases, int blockFrames)
{
    std::vector<double> out(phases.size(), 99.0);
    for (std::size_t at = 0; at < phases.size(); at += blockFrames) {
        const int n = static_cast<int>(std::min<std::size_t>(blockFrames, phases.size() - at));
        generator.Generate(phases.data() + at, n, out.data() + at);
    }
    return out;
}

std::vector<double> Render(const RdsContent& content, int frames, double startPhase = 0.0)
{
    RdsGenerator generator(PilotTables().sinTable, content);
    return Generate(generator, PilotPhases(frames, startPhase), stream::blockFrames);
}

}

// The fast path against the term written out frame by frame, from a pilot
// at phase 0 and from one in mid-cycle, in blocks of the stream's size and
// in odd sizes that end anywhere within a bit.
TEST(RdsGenerator, MatchesThePlainForm)
{
    const RdsContent content = StationContent();
    const int frames = 2 * stream::sampleRate;
    const std::vector<int> bits = CodedBits(content, static_cast<int>(frames / framesPerBit) + 8);
    for (double startPhase : {0.0, 51234.5}) {
        const std::vector<double> phases = PilotPhases(frames, startPhase);
        const std::vector<double> reference = ReferenceRdsTerm(phases, bits, content.level);
        for (int block : {stream::blockFrames, 1, 97, 162, 1000}) {
            RdsGenerator generator(PilotTables().sinTable, content);
            const std::vector<double> out = Generate(generator, phases, block);
            double worst = 0.0;
            for (int k = 0; k < frames; ++k)
                worst = std::max(worst, std::fabs(out[k] - reference[k]));
            EXPECT_LT(worst, 1e-12) << "start " << startPhase << ", blocks of " << block;
        }
    }
}

// Several frames at a time, the term is the frame-by-frame one to the last
// bit: for two, four and eight lanes (built here for this file's
// instructions, as the path builds them for its own), in blocks that end
// anywhere within a vector and a bit, from a pilot at phase 0 and in
// mid-cycle, with a pilot so fast that the frames of one vector span more
// than three half cycles, and with phases no oscillator gives among the
// steady ones.
TEST(RdsGenerator, LanesMatchFrameByFrame)
{
    using Lanes2 = double __attribute__((vector_size(16)));
    using Lanes4 = double __attribute__((vector_size(32)));
    using Lanes8 = double __attribute__((vector_size(64)));
    const RdsContent content = StationContent();
    const int frames = stream::sampleRate / 2;
    std::vector<std::vector<double>> runs = {PilotPhases(frames), PilotPhases(frames, 51234.5)};
    std::vector<double> fast(frames);
    for (int k = 0; k < frames; ++k)
        fast[k] = std::fmod(k * 23456.789, WaveTableLength);
    runs.push_back(fast);
    std::vector<double> bad = PilotPhases(frames);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<double> odd = {nan, inf, -inf, -5.0, 80000.0, 1e300, -1e300, 79999.999, 0.0, 40000.0};
    for (std::size_t i = 0; i < odd.size(); ++i)
        bad[1000 + 37 * i] = odd[i];
    runs.push_back(bad);
    for (std::size_t r = 0; r < runs.size(); ++r) {
        const std::vector<double>& phases = runs[r];
        RdsGenerator plain(PilotTables().sinTable, content);
        const std::vector<double> expected = Generate(plain, phases, stream::blockFrames);
        for (int block : {stream::blockFrames, 1, 3, 97, 162, 1001}) {
            RdsGenerator two(PilotTables().sinTable, content), four(PilotTables().sinTable, content),
                eight(PilotTables().sinTable, content);
            std::vector<double> byTwo(phases.size()), byFour(phases.size()), byEight(phases.size());
            for (std::size_t at = 0; at < phases.size(); at += block) {
                const int n = static_cast<int>(std::min<std::size_t>(block, phases.size() - at));
                two.GenerateInLanes<Lanes2>(phases.data() + at, n, byTwo.data() + at);
                four.GenerateInLanes<Lanes4>(phases.data() + at, n, byFour.data() + at);
                eight.GenerateInLanes<Lanes8>(phases.data() + at, n, byEight.data() + at);
            }
            for (int k = 0; k < frames; ++k) {
                ASSERT_EQ(byTwo[k], expected[k]) << "run " << r << ", blocks of " << block << ", frame " << k;
                ASSERT_EQ(byFour[k], expected[k]) << "run " << r << ", blocks of " << block << ", frame " << k;
                ASSERT_EQ(byEight[k], expected[k]) << "run " << r << ", blocks of " << block << ", frame " << k;
            }
            EXPECT_EQ(four.BitOnAir(), plain.BitOnAir());
            EXPECT_EQ(eight.BitOnAir(), plain.BitOnAir());
        }
    }
}

// Read back from the waveform alone: the coded bits, one every 16 pilot
// cycles, carry valid blocks and the very groups the sequence makes.
TEST(RdsGenerator, WaveformDecodesToTheGroups)
{
    const RdsContent content = StationContent();
    const int frames = 3 * stream::sampleRate;
    const std::vector<double> phases = PilotPhases(frames);
    RdsGenerator generator(PilotTables().sinTable, content);
    const std::vector<double> term = Generate(generator, phases, stream::blockFrames);
    const std::vector<int> bits = DemodulateBits(term, phases);
    ASSERT_EQ(bits.size(), static_cast<std::size_t>(frames / framesPerBit));
    EXPECT_EQ(bits, CodedBits(content, static_cast<int>(bits.size())));
    const ReadGroups read = ReadGroupStream(bits);
    EXPECT_EQ(read.badBlocks, 0);
    ASSERT_GE(read.groups.size(), 30u);
    EXPECT_EQ(read.groups[0], groups::BasicTuning(content, 0, groups::AfPair(content, 0)));
    EXPECT_EQ(read.groups[1], groups::RadioText(content, 0, false));
    // The bit on air: the periods begun, less the first.
    EXPECT_EQ(generator.BitOnAir(), static_cast<std::int64_t>(bits.size()));
}

// As the path sets RDS up: the generator first, then its clock, then the
// first block. A stream that starts on a minute edge sends that minute in
// its very first group, read back from the waveform.
TEST(RdsGenerator, ClockSetBeforeTheFirstBlockReachesTheFirstGroup)
{
    RdsContent content = StationContent();
    content.clockTime = true;
    RdsGenerator generator(PilotTables().sinTable, content);
    generator.SetClock(programme_clock::Anchor{30 * programme_clock::ticksPerMinute, 0, 0});
    const std::vector<double> phases = PilotPhases(stream::sampleRate / 2);
    const ReadGroups read = ReadGroupStream(DemodulateBits(Generate(generator, phases, stream::blockFrames), phases));
    ASSERT_FALSE(read.groups.empty());
    EXPECT_EQ(GroupType(read.groups[0]), "4A");
    EXPECT_EQ(read.groups[0][3] >> 6 & 0x3F, 30) << "the minute";
    EXPECT_EQ(GroupType(read.groups[1]), "0A");
}

// The carrier against three times the pilot phase: the term mixed with
// sin 3φ and cos 3φ and smoothed, the angle between the two parts.
TEST(RdsGenerator, CarrierIsInPhaseWithThreeTimesThePilot)
{
    for (double startPhase : {0.0, 20000.0, 71111.0}) {
        const std::vector<double> phases = PilotPhases(stream::sampleRate, startPhase);
        const std::vector<double> term = Render(StationContent(), stream::sampleRate, startPhase);
        std::vector<double> i(term.size()), q(term.size());
        for (std::size_t k = 0; k < term.size(); ++k) {
            const double angle = 3.0 * 2.0 * std::numbers::pi * phases[k] / WaveTableLength;
            i[k] = term[k] * std::sin(angle);
            q[k] = term[k] * std::cos(angle);
        }
        double ii = 0.0, qq = 0.0, iq = 0.0;
        for (std::size_t k = 0; k + 32 <= term.size(); k += 32) {
            double si = 0.0, sq = 0.0;
            for (int n = 0; n < 32; ++n) {
                si += i[k + n];
                sq += q[k + n];
            }
            ii += si * si;
            qq += sq * sq;
            iq += si * sq;
        }
        const double degrees = 0.5 * std::atan2(2.0 * iq, ii - qq) * 180.0 / std::numbers::pi;
        EXPECT_LT(std::fabs(degrees), 0.05) << "start phase " << startPhase;
        // What is left in quadrature is the baseband's own change within the
        // 32-frame sums, not a phase error.
        EXPECT_GT(ii, 1e3 * qq);
    }
}

// Everything of the term beyond ±3 kHz of 57 kHz at least 40 dB below the
// whole, and beyond ±2.4 kHz still far below it.
TEST(RdsGenerator, SpectrumStaysAroundTheCarrier)
{
    const std::vector<double> term = Render(StationContent(), 8 * stream::sampleRate);
    const PowerDensity spectrum(term, stream::sampleRate);
    const double total = spectrum.TotalPower();
    const double beyond3 = total - spectrum.BandPower(54000.0, 60000.0);
    const double beyond24 = total - spectrum.BandPower(54600.0, 59400.0);
    const double dB3 = 10.0 * std::log10(beyond3 / total);
    const double dB24 = 10.0 * std::log10(beyond24 / total);
    RecordProperty("beyond_3kHz_dB", std::to_string(dB3));
    RecordProperty("beyond_2_4kHz_dB", std::to_string(dB24));
    EXPECT_LT(dB3, -40.0);
    EXPECT_LT(dB24, -30.0);
    // The term's power: a quarter to a half of level² for this shape.
    EXPECT_GT(total, 0.1 * StationContent().level * StationContent().level);
}

// The level is the peak of the worst data pattern: a long run comes close to
// it and never goes past.
TEST(RdsGenerator, PeakIsTheLevel)
{
    for (double level : {0.01, 2.0 / 75.0, 0.10}) {
        const std::vector<double> term = Render(StationContent(level), 10 * stream::sampleRate);
        double peak = 0.0;
        for (double x : term)
            peak = std::max(peak, std::fabs(x));
        EXPECT_LE(peak, level);
        EXPECT_GT(peak, 0.9 * level);
    }
}

// Phases no oscillator should give still give a bounded term, and the
// stream goes on normally after them.
TEST(RdsGenerator, BadPhasesStayBounded)
{
    const RdsContent content = StationContent(0.1);
    RdsGenerator generator(PilotTables().sinTable, content);
    std::vector<double> phases = PilotPhases(4000);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<double> bad = {nan, inf, -inf, -5.0, 80000.0, 1e300, -1e300, 79999.999};
    std::copy(bad.begin(), bad.end(), phases.begin() + 1000);
    std::vector<double> out(phases.size());
    generator.Generate(phases.data(), static_cast<int>(phases.size()), out.data());
    for (double x : out) {
        ASSERT_TRUE(std::isfinite(x));
        ASSERT_LE(std::fabs(x), 0.1);
    }
}

TEST(RdsGenerator, RefusesATableOfAnotherSize)
{
    const std::vector<double> table(1000, 0.0);
    EXPECT_THROW(RdsGenerator(table, StationContent()), std::invalid_argument);
}
