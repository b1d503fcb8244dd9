// SPDX-License-Identifier: GPL-3.0-or-later
// The MPX power limiter in the signal path, judged on the composite alone:
// its power integrated here, sample by sample, over every 60 s window at 1 s
// steps (a sine of ±19 kHz of ±75 kHz is 0 dBr), the gain it applied read
// from the programme's power with and without it, the pilot and RDS read by
// the project's analyzer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "HotProgramme.h"
#include "PathFixture.h"
#include "StreamFormat.h"
#include "measure/MpxAnalyzer.h"
#include "encoder/Multiplexer.h"
#include "rds/RdsSettings.h"

namespace {

constexpr int rate = stream::sampleRate;
// The programme's power is compared over windows of this many frames.
constexpr int gainWindow = rate / 10;

double Dbr(double meanSquare)
{
    const double reference = 19.0 / 75.0;
    return 10.0 * std::log10(meanSquare / (reference * reference / 2.0));
}

RdsContent Station()
{
    RdsSettings settings;
    for (const char* line : {"PI C201", "PS TARNEX", "RT Power limited", "AF 89.1"})
        EXPECT_FALSE(settings.Apply(line)) << line;
    RdsContent content;
    EXPECT_FALSE(settings.Build(content));
    return content;
}

struct Setting {
    std::optional<HotProgramme::Kind> kind;   // none: silence
    double level = 1.0;
    bool rds = false;
    std::optional<double> limitDbr = {};
};

// What a run through the path leaves: the composite's energy per second, the
// composite itself (one sample per frame, as float) if asked for, and what
// the limiter reports at the end.
struct PathRun {
    std::vector<double> secondPower;
    std::vector<float> composite;
    double reportedReductionDb = 0.0;
    double reportedWindowDbr = 0.0;
};

// The path switched on as a render switches it on, fed seconds of the
// programme in the stream's blocks; each block's composite also goes to
// watch, if given.
PathRun RunPath(const Setting& setting, int seconds, bool keep,
            const std::function<void(const double*, int)>& watch = {})
{
    SilenceSharedHistories();
    Multiplexer path;
    path.SwitchOn(true, TC_50us);
    if (setting.rds)
        path.SetUpRds(Station());
    if (setting.limitDbr)
        path.powerLimiter.SetLimit(*setting.limitDbr);
    std::optional<HotProgramme> programme;
    if (setting.kind)
        programme.emplace(*setting.kind, rate, setting.level);

    PathRun run;
    const std::int64_t total = static_cast<std::int64_t>(seconds) * rate;
    if (keep)
        run.composite.reserve(total);
    std::vector<double> in(2 * stream::blockFrames, 0.0), out(in.size());
    double energy = 0.0;
    std::int64_t inSecond = 0;
    for (std::int64_t done = 0; done < total;) {
        const int frames = static_cast<int>(std::min<std::int64_t>(stream::blockFrames, total - done));
        if (programme)
            programme->Fill(in.data(), frames);
        path.Update(in.data(), out.data(), 2 * frames);
        for (int k = 0; k < frames; ++k) {
            energy += out[2 * k] * out[2 * k];
            if (++inSecond == rate) {
                run.secondPower.push_back(energy / rate);
                energy = 0.0;
                inSecond = 0;
            }
            if (keep)
                run.composite.push_back(static_cast<float>(out[2 * k]));
        }
        if (watch)
            watch(out.data(), frames);
        done += frames;
    }
    run.reportedReductionDb = path.powerLimiter.GainReductionDb();
    run.reportedWindowDbr = path.powerLimiter.WindowPowerDbr();
    return run;
}

// The power of each 60 s window, one starting at each second, dBr.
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

double Loudest(const std::vector<double>& windows)
{
    return *std::max_element(windows.begin(), windows.end());
}

// The gain the programme went through, dB per gainWindow: the power of the
// limited composite less pilot and RDS over the power of the unlimited one
// less the same; NaN in a pause.
std::vector<double> GainTrajectory(const std::vector<float>& limited, const std::vector<float>& unlimited,
                                   const std::vector<float>& fixedParts)
{
    std::vector<double> gain;
    for (std::size_t start = 0; start + gainWindow <= limited.size(); start += gainWindow) {
        double on = 0.0, off = 0.0;
        for (std::size_t k = start; k < start + gainWindow; ++k) {
            const double a = static_cast<double>(limited[k]) - fixedParts[k];
            const double b = static_cast<double>(unlimited[k]) - fixedParts[k];
            on += a * a;
            off += b * b;
        }
        // A pause (programme 60 dB below full scale) says nothing of the gain.
        gain.push_back(off > 1e-6 * gainWindow ? 10.0 * std::log10(on / off) : NAN);
    }
    return gain;
}

// The largest change of the gain within any 1 s.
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

std::string Name(HotProgramme::Kind kind)
{
    switch (kind) {
    case HotProgramme::Kind::pinkNoise: return "pink noise";
    case HotProgramme::Kind::music: return "music";
    case HotProgramme::Kind::speech: return "speech";
    case HotProgramme::Kind::speechMusic: return "speech and music";
    }
    return "";
}

}

