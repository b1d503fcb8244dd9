// SPDX-License-Identifier: GPL-3.0-or-later
#include "encode/JournalOutput.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

// Queues pieces in memory and writes them in order without waiting for the reader. Put adds a
// piece and calls Flush, which sends from the front through WriteSome, by the route that Follow
// chose for the kind of file behind `target`. `frontWritten` marks how far the front piece has
// got, so a later Flush resumes in the middle of it. Follow looks again only when a piece enters
// an empty queue, so a piece begun on one file is not continued on another. Drain alone waits,
// with poll and a deadline.
JournalOutput::JournalOutput(int target) : target(target), descriptor(target)
{
    Follow();
}

void JournalOutput::Follow()
{
    struct stat status{};
    // When fstat fails or finds the same file, the present route stays.
    if (fstat(target, &status) != 0 || (status.st_dev == targetDevice && status.st_ino == targetInode))
        return;
    targetDevice = status.st_dev;
    targetInode = status.st_ino;
    // The old reopened descriptor is closed and `target` itself becomes the route, which holds
    // unless the reopening below succeeds.
    reopened = FileDescriptor();
    descriptor = target;
    socket = S_ISSOCK(status.st_mode);
    if (S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode)) {
        const std::string path = "/proc/self/fd/" + std::to_string(target);
        reopened = FileDescriptor(open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (reopened.Valid())
            descriptor = reopened.Get();
    }
}

long JournalOutput::WriteSome(const char* bytes, std::size_t size)
{
    for (;;) {
        const ssize_t written =
            socket ? send(descriptor, bytes, size, MSG_DONTWAIT | MSG_NOSIGNAL) : write(descriptor, bytes, size);
        if (written >= 0)
            return written;
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
}

void JournalOutput::Put(std::string piece, bool counted)
{
    // Pieces are taken whole or not at all: with 65000 bytes queued, one of 536 still fits and one
    // of 537 does not.
    if (queued + piece.size() > mostBytes) {
        if (counted)
            ++dropped;
        return;
    }
    queued += piece.size();
    queue.push_back(std::move(piece));
    if (queue.size() == 1)
        Follow();
    Flush();
}

void JournalOutput::Flush()
{
    // One write per piece, so that a line of another writer to the same
    // standard error does not cut into it while the reader keeps up.
    while (!queue.empty()) {
        const std::string& front = queue.front();
        const long written = WriteSome(front.data() + frontWritten, front.size() - frontWritten);
        if (written == 0)
            return;
        // A reader gone for good takes nothing ever again: what waits is let go.
        frontWritten = written < 0 ? front.size() : frontWritten + static_cast<std::size_t>(written);
        if (frontWritten < front.size())
            return;
        // A piece counts towards the bound at its full size until its last byte is out.
        queued -= front.size();
        queue.pop_front();
        frontWritten = 0;
    }
}

bool JournalOutput::Drain(std::chrono::milliseconds bound)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    Flush();
    while (Waiting()) {
        // Rounded up, so that a remainder of 0.4 ms polls for 1 ms instead of ending the wait
        // early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd wait{descriptor, POLLOUT, 0};
        // An interrupted poll is no failure: the loop flushes and works out the time left again.
        if (poll(&wait, 1, static_cast<int>(left.count())) < 0 && errno != EINTR)
            return false;
        Flush();
    }
    return true;
}
