// SPDX-License-Identifier: GPL-3.0-or-later
#include "render/PipeWriter.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>

#include "cli/StopSignals.h"

// Lets libsndfile write to a descriptor that only runs forward. Send, for libsndfile, and Write,
// for direct callers, both go through Put, so written counts the bytes of both and is the one
// answer to Length, Tell and Seek.
SF_VIRTUAL_IO* PipeWriter::Callbacks()
{
    static SF_VIRTUAL_IO callbacks{&PipeWriter::Length, &PipeWriter::Seek, &PipeWriter::Read, &PipeWriter::Send,
                                   &PipeWriter::Tell};
    return &callbacks;
}

bool PipeWriter::Write(const void* bytes, std::size_t count)
{
    return Put(static_cast<const char*>(bytes), count) == count;
}

// libsndfile writes headerless samples straight on and only asks where it
// stands.
sf_count_t PipeWriter::Length(void* writer)
{
    return static_cast<PipeWriter*>(writer)->written;
}

sf_count_t PipeWriter::Seek(sf_count_t offset, int whence, void* writer)
{
    // The end is where it stands, too.
    const sf_count_t here = static_cast<PipeWriter*>(writer)->written;
    // After 100 bytes, SEEK_SET to 100 and an offset of 0 from the current position or the end
    // succeed; SEEK_SET to 0 gives -1.
    const sf_count_t target = whence == SEEK_SET ? offset : here + offset;
    return target == here ? here : -1;
}

sf_count_t PipeWriter::Read(void*, sf_count_t, void*)
{
    return 0;
}

sf_count_t PipeWriter::Send(const void* bytes, sf_count_t count, void* writer)
{
    return static_cast<sf_count_t>(
        static_cast<PipeWriter*>(writer)->Put(static_cast<const char*>(bytes), static_cast<std::size_t>(count)));
}

sf_count_t PipeWriter::Tell(void* writer)
{
    return static_cast<PipeWriter*>(writer)->written;
}

std::size_t PipeWriter::Put(const char* bytes, std::size_t count)
{
    std::size_t done = 0;
    // A failed write is final: error stays set, and later calls send nothing. A partial write or
    // EAGAIN only goes round again, waiting for room first.
    while (done < count && error == 0) {
        if (!cli::StopSignals::Await(descriptor, POLLOUT))
            break;
        const ssize_t n = write(descriptor, bytes + done, std::min<std::size_t>(count - done, PIPE_BUF));
        if (n >= 0)
            done += static_cast<std::size_t>(n);
        else if (errno != EINTR && errno != EAGAIN)
            error = errno;
    }
    // Counted even when cut short, since these bytes are already out.
    written += static_cast<sf_count_t>(done);
    return done;
}
