// SPDX-License-Identifier: GPL-3.0-or-later
// RDS as tarnex-render puts it on air, decoded from the composite it wrote
// by the project's own receiver (receiver::RdsDecoder): the station's data,
// the clock across a minute edge, the carrier against the pilot, the band it
// keeps to, and the block error rates under programme.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <optional>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "RenderFixture.h"
#include "StreamFormat.h"
#include "receiver/RdsDecoder.h"
#include "measure/RdsMeasurements.h"
#include "measure/WaveFile.h"
#include "encoder/Multiplexer.h"
#include "rds/RdsSettings.h"

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

// The programme of the block error measurements: a minute in the plain
// build, as the quality table states; under the sanitizers, which slow the
// decoder by an order of magnitude, long enough for a few thousand blocks.
constexpr double programmeSeconds = sanitized ? 6.0 : 60.0;
constexpr int programmeRate = 48000;

double Rms(const std::vector<double>& x)
{
    double sum = 0.0;
    for (const double v : x)
        sum += v * v;
    return std::sqrt(sum / static_cast<double>(x.size()));
}

void ScaleTo(std::vector<double>& x, double dbfs)
{
    const double gain = std::pow(10.0, dbfs / 20.0) / Rms(x);
    for (double& v : x)
        v *= gain;
}

// One channel of white Gaussian noise, or pink-ish noise from it (three
// one-pole sections, −3 dB per octave within 1 dB from 40 Hz to 15 kHz),
// at dbfs rms.
std::vector<double> Noise(int frames, unsigned seed, bool pink, double dbfs)
{
    std::mt19937 random(seed);
    std::normal_distribution<double> gauss;
    std::vector<double> x(frames);
    double b0 = 0.0, b1 = 0.0, b2 = 0.0;
    for (double& v : x) {
        const double w = gauss(random);
        b0 = 0.99765 * b0 + 0.0990460 * w;
        b1 = 0.96300 * b1 + 0.2965164 * w;
        b2 = 0.57000 * b2 + 1.0526913 * w;
        v = pink ? b0 + b1 + b2 + 0.1848 * w : w;
    }
    ScaleTo(x, dbfs);
    return x;
}

// One channel of 41 tones of random phase, 15 to 19 kHz in 100 Hz steps, at
// dbfs rms: the loudest treble the low-pass lets through towards 57 kHz.
std::vector<double> Treble(int frames, unsigned seed, double dbfs)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> phase(0.0, 2.0 * std::numbers::pi);
    std::vector<double> x(frames, 0.0);
    for (double hz = 15000.0; hz <= 19000.0; hz += 100.0) {
        const std::complex<double> step = std::polar(1.0, 2.0 * std::numbers::pi * hz / programmeRate);
        std::complex<double> z = std::polar(1.0, phase(random));
        for (double& v : x) {
            v += z.imag();
            z *= step;
        }
    }
    ScaleTo(x, dbfs);
    return x;
}

WaveFile Interleaved(const std::vector<double>& left, const std::vector<double>& right)
{
    WaveFile file;
    file.rate = programmeRate;
    file.channels = 2;
    file.samples.resize(2 * left.size());
    for (std::size_t k = 0; k < left.size(); ++k) {
        file.samples[2 * k] = left[k];
        file.samples[2 * k + 1] = right[k];
    }
    return file;
}

receiver::RdsReport Decode(const std::vector<double>& composite)
{
    receiver::RdsDecoder decoder(stream::sampleRate);
    decoder.Process(composite);
    return decoder.Report();
}

class RdsRender : public RenderFixture {
protected:
    // The composite (one channel) that tarnex-render makes of input with
    // the options.
    std::vector<double> Render(const WaveFile& input, std::vector<std::string> options)
    {
        input.Write(File("in.wav").string(), SF_FORMAT_WAV | SF_FORMAT_FLOAT);
        options.insert(options.end(), {"--channels", "1", "--format", "float64", "--force", File("in.wav").string(),
                                       File("out.wav").string()});
        const Result result = Run(options);
        EXPECT_TRUE(result.Exited(0)) << result.errors;
        return WaveFile::Read(File("out.wav").string()).samples;
    }

    static WaveFile Silence(double seconds)
    {
        const std::vector<double> zero(static_cast<std::size_t>(seconds * programmeRate), 0.0);
        return Interleaved(zero, zero);
    }
};

}

