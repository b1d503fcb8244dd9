// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/Gauss.h"

#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <utility>

namespace {

// The double 1e-50, widened: a pivot of exactly that magnitude still counts.
constexpr long double SingularPivot = 1e-50;

}  // namespace

void Gauss(const Matrix& A, std::vector<long double>& x, const std::vector<long double>& b)
{
    if (A.nRows != A.nCols || b.size() < A.nRows || x.size() < A.nCols) {
        throw std::runtime_error("Incompatible matrix sizes");
    }
    const std::size_t n = A.nRows;
    if (n == 0) {
        return;
    }
    Matrix m = A;
    std::vector<long double> y(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n));

    // The last column has no rows below it to clear, so n - 1 passes are enough.
    for (std::size_t j = 0; j + 1 < n; ++j) {
        const auto p = static_cast<std::size_t>(m.MaxPosition(static_cast<int>(j)));
        if (std::fabs(m.rows[p][j]) < SingularPivot) {
            throw std::runtime_error("Singular matrix solving set of linear equations");
        }
        if (p != j) {
            m.swap_rows(static_cast<int>(p), static_cast<int>(j));
            std::swap(y[p], y[j]);
        }
        const std::vector<long double>& pivotRow = m.rows[j];
        for (std::size_t k = j + 1; k < n; ++k) {
            std::vector<long double>& row = m.rows[k];
            if (row[j] == 0.0L) {
                continue;
            }
            const double factor = static_cast<double>(row[j] / pivotRow[j]);
            row[j] = 0.0L;
            for (std::size_t l = j + 1; l < n; ++l) {
                row[l] -= factor * pivotRow[l];
            }
            y[k] -= factor * y[j];
        }
    }

    // The test runs before the decrement, so the unsigned index goes from n - 1 down to 0 without
    // wrapping; x[k] for k > i is already solved.
    for (std::size_t i = n; i-- > 0;) {
        long double sum = 0.0L;
        for (std::size_t k = i + 1; k < n; ++k) {
            sum += m.rows[i][k] * x[k];
        }
        x[i] = (y[i] - sum) / m.rows[i][i];
    }
}
