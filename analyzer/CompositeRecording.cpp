// SPDX-License-Identifier: GPL-3.0-or-later
#include "analyzer/CompositeRecording.h"

#include <limits>
#include <stdexcept>

// The checks run from the cheapest to those that need the header read by Open. The first that
// fails throws; file, already constructed as a member, is then destroyed by the language, so no
// cleanup is written here.
CompositeRecording::CompositeRecording(const std::string& path, int channel) : file(path, 0), channel(channel)
{
    const std::string& name = file.Name();
    // Tested before Open so that an empty file is named as such and not reported as an unknown
    // format. A pipe's size means nothing, hence Regular.
    if (file.Regular() && file.Identity().st_size == 0)
        throw std::runtime_error(name + " is empty");
    if (!file.Open(info))
        throw std::runtime_error(file.NotSound(lowestRate, "measured"));
    // info holds the file's real values from here on; Open has to come first.
    if (info.samplerate < lowestRate)
        throw std::runtime_error(name + " is at " + std::to_string(info.samplerate) +
                             " samples/s; a composite needs at least " + std::to_string(lowestRate));
    if (channel > info.channels)
        throw std::runtime_error(name + " has " + std::to_string(info.channels) +
                             (info.channels == 1 ? " channel" : " channels") + "; there is no channel " +
                             std::to_string(channel));
    if (info.frames == 0)
        throw std::runtime_error(name + " holds no samples");
}

sf_count_t CompositeRecording::Frames() const
{
    // The largest count is libsndfile's mark for an unknown length.
    return info.frames == std::numeric_limits<sf_count_t>::max() ? 0 : info.frames;
}

std::string CompositeRecording::Format() const
{
    SF_FORMAT_INFO major{}, subtype{};
    // info.format packs container, sample encoding and byte order into one number; the masks
    // separate the first two for the lookup.
    major.format = info.format & SF_FORMAT_TYPEMASK;
    subtype.format = info.format & SF_FORMAT_SUBMASK;
    // These queries concern the library's own format list, so no open file is passed. If either
    // lookup fails, the text falls back to "audio".
    const bool named = sf_command(nullptr, SFC_GET_FORMAT_INFO, &major, sizeof major) == 0 &&
                       sf_command(nullptr, SFC_GET_FORMAT_INFO, &subtype, sizeof subtype) == 0;
    return named ? std::string(major.name) + ", " + subtype.name : "audio";
}

std::span<const double> CompositeRecording::Next(std::size_t frames)
{
    const auto width = static_cast<std::size_t>(info.channels);
    interleaved.resize(frames * width);
    const sf_count_t got = sf_readf_double(file.Sound(), interleaved.data(), static_cast<sf_count_t>(frames));
    if (got < static_cast<sf_count_t>(frames) && sf_error(file.Sound()) != SF_ERR_NO_ERROR)
        file.ReadFailed(sf_strerror(file.Sound()));
    // A pipe of unknown length gets past the constructor's check on info.frames, so its emptiness
    // shows up at the first read. Later, 0 frames simply means the end and returns an empty span.
    if (got <= 0 && read == 0)
        throw std::runtime_error(file.Name() + " holds no samples");
    read += got;
    samples.resize(static_cast<std::size_t>(got));
    // Picks one value per frame: with 2 channels and channel 1, k = 5 reads element 10. The span
    // returned lasts until the next call, which reuses samples.
    for (std::size_t k = 0; k < samples.size(); ++k)
        samples[k] = interleaved[k * width + static_cast<std::size_t>(channel - 1)];
    return samples;
}
