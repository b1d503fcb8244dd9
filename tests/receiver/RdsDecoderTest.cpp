// SPDX-License-Identifier: GPL-3.0-or-later
// The whole receiver on composites from the test transmitter: what it
// decodes, when and how reliably, is what was sent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>

#include "RdsTestSignal.h"
#include "receiver/RdsDecoder.h"

using receiver::RdsDecoder;
using receiver::RdsReport;
using namespace rdstest;

namespace {

constexpr double degree = std::numbers::pi / 180.0;
constexpr double groupSeconds = groupBits / bitRate;

const Station station{0xD3C2, 10, true};

// PS and a RadioText, round after round: 4 + 11 groups, 1.31 s.
std::vector<Group> Broadcast(int rounds, const std::string& ps = "TARNEX  ",
                             const std::string& rt = "Tarnex test transmitter, group after group.")
{
    std::vector<Group> groups;
    for (int i = 0; i < rounds; ++i) {
        for (const auto& part : {PsGroups(station, ps), RtGroups(station, rt, false)})
            groups.insert(groups.end(), part.begin(), part.end());
    }
    return groups;
}

struct Decoded {
    RdsReport report;
    std::vector<receiver::RdsGroup> groups;
};

Decoded Decode(const std::vector<double>& composite, int rate, std::size_t block = 8096,
               int maxBurst = RdsDecoder::defaultCorrectedBurst)
{
    RdsDecoder decoder(rate, maxBurst);
    Decoded decoded;
    decoder.OnGroup([&](const receiver::RdsGroup& g) { decoded.groups.push_back(g); });
    for (std::size_t at = 0; at < composite.size(); at += block)
        decoder.Process(std::span(composite).subspan(at, std::min(block, composite.size() - at)));
    decoded.report = decoder.Report();
    return decoded;
}

// The group sent at bit `first` of the stream (a multiple of 104).
double SentAt(const Composite& c, std::size_t firstBit)
{
    return c.firstBit + static_cast<double>(firstBit) / bitRate;
}

}

// Every group arrives intact, at the time it was sent; the carrier's
// frequency and its phase against three times the pilot are measured.
TEST(RdsDecoder, DecodesAtEveryRateWithAndWithoutPilot)
{
    const struct {
        const char* name;
        Modulation modulation;
        double frequency;    // of the carrier, Hz
        double phase;        // degrees against three times the pilot; NaN: no pilot
    } cases[] = {
        {"192 kHz, in phase", {}, 57000.0, 0.0},
        {"192 kHz, in quadrature", {.carrierLead = 90.0 * degree}, 57000.0, 90.0},
        {"176.4 kHz, in phase, pilot 0.8 Hz high", {.rate = 176400, .pilotFrequency = 19000.8}, 57002.4, 0.0},
        {"228 kHz, 30° behind", {.rate = 228000, .carrierLead = -30.0 * degree}, 57000.0, -30.0},
        {"128 kHz, in phase", {.rate = 128000, .pilotPhase = 2.0}, 57000.0, 0.0},
        {"192 kHz, no pilot", {.pilot = 0.0, .carrierLead = 1.0}, 57000.0, NAN},
        {"176.4 kHz, no pilot, carrier 4.5 Hz high", {.rate = 176400, .pilot = 0.0, .carrierFrequency = 57004.5}, 57004.5, NAN},
        {"192 kHz, no pilot, carrier 6 Hz low", {.pilot = 0.0, .carrierLead = -2.0, .carrierFrequency = 56994.0}, 56994.0, NAN},
    };
    const std::vector<Group> sent = Broadcast(2);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Composite composite = Modulate(Bits(sent), c.modulation);
        const Decoded d = Decode(composite.samples, c.modulation.rate);
        EXPECT_EQ(d.report.station.pi, station.pi);
        EXPECT_EQ(d.report.station.pty, station.pty);
        EXPECT_EQ(d.report.station.ps, "TARNEX  ");
        EXPECT_EQ(d.report.station.rt, "Tarnex test transmitter, group after group.");
        // The clock settles within the first group; all later ones come whole,
        // up to the last, which waits for a block D whose bits never come.
        ASSERT_GE(d.groups.size(), sent.size() - 2);
        for (std::size_t index = 1; index + 1 < sent.size(); ++index) {
            const receiver::RdsGroup& group = d.groups[d.groups.size() - sent.size() + 1 + index];
            EXPECT_NEAR(group.time, SentAt(composite, groupBits * index), 0.05e-3) << "group " << index;
            EXPECT_EQ(group.blocks, sent[index].blocks) << "group " << index;
        }
        EXPECT_EQ(d.report.blocks.uncorrectable + d.report.blocks.lost + d.report.blocks.corrected, 0u);
        EXPECT_GE(d.report.blocks.clean, 4 * sent.size() - 5);
        EXPECT_TRUE(d.report.synchronised);
        EXPECT_EQ(d.report.carrier.pilot, c.modulation.pilot > 0.0);
        EXPECT_NEAR(d.report.carrier.frequency, c.frequency, 0.01);
        if (std::isnan(c.phase)) {
            EXPECT_TRUE(std::isnan(d.report.carrier.phaseDegrees));
        } else {
            EXPECT_NEAR(d.report.carrier.phaseDegrees, c.phase, 0.1);
        }
    }
}