// Hot programme of each kind, 150 s from the first sample, limited to
// 0 dBr: every window within +0.2 dBr, the loudest no lower than −1 dBr,
// and the gain moving smoothly (at most 1 dB within any second). With RDS
// for one, as the pilot and the RDS term are part of the power.
TEST(MpxPowerLimiter, HoldsHotProgrammeAtTheLimitFromTheFirstSecond)
{
    constexpr int seconds = 150;
    struct Case {
        HotProgramme::Kind kind;
        double level;
        bool rds;
    };
    for (const Case c : {Case{HotProgramme::Kind::pinkNoise, 1.0, false}, Case{HotProgramme::Kind::music, 1.0, true},
                         Case{HotProgramme::Kind::speechMusic, 1.0, false}}) {
        SCOPED_TRACE(Name(c.kind));
        const PathRun fixedParts = RunPath({.kind = {}, .rds = c.rds}, seconds, true);
        const PathRun unlimited = RunPath({.kind = c.kind, .level = c.level, .rds = c.rds}, seconds, true);
        // The project's analyzer reads the pilot and the RDS through the limiting.
        MpxAnalyzer analyzer(rate, 75.0);
        std::vector<double> frames;
        const auto analyse = [&](const double* out, int count) {
            frames.resize(count);
            for (int k = 0; k < count; ++k)
                frames[k] = out[2 * k];
            analyzer.Add(frames);
        };
        const PathRun limited =
            RunPath({.kind = c.kind, .level = c.level, .rds = c.rds, .limitDbr = 0.0}, seconds, true, analyse);
        const MpxReport report = analyzer.Finish();
        EXPECT_NEAR(report.pilot.amplitude, 0.09, 0.00005);
        EXPECT_LE(Loudest(report.power.windowDbr), 0.2);
        if (c.rds) {
            EXPECT_GT(report.rds.blocks.clean, 4 * 11 * seconds);
            EXPECT_EQ(report.rds.blocks.uncorrectable + report.rds.blocks.lost + report.rds.blocks.corrected, 0u);
        }

        const std::vector<double> before = WindowDbr(unlimited.secondPower);
        const std::vector<double> after = WindowDbr(limited.secondPower);
        EXPECT_GE(*std::min_element(before.begin(), before.end()), 3.0);
        EXPECT_LE(Loudest(after), 0.2);
        EXPECT_GE(Loudest(after), -1.0);
        const std::vector<double> gain = GainTrajectory(limited.composite, unlimited.composite, fixedParts.composite);
        EXPECT_LE(LargestStepPerSecond(gain), 1.0);
        std::printf("%s: unlimited %.2f dBr, limited %.2f … %.2f dBr, gain %.2f … %.2f dB, step %.3f dB/s\n",
                    Name(c.kind).c_str(), Loudest(before), *std::min_element(after.begin(), after.end()),
                    Loudest(after), *std::min_element(gain.begin(), gain.end()),
                    *std::max_element(gain.begin(), gain.end()), LargestStepPerSecond(gain));
    }
}

// Programme below the limit: with the limiter on, every sample as without it,
// over a quiet music programme and a quiet noise one, each below −3 dBr over
// its every window.
TEST(MpxPowerLimiter, LeavesQuietProgrammeAsItIs)
{
    constexpr int seconds = 70;
    for (const HotProgramme::Kind kind : {HotProgramme::Kind::music, HotProgramme::Kind::pinkNoise}) {
        SCOPED_TRACE(Name(kind));
        const PathRun plain = RunPath({.kind = kind, .level = 0.3}, seconds, true);
        const PathRun limited = RunPath({.kind = kind, .level = 0.3, .limitDbr = 0.0}, seconds, true);
        EXPECT_LT(Loudest(WindowDbr(plain.secondPower)), -3.0);
        double largest = 0.0;
        for (std::size_t k = 0; k < plain.composite.size(); ++k)
            largest = std::max(largest, std::fabs(static_cast<double>(limited.composite[k]) - plain.composite[k]));
        EXPECT_LE(largest, 1e-6);
        EXPECT_EQ(limited.reportedReductionDb, 0.0);
    }
}

