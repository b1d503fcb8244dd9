// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "encode/ControlCommands.h"
#include "encode/ControlFile.h"
#include "encode/FileDescriptor.h"
#include "encode/Journal.h"
#include "encode/LineBuffer.h"

// The control channel of --control PATH, in two files of mode `mode`:
//
//   PATH       a FIFO. Any program that can write to it sends commands, one
//              per line (echo "STEREO OFF" > PATH); nothing is answered, each
//              change and each refused line is logged.
//   PATH.sock  a Unix stream socket. Each line sent gets one line back,
//              "OK ..." or "ERROR reason"; STATUS answers only here.
//
// Lines longer than `longestLine` are refused. Several writers and up to
// `mostClients` socket connections are served at once; nothing here ever
// blocks: a socket client that does not take its replies is dropped. Both
// files are removed when the channel goes.
class ControlChannel {
public:
    static constexpr std::size_t longestLine = 512;
    static constexpr std::size_t mostClients = 16;

    ControlChannel(const std::string& path, mode_t mode, ControlCommands& commands, Journal& journal);
    ControlChannel(const ControlChannel&) = delete;
    ControlChannel& operator=(const ControlChannel&) = delete;

    // The descriptors to wait on, appended to `waits`.
    void AddWaits(std::vector<pollfd>& waits) const;
    // Serves whatever `waits` (as poll left them) says is ready.
    void Serve(const std::vector<pollfd>& waits);

private:
    struct Client {
        FileDescriptor descriptor;
        LineBuffer lines{longestLine};
        bool gone = false;
    };

    bool OpenFifo();
    void ReadFifo();
    void Accept();
    void ReadClient(Client& client);
    void Answer(Client& client, const std::string& text);
    // Carries out one line from either file, logs it, and returns the reply
    // line for a socket (empty for a blank line).
    std::string Handle(std::string_view line, bool tooLong, ControlCommands::Source source);

    ControlCommands& commands;
    Journal& journal;
    ControlFile fifoFile;
    ControlFile socketFile;
    FileDescriptor fifo;
    FileDescriptor listener;
    LineBuffer fifoLines{longestLine};
    std::vector<Client> clients;
};
