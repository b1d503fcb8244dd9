// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdio>
#include <string>

// Catches what the process writes to its standard error stream, file
// descriptor 2, between construction and finish().
class StandardErrorCapture {
public:
    StandardErrorCapture();
    ~StandardErrorCapture();

    StandardErrorCapture(const StandardErrorCapture&) = delete;
    StandardErrorCapture& operator=(const StandardErrorCapture&) = delete;

    // Restores the stream and returns everything written meanwhile.
    std::string finish();

private:
    std::FILE* file = nullptr;
    int saved = -1;
};
