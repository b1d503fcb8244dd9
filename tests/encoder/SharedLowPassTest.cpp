// SPDX-License-Identifier: GPL-3.0-or-later
// The shared low-pass's choice between the transform and the direct form,
// seen in its outputs: a large sample anywhere in a chunk's window spreads a
// transform's rounding over every output of the chunk, so an output whose
// own span is quiet shows the transform as an error far beyond the direct
// form's. Each case is a run of chunks through a low-pass object of the
// test's own, with a plain dot product over the same samples as the oracle.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "StreamFormat.h"
#include "dsp/basic_FIR.h"
#include "encoder/SharedLowPass.h"

namespace {

// Far beyond what the transforms take, small enough that the direct form's
// outputs over it stay exact to its own rounding.
constexpr double burst = 1e6;
// A chunk as long as one Filter call takes.
constexpr int full = -1;

struct Chunk {
    int frames;          // full, or a count of frames
    int burstFromEnd;    // the burst's frame counted from the chunk's end, 1 its last; 0: no burst
    int burstChannel;    // 0 left, 1 right
};

struct Case {
    const char* name;
    std::vector<Chunk> chunks;
};

// Every burst lies in the newest taps − 1 frames when a later chunk starts,
// so that chunk's window holds it although its own input is quiet.
std::vector<Case> Cases()
{
    const int history = SharedLowPass::taps - 1;
    return {
        {"burst 50 frames before the end, then a quiet chunk", {{full, 50, 0}, {full, 0, 0}}},
        {"burst in the last frame", {{full, 1, 0}, {full, 0, 0}}},
        {"burst in the oldest frame the next window holds", {{full, history, 1}, {full, 0, 0}}},
        {"burst, then a short quiet chunk, then a quiet chunk", {{full, 50, 0}, {30, 0, 0}, {full, 0, 0}}},
        {"burst in the right channel, then a short chunk", {{full, 40, 1}, {70, 0, 0}, {full, 0, 0}}},
        {"burst in a short chunk, another short one, then a quiet chunk",
         {{full, 0, 0}, {20, 15, 0}, {40, 0, 0}, {full, 0, 0}}},
    };
}

// The stream of one channel so far, from the histories' silence on, and the
// filter's outputs as a plain dot product over it.
struct Channel {
    std::vector<double> samples = std::vector<double>(SharedLowPass::taps - 1, 0.0);

    // Output k of the newest `frames` samples, and the sum of its terms'
    // magnitudes.
    std::pair<double, double> Expected(const std::vector<double>& h, int frames, int k) const
    {
        const std::size_t start = samples.size() - frames - (h.size() - 1) + k;
        double sum = 0.0, scale = 0.0;
        for (std::size_t j = 0; j < h.size(); ++j) {
            sum += h[j] * samples[start + j];
            scale += std::fabs(h[j] * samples[start + j]);
        }
        return {sum, scale};
    }
};

TEST(SharedLowPass, ChoosesTheDirectFormWhileAnySampleOfTheWindowIsLarge)
{
    // The stream's low-pass with the path's gain, designed here.
    std::vector<double> h =
        basic_FIR<double>(Low_pass{SharedLowPass::cutoff, stream::sampleRate, SharedLowPass::points}, 1.0)
            .coefficients;
    for (double& c : h)
        c *= SharedLowPass::gain;

    std::mt19937 random(25);
    double worst = 0.0;
    std::uniform_real_distribution<double> quiet(-0.5, 0.5);
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        const auto lowPass = std::make_unique<SharedLowPass>();
        lowPass->Build(stream::sampleRate);
        lowPass->LoadHistory();
        Channel channels[2];
        for (std::size_t n = 0; n < c.chunks.size(); ++n) {
            const Chunk& chunk = c.chunks[n];
            const int frames = chunk.frames == full ? lowPass->ChunkFrames() : chunk.frames;
            const int burstAt = chunk.burstFromEnd > 0 ? frames - chunk.burstFromEnd : -1;
            double peak = 0.0;
            for (int ch = 0; ch < 2; ++ch) {
                double* input = lowPass->ChunkInput(ch);
                for (int k = 0; k < frames; ++k) {
                    input[k] = (k == burstAt && ch == chunk.burstChannel) ? burst : quiet(random);
                    peak = std::max(peak, std::fabs(input[k]));
                    channels[ch].samples.push_back(input[k]);
                }
            }
            std::vector<double> outs[2] = {std::vector<double>(frames), std::vector<double>(frames)};
            lowPass->Filter(frames, peak, outs[0].data(), outs[1].data());

            for (int ch = 0; ch < 2; ++ch) {
                for (int k = 0; k < frames; ++k) {
                    const auto [sum, scale] = channels[ch].Expected(h, frames, k);
                    worst = std::max(worst, std::fabs(outs[ch][k] - sum) / (1.0 + scale));
                    ASSERT_NEAR(outs[ch][k], sum, 1e-14 * (1.0 + scale))
                        << "chunk " << n << ", channel " << ch << ", output " << k << " of " << frames;
                }
            }
        }
    }
    std::ostringstream figure;
    figure << worst;
    ::testing::Test::RecordProperty("largest_relative_difference", figure.str());
}

}