// Synchronisation is found wherever in a group the signal starts.
TEST(RdsDecoder, SynchronisesFromAnyBitOffset)
{
    const std::vector<Group> sent = Broadcast(2);
    const std::vector<bool> all = Bits(sent);
    for (std::size_t cut : {1u, 13u, 25u, 26u, 27u, 51u, 77u, 90u, 103u}) {
        SCOPED_TRACE(cut);
        const Composite composite = Modulate(std::vector<bool>(all.begin() + static_cast<std::ptrdiff_t>(cut), all.end()), {});
        const Decoded d = Decode(composite.samples, 192000);
        // The first whole group after the cut, and all after it, arrive.
        ASSERT_FALSE(d.groups.empty());
        const receiver::RdsGroup& second = d.groups[d.groups.size() - sent.size() + 3];
        EXPECT_NEAR(second.time, composite.firstBit + static_cast<double>(2 * groupBits - cut) / bitRate, 0.05e-3);
        EXPECT_EQ(second.blocks, sent[2].blocks);
        EXPECT_EQ(d.report.blocks.uncorrectable + d.report.blocks.lost, 0u);
        EXPECT_EQ(d.report.station.ps, "TARNEX  ");
    }
}

// Errors put into blocks as sent: bursts up to the limit are mended and
// counted as corrected, longer ones counted as uncorrectable and their
// data left out; the PS still comes whole from the next round.
TEST(RdsDecoder, BurstErrorsCorrectedOrDetected)
{
    const struct {
        const char* name;
        int maxBurst;
        std::uint32_t burst;   // flipped in block D of the second group (segment 1 of the PS)
        bool corrected;
    } cases[] = {
        {"one bit, limit 2", 2, 0x1u << 12, true},
        {"two bits, limit 2", 2, 0x3u << 7, true},
        {"three bits, limit 2", 2, 0x5u << 20, false},
        {"five bits, limit 5", 5, 0x1Du << 3, true},
        {"five bits, limit 4", 4, 0x11u << 0, false},
        {"ten bits, limit 2", 2, 0x3FFu << 16, false},
        {"no correction", 0, 0x1u << 25, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Group> sent = PsGroups(station, "OLD NAME");
        for (const auto& part : {PsGroups(station, "OLD NAME"), PsGroups(station, "NEW NAME"), PsGroups(station, "NEW NAME")})
            sent.insert(sent.end(), part.begin(), part.end());
        const std::size_t damaged = 9;   // the second segment of the first "NEW NAME"
        sent[damaged].errors[3] = c.burst;
        const Composite composite = Modulate(Bits(sent), {});
        const Decoded d = Decode(composite.samples, 192000, 8096, c.maxBurst);
        EXPECT_EQ(d.report.blocks.corrected, c.corrected ? 1u : 0u);
        EXPECT_EQ(d.report.blocks.uncorrectable, c.corrected ? 0u : 1u);
        EXPECT_EQ(d.report.blocks.lost, 0u);
        // With the one segment lost, the new name's first round is not whole
        // (its second round lacks the last block D).
        EXPECT_EQ(d.report.station.ps, c.corrected ? "NEW NAME" : "OLD NAME");
        // No mended block is wrong: segment 1 reads "D " or "W " wherever it arrived.
        for (const receiver::RdsGroup& g : d.groups) {
            if (g.Has(3) && g.Has(1) && (g.blocks[1] >> 11) == 0 && (g.blocks[1] & 3) == 1) {
                EXPECT_TRUE(g.blocks[3] == 0x4420 || g.blocks[3] == 0x5720) << std::hex << g.blocks[3];
            }
        }
    }
}

// A bit lost from the stream (as when a recording drops samples): the
// blocks after it are garbage until synchronisation is found again. With
// bursts of five corrected, the block that holds the slip itself may pass
// as corrected, wrongly; none of the garbage after it may. The slots in
// between count as errors.
TEST(RdsDecoder, SlippedBitStream)
{
    std::vector<Group> sent;
    for (int round = 0; round < 8; ++round) {
        const std::vector<Group> ps = PsGroups(station, "TARNEX  ");
        sent.insert(sent.end(), ps.begin(), ps.end());
    }
    std::vector<bool> bits = Bits(sent);
    const std::size_t slip = 3 * groupBits + 40;   // in block B of group 3
    bits.erase(bits.begin() + static_cast<std::ptrdiff_t>(slip));
    const Composite composite = Modulate(bits, {});
    const Decoded d = Decode(composite.samples, 192000, 8096, 5);
    int wrong = 0;
    for (const receiver::RdsGroup& g : d.groups) {
        for (std::size_t b = 0; b < 4; ++b) {
            const bool sentSomewhere = std::any_of(sent.begin(), sent.end(), [&](const Group& s) { return s.blocks[b] == g.blocks[b]; });
            if (g.Has(static_cast<int>(b)) && !sentSomewhere) {
                ++wrong;
                EXPECT_NEAR(g.time, SentAt(composite, 3 * groupBits), 1e-3) << "block " << b << ": " << std::hex << g.blocks[b];
            }
        }
    }
    EXPECT_LE(wrong, 1);
    EXPECT_GE(d.report.blocks.uncorrectable + d.report.blocks.lost, 4u);
    EXPECT_LE(d.report.blocks.Expected(), 4 * sent.size());
    EXPECT_GE(d.report.blocks.Expected(), 4 * sent.size() - 6);
    EXPECT_TRUE(d.report.synchronised);
    EXPECT_EQ(d.report.station.ps, "TARNEX  ");
}

// White noise of a given bit energy against noise density. Differentially
// decoded biphase loses little against ideal coherent detection, where 12 dB
// leaves about one wrong bit in 10⁸ and 6 dB one in 400.
TEST(RdsDecoder, NoiseAtAFewSignalToNoiseRatios)
{
    const struct {
        double ebN0;
        int rounds;
        double maxErrorRate, minErrorRate;
        bool wholePs;
    } cases[] = {
        {20.0, 3, 0.0, 0.0, true},
        {12.0, 8, 0.0, 0.0, true},     // a realistic reception: none in ten seconds
        {6.0, 3, 0.02, 0.0, true},
        {3.0, 3, 0.4, 0.02, false},    // errors counted; PI still comes through
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ebN0);
        const std::vector<Group> sent = Broadcast(c.rounds);
        const Composite composite = Modulate(Bits(sent), {.ebN0Db = c.ebN0});
        const Decoded d = Decode(composite.samples, 192000);
        EXPECT_LE(d.report.blocks.ErrorRate(), c.maxErrorRate);
        EXPECT_GE(d.report.blocks.ErrorRate(), c.minErrorRate);
        // Counted from the first synchronisation, which noise may delay.
        EXPECT_GE(d.report.blocks.Expected(), 4 * sent.size() * 9 / 10);
        EXPECT_LE(d.report.blocks.Expected(), 4 * sent.size());
        EXPECT_EQ(d.report.station.ps, c.wholePs ? "TARNEX  " : d.report.station.ps);
        EXPECT_EQ(d.report.station.pi, station.pi);
    }
}

