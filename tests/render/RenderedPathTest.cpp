// What tarnex-render writes, against the encoder's path driven directly: the
// same samples, in every output format, and the right level, frequency and
// timing after a rate conversion.
#include <sndfile.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "PathFixture.h"
#include "RenderFixture.h"
#include "analysis/CompositeAnalysis.h"
#include "analysis/StereoDecoder.h"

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
