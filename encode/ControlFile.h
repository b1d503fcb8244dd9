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
// socket, from its creation to its removal. The path is resolved by name as
// few times as can be, never through a symbolic link at its end, and each
// time the entry found is checked against the inode held open: whoever else
// can write to the directory may swap the entry at any moment.
//
// An existing entry at the path is taken over only when it is of the same
// kind, belongs to the program's own user and nobody serves it any more —
// what a program that died leaves behind. A FIFO is served while a program
// holds the lock on it that Make takes (a writer holding it open, even
// read-write, is no server); a socket while it accepts connections.
// Anything else there — another file, a directory, a symbolic link, a
// channel in use — is refused.
//
// The entry is made with its final permission bits (no change of mode by
// name afterwards) and held open from then on; anything found at the path
// then that is not the inode made — a link, a file of another user, a
// second name — is refused. The destructor removes the entry only while the
// path still names that inode.
class ControlFile {
public:
    enum class Kind { fifo, socket };

    // Clears the way for a new entry of `kind` at `path`.
    ControlFile(std::string path, Kind kind);
    ControlFile(const ControlFile&) = delete;
    ControlFile& operator=(const ControlFile&) = delete;
    ~ControlFile();

    const std::string& Path() const { return path; }

    // Makes the FIFO with permission bits `mode` (up to 0777), whatever the
    // umask, and takes its lock.
    void MakeFifo(mode_t mode);
    // Binds `socket` (an AF_UNIX stream socket) to the path, the socket file
    // with permission bits `mode`, whatever the umask.
    void BindSocket(int socket, mode_t mode);

    // The inode made, opened afresh with `flags` (as open takes them)
    // through the descriptor held, whatever the path names by now.
    FileDescriptor Reopen(int flags) const;

private:
    // Takes hold of what the path names just after it was made, and
    // refuses it unless it is the entry of `mode` this program made.
    void Hold(mode_t mode);

    std::string path;
    Kind kind;
    // The entry made, held open so that its inode cannot be freed and its
    // number given to a file that replaces it.
    FileDescriptor made;
    // A FIFO's lock: the sign to a program started later that it is served.
    FileDescriptor lock;
};
