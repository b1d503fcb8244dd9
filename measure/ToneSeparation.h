// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <vector>

#include "measure/MpxReport.h"
#include "measure/PowerDensity.h"

// Separation where the programme permits it: the decoded channel `wanted`
// is made of tones (its strongest few spectral peaks, ±3 bins each, hold at
// least 90 % of its power over 20 Hz … 15 kHz), and at such a tone (one
// that holds 0.1 % of that power or more) `other` is at least 3 dB weaker. Each such tone gives the ratio of its power in
// the two channels over the same bins, which the window's leakage does not
// change. Music, noise or the same tone in both channels give nothing.
namespace tones {

std::vector<MpxReport::Separation> FindSeparations(const PowerDensity& wanted, const PowerDensity& other,
                                                   bool fromLeft);

}
