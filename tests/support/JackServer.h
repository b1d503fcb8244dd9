// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <sys/types.h>

// A JACK dummy server of a test's own, at the stream's rate and block size,
// for the cases where a test must start, kill and restart the server under
// the code it checks. While the object exists JACK_DEFAULT_SERVER names this
// server (the suite's own server keeps running untouched); the destructor
// stops the server and restores the variable as it was.
//
//     JackServer server;       // not running yet
//     server.Start();          // returns once clients reach it
//     server.Kill(SIGKILL);    // gone, the way a crash goes
//     server.Start();          // back, under the same name
//
// Every test's own server has one fixed name. JACK registers at most eight
// servers by name and takes back the entry of a killed one only when a
// server of the same name starts again: with names of their own, killed
// servers would fill the registry until no server could start.
//
// Under the thread sanitizer a server must not go away under a running
// RtAudio stream: the JACK client library then hangs for good about one run
// in three here (never in plain or address-sanitizer runs). From JACK's
// shutdown callback RtAudio starts a thread that closes the client, which
// cancels the client's process thread (pthread_cancel); the sanitizer's
// interceptors lengthen every locked stretch of that thread, so the
// cancellation often lands while it holds one of the library's locks, which
// then stays taken: in a hung run the closing thread, and the engine after
// it, wait for a mutex whose owner is the cancelled thread, long gone. Tests
// that stop or kill the server under a stream skip under the thread
// sanitizer (stopUnderStreamHangs); starting one later is fine.
//
// Two test processes must never use JACK at once (client sockets are named
// by client and user only): run such tests under the suite's lock, which
// also keeps two of these servers from meeting.
class JackServer {
public:
#if defined(__SANITIZE_THREAD__)
    static constexpr bool stopUnderStreamHangs = true;
#else
    static constexpr bool stopUnderStreamHangs = false;
#endif

    // Stops a server of this name that a killed test left running, so that
    // none runs until Start.
    JackServer();
    ~JackServer();

    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;

    // Starts jackd and waits until a client can open; throws
    // std::runtime_error, with what jackd wrote, if it ends or does not come
    // up within ten seconds.
    void Start();
    // Sends the signal and waits until the server process has ended.
    void Kill(int signal);
    // Stalls the server (SIGSTOP) and lets it go on (SIGCONT), the way a
    // server held up by the machine stops serving its clients without
    // closing them. The destructor lets a stalled server go on before it
    // stops it.
    void Stall();
    void Resume();
    bool Running() const { return pid_ > 0; }
    const std::string& Name() const { return name_; }

private:
    std::string name_;
    std::filesystem::path log_;   // what jackd writes, kept from its last start
    std::optional<std::string> savedDefault_;
    pid_t pid_ = -1;
};
