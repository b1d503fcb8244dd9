// SPDX-License-Identifier: GPL-3.0-or-later
// The path's optional input steps (DC block, gain) and its test signal, in a
// process of their own, since every allocation passes through the counting
// hooks (CountingAllocator.h): after the first block they allocate nothing
// while they are switched and ramped, off they change no sample, and wild
// input does not leave them broken.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "CountingAllocator.h"
#include "PathFixture.h"
#include "StreamFormat.h"
#include "encoder/Multiplexer.h"

namespace {

std::vector<double> Blocks(Multiplexer& path, const std::vector<double>& in, int blocks)
{
    std::vector<double> out, block(in.size());
    std::vector<double> input = in;
    for (int b = 0; b < blocks; ++b) {
        path.Update(input.data(), block.data(), static_cast<int>(input.size()));
        out.insert(out.end(), block.begin(), block.end());
    }
    return out;
}

}

TEST(InputConditioning, ChangesWhileRunningAllocateNothing)
{
    for (const bool stereo : {true, false}) {
        Multiplexer path;
        path.SetDcBlock(true);
        path.SetGain(6.0);
        path.SetTestTone(400.0, 0.5);
        path.SwitchOn(stereo, TC_50us);
        std::vector<double> in = ProgrammeAudio(stream::blockFrames, 3, 1.0);
        std::vector<double> out(in.size());
        path.Update(in.data(), out.data(), static_cast<int>(in.size()));

        const TestSignal::Kind kinds[] = {TestSignal::Kind::mono, TestSignal::Kind::left, TestSignal::Kind::off,
                                          TestSignal::Kind::difference, TestSignal::Kind::pilot};
        const long before = counting_allocator::Allocations();
        for (int block = 0; block < 100; ++block) {
            if (block % 3 == 0)
                path.SetGain(block % 2 == 0 ? -20.0 : 20.0);
            if (block % 4 == 0)
                path.SetTestSignal(kinds[block / 4 % 5]);
            const int n = block % 5 == 0 ? 2 * 333 + 1 : static_cast<int>(in.size());
            path.Update(in.data(), out.data(), n);
        }
        EXPECT_EQ(counting_allocator::Allocations() - before, 0) << (stereo ? "stereo" : "mono");
    }
}

// Set to their neutral values, the steps are off: the composite is the one
// of a path that was never given them, also once a gain and a test signal
// came and went again.
TEST(InputConditioning, NeutralSettingsChangeNoSample)
{
    const std::vector<double> in = ProgrammeAudio(stream::blockFrames, 5, 1.2);
    const auto composite = [&](Multiplexer& path, int blocks) {
        SilenceSharedHistories();
        return Blocks(path, in, blocks);
    };
    Multiplexer plain;
    plain.SwitchOn(true, TC_75us);
    Multiplexer neutral;
    neutral.SetGain(0.0);
    neutral.SetDcBlock(false);
    neutral.SetTestSignal(TestSignal::Kind::off);
    neutral.SwitchOn(true, TC_75us);
    EXPECT_EQ(composite(plain, 6), composite(neutral, 6));

    Multiplexer back;
    back.SwitchOn(true, TC_75us);
    back.SetGain(12.0);
    back.SetTestSignal(TestSignal::Kind::mono);
    composite(back, 2);
    back.SetGain(0.0);
    back.SetTestSignal(TestSignal::Kind::off);
    Blocks(back, in, 2);
    // The low-pass, pre-emphasis and clipper hold no more than a few
    // milliseconds of the past: a block on, both paths agree.
    const std::vector<double> a = Blocks(back, in, 2);
    Multiplexer again;
    again.SwitchOn(true, TC_75us);
    const std::vector<double> b = composite(again, 6);
    double largest = 0.0;
    for (std::size_t n = in.size(); n < a.size(); ++n)
        largest = std::max(largest, std::fabs(a[n] - b[4 * in.size() + n]));
    EXPECT_LT(largest, 1e-12);
}

// NaN, infinities and huge values through the DC block at +20 dB: the
// composite stays finite and, a few seconds on, is that of clean input.
TEST(InputConditioning, WildInputPassesAndIsForgotten)
{
    std::vector<double> wild = ProgrammeAudio(stream::blockFrames, 9, 0.5);
    const std::vector<double> clean = wild;
    wild[10] = std::numeric_limits<double>::quiet_NaN();
    wild[11] = std::numeric_limits<double>::infinity();
    wild[200] = -std::numeric_limits<double>::max();
    wild[301] = 1e300;
    const auto setUp = [](Multiplexer& path) {
        path.SetDcBlock(true);
        path.SetGain(20.0);
        path.SwitchOn(true, TC_50us);
    };
    Multiplexer hit, spared;
    setUp(hit);
    setUp(spared);
    std::vector<double> out(wild.size()), calm(wild.size());
    hit.Update(wild.data(), out.data(), static_cast<int>(wild.size()));
    std::vector<double> in = clean;
    spared.Update(in.data(), calm.data(), static_cast<int>(in.size()));
    for (const double m : out)
        ASSERT_TRUE(std::isfinite(m) && std::fabs(m) <= 1.0);
    // Four seconds later.
    const int blocks = 4 * stream::sampleRate / stream::blockFrames;
    const std::vector<double> a = Blocks(hit, clean, blocks), b = Blocks(spared, clean, blocks);
    double largest = 0.0;
    for (std::size_t n = a.size() - clean.size(); n < a.size(); ++n)
        largest = std::max(largest, std::fabs(a[n] - b[n]));
    EXPECT_LT(largest, 1e-9);
}
