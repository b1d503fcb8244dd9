// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/Gauss.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Solves small linear systems with known answers and checks when the solver refuses. Each case
// turns nested rows into a Matrix, hands it over with a right-hand side, and looks at the solution
// vector or at the text of the exception. The vector for the solution must already have the right
// length, since a wrong one is refused rather than resized. Pivots are tested against a threshold,
// except the last one.
Matrix MakeMatrix(const std::vector<std::vector<long double>>& rows)
{
    Matrix m(static_cast<std::uint32_t>(rows.size()), static_cast<std::uint32_t>(rows[0].size()));
    m.rows = rows;
    return m;
}

// Takes x by value so that a braced list can be passed and the solution dropped. An empty result
// means that no runtime_error came; other exceptions pass through and fail the test.
std::string FailureOf(const Matrix& a, std::vector<long double> x, const std::vector<long double>& b)
{
    try {
        Gauss(a, x, b);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

TEST(Gauss, SolvesWithPivotingAndLeavesItsInputs)
{
    struct Case {
        std::vector<std::vector<long double>> a;
        std::vector<long double> b;
        std::vector<long double> expected;
    };
    const Case cases[] = {
        // A zero first pivot needs a row exchange.
        {{{0, 2, 1}, {1, 1, 1}, {2, 1, 3}}, {5, 4, 7}, {1, 2, 1}},
        // Without exchanging rows the tiny pivot would wipe out the answer.
        {{{1e-20L, 1}, {1, 1}}, {1, 2}, {1, 1}},
        {{{4, -2, 1}, {-2, 4, -2}, {1, -2, 4}}, {11, -16, 17}, {1, -2, 3}},
    };
    for (const Case& c : cases) {
        const Matrix a = MakeMatrix(c.a);
        std::vector<long double> x(c.b.size(), 0.0L);
        Gauss(a, x, c.b);
        for (std::size_t i = 0; i < x.size(); ++i) {
            EXPECT_NEAR(static_cast<double>(x[i]), static_cast<double>(c.expected[i]), 1e-15) << i;
        }
        // Elimination must not show in the caller's matrix, even where rows were exchanged.
        EXPECT_EQ(a.rows, c.a);
    }
}

TEST(Gauss, OneByOneDividesWithoutATest)
{
    std::vector<long double> x(1);
    // The pivot is far below the threshold of larger systems, yet 2 / 1e-60 = 2e60 comes back; a
    // zero gives infinity instead of an exception.
    Gauss(MakeMatrix({{1e-60L}}), x, {2});
    EXPECT_NEAR(static_cast<double>(x[0] / 2e60L), 1.0, 1e-15);
    Gauss(MakeMatrix({{0}}), x, {1});
    EXPECT_TRUE(std::isinf(x[0]));
}

TEST(Gauss, PivotThreshold)
{
    // A double literal, so the limit is the double nearest 1e-50 widened, which need not equal
    // 1e-50L.
    const long double threshold = 1e-50;
    // One step towards zero: a magnitude equal to the limit passes, the next smaller one fails,
    // whatever the sign.
    const long double below = std::nextafter(threshold, 0.0L);
    struct Case {
        long double pivot;
        bool singular;
    };
    const Case cases[] = {
        {threshold, false},
        {-threshold, false},
        {below, true},
        {-below, true},
        {0, true},
    };
    for (const Case& c : cases) {
        // The zero below the pivot means no row exchange can bring up a better one.
        const Matrix a = MakeMatrix({{c.pivot, 0}, {0, 1}});
        EXPECT_EQ(FailureOf(a, {0, 0}, {1, 1}), c.singular ? "Singular matrix solving set of linear equations" : "")
            << static_cast<double>(c.pivot);
    }
    // The last diagonal entry is never tested.
    std::vector<long double> x(2);
    Gauss(MakeMatrix({{1, 0}, {0, 1e-60L}}), x, {1, 1});
    EXPECT_NEAR(static_cast<double>(x[1] / 1e60L), 1.0, 1e-15);
}

TEST(Gauss, DimensionsMustFit)
{
    EXPECT_EQ(FailureOf(Matrix(2, 3), {0, 0, 0}, {1, 1}), "Incompatible matrix sizes");
    EXPECT_EQ(FailureOf(Matrix(2, 2), {0}, {1, 1}), "Incompatible matrix sizes");
    EXPECT_EQ(FailureOf(Matrix(2, 2), {0, 0}, {1}), "Incompatible matrix sizes");
    std::vector<long double> none;
    // No unknowns is a valid system with nothing to solve.
    Gauss(Matrix(0, 0), none, {});
    EXPECT_TRUE(none.empty());
}

}  // namespace
