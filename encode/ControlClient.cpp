// SPDX-License-Identifier: GPL-3.0-or-later
#include "encode/ControlClient.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>

#include "encode/ControlDirectory.h"
#include "encode/ControlFile.h"
#include "encode/ControlSecret.h"
#include "encode/FileDescriptor.h"
#include "encode/NetworkAddress.h"

namespace {

using Clock = std::chrono::steady_clock;
// Talks to a running encoder as its client: opens a stream socket to the target, authenticates
// when there is a secret, then sends the lines one at a time, each only after the answer to the
// one before. Connect picks TCP or a Unix socket by the target's prefix and hands its descriptor
// to a Conversation, which owns it together with the bytes received but not yet used. Failures
// leave as ControlError, while a command's answer other than OK only changes the exit status.
constexpr std::string_view tcpPrefix = "tcp:";

// A connection to the target, or ControlError.
FileDescriptor Connect(const std::string& target)
{
    // The prefix alone decides, so a control path that itself begins with "tcp:" is read as an
    // address.
    if (target.starts_with(tcpPrefix)) {
        const std::optional<NetworkAddress> address = NetworkAddress::Parse(target.substr(tcpPrefix.size()));
        if (!address)
            throw ControlError(target + ": not tcp:HOST:PORT with a numeric host");
        FileDescriptor connection(socket(address->Family(), SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!connection.Valid() ||
            connect(connection.Get(), reinterpret_cast<const sockaddr*>(&address->address), address->length) != 0)
            throw ControlError(target + ": cannot connect: " + std::strerror(errno));
        return connection;
    }
    const std::string path = ControlDirectory::SocketOf(target);
    sockaddr_un address{};
    // sun_path must hold the closing NUL as well, so an equal size is refused too: with Linux's
    // 108 bytes, 107 is the longest path taken.
    if (path.size() >= sizeof address.sun_path)
        throw ControlError(path + ": too long for a socket's name");
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    FileDescriptor connection(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // ENOENT means that nothing is at the path, ECONNREFUSED that a socket file has no listener
    // behind it; both suggest that no encoder is running, hence the hint.
    if (!connection.Valid() ||
        connect(connection.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        throw ControlError(path + ": cannot connect: " + std::strerror(errno) +
                           (errno == ENOENT || errno == ECONNREFUSED ? " (is tarnex-encode running with --control?)"
                                                                      : ""));
    return connection;
}

// One connection's lines in and out.
class Conversation {
public:
    Conversation(std::string target, FileDescriptor connection)
        : target(std::move(target)), connection(std::move(connection))
    {
    }

    // The answer to `line`.
    std::string Ask(const std::string& line)
    {
        const std::string sent = line + "\n";
        // send may take only part of the line, so `at` moves on by what was taken until all is
        // out. With MSG_NOSIGNAL a closed peer gives an error here instead of a SIGPIPE, which
        // would end the program.
        for (std::size_t at = 0; at < sent.size();) {
            const ssize_t count = send(connection.Get(), sent.data() + at, sent.size() - at, MSG_NOSIGNAL);
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                throw ControlError(target + ": the encoder closed the connection");
            at += static_cast<std::size_t>(count);
        }
        return Answer(line);
    }

private:
    std::string Answer(const std::string& line)
    {
        // Fixed once for the whole answer, so that pieces trickling in do not each start a new
        // wait.
        const auto deadline = Clock::now() + ControlClient::answerWait;
        for (;;) {
            // The buffer is searched before the socket is read, as one recv may bring more than
            // one line: from "OK\nERR" this returns "OK" and keeps "ERR" for the next call.
            if (const std::size_t end = received.find('\n'); end != std::string::npos) {
                std::string answer = received.substr(0, end);
                received.erase(0, end + 1);
                return answer;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            pollfd wait{connection.Get(), POLLIN, 0};
            if (left <= 0 || poll(&wait, 1, static_cast<int>(left)) == 0)
                throw ControlError(target + ": no answer to '" + line + "' within " +
                                   std::to_string(ControlClient::answerWait.count()) + " s");
            char bytes[4096];
            const ssize_t count = recv(connection.Get(), bytes, sizeof bytes, 0);
            if (count < 0 && errno == EINTR)
                continue;
            // What had come without a newline is added to the message, as it may say why the
            // connection ended.
            if (count <= 0)
                throw ControlError(target + ": the encoder closed the connection before answering '" + line + "'" +
                                   (received.empty() ? "" : ": " + received));
            received.append(bytes, static_cast<std::size_t>(count));
            if (received.size() > 64 * 1024)
                throw ControlError(target + ": an answer longer than 64 KiB");
        }
    }

    std::string target;
    FileDescriptor connection;
    std::string received;
};

}

int ControlClient::Send(const std::string& target, const std::string& secretFile,
                        const std::vector<std::string>& lines, std::ostream& out)
{
    std::optional<ControlSecret> secret;
    if (!secretFile.empty())
        secret = ControlSecret::Read(secretFile);
    Conversation conversation(target, Connect(target));
    if (secret) {
        const std::string answer = conversation.Ask("AUTH " + secret->Text());
        if (answer != "OK")
            throw ControlError(target + ": the secret was refused: " + answer);
    }
    // One refused line does not stop the rest: every line is still sent and its answer printed,
    // and the refusal shows only in the status returned.
    bool allOk = true;
    for (const std::string& line : lines) {
        const std::string answer = conversation.Ask(line);
        out << answer << '\n';
        allOk = allOk && answer.starts_with("OK");
    }
    out.flush();
    return allOk ? 0 : 1;
}
