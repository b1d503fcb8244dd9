// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

// tarnex-encode --send: a running encoder's control channel as a program
// of a playout system uses it. The target is what the encoder was given as
// --control (its socket, PATH.sock or PATH/control.sock, is used) or
// tcp:HOST:PORT for --control-tcp; with a secret file, AUTH goes first.
// Each line is sent, its answer awaited (at most `answerWait`) and printed
// on `out`.
class ControlClient {
public:
    static constexpr std::chrono::seconds answerWait{10};

    // The exit status: 0 when every answer was OK, 1 otherwise. Throws
    // ControlError when the channel cannot be reached, the secret is
    // refused or an answer does not come.
    static int Send(const std::string& target, const std::string& secretFile, const std::vector<std::string>& lines,
                    std::ostream& out);
};
