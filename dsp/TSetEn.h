// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "dsp/TSetGen.h"

#include <cstdint>

// Modulator settings: the generator settings followed by the transmitter's
// share of a count, given in percent.
struct TSetEn : TSetGen {
    std::int32_t enPercent{};
    std::int32_t enCount{};
};
