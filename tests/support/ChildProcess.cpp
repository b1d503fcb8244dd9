// SPDX-License-Identifier: GPL-3.0-or-later
#include "ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <stdexcept>

// Starts a program through posix_spawn and keeps track of its process until it has been reaped.
// Both constructors give Spawn a callback that queues the actions for descriptors 0 to 2, and
// Spawn adds what they share: closing the higher descriptors and resetting the signal state. From
// then on Wait collects the exit status once and remembers it, Running looks without collecting,
// and the destructor kills and reaps a child that nobody waited for.
extern char** environ;

namespace {

// Starts arguments with the standard descriptors that open sets up.
pid_t Spawn(const std::vector<std::string>& arguments,
            const std::function<void(posix_spawn_file_actions_t&)>& open)
{
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    // The child carries out file actions in the order they were queued, so a dup2 from the
    // callback still finds its source open before everything from 3 up is closed.
    open(files);
    // Nothing else of the test's: a child that outlives a killed test must
    // not hold the test run's lock or a JACK client's sockets.
    posix_spawn_file_actions_addclosefrom_np(&files, 3);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t standard, none;
    sigemptyset(&standard);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGXFSZ, SIGPIPE})
        sigaddset(&standard, signal);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &standard);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t pid = -1;
    // posix_spawn returns the error number instead of setting errno, so the message is built from
    // the return value.
    const int error = posix_spawn(&pid, argv[0], &files, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&files);
    if (error != 0)
        throw std::runtime_error(arguments[0] + ": " + std::strerror(error));
    return pid;
}

}

ChildProcess::ChildProcess(const std::vector<std::string>& arguments, const std::filesystem::path& output,
                           const std::filesystem::path& errors)
{
    pid = Spawn(arguments, [&](posix_spawn_file_actions_t& files) {
        posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&files, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&files, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    });
}

ChildProcess::ChildProcess(const std::vector<std::string>& arguments, Streams streams,
                           const std::filesystem::path& errors)
{
    pid = Spawn(arguments, [&](posix_spawn_file_actions_t& files) {
        posix_spawn_file_actions_adddup2(&files, streams.input, 0);
        posix_spawn_file_actions_adddup2(&files, streams.output, 1);
        posix_spawn_file_actions_addopen(&files, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    });
}

ChildProcess::~ChildProcess()
{
    if (!reaped) {
        kill(pid, SIGKILL);
        Wait();
    }
}

void ChildProcess::Signal(int signal) const
{
    kill(pid, signal);
}

bool ChildProcess::Running() const
{
    if (reaped)
        return false;
    siginfo_t info{};
    // WNOWAIT leaves an ended child unreaped, so a later Wait still gets its status. With WNOHANG
    // a child that has not ended leaves si_pid at the zero set above.
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return false;
    return info.si_pid == 0;
}

int ChildProcess::Wait()
{
    if (!reaped) {
        // A signal handled by the test can interrupt the wait, which is then simply repeated.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        reaped = true;
    }
    return status;
}
