// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <complex>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "StreamFormat.h"
#include "encoder/Clipper.h"
#include "encoder/ClipperPair.h"
#include "encoder/EmphasisPair.h"
#include "encoder/PreEmphasis.h"
#include "encoder/Signal.h"

TEST(Signal, CapacityIsThePowerOfTwoAtOrAboveTheLength)
{
    const struct {
        int length;
        int capacity;
    } cases[] = {{10240, 16384}, {16384, 16384}, {16385, 32768}, {1, 1}, {3, 4}};
    for (const auto& c : cases) {
        Signal<double> history(c.length, 10, No_fade_in);
        EXPECT_EQ(history.capacity(), c.capacity) << c.length;
        EXPECT_EQ(history.mask, c.capacity - 1) << c.length;
        EXPECT_EQ(history.data.size(), static_cast<std::size_t>(c.capacity)) << c.length;
        EXPECT_EQ(history.pos, 0);
        for (double x : history.data)
            ASSERT_EQ(x, 0.0);
    }
}

TEST(Signal, PushAdvancesFirstAndWrapsWithTheMask)
{
    Signal<double> history(4, 10, No_fade_in);
    history.push(1.0);
    EXPECT_EQ(history.pos, 1);
    EXPECT_EQ(history.data[1], 1.0);
    for (double x : {2.0, 3.0, 4.0})
        history.push(x);
    EXPECT_EQ(history.pos, 0);
    EXPECT_EQ(history.data[0], 4.0);

    // The circular iterator runs past the end of the storage and back.
    auto sample = history.at(3);
    std::vector<double> read;
    for (int i = 0; i < 3; ++i, ++sample)
        read.push_back(*sample);
    EXPECT_EQ(read, (std::vector<double>{3.0, 4.0, 1.0}));
    EXPECT_EQ(sample, history.at(2));
    EXPECT_NE(sample, history.at(1));
    EXPECT_EQ(history.at(6), history.at(2));
}

// A run of samples lands where pushing them one by one would put them: in
// one piece, across the end of the storage, and longer than the storage.
TEST(Signal, PushSamplesIsPushingThemOneByOne)
{
    for (const int count : {0, 1, 5, 13, 16, 17, 40}) {
        for (const int before : {0, 3, 15}) {
            Signal<double> one(16, 10, No_fade_in), run(16, 10, No_fade_in);
            for (int i = 0; i < before; ++i) {
                one.push(-i);
                run.push(-i);
            }
            std::vector<double> samples(count);
            for (int i = 0; i < count; ++i)
                samples[i] = i + 1.0;
            for (double x : samples)
                one.push(x);
            run.PushSamples(samples.data(), count);
            EXPECT_EQ(run.pos, one.pos) << count << " after " << before;
            EXPECT_EQ(run.data, one.data) << count << " after " << before;
        }
    }
}

TEST(Signal, CopyNewestGivesTheSameWindowWhetherOrNotItWraps)
{
    Signal<double> history(16, 10, No_fade_in);
    for (int i = 1; i <= 40; ++i) {
        history.push(i);
        // The five newest samples, oldest first, are i-4 … i (zeros before
        // anything was pushed); every other slot of dest is left alone.
        double dest[10];
        std::fill(std::begin(dest), std::end(dest), -1.0);
        history.CopyNewest(5, dest, 2);
        for (int j = 0; j < 5; ++j) {
            const double expected = i - 4 + j > 0 ? i - 4 + j : 0.0;
            ASSERT_EQ(dest[2 * j], expected) << "after " << i << " pushes, sample " << j;
            ASSERT_EQ(dest[2 * j + 1], -1.0);
        }
    }
}

namespace {

std::complex<double> Response(const PreEmphasis& f, double frequency, double rate = stream::sampleRate)
{
    const std::complex<double> zInverse = std::polar(1.0, -2.0 * std::numbers::pi * frequency / rate);
    return (f.a0 + f.a1 * zInverse) / (1.0 - f.b1 * zInverse);
}

}

