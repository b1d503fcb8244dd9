// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "dsp/Matrix.h"

#include <vector>

// Solves A x = b by Gaussian elimination with partial pivoting on a working
// copy, in extended precision (the elimination multiplier is rounded to
// double). A and b are left untouched; x must already hold A.nCols entries.
// O(N^3) for N unknowns. Fails with "Singular matrix solving set of linear
// equations" when a pivot other than the last falls below 1e-50 in
// magnitude, and with "Incompatible matrix sizes" when A is not square or a
// vector is shorter than A.
void Gauss(const Matrix& A, std::vector<long double>& x, const std::vector<long double>& b);