// Stereo programme: pink-ish noise at −12 dBFS rms in each channel, through
// a low-pass whose transition reaches 19.75 kHz, so that the difference
// channel's upper sideband runs into the RDS band up to 57.75 kHz; and the
// same in mono.
TEST(RdsDecoder, UnderStereoAndMonoProgramme)
{
    const Programme programme{.rms = 0.25, .passEdge = 16500.0, .stopEdge = 19750.0};
    for (double pilot : {0.09, 0.0}) {
        SCOPED_TRACE(pilot);
        const Composite composite = Modulate(Bits(Broadcast(2)), {.pilot = pilot, .programme = programme});
        const Decoded d = Decode(composite.samples, 192000);
        EXPECT_EQ(d.report.blocks.uncorrectable + d.report.blocks.lost, 0u);
        EXPECT_EQ(d.report.station.ps, "TARNEX  ");
        if (pilot > 0.0) {
            EXPECT_NEAR(d.report.carrier.phaseDegrees, 0.0, 1.0);
        }
    }
}

// Without RDS nothing is decoded, however long: no synchronisation, no
// station, no blocks counted.
TEST(RdsDecoder, NothingFromASignalWithoutRds)
{
    const int rate = 192000;
    std::vector<double> composite(static_cast<std::size_t>(30 * rate));
    std::mt19937 random(3);
    std::normal_distribution<double> gauss(0.0, 0.1);
    for (std::size_t n = 0; n < composite.size(); ++n)
        composite[n] = 0.09 * std::sin(2.0 * std::numbers::pi * 19000.0 * static_cast<double>(n) / rate) + gauss(random);
    const Decoded d = Decode(composite, rate);
    EXPECT_TRUE(d.groups.empty());
    EXPECT_FALSE(d.report.station.pi.has_value());
    EXPECT_FALSE(d.report.synchronised);
    EXPECT_EQ(d.report.blocks.Expected(), 0u);
    EXPECT_TRUE(std::isnan(d.report.blocks.ErrorRate()));
    EXPECT_TRUE(std::isnan(d.report.carrier.frequency));
    EXPECT_TRUE(d.report.carrier.pilot);
}

