#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

// A program run by the tests as a user runs it: its own process, standard
// input from /dev/null, standard output and error into files, and the
// termination signals at their default action (whatever the test runner
// inherited), so that Ctrl-C reaches it as it would from a terminal.
class ChildProcess {
public:
    // arguments[0] is the program's path. The two files are created or
    // truncated.
    ChildProcess(const std::vector<std::string>& arguments, const std::filesystem::path& output,
                 const std::filesystem::path& errors);
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // A child still running is killed and reaped.
    ~ChildProcess();

    void Signal(int signal) const;
    bool Running() const;
    // The wait status (WIFEXITED, WTERMSIG …), once the child has ended.
    int Wait();

private:
    pid_t pid = -1;
    int status = 0;
    bool reaped = false;
};
