// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

// The shared secret of --control-secret-file: the file's first line, blanks
// around it dropped, at most 256 bytes. A file that its group or others
// may read, or that is a link, is refused: the secret is worth only what
// its file keeps.
class ControlSecret {
public:
    // ControlError, naming the file, when it cannot be had.
    static ControlSecret Read(const std::string& path);

    const std::string& Text() const { return text; }
    // Whether `given` is the secret, in a time that depends on given's
    // length alone, not on where it first differs.
    bool Matches(std::string_view given) const;

private:
    std::string text;
};
