// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/Matrix.h"

#include <cmath>
#include <cstddef>
#include <stdexcept>

Matrix::Matrix(std::uint32_t nRows, std::uint32_t nCols)
    : rows(nRows, std::vector<long double>(nCols, 0.0L)), nRows(nRows), nCols(nCols)
{
}

int Matrix::MaxPosition(int j) const
{
    // at(): a column outside the matrix is an error, not a stray read.
    long double best = std::fabs(rows.at(static_cast<std::size_t>(j)).at(static_cast<std::size_t>(j)));
    int result = j;
    for (std::size_t r = static_cast<std::size_t>(j) + 1; r < nRows; ++r) {
        const long double magnitude = std::fabs(rows[r][static_cast<std::size_t>(j)]);
        // The strict comparison keeps the upper row on a tie: 2, -5, 5 in rows 0 to 2 with j = 0
        // gives 1. A NaN below the diagonal compares false and is not chosen.
        if (magnitude > best) {
            best = magnitude;
            result = static_cast<int>(r);
        }
    }
    return result;
}

void Matrix::swap_rows(int a, int b)
{
    // Only the vectors' buffers change places. A negative index becomes huge in the cast, so at()
    // throws for it too.
    rows.at(static_cast<std::size_t>(a)).swap(rows.at(static_cast<std::size_t>(b)));
}

Matrix Matrix::operator*(const Matrix& right) const
{
    // 2 x 3 times 3 x 4 fits and gives 2 x 4.
    if (nCols != right.nRows) {
        throw std::runtime_error("Incompatible matrix sizes");
    }
    Matrix product(nRows, right.nCols);
    for (std::size_t i = 0; i < nRows; ++i) {
        for (std::size_t j = 0; j < right.nCols; ++j) {
            long double sum = 0.0L;
            for (std::size_t l = 0; l < nCols; ++l) {
                sum += rows[i][l] * right.rows[l][j];
            }
            product.rows[i][j] = sum;
        }
    }
    return product;
}

std::vector<long double> Matrix::operator*(const std::vector<long double>& v) const
{
    // A vector longer than the matrix has no product with it.
    if (v.size() > nRows || v.size() > nCols) {
        throw std::runtime_error("Incompatible matrix sizes");
    }
    // An empty v passes the check and gives an empty product.
    std::vector<long double> product(v.size(), 0.0L);
    for (std::size_t i = 0; i < v.size(); ++i) {
        long double sum = 0.0L;
        for (std::size_t j = 0; j < v.size(); ++j) {
            sum += rows[i][j] * v[j];
        }
        product[i] = sum;
    }
    return product;
}
