// SPDX-License-Identifier: GPL-3.0-or-later
// What tarnex-render writes, against the encoder's path driven directly: the
// same samples, in every output format, and the right level, frequency and
// timing after a rate conversion.
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "PathFixture.h"
#include "RenderFixture.h"
#include "measure/CompositeAnalysis.h"
#include "measure/StereoDecoder.h"

namespace {

constexpr int rate = stream::sampleRate;

// Index of the first sample where the two differ, or -1.
long FirstDifference(const std::vector<double>& a, const std::vector<double>& b)
{
    if (a.size() != b.size())
        return static_cast<long>(std::min(a.size(), b.size()));
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i])
            return static_cast<long>(i);
    }
    return -1;
}

// Programme-like stereo material at 192 kHz, loud enough to drive the clipper
// with pre-emphasis, over three stream blocks and a part of one.
std::vector<double> Programme()
{
    return ProgrammeAudio(3 * stream::blockFrames + 1000, 7, 0.9);
}

}

class RenderedPath : public RenderFixture {
protected:
    // Renders input.wav with the options into out.wav (float64) and returns
    // the composite, after checking that both output channels carry it.
    std::vector<double> Render(std::vector<std::string> options)
    {
        options.insert(options.end(), {"--format", "float64", File("input.wav").string(), File("out.wav").string()});
        const Result result = Run(options);
        EXPECT_TRUE(result.Exited(0)) << result.errors;
        EXPECT_EQ(result.errors, "");
        const WaveFile out = WaveFile::Read(File("out.wav").string());
        EXPECT_EQ(out.rate, rate);
        EXPECT_EQ(out.channels, 2);
        EXPECT_EQ(out.Channel(0), out.Channel(1)) << "both output channels carry the composite";
        std::filesystem::remove(File("out.wav"));
        return out.Channel(0);
    }
};

TEST_F(RenderedPath, SameSamplesAsTheEncoderPathDrivenDirectly)
{
    const std::vector<double> programme = Programme();
    std::vector<double> left(programme.size() / 2);
    for (std::size_t k = 0; k < left.size(); ++k)
        left[k] = programme[2 * k];

    const struct {
        const char* name;
        std::vector<std::string> options;
        WaveFile input;
        int format;
        bool stereo;
        TimeConstant tc;
    } cases[] = {
        {"defaults", {}, Stereo(rate, programme), SF_FORMAT_WAV | SF_FORMAT_DOUBLE, true, TC_50us},
        {"mono mode, 75 µs", {"--mono", "--preemphasis", "75"}, Stereo(rate, programme),
         SF_FORMAT_WAV | SF_FORMAT_DOUBLE, false, TC_75us},
        {"no pre-emphasis", {"--preemphasis=none"}, Stereo(rate, programme), SF_FORMAT_WAV | SF_FORMAT_DOUBLE, true,
         TC_none},
        {"mono file", {}, Mono(rate, left), SF_FORMAT_WAV | SF_FORMAT_DOUBLE, true, TC_50us},
        {"24-bit FLAC", {}, Stereo(rate, programme), SF_FORMAT_FLAC | SF_FORMAT_PCM_24, true, TC_50us},
        {"16-bit AIFF", {"--preemphasis", "75"}, Stereo(rate, programme), SF_FORMAT_AIFF | SF_FORMAT_PCM_16, true,
         TC_75us},
        {"Ogg Vorbis", {}, Stereo(rate, programme), SF_FORMAT_OGG | SF_FORMAT_VORBIS, true, TC_50us},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.input.Write(File("input.wav").string(), c.format);
        // The samples as the renderer reads them (quantised by the format).
        const WaveFile decoded = WaveFile::Read(File("input.wav").string());
        const std::vector<double> rendered = Render(c.options);
        const std::vector<double> direct = DirectComposite(decoded, c.stereo, c.tc);
        ASSERT_EQ(rendered.size(), decoded.Frames());
        const long at = FirstDifference(rendered, direct);
        EXPECT_EQ(at, -1) << "rendered " << rendered[at] << ", direct " << direct[at];
    }
}

