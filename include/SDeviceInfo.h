// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

// One listed sound device, read in place by the control panel. The pointers
// lead into the audio library's own device record, which the sound engine
// keeps for its whole life.
struct SDeviceInfo {
    std::uint32_t id;                  // the audio library's device index
    const char* name;                  // NUL-terminated 8-bit text
    const unsigned int* sampleRates;   // supported rates; null when none
    std::uint32_t sampleRateCount;
};
