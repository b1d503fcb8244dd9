// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "sound/TZemoSound.h"

// A device that --device does not name, or names twice; the message lists
// the choices.
class DeviceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The engine's device list as a user of the command line sees it: each
// listed device by its position in the list (its index), its name, its
// channels, its rates, and whether it is the default input or output.
class DeviceCatalog {
public:
    explicit DeviceCatalog(const TZemoSound& engine) : engine(engine) {}

    // The list position that `wanted` names: a name exactly, else an index,
    // else a prefix of exactly one name. Empty `wanted` is the default output
    // device (or the first device when none is marked). Throws DeviceError.
    unsigned int Find(std::string_view wanted) const;
    std::string Name(unsigned int position) const;
    // Whether a device of exactly this name is listed.
    bool Has(std::string_view name) const;
    // One line per device under a heading, defaults marked; throws
    // DeviceError when there is none.
    void Print(std::ostream& out) const;

private:
    const RtAudio::DeviceInfo& Info(unsigned int position) const;
    std::string Choices() const;

    const TZemoSound& engine;
};
