// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/Matrix.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Checks the matrix operations that elimination rests on, the pivot search and the row exchange,
// and the products with a matrix and a vector. Small matrices are filled from nested rows and
// results are compared exactly, which works because the entries are small whole numbers. Bad row
// or column indices raise out_of_range, while sizes that do not fit raise a runtime_error with a
// fixed text.
Matrix MakeMatrix(const std::vector<std::vector<long double>>& rows)
{
    Matrix m(static_cast<std::uint32_t>(rows.size()), static_cast<std::uint32_t>(rows[0].size()));
    m.rows = rows;
    return m;
}

// Takes a callable so that the exception arises inside the try block. Finishing without one fails
// the test, as does a different text.
void ExpectSizeError(auto&& operation)
{
    try {
        operation();
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Incompatible matrix sizes");
    }
}

TEST(Matrix, StartsAsZeros)
{
    const Matrix m(2, 3);
    EXPECT_EQ(m.nRows, 2u);
    EXPECT_EQ(m.nCols, 3u);
    EXPECT_EQ(m.rows, (std::vector<std::vector<long double>>{{0, 0, 0}, {0, 0, 0}}));
}

TEST(Matrix, MaxPositionPicksTheLargestMagnitudeFromTheDiagonalDown)
{
    struct Case {
        std::vector<long double> column;
        int from;
        int expected;
    };
    // The answer is a row number in the whole matrix, not an offset from the diagonal: {9, 1, 2}
    // searched from 1 compares only 1 and 2 and gives row 2.
    const Case cases[] = {
        {{1, 3, 2}, 0, 1},
        {{1, -3, 3}, 0, 1},  // equal magnitudes: the upper row
        {{2, 2, 2}, 0, 0},
        {{1, 2, -5}, 0, 2},
        {{9, 1, 2}, 1, 2},   // rows above the column's diagonal do not count
        {{0, 0, 0}, 1, 1},
        {{0, 0, 7}, 2, 2},
    };
    for (const Case& c : cases) {
        Matrix m(3, 3);
        for (int r = 0; r < 3; ++r) {
            m.rows[r][c.from] = c.column[r];
        }
        EXPECT_EQ(m.MaxPosition(c.from), c.expected) << "from column " << c.from;
    }
}

TEST(Matrix, ColumnOutsideTheMatrixIsAnError)
{
    const Matrix m(2, 2);
    EXPECT_THROW(m.MaxPosition(2), std::out_of_range);
    EXPECT_THROW(m.MaxPosition(-1), std::out_of_range);
    Matrix n(2, 2);
    EXPECT_THROW(n.swap_rows(0, 2), std::out_of_range);
}

TEST(Matrix, SwapRowsExchangesWholeRows)
{
    Matrix m = MakeMatrix({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
    m.swap_rows(0, 2);
    EXPECT_EQ(m.rows, (std::vector<std::vector<long double>>{{7, 8, 9}, {4, 5, 6}, {1, 2, 3}}));
    // Exchanging a row with itself must leave its contents alone.
    m.swap_rows(1, 1);
    EXPECT_EQ(m.rows[1], (std::vector<long double>{4, 5, 6}));
}

TEST(Matrix, Products)
{
    const Matrix a = MakeMatrix({{1, 2, 3}, {4, 5, 6}});
    const Matrix b = MakeMatrix({{7, 8}, {9, 10}, {11, 12}});
    const Matrix ab = a * b;
    EXPECT_EQ(ab.nRows, 2u);
    EXPECT_EQ(ab.nCols, 2u);
    // The first entry is 1*7 + 2*9 + 3*11 = 58.
    EXPECT_EQ(ab.rows, (std::vector<std::vector<long double>>{{58, 64}, {139, 154}}));

    const Matrix square = MakeMatrix({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
    EXPECT_EQ(square * std::vector<long double>({1, -1, 2}), (std::vector<long double>{5, 11, 17}));
    // A shorter vector is accepted and uses the top left block of its size: 1*1 - 2*1 = -1 and 4*1
    // - 5*1 = -1, with two entries in the result.
    EXPECT_EQ(square * std::vector<long double>({1, -1}), (std::vector<long double>{-1, -1}));
}

TEST(Matrix, SizeMismatchFails)
{
    const Matrix a(2, 3);
    const Matrix b(2, 2);
    ExpectSizeError([&] { (void)(a * b); });
    ExpectSizeError([&] { (void)(b * std::vector<long double>(3, 1.0L)); });
    // The length matches the three columns here, but the product with a vector also wants a square
    // matrix.
    ExpectSizeError([&] { (void)(a * std::vector<long double>(3, 1.0L)); });
}

}  // namespace
