// SPDX-License-Identifier: GPL-3.0-or-later
#include "render/CompositeOutput.h"

#include <cerrno>
#include <cstring>

#include "StreamFormat.h"
#include "render/RenderError.h"

// Passes blocks of rendered pairs to an SNDFILE that a derived class has opened, and closes it.
// Write needs that handle open; Close may be called again, from Finish and then from a destructor.
// Failures go through the virtual Fail, so that a derived class can choose the exception.
CompositeOutput::~CompositeOutput()
{
    Close();
}

void CompositeOutput::Write(const double* pairs, std::size_t frames)
{
    const double* samples = pairs;
    if (channels == 1) {
        mono.resize(frames);
        // Both samples of a pair are equal, so taking the first loses nothing and needs no
        // averaging.
        for (std::size_t k = 0; k < frames; ++k)
            mono[k] = pairs[2 * k];
        samples = mono.data();
    }
    // errno cleared first, so that it tells a failed system call under
    // libsndfile from libsndfile's own refusal.
    errno = 0;
    const auto count = static_cast<sf_count_t>(frames);
    // Fewer frames written than asked for counts as a failure, not as a reason to try again.
    if (sf_writef_double(sound, samples, count) != count)
        Fail(errno != 0 ? std::strerror(errno) : sf_strerror(sound));
}

SF_INFO CompositeOutput::Format(int container, OutputFormat format) const
{
    int subtype = SF_FORMAT_FLOAT;
    switch (format) {
    case OutputFormat::float64:
        subtype = SF_FORMAT_DOUBLE;
        break;
    case OutputFormat::int24:
        subtype = SF_FORMAT_PCM_24;
        break;
    case OutputFormat::int16:
        subtype = SF_FORMAT_PCM_16;
        break;
    case OutputFormat::float32:
        break;
    }
    SF_INFO info{};
    info.samplerate = stream::sampleRate;
    info.channels = channels;
    // Headerless samples carry no note of their byte order, so it is fixed here; a container uses
    // its own.
    info.format = container | subtype | (container == SF_FORMAT_RAW ? SF_ENDIAN_LITTLE : 0);
    return info;
}

int CompositeOutput::Close()
{
    if (!sound)
        return SF_ERR_NO_ERROR;
    const int closed = sf_close(sound);
    // sf_close frees the handle even when it reports an error, so it must not be used again.
    sound = nullptr;
    return closed;
}

void CompositeOutput::Fail(const std::string& reason) const
{
    throw RenderError("cannot write " + shownName + ": " + reason);
}
