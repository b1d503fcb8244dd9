#pragma once

#include <soxr.h>

#include <memory>
#include <span>
#include <vector>

#include "render/InputFile.h"

// The input as the encoder's stream would deliver it: blocks of interleaved
// stereo frames (left, right) at 192000 frames/s. A mono file feeds both
// channels; any other rate goes through libsoxr at its very-high-quality
// setting, which keeps the pass band flat to 0.01 dB and compensates its own
// delay, so that output frame k is input time k / 192000 s.
class StereoSource {
public:
    static constexpr int blockFrames = 8096;

    StereoSource(InputFile& file, int rate);

    // The next block, at most blockFrames frames; empty once the input and
    // the resampler are exhausted. Valid until the next call.
    std::span<double> Next();
    // Fraction of the input file read so far, 0 … 1 (0 when its length is unknown).
    double Progress() const;

private:
    struct Delete {
        void operator()(soxr_t resampler) const { soxr_delete(resampler); }
    };

    std::size_t Resample();
    std::span<double> ToStereo(double* frames, std::size_t count);

    InputFile& file;
    int channels;
    sf_count_t framesRead = 0;
    std::unique_ptr<soxr, Delete> resampler;
    std::size_t readFrames;            // per read from the file
    std::vector<double> fileFrames;    // as read, the file's channels
    std::size_t pendingOffset = 0;     // frames of fileFrames already resampled
    std::size_t pendingFrames = 0;     // frames of fileFrames still to resample
    bool inputEnded = false;
    std::vector<double> resampled;     // the file's channels at the output rate
    std::vector<double> stereo;
};
