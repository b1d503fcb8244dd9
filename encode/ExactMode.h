// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/stat.h>

// The umask that makes a new entry's permission bits exactly `mode`, for
// the life of the object.
class ExactMode {
public:
    explicit ExactMode(mode_t mode) : saved(umask(~mode & 0777)) {}
    ExactMode(const ExactMode&) = delete;
    ExactMode& operator=(const ExactMode&) = delete;
    ~ExactMode() { umask(saved); }

private:
    mode_t saved;
};
