// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "PathFixture.h"
#include "StreamFormat.h"
#include "encoder/CompositionWeights.h"
#include "encoder/Multiplexer.h"

namespace {

class MultiplexerTest : public ::testing::Test {
protected:
    // Oscillator entries per frame at the stream's pilot frequency.
    static constexpr double pilotIncrement = stream::pilotFrequency * WaveTableLength / stream::sampleRate;

    void SetUp() override { Restart(); }

    // Silent histories, switched on in stereo, empty level windows.
    void Restart()
    {
        // The histories are shared by all paths of the process, so what an earlier test or run
        // left in them would leak into the next output. Flushing them here makes two runs of the
        // same input equal to the last bit.
        SilenceSharedHistories();
        path.SwitchOn(true, TC_50us);
        // SwitchOn keeps the levels, so they are cleared by hand; a leftover peakFrames would
        // shift the end of the next 5000-frame window.
        for (int i = 0; i < 3; ++i)
            path.peak[i] = path.signalStats[i] = 0.0;
        path.peakFrames = 0;
    }

    const std::vector<double>& sinTable() const { return path.dspGen->sinTable; }

    Multiplexer path;
};

}

TEST_F(MultiplexerTest, ConstructionValues)
{
    // The fixture's path has already been switched on, which replaces the sample rate and
    // frequency, so the constructor's own values can only be seen on a new object.
    Multiplexer fresh;
    EXPECT_EQ(fresh.genSettings.freq, 4800.0);
    EXPECT_EQ(fresh.genSettings.sampleRate, 44100);
    EXPECT_TRUE(fresh.genSettings.spareFlag);
    EXPECT_EQ(fresh.genSettings.constellationSize, 16);
    EXPECT_EQ(fresh.genSettings.rollOff, 0.3);
    EXPECT_EQ(fresh.genSettings.cyclesPerSymbol, 0.75);
    EXPECT_EQ(fresh.genSettings.rrcTaps, 300);
    EXPECT_EQ(fresh.genSettings.spareA, 200);
    EXPECT_EQ(fresh.genSettings.spareB, 10);
    EXPECT_EQ(fresh.genSettings.spareC, 200);
    EXPECT_TRUE(fresh.stereo.load());
    // The increment counts table entries per sample: 4800 * 80000 / 44100 is about 8707.48.
    EXPECT_DOUBLE_EQ(fresh.waveTable->freqTest, 4800.0 * 80000.0 / 44100.0);
    EXPECT_TRUE(BothEmphasisFiltersAt(fresh, TC_50us));
    EXPECT_EQ(fresh.clipper.compressionPoint, 0.85);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(fresh.signalStats[i], 0.0);
        EXPECT_EQ(fresh.peak[i], 0.0);
    }
    EXPECT_EQ(fresh.peakFrames, 0);
}

TEST_F(MultiplexerTest, SwitchOnForcesTheStreamSettingsTakesTheChoicesAndKeepsTheLevels)
{
    const struct {
        bool stereo;
        TimeConstant tc;
    } cases[] = {{false, TC_75us}, {true, TC_none}, {false, TC_50us}, {true, TC_75us}};
    // Every pass first puts the path in a state that differs from what SwitchOn must leave: wrong
    // rate and frequency, the opposite stereo mode, used filters and a moved oscillator. A setting
    // that SwitchOn failed to touch would therefore show.
    for (const auto& c : cases) {
        path.genSettings.sampleRate = 44100;
        path.genSettings.freq = 4800.0;
        path.EnableStereo(!c.stereo);
        // Stays pending, so that a request surviving the switch-on could be picked up by the empty
        // block below and replace the chosen time constant.
        path.RequestPreEmphasis(TC_none);
        path.emphasisLeft.Update(0.7);
        path.emphasisRight.Update(-0.2);
        path.waveTable->wtPtr = 123.0;
        path.signalStats[0] = 0.25;
        path.peakFrames = 17;

        path.SwitchOn(c.stereo, c.tc);
        EXPECT_EQ(path.genSettings.sampleRate, stream::sampleRate);
        EXPECT_EQ(path.genSettings.freq, stream::pilotFrequency);
        EXPECT_DOUBLE_EQ(path.waveTable->freqTest, pilotIncrement);
        EXPECT_EQ(path.waveTable->wtPtr, 0.0);
        EXPECT_EQ(path.stereo.load(), c.stereo);
        // The choice, with cleared state, and no earlier request left over.
        RunBlock(path, {});
        EXPECT_TRUE(BothEmphasisFiltersAt(path, c.tc)) << c.tc;
        // The block above held no frames, so no sample has moved the filters and x1 and y1 still
        // show what SwitchOn left.
        for (const PreEmphasis* f : {&path.emphasisLeft, &path.emphasisRight}) {
            EXPECT_EQ(f->x1, 0.0);
            EXPECT_EQ(f->y1, 0.0);
        }
        EXPECT_EQ(path.signalStats[0], 0.25);
        EXPECT_EQ(path.peakFrames, 17);
    }
}

