// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

#include <string>

#include "encode/FileDescriptor.h"

// The directory form of --control: PATH ending in '/', or naming a
// directory, holds the channel's files, PATH/control (the FIFO) and
// PATH/control.sock. The program makes the directory when it is not there,
// open to nobody but its own user beyond the search bit that the files'
// mode needs (0700, 0710 for a group's 0660), and removes it at the end —
// so a stray `echo … > PATH/control` while the program is stopped fails
// ("No such file or directory") instead of leaving a file in the way of
// the next start. A directory that is there already (a service manager's
// runtime directory, or this program's after a crash) is used when it
// belongs to the program's user and nobody else may write to it, and kept.
// Anything else at PATH — a file, a link — is refused.
class ControlDirectory {
public:
    // Whether `given` asks for the directory form.
    static bool Asked(const std::string& given);
    // The FIFO's and the socket's paths for --control `given`.
    static std::string FifoOf(const std::string& given);
    static std::string SocketOf(const std::string& given);

    // Makes or checks the directory; ControlError when it cannot be used.
    // filesMode: the permission bits the channel's files get.
    ControlDirectory(std::string path, mode_t filesMode);
    ControlDirectory(const ControlDirectory&) = delete;
    ControlDirectory& operator=(const ControlDirectory&) = delete;
    // Removes the directory if this object made it, it is empty and the
    // path still names it.
    ~ControlDirectory();

private:
    std::string path;
    FileDescriptor held;
    bool made = false;
};
