// SPDX-License-Identifier: GPL-3.0-or-later
#include "render/InputFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

#include "cli/StopSignals.h"
#include "render/RenderError.h"

namespace {

int Subtype(RawSampleFormat format)
{
    switch (format) {
    case RawSampleFormat::u8:
        return SF_FORMAT_PCM_U8;
    case RawSampleFormat::s24:
        return SF_FORMAT_PCM_24;
    case RawSampleFormat::s32:
        return SF_FORMAT_PCM_32;
    case RawSampleFormat::f32:
        return SF_FORMAT_FLOAT;
    case RawSampleFormat::f64:
        return SF_FORMAT_DOUBLE;
    case RawSampleFormat::s16:
        break;
    }
    return SF_FORMAT_PCM_16;
}

// Bytes per sample of the uncompressed codings, 0 for the others.
int SampleBytes(int format)
{
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
        return 1;
    case SF_FORMAT_PCM_16:
        return 2;
    case SF_FORMAT_PCM_24:
        return 3;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
        return 4;
    case SF_FORMAT_DOUBLE:
        return 8;
    default:
        return 0;
    }
}

// A WAV whose data size is 0xFFFFFFFF, which stream writers put for
// "unknown": libsndfile takes it for the size, a little under 4 GiB.
bool LengthUnknown(const SF_INFO& info)
{
    const int frameBytes = SampleBytes(info.format) * info.channels;
    const int container = info.format & SF_FORMAT_TYPEMASK;
    return (container == SF_FORMAT_WAV || container == SF_FORMAT_WAVEX) && frameBytes > 0 &&
           info.frames == sf_count_t{0xFFFFFFFF} / frameBytes;
}

// The length a header gives, as libsndfile read it without knowing where
// the input ends. It gives none where the count comes from that unknown
// end instead (2^48 frames and more: centuries at any rate), nor where it
// says that the length is unknown.
std::optional<sf_count_t> Announced(const SF_INFO& info)
{
    if (info.frames < 0 || info.frames >= sf_count_t{1} << 48 || LengthUnknown(info))
        return std::nullopt;
    return info.frames;
}

// What a regular file's header announces, read as from a pipe; the file
// is left where it was.
std::optional<sf_count_t> AnnouncedBy(int descriptor)
{
    const off_t start = lseek(descriptor, 0, SEEK_CUR);
    PipeReader reader(descriptor);
    SF_INFO info{};
    SNDFILE* header = sf_open_virtual(PipeReader::Callbacks(), SFM_READ, &info, &reader);
    if (header)
        sf_close(header);
    lseek(descriptor, start, SEEK_SET);
    return header ? Announced(info) : std::nullopt;
}

}

InputFile::InputFile(const std::string& path, const std::optional<RawInput>& raw)
    // A FIFO without a writer would keep the open itself waiting.
    : file(path, O_NONBLOCK)
{
    if (raw) {
        info.samplerate = raw->rate;
        info.channels = raw->channels;
        info.format = SF_FORMAT_RAW | Subtype(raw->format) | SF_ENDIAN_LITTLE;
        headerlessSamples = true;
    }
    bool opened = false;
    if (file.Regular()) {
        if (!raw)
            announced = AnnouncedBy(file.Descriptor());
        fileBytes = file.Identity().st_size - lseek(file.Descriptor(), 0, SEEK_CUR);
        opened = file.Open(info);
    } else {
        stream = std::make_unique<PipeReader>(file.Descriptor());
        opened = file.Open(info, PipeReader::Callbacks(), stream.get());
        if (opened && !raw) {
            announced = Announced(info);
            readsOn = LengthUnknown(info);
        }
    }
    if (!opened) {
        if (cli::StopSignals::Caught())
            throw Interrupted();
        if (stream && stream->Error() != 0)
            file.ReadFailed(std::strerror(stream->Error()));
        throw RenderError(file.NotSound(lowestInputRate, "rendered"));
    }
    if (info.channels > 2)
        throw RenderError(file.Name() + " has " + std::to_string(info.channels) +
                          " channels; only mono and stereo files can be rendered");
}

sf_count_t InputFile::Frames() const
{
    return stream || info.frames == std::numeric_limits<sf_count_t>::max() ? 0 : info.frames;
}

sf_count_t InputFile::PartialFrameBytes() const
{
    if (!headerlessSamples)
        return 0;
    return (stream ? stream->Taken() : fileBytes) % FrameBytes();
}

int InputFile::FrameBytes() const
{
    return SampleBytes(info.format) * info.channels;
}

sf_count_t InputFile::Read(double* frames, sf_count_t count)
{
    // libsndfile reads what is asked for and only then cuts it to the
    // length it knows: it is not asked beyond that where the frames after
    // it are still to be read.
    const sf_count_t asked = readsOn ? std::min(count, info.frames - delivered) : count;
    sf_count_t got = sf_readf_double(file.Sound(), frames, asked);
    if (got < asked && !cli::StopSignals::Caught()) {
        if (stream && stream->Error() != 0)
            file.ReadFailed(std::strerror(stream->Error()));
        if (sf_error(file.Sound()) != SF_ERR_NO_ERROR)
            file.ReadFailed(sf_strerror(file.Sound()));
    }
    delivered += got;
    if (readsOn && delivered == info.frames && !cli::StopSignals::Caught()) {
        ReadOnHeaderless();
        got += Read(frames + got * info.channels, count - got);
    }
    return got;
}

void InputFile::ReadOnHeaderless()
{
    readsOn = false;
    // libsndfile was asked for no more than it used, so the descriptor
    // stands at the next frame.
    auto headerlessStream = std::make_unique<PipeReader>(file.Descriptor());
    SF_INFO headerless{};
    headerless.samplerate = info.samplerate;
    headerless.channels = info.channels;
    headerless.format = SF_FORMAT_RAW | (info.format & SF_FORMAT_SUBMASK) | SF_ENDIAN_LITTLE;
    const bool opened = file.Open(headerless, PipeReader::Callbacks(), headerlessStream.get());
    stream = std::move(headerlessStream);
    headerlessSamples = true;
    if (!opened)
        throw RenderError("cannot read " + file.Name() + " beyond 4 GiB: " + sf_strerror(nullptr));
}