// The limit changed while blocks run, as the control channel changes it:
// each limit holds its windows once the change has had 60 s, the status
// reports the power an independent integration finds over the last 60 s,
// and switched off the gain comes back to 0 dB, every sample then as the
// unlimited path makes it.
TEST(MpxPowerLimiter, FollowsALimitChangedOnAir)
{
    SilenceSharedHistories();
    Multiplexer plain;
    plain.SwitchOn(true, TC_50us);
    HotProgramme plainProgramme(HotProgramme::Kind::pinkNoise, rate, 1.0);
    std::vector<double> in(2 * stream::blockFrames), out(in.size());
    constexpr int seconds = 260;
    std::vector<std::vector<double>> unlimitedTail;
    for (std::int64_t done = 0; done < std::int64_t{seconds} * rate; done += stream::blockFrames) {
        plainProgramme.Fill(in.data(), stream::blockFrames);
        plain.Update(in.data(), out.data(), static_cast<int>(in.size()));
        if (done >= std::int64_t{seconds - 10} * rate)
            unlimitedTail.push_back(out);
    }

    SilenceSharedHistories();
    Multiplexer path;
    path.SwitchOn(true, TC_50us);
    path.powerLimiter.SetLimit(2.0);
    HotProgramme programme(HotProgramme::Kind::pinkNoise, rate, 1.0);
    std::vector<double> secondPower;
    double energy = 0.0;
    std::int64_t frames = 0;
    std::size_t tailBlock = 0;
    double largestTailDifference = 0.0;
    for (std::int64_t done = 0; done < std::int64_t{seconds} * rate; done += stream::blockFrames) {
        if (done >= std::int64_t{100} * rate && path.powerLimiter.Limit() == 2.0)
            path.powerLimiter.SetLimit(-2.0);
        if (done >= std::int64_t{200} * rate && path.powerLimiter.Limit() == -2.0) {
            // At 200 s: the status against the last 60 whole seconds.
            double last = 0.0;
            for (std::size_t s = secondPower.size() - 60; s < secondPower.size(); ++s)
                last += secondPower[s];
            EXPECT_NEAR(path.powerLimiter.WindowPowerDbr(), Dbr(last / 60.0), 0.05);
            EXPECT_GT(path.powerLimiter.GainReductionDb(), 5.0);
            path.powerLimiter.SetLimit(MpxPowerLimiter::off);
        }
        programme.Fill(in.data(), stream::blockFrames);
        path.Update(in.data(), out.data(), static_cast<int>(in.size()));
        for (int k = 0; k < stream::blockFrames; ++k) {
            energy += out[2 * k] * out[2 * k];
            if (++frames == rate) {
                secondPower.push_back(energy / rate);
                energy = 0.0;
                frames = 0;
            }
        }
        if (done >= std::int64_t{seconds - 10} * rate) {
            for (std::size_t k = 0; k < out.size(); ++k)
                largestTailDifference = std::max(largestTailDifference, std::fabs(out[k] - unlimitedTail[tailBlock][k]));
            ++tailBlock;
        }
    }
    const std::vector<double> windows = WindowDbr(secondPower);
    // The loudest of the windows starting at the seconds first … last.
    const auto loudest = [&](std::size_t first, std::size_t last) {
        return *std::max_element(windows.begin() + first, windows.begin() + last + 1);
    };
    // Under +2 dBr, then under −2 dBr, from the change on.
    EXPECT_LE(loudest(0, 40), 2.2);
    EXPECT_GE(loudest(0, 40), 1.0);
    EXPECT_LE(loudest(100, 140), -1.8);
    EXPECT_GE(loudest(100, 140), -3.0);
    std::printf("+2 dBr: %.2f dBr, -2 dBr: %.2f dBr\n", loudest(0, 40), loudest(100, 140));
    EXPECT_EQ(path.powerLimiter.GainReductionDb(), 0.0);
    EXPECT_LE(largestTailDifference, 1e-12);
}