// Everything a station sets, in stereo with every optional group and in mono
// with the fewest, decoded from 12 s of the composite.
TEST_F(RdsRender, StationDataDecodedFromTheComposite)
{
    const std::string longText = "Now on TARNEX: Artist - Title, the request show until 10 o'clock";
    ASSERT_EQ(longText.size(), 64u);
    const struct {
        std::vector<std::string> options;
        std::uint16_t pi;
        const char* ps;
        std::string rt;
        int pty;
        bool tp, ta, music, stereo;
        std::vector<int> af;
        std::optional<std::uint8_t> ecc;
        const char* ptyn;
        bool rtPlus;
    } cases[] = {
        {{"--rds", "--pi", "C201", "--ps", "TARNEX", "--rt", longText, "--pty", "10", "--tp", "--ms", "speech",
          "--af", "89.1,101.7,107.9", "--ecc", "E0", "--ptyn", "Pop Hits", "--rt-plus", "--rt-artist", "Artist",
          "--rt-title", "Title"},
         0xC201, "TARNEX  ", longText, 10, true, false, false, true, {89100, 101700, 107900}, 0xE0, "Pop Hits", true},
        {{"--mono", "--rds", "--pi=1a2B", "--ps", "Café", "--rt", "Short text", "--tp", "--ta", "--ms", "music"},
         0x1A2B, "Café    ", "Short text", 0, true, true, true, false, {}, std::nullopt, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ps);
        const receiver::RdsReport report = Decode(Render(Silence(12.0), c.options));
        const receiver::RdsStation& s = report.station;
        EXPECT_TRUE(report.synchronised);
        EXPECT_EQ(s.pi, c.pi);
        EXPECT_EQ(s.ps, c.ps);
        EXPECT_EQ(s.rt, c.rt);
        EXPECT_EQ(s.pty, c.pty);
        EXPECT_EQ(s.tp, c.tp);
        EXPECT_EQ(s.ta, c.ta);
        EXPECT_EQ(s.music, c.music);
        EXPECT_TRUE(s.diReceived & 1);
        EXPECT_EQ(s.di & 1, c.stereo ? 1 : 0) << "DI's stereo bit follows the mode";
        ASSERT_TRUE(s.af.has_value());
        EXPECT_EQ(*s.af, c.af);
        EXPECT_EQ(s.ecc, c.ecc);
        EXPECT_EQ(s.ptyn, c.ptyn);
        EXPECT_EQ(s.rtPlus.has_value(), c.rtPlus);
        if (c.rtPlus) {
            ASSERT_EQ(s.rtPlus->tags.size(), 2u);
            EXPECT_EQ(s.rtPlus->tags[0].contentType, 1);
            EXPECT_EQ(s.rtPlus->tags[0].text, "Title");
            EXPECT_EQ(s.rtPlus->tags[1].contentType, 4);
            EXPECT_EQ(s.rtPlus->tags[1].text, "Artist");
        }
        for (const char* group : {"1A", "3A", "10A", "11A"}) {
            int type = 0;
            while (receiver::RdsGroupName(type) != group)
                ++type;
            EXPECT_EQ(report.groups[type] > 0, c.rtPlus) << group;
        }
        EXPECT_EQ(report.blocks.uncorrectable + report.blocks.lost + report.blocks.corrected, 0u);
        EXPECT_GT(report.blocks.clean, 12 * 1187 / 26 - 10);
    }
}

// The clock is the programme's: ten seconds before a new year in UTC (an
// hour after it in the local time of +01:00), the 4A group of the minute
// edge arrives where the edge falls in the composite, within half a group,
// and carries the new day, the new minute and the offset; none comes before.
TEST_F(RdsRender, ClockTimeAcrossAMinuteEdgeFromTheStartTime)
{
    const receiver::RdsReport report = Decode(Render(
        Silence(14.0), {"--rds", "--pi", "C201", "--ct", "--start-time", "2027-01-01T00:59:50+01:00"}));
    ASSERT_EQ(report.clockTimes.size(), 1u);
    const receiver::RdsClockTime& ct = report.clockTimes[0];
    // The group takes 87.6 ms; the edge is nearest its end.
    EXPECT_NEAR(ct.time + 0.0876, 10.0, 0.0438 + 0.001);
    EXPECT_EQ(ct.year, 2027);
    EXPECT_EQ(ct.month, 1);
    EXPECT_EQ(ct.day, 1);
    EXPECT_EQ(ct.modifiedJulianDay, 61406);
    EXPECT_EQ(ct.hour, 0);
    EXPECT_EQ(ct.minute, 0);
    EXPECT_EQ(ct.localOffsetHalfHours, 2);
}

