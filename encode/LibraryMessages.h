// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <poll.h>

#include <streambuf>
#include <string>
#include <vector>

#include "encode/FileDescriptor.h"
#include "encode/Journal.h"

// What the audio libraries would write to standard error themselves, in
// the journal instead, stamped like the program's own lines and marked
// "audio library: ". RtAudio writes to std::cerr, from threads of its own at
// times (its JACK back end's notice of a server that shut its client down):
// each write goes into a non-blocking pipe, which the main loop reads. The
// ALSA library's own complaints while devices are probed (a missing card,
// the configuration it evaluated) say nothing the program's line does not
// and are silenced, and so is what the libraries say while the program
// looks for its device at the start (Forget). One object at a time: it
// takes over process-wide hooks, and gives std::cerr its buffer back when
// it goes.
class LibraryMessages {
public:
    LibraryMessages();
    LibraryMessages(const LibraryMessages&) = delete;
    LibraryMessages& operator=(const LibraryMessages&) = delete;
    ~LibraryMessages();

    void AddWaits(std::vector<pollfd>& waits) const;
    // Reads what waits and tells it in the journal, a line each, blank lines left out.
    void Tell(Journal& journal);
    // Reads what waits and drops it: the notes of a search through the
    // audio systems, which the program's own line sums up.
    void Forget();

private:
    class PipeBuffer : public std::streambuf {
    protected:
        int_type overflow(int_type c) override;
        std::streamsize xsputn(const char* bytes, std::streamsize count) override;
    };

    FileDescriptor reading;
    FileDescriptor writing;
    PipeBuffer buffer;
    std::streambuf* saved;
    std::string partial;   // a line read in part
};
