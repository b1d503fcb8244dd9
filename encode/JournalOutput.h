// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <sys/types.h>
#include <string>

#include "encode/FileDescriptor.h"

// Standard error as the journal writes it: never waiting for its reader.
// Each piece (a line, a redraw of the status line) is queued whole and
// written as far as the reader takes it at once, the rest when the main
// loop sees the descriptor writable again. While the reader is away the
// queue holds at most `mostBytes` bytes; pieces that do not fit are
// dropped and counted.
//
// A pipe, a FIFO or a terminal is opened afresh, non-blocking, through
// /proc/self/fd, so that the flag does not change the descriptor the program
// shares with its parent (a shell on the same terminal would find its input
// non-blocking); a socket (the system journal's) is sent to without
// waiting; a regular file is written as it is, which does not wait for a
// reader. Should the descriptor be pointed elsewhere meanwhile (dup2), the
// next write follows it there.
class JournalOutput {
public:
    static constexpr std::size_t mostBytes = 64 * 1024;

    explicit JournalOutput(int descriptor);
    JournalOutput(const JournalOutput&) = delete;
    JournalOutput& operator=(const JournalOutput&) = delete;

    // Queues the piece unless it does not fit (then counted as dropped when
    // `counted`), and writes what the reader takes now.
    void Put(std::string piece, bool counted);
    // Writes what the reader takes now.
    void Flush();
    // Waits up to `bound` for the reader to take everything queued; whether it did.
    bool Drain(std::chrono::milliseconds bound);

    // The descriptor written to, for the main loop's poll (POLLOUT).
    int Descriptor() const { return descriptor; }
    bool Waiting() const { return !queue.empty(); }
    // The pieces dropped since the last call; the count starts again at 0.
    std::uint64_t TakeDropped() { return std::exchange(dropped, 0); }

private:
    // How the target descriptor is written to, found afresh when the file
    // behind it is another than last time.
    void Follow();
    // Bytes taken by the reader at once, 0 when it takes none now, -1 when it is gone.
    long WriteSome(const char* bytes, std::size_t size);

    int target;
    // The file behind `target` as last found (device, inode), none when unknown.
    dev_t targetDevice = 0;
    ino_t targetInode = 0;
    FileDescriptor reopened;
    int descriptor;
    bool socket = false;
    std::deque<std::string> queue;
    std::size_t queued = 0;
    std::size_t frontWritten = 0;   // of queue.front(), already out
    std::uint64_t dropped = 0;
};
