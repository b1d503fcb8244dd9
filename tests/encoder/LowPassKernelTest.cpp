// SPDX-License-Identifier: GPL-3.0-or-later
// Every variant of the low-pass kernels that this processor runs, the
// direct form, the fast convolution and its paired form for two channels,
// against a plain dot product, over one table of cases each: the path picks
// only one of each here, so the others would otherwise go unchecked on this
// machine. Beside them, the
// eight-lane templates of the AVX-512 variants built for this file's own
// instructions, which any processor runs: their arithmetic is checked
// here even where AVX-512 is not (what the compiler makes of it for
// AVX-512 runs only where it is).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "StreamFormat.h"
#include "dsp/basic_FIR.h"
#include "encoder/DirectFormFilter.h"
#include "encoder/DirectFormKernel.h"
#include "encoder/OverlapSaveFilter.h"
#include "encoder/OverlapSaveKernel.h"
#include "encoder/SharedLowPass.h"
#include "encoder/SteepLowPass.h"

namespace {

using direct_form::taps;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
// Written after the outputs, to show a kernel writing beyond them.
constexpr double untouched = -12345.0;

// A symmetric filter of random coefficients, none of them zero (a zero would
// turn an infinity into a NaN in one sum and not in the other).
std::vector<double> SymmetricFilter(unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> coefficient(0.01, 0.2);
    std::vector<double> h(taps);
    for (int j = 0; j <= taps / 2; ++j)
        h[j] = h[taps - 1 - j] = (random() % 2 ? 1.0 : -1.0) * coefficient(random);
    return h;
}

std::vector<double> StreamLowPass()
{
    return basic_FIR<double>(Low_pass{SharedLowPass::cutoff, stream::sampleRate, SharedLowPass::points}, 1.0)
        .coefficients;
}

// A window exactly as long as a kernel may read, so that the address
// sanitizer sees a read beyond it, of samples within ±amplitude.
std::vector<double> Window(int frames, double amplitude, std::mt19937& random)
{
    std::uniform_real_distribution<double> sample(-amplitude, amplitude);
    std::vector<double> window(frames + taps - 1);
    for (double& x : window)
        x = sample(random);
    return window;
}

// Output k of the plain dot product, and the sum of its terms' magnitudes.
struct Plain {
    double sum = 0.0;
    double scale = 0.0;
};
Plain DotProduct(const std::vector<double>& h, const double* window, int k)
{
    Plain plain;
    for (int j = 0; j < taps; ++j) {
        plain.sum += h[j] * window[k + j];
        plain.scale += std::fabs(h[j] * window[k + j]);
    }
    return plain;
}

::testing::AssertionResult NothingWrittenBeyond(const std::vector<double>& out, int frames)
{
    for (std::size_t i = frames; i < out.size(); ++i)
        if (out[i] != untouched)
            return ::testing::AssertionFailure() << "written at " << i << " of " << frames << " outputs";
    return ::testing::AssertionSuccess();
}

struct Case {
    int frames;
    // Special values placed in the window: sample, value.
    struct Special {
        int sample;
        double value;
    };
    std::vector<Special> specials;
};

std::string Describe(const Case& c)
{
    std::string text = std::to_string(c.frames) + " frames";
    for (const Case::Special& s : c.specials)
        text += ", " + std::to_string(s.value) + " at " + std::to_string(s.sample);
    return text;
}

std::vector<Case> DirectFormCases()
{
    std::vector<Case> cases;
    for (int frames = 0; frames < 80; ++frames)
        cases.push_back({frames, {}});
    for (int frames : {240, 241, 237, 1001})
        cases.push_back({frames, {}});
    // Non-finite samples reach exactly the outputs whose span holds them:
    // alone, at the window's two ends, on mirror taps of one span (where the
    // folded sum adds them first), and with both signs in one span.
    cases.push_back({40, {{0, nan}, {taps + 38, nan}}});
    cases.push_back({40, {{70, inf}, {90, -inf}}});
    cases.push_back({40, {{10, inf}, {10 + taps - 1, -inf}}});
    cases.push_back({40, {{30, inf}, {60, -inf}, {100, inf}, {101, inf}}});
    cases.push_back({13, {{12 + taps / 2, -inf}, {5, nan}}});
    return cases;
}

void EightLanesDirect(const double* window, const double* folded, int frames, double* out)
{
    direct_form::kernel::FilterAll<direct_form::kernel::Vec8, 8, true>(window, folded, frames, out);
}

void EightLanesPrepare(const double* coefficients, overlap_save::Spectrum& spectrum, overlap_save::Workspace& work)
{
    overlap_save::kernel::PrepareFor<overlap_save::kernel::Vec8>(coefficients, spectrum, work);
}

void EightLanesTransform(const double* window, const overlap_save::Spectrum& spectrum, int frames, double* out,
                         overlap_save::Workspace& work)
{
    overlap_save::kernel::RunFor<overlap_save::kernel::Vec8>(window, spectrum, frames, out, work);
}

// A list's variants and the eight-lane templates built here.
template <class Variant, std::size_t count>
std::vector<Variant> WithEightLanesHere(const Variant (&variants)[count], Variant here)
{
    std::vector<Variant> all(std::begin(variants), std::end(variants));
    all.push_back(here);
    return all;
}

class DirectFormVariant : public ::testing::TestWithParam<direct_form::Variant> {};

TEST_P(DirectFormVariant, MatchesThePlainDotProduct)
{
    const direct_form::Variant& variant = GetParam();
    if (!processor::Has(variant.level))
        GTEST_SKIP() << "this processor does not run " << variant.name;

    const std::vector<double> h = SymmetricFilter(1);
    std::vector<double> folded(direct_form::foldedTaps);
    direct_form::FoldCoefficients(h.data(), folded.data());

    std::mt19937 random(3);
    for (const Case& c : DirectFormCases()) {
        std::vector<double> window = Window(c.frames, 1.0, random);
        for (const Case::Special& s : c.specials)
            window[s.sample] = s.value;

        std::vector<double> out(c.frames + 4, untouched);
        variant.run(window.data(), folded.data(), c.frames, out.data());

        for (int k = 0; k < c.frames; ++k) {
            const Plain expected = DotProduct(h, window.data(), k);
            const double got = out[k];
            const std::string where = Describe(c) + ": output " + std::to_string(k);
            if (std::isnan(expected.sum))
                ASSERT_TRUE(std::isnan(got)) << where << ": " << got;
            else if (std::isinf(expected.sum))
                ASSERT_EQ(got, expected.sum) << where;
            else
                ASSERT_NEAR(got, expected.sum, 1e-14 * expected.scale) << where;
        }
        ASSERT_TRUE(NothingWrittenBeyond(out, c.frames)) << Describe(c);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryVariant, DirectFormVariant,
                         ::testing::ValuesIn(WithEightLanesHere(
                             direct_form::variants, {"eight_lanes_here", EightLanesDirect, processor::Level::portable})),
                         [](const auto& info) { return std::string(info.param.name); });

class OverlapSaveVariant : public ::testing::TestWithParam<overlap_save::Variant> {};

// Chunk lengths around every edge of the transform: none, single vectors of
// outputs and partial ones, up to one hop (the imaginary parts silent) and
// beyond it, up to two. With the stream's low-pass at the largest samples
// the path hands the transform, within 1e-14; with a filter of random
// coefficients, within the same share of what the plain sum adds up.
TEST_P(OverlapSaveVariant, MatchesThePlainDotProduct)
{
    const overlap_save::Variant& variant = GetParam();
    if (!processor::Has(variant.level))
        GTEST_SKIP() << "this processor does not run " << variant.name;

    const int hop = overlap_save::HopFrames(variant.lanes);
    std::vector<int> lengths;
    for (int frames = 0; frames <= 2 * variant.lanes + 1; ++frames)
        lengths.push_back(frames);
    for (int frames : {hop - 1, hop, hop + 1, hop + variant.lanes + 1, 2 * hop - 1, 2 * hop})
        lengths.push_back(frames);

    const struct {
        const char* name;
        std::vector<double> h;
        double amplitude;
        double tolerance;   // of the largest sample, for the low-pass; of the plain sum's terms otherwise
        bool ofScale;
    } filters[] = {
        {"the stream's low-pass", StreamLowPass(), overlap_save::fftInputLimit, 1e-14, false},
        {"random coefficients", SymmetricFilter(2), 1.0, 1e-14, true},
    };
    auto spectrum = std::make_unique<overlap_save::Spectrum>();
    auto work = std::make_unique<overlap_save::Workspace>();
    std::mt19937 random(4);
    for (const auto& filter : filters) {
        variant.prepare(filter.h.data(), *spectrum, *work);
        for (int frames : lengths) {
            const std::vector<double> window = Window(frames, filter.amplitude, random);
            std::vector<double> out(frames + 4, untouched);
            variant.run(window.data(), *spectrum, frames, out.data(), *work);
            for (int k = 0; k < frames; ++k) {
                const Plain expected = DotProduct(filter.h, window.data(), k);
                const double bound = filter.tolerance * (filter.ofScale ? expected.scale : 1.0);
                ASSERT_NEAR(out[k], expected.sum, bound)
                    << filter.name << ", " << frames << " frames: output " << k;
            }
            ASSERT_TRUE(NothingWrittenBeyond(out, frames)) << filter.name;
        }
    }
}

// A filter that is not symmetric: the transform convolves, so tap 0 must
// still meet the oldest sample of a span; a unit impulse at one sample of
// the window shows each tap in its place.
TEST_P(OverlapSaveVariant, TapsMeetTheirSamples)
{
    const overlap_save::Variant& variant = GetParam();
    if (!processor::Has(variant.level))
        GTEST_SKIP() << "this processor does not run " << variant.name;

    std::vector<double> h(taps);
    for (int j = 0; j < taps; ++j)
        h[j] = j + 1.0;
    auto spectrum = std::make_unique<overlap_save::Spectrum>();
    auto work = std::make_unique<overlap_save::Workspace>();
    variant.prepare(h.data(), *spectrum, *work);
    const int frames = overlap_save::ChunkFrames(variant.lanes);
    for (int impulse : {0, taps - 1, overlap_save::HopFrames(variant.lanes) + 5, frames + taps - 2}) {
        std::vector<double> window(frames + taps - 1, 0.0);
        window[impulse] = 1.0;
        std::vector<double> out(frames);
        variant.run(window.data(), *spectrum, frames, out.data(), *work);
        for (int k = 0; k < frames; ++k) {
            const int j = impulse - k;
            ASSERT_NEAR(out[k], j >= 0 && j < taps ? h[j] : 0.0, 1e-12) << "impulse at " << impulse << ", output " << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryVariant, OverlapSaveVariant,
                         ::testing::ValuesIn(WithEightLanesHere(overlap_save::variants,
                                                                {"eight_lanes_here", 8, EightLanesPrepare,
                                                                 EightLanesTransform, processor::Level::portable})),
                         [](const auto& info) { return std::string(info.param.name); });

void EightLanesPreparePaired(const double* coefficients, int filterTaps, overlap_save::Spectrum& spectrum,
                             overlap_save::Workspace& work)
{
    overlap_save::kernel::PreparePairedFor<overlap_save::kernel::Vec8>(coefficients, filterTaps, spectrum, work);
}

double EightLanesPaired(const double* left, const double* right, const overlap_save::Spectrum& spectrum, int frames,
                        double* outLeft, double* outRight, overlap_save::Workspace& work)
{
    return overlap_save::kernel::RunPairedFor<overlap_save::kernel::Vec8>(left, right, spectrum, frames, outLeft,
                                                                          outRight, work);
}

// Output k of the plain dot product of a filter of any length, and the sum
// of its terms' magnitudes.
Plain DotProductOf(const std::vector<double>& h, const std::vector<double>& window, int k)
{
    Plain plain;
    for (std::size_t j = 0; j < h.size(); ++j) {
        plain.sum += h[j] * window[k + j];
        plain.scale += std::fabs(h[j] * window[k + j]);
    }
    return plain;
}

std::vector<double> RandomFilter(int length, bool symmetric, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> coefficient(-0.2, 0.2);
    std::vector<double> h(length);
    for (int j = 0; j < length; ++j)
        h[j] = symmetric && j > (length - 1) / 2 ? h[length - 1 - j] : coefficient(random);
    return h;
}

class PairedVariant : public ::testing::TestWithParam<overlap_save::PairedVariant> {};

// Filters of the RDS-safe low-pass's design and of random coefficients,
// symmetric and not, from a single tap to a whole transform (one output a
// hop), over chunk lengths around every edge: each channel's outputs are
// its own plain dot product, within 1e-14 of the largest sample times the
// filter's gain; nothing is written beyond them, and the kernel reports
// the windows' largest magnitude exactly.
TEST_P(PairedVariant, MatchesThePlainDotProductOfEachChannel)
{
    const overlap_save::PairedVariant& variant = GetParam();
    if (!processor::Has(variant.level))
        GTEST_SKIP() << "this processor does not run " << variant.name;

    const int transform = overlap_save::TransformFrames(variant.lanes);
    const struct {
        const char* name;
        std::vector<double> h;
        double amplitude;
    } filters[] = {
        {"the RDS-safe low-pass", SteepLowPass::Design().coefficients, overlap_save::fftInputLimit},
        {"random, symmetric, 361 taps", RandomFilter(361, true, 5), 1.0},
        {"random, 6 taps", RandomFilter(6, false, 6), 1.0},
        {"random, 1 tap", RandomFilter(1, false, 7), 1.0},
        {"random, a whole transform", RandomFilter(transform, false, 8), 1.0},
    };
    auto spectrum = std::make_unique<overlap_save::Spectrum>();
    auto work = std::make_unique<overlap_save::Workspace>();
    std::mt19937 random(9);
    for (const auto& filter : filters) {
        const int length = static_cast<int>(filter.h.size());
        const int hop = overlap_save::PairedHopFrames(variant.lanes, length);
        std::vector<int> lengths;
        for (int frames = 0; frames <= std::min(2 * variant.lanes + 1, hop); ++frames)
            lengths.push_back(frames);
        for (int frames : {hop - variant.lanes - 1, hop - 1, hop})
            if (frames > 2 * variant.lanes + 1)
                lengths.push_back(frames);
        double gain = 0.0;
        for (double c : filter.h)
            gain += std::fabs(c);
        variant.prepare(filter.h.data(), length, *spectrum, *work);
        for (int frames : lengths) {
            std::uniform_real_distribution<double> sample(-filter.amplitude, filter.amplitude);
            std::vector<double> windows[2];
            double largest = 0.0;
            for (auto& window : windows) {
                window.resize(length - 1 + frames);
                for (double& x : window) {
                    x = sample(random);
                    largest = std::max(largest, std::fabs(x));
                }
            }
            std::vector<double> outs[2] = {std::vector<double>(frames + 4, untouched),
                                           std::vector<double>(frames + 4, untouched)};
            const double peak = variant.run(windows[0].data(), windows[1].data(), *spectrum, frames,
                                            outs[0].data(), outs[1].data(), *work);
            ASSERT_EQ(peak, largest) << filter.name << ", " << frames << " frames";
            for (int c = 0; c < 2; ++c) {
                for (int k = 0; k < frames; ++k) {
                    const Plain expected = DotProductOf(filter.h, windows[c], k);
                    ASSERT_NEAR(outs[c][k], expected.sum, 1e-14 * gain * filter.amplitude)
                        << filter.name << ", " << frames << " frames: channel " << c << ", output " << k;
                }
                ASSERT_TRUE(NothingWrittenBeyond(outs[c], frames)) << filter.name << ", channel " << c;
            }
        }
    }
}

// The channels stay apart, each tap meets its sample (an impulse in one
// channel at a time), and a sample that is not finite, anywhere in either
// window, makes the kernel report infinity.
TEST_P(PairedVariant, ChannelsApartAndNonFiniteSamplesReported)
{
    const overlap_save::PairedVariant& variant = GetParam();
    if (!processor::Has(variant.level))
        GTEST_SKIP() << "this processor does not run " << variant.name;

    const int length = 37;
    std::vector<double> h(length);
    for (int j = 0; j < length; ++j)
        h[j] = j + 1.0;
    auto spectrum = std::make_unique<overlap_save::Spectrum>();
    auto work = std::make_unique<overlap_save::Workspace>();
    variant.prepare(h.data(), length, *spectrum, *work);
    const int frames = overlap_save::PairedHopFrames(variant.lanes, length);
    const int size = length - 1 + frames;
    for (int channel = 0; channel < 2; ++channel) {
        for (int impulse : {0, length - 1, frames / 2 + 3, size - 1}) {
            std::vector<double> windows[2] = {std::vector<double>(size, 0.0), std::vector<double>(size, 0.0)};
            windows[channel][impulse] = 1.0;
            std::vector<double> outs[2] = {std::vector<double>(frames), std::vector<double>(frames)};
            EXPECT_EQ(variant.run(windows[0].data(), windows[1].data(), *spectrum, frames, outs[0].data(),
                                  outs[1].data(), *work),
                      1.0);
            for (int k = 0; k < frames; ++k) {
                const int j = impulse - k;
                ASSERT_NEAR(outs[channel][k], j >= 0 && j < length ? h[j] : 0.0, 1e-12)
                    << "impulse at " << impulse << " of channel " << channel << ", output " << k;
                ASSERT_NEAR(outs[1 - channel][k], 0.0, 1e-12)
                    << "impulse at " << impulse << " of channel " << channel << ", other channel's output " << k;
            }
        }
    }
    for (const double special : {nan, inf, -inf}) {
        for (int channel = 0; channel < 2; ++channel) {
            for (int at : {0, size - 1}) {
                std::vector<double> windows[2] = {std::vector<double>(size, 0.5), std::vector<double>(size, 0.5)};
                windows[channel][at] = special;
                std::vector<double> outs[2] = {std::vector<double>(frames), std::vector<double>(frames)};
                EXPECT_EQ(variant.run(windows[0].data(), windows[1].data(), *spectrum, frames, outs[0].data(),
                                      outs[1].data(), *work),
                          inf)
                    << special << " at " << at << " of channel " << channel;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryVariant, PairedVariant,
                         ::testing::ValuesIn(WithEightLanesHere(overlap_save::pairedVariants,
                                                                {"eight_lanes_here", 8, EightLanesPreparePaired,
                                                                 EightLanesPaired, processor::Level::portable})),
                         [](const auto& info) { return std::string(info.param.name); });

// The dispatchers run the last variant of a list that the processor runs,
// whatever the ones after it say, within the ceiling; the first runs
// anywhere. (The ceiling is the process's: set back at the end.)
TEST(Processor, WidestIsTheLastVariantThatRunsWithinTheCeiling)
{
    using processor::Level;
    struct Fake {
        int id;
        Level level;
    };
    const Fake list[] = {{0, Level::portable}, {1, Level::avx2}, {2, Level::avx512}};
    const Level ceiling = processor::Ceiling();
    int expected = 0;
    for (const Level limit : {Level::portable, Level::avx2, Level::avx512}) {
        processor::LimitTo(limit);
        if (processor::Has(limit))
            expected = static_cast<int>(limit);
        EXPECT_EQ(processor::Widest(list).id, expected) << "ceiling " << static_cast<int>(limit);
    }
    processor::LimitTo(ceiling);
    const Fake twoPortable[] = {{0, Level::portable}, {1, Level::portable}};
    EXPECT_EQ(processor::Widest(twoPortable).id, 1);
}

}
