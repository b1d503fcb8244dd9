// Every variant of the low-pass kernel that this processor runs, against a
// plain dot product, over one table of cases: the dispatcher picks only one
// of them here, so the others would otherwise go unchecked on this machine.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "encoder/FramePairFilter.h"

namespace {

using frame_pair_filter::taps;
using frame_pair_filter::Variant;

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

struct Case {
    int frames;
    // Special values placed in the window: frame, channel, value.
    struct Special {
        int frame;
        int channel;
        double value;
    };
    std::vector<Special> specials;
    int offset = 0;   // doubles between a 16-byte boundary and the window
};

std::string Describe(const Case& c)
{
    std::string text = std::to_string(c.frames) + " frames";
    for (const Case::Special& s : c.specials)
        text += ", " + std::to_string(s.value) + " at frame " + std::to_string(s.frame) + " channel " +
                std::to_string(s.channel);
    if (c.offset != 0)
        text += ", window off the 16-byte boundary";
    return text;
}

std::vector<Case> Cases()
{
    std::vector<Case> cases;
    for (int frames = 0; frames < 32; ++frames)
        cases.push_back({frames, {}});
    for (int frames : {240, 241, 237, 1001})
        cases.push_back({frames, {}});
    cases.push_back({241, {}, 1});
    // Non-finite samples reach exactly the outputs whose span holds them:
    // alone, at the window's two ends, on mirror taps of one span (where the
    // folded sum adds them first), and with both signs in one span.
    cases.push_back({40, {{0, 0, nan}, {taps + 38, 1, nan}}});
    cases.push_back({40, {{70, 0, inf}, {90, 1, -inf}}});
    cases.push_back({40, {{10, 0, inf}, {10 + taps - 1, 0, -inf}}});
    cases.push_back({40, {{30, 1, inf}, {60, 1, -inf}, {100, 0, inf}, {101, 0, inf}}});
    cases.push_back({13, {{12 + taps / 2, 0, -inf}, {5, 1, nan}}});
    return cases;
}

class FramePairFilterVariant : public ::testing::TestWithParam<Variant> {};

TEST_P(FramePairFilterVariant, MatchesThePlainDotProduct)
{
    const Variant& variant = GetParam();
    if (!variant.supported())
        GTEST_SKIP() << "this processor does not run " << variant.name;

    const std::vector<double> h[2] = {SymmetricFilter(1), SymmetricFilter(2)};
    std::vector<double> folded(frame_pair_filter::foldedCoefficientCount);
    frame_pair_filter::FoldCoefficients(h[0].data(), h[1].data(), folded.data());

    std::mt19937 random(3);
    std::uniform_real_distribution<double> sample(-1.0, 1.0);
    for (const Case& c : Cases()) {
        // Exactly as long as the kernel may read, so that the address
        // sanitizer sees a read beyond it.
        const int windowFrames = c.frames + taps - 1;
        std::vector<double> storage(c.offset + 2 * windowFrames);
        double* window = storage.data() + c.offset;
        for (int i = 0; i < 2 * windowFrames; ++i)
            window[i] = sample(random);
        for (const Case::Special& s : c.specials)
            window[2 * s.frame + s.channel] = s.value;

        std::vector<double> out(2 * c.frames + 4, untouched);
        variant.run(window, folded.data(), c.frames, out.data());

        for (int k = 0; k < c.frames; ++k) {
            for (int channel = 0; channel < 2; ++channel) {
                double expected = 0.0;
                double scale = 0.0;
                for (int j = 0; j < taps; ++j) {
                    const double x = window[2 * (k + j) + channel];
                    expected += h[channel][j] * x;
                    scale += std::fabs(h[channel][j] * x);
                }
                const double got = out[2 * k + channel];
                const std::string where = Describe(c) + ": frame " + std::to_string(k) + ", channel " +
                                          std::to_string(channel);
                if (std::isnan(expected))
                    ASSERT_TRUE(std::isnan(got)) << where << ": " << got;
                else if (std::isinf(expected))
                    ASSERT_EQ(got, expected) << where;
                else
                    ASSERT_NEAR(got, expected, 1e-14 * scale) << where;
            }
        }
        for (std::size_t i = 2 * c.frames; i < out.size(); ++i)
            ASSERT_EQ(out[i], untouched) << Describe(c) << ": written at " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryVariant, FramePairFilterVariant, ::testing::ValuesIn(frame_pair_filter::variants),
                         [](const auto& info) { return std::string(info.param.name); });

// FilterFramePairs gives, to the last bit, what the last variant the
// processor supports gives (the variants' sums differ in their last bits).
TEST(FramePairFilter, RunsTheWidestSupportedVariant)
{
    const Variant* widest = nullptr;
    for (const Variant& variant : frame_pair_filter::variants)
        if (variant.supported())
            widest = &variant;
    ASSERT_NE(widest, nullptr);

    const std::vector<double> h = SymmetricFilter(4);
    std::vector<double> folded(frame_pair_filter::foldedCoefficientCount);
    frame_pair_filter::FoldCoefficients(h.data(), h.data(), folded.data());
    const int frames = 240;
    std::mt19937 random(5);
    std::uniform_real_distribution<double> sample(-1.0, 1.0);
    std::vector<double> window(2 * (frames + taps - 1));
    for (double& x : window)
        x = sample(random);
    std::vector<double> dispatched(2 * frames), direct(2 * frames);
    FilterFramePairs(window.data(), folded.data(), frames, dispatched.data());
    widest->run(window.data(), folded.data(), frames, direct.data());
    EXPECT_EQ(dispatched, direct) << "expected the " << widest->name << " variant";
}

}
