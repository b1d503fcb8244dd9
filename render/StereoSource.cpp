#include "render/StereoSource.h"

#include <algorithm>
#include <string>

#include "render/RenderError.h"

StereoSource::StereoSource(InputFile& file, int rate)
    : file(file),
      channels(file.Channels()),
      // With a rate conversion, about one output block per read, so that the
      // resampler never holds more than a block or two whatever the ratio.
      readFrames(static_cast<std::size_t>(
          std::clamp<long long>(static_cast<long long>(blockFrames) * file.Rate() / rate, 1, blockFrames))),
      fileFrames(readFrames * static_cast<std::size_t>(channels)),
      stereo(2 * blockFrames)
{
    if (file.Rate() == rate)
        return;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    resampler.reset(soxr_create(file.Rate(), rate, static_cast<unsigned>(channels), &error, &io, &quality, &runtime));
    if (error)
        throw RenderError(std::string("cannot convert the sample rate: ") + error);
    resampled.resize(static_cast<std::size_t>(blockFrames) * static_cast<std::size_t>(channels));
}

std::span<double> StereoSource::Next()
{
    if (resampler)
        return ToStereo(resampled.data(), Resample());
    const sf_count_t got = file.Read(fileFrames.data(), static_cast<sf_count_t>(readFrames));
    framesRead += got;
    return ToStereo(fileFrames.data(), static_cast<std::size_t>(got));
}

double StereoSource::Progress() const
{
    const sf_count_t total = file.Frames();
    return total > 0 ? std::min(1.0, static_cast<double>(framesRead) / static_cast<double>(total)) : 0.0;
}

std::size_t StereoSource::Resample()
{
    const auto width = static_cast<std::size_t>(channels);
    for (;;) {
        if (pendingFrames == 0 && !inputEnded) {
            pendingFrames = static_cast<std::size_t>(file.Read(fileFrames.data(), static_cast<sf_count_t>(readFrames)));
            pendingOffset = 0;
            framesRead += static_cast<sf_count_t>(pendingFrames);
            inputEnded = pendingFrames == 0;
        }
        // A null input tells the resampler that no more will come: it then
        // gives out what its filter still holds.
        const double* in = inputEnded ? nullptr : fileFrames.data() + pendingOffset * width;
        std::size_t used = 0, produced = 0;
        if (const soxr_error_t error = soxr_process(resampler.get(), in, pendingFrames, &used,
                                                    resampled.data(), blockFrames, &produced))
            throw RenderError(std::string("cannot convert the sample rate: ") + error);
        pendingOffset += used;
        pendingFrames -= used;
        if (produced > 0 || inputEnded)
            return produced;
    }
}

std::span<double> StereoSource::ToStereo(double* frames, std::size_t count)
{
    if (channels == 2)
        return {frames, 2 * count};
    for (std::size_t k = 0; k < count; ++k)
        stereo[2 * k] = stereo[2 * k + 1] = frames[k];
    return {stereo.data(), 2 * count};
}
