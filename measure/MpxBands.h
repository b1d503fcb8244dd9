// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <limits>

#include "StreamFormat.h"

// The regions of an FM stereo composite, as the analyzer reports and draws
// them, and the conventions its levels follow.
namespace mpx {

// Full scale 1.0 deviates the carrier ±75 kHz unless told otherwise.
inline constexpr double defaultFullScaleKHz = stream::fullScaleKHz;

struct Band {
    const char* name;    // as reports show it
    const char* label;   // what lies there, for the picture
    double low;          // Hz
    double high;         // Hz; infinity for the top band
};

// Occupancy: the sum channel, the guard band around the pilot, the
// difference channel on 38 kHz, the band around the 57 kHz data subcarrier,
// and everything above.
inline constexpr Band occupancyBands[] = {
    {"0–15 kHz", "L+R", 0.0, 15000.0},
    {"15–23 kHz", "pilot", 15000.0, 23000.0},
    {"23–53 kHz", "L−R", 23000.0, 53000.0},
    {"53–60 kHz", "RDS", 53000.0, 60000.0},
    {"above 60 kHz", "above 60 kHz", 60000.0, std::numeric_limits<double>::infinity()},
};

// The decoded audio channels' levels are taken over this band.
inline constexpr double audioLow = 20.0;
inline constexpr double audioHigh = 15000.0;

// The 57 kHz data subcarrier: 57 kHz ± 2.4 kHz.
inline constexpr double dataCarrier = 57000.0;
inline constexpr double dataHalfWidth = 2400.0;

}
