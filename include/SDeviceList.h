// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

#include "SDeviceInfo.h"

// The device list the encoder hands out: devices[0] .. devices[count - 1].
struct SDeviceList {
    SDeviceInfo* devices;
    std::uint32_t count;
};
