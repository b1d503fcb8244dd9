// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

// The work done on every audio block: process(in, out, count) reads the
// captured block at in and writes the block to be played at out. Both hold
// count doubles, interleaved by frame (left first), so count is twice the
// number of frames. Called on the audio library's thread; the target must
// not throw. An empty holder means the blocks are left alone.
using ProcessFunction = std::function<void(double*, double*, int)>;
