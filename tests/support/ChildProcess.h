// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

// A program run by the tests as a user runs it: its own process, standard
// input from /dev/null (or a descriptor of the test's), standard output and
// error into files (or output to a descriptor), no other descriptor of the
// test's, and the termination signals
// and SIGPIPE at their default action (whatever the test runner
// inherited), so that Ctrl-C and a closed pipe reach it as they would from
// a shell.
class ChildProcess {
public:
    // arguments[0] is the program's path. The two files are created or
    // truncated.
    ChildProcess(const std::vector<std::string>& arguments, const std::filesystem::path& output,
                 const std::filesystem::path& errors);
    // Standard input and output on the test's descriptors (pipe ends, for
    // instance); the child gets copies, the test keeps its own.
    struct Streams {
        int input;
        int output;
    };
    ChildProcess(const std::vector<std::string>& arguments, Streams streams, const std::filesystem::path& errors);
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // A child still running is killed and reaped.
    ~ChildProcess();

    pid_t Pid() const { return pid; }
    void Signal(int signal) const;
    bool Running() const;
    // The wait status (WIFEXITED, WTERMSIG …), once the child has ended.
    int Wait();

private:
    pid_t pid = -1;
    int status = 0;
    bool reaped = false;
};