// The 57 kHz carrier is the pilot's third harmonic, in phase with it, and
// the RDS signal keeps within ±3 kHz of it; its peak is the level asked for.
TEST_F(RdsRender, CarrierLockedToThePilotAndWithinItsBand)
{
    for (const char* level : {"1", "2.667", "10"}) {
        SCOPED_TRACE(level);
        const std::vector<double> composite =
            Render(Silence(4.0), {"--rds", "--pi", "C201", "--ps", "TARNEX", "--rt", "Text", "--rds-level", level});
        const receiver::RdsReport report = Decode(composite);
        EXPECT_TRUE(report.carrier.pilot);
        EXPECT_NEAR(report.carrier.frequency, 3 * stream::pilotFrequency, 0.1);
        EXPECT_NEAR(report.carrier.phaseDegrees, 0.0, 1.0);
        const RdsSpectrum spectrum = MeasureRdsSpectrum(composite, stream::sampleRate);
        EXPECT_LT(spectrum.outsideDb, -40.0);
        EXPECT_LT(spectrum.strongestOutsideDb, -40.0);
        const RdsInjection injection = MeasureRdsInjection(composite, stream::sampleRate);
        EXPECT_NEAR(injection.peakPercent, std::stod(level), 0.05 * std::stod(level));
        RecordProperty(std::string("outside_db_at_") + level, std::to_string(spectrum.outsideDb));
    }
}

// The block error rates of the quality table: none for silence and for
// programme at a normal level, in stereo and in mono; loud, bright
// programme measured without the steeper low-pass, and none with it (on by
// default with --rds). Each
// line printed is a row of the README's table.
TEST_F(RdsRender, BlockErrorRatesUnderProgramme)
{
    const int frames = static_cast<int>(programmeSeconds * programmeRate);
    const std::vector<std::string> rds = {"--rds", "--pi", "C201", "--ps", "TARNEX", "--rt", "Block error rate"};
    const WaveFile pink = Interleaved(Noise(frames, 1, true, -12.0), Noise(frames, 2, true, -12.0));
    const WaveFile white = Interleaved(Noise(frames, 3, false, -6.0), Noise(frames, 4, false, -6.0));
    const WaveFile treble = Interleaved(Treble(frames, 5, -6.0), Treble(frames, 6, -6.0));
    const struct {
        const char* name;
        const WaveFile& input;
        std::vector<std::string> options;
        bool clean;   // clean: no block may be lost
    } cases[] = {
        {"silence", Silence(programmeSeconds), {}, true},
        {"pink-ish noise, −12 dBFS rms", pink, {}, true},
        {"pink-ish noise, −12 dBFS rms", pink, {"--mono"}, true},
        {"white noise, −6 dBFS rms", white, {"--no-steep-lowpass"}, false},
        {"white noise, −6 dBFS rms", white, {}, true},
        {"white noise, −6 dBFS rms", white, {"--steep-lowpass"}, true},
        {"15–19 kHz tones, −6 dBFS rms", treble, {"--no-steep-lowpass"}, false},
        {"15–19 kHz tones, −6 dBFS rms", treble, {}, true},
    };
    // 1187.5 bit/s, 26 bits a block.
    const double blocksSent = programmeSeconds * 1187.5 / 26.0;
    for (const auto& c : cases) {
        std::vector<std::string> options = rds;
        options.insert(options.end(), c.options.begin(), c.options.end());
        const receiver::RdsReport report = Decode(Render(c.input, options));
        const receiver::RdsBlockCounts& blocks = report.blocks;
        // Never in synchronisation, every block is lost.
        const bool neverSynchronised = blocks.Expected() == 0;
        const double errorRate = neverSynchronised ? 1.0 : blocks.ErrorRate();
        const double lost = neverSynchronised ? blocksSent : static_cast<double>(blocks.uncorrectable + blocks.lost);
        std::string shown;
        for (const std::string& option : c.options)
            shown += " `" + option + "`";
        std::printf("| %s |%s | %.0f s | %llu | %.0f | %.3g %% |\n", c.name, shown.empty() ? " —" : shown.c_str(),
                    programmeSeconds, static_cast<unsigned long long>(blocks.corrected), lost, 100.0 * errorRate);
        if (c.clean) {
            // All but the first group's, before synchronisation.
            EXPECT_GT(static_cast<double>(blocks.Expected()), blocksSent - 8) << c.name << shown;
            EXPECT_EQ(blocks.uncorrectable + blocks.lost, 0u) << c.name << shown;
            EXPECT_EQ(report.station.ps, "TARNEX  ") << c.name << shown;
        } else {
            // What the steeper low-pass is for: without it, this programme
            // does garble RDS.
            EXPECT_GT(errorRate, 0.01) << c.name << shown;
        }
    }
}

