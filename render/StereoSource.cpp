// SPDX-License-Identifier: GPL-3.0-or-later
#include "render/StereoSource.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "render/RenderError.h"

namespace {

// The finite test comes first because clamp alone would turn an infinity into the limit instead of
// silence.
void BoundForResampler(std::span<double> samples)
{
    constexpr double limit = StereoSource::largestResampledInput;
    for (double& x : samples)
        x = std::isfinite(x) ? std::clamp(x, -limit, limit) : 0.0;
}

}

// Keeps a reference to file, which must outlive this object. The member channels is declared ahead
// of the buffers, whose sizes are worked out from it.
StereoSource::StereoSource(InputFile& file, int rate)
    : file(file),
      channels(static_cast<std::size_t>(file.Channels())),
      block(blockFrames * channels),
      stereo(channels == 1 ? 2 * blockFrames : 0)
{
    // At equal rates resampler stays null, which is what makes Next choose Read.
    if (file.Rate() == rate)
        return;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    resampler.reset(soxr_create(file.Rate(), rate, static_cast<unsigned>(channels), &error, &io, &quality, &runtime));
    if (error)
        throw RenderError(std::string("cannot convert the sample rate: ") + error);
    // About one output block per read, so that the resampler never holds
    // more than a block or two whatever the ratio.
    readFrames = static_cast<std::size_t>(
        std::clamp<long long>(static_cast<long long>(blockFrames) * file.Rate() / rate, 1, blockFrames));
    // From 48000 to 192000 Hz, readFrames is a quarter of blockFrames; an input faster than the
    // output is capped at blockFrames. The lower bound of 1 matters because a read of 0 frames
    // would be taken for the end of the input.
    fileFrames.resize(readFrames * channels);
}

std::span<double> StereoSource::Next()
{
    std::size_t filled = 0;
    while (filled < blockFrames) {
        const std::size_t added = resampler ? Resample(filled) : Read(filled);
        if (added == 0)
            break;
        filled += added;
    }
    if (channels == 2)
        return {block.data(), 2 * filled};
    for (std::size_t k = 0; k < filled; ++k)
        stereo[2 * k] = stereo[2 * k + 1] = block[k];
    // With nothing filled the span is empty, which is the end of the stream to the caller.
    return {stereo.data(), 2 * filled};
}

double StereoSource::Progress() const
{
    const sf_count_t total = file.Frames();
    return total > 0 ? std::min(1.0, static_cast<double>(framesRead) / static_cast<double>(total)) : 0.0;
}

std::size_t StereoSource::Read(std::size_t filled)
{
    const sf_count_t got = file.Read(block.data() + filled * channels, static_cast<sf_count_t>(blockFrames - filled));
    framesRead += got;
    return static_cast<std::size_t>(got);
}

std::size_t StereoSource::Resample(std::size_t filled)
{
    for (;;) {
        // Input goes in only once the resampler has given out all it can
        // from what it holds: at a low input rate one frame makes many
        // output blocks (192 000 frames at 1 Hz), and a frame fed per block
        // would pile up in libsoxr until, with billions of frames owed, its
        // own arithmetic fails (a crash after 10 minutes of composite at 1 Hz).
        if (pendingFrames == 0 && !inputEnded && drained) {
            pendingFrames = static_cast<std::size_t>(file.Read(fileFrames.data(), static_cast<sf_count_t>(readFrames)));
            BoundForResampler(std::span(fileFrames).first(pendingFrames * channels));
            pendingOffset = 0;
            framesRead += static_cast<sf_count_t>(pendingFrames);
            inputEnded = pendingFrames == 0;
        }
        // A null input tells the resampler that no more will come: it then
        // gives out what its filter still holds.
        const double* in = inputEnded ? nullptr : fileFrames.data() + pendingOffset * channels;
        std::size_t used = 0, produced = 0;
        if (const soxr_error_t error = soxr_process(resampler.get(), in, pendingFrames, &used,
                                                    block.data() + filled * channels, blockFrames - filled, &produced))
            throw RenderError(std::string("cannot convert the sample rate: ") + error);
        pendingOffset += used;
        pendingFrames -= used;
        drained = produced < blockFrames - filled;
        if (produced > 0 || inputEnded)
            return produced;
    }
}
