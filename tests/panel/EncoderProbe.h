// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "TarnexInterface.h"

// What the recording encoder library lets a test arrange and observe. The
// library holds one probe for as long as it stays loaded; a test keeps its
// own handle on the library so the probe outlives the panel's loader.
struct EncoderProbe {
    // Every call the library received, in order: "create", "destroy", or the
    // operation's name and its argument, e.g. "SetSoundCard 4294967295".
    std::vector<std::string> calls;

    // Arranged by the test before create.
    std::vector<std::string> deviceNames; // 8-bit names GetDevices lists
    std::string startError;               // non-empty: Active(true) fails with this text

    // Arranged at any time.
    std::optional<std::vector<std::string>> devicesAtStart; // listed anew by every Active(true)
    std::string streamEnd; // non-empty: the next IsActive() finds the stream ended with this text

    // What GetSignalStats points at; the test may change it at any time.
    double levels[3] = {0.0, 0.0, 0.0};

    std::vector<TarnexInterface*> created;
    std::vector<TarnexInterface*> destroyed;
};

// The library's third export, "tarnexProbe".
extern "C" {
using ProbeFunction = EncoderProbe* (*)();
}
