// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The composite stream that every tarnex program produces and every
// measurement expects. Named once here; nothing else writes these numbers.
namespace stream {

// sampleRate: frames per second of the composite, on the sound card and in files.
inline constexpr int sampleRate = 192000;
// blockFrames: frames per block asked of the sound card (and rendered per block offline).
inline constexpr int blockFrames = 8096;
// pilotFrequency: the stereo pilot, Hz; the subcarrier runs at twice its phase.
inline constexpr double pilotFrequency = 19000.0;
// fullScaleKHz: the deviation of a composite sample of ±1.0, kHz.
inline constexpr double fullScaleKHz = 75.0;
// powerReferenceKHz: the peak deviation of the sine whose power is 0 dBr of
// the MPX power, kHz.
inline constexpr double powerReferenceKHz = 19.0;

}