TEST(PreEmphasis, CoefficientSetsAndTheirResponse)
{
    const struct {
        int tc;
        double a0, a1, b1;
        double corner;   // Hz, 1 / (2π τ); 0 for the flat set
        double shelf;    // gain at Nyquist
    } cases[] = {
        {0, 5.309858008, -4.794606188, 0.4847481783, 3183.1, 6.8055},
        {1, 7.681633687, -7.170926091, 0.489292401, 2122.1, 9.9729},
        {2, 1.0, 0.0, 0.0, 0.0, 1.0},
        {5, 1.0, 0.0, 0.0, 0.0, 1.0},
        {-1, 1.0, 0.0, 0.0, 0.0, 1.0},
    };
    for (const auto& c : cases) {
        PreEmphasis f;
        f.SetTc(static_cast<PreEmphasis::TimeConstant>(c.tc));
        EXPECT_EQ(f.a0, c.a0) << c.tc;
        EXPECT_EQ(f.a1, c.a1) << c.tc;
        EXPECT_EQ(f.b1, c.b1) << c.tc;
        EXPECT_NEAR(std::abs(Response(f, 0.0)), 1.0, 1e-8) << c.tc;
        EXPECT_NEAR(std::abs(Response(f, 96000.0)), c.shelf, 5e-5) << c.tc;
        if (c.corner > 0.0) {
            EXPECT_NEAR(20.0 * std::log10(std::abs(Response(f, c.corner))), 3.01, 0.02) << c.tc;
        }
    }
}

TEST(PreEmphasis, RecursionAndReset)
{
    PreEmphasis f;   // 50 µs, zero state
    EXPECT_EQ(f.Update(1.0), f.a0);
    EXPECT_EQ(f.Update(0.5), f.a0 * 0.5 + f.a1 * 1.0 + f.b1 * f.a0);
    EXPECT_EQ(f.x1, 0.5);

    f.SetTc(PreEmphasis::TC_75us);
    EXPECT_EQ(f.x1, 0.0);
    EXPECT_EQ(f.y1, 0.0);
    EXPECT_EQ(f.Update(1.0), f.a0);

    f.SetTc(PreEmphasis::TC_none);
    for (double x : {0.3, -2.0, 1e9})
        EXPECT_EQ(f.Update(x), x);
}

TEST(Clipper, CurveValues)
{
    const Clipper clipper;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double in;
        double out;
    } cases[] = {
        {0.5, 0.5},
        {-0.8499, -0.8499},
        {0.85, clipper.table[0]},
        {0.8505, 0.5 * (clipper.table[0] + clipper.table[1])},
        {-0.8505, -0.5 * (clipper.table[0] + clipper.table[1])},
        {0.85 + 5.9985, 0.5 * (clipper.table[5998] + clipper.table[5999])},
        {0.85 + 5.9995, 1.0},
        {-10.0, -1.0},
        // Far beyond the table, and beyond the range of int: still ±1.
        {3e9, 1.0},
        {-1e300, -1.0},
        {inf, 1.0},
        {-inf, -1.0},
        {nan, 1.0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(clipper.Update(c.in), c.out, 1e-12) << c.in;

    EXPECT_EQ(clipper.table[0], 0.85);
    EXPECT_NEAR(clipper.table[5999], 0.99848, 5e-6);
    for (double x = 0.0; x < 10.0; x += 0.0137)
        ASSERT_LE(std::fabs(clipper.Update(x)), 1.0) << x;
}

TEST(Clipper, KneeIsClampedAndTheTableRebuilt)
{
    const struct {
        double requested;
        double knee;
    } cases[] = {{1.5, 0.99}, {0.0, 0.01}, {-3.0, 0.01}, {0.5, 0.5}, {0.99, 0.99}};
    for (const auto& c : cases) {
        Clipper clipper;
        clipper.SetCompressionPoint(c.requested);
        EXPECT_EQ(clipper.compressionPoint, c.knee) << c.requested;
        ASSERT_EQ(clipper.table.size(), 6000u) << c.requested;
        const double w = std::numbers::pi / (2.0 * (1.0 - c.knee));
        EXPECT_EQ(clipper.table[0], c.knee);
        EXPECT_DOUBLE_EQ(clipper.table[1234], std::atan(1.234 * w) / w + c.knee) << c.requested;
        // Continuous at the knee and slope close to 1 just above it (within
        // what interpolating the curve's first step gives).
        EXPECT_NEAR(clipper.Update(c.knee + 1e-4), c.knee + 1e-4, 1e-6) << c.requested;
        EXPECT_NEAR(clipper.Update(c.knee - 1e-12), c.knee, 1e-11) << c.requested;
    }
}

namespace {

std::uint64_t Bits(double x)
{
    return std::bit_cast<std::uint64_t>(x);
}

// The smallest input whose table position reaches the table's end (where
// the result becomes exactly 1).
double FirstAtTableEnd(const Clipper& clipper)
{
    const auto position = [&](double x) { return (x - clipper.compressionPoint) * Clipper::entriesPerUnit; };
    constexpr double end = Clipper::tableLength - 1;
    double x = clipper.compressionPoint + end * Clipper::entryStep;
    while (position(x) >= end)
        x = std::nextafter(x, 0.0);
    while (position(x) < end)
        x = std::nextafter(x, 2.0 * x);
    return x;
}

}

// The lane-wise clipper gives each lane, to the bit, what the scalar one
// gives, whatever the other lane holds: across the knee, along the table,
// at and beyond its end, for ±∞ and NaN, with knees at and inside the clamp.
TEST(ClipperPair, MatchesTheClipperInEachLane)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (double knee : {0.85, 0.01, 0.5, 0.99}) {
        Clipper clipper;
        clipper.SetCompressionPoint(knee);
        const double end = FirstAtTableEnd(clipper);
        std::vector<double> inputs = {0.0, -0.0, 0.3, std::nextafter(knee, 0.0), knee, knee + 1e-12,
                                      knee + 0.0005, knee + 0.001, knee + 0.0123456, knee + 2.5,
                                      end - 1.5e-3, end - 0.5e-3, std::nextafter(end, 0.0), end,
                                      std::nextafter(end, inf), knee + 6.0, 50.0, 3e9, 1e300, inf, nan, -nan,
                                      std::numeric_limits<double>::denorm_min()};
        const std::size_t count = inputs.size();
        for (std::size_t i = 0; i < count; ++i)
            inputs.push_back(-inputs[i]);

        const ClipperPair pair(clipper);
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            const double left = inputs[i];
            const double right = inputs[(7 * i + 3) % inputs.size()];
            const FramePair clipped = pair(FramePair{left, right});
            ASSERT_EQ(Bits(clipped[0]), Bits(clipper.Update(left))) << "knee " << knee << ", left " << left;
            ASSERT_EQ(Bits(clipped[1]), Bits(clipper.Update(right))) << "knee " << knee << ", right " << right;
        }
    }
}