// The path sums its low-pass with fused multiply-adds several frames at a
// time and the frames left at a block's end one by one, so other partitions
// than the stream's own change the last bits only: within the 1e-12 that the
// path is held to against the frame-by-frame reference.
TEST_F(RenderedPath, OtherBlockSizesChangeOnlyTheLastBits)
{
    Stereo(rate, Programme()).Write(File("input.wav").string(), SF_FORMAT_WAV | SF_FORMAT_DOUBLE);
    const WaveFile input = WaveFile::Read(File("input.wav").string());
    const std::vector<double> rendered = Render({});
    for (int blockFrames : {1, 255, 8095, 8097, static_cast<int>(input.Frames())}) {
        const std::vector<double> direct = DirectComposite(input, true, TC_50us, blockFrames);
        ASSERT_EQ(direct.size(), rendered.size());
        double worst = 0.0;
        for (std::size_t k = 0; k < direct.size(); ++k)
            worst = std::max(worst, std::fabs(direct[k] - rendered[k]));
        EXPECT_LE(worst, 1e-12) << blockFrames << "-frame blocks";
    }
}

TEST_F(RenderedPath, OutputFormatsAndChannels)
{
    Stereo(rate, Programme()).Write(File("input.wav").string(), SF_FORMAT_WAV | SF_FORMAT_DOUBLE);
    const WaveFile input = WaveFile::Read(File("input.wav").string());
    const std::vector<double> direct = DirectComposite(input, true, TC_50us);
    // Integer samples are read as they are stored: libsndfile writes x as
    // the nearest integer to x · (2^(bits − 1) − 1).
    const struct {
        const char* format;
        const char* channels;
        int subtype;
        double scale;       // 1 for the float formats
        double tolerance;   // in stored units
    } cases[] = {
        {"float32", "2", SF_FORMAT_FLOAT, 1.0, 0x1p-25},
        {"float64", "1", SF_FORMAT_DOUBLE, 1.0, 0.0},
        {"int24", "2", SF_FORMAT_PCM_24, 0x7FFFFF, 0.5},
        {"int16", "1", SF_FORMAT_PCM_16, 0x7FFF, 0.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " on " + c.channels);
        const std::string out = File(std::string(c.format) + ".wav").string();
        const Result result = Run({"--format", c.format, "--channels", c.channels, File("input.wav").string(), out});
        ASSERT_TRUE(result.Exited(0)) << result.errors;

        // Below 4 GiB the RF64 writer leaves a plain RIFF/WAVE header.
        std::ifstream bytes(out, std::ios::binary);
        std::string header(12, '\0');
        bytes.read(header.data(), 12);
        EXPECT_EQ(header.substr(0, 4), "RIFF");
        EXPECT_EQ(header.substr(8, 4), "WAVE");

        SF_INFO info{};
        SNDFILE* file = sf_open(out.c_str(), SFM_READ, &info);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, c.subtype);
        EXPECT_EQ(info.samplerate, rate);
        EXPECT_EQ(info.channels, std::stoi(c.channels));
        ASSERT_EQ(static_cast<std::size_t>(info.frames), direct.size());
        sf_command(file, SFC_SET_NORM_DOUBLE, nullptr, c.scale == 1.0 ? SF_TRUE : SF_FALSE);
        std::vector<double> stored(static_cast<std::size_t>(info.frames * info.channels));
        sf_readf_double(file, stored.data(), info.frames);
        sf_close(file);

        double worst = 0.0;
        for (std::size_t i = 0; i < stored.size(); ++i)
            worst = std::max(worst, std::fabs(stored[i] - c.scale * direct[i / static_cast<std::size_t>(info.channels)]));
        EXPECT_LE(worst, c.tolerance);
    }
}

