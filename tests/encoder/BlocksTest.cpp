#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <vector>

#include "StreamFormat.h"
#include "encoder/Clipper.h"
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
