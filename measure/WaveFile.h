// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

// A whole sound file in memory as interleaved doubles, full scale ±1.0: what
// the measuring tool and the tests write as test signals and read back as
// recorded composites. Reading and writing go through libsndfile; failures
// throw std::runtime_error with libsndfile's message.
class WaveFile {
public:
    int rate = 0;
    int channels = 0;
    std::vector<double> samples;

    static WaveFile Read(const std::string& path);
    // format: a libsndfile major and subtype, such as SF_FORMAT_WAV | SF_FORMAT_FLOAT.
    void Write(const std::string& path, int format) const;

    std::size_t Frames() const { return channels > 0 ? samples.size() / static_cast<std::size_t>(channels) : 0; }
    std::vector<double> Channel(int channel) const;
};
