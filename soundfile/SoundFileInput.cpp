// SPDX-License-Identifier: GPL-3.0-or-later
#include "soundfile/SoundFileInput.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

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
    try {
        if (fstat(descriptor, &identity) != 0)
            ReadFailed(std::strerror(errno));
        if (S_ISDIR(identity.st_mode))
            ReadFailed(std::strerror(EISDIR));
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
    sound = io ? sf_open_virtual(io, SFM_READ, &info, user) : sf_open_fd(descriptor, SFM_READ, &info, SF_FALSE);
    return sound != nullptr;
}

std::string SoundFileInput::NotSound() const
{
    return name + " is not an audio file that libsndfile reads (" + sf_strerror(nullptr) + ")";
}

void SoundFileInput::ReadFailed(const std::string& reason) const
{
    throw std::runtime_error("cannot read " + name + ": " + reason);
}
