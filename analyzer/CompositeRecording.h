// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sndfile.h>
#include <sys/stat.h>

#include <span>
#include <string>
#include <vector>

#include "soundfile/SoundFileInput.h"

// One channel of a sound file that holds a composite, read through
// libsndfile block by block as doubles, full scale ±1.0. Any format
// libsndfile reads, any number of channels, from a regular file or a pipe
// ("-": standard input). What SoundFileInput refuses is refused too.
class CompositeRecording {
public:
    // A composite reaches 60 kHz and more; below this rate it cannot be there.
    static constexpr int lowestRate = 128000;

    // channel: from 1. Refuses, as SoundFileInput does (std::runtime_error),
    // what is no sound file, empty, below lowestRate or without the channel.
    CompositeRecording(const std::string& path, int channel);

    // The path, or "standard input".
    const std::string& Name() const { return file.Name(); }
    int Rate() const { return info.samplerate; }
    int Channels() const { return info.channels; }
    int Channel() const { return channel; }
    // 0 when the file does not say (a pipe).
    sf_count_t Frames() const;
    // "WAV, 32-bit float" and the like.
    std::string Format() const;
    // Device and inode, to recognise the file under any other name.
    const struct stat& Identity() const { return file.Identity(); }

    // The chosen channel of up to `frames` frames; empty at the end. Throws
    // std::runtime_error when the file holds no samples at all or breaks off.
    std::span<const double> Next(std::size_t frames);

private:
    SoundFileInput file;
    int channel;
    SF_INFO info{};
    std::vector<double> interleaved;
    std::vector<double> samples;
    sf_count_t read = 0;
};
