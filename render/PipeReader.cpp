// SPDX-License-Identifier: GPL-3.0-or-later
#include "render/PipeReader.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

#include "cli/StopSignals.h"

// Lets libsndfile read a descriptor that only runs forward. The static callbacks recover the
// reader from the user-data pointer and pass on to Read and SeekTo, which get new bytes through
// Take. Two counters carry the state: position is where libsndfile stands, taken how far the
// descriptor has been drained. position falls below taken only while head still holds all that was
// taken.
SF_VIRTUAL_IO* PipeReader::Callbacks()
{
    static SF_VIRTUAL_IO callbacks{&PipeReader::Length, &PipeReader::Seek, &PipeReader::Read, nullptr,
                                   &PipeReader::Tell};
    return &callbacks;
}

sf_count_t PipeReader::Length(void*)
{
    return std::numeric_limits<sf_count_t>::max();
}

sf_count_t PipeReader::Seek(sf_count_t offset, int whence, void* reader)
{
    auto& self = *static_cast<PipeReader*>(reader);
    // SEEK_END becomes -1, which SeekTo refuses, as the end is not known.
    const sf_count_t target = whence == SEEK_SET ? offset : whence == SEEK_CUR ? self.position + offset : -1;
    return self.SeekTo(target) ? self.position : -1;
}

sf_count_t PipeReader::Read(void* into, sf_count_t bytes, void* reader)
{
    return static_cast<PipeReader*>(reader)->Read(static_cast<char*>(into), bytes);
}

sf_count_t PipeReader::Tell(void* reader)
{
    return static_cast<PipeReader*>(reader)->position;
}

sf_count_t PipeReader::Read(char* into, sf_count_t bytes)
{
    sf_count_t done = 0;
    // Again from the head, where libsndfile went back (so it holds all
    // that was taken).
    if (position < taken) {
        done = std::min(bytes, taken - position);
        std::memcpy(into, head.data() + position, static_cast<std::size_t>(done));
        position += done;
    }
    // While the head is not full, what is taken is kept in it.
    if (done < bytes && taken < headBytes) {
        // With 65000 bytes taken and 1000 asked for, 536 fill the head and the other 464 go
        // straight to the caller; taken is then 66000, past headBytes, and no seek back succeeds
        // any more.
        const sf_count_t more = std::min(bytes - done, headBytes - taken);
        head.resize(static_cast<std::size_t>(taken + more));
        const sf_count_t got = Take(head.data() + taken, more);
        head.resize(static_cast<std::size_t>(taken + got));
        std::memcpy(into + done, head.data() + taken, static_cast<std::size_t>(got));
        taken += got;
        position += got;
        done += got;
        if (got < more)
            return done;
    }
    if (done < bytes) {
        const sf_count_t got = Take(into + done, bytes - done);
        taken += got;
        position += got;
        done += got;
    }
    return done;
}

sf_count_t PipeReader::Take(char* into, sf_count_t bytes)
{
    sf_count_t got = 0;
    while (got < bytes) {
        // A signal leaves error at 0, so a short count alone does not mean a failed read.
        if (!cli::StopSignals::Await(descriptor, POLLIN))
            break;
        const ssize_t n = read(descriptor, into + got, static_cast<std::size_t>(bytes - got));
        if (n > 0) {
            got += n;
        } else if (n == 0) {
            break;
        } else if (errno != EINTR && errno != EAGAIN) {
            error = errno;
            break;
        }
    }
    return got;
}

bool PipeReader::SeekTo(sf_count_t target)
{
    if (target < 0)
        return false;
    // Back only while the head still holds everything taken.
    if (target == taken || (target < taken && taken <= headBytes)) {
        position = target;
        return true;
    }
    // Forward within the head: read on, keeping what comes.
    if (target < taken || target > headBytes)
        return false;
    position = taken;
    // With 12 bytes taken, a target of 44 reads 32 more: this copy is dropped, the head keeps its
    // own. A stream that ends sooner fails the seek.
    std::vector<char> skipped(static_cast<std::size_t>(target - taken));
    return Read(skipped.data(), target - taken) == target - taken;
}