// Loud treble rendered with RDS and the RDS-safe low-pass: single tones
// from 15 to 19 kHz at 0.95 of full scale in both channels alike (their
// clipped harmonics and, at 19 kHz, the pilot's own frequency), and a
// full-scale 17 kHz tone in opposite phase, whose difference channel's
// upper sideband would lie at 55 kHz in the RDS band. Every block of each
// decodes without an error.
TEST_F(RdsRender, LoudTrebleTonesLeaveRdsWithoutBlockErrors)
{
    constexpr double seconds = 8.0;
    const std::vector<std::string> options = {"--rds", "--pi", "C201", "--ps", "TARNEX", "--rt", "Treble",
                                              "--steep-lowpass"};
    const struct {
        double hz;
        double level;
        bool opposite;   // opposite: R = −L
    } cases[] = {{15000.0, 0.95, false}, {16000.0, 0.95, false}, {16500.0, 0.95, false}, {17000.0, 0.95, false},
                 {18000.0, 0.95, false}, {19000.0, 0.95, false}, {17000.0, 1.0, true}};
    const double blocksSent = seconds * 1187.5 / 26.0;
    for (const auto& c : cases) {
        char name[64];
        std::snprintf(name, sizeof name, "%.0f Hz at %.2f of full scale, %s", c.hz, c.level,
                      c.opposite ? "L − R" : "L = R");
        SCOPED_TRACE(name);
        const int frames = static_cast<int>(seconds * programmeRate);
        std::vector<double> left(frames), right(frames);
        for (int n = 0; n < frames; ++n) {
            left[n] = c.level * std::sin(2.0 * std::numbers::pi * c.hz * n / programmeRate);
            right[n] = c.opposite ? -left[n] : left[n];
        }
        const receiver::RdsReport report = Decode(Render(Interleaved(left, right), options));
        const receiver::RdsBlockCounts& blocks = report.blocks;
        EXPECT_TRUE(report.synchronised);
        EXPECT_GT(static_cast<double>(blocks.Expected()), blocksSent - 8);
        EXPECT_EQ(blocks.uncorrectable + blocks.lost + blocks.corrected, 0u);
        EXPECT_EQ(report.station.ps, "TARNEX  ");
    }
}

// With RDS and the steeper low-pass, the render holds sample for sample what
// the path makes when a program sets them up directly as the manual says:
// the options become these settings, the start time this clock.
TEST_F(RdsRender, SameSamplesAsThePathSetUpDirectly)
{
    const int frames = 3 * stream::sampleRate;
    WaveFile input = Interleaved(Noise(frames, 7, true, -12.0), Noise(frames, 8, true, -12.0));
    input.rate = stream::sampleRate;
    for (const bool stereo : {true, false}) {
        SCOPED_TRACE(stereo ? "stereo" : "mono");
        std::vector<std::string> options = {"--rds", "--pi", "C201", "--ps", "TARNEX", "--rt", "Artist - Title",
                                            "--rt-plus", "--rt-title", "Title", "--af", "89.1", "--rds-level", "5",
                                            "--ct", "--start-time", "2026-05-01T11:59:59Z", "--steep-lowpass"};
        if (!stereo)
            options.push_back("--mono");
        const std::vector<double> rendered = Render(input, options);
        const WaveFile decoded = WaveFile::Read(File("in.wav").string());
        const std::vector<double> direct = DirectComposite(decoded, stereo, TC_50us, stream::blockFrames,
                                                           [](Multiplexer& path) {
            RdsSettings settings;
            for (const char* line : {"PI C201", "PS TARNEX", "RT Artist - Title", "RTPLUS ON", "RTTITLE Title",
                                     "AF 89.1", "LEVEL 5", "CT ON"})
                EXPECT_FALSE(settings.Apply(line)) << line;
            RdsContent content;
            EXPECT_FALSE(settings.Build(content));
            path.SetSteepLowPass(true);
            path.SetUpRds(content);
            path.SetRdsClock(programme_clock::ParseIso8601("2026-05-01T11:59:59Z").anchor);
        });
        ASSERT_EQ(rendered.size(), direct.size());
        std::size_t differing = 0;
        for (std::size_t k = 0; k < rendered.size(); ++k)
            differing += rendered[k] != direct[k];
        EXPECT_EQ(differing, 0u);
    }
}
