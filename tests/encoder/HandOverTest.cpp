#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "PathFixture.h"
#include "encoder/Multiplexer.h"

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
