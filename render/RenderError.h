// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <stdexcept>

// A render that cannot go on: a file that cannot be read or written, or a
// refusal to touch an existing file. The message is the whole diagnostic,
// without the program's name.
class RenderError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A signal ended a wait on a pipe; cli::StopSignals::Caught says which.
class Interrupted {};

// The reader of the composite closed its end of the pipe.
class ReaderClosed {};
