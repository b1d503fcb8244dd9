// SPDX-License-Identifier: GPL-3.0-or-later
// The process-wide filters and the allocation rules, in a process of their
// own: this binary's first Update is made on purpose before any switch-on,
// and every allocation of the process passes through the counting hooks
// (CountingAllocator.h).
#include <gtest/gtest.h>

#include <vector>

#include "CountingAllocator.h"
#include "PathFixture.h"
#include "StreamFormat.h"
#include "dsp/basic_FIR.h"
#include "encoder/Multiplexer.h"
#include "encoder/SharedLowPass.h"
#include "rds/RdsSettings.h"

TEST(ProcessState, FirstBlockDesignsTheFiltersOnceWithTheRateItFinds)
{
    SharedLowPass& shared = SharedLowPass::Instance();
    ASSERT_FALSE(shared.IsBuilt()) << "this must be the first Update of the process";
    Multiplexer path;   // never switched on: 44100 samples/s
    std::vector<double> in = ProgrammeAudio(64, 1);
    std::vector<double> out(in.size(), 7.0);

    // The first allocation of the set-up (the left history) fails: the block
    // goes out silent and nothing is built.
    counting_allocator::FailAfter(1);
    path.Update(in.data(), out.data(), static_cast<int>(in.size()));
    EXPECT_FALSE(shared.leftHistory.has_value());
    for (double x : out)
        ASSERT_EQ(x, 0.0);

    // The second one (inside the left low-pass design) fails: the history
    // that was built stays, and is not built again.
    counting_allocator::FailAfter(2);
    path.Update(in.data(), out.data(), static_cast<int>(in.size()));
    ASSERT_TRUE(shared.leftHistory.has_value());
    EXPECT_FALSE(shared.leftLowPass.has_value());
    EXPECT_FALSE(shared.IsBuilt());
    const double* leftStorage = shared.leftHistory->data.data();

    counting_allocator::FailAfter(0);
    path.Update(in.data(), out.data(), static_cast<int>(in.size()));
    ASSERT_TRUE(shared.IsBuilt());
    EXPECT_EQ(shared.leftHistory->data.data(), leftStorage);
    EXPECT_EQ(shared.leftHistory->capacity(), 16384);
    EXPECT_NE(out[10], 0.0);

    // Designed for the 44100 samples/s it found, and kept after a switch-on.
    const basic_FIR<double> at44100(Low_pass{SharedLowPass::cutoff, 44100.0, SharedLowPass::points}, 1.0);
    const basic_FIR<double> atStreamRate(Low_pass{SharedLowPass::cutoff, stream::sampleRate, SharedLowPass::points}, 1.0);
    EXPECT_EQ(shared.leftLowPass->coefficients, at44100.coefficients);
    EXPECT_EQ(shared.rightLowPass->coefficients, at44100.coefficients);
    EXPECT_NE(at44100.coefficients, atStreamRate.coefficients);

    path.SwitchOn(true, TC_50us);
    Multiplexer second;
    second.SwitchOn(true, TC_50us);
    path.Update(in.data(), out.data(), static_cast<int>(in.size()));
    second.Update(in.data(), out.data(), static_cast<int>(in.size()));
    EXPECT_EQ(shared.leftLowPass->coefficients, at44100.coefficients);
}

// With RDS off and on, and with RDS and the RDS-safe low-pass: mode and
// pre-emphasis changes, new RDS contents and a clock handed over between
// blocks, odd block sizes, the MPX power limiter turned on, changed and off.
TEST(ProcessState, AfterTheFirstBlockUpdateAllocatesNothing)
{
    RdsSettings settings;
    for (const char* line : {"PI C201", "PS TARNEX", "RT Now playing", "AF 89.1,101.7", "ECC E0", "PTYN Pop",
                             "RTPLUS ON", "RTTITLE playing", "CT ON"})
        ASSERT_FALSE(settings.Apply(line)) << line;
    RdsContent content;
    ASSERT_FALSE(settings.Build(content));

    const struct {
        bool rds;
        bool steep;
    } cases[] = {{false, false}, {true, false}, {true, true}};
    for (const auto [rds, steep] : cases) {
        Multiplexer path;
        path.SwitchOn(true, TC_50us);
        path.SetSteepLowPass(steep);
        if (rds) {
            path.SetUpRds(content);
            path.SetRdsClock(programme_clock::ParseIso8601("2026-05-01T11:59:59Z").anchor);
        }
        std::vector<double> in = ProgrammeAudio(stream::blockFrames, 2, 1.5);
        in[100] = std::numeric_limits<double>::quiet_NaN();
        in[3001] = 1e300;   // beyond the transforms' limit: the direct forms run too
        std::vector<double> out(in.size());
        path.Update(in.data(), out.data(), static_cast<int>(in.size()));

        const long before = counting_allocator::Allocations();
        for (int block = 0; block < 200; ++block) {
            path.EnableStereo(block % 3 != 0);
            if (block % 7 == 0)
                path.RequestPreEmphasis(static_cast<TimeConstant>(block % 3));
            if (block % 13 == 0)
                path.powerLimiter.SetLimit(block % 39 == 0 ? MpxPowerLimiter::off : -6.0 + block / 20.0);
            if (rds && block % 11 == 0) {
                content.radioText[0] = static_cast<std::uint8_t>('A' + block % 26);
                path.PublishRds(content);
            }
            const int n = block % 5 == 0 ? 2 * 333 + 1 : static_cast<int>(in.size());
            path.Update(in.data(), out.data(), n);
        }
        EXPECT_EQ(counting_allocator::Allocations() - before, 0)
            << (rds ? "RDS on" : "RDS off") << (steep ? ", RDS-safe low-pass" : "");
        if (rds) {
            // 1.3 million frames, 161.7 to a bit.
            EXPECT_GT(path.RdsBitOnAir(), 8000);
        }
    }
}
