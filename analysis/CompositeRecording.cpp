/*
 * Reads one channel of a sound file through libsndfile and hands it out as blocks of doubles. The
 * constructor opens the file itself, examines it with fstat, and lets libsndfile work on that same
 * descriptor, so the checks and the reading concern one file even if the path is renamed
 * meanwhile. Next then moves through the file from front to back, reusing two buffers. Failures
 * are reported as RecordingError with the path in the text.
 */
#include "analysis/CompositeRecording.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

CompositeRecording::CompositeRecording(const std::string& path, int channel) : path(path), channel(channel)
{
    descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // Each message is built from errno at once, before another call can change it.
    if (descriptor < 0)
        throw RecordingError("cannot open " + path + ": " + std::strerror(errno));
    try {
        if (fstat(descriptor, &identity) != 0)
            throw RecordingError("cannot open " + path + ": " + std::strerror(errno));
        // Opening a directory read-only succeeds on POSIX systems, so it has to be refused here.
        if (S_ISDIR(identity.st_mode))
            throw RecordingError("cannot read " + path + ": " + std::strerror(EISDIR));
        // Limited to regular files because the size reported for a pipe says nothing about the
        // data still to come.
        if (S_ISREG(identity.st_mode) && identity.st_size == 0)
            throw RecordingError(path + " is empty");
        sound = sf_open_fd(descriptor, SFM_READ, &info, SF_FALSE);
        if (!sound)
            throw RecordingError(path + " is not an audio file that libsndfile reads (" + sf_strerror(nullptr) + ")");
        if (info.samplerate < lowestRate)
            throw RecordingError(path + " is at " + std::to_string(info.samplerate) +
                                 " samples/s; a composite needs at least " + std::to_string(lowestRate));
        if (channel > info.channels)
            throw RecordingError(path + " has " + std::to_string(info.channels) +
                                 (info.channels == 1 ? " channel" : " channels") + "; there is no channel " +
                                 std::to_string(channel));
        if (info.frames == 0)
            throw RecordingError(path + " holds no samples");
    } catch (...) {
        // No destructor runs for an object whose constructor throws, so both handles are released
        // here. SF_FALSE above leaves the descriptor open after sf_close, hence the separate
        // close.
        if (sound)
            sf_close(sound);
        close(descriptor);
        throw;
    }
}

CompositeRecording::~CompositeRecording()
{
    sf_close(sound);
    close(descriptor);
}

sf_count_t CompositeRecording::Frames() const
{
    // libsndfile gives the largest count for a length it cannot know, as with a pipe; callers get
    // 0 for that.
    return info.frames == std::numeric_limits<sf_count_t>::max() ? 0 : info.frames;
}

std::string CompositeRecording::Format() const
{
    SF_FORMAT_INFO major{}, subtype{};
    major.format = info.format & SF_FORMAT_TYPEMASK;
    subtype.format = info.format & SF_FORMAT_SUBMASK;
    const bool named = sf_command(nullptr, SFC_GET_FORMAT_INFO, &major, sizeof major) == 0 &&
                       sf_command(nullptr, SFC_GET_FORMAT_INFO, &subtype, sizeof subtype) == 0;
    return named ? std::string(major.name) + ", " + subtype.name : "audio";
}

std::span<const double> CompositeRecording::Next(std::size_t frames)
{
    const auto width = static_cast<std::size_t>(info.channels);
    interleaved.resize(frames * width);
    const sf_count_t got = sf_readf_double(sound, interleaved.data(), static_cast<sf_count_t>(frames));
    // Fewer frames than asked for is normal at the end of the file; the error state tells a
    // failure apart from that.
    if (got < static_cast<sf_count_t>(frames) && sf_error(sound) != SF_ERR_NO_ERROR)
        throw RecordingError("cannot read " + path + ": " + sf_strerror(sound));
    if (got <= 0 && read == 0)
        throw RecordingError(path + " holds no samples");
    read += got;
    samples.resize(static_cast<std::size_t>(got));
    // Frames lie side by side: for channel 2 of a stereo file, k = 3 picks interleaved[3 * 2 + 1],
    // element 7. The returned span views samples, which the next call overwrites.
    for (std::size_t k = 0; k < samples.size(); ++k)
        samples[k] = interleaved[k * width + static_cast<std::size_t>(channel - 1)];
    return samples;
}
