// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "PathFixture.h"
#include "ReferenceMultiplexer.h"
#include "StreamFormat.h"
#include "encoder/Multiplexer.h"
#include "encoder/Processor.h"
#include "rds/RdsSettings.h"

namespace processor {

// The level's name, in the tests' names and messages.
void PrintTo(Level level, std::ostream* os)
{
    const char* const names[] = {"portable", "avx2", "avx512"};
    *os << names[static_cast<int>(level)];
}

}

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


// Runs the blocks through the path and the reference, block by block, and
// holds every output sample, the oscillator and the levels equal within
// 1e-12. beforeBlock(i) may change both alike first. Returns the largest
// difference.
template <class BeforeBlock>
double Agree(Multiplexer& path, ReferenceMultiplexer& reference, const std::vector<Block>& blocks,
             BeforeBlock beforeBlock)
{
    long frames = 0;
    double worst = 0.0;
    unsigned seed = 1;
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        const Block& block = blocks[b];
        beforeBlock(b);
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
            EXPECT_NEAR(out[i], expected[i], 1e-12) << "block at frame " << frames << ", index " << i;
            if (std::fabs(out[i] - expected[i]) > 1e-12)
                return std::fabs(out[i] - expected[i]);
            worst = std::max(worst, std::fabs(out[i] - expected[i]));
        }
        EXPECT_EQ(path.waveTable->wtPtr, reference.waveTable.wtPtr) << "block at frame " << frames;
        EXPECT_EQ(path.peakFrames, reference.peakFrames);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(path.signalStats[i], reference.signalStats[i], 1e-12) << i;
            EXPECT_NEAR(path.peak[i], reference.peak[i], 1e-12) << i;
        }
        if (::testing::Test::HasFailure())
            return worst;
        frames += block.n / 2;
    }
    // The run is long enough to wrap the histories several times.
    EXPECT_GT(frames, 4 * 16384);
    return worst;
}

void Record(double worst)
{
    std::ostringstream figure;
    figure << worst;
    ::testing::Test::RecordProperty("largest_difference", figure.str());
}

RdsContent Station(const char* radioText)
{
    RdsSettings settings;
    for (const char* line : {"PI C201", "PS TARNEX", "PTY 10", "TP ON", "AF 89.1,101.7", "ECC E0",
                             "PTYN Pop", "RTPLUS ON", "RTARTIST Artist", "CT ON", "LEVEL 10"}) {
        EXPECT_FALSE(settings.Apply(line)) << line;
    }
    EXPECT_FALSE(settings.Set("RT", radioText));
    RdsContent content;
    EXPECT_FALSE(settings.Build(content));
    return content;
}

// Holds the dispatchers' ceiling at a level while it lives, so that the
// paths made meanwhile run the steps of that level (or of the widest
// narrower one the path has). The shared low-pass is built first, under the
// process's own ceiling: its kernels are chosen once per process and stay
// those that the other tests run.
class StepsOfLevel {
public:
    explicit StepsOfLevel(processor::Level level) : kept(processor::Ceiling())
    {
        SilenceSharedHistories();
        processor::LimitTo(level);
    }
    ~StepsOfLevel() { processor::LimitTo(kept); }
    StepsOfLevel(const StepsOfLevel&) = delete;
    StepsOfLevel& operator=(const StepsOfLevel&) = delete;

private:
    const processor::Level kept;
};

// Each case runs the path's steps of one level of instructions, as a
// processor with no wider ones runs them: the widest alone would leave the
// narrower steps unchecked here. A level the path has no steps of is left
// to the narrower case that runs the widest it has.
class ReferenceAgreement : public ::testing::TestWithParam<processor::Level> {
protected:
    void SetUp() override
    {
        if (!processor::Has(GetParam()))
            GTEST_SKIP() << "this processor lacks the instructions";
        level.emplace(GetParam());
        const Multiplexer probe;
        ASSERT_LE(probe.StepsLevel(), GetParam());
        if (probe.StepsLevel() != GetParam())
            GTEST_SKIP() << "the path has no steps of this level";
    }

    std::optional<StepsOfLevel> level;
};

}

TEST_P(ReferenceAgreement, BlockwisePathMatchesTheFrameByFrameAlgorithm)
{
    SilenceSharedHistories();
    Multiplexer path;
    ASSERT_EQ(path.StepsLevel(), GetParam());
    path.SwitchOn(true, TC_50us);
    ReferenceMultiplexer reference(path);
    Record(Agree(path, reference, VariedBlocks(), [](std::size_t) {}));
}

// The opt-in parts: RDS at its highest level, in stereo and mono blocks
// alike, with new contents and a clock handed over between blocks; the
// steeper low-pass; both together.
TEST_P(ReferenceAgreement, BlockwisePathWithRdsOrTheSteepLowPassMatchesTheFrameByFrameAlgorithm)
{
    const struct {
        bool rds;
        bool steep;
    } cases[] = {{true, false}, {false, true}, {true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.rds ? "RDS" : "no RDS") + (c.steep ? ", steep low-pass" : ""));
        SilenceSharedHistories();
        Multiplexer path;
        ASSERT_EQ(path.StepsLevel(), GetParam());
        path.SwitchOn(false, TC_75us);
        ReferenceMultiplexer reference(path);
        reference.SetTc(PreEmphasis::TC_75us);
        if (c.steep) {
            path.SetSteepLowPass(true);
            const SteepLowPass design;
            reference.SetSteepLowPass({design.coefficients.begin(), design.coefficients.end()});
        }
        if (c.rds) {
            path.SetUpRds(Station("Artist - First"));
            reference.SetUpRds(Station("Artist - First"));
            const programme_clock::Anchor clock = programme_clock::ParseIso8601("2026-05-01T11:59:58Z").anchor;
            path.SetRdsClock(clock);
            reference.rds->SetClock(clock);
        }
        Record(Agree(path, reference, VariedBlocks(), [&](std::size_t block) {
            if (!c.rds || block % 9 != 4)
                return;
            RdsContent next = Station(block % 2 ? "Artist - Second" : "Artist - Third");
            next.level = 0.01;   // not taken: the set-up's level stays
            path.PublishRds(next);
            reference.PublishRds(next);
        }));
    }
}

INSTANTIATE_TEST_SUITE_P(EveryStepsVariant, ReferenceAgreement,
                         ::testing::Values(processor::Level::portable, processor::Level::avx2,
                                           processor::Level::avx512),
                         [](const auto& info) { return ::testing::PrintToString(info.param); });