// Tones given at other rates come out at their frequency, level and time,
// as if they had been given at 192 kHz.
TEST_F(RenderedPath, ResampledInputKeepsLevelFrequencyAndTiming)
{
    constexpr double seconds = 1.5;
    const auto composite = [&](const WaveFile& input) {
        input.Write(File("input.wav").string(), SF_FORMAT_WAV | SF_FORMAT_FLOAT);
        std::vector<double> m = Render({"--preemphasis", "none"});
        EXPECT_NEAR(static_cast<double>(m.size()), seconds * rate, 1.0);
        // One second after the first quarter: settled, whole cycles.
        m.resize(static_cast<std::size_t>(1.25 * rate));
        m.erase(m.begin(), m.begin() + rate / 4);
        return m;
    };
    const std::vector<double> native = composite(Tones(rate, seconds, 1000.0, 0.4, 3000.0, 0.2));
    const StereoDecoder reference(native, rate);

    for (int inputRate : {44100, 48000}) {
        SCOPED_TRACE(inputRate);
        const std::vector<double> m = composite(Tones(inputRate, seconds, 1000.0, 0.4, 3000.0, 0.2));
        const StereoDecoder receiver(m, rate);
        const composite::Baseband difference = composite::DemodulateDifference(m, receiver.Pilot(), stream::pilotFrequency, rate);
        EXPECT_NEAR(composite::MeasureFrequency(m, 1000.0, rate), 1000.0, 1e-4);
        EXPECT_NEAR(composite::MeasureFrequency(difference.inPhase, 3000.0, rate), 3000.0, 1e-4);
        for (double f : {1000.0, 3000.0}) {
            const StereoDecoder::Channels got = receiver.Decode(f);
            const StereoDecoder::Channels want = reference.Decode(f);
            // 0.01 dB, the resampler's pass-band flatness; a tenth of a
            // degree, a few nanoseconds at these frequencies.
            for (const auto& [g, w] : {std::pair{got.left, want.left}, std::pair{got.right, want.right}}) {
                if (std::abs(w) < 1e-3)
                    continue;
                EXPECT_NEAR(std::abs(g) / std::abs(w), 1.0, 1.2e-3) << f;
                EXPECT_NEAR(composite::PhaseDifference(std::arg(g), std::arg(w)), 0.0, 2e-3) << f;
            }
        }
        // The level itself: 1 kHz in the left channel at 0.4, halved before
        // the composition, 0.45 + 0.46 of it decoded on the left.
        EXPECT_NEAR(std::abs(receiver.Decode(1000.0).left), 0.91 * 0.5 * 0.4, 1e-3);
    }
}

// A sample that is not a number, or infinite, counts as silence, as the
// encoder itself takes it: where the rate is converted too, it costs that
// one sample, not the resampler's filter length of programme.
TEST_F(RenderedPath, NonFiniteSampleCostsOneSample)
{
    constexpr double infinity = std::numeric_limits<double>::infinity();
    const struct {
        int rate;
        double bad;
        int channel;
    } cases[] = {
        {44100, std::numeric_limits<double>::quiet_NaN(), 0},
        {48000, infinity, 1},
        {48000, -infinity, 0},
        {rate, std::numeric_limits<double>::quiet_NaN(), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.bad) + " on channel " +
                     std::to_string(c.channel));
        WaveFile input = Tones(c.rate, 0.5, 1000.0, 0.4, 3000.0, 0.2);
        const std::size_t at = 2 * static_cast<std::size_t>(c.rate / 4) + static_cast<std::size_t>(c.channel);
        input.samples[at] = 0.0;
        input.Write(File("input.wav").string(), SF_FORMAT_WAV | SF_FORMAT_DOUBLE);
        const std::vector<double> silent = Render({});
        input.samples[at] = c.bad;
        input.Write(File("input.wav").string(), SF_FORMAT_WAV | SF_FORMAT_DOUBLE);
        const std::vector<double> rendered = Render({});
        const long differs = FirstDifference(rendered, silent);
        EXPECT_EQ(differs, -1) << "from frame " << differs << " on";
    }
}

