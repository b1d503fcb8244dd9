// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cli/UsageError.h"
#include "encode/LiveSettings.h"

// tarnex-encode [options], as docs/man/tarnex-encode.md describes it, read
// as cli::ParseOptions reads options; there are no operands. Throws
// cli::UsageError, whose message names the option.
class LiveCommandLine {
public:
    static LiveSettings Parse(int argc, const char* const* argv);
};
