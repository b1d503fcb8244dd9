// SPDX-License-Identifier: GPL-3.0-or-later
// --mpx-power-limit as tarnex-render applies it, judged on the files it
// writes: the composite's power integrated here over every 60 s window at
// 1 s steps (a sine of ±19 kHz of ±75 kHz is 0 dBr), the gain it applied
// read from renders with and without it, and the project's analyzer on the
// limited composite (its own windows, the pilot, RDS).
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "HotProgramme.h"
#include "RenderFixture.h"
#include "StreamFormat.h"
#include "measure/MpxAnalyzer.h"

namespace {

constexpr int inputRate = 48000;
constexpr int rate = stream::sampleRate;
constexpr int gainWindow = rate / 10;

double Dbr(double meanSquare)
{
    const double reference = 19.0 / 75.0;
    return 10.0 * std::log10(meanSquare / (reference * reference / 2.0));
}

// A composite file read a block at a time.
class CompositeReader {
public:
    explicit CompositeReader(const std::string& path) : file(sf_open(path.c_str(), SFM_READ, &info), sf_close)
    {
        EXPECT_TRUE(file) << path << ": " << sf_strerror(nullptr);
        EXPECT_EQ(info.channels, 1);
        EXPECT_EQ(info.samplerate, rate);
    }
    // The next samples, up to count; empty at the end.
    std::span<const double> Next(int count)
    {
        block.resize(count);
        const sf_count_t got = file ? sf_readf_double(file.get(), block.data(), count) : 0;
        return {block.data(), static_cast<std::size_t>(got)};
    }

private:
    SF_INFO info{};
    std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> file;
    std::vector<double> block;
};

// What the three renders show, read in step: the limited composite's power
// per second, the unlimited one's, and the gain from the programme's power
// with and without the limiter per gainWindow (less the pilot and RDS,
// which a render of silence holds alone; NaN in a pause).
struct Renders {
    std::vector<double> limitedSeconds;
    std::vector<double> unlimitedSeconds;
    std::vector<double> gainDb;
    MpxReport report;
};

Renders Compare(const std::string& limited, const std::string& unlimited, const std::string& fixedParts)
{
    CompositeReader on(limited), off(unlimited), fixed(fixedParts);
    MpxAnalyzer analyzer(rate, 75.0);
    Renders r;
    double secondOn = 0.0, secondOff = 0.0, programmeOn = 0.0, programmeOff = 0.0;
    std::int64_t n = 0;
    for (;;) {
        const auto a = on.Next(gainWindow);
        const auto b = off.Next(gainWindow);
        const auto c = fixed.Next(gainWindow);
        EXPECT_TRUE(a.size() == b.size() && b.size() == c.size());
        if (a.size() < gainWindow || b.size() != a.size() || c.size() != a.size())
            break;
        analyzer.Add(a);
        for (std::size_t k = 0; k < a.size(); ++k) {
            secondOn += a[k] * a[k];
            secondOff += b[k] * b[k];
            programmeOn += (a[k] - c[k]) * (a[k] - c[k]);
            programmeOff += (b[k] - c[k]) * (b[k] - c[k]);
        }
        // A pause (programme 60 dB below full scale) says nothing of the gain.
        r.gainDb.push_back(programmeOff > 1e-6 * gainWindow ? 10.0 * std::log10(programmeOn / programmeOff) : NAN);
        programmeOn = programmeOff = 0.0;
        n += gainWindow;
        if (n % rate == 0) {
            r.limitedSeconds.push_back(secondOn / rate);
            r.unlimitedSeconds.push_back(secondOff / rate);
            secondOn = secondOff = 0.0;
        }
    }
    r.report = analyzer.Finish();
    return r;
}

std::vector<double> WindowDbr(const std::vector<double>& secondPower)
{
    std::vector<double> windows;
    for (std::size_t start = 0; start + 60 <= secondPower.size(); ++start) {
        double sum = 0.0;
        for (std::size_t i = start; i < start + 60; ++i)
            sum += secondPower[i];
        windows.push_back(Dbr(sum / 60.0));
    }
    return windows;
}

double LargestStepPerSecond(const std::vector<double>& gain)
{
    constexpr std::size_t perSecond = rate / gainWindow;
    double largest = 0.0;
    for (std::size_t i = 0; i + perSecond < gain.size(); ++i) {
        double low = INFINITY, high = -INFINITY;
        for (std::size_t j = i; j <= i + perSecond; ++j) {
            if (std::isnan(gain[j]))
                continue;
            low = std::min(low, gain[j]);
            high = std::max(high, gain[j]);
        }
        if (low <= high)
            largest = std::max(largest, high - low);
    }
    return largest;
}

class MpxPowerRender : public RenderFixture {
protected:
    // seconds of the programme at the input rate, as a float WAV file.
    void WriteProgramme(const std::string& name, HotProgramme::Kind kind, double level, int seconds)
    {
        HotProgramme programme(kind, inputRate, level);
        WaveFile wave;
        wave.rate = inputRate;
        wave.channels = 2;
        wave.samples.resize(2 * static_cast<std::size_t>(seconds) * inputRate);
        programme.Fill(wave.samples.data(), seconds * inputRate);
        wave.Write(File(name).string(), SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    }

    void Render(const std::string& input, const std::string& output, std::vector<std::string> options)
    {
        options.insert(options.end(), {"--channels", "1", "--format", "float32", "--quiet", "--force", File(input).string(),
                                       File(output).string()});
        const Result result = Run(options);
        ASSERT_TRUE(result.Exited(0)) << result.errors;
    }
};

const std::vector<std::string> station = {"--rds", "--pi", "C201", "--ps", "TARNEX", "--rt", "Power limited"};

}

// Hot programme, 150 s from the first sample, with RDS (and so the RDS-safe
// low-pass): limited to 0 dBr, every window within +0.2 dBr by this test's
// integration and the analyzer's, the loudest no lower than −1 dBr, the
// gain moving at most 1 dB within any second; the pilot at 9.00 % and RDS
// read without a block error.
TEST_F(MpxPowerRender, HotProgrammeStaysWithinTheLimit)
{
    constexpr int seconds = 150;
    struct Case {
        HotProgramme::Kind kind;
        double level;
        const char* name;
    };
    for (const Case c : {Case{HotProgramme::Kind::pinkNoise, 0.8, "pink noise"},
                         Case{HotProgramme::Kind::speechMusic, 1.2, "speech and music"}}) {
        SCOPED_TRACE(c.name);
        const HotProgramme::Kind kind = c.kind;
        WriteProgramme("hot.wav", kind, c.level, seconds);
        WriteProgramme("silence.wav", kind, 0.0, seconds);
        std::vector<std::string> limitedOptions = station;
        limitedOptions.insert(limitedOptions.end(), {"--mpx-power-limit", "0"});
        Render("hot.wav", "limited.wav", limitedOptions);
        Render("hot.wav", "unlimited.wav", station);
        Render("silence.wav", "fixed.wav", station);
        const Renders r = Compare(File("limited.wav").string(), File("unlimited.wav").string(), File("fixed.wav").string());

        const std::vector<double> before = WindowDbr(r.unlimitedSeconds);
        const std::vector<double> after = WindowDbr(r.limitedSeconds);
        ASSERT_EQ(after.size(), seconds - 59u);
        EXPECT_GE(*std::max_element(before.begin(), before.end()), 3.0);
        const double loudest = *std::max_element(after.begin(), after.end());
        EXPECT_LE(loudest, 0.2);
        EXPECT_GE(loudest, -1.0);
        EXPECT_LE(LargestStepPerSecond(r.gainDb), 1.0);

        ASSERT_TRUE(r.report.power.complete);
        EXPECT_LE(r.report.power.maximumDbr, 0.2);
        EXPECT_NEAR(r.report.power.maximumDbr, loudest, 0.01);
        EXPECT_NEAR(r.report.pilot.amplitude, 0.09, 0.00005);
        EXPECT_GT(r.report.rds.blocks.clean, 4u * 11 * seconds);
        EXPECT_EQ(r.report.rds.blocks.corrected + r.report.rds.blocks.uncorrectable + r.report.rds.blocks.lost, 0u);
        std::printf("unlimited %.2f dBr, limited %.2f dBr, gain %.2f dB at most, %.3f dB within a second\n",
                    *std::max_element(before.begin(), before.end()), loudest,
                    *std::min_element(r.gainDb.begin(), r.gainDb.end()), LargestStepPerSecond(r.gainDb));
    }
}

// Quiet programme (below −3 dBr over every window) comes out of the render
// with the limiter as without it, within 1e-6.
TEST_F(MpxPowerRender, QuietProgrammeIsUntouched)
{
    constexpr int seconds = 70;
    WriteProgramme("quiet.wav", HotProgramme::Kind::music, 0.3, seconds);
    Render("quiet.wav", "limited.wav", {"--mpx-power-limit", "0"});
    Render("quiet.wav", "unlimited.wav", {});
    const WaveFile limited = WaveFile::Read(File("limited.wav").string());
    const WaveFile unlimited = WaveFile::Read(File("unlimited.wav").string());
    ASSERT_EQ(limited.samples.size(), unlimited.samples.size());
    std::vector<double> secondPower;
    double largest = 0.0, energy = 0.0;
    for (std::size_t k = 0; k < limited.samples.size(); ++k) {
        largest = std::max(largest, std::fabs(limited.samples[k] - unlimited.samples[k]));
        energy += unlimited.samples[k] * unlimited.samples[k];
        if ((k + 1) % rate == 0) {
            secondPower.push_back(energy / rate);
            energy = 0.0;
        }
    }
    const std::vector<double> windows = WindowDbr(secondPower);
    EXPECT_LT(*std::max_element(windows.begin(), windows.end()), -3.0);
    EXPECT_LE(largest, 1e-6);
}

// The option's values: −6 … +6 in steps of 0.1, a leading + allowed;
// anything else refused before a file is touched, in the option's words.
TEST_F(MpxPowerRender, RefusesLimitsOutsideTheRangeAndItsSteps)
{
    WriteProgramme("in.wav", HotProgramme::Kind::music, 0.3, 1);
    for (const char* accepted : {"-6", "+6", "0", "-0.1", "2.5", "+3.0"}) {
        const Result result = Run({"--mpx-power-limit", accepted, "--force", "--quiet", File("in.wav").string(),
                                   File("out.wav").string()});
        EXPECT_TRUE(result.Exited(0)) << accepted << ": " << result.errors;
    }
    for (const char* refused : {"-6.1", "6.01", "0.05", "1e3", "nan", "inf", "", "++1", "0 ", "dBr"}) {
        const Result result = Run({"--mpx-power-limit", refused, File("in.wav").string(), File("refused.wav").string()});
        EXPECT_TRUE(result.Exited(2)) << refused;
        EXPECT_NE(result.errors.find("--mpx-power-limit"), std::string::npos) << result.errors;
        EXPECT_FALSE(std::filesystem::exists(File("refused.wav"))) << refused;
    }
}
