// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ChildProcess.h"

// The built tarnex-encode in a process of its own, on the JACK server that
// JACK_DEFAULT_SERVER names when it starts, with a scratch directory for its
// standard output and error and for its control channel:
//
//     EncodeRun run({"--device", "system"}, EncodeRun::controlled);
//     ASSERT_TRUE(run.WaitForLog("on air on", 10s)) << run.Log();
//     EXPECT_EQ(run.Ask({"STEREO OFF"}), std::vector<std::string>{"OK mono"});
//     EXPECT_EQ(run.Stop(SIGTERM), 0);
//
// A program still running when the run goes is killed.
class EncodeRun {
public:
    enum Control { uncontrolled, controlled };
    using Milliseconds = std::chrono::milliseconds;

    // controlled adds --control DIR/control. shell: commands the shell runs
    // before it becomes the program (a trap, a closed descriptor).
    explicit EncodeRun(std::vector<std::string> options, Control control = uncontrolled,
                       const std::string& shell = "");
    EncodeRun(const EncodeRun&) = delete;
    EncodeRun& operator=(const EncodeRun&) = delete;
    ~EncodeRun();

    std::string ControlPath() const { return (dir / "control").string(); }
    std::string Log() const;
    std::string Output() const;
    // Waits until standard error holds `text`; false on timeout.
    bool WaitForLog(std::string_view text, Milliseconds timeout) const;

    // The lines, one connection to the control socket; the reply lines.
    std::vector<std::string> Ask(const std::vector<std::string>& lines) const;
    // Writes the lines into the control FIFO, as echo does.
    void Tell(std::string_view lines) const;

    // The exit status once the program has ended by itself, -1 on timeout.
    int Exit(Milliseconds timeout);
    // Sends the signal and returns the exit status, -1 on timeout (or a
    // death by a signal).
    int Stop(int signal, Milliseconds timeout = Milliseconds(10000));
    bool Running() const { return process->Running(); }
    pid_t Pid() const { return process->Pid(); }

private:
    std::filesystem::path dir;
    std::unique_ptr<ChildProcess> process;
};

// Waits until the JACK server lists a port of the program's stream
// (RtAudio's client), or, with `present` false, none; false on timeout.
bool WaitForStreamPorts(bool present, std::chrono::milliseconds timeout);
