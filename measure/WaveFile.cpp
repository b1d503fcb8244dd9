// SPDX-License-Identifier: GPL-3.0-or-later
#include "measure/WaveFile.h"

#include <sndfile.h>

#include <memory>
#include <stdexcept>

namespace {

// Moves whole sound files between disk and memory through libsndfile. Close lets a unique_ptr own
// the handle, so a throw halfway still closes the file. Read fills the rate, channel count and
// samples that Write and Channel work from.
struct Close {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
using SoundFile = std::unique_ptr<SNDFILE, Close>;

}

WaveFile WaveFile::Read(const std::string& path)
{
    // libsndfile wants the format field zero when opening for reading.
    SF_INFO info{};
    const SoundFile file(sf_open(path.c_str(), SFM_READ, &info));
    if (!file)
        throw std::runtime_error(path + ": " + sf_strerror(nullptr));
    WaveFile wave;
    wave.rate = info.samplerate;
    wave.channels = info.channels;
    wave.samples.resize(static_cast<std::size_t>(info.frames) * static_cast<std::size_t>(info.channels));
    if (sf_readf_double(file.get(), wave.samples.data(), info.frames) != info.frames)
        throw std::runtime_error(path + ": " + sf_strerror(file.get()));
    return wave;
}

void WaveFile::Write(const std::string& path, int format) const
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SoundFile file(sf_open(path.c_str(), SFM_WRITE, &info));
    if (!file)
        throw std::runtime_error(path + ": " + sf_strerror(nullptr));
    // Whole frames only: 7 samples in 2 channels are written as 3 frames.
    const auto frames = static_cast<sf_count_t>(Frames());
    if (sf_writef_double(file.get(), samples.data(), frames) != frames)
        throw std::runtime_error(path + ": " + sf_strerror(file.get()));
    // Closed by hand, since closing can still fail and the deleter would drop that error;
    // release() keeps the deleter from closing a second time.
    if (const int error = sf_close(file.release()); error != SF_ERR_NO_ERROR)
        throw std::runtime_error(path + ": " + sf_error_number(error));
}

std::vector<double> WaveFile::Channel(int channel) const
{
    std::vector<double> one(Frames());
    // channel must lie in 0 … channels − 1; channel 1 of a stereo file takes samples 1, 3, 5 and
    // so on.
    for (std::size_t k = 0; k < one.size(); ++k)
        one[k] = samples[k * static_cast<std::size_t>(channels) + static_cast<std::size_t>(channel)];
    return one;
}
