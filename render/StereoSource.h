// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <soxr.h>

#include <limits>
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
// for bit. A mono input feeds both channels; any other rate goes through
// libsoxr at its very-high-quality setting, which keeps the pass band flat
// to 0.01 dB and compensates its own delay, so that output frame k is input
// time k / stream::sampleRate, and gives out what its filter still holds
// once the input ends: a stream of any length keeps its timing and its
// duration. Memory stays bounded: a block of the input at a time, and the
// resampler's state.
//
// Before the resampler, a NaN or an infinity becomes silence, as the
// encoder takes it, so that it costs one sample instead of the resampler's
// whole filter length, and finite magnitudes are limited to
// largestResampledInput.
class StereoSource {
public:
    static constexpr int blockFrames = stream::blockFrames;
    // Far above any level the clipper could tell apart, and far enough
    // below the largest double that no sum in the resampler's filters, over
    // up to 2^40 samples, can overflow.
    static constexpr double largestResampledInput = std::numeric_limits<double>::max() * 0x1p-40;

    StereoSource(InputFile& file, int rate);

    // The next block; empty once the input and the resampler are
    // exhausted. Valid until the next call.
    std::span<double> Next();
    // Fraction of the input file read so far, 0 … 1 (0 when its length is unknown).
    double Progress() const;
    // Input frames read so far.
    sf_count_t FramesRead() const { return framesRead; }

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
    bool drained = true;               // the last call gave out less than it had room for
    bool inputEnded = false;
};