TEST_F(MultiplexerTest, OnlyWholeFramesAreReadAndWritten)
{
    const double sentinel = -7.0;
    // The count is in doubles, not frames: 7 gives three frames, so six doubles are written and
    // out[6] and out[7] must keep the sentinel. The buffers hold one element more than n, which
    // also gives n = 0 a real element to point at.
    for (int n : {0, 1, 2, 3, 7}) {
        path.SwitchOn(true, TC_50us);
        path.peakFrames = 0;
        // A huge trailing value would show in the input peaks if it were read.
        std::vector<double> in(n + 1, 0.25);
        if (n % 2 == 1)
            in[n - 1] = 1e6;
        std::vector<double> out(n + 1, sentinel);
        path.Update(in.data(), out.data(), n);

        const int frames = n / 2;
        EXPECT_EQ(path.peakFrames, frames) << n;
        for (int i = 2 * frames; i <= n; ++i)
            EXPECT_EQ(out[i], sentinel) << "n " << n << ", index " << i;
        for (int i = 0; i < 2 * frames; ++i)
            EXPECT_NE(out[i], sentinel) << "n " << n << ", index " << i;
        EXPECT_LT(path.peak[0], 1e6) << n;
        double phase = 0.0;
        // Adds the increment without wrapping, which is enough for the three frames at most that
        // are run here.
        for (int k = 0; k < frames; ++k)
            phase += path.waveTable->freqTest;
        EXPECT_DOUBLE_EQ(path.waveTable->wtPtr, phase) << n;
    }
}

TEST_F(MultiplexerTest, SilenceInStereoIsThePilotAlone)
{
    const std::vector<double> out = RunBlock(path, std::vector<double>(2 * 64, 0.0));
    // The first frame after a switch-on has stepped the phase once: the pilot
    // reads the table at one increment, the subcarrier at twice that.
    const int firstPilotEntry = static_cast<int>(pilotIncrement);
    // The doubling comes before the truncation. An increment of 10.6 would give entries 10 and 21,
    // not 10 and 20.
    const int firstSubcarrierEntry = static_cast<int>(2.0 * pilotIncrement);
    EXPECT_EQ(out[0], weight::pilot * sinTable()[firstPilotEntry]);
    WaveTable first(path.dspGen.get());
    first.RefreshSettings();
    first.Advance();
    EXPECT_EQ(first.WTSin2Value(), sinTable()[firstSubcarrierEntry]);

    WaveTable oscillator(path.dspGen.get());
    oscillator.RefreshSettings();
    for (int k = 0; k < 64; ++k) {
        // The step comes before the read, as in the path, so frame k is compared after k + 1
        // steps. Both oscillators add up the same rounding, which is why equality can be exact.
        oscillator.Advance();
        ASSERT_EQ(out[2 * k], weight::pilot * oscillator.WTSinValue()) << k;
        ASSERT_EQ(out[2 * k + 1], out[2 * k]) << k;
    }
}

TEST_F(MultiplexerTest, EqualAndOppositeChannelsCancelOneTermExactly)
{
    // The same material through mono first gives each frame's clipped channel c.
    const int frames = 3000;
    const std::vector<double> programme = ProgrammeAudio(frames, 7, 1.6);
    std::vector<double> equal(2 * frames), opposite(2 * frames);
    // Only the left programme channel is used, so both runs process the same samples up to sign.
    // With c the clipped left channel, equal inputs give a sum of 2c and a difference of zero, and
    // opposite inputs the reverse.
    for (int k = 0; k < frames; ++k) {
        equal[2 * k] = equal[2 * k + 1] = programme[2 * k];
        opposite[2 * k] = programme[2 * k];
        opposite[2 * k + 1] = -programme[2 * k];
    }
    path.EnableStereo(false);
    const std::vector<double> mono = RunBlock(path, equal);
    EXPECT_EQ(path.waveTable->wtPtr, 0.0) << "mono must not move the oscillator";

    const auto runStereo = [&](const std::vector<double>& in) {
        // The run before has filled the histories, the filter states and the oscillator phase;
        // without a restart, c from the mono run would not match the stereo runs frame by frame.
        Restart();
        path.EnableStereo(true);
        return RunBlock(path, in);
    };
    const std::vector<double> sum = runStereo(equal);
    const std::vector<double> difference = runStereo(opposite);

    WaveTable oscillator(path.dspGen.get());
    oscillator.RefreshSettings();
    int clipped = 0;
    for (int k = 0; k < frames; ++k) {
        oscillator.Advance();
        const double c = mono[2 * k];
        const double pilot = oscillator.WTSinValue();
        const double sub = oscillator.WTSin2Value();
        clipped += std::fabs(c) > 0.85;
        ASSERT_EQ(sum[2 * k], weight::sum * (c + c) + weight::pilot * pilot) << k;
        // The grouping matters for the exact comparison: weight times subcarrier is rounded first,
        // then multiplied by 2c. Another grouping could differ in the last bit.
        ASSERT_EQ(difference[2 * k], weight::pilot * pilot + weight::difference * sub * (c + c)) << k;
        ASSERT_EQ(difference[2 * k + 1], difference[2 * k]) << k;
    }
    EXPECT_GT(clipped, 100) << "the material should reach the clipper";
}

