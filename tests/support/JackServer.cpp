#include "JackServer.h"

#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <jack/jack.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "StreamFormat.h"

extern char** environ;

namespace {

void Quiet(const char*) {}

bool Reachable(const std::string& name)
{
    jack_status_t status{};
    jack_client_t* client = jack_client_open("tarnex-server-probe",
                                             static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                                             &status, name.c_str());
    if (!client)
        return false;
    jack_client_close(client);
    return true;
}

}  // namespace

JackServer::JackServer(std::string name) : name_(std::move(name))
{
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
    const std::string rate = std::to_string(stream::sampleRate);
    const std::string period = std::to_string(stream::blockFrames);
    const char* argv[] = {"jackd", "--no-realtime", "--name", name_.c_str(), "-d", "dummy", "-r", rate.c_str(),
                          "-p", period.c_str(), "-C", "2", "-P", "2", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd = 0; fd <= 2; ++fd)
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    const int failed = posix_spawnp(&pid_, "jackd", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed) {
        pid_ = -1;
        throw std::runtime_error("JackServer: cannot start jackd");
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!Reachable(name_)) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            throw std::runtime_error("JackServer: jackd '" + name_ + "' ended at start");
        }
        if (std::chrono::steady_clock::now() > deadline) {
            Kill(SIGKILL);
            throw std::runtime_error("JackServer: jackd '" + name_ + "' did not come up");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void JackServer::Kill(int signal)
{
    if (!Running())
        return;
    kill(pid_, signal);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
}
