// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "PathFixture.h"
#include "encoder/Multiplexer.h"
#include "rds/RdsSettings.h"

// A control thread switches stereo and pre-emphasis and reads the levels as
// fast as it can while blocks run. Between blocks both filters must always
// hold one whole coefficient set, the same one; the thread sanitizer watches
// every access.
TEST(HandOver, ControlThreadChangesWhileBlocksRun)
{
    SilenceSharedHistories();
    Multiplexer path;
    path.SwitchOn(true, TC_50us);

    std::atomic<bool> running{true};
    std::atomic<long> changes{0};
    std::thread control([&] {
        double seen = 0.0;
        for (long i = 0; running.load(); ++i) {
            path.EnableStereo(i % 3 != 0);
            path.RequestPreEmphasis(static_cast<TimeConstant>(i % 3));
            for (double& level : path.signalStats)
                seen += std::atomic_ref<double>(level).load(std::memory_order_relaxed);
            changes.fetch_add(1);
        }
        EXPECT_GE(seen, 0.0);
    });

    const std::vector<double> in = ProgrammeAudio(1024, 11);
    std::vector<double> out(in.size());
    int modes[2] = {0, 0};
    int mixed = 0;
    for (int block = 0; block < 3000 || changes.load() < 1000; ++block) {
        path.Update(const_cast<double*>(in.data()), out.data(), static_cast<int>(in.size()));
        const bool whole = BothEmphasisFiltersAt(path, TC_50us) || BothEmphasisFiltersAt(path, TC_75us) ||
                           BothEmphasisFiltersAt(path, TC_none);
        mixed += !whole;
        ++modes[path.stereo.load() ? 1 : 0];
    }
    running.store(false);
    control.join();
    EXPECT_EQ(mixed, 0);
    EXPECT_GT(modes[0], 0);
    EXPECT_GT(modes[1], 0);
    EXPECT_GT(path.signalStats[2], 0.0);
}

// With RDS on, a control thread hands over contents and clocks, switches the
// mode and reads the bit on air while blocks run: the bit on air only moves
// on, and the thread sanitizer watches every access.
TEST(HandOver, RdsContentsWhileBlocksRun)
{
    SilenceSharedHistories();
    RdsSettings settings;
    for (const char* line : {"PI C201", "PS TARNEX", "RT One", "CT ON"})
        ASSERT_FALSE(settings.Apply(line)) << line;
    RdsContent content;
    ASSERT_FALSE(settings.Build(content));
    Multiplexer path;
    path.SwitchOn(true, TC_50us);
    path.SetUpRds(content);

    std::atomic<bool> running{true};
    std::atomic<long> changes{0};
    std::thread control([&] {
        std::int64_t lastBit = 0;
        for (long i = 0; running.load(); ++i) {
            RdsContent next = content;
            next.radioText[0] = static_cast<std::uint8_t>('A' + i % 26);
            path.PublishRds(next);
            path.EnableStereo(i % 2 == 0);
            path.SetRdsClock({i * programme_clock::ticksPerMinute, path.RdsBitOnAir(), 0});
            const std::int64_t bit = path.RdsBitOnAir();
            EXPECT_GE(bit, lastBit);
            lastBit = bit;
            changes.fetch_add(1);
        }
    });

    const std::vector<double> in = ProgrammeAudio(1024, 12);
    std::vector<double> out(in.size());
    for (int block = 0; block < 2000 || changes.load() < 500; ++block)
        path.Update(const_cast<double*>(in.data()), out.data(), static_cast<int>(in.size()));
    running.store(false);
    control.join();
    EXPECT_GT(path.RdsBitOnAir(), 2000 * 1024 / 162);
}