TEST_F(MultiplexerTest, ClippedChannelsPeakAtNinetyNineHundredths)
{
    // Both channels far beyond the clipper, at 1 after it: the sum's weight
    // twice and the pilot's at most.
    const double bound = 2.0 * weight::sum + weight::pilot;
    const std::vector<double> out = RunBlock(path, std::vector<double>(2 * 4000, 50.0));
    double largest = 0.0;
    // The start from silent histories is left out. Equal channels have no difference signal, so
    // the peak rests on the sum and the pilot alone, and the remaining 3800 frames sample the
    // pilot close enough to its crest for the lower limit.
    for (int k = 200; k < 4000; ++k)
        largest = std::max(largest, out[2 * k]);
    EXPECT_LE(largest, bound + 1e-12);
    EXPECT_GT(largest, bound - 1e-3);
}

TEST_F(MultiplexerTest, PreEmphasisChoiceReachesBothFilters)
{
    const struct {
        int requested;
        TimeConstant selected;
    } cases[] = {{TC_75us, TC_75us}, {TC_none, TC_none}, {5, TC_none}, {TC_50us, TC_50us}};
    for (const auto& c : cases) {
        // Set at once while no block runs…
        path.emphasisLeft.Update(0.3);
        path.SetPreEmphasis(static_cast<TimeConstant>(c.requested));
        EXPECT_TRUE(BothEmphasisFiltersAt(path, c.selected)) << c.requested;
        // The filter was fed just before, so a zero x1 shows that the call clears the state, even
        // for the value 5, which leaves the coefficients as the case before it set them.
        for (const PreEmphasis* f : {&path.emphasisLeft, &path.emphasisRight})
            EXPECT_EQ(f->x1, 0.0) << c.requested;
    }

    // …or requested while blocks run: taken at the start of the next block.
    path.SetPreEmphasis(TC_50us);
    path.RequestPreEmphasis(TC_75us);
    EXPECT_TRUE(BothEmphasisFiltersAt(path, TC_50us));
    RunBlock(path, std::vector<double>(2 * 8, 0.1));
    EXPECT_TRUE(BothEmphasisFiltersAt(path, TC_75us));

    // A request no block took never survives a switch-on or a direct change.
    path.RequestPreEmphasis(TC_none);
    path.SwitchOn(true, TC_50us);
    RunBlock(path, std::vector<double>(2 * 8, 0.1));
    EXPECT_TRUE(BothEmphasisFiltersAt(path, TC_50us));
    path.RequestPreEmphasis(TC_none);
    path.SetPreEmphasis(TC_75us);
    RunBlock(path, std::vector<double>(2 * 8, 0.1));
    EXPECT_TRUE(BothEmphasisFiltersAt(path, TC_75us));
    // And one left over when the stream stopped can be applied then.
    path.RequestPreEmphasis(TC_none);
    // Applies the request without running a block.
    path.TakePreEmphasisRequest();
    EXPECT_TRUE(BothEmphasisFiltersAt(path, TC_none));
}