// However the composite is cut into blocks, the same groups come out at the
// same times.
TEST(RdsDecoder, BlockSizesDoNotMatter)
{
    const Composite composite = Modulate(Bits(Broadcast(1)), {.ebN0Db = 8.0});
    const Decoded whole = Decode(composite.samples, 192000, composite.samples.size());
    ASSERT_GE(whole.groups.size(), 12u);
    for (std::size_t block : {1u, 777u, 8096u, 100000u}) {
        const Decoded cut = Decode(composite.samples, 192000, block);
        ASSERT_EQ(cut.groups.size(), whole.groups.size()) << block;
        for (std::size_t g = 0; g < whole.groups.size(); ++g) {
            EXPECT_EQ(cut.groups[g].blocks, whole.groups[g].blocks) << block;
            EXPECT_EQ(cut.groups[g].status, whole.groups[g].status) << block;
            EXPECT_EQ(cut.groups[g].time, whole.groups[g].time) << block;
        }
        EXPECT_EQ(cut.report.carrier.phaseDegrees, whole.report.carrier.phaseDegrees) << block;
    }
}

// Clock-time groups across a minute (and a year) boundary, each reported
// with the time it started in the signal.
TEST(RdsDecoder, ClockTimesWithTheirPlaceInTheSignal)
{
    std::vector<Group> sent = Broadcast(1);
    const std::size_t first = sent.size();
    sent.push_back(ClockGroup(station, 60675, 23, 59, 2));
    const std::vector<Group> more = Broadcast(1);
    sent.insert(sent.end(), more.begin(), more.end());
    const std::size_t second = sent.size();
    sent.push_back(ClockGroup(station, 60676, 0, 0, 2));
    sent.insert(sent.end(), more.begin(), more.begin() + 4);
    const Composite composite = Modulate(Bits(sent), {});
    const RdsReport report = Decode(composite.samples, 192000).report;
    ASSERT_EQ(report.clockTimes.size(), 2u);
    const receiver::RdsClockTime& before = report.clockTimes[0];
    const receiver::RdsClockTime& after = report.clockTimes[1];
    EXPECT_EQ((std::array{before.year, before.month, before.day, before.hour, before.minute}),
              (std::array{2024, 12, 31, 23, 59}));
    EXPECT_EQ((std::array{after.year, after.month, after.day, after.hour, after.minute}), (std::array{2025, 1, 1, 0, 0}));
    EXPECT_EQ(after.localOffsetHalfHours, 2);
    EXPECT_NEAR(before.time, SentAt(composite, groupBits * first), 0.05e-3);
    EXPECT_NEAR(after.time, SentAt(composite, groupBits * second), 0.05e-3);
    EXPECT_EQ(report.groups[8], 2u);
}

