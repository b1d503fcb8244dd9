// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sndfile.h>

#include <array>

// The header of a WAV written to a stream whose length is not known while
// it is written: the canonical 44 bytes (RIFF, a 16-byte fmt chunk, data)
// with both sizes 0xFFFFFFFF, the mark stream writers use for "unknown";
// readers then take the data to the end of the stream. PCM for the integer
// formats, IEEE float for the float ones, little-endian as WAV is.
//
// info: the rate, the channels and the sample format (SF_FORMAT_PCM_16,
// SF_FORMAT_PCM_24, SF_FORMAT_FLOAT or SF_FORMAT_DOUBLE) of the samples
// that follow.
std::array<unsigned char, 44> WaveStreamHeader(const SF_INFO& info);
