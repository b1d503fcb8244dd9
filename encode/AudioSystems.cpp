// SPDX-License-Identifier: GPL-3.0-or-later
#include "encode/AudioSystems.h"

#include <algorithm>
#include <vector>

#include "encode/DeviceCatalog.h"

// Maps option words, RtAudio API values and display names onto each other, and picks the system to
// run on. One table serves all three lookups, and its order is the order in which Choose probes.
// Choose expects a non-empty word to have passed Find already; without a word it opens an engine
// per system and looks the device up in that engine's catalog.
const AudioSystems::System AudioSystems::systems[3] = {
    {"jack", RtAudio::UNIX_JACK, "JACK"},
    {"alsa", RtAudio::LINUX_ALSA, "ALSA"},
    {"pulse", RtAudio::LINUX_PULSE, "PulseAudio"},
};

std::optional<RtAudio::Api> AudioSystems::Find(std::string_view word)
{
    for (const System& system : systems)
        if (system.word == word)
            return system.api;
    return std::nullopt;
}

std::string AudioSystems::Name(RtAudio::Api api)
{
    // An API outside the table gets the library's own display name.
    for (const System& system : systems)
        if (system.api == api)
            return std::string(system.name);
    return RtAudio::getApiDisplayName(api);
}

RtAudio::Api AudioSystems::Choose(std::string_view asked, std::string_view device)
{
    std::vector<RtAudio::Api> built;
    RtAudio::getCompiledApi(built);
    const auto isBuilt = [&](RtAudio::Api api) { return std::find(built.begin(), built.end(), api) != built.end(); };
    if (!asked.empty()) {
        // The dereference has no check: the word must be one that Find knows.
        const RtAudio::Api api = *Find(asked);
        if (!isBuilt(api))
            throw DeviceError("the audio library was built without " + Name(api));
        return api;
    }
    // The first refusal of a system that lists devices says the most: it
    // lists them.
    std::optional<DeviceError> refused;
    std::vector<std::string_view> tried;
    for (const System& system : systems) {
        if (!isBuilt(system.api))
            continue;
        tried.push_back(system.name);
        const TZemoSound engine(system.api);
        const DeviceCatalog catalog(engine);
        // A system without devices is remembered in tried but is not a refusal, so the search goes
        // on and a later system's refusal can still be the one reported.
        if (engine.deviceList.count == 0)
            continue;
        try {
            catalog.Find(device);
            return system.api;
        } catch (const DeviceError& error) {
            if (!refused)
                refused = error;
        }
    }
    if (refused)
        throw *refused;
    // Three systems tried read "JACK, ALSA or PulseAudio", two read "JACK or ALSA".
    std::string names = tried.empty() ? "any audio system" : "";
    for (std::size_t i = 0; i < tried.size(); ++i)
        names.append(i == 0 ? "" : i + 1 == tried.size() ? " or " : ", ").append(tried[i]);
    throw DeviceError("no sound devices found on " + names);
}
