// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "encode/AddressRange.h"
#include "encode/ControlCommands.h"
#include "encode/ControlDirectory.h"
#include "encode/ControlFile.h"
#include "encode/ControlSecret.h"
#include "encode/FileDescriptor.h"
#include "encode/Journal.h"
#include "encode/LineBuffer.h"

// The control channel of --control PATH, in two files of mode `mode`
// (in the directory PATH with the directory form, ControlDirectory: the
// FIFO is PATH/control, the socket PATH/control.sock):
//
//   PATH       a FIFO. Any program that can write to it sends commands, one
//              per line (echo "STEREO OFF" > PATH); nothing is answered, each
//              change and each refused line is logged.
//   PATH.sock  a Unix stream socket. Each line sent gets one line back,
//              "OK ..." or "ERROR reason", in order; STATUS answers only
//              here. A blank line is no command and gets no answer.
//
// and of --control-tcp, a TCP listener with the socket's line protocol:
// a connection from outside the allowed ranges is told "ERROR not allowed"
// and closed; with a secret, a connection's first line must be
// "AUTH <secret>", answered "OK", or "ERROR authentication failed" and
// closed, within `partialLine`; TCP clients have `mostClients` slots of
// their own, and when all are taken, the oldest that has been connected for
// `displaceAfter` without authenticating gives up its slot to a newer
// connection (else the newer one is told it is busy). Each refusal is
// logged with the client's address.
//
// Both files are the ones ControlFile made, held by descriptor: whatever
// is put at their paths later is never read. Lines longer than
// `longestLine` bytes (without their end) are refused. Nothing here ever
// blocks, and every line read is carried out:
//   - A FIFO writer's line must end in a newline. When the last writer
//     closes, or when a line has not ended `partialLine` after its first
//     byte, the line begun is dropped and logged, so that the next writer's
//     line is read whole.
//   - Up to `mostClients` socket clients at once; one more is told
//     "ERROR too many control connections" and closed, even when the
//     program is out of descriptors.
//   - A client's answers are held until it takes them; while more than
//     `heldAnswers` bytes wait, nothing more is read from it (at most one
//     read of `readSize` bytes' answers more is held). A client that has
//     closed its sending side still gets all its answers; one that went
//     away has its remaining lines carried out and the answers it missed
//     logged.
//   - A client that sends nothing and takes no answer for `idle`, or whose
//     line has not ended `partialLine` after its first byte, is told why,
//     closed and logged.
// Both files are removed when the channel goes.
class ControlChannel {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::size_t longestLine = 512;
    static constexpr std::size_t mostClients = 16;
    static constexpr std::size_t readSize = 4096;
    static constexpr std::chrono::seconds displaceAfter{1};

    struct Limits {
        std::chrono::milliseconds idle;
        std::chrono::milliseconds partialLine;
        std::size_t heldAnswers;
    };
    // idle: 60 s; partialLine: 10 s; heldAnswers: 64 KiB.
    static const Limits standardLimits;

    // --control-tcp: where to listen, whom to take, and the secret.
    struct Network {
        NetworkAddress address;
        std::vector<AddressRange> allow;
        std::optional<ControlSecret> secret;
    };

    // path: empty for no FIFO and socket; network: none for no TCP.
    ControlChannel(const std::string& path, mode_t mode, ControlCommands& commands, Journal& journal,
                   const Limits& limits = standardLimits, std::optional<Network> network = std::nullopt);
    ControlChannel(const ControlChannel&) = delete;
    ControlChannel& operator=(const ControlChannel&) = delete;

    // The address the TCP listener is bound to (its port chosen by the
    // system when the one asked was 0).
    NetworkAddress TcpAddress() const;

    // The descriptors to wait on, appended to `waits`.
    void AddWaits(std::vector<pollfd>& waits) const;
    // Serves whatever `waits` (as poll left them) says is ready, and closes
    // what has timed out: to be called at every wake-up, ready or not.
    void Serve(const std::vector<pollfd>& waits);

private:
    struct Client {
        FileDescriptor descriptor;
        LineBuffer lines{longestLine};
        std::string answers;          // not yet sent
        Clock::time_point lastMove;   // the last byte in or out
        Clock::time_point lineSince;  // the first byte of the line begun
        bool ended = false;           // it sends no more
        bool away = false;            // it takes no more answers
        std::size_t missed = 0;       // answers it never got
        bool gone = false;
        bool network = false;         // a TCP client
        bool authenticated = true;    // may send commands
        Clock::time_point since;      // when it connected
        std::string from;             // for the log: "control TCP 192.0.2.7:40312"
    };

    bool Reading(const Client& client) const;
    void ReadFifo(Clock::time_point now);
    void DropFifoLine(const char* why);
    void Accept(Clock::time_point now, bool network);
    // Whether a TCP client may be taken, making room if it must; false
    // when it was refused.
    bool Admit(const FileDescriptor& connection, const NetworkAddress& peer, Clock::time_point now);
    void Refuse(FileDescriptor connection, const std::string& from);
    // A TCP client's first line with a secret: the AUTH line's answer.
    std::string Authenticate(Client& client, std::string_view line);
    void ReadClient(Client& client, Clock::time_point now);
    void Flush(Client& client, Clock::time_point now);
    void Close(Client& client, const std::string& why);
    void Expire(Client& client, Clock::time_point now);
    // Carries out one line from either file, logs it, and returns the reply
    // line for a socket (empty for a blank line).
    std::string Handle(std::string_view line, bool tooLong, ControlCommands::Source source, const std::string& from);

    ControlCommands& commands;
    Journal& journal;
    Limits limits;
    std::optional<ControlDirectory> directory;
    std::optional<ControlFile> fifoFile;
    std::optional<ControlFile> socketFile;
    FileDescriptor fifo;
    LineBuffer fifoLines{longestLine};
    Clock::time_point fifoLineSince;
    FileDescriptor listener;
    std::optional<Network> network;
    FileDescriptor tcpListener;
    // Kept free for the one connection over the limit when the program runs
    // out of descriptors: closed to accept it and answer, then taken again.
    FileDescriptor spare;
    bool refusalLogged = false;
    std::vector<Client> clients;
};
