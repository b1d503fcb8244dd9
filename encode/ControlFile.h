// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

#include <stdexcept>
#include <string>

#include "encode/FileDescriptor.h"

// A control channel that cannot be set up; the message says why and where.
class ControlError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One file of the control channel in the file system, a FIFO or a Unix
// socket, from its creation to its removal. An existing entry at the path is
// taken over only when it is of the same kind and nobody serves it any more
// (a FIFO without a reader, a socket that refuses connections: what a
// program that died leaves behind); anything else there — a file, a
// directory, a symbolic link, a channel in use — is refused. The destructor
// removes the entry, unless something else has replaced it since.
class ControlFile {
public:
    enum class Kind { fifo, socket };

    // Clears the way for a new entry of `kind` at `path`; Created then records it.
    ControlFile(std::string path, Kind kind);
    ControlFile(const ControlFile&) = delete;
    ControlFile& operator=(const ControlFile&) = delete;
    ~ControlFile();

    const std::string& Path() const { return path; }
    // Called once the entry exists: sets its permission bits, whatever the
    // umask, and keeps hold of it for the removal.
    void Created(mode_t mode);

private:
    std::string path;
    // The entry made, held open so that its inode cannot be freed and its
    // number given to a file that replaces it.
    FileDescriptor made;
};