// The lane-wise pre-emphasis against two scalar filters with different
// coefficient sets: one frame at a time to the bit, four at a time within
// rounding of the plain recursion, and the state handed back so that the
// scalar filters carry on where the pair stopped.
TEST(EmphasisPair, MatchesTheScalarFiltersInEachLane)
{
    PreEmphasis left, right;
    left.SetTc(PreEmphasis::TC_50us);
    right.SetTc(PreEmphasis::TC_75us);
    left.Update(0.4);
    right.Update(-0.7);
    PreEmphasis pairedLeft = left, pairedRight = right;
    EmphasisPair pair(pairedLeft, pairedRight);

    std::mt19937 random(9);
    std::uniform_real_distribution<double> sample(-1.0, 1.0);
    double worst = 0.0;
    for (int group = 0; group < 500; ++group) {
        FramePair frames[4];
        for (FramePair& frame : frames)
            frame = FramePair{sample(random), sample(random)};
        if (group % 3 == 0) {
            // From the same state (four at a time may have rounded it apart).
            pair.Store(left, right);
            for (const FramePair& frame : frames) {
                const FramePair y = pair.Update(frame);
                ASSERT_EQ(Bits(y[0]), Bits(left.Update(frame[0]))) << group;
                ASSERT_EQ(Bits(y[1]), Bits(right.Update(frame[1]))) << group;
            }
        } else {
            FramePair x[4] = {frames[0], frames[1], frames[2], frames[3]};
            pair.UpdateFour(x);
            for (int k = 0; k < 4; ++k) {
                const double expectedLeft = left.Update(frames[k][0]);
                const double expectedRight = right.Update(frames[k][1]);
                worst = std::max({worst, std::fabs(x[k][0] - expectedLeft), std::fabs(x[k][1] - expectedRight)});
            }
        }
    }
    EXPECT_LT(worst, 1e-13);

    pair.Store(pairedLeft, pairedRight);
    EXPECT_EQ(pairedLeft.x1, left.x1);
    EXPECT_EQ(pairedRight.x1, right.x1);
    EXPECT_NEAR(pairedLeft.y1, left.y1, 1e-13);
    EXPECT_NEAR(pairedRight.y1, right.y1, 1e-13);
}
