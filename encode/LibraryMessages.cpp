// SPDX-License-Identifier: GPL-3.0-or-later
#include "encode/LibraryMessages.h"

#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <stdexcept>

namespace {

// The pipe's writing end, for hooks that take no context.
std::atomic<int> messagesPipe{-1};

// One write, never waiting: a message that does not fit is lost, not waited for.
void Send(const char* bytes, std::size_t count)
{
    const int descriptor = messagesPipe.load(std::memory_order_acquire);
    if (descriptor < 0 || count == 0)
        return;
    // Only an interrupted write is repeated; a full pipe gives EAGAIN, which ends the loop and
    // loses the message.
    while (write(descriptor, bytes, count) < 0 && errno == EINTR) {
    }
}

void SilenceAlsa(const char*, int, const char*, int, const char*, ...)
{
}

}

// The buffer has no put area, so single characters arrive here one by one. An end-of-file argument
// carries no character and is answered with success.
LibraryMessages::PipeBuffer::int_type LibraryMessages::PipeBuffer::overflow(int_type c)
{
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return traits_type::not_eof(c);
    const char byte = traits_type::to_char_type(c);
    Send(&byte, 1);
    return c;
}

std::streamsize LibraryMessages::PipeBuffer::xsputn(const char* bytes, std::streamsize count)
{
    Send(bytes, static_cast<std::size_t>(count));
    // The full count is reported even when the message was lost, since a shorter one would put
    // std::cerr into a failed state and stop later output.
    return count;
}

LibraryMessages::LibraryMessages()
{
    int ends[2];
    if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("cannot make a pipe for the audio library's messages: ") +
                                 std::strerror(errno));
    reading = FileDescriptor(ends[0]);
    writing = FileDescriptor(ends[1]);
    // The pipe is published before std::cerr is redirected, so that the first message already
    // finds it.
    messagesPipe.store(writing.Get(), std::memory_order_release);
    saved = std::cerr.rdbuf(&buffer);
    snd_lib_error_set_handler(SilenceAlsa);
}

LibraryMessages::~LibraryMessages()
{
    // std::cerr gets its own buffer back first, while `buffer` and the pipe still exist; the
    // descriptors close after this body, when the members go.
    std::cerr.rdbuf(saved);
    messagesPipe.store(-1, std::memory_order_release);
}

void LibraryMessages::AddWaits(std::vector<pollfd>& waits) const
{
    waits.push_back(pollfd{reading.Get(), POLLIN, 0});
}

void LibraryMessages::Forget()
{
    char bytes[4096];
    // This object holds the writing end open, so an empty pipe makes the non-blocking read fail
    // rather than wait or report an end.
    while (read(reading.Get(), bytes, sizeof bytes) > 0) {
    }
    // Otherwise the start of a forgotten line would be joined to the next message.
    partial.clear();
}

void LibraryMessages::Tell(Journal& journal)
{
    char bytes[4096];
    for (ssize_t count; (count = read(reading.Get(), bytes, sizeof bytes)) > 0;) {
        partial.append(bytes, static_cast<std::size_t>(count));
        std::size_t start = 0;
        // With "a\n\nb" in `partial`, "a" is told, the blank line is passed over because the
        // search stops at its own newline, and "b" stays for the next read.
        for (std::size_t end; (end = partial.find('\n', start)) != std::string::npos; start = end + 1)
            if (partial.find_first_not_of(" \t\r", start) < end)
                journal.Event("audio library: " + partial.substr(start, end - start));
        partial.erase(0, start);
        // A line without its end, longer than any the libraries write, goes out as it is.
        if (partial.size() > Journal::longestLine) {
            journal.Event("audio library: " + partial);
            partial.clear();
        }
    }
}