// A burst of samples near the largest double is, to the encoder, very loud
// programme: it drives the clipper to full modulation, with or without a
// rate conversion. Before the resampler it is limited, so that the
// resampler's sums do not overflow into infinities that would reach the
// encoder as silence. Once the burst has rung out, the programme is back.
TEST_F(RenderedPath, HugeSamplesAreClippedNotBlanked)
{
    for (int inputRate : {48000, rate}) {
        SCOPED_TRACE(inputRate);
        WaveFile input = Tones(inputRate, 0.5, 1000.0, 0.4, 3000.0, 0.2);
        input.Write(File("input.wav").string(), SF_FORMAT_WAV | SF_FORMAT_DOUBLE);
        const std::vector<double> clean = Render({});
        // Four frames at 0.25 s, both channels.
        const std::size_t burst = static_cast<std::size_t>(inputRate / 4);
        std::fill_n(input.samples.begin() + static_cast<long>(2 * burst), 8, std::numeric_limits<double>::max());
        input.Write(File("input.wav").string(), SF_FORMAT_WAV | SF_FORMAT_DOUBLE);
        const std::vector<double> rendered = Render({});
        ASSERT_EQ(rendered.size(), clean.size());

        // The 5 ms from the burst on: the clipper's full modulation, not the
        // pilot's 0.09 peak alone.
        double sum = 0.0;
        const std::size_t from = rate / 4, to = from + rate / 200;
        for (std::size_t k = from; k < to; ++k)
            sum += std::fabs(rendered[k]);
        EXPECT_GT(sum / static_cast<double>(to - from), 0.8);
        double worstAfter = 0.0;
        for (std::size_t k = static_cast<std::size_t>(0.4 * rate); k < rendered.size(); ++k)
            worstAfter = std::max(worstAfter, std::fabs(rendered[k] - clean[k]));
        EXPECT_LE(worstAfter, 1e-9) << "150 ms after the burst";
    }
}