// The pilot goes away (the encoder switched to mono) while RDS carries on
// at its own phase: the carrier is handed over without losing a block.
TEST(RdsDecoder, PilotGoingAwayLosesNothing)
{
    const Modulation modulation{.pilotPhase = 0.7, .carrierLead = 90.0 * degree};
    const std::vector<Group> sent = Broadcast(3);
    Composite composite = Modulate(Bits(sent), modulation);
    const std::size_t half = composite.samples.size() / 2;
    for (std::size_t n = half; n < composite.samples.size(); ++n)
        composite.samples[n] -= modulation.pilot *
            std::sin(2.0 * std::numbers::pi * modulation.pilotFrequency * static_cast<double>(n) / modulation.rate +
                     modulation.pilotPhase);
    const Decoded d = Decode(composite.samples, modulation.rate);
    EXPECT_EQ(d.report.blocks.uncorrectable + d.report.blocks.lost, 0u);
    EXPECT_GE(d.report.blocks.clean, 4 * sent.size() - 5);
    EXPECT_FALSE(d.report.carrier.pilot);
    EXPECT_NEAR(d.report.carrier.phaseDegrees, 90.0, 0.5);   // while the pilot was there
    EXPECT_NEAR(d.report.carrier.frequency, 57000.0, 0.01);
}

// NaN, infinities and absurd values in the recording do not break the
// receiver: it decodes again once they have passed.
TEST(RdsDecoder, RecoversFromBadSamples)
{
    const std::vector<Group> sent = Broadcast(3, "BAD DATA");
    Composite composite = Modulate(Bits(sent), {});
    const std::size_t from = composite.samples.size() / 3;
    for (std::size_t n = from; n < from + 2000; ++n)
        composite.samples[n] = n % 3 == 0 ? std::numeric_limits<double>::quiet_NaN()
                             : n % 3 == 1 ? std::numeric_limits<double>::infinity() : 1e300;
    const Decoded d = Decode(composite.samples, 192000);
    EXPECT_EQ(d.report.station.ps, "BAD DATA");
    EXPECT_TRUE(d.report.synchronised);
    EXPECT_TRUE(std::isfinite(d.report.carrier.frequency));
    EXPECT_TRUE(std::isfinite(d.report.carrier.phaseDegrees));
    EXPECT_TRUE(std::isfinite(d.report.carrier.rmsPercent));
    // The blocks of the bad stretch (a few) are errors; the rest are clean.
    EXPECT_LE(d.report.blocks.uncorrectable + d.report.blocks.lost, 8u);
    EXPECT_GE(d.report.blocks.clean, 4 * sent.size() - 14);
    // The last group but one is the last to end (the last lacks block D).
    const receiver::RdsGroup& last = d.groups.back();
    EXPECT_NEAR(last.time, SentAt(composite, groupBits * (sent.size() - 2)), 0.05e-3);
    EXPECT_EQ(last.blocks, sent[sent.size() - 2].blocks);
}

// A pilot, but a carrier of its own, a hertz away from three times the
// pilot's frequency: no phase relation is claimed.
TEST(RdsDecoder, CarrierNotLockedToThePilot)
{
    Modulation modulation;
    modulation.pilotFrequency = 19000.0;
    const std::vector<Group> sent = Broadcast(2);
    Composite locked = Modulate(Bits(sent), modulation);
    // The same data on a carrier at 57001 Hz: remove the locked RDS signal
    // and put it back on the free carrier.
    for (std::size_t n = 0; n < locked.samples.size(); ++n) {
        const double t = static_cast<double>(n) / modulation.rate;
        const double theta = 2.0 * std::numbers::pi * modulation.pilotFrequency * t + modulation.pilotPhase;
        locked.samples[n] += locked.envelope[n] * (std::sin(2.0 * std::numbers::pi * 57001.0 * t) - std::sin(3.0 * theta));
    }
    const Decoded d = Decode(locked.samples, modulation.rate);
    EXPECT_EQ(d.report.station.ps, "TARNEX  ");
    EXPECT_TRUE(d.report.carrier.pilot);
    EXPECT_NEAR(d.report.carrier.frequency, 57001.0, 0.01);
    EXPECT_TRUE(std::isnan(d.report.carrier.phaseDegrees));
}

TEST(RdsDecoder, RefusesRatesTooLowForAComposite)
{
    EXPECT_THROW(RdsDecoder(96000), std::invalid_argument);
    EXPECT_THROW(RdsDecoder(192000, 6), std::invalid_argument);
}
