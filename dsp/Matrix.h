// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <vector>

// Dense matrix of extended-precision values, for the filter design's linear
// system (N x N with N the number of design points). A product costs one
// extended-precision multiply-add per term of each entry; both products fail
// with "Incompatible matrix sizes" when the operands do not fit.
class Matrix {
public:
    // nRows rows of nCols zeros.
    Matrix(std::uint32_t nRows, std::uint32_t nCols);

    // The row among column j's rows j ... nRows - 1 with the largest
    // magnitude; the upper one wins a tie.
    int MaxPosition(int j) const;
    void swap_rows(int a, int b);

    Matrix operator*(const Matrix& right) const;
    // Uses the leading v.size() x v.size() block; the result has v.size()
    // entries.
    std::vector<long double> operator*(const std::vector<long double>& v) const;

    std::vector<std::vector<long double>> rows;
    std::uint32_t nRows;
    std::uint32_t nCols;
};
