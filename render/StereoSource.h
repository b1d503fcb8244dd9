#pragma once

#include <soxr.h>

#include <memory>
#include <span>
#include <vector>

#include "StreamFormat.h"
#include "render/InputFile.h"

// The input as the encoder's stream delivers it: blocks of the stream's
// size, interleaved stereo frames (left, right) at its rate, only the last
// one shorter. The path gives the same samples for any partition into
// blocks up to the last bits of its sums, which differ with where a block
// ends; in the stream's own blocks the composite equals the live one bit
// for bit. A mono
// file feeds both channels; any other rate goes through libsoxr at its
// very-high-quality setting, which keeps the pass band flat to 0.01 dB and
// compensates its own delay, so that output frame k is input time
// k / stream::sampleRate.
class StereoSource {
public:
    static constexpr int blockFrames = stream::blockFrames;

    StereoSource(InputFile& file, int rate);

    // The next block; empty once the input and the resampler are
    // exhausted. Valid until the next call.
    std::span<double> Next();
    // Fraction of the input file read so far, 0 … 1 (0 when its length is unknown).
    double Progress() const;

private:
    struct Delete {
        void operator()(soxr_t resampler) const { soxr_delete(resampler); }
    };

    // Each fills the block from frame `filled` on and returns the frames it
    // added, 0 at the end.
    std::size_t Read(std::size_t filled);
    std::size_t Resample(std::size_t filled);

    InputFile& file;
    std::size_t channels;
    sf_count_t framesRead = 0;
    std::vector<double> block;         // the file's channels at the output rate
    std::vector<double> stereo;        // the block in stereo, for a mono file
    std::unique_ptr<soxr, Delete> resampler;
    std::size_t readFrames = blockFrames;   // per read from the file into the resampler
    std::vector<double> fileFrames;    // as read, the file's channels and rate
    std::size_t pendingOffset = 0;     // frames of fileFrames already resampled
    std::size_t pendingFrames = 0;     // frames of fileFrames still to resample
    bool inputEnded = false;
};
