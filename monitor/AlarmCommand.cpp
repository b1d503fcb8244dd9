// SPDX-License-Identifier: GPL-3.0-or-later
#include "monitor/AlarmCommand.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

// Runs an external program for queued alarms, one at a time, and hands it the details in
// environment variables. Run only queues; Poll does the rest, so it must be called regularly: it
// collects a finished child, kills an overdue one and starts the next. A positive child is the
// process still to be waited for.
extern char** environ;

AlarmCommand::AlarmCommand(std::string path, std::chrono::milliseconds timeLimit)
    : path(std::move(path)), timeLimit(timeLimit)
{
    struct stat file{};
    if (stat(this->path.c_str(), &file) != 0)
        throw std::runtime_error("alarm command " + this->path + ": " + std::strerror(errno));
    // Directories can carry the execute bit too, hence the test for a regular file.
    if (!S_ISREG(file.st_mode) || access(this->path.c_str(), X_OK) != 0)
        throw std::runtime_error("alarm command " + this->path + " is not an executable file");
}

AlarmCommand::~AlarmCommand()
{
    if (child <= 0)
        return;
    // Gives a running command about a second (20 × 50 ms) to end by itself; alarms still queued
    // are not started.
    for (int i = 0; i < 20; ++i) {
        if (waitpid(child, nullptr, WNOHANG) == child)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(-child, SIGKILL);
    waitpid(child, nullptr, 0);
}

bool AlarmCommand::Run(Alarm alarm)
{
    // A full queue refuses the new alarm and keeps the older ones.
    if (queue.size() >= queueLength)
        return false;
    queue.push_back(std::move(alarm));
    return true;
}

std::string AlarmCommand::Poll()
{
    std::string said;
    if (child > 0) {
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) {
            child = -1;
            if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
                said = "alarm command exited with status " + std::to_string(WEXITSTATUS(status));
            else if (WIFSIGNALED(status))
                said = "alarm command ended by signal " + std::to_string(WTERMSIG(status));
        } else if (std::chrono::steady_clock::now() - started > timeLimit) {
            // The negative pid addresses the process group that Start sets up, so programs the
            // command has started end with it. The waitpid after it leaves no zombie.
            kill(-child, SIGKILL);
            waitpid(child, nullptr, 0);
            child = -1;
            said = "alarm command killed after " + std::to_string(timeLimit.count()) + " ms";
        }
    }
    if (child <= 0 && !queue.empty()) {
        if (!Start(queue.front()))
            said = "cannot start the alarm command for " + queue.front().name + ": " + std::strerror(errno);
        // Removed even when the start failed, so one alarm is tried once and cannot hold up those
        // behind it.
        queue.pop_front();
    }
    return said;
}

bool AlarmCommand::Start(const Alarm& alarm)
{
    // Everything the child needs is made before fork: after it, in a
    // process with other threads, only async-signal-safe calls are safe.
    std::vector<std::string> variables;
    // Inherited variables with this prefix are left out, or the command could find a stale value
    // beside the new one.
    for (char** entry = environ; *entry; ++entry)
        if (std::strncmp(*entry, "TARNEX_ALARM", 12) != 0)
            variables.emplace_back(*entry);
    variables.push_back("TARNEX_ALARM=" + alarm.name);
    variables.push_back(std::string("TARNEX_ALARM_STATE=") + (alarm.raised ? "raised" : "cleared"));
    variables.push_back("TARNEX_ALARM_REASON=" + alarm.reason);
    variables.push_back("TARNEX_ALARM_SOURCE=" + alarm.source);
    variables.push_back("TARNEX_ALARM_TIME=" + alarm.time);
    // These pointers lead into the strings of variables, which must not grow or change from here
    // on.
    std::vector<char*> environment;
    for (std::string& variable : variables)
        environment.push_back(variable.data());
    environment.push_back(nullptr);
    char* const argv[] = {path.data(), nullptr};

    const int nothing = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (nothing < 0)
        return false;
    sigset_t none;
    sigemptyset(&none);
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        dup2(nothing, 0);
        dup2(nothing, 1);
        dup2(nothing, 2);
        // Keeps the monitor's open files and sockets out of the command.
        close_range(3, ~0U, 0);
        // The monitor blocks its stop signals; the command must not inherit that.
        for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
            ::signal(signal, SIG_DFL);
        // Unblocked only after the handlers are back at their defaults, so a signal already
        // waiting cannot run a handler of the monitor in the child.
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execve(argv[0], argv, environment.data());
        // Reached only if execve fails; Poll then reports status 127. _exit skips the exit
        // handlers and buffers copied from the monitor.
        _exit(127);
    }
    // close may overwrite errno, which Poll puts into its message.
    const int forkError = errno;
    close(nothing);
    if (pid < 0) {
        errno = forkError;
        return false;
    }
    // Also from here, so that a kill of the group finds it at once.
    setpgid(pid, pid);
    child = pid;
    started = std::chrono::steady_clock::now();
    return true;
}
