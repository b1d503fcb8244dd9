// SPDX-License-Identifier: GPL-3.0-or-later
#include "soundfile/SoundFileInput.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>

// Turns a path or standard input into a descriptor, refuses what cannot be sound, and lends the
// descriptor to libsndfile. Handle and descriptor have separate lifetimes: each new Open closes
// the previous handle, while the descriptor stays until the end and is closed only if owned.
// NotSound asks libsndfile about its last failed open, so call it straight after a refused Open.
SoundFileInput::SoundFileInput(const std::string& path, int flags) : name(path == "-" ? "standard input" : path)
{
    if (path == "-") {
        descriptor = STDIN_FILENO;
    } else {
        descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | flags);
        if (descriptor < 0)
            throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
        owned = true;
    }
    // The destructor does not run for a constructor that throws, so the catch below has to close
    // the descriptor.
    try {
        if (fstat(descriptor, &identity) != 0)
            ReadFailed(std::strerror(errno));
        if (S_ISDIR(identity.st_mode))
            ReadFailed(std::strerror(EISDIR));
        // Flags belong to the open file description, which standard input may share with other
        // processes, so only an owned descriptor is changed.
        if (owned && flags != 0)
            fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~flags);
        if (isatty(descriptor))
            throw std::runtime_error(name + " is a terminal; give the audio through a pipe or name a file");
    } catch (...) {
        if (owned)
            close(descriptor);
        throw;
    }
}

SoundFileInput::~SoundFileInput()
{
    if (sound)
        sf_close(sound);
    if (owned)
        close(descriptor);
}

bool SoundFileInput::Open(SF_INFO& info, SF_VIRTUAL_IO* io, void* user)
{
    if (sound)
        sf_close(sound);
    // SF_FALSE keeps sf_close from closing the descriptor, which a later Open still needs.
    sound = io ? sf_open_virtual(io, SFM_READ, &info, user) : sf_open_fd(descriptor, SFM_READ, &info, SF_FALSE);
    return sound != nullptr;
}

namespace {

// The value after label in libsndfile's log of the last failed open.
std::optional<long long> LoggedValue(const char* label)
{
    char log[16384] = {};
    sf_command(nullptr, SFC_GET_LOG_INFO, log, sizeof log);
    const char* line = nullptr;
    for (const char* at = std::strstr(log, label); at; at = std::strstr(at + 1, label))
        line = at;
    long long value = 0;
    if (!line || std::sscanf(line + std::strlen(label), " : %lld", &value) != 1)
        return std::nullopt;
    return value;
}

}

// A logged rate of -1294967296, cast to 32 unsigned bits, is reported as 3000000000.
std::string SoundFileInput::NotSound(int lowestRate, const char* use) const
{
    // The log of the refused open ends with the values libsndfile read;
    // headers carry rates as unsigned 32-bit numbers, libsndfile's are int.
    if (const std::optional<long long> rate = LoggedValue("\n Sample rate"); rate && *rate < 1)
        return name + " has a sample rate of " + std::to_string(static_cast<std::uint32_t>(*rate)) +
               " Hz in its header; only " + std::to_string(lowestRate) + " to " +
               std::to_string(std::numeric_limits<int>::max()) + " Hz can be " + use;
    return name + " is not an audio file that libsndfile reads (" + sf_strerror(nullptr) + ")";
}

void SoundFileInput::ReadFailed(const std::string& reason) const
{
    throw std::runtime_error("cannot read " + name + ": " + reason);
}
