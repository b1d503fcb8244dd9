// SPDX-License-Identifier: GPL-3.0-or-later
// The audio-thread side of the RDS generator after set-up, in a process of
// its own: every allocation of the process passes through the counting
// hooks (CountingAllocator.h).
#include <gtest/gtest.h>

#include <vector>

#include "CountingAllocator.h"
#include "RdsSignal.h"
#include "StreamFormat.h"
#include "rds/RdsGenerator.h"
#include "rds/RdsSettings.h"

// 200 stream blocks, with new contents, clocks and levels handed over
// between them (built beforehand: building them allocates, on the control
// side), every group type and a minute edge among them.
TEST(RdsAllocation, GenerateAllocatesNothing)
{
    RdsContent content = StationContent();
    content.clockTime = true;
    RdsContent other = content;
    RdsSettings s;
    for (const char* line : {"PI C202", "PS Other", "RT Something else entirely", "LEVEL 5", "CT ON"})
        ASSERT_FALSE(s.Apply(line));
    ASSERT_FALSE(s.Build(other));
    const std::vector<double> phases = PilotPhases(stream::blockFrames * 200, 1234.5);
    std::vector<double> out(stream::blockFrames);

    RdsGenerator generator(PilotTables().sinTable, content);
    generator.SetClock(programme_clock::Anchor{59 * programme_clock::ticksPerMinute, 0, 2});
    const long before = counting_allocator::Allocations();
    for (int b = 0; b < 200; ++b) {
        if (b % 20 == 10)
            generator.Publish(b % 40 == 10 ? other : content);
        generator.Generate(phases.data() + b * stream::blockFrames, stream::blockFrames, out.data());
    }
    EXPECT_EQ(counting_allocator::Allocations() - before, 0);
    EXPECT_GT(generator.BitOnAir(), 9000);
}
