// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <RtAudio.h>

// The audio systems tarnex-encode runs on, by the words --audio-system
// takes, in the order they are asked for a device when none is named: JACK
// first, then ALSA, then PulseAudio.
class AudioSystems {
public:
    struct System {
        std::string_view word;   // as --audio-system takes it
        RtAudio::Api api;
        std::string_view name;   // as messages show it
    };
    static const System systems[3];

    static std::optional<RtAudio::Api> Find(std::string_view word);
    static std::string Name(RtAudio::Api api);
    // The system to run on: the one `asked` names (its word, checked by
    // Find), else the first that lists `device` (DeviceCatalog's names, an
    // empty one for any device). Throws DeviceError, naming every system
    // asked, when none does or the one asked for is not built into the
    // audio library.
    static RtAudio::Api Choose(std::string_view asked, std::string_view device);
};
