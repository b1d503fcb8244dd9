// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sndfile.h>

#include <cstddef>

// An output that cannot seek (a pipe, a FIFO, a socket, a character
// device, a file opened for appending), written by libsndfile through its
// virtual I/O and by Write directly. Each write waits for room through
// cli::StopSignals::Await, so that a signal ends the wait on a reader that
// stopped reading, and goes out in pieces of at most PIPE_BUF bytes, which
// a pipe with room for any takes without blocking. Nothing is buffered:
// what was written has reached the descriptor.
class PipeWriter {
public:
    explicit PipeWriter(int descriptor) : descriptor(descriptor) {}
    PipeWriter(const PipeWriter&) = delete;
    PipeWriter& operator=(const PipeWriter&) = delete;

    // For sf_open_virtual, with this writer as its user data.
    static SF_VIRTUAL_IO* Callbacks();
    // False when not all went out: a signal came, or a write failed (Error()).
    bool Write(const void* bytes, std::size_t count);
    // The errno of a failed write (EPIPE: the reader closed its end), 0
    // while none failed.
    int Error() const { return error; }

private:
    static sf_count_t Length(void* writer);
    static sf_count_t Seek(sf_count_t offset, int whence, void* writer);
    static sf_count_t Read(void* into, sf_count_t bytes, void* writer);
    static sf_count_t Send(const void* bytes, sf_count_t count, void* writer);
    static sf_count_t Tell(void* writer);

    std::size_t Put(const char* bytes, std::size_t count);

    int descriptor;
    sf_count_t written = 0;
    int error = 0;
};
