// SPDX-License-Identifier: GPL-3.0-or-later
#include "JackServer.h"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <jack/jack.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs a JACK server for a test by spawning a script and following the process it becomes. The
// constructor has the script stop a leftover server, then points JACK_DEFAULT_SERVER at its own
// name; Start spawns the script again and probes with throwaway clients until one can open. The
// state shared by the methods is pid_: it is positive while a server process is held and -1
// otherwise, and Stall, Resume and Kill do nothing without one.
extern char** environ;

namespace {

void Quiet(const char*) {}

bool Reachable(const std::string& name)
{
    jack_status_t status{};
    // JackNoStartServer keeps the probe from launching a server itself, which would make the
    // answer true by its own doing.
    jack_client_t* client = jack_client_open("tarnex-server-probe",
                                             static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                                             &status, name.c_str());
    if (!client)
        return false;
    jack_client_close(client);
    return true;
}

// scripts/jack-server with the action and the server's name, standard input
// from /dev/null, standard output and error into the log.
pid_t Script(const char* action, const std::string& name, const std::filesystem::path& log)
{
    const std::vector<const char*> argv{TARNEX_JACK_SERVER_SCRIPT, action, name.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Has to follow the open of descriptor 1, which it copies. Sharing one open file also keeps
    // output and errors from overwriting each other.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int failed =
        posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char**>(argv.data()), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed)
        throw std::runtime_error(std::string("JackServer: cannot run ") + argv[0]);
    return pid;
}

std::string Contents(const std::filesystem::path& path)
{
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace

JackServer::JackServer()
    : name_(TARNEX_OWN_JACK_SERVER), log_(std::filesystem::temp_directory_path() / (name_ + ".log"))
{
    int status = 0;
    waitpid(Script("stop-leftover", name_, log_), &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("JackServer: cannot stop a leftover server '" + name_ + "': " + Contents(log_));
    // Copied because the setenv below may invalidate the pointer. An unset variable leaves the
    // optional empty, which tells the destructor to unset it again.
    if (const char* current = std::getenv("JACK_DEFAULT_SERVER"))
        savedDefault_ = current;
    setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
    setenv("JACK_NO_START_SERVER", "1", 1);
}

JackServer::~JackServer()
{
    if (Running())
        Kill(SIGTERM);
    if (savedDefault_)
        setenv("JACK_DEFAULT_SERVER", savedDefault_->c_str(), 1);
    else
        unsetenv("JACK_DEFAULT_SERVER");
}

void JackServer::Start()
{
    if (Running())
        return;
    // The JACK library reports failed connections through a function that
    // RtAudio points into its own code, which is gone once an encoder
    // library has been unloaded; the waiting below fails to connect a few
    // times, so point it here.
    jack_set_error_function(Quiet);
    jack_set_info_function(Quiet);
    // The script becomes jackd, so the process is the server's.
    pid_ = Script("run", name_, log_);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!Reachable(name_)) {
        int status = 0;
        // WNOHANG gives 0 while the process lives. Once its pid comes back it has been reaped, so
        // pid_ is reset before throwing, or Running would stay true and Kill would signal a pid no
        // longer ours.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            throw std::runtime_error("JackServer: jackd '" + name_ + "' ended at start: " + Contents(log_));
        }
        if (std::chrono::steady_clock::now() > deadline) {
            // Also reaps the process and resets pid_, so a later Start can try again.
            Kill(SIGKILL);
            throw std::runtime_error("JackServer: jackd '" + name_ + "' did not come up: " + Contents(log_));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void JackServer::Stall()
{
    if (Running())
        kill(pid_, SIGSTOP);
}

void JackServer::Resume()
{
    if (Running())
        kill(pid_, SIGCONT);
}

void JackServer::Kill(int signal)
{
    if (!Running())
        return;
    // A stalled process would not act on a signal such as SIGTERM until continued, and the waitpid
    // below would block. For a server that is not stalled this changes nothing.
    kill(pid_, SIGCONT);
    kill(pid_, signal);
    int status = 0;
    // Blocks until the process ends, so the signal has to be one that ends it.
    waitpid(pid_, &status, 0);
    pid_ = -1;
}
