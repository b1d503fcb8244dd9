// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "dsp/TSetGen.h"

#include <array>
#include <cstdint>

// Demodulator settings: the generator settings followed by the receiver's
// own values, which the system only carries.
struct TSetDe : TSetGen {
    std::array<std::int32_t, 8> deValues{};
    double deReal{};
    bool deFlag{};
    std::array<std::uint8_t, 3> deBytes{};
    std::int32_t deTailA{};
    std::int32_t deTailB{};
};
