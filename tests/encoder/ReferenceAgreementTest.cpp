#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <vector>

#include "PathFixture.h"
#include "ReferenceMultiplexer.h"
#include "StreamFormat.h"
#include "encoder/Multiplexer.h"

namespace {

// One block of the long run: its size in doubles (odd sizes leave a value
// out), the mode, and a pre-emphasis change requested just before it.
struct Block {
    int n;
    bool stereo;
    int preEmphasis;   // -1: no change
};

std::vector<Block> VariedBlocks()
{
    std::vector<Block> blocks;
    std::mt19937 random(2026);
    constexpr int block = 2 * stream::blockFrames;
    const int sizes[] = {block, block, 0, 1, 2, 3, 2 * 511 + 1, 2 * 257, 2 * 4096, 2 * 117, 2 * 119,
                         2 * 16384 + 2, 2 * 300, block};
    int i = 0;
    for (int round = 0; round < 6; ++round) {
        for (int n : sizes) {
            const bool stereo = (random() % 5) != 0;
            const int change = (i % 7 == 3) ? static_cast<int>(random() % 4) : -1;   // 3 means no pre-emphasis
            blocks.push_back({n, stereo, change});
            ++i;
        }
        // Blocks that end just before and just after the histories wrap.
        blocks.push_back({2 * static_cast<int>(random() % 97 + 1), true, -1});
    }
    return blocks;
}

std::vector<double> VariedInput(int doubles, unsigned seed)
{
    std::vector<double> in = ProgrammeAudio(doubles / 2 + 1, seed, 1.3);   // often into the clipper
    in.resize(doubles);
    std::mt19937 random(seed);
    for (int i = 0; i < doubles; i += 997 + static_cast<int>(random() % 3000)) {
        const double specials[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                   -25.0, 1e300, 3.5};
        in[i] = specials[random() % 5];
    }
    return in;
}

}

TEST(ReferenceAgreement, BlockwisePathMatchesTheFrameByFrameAlgorithm)
{
    SilenceSharedHistories();
    Multiplexer path;
    path.SwitchOn(true, TC_50us);
    ReferenceMultiplexer reference(path);

    const std::vector<Block> blocks = VariedBlocks();
    long frames = 0;
    double worst = 0.0;
    unsigned seed = 1;
    for (const Block& block : blocks) {
        path.EnableStereo(block.stereo);
        if (block.preEmphasis >= 0) {
            path.RequestPreEmphasis(static_cast<TimeConstant>(block.preEmphasis));
            reference.SetTc(static_cast<PreEmphasis::TimeConstant>(block.preEmphasis));
        }
        const std::vector<double> in = VariedInput(block.n, seed++);
        std::vector<double> out(block.n + 1, -9.0), expected(block.n + 1, -9.0);
        path.Update(const_cast<double*>(in.data()), out.data(), block.n);
        reference.Update(in.data(), expected.data(), block.n, block.stereo);
        for (int i = 0; i <= block.n; ++i) {
            ASSERT_NEAR(out[i], expected[i], 1e-12) << "block at frame " << frames << ", index " << i;
            worst = std::max(worst, std::fabs(out[i] - expected[i]));
        }
        ASSERT_EQ(path.waveTable->wtPtr, reference.waveTable.wtPtr) << "block at frame " << frames;
        ASSERT_EQ(path.peakFrames, reference.peakFrames);
        for (int i = 0; i < 3; ++i) {
            ASSERT_NEAR(path.signalStats[i], reference.signalStats[i], 1e-12) << i;
            ASSERT_NEAR(path.peak[i], reference.peak[i], 1e-12) << i;
        }
        frames += block.n / 2;
    }
    // The run is long enough to wrap the histories several times.
    EXPECT_GT(frames, 4 * 16384);
    std::ostringstream figure;
    figure << worst;
    RecordProperty("largest_difference", figure.str());
}