// A calibration tone is no programme: while it is on air the limiter neither
// measures it nor turns the programme further down for it, so that the
// programme comes back at the gain it left with.
TEST(MpxPowerLimiter, StandsStillWhileATestSignalIsOnAir)
{
    SilenceSharedHistories();
    Multiplexer path;
    path.SwitchOn(true, TC_50us);
    path.powerLimiter.SetLimit(0.0);
    HotProgramme programme(HotProgramme::Kind::pinkNoise, rate, 1.0);
    std::vector<double> in(2 * stream::blockFrames), out(in.size());
    const auto run = [&](int seconds) {
        for (std::int64_t done = 0; done < std::int64_t{seconds} * rate; done += stream::blockFrames) {
            programme.Fill(in.data(), stream::blockFrames);
            path.Update(in.data(), out.data(), static_cast<int>(in.size()));
        }
    };
    run(60);
    const double before = path.powerLimiter.GainReductionDb();
    ASSERT_GT(before, 1.0) << "the hot programme is turned down";
    path.SetTestSignal(TestSignal::Kind::left);
    run(20);
    EXPECT_NEAR(path.powerLimiter.GainReductionDb(), before, 0.01);
    path.SetTestSignal(TestSignal::Kind::off);
    run(1);
    EXPECT_NEAR(path.powerLimiter.GainReductionDb(), before, 1.0) << "the programme is back where it was";
}

// The limit set and the status read from a control thread while blocks run
// (the thread sanitizer's case): every figure read is one the limiter can
// report, and the last limit set is the one in force.
TEST(MpxPowerLimiter, TakesItsLimitFromAnotherThread)
{
    SilenceSharedHistories();
    Multiplexer path;
    path.SwitchOn(true, TC_50us);
    HotProgramme programme(HotProgramme::Kind::pinkNoise, rate, 1.0);
    std::vector<double> in(2 * stream::blockFrames), out(in.size());
    std::atomic<bool> done{false};
    std::thread control([&] {
        for (int i = 0; !done.load(); ++i) {
            path.powerLimiter.SetLimit(i % 5 == 4 ? MpxPowerLimiter::off : -6.0 + 0.1 * (i % 121));
            const double reduction = path.powerLimiter.GainReductionDb();
            const double power = path.powerLimiter.WindowPowerDbr();
            EXPECT_TRUE(reduction >= 0.0 && reduction <= 30.0) << reduction;
            EXPECT_FALSE(std::isnan(power));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        path.powerLimiter.SetLimit(-3.0);
    });
    for (int block = 0; block < 200; ++block) {
        programme.Fill(in.data(), stream::blockFrames);
        path.Update(in.data(), out.data(), static_cast<int>(in.size()));
    }
    done.store(true);
    control.join();
    EXPECT_EQ(path.powerLimiter.Limit(), -3.0);
}

// The limiter's two kernels against plain arithmetic, over block lengths
// that leave every tail: the power it measures of a known composite (each
// sample written twice, as the path writes it), and the gain's straight line
// from 0 dB to the reduction it reports.
TEST(MpxPowerLimiter, KernelsMatchPlainArithmetic)
{
    for (const int frames : {1, 7, 15, 16, 17, 1001, 4096}) {
        SCOPED_TRACE(frames);
        MpxPowerLimiter limiter;
        limiter.SetLimit(-6.0);
        ASSERT_TRUE(limiter.Engaged());
        std::vector<double> composite(2 * frames);
        double energy = 0.0;
        for (int k = 0; k < frames; ++k) {
            composite[2 * k] = composite[2 * k + 1] = 0.9 * std::sin(0.37 * k + 1.0);
            energy += composite[2 * k] * composite[2 * k];
        }
        limiter.Measure(composite.data(), frames);
        EXPECT_NEAR(limiter.WindowPowerDbr(), Dbr(energy / frames), 1e-9);

        const double reduction = limiter.GainReductionDb();
        ASSERT_GT(reduction, 0.0);
        const double target = std::pow(10.0, -reduction / 20.0);
        std::vector<double> left(frames, 1.0), right(frames, -2.0);
        limiter.Apply(left.data(), right.data(), frames);
        double largest = 0.0;
        for (int k = 0; k < frames; ++k) {
            const double g = 1.0 + (target - 1.0) * (k + 1) / frames;
            largest = std::max({largest, std::fabs(left[k] - g), std::fabs(right[k] + 2.0 * g)});
        }
        EXPECT_LE(largest, 1e-12);
    }
}
