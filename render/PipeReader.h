// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sndfile.h>

#include <vector>

// An input that cannot seek (a pipe, a FIFO, a socket, a character device)
// as libsndfile reads it through its virtual I/O. A read waits for data
// through cli::StopSignals::Await, so that a signal ends any wait, and fills
// the request unless the stream ends, fails or a signal comes. The length
// is unknown (given as the largest count), so libsndfile takes a header at
// its word.
//
// libsndfile looks at the first bytes to tell the format and then goes
// back over them, and skips chunks of a header: the first headBytes of the
// stream are kept, and until the stream has passed them any position
// within them can be sought, forward by reading on. Any other seek fails,
// as on a pipe, and libsndfile goes on from where it is (past a data chunk
// it would like to skip, for instance). So the memory held stays bounded
// however long the stream.
class PipeReader {
public:
    static constexpr sf_count_t headBytes = 64 * 1024;

    explicit PipeReader(int descriptor) : descriptor(descriptor) {}
    PipeReader(const PipeReader&) = delete;
    PipeReader& operator=(const PipeReader&) = delete;

    // For sf_open_virtual, with this reader as its user data.
    static SF_VIRTUAL_IO* Callbacks();
    // The errno of a failed read, 0 while none failed.
    int Error() const { return error; }
    // Bytes taken from the descriptor so far: at the end, the stream's length.
    sf_count_t Taken() const { return taken; }

private:
    static sf_count_t Length(void* reader);
    static sf_count_t Seek(sf_count_t offset, int whence, void* reader);
    static sf_count_t Read(void* into, sf_count_t bytes, void* reader);
    static sf_count_t Tell(void* reader);

    sf_count_t Read(char* into, sf_count_t bytes);
    // Reads from the descriptor until bytes came, the stream ended, a read
    // failed or a signal was caught; returns what came.
    sf_count_t Take(char* into, sf_count_t bytes);
    bool SeekTo(sf_count_t target);

    int descriptor;
    std::vector<char> head;    // the first bytes taken, up to headBytes
    sf_count_t position = 0;   // where libsndfile reads next
    sf_count_t taken = 0;      // bytes taken from the descriptor
    int error = 0;
};
