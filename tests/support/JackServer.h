#pragma once

#include <chrono>
#include <optional>
#include <string>

#include <sys/types.h>

// A JACK dummy server of a test's own, at the stream's rate and block size,
// for the cases where a test must start, kill and restart the server under
// the code it checks. While the object exists JACK_DEFAULT_SERVER names this
// server (the suite's own server keeps running untouched); the destructor
// stops the server and restores the variable as it was.
//
//     JackServer server("tarnex-sound-lost");  // not running yet
//     server.Start();                           // returns once clients reach it
//     server.Kill(SIGKILL);                     // gone, the way a crash goes
//     server.Start();                           // back, under the same name
//
// Two test processes must never use JACK at once (client sockets are named
// by client and user only): run such tests under the suite's lock.
class JackServer {
public:
    explicit JackServer(std::string name);
    ~JackServer();

    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;

    // Starts jackd and waits until a client can open; throws
    // std::runtime_error if it does not come up within ten seconds.
    void Start();
    // Sends the signal and waits until the server process has ended.
    void Kill(int signal);
    bool Running() const { return pid_ > 0; }
    const std::string& Name() const { return name_; }

private:
    std::string name_;
    std::optional<std::string> savedDefault_;
    pid_t pid_ = -1;
};
