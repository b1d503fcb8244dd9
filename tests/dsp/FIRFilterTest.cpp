// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/FIRFilter.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <vector>

namespace {

// The filter step written as the plain walk round the ring.
double ReferenceUpdate(std::vector<double>& history, std::size_t& pos, const std::vector<double>& h, double v)
{
    // With n = 3, the first value goes to slot 0 and pos moves to 1, the oldest entry. The loop
    // then reads slots 1, 2, 0 and brings pos back to 1, where the next value belongs.
    const std::size_t n = h.size();
    history[pos % n] = v;
    pos = (pos % n + 1) % n;
    // The precision and order of this sum matter, because the results are compared exactly with
    // the filter's.
    long double sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        sum += h[i] * history[pos];
        pos = (pos + 1) % n;
    }
    return static_cast<double>(sum);
}

TEST(FIRFilter, CoefficientOrderMeetsOldestToNewest)
{
    struct Case {
        std::vector<double> coefficients;
        std::vector<double> expected;
    };
    const std::vector<double> input = {1, 2, 3, 4, 5};
    // The first coefficient meets the oldest sample and the last the newest. For {1, 10, 100} the
    // third update gives 1*1 + 10*2 + 100*3 = 321; samples before the first count as zero.
    const Case cases[] = {
        {{1, 0, 0}, {0, 0, 1, 2, 3}},
        {{0, 0, 1}, {1, 2, 3, 4, 5}},
        {{0, 1, 0}, {0, 1, 2, 3, 4}},
        {{1, 10, 100}, {100, 210, 321, 432, 543}},
        {{2}, {2, 4, 6, 8, 10}},
    };
    for (const Case& c : cases) {
        FIRFilter fir;
        fir.coefficients = c.coefficients;
        for (std::size_t k = 0; k < input.size(); ++k) {
            EXPECT_EQ(fir.Update(input[k]), c.expected[k]) << c.coefficients.size() << " taps, update " << k;
            EXPECT_EQ(fir.writePos, (k + 1) % c.coefficients.size());
        }
    }
}

TEST(FIRFilter, MatchesTheRingWalk)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    for (std::size_t n : {1u, 2u, 7u, 64u, 301u}) {
        FIRFilter fir;
        fir.coefficients.resize(n);
        for (double& c : fir.coefficients) {
            c = value(random);
        }
        std::vector<double> history(n, 0.0);
        std::size_t pos = 0;
        // Enough updates to go round the ring more than three times: 26 for 7 taps.
        for (std::size_t k = 0; k < 3 * n + 5; ++k) {
            const double v = value(random);
            ASSERT_EQ(fir.Update(v), ReferenceUpdate(history, pos, fir.coefficients, v)) << n << " taps, update " << k;
        }
    }
}

TEST(FIRFilter, HistoryFollowsTheCoefficientCount)
{
    FIRFilter fir;
    EXPECT_EQ(fir.Update(1.0), 0.0);  // nothing to filter with yet
    EXPECT_TRUE(fir.history.empty());

    fir.coefficients = {1, 1, 1};
    fir.Update(1.0);
    fir.Update(2.0);
    fir.Update(3.0);
    EXPECT_EQ(fir.history, (std::vector<double>{1, 2, 3}));

    // Kept entries stay where they are; writing restarts at 0.
    fir.coefficients = {1, 10, 100, 1000};
    // The ring held {1, 2, 3} and gains a zero; 5 overwrites slot 0, and the walk from slot 1
    // gives 2*1 + 3*10 + 0*100 + 5*1000.
    EXPECT_EQ(fir.Update(5.0), 2 + 30 + 0 + 5000);
    EXPECT_EQ(fir.history, (std::vector<double>{5, 2, 3, 0}));

    // The last update left the write position at 1, outside a history of one entry, so it must
    // return to 0 before the write.
    fir.coefficients = {1};
    EXPECT_EQ(fir.Update(7.0), 7.0);
    EXPECT_EQ(fir.history, std::vector<double>{7});

    fir.coefficients.clear();
    EXPECT_EQ(fir.Update(1.0), 0.0);
    EXPECT_TRUE(fir.history.empty());
}

}  // namespace
