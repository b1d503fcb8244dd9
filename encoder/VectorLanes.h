// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstring>

// Vectors of doubles (GCC's vector extension) of any width: their lanes and
// their unaligned loads and stores, for the kernels and the path's steps
// that are templates of the width. Inlined into code built for that width.
namespace vector_lanes {

template <class W>
constexpr int lanesOf = sizeof(W) / sizeof(double);

template <class W>
[[gnu::always_inline]] inline W Load(const double* p)
{
    W v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class W>
[[gnu::always_inline]] inline void Store(double* p, W v)
{
    std::memcpy(p, &v, sizeof v);
}

}