TEST_F(MultiplexerTest, LevelsAreSmoothedPeaksOverWindowsOf5000Frames)
{
    // Constant input, fed in blocks that do not line up with the window.
    std::vector<double> loud(2 * 5000);
    // The single -0.75 among samples of 0.5 shows that the level follows the largest magnitude,
    // not the signed maximum (0.5) or an average.
    for (int k = 0; k < 5000; ++k) {
        loud[2 * k] = k == 1234 ? -0.75 : 0.5;
        loud[2 * k + 1] = -0.25;
    }
    // One frame short of a full window, so the levels must not have moved yet. The temporary
    // output vector lives until Update returns.
    path.Update(loud.data(), std::vector<double>(loud.size()).data(), 2 * 4999);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(path.signalStats[i], 0.0) << i;
    EXPECT_EQ(path.peakFrames, 4999);

    std::vector<double> last{loud[2 * 4999], loud[2 * 4999 + 1]}, out(2);
    path.Update(last.data(), out.data(), 2);
    EXPECT_EQ(path.peakFrames, 0);
    // At the end of a window the level becomes 0.8 times the old one plus 0.2 times the peak. From
    // zero, the left level is 0.2 * 0.75 = 0.15 and the right 0.05.
    EXPECT_EQ(path.signalStats[0], 0.2 * 0.75);
    EXPECT_EQ(path.signalStats[1], 0.2 * 0.25);
    EXPECT_GT(path.signalStats[2], 0.0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(path.peak[i], 0.0) << i;

    // Silent windows: the input levels fall by 0.8 each, the output level
    // heads for the pilot's weight.
    double left = path.signalStats[0];
    for (int window = 0; window < 40; ++window) {
        std::vector<double> silence(2 * 5000, 0.0);
        // The two parts add up to 5000, so each pass closes exactly one window, with a block
        // boundary inside it.
        for (int part : {1700, 3300}) {
            std::vector<double> block(silence.begin(), silence.begin() + 2 * part);
            RunBlock(path, block);
        }
        left = 0.8 * left;
        ASSERT_DOUBLE_EQ(path.signalStats[0], left) << window;
    }
    // After 40 windows a starting distance has shrunk by 0.8 to the 40th, about 0.00013; a
    // distance of 0.2 would be down to about 0.00003.
    EXPECT_NEAR(path.signalStats[2], weight::pilot, 1e-4);
}

TEST_F(MultiplexerTest, NonFiniteInputIsSilence)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> clean = ProgrammeAudio(2000, 3);
    std::vector<double> dirty = clean;
    for (int k : {10, 500, 1999}) {
        clean[2 * k] = 0.0;
        clean[2 * k + 1] = 0.0;
    }
    // Indices 20 and 21 are the two channels of frame 10, 1000 and 1001 those of frame 500, and
    // 3998 and 3999 those of the last frame: the same frames that are zeroed in the clean copy.
    dirty[20] = nan;
    dirty[21] = inf;
    dirty[1000] = -inf;
    dirty[1001] = -nan;
    dirty[3998] = inf;
    dirty[3999] = nan;

    const std::vector<double> expected = RunBlock(path, clean);
    // Copied now because Restart clears the peaks. The smoothed levels would show nothing: 2000
    // frames do not complete a window.
    const double expectedLevels[3] = {path.peak[0], path.peak[1], path.peak[2]};
    Restart();
    const std::vector<double> got = RunBlock(path, dirty);
    EXPECT_EQ(got, expected);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(path.peak[i], expectedLevels[i]) << i;
}

// Without and with the RDS-safe low-pass, whose taps add up to more.
TEST_F(MultiplexerTest, HugeInputDoesNotBreakThePathForGood)
{
    const double largest = std::numeric_limits<double>::max();
    // Worst cases for the low-pass sums and for the recursion: full-size
    // samples of alternating sign, then programme material again.
    std::vector<double> in = ProgrammeAudio(6000, 5);
    for (int k = 100; k < 400; ++k) {
        in[2 * k] = (k % 2 ? 1 : -1) * largest;
        in[2 * k + 1] = (k % 3 ? 1 : -1) * largest;
    }
    for (const bool steep : {false, true}) {
        SCOPED_TRACE(steep ? "RDS-safe low-pass" : "16.5 kHz low-pass");
        Restart();
        path.SetSteepLowPass(steep);
        const std::vector<double> out = RunBlock(path, in);
        for (double x : out)
            ASSERT_TRUE(std::isfinite(x));
        for (double s : path.signalStats)
            EXPECT_TRUE(std::isfinite(s));
        EXPECT_TRUE(std::isfinite(path.emphasisLeft.y1));

        // Once the burst has left the histories and the recursion has
        // decayed, the path produces what it would have produced without
        // the burst.
        std::vector<double> calm = in;
        for (int k = 100; k < 400; ++k)
            calm[2 * k] = calm[2 * k + 1] = 0.0;
        Restart();
        path.SetSteepLowPass(steep);
        const std::vector<double> reference = RunBlock(path, calm);
        for (int i = 2 * 4000; i < 2 * 6000; ++i)
            ASSERT_NEAR(out[i], reference[i], 1e-12) << i;
    }
}