// Rates at both ends of what can be rendered: the composite lasts as long
// as the input.
TEST_F(RenderedPath, RatesAtTheEndsOfTheRange)
{
    const struct {
        int rate;
        std::size_t frames;
    } cases[] = {{1, 3}, {2147483647, 1000000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        Mono(c.rate, std::vector<double>(c.frames, 0.1)).Write(File("input.wav").string(), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        const std::vector<double> rendered = Render({});
        EXPECT_NEAR(static_cast<double>(rendered.size()), static_cast<double>(c.frames) * rate / c.rate, 1.0);
    }
}

// Headerless samples that end within a frame: the whole frames are
// rendered, with one warning that counts the bytes left over. The same from
// a file and from a pipe.
TEST_F(RenderedPath, HeaderlessInputEndingWithinAFrame)
{
    const struct {
        const char* layout;   // CHANNELS:FORMAT of --raw-input, at the stream's rate
        int frameBytes;
        std::size_t bytes;
    } cases[] = {
        {"2:s16", 4, 1},  {"2:s16", 4, 3},  {"2:s16", 4, 5},           {"2:s16", 4, 17},  {"2:s16", 4, 1000001},
        {"2:s16", 4, 1000000}, {"2:s24", 6, 17}, {"1:f64", 8, 8 * 300 + 7}, {"1:u8", 1, 301},
    };
    for (const auto& c : cases) {
        const std::string raw = std::to_string(rate) + ":" + c.layout;
        SCOPED_TRACE(raw + ", " + std::to_string(c.bytes) + " bytes");
        const std::string bytes(c.bytes, '\x10');
        const std::size_t frames = c.bytes / static_cast<std::size_t>(c.frameBytes);
        const std::size_t partial = c.bytes % static_cast<std::size_t>(c.frameBytes);
        const auto warning = [&](const std::string& name) {
            return partial == 0 ? std::string()
                                : "tarnex-render: warning: " + name + " ended within a frame: its last " +
                                      std::to_string(partial) + " bytes, less than the " +
                                      std::to_string(c.frameBytes) + " of a frame, are not rendered\n";
        };
        const std::vector<std::string> options{"--raw-input", raw, "--raw-output", "--format", "float64",
                                               "--channels", "1"};
        Put(File("input.raw"), bytes);
        std::vector<std::string> fromFileArguments = options;
        fromFileArguments.insert(fromFileArguments.end(), {File("input.raw").string(), "-"});
        const Result fromFile = Run(fromFileArguments);
        EXPECT_TRUE(fromFile.Exited(0)) << fromFile.errors;
        EXPECT_EQ(fromFile.errors, warning(File("input.raw").string()));
        EXPECT_EQ(Doubles(fromFile.output).size(), frames);

        std::vector<std::string> fromPipeArguments = options;
        fromPipeArguments.insert(fromPipeArguments.end(), {"-", "-"});
        const Result fromPipe = RunPiped(fromPipeArguments, bytes);
        EXPECT_TRUE(fromPipe.Exited(0)) << fromPipe.errors;
        EXPECT_EQ(fromPipe.errors, warning("standard input"));
        EXPECT_EQ(Doubles(fromPipe.output).size(), frames);
    }
}

// An input that ends before the length its header announces is rendered
// as far as it goes, with one warning; a header that gives no length (the
// 0xFFFFFFFF of a stream writer) or the right one, without. The same from a
// file and from a pipe.
TEST_F(RenderedPath, InputEndingEarlyRendersWhatItHolds)
{
    const std::string whole = CraftedWave(rate, 2, 4000, 1000);
    const struct {
        const char* name;
        std::string wave;
        std::size_t frames;      // rendered
        long long announced;     // 0: no warning
    } cases[] = {
        {"2 GB announced, 100 frames there", CraftedWave(rate, 2, 2000000000, 100), 100, 500000000},
        {"cut within a frame", whole.substr(0, whole.size() - 401), 899, 1000},
        {"cut between frames", whole.substr(0, whole.size() - 400), 900, 1000},
        {"complete", whole, 1000, 0},
        {"length unknown", CraftedWave(rate, 2, 0xFFFFFFFF, 1000), 1000, 0},
        {"24-bit, length unknown", CraftedWave(rate, 2, 0xFFFFFFFF, 1000, 24), 1000, 0},
        {"24-bit, cut between frames", CraftedWave(rate, 2, 6000, 900, 24), 900, 1000},
        {"extensible, length unknown", CraftedWave(rate, 2, 0xFFFFFFFF, 1000, 16, true), 1000, 0},
        {"extensible 24-bit mono, length unknown", CraftedWave(rate, 1, 0xFFFFFFFF, 1000, 24, true), 1000, 0},
        {"extensible, cut between frames", CraftedWave(rate, 2, 4000, 900, 16, true), 900, 1000},
    };
    const auto warning = [](const std::string& name, const auto& c) {
        return c.announced == 0 ? std::string()
                                : "tarnex-render: warning: " + name + " ended early, after " +
                                      std::to_string(c.frames) + " of the " + std::to_string(c.announced) +
                                      " frames its header announces\n";
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Put(File("input.wav"), c.wave);
        const Result fromFile = Run({"--format", "float64", File("input.wav").string(), File("out.wav").string()});
        EXPECT_TRUE(fromFile.Exited(0)) << fromFile.errors;
        EXPECT_EQ(fromFile.errors, warning(File("input.wav").string(), c));
        EXPECT_EQ(WaveFile::Read(File("out.wav").string()).Frames(), c.frames);
        std::filesystem::remove(File("out.wav"));

        const Result fromPipe = RunPiped({"--raw-output", "--format", "float64", "--channels", "1", "-", "-"}, c.wave);
        EXPECT_TRUE(fromPipe.Exited(0)) << fromPipe.errors;
        EXPECT_EQ(fromPipe.errors, warning("standard input", c));
        EXPECT_EQ(Doubles(fromPipe.output).size(), c.frames);
    }
}
