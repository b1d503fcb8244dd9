#pragma once

#include <stdexcept>

#include "encode/LiveSettings.h"

// A command line that does not say what to do; the message names the option.
class LiveUsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// tarnex-encode [options], as docs/man/tarnex-encode.md describes it.
// Options take their value as the next argument or after '='; a repeated
// option keeps its last value; there are no operands.
class LiveCommandLine {
public:
    static LiveSettings Parse(int argc, const char* const* argv);
};
