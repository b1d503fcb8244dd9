// SPDX-License-Identifier: GPL-3.0-or-later
#include "encode/ControlChannel.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr std::size_t readSize = 4096;

bool Ready(const std::vector<pollfd>& waits, int descriptor)
{
    return std::any_of(waits.begin(), waits.end(), [&](const pollfd& wait) {
        return wait.fd == descriptor && (wait.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
    });
}

}

ControlChannel::ControlChannel(const std::string& path, mode_t mode, ControlCommands& commands, Journal& journal)
    : commands(commands), journal(journal), fifoFile(path, ControlFile::Kind::fifo),
      socketFile(path + ".sock", ControlFile::Kind::socket)
{
    sockaddr_un address{};
    if (socketFile.Path().size() >= sizeof address.sun_path)
        throw ControlError(socketFile.Path() + ": too long for a socket's name");

    // Created with no access for others; the mode is set once it exists.
    if (mkfifo(path.c_str(), 0600) != 0)
        throw ControlError(path + ": cannot create the FIFO: " + std::strerror(errno));
    fifoFile.Created(mode);
    if (!OpenFifo())
        throw ControlError(path + ": cannot open the FIFO: " + std::strerror(errno));

    listener = FileDescriptor(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!listener.Valid())
        throw ControlError(socketFile.Path() + ": " + std::strerror(errno));
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketFile.Path().c_str(), sizeof address.sun_path - 1);
    const mode_t umask_ = umask(0177);
    const int bound = bind(listener.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    umask(umask_);
    if (bound != 0)
        throw ControlError(socketFile.Path() + ": cannot create the socket: " + std::strerror(errno));
    // Nobody can connect before listen, by which time the mode is set.
    socketFile.Created(mode);
    if (listen(listener.Get(), static_cast<int>(mostClients)) != 0)
        throw ControlError(socketFile.Path() + ": " + std::strerror(errno));
}

bool ControlChannel::OpenFifo()
{
    // Read-only and non-blocking: the open does not wait for a writer, and
    // when the last writer closes, the end of its input marks the end of its
    // last line. The FIFO is then opened afresh for the next writer.
    fifo = FileDescriptor(open(fifoFile.Path().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    return fifo.Valid();
}

void ControlChannel::AddWaits(std::vector<pollfd>& waits) const
{
    // poll passes over a negative descriptor: a FIFO that could not be opened again.
    waits.push_back(pollfd{fifo.Get(), POLLIN, 0});
    waits.push_back(pollfd{listener.Get(), POLLIN, 0});
    for (const Client& client : clients)
        waits.push_back(pollfd{client.descriptor.Get(), POLLIN, 0});
}

void ControlChannel::Serve(const std::vector<pollfd>& waits)
{
    if (fifo.Valid() && Ready(waits, fifo.Get()))
        ReadFifo();
    for (Client& client : clients)
        if (Ready(waits, client.descriptor.Get()))
            ReadClient(client);
    std::erase_if(clients, [](const Client& client) { return client.gone; });
    if (Ready(waits, listener.Get()))
        Accept();
}

void ControlChannel::ReadFifo()
{
    const auto deliver = [this](std::string_view line, bool tooLong) {
        Handle(line, tooLong, ControlCommands::Source::fifo);
    };
    char bytes[readSize];
    const ssize_t count = read(fifo.Get(), bytes, sizeof bytes);
    if (count > 0) {
        fifoLines.Add(std::string_view(bytes, static_cast<std::size_t>(count)), deliver);
        return;
    }
    if (count < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    // Every writer has gone.
    fifoLines.End(deliver);
    if (!OpenFifo())
        journal.Error(fifoFile.Path() + ": cannot open the FIFO again, no more commands from it: " +
                      std::strerror(errno));
}

void ControlChannel::Accept()
{
    Client client{FileDescriptor(accept4(listener.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC))};
    if (!client.descriptor.Valid())
        return;
    if (clients.size() >= mostClients) {
        Answer(client, "ERROR too many control connections");
        return;
    }
    clients.push_back(std::move(client));
}

void ControlChannel::ReadClient(Client& client)
{
    const auto deliver = [&](std::string_view line, bool tooLong) {
        const std::string reply = Handle(line, tooLong, ControlCommands::Source::socket);
        if (!reply.empty())
            Answer(client, reply);
    };
    char bytes[readSize];
    const ssize_t count = recv(client.descriptor.Get(), bytes, sizeof bytes, 0);
    if (count > 0) {
        client.lines.Add(std::string_view(bytes, static_cast<std::size_t>(count)), deliver);
        return;
    }
    if (count < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    client.lines.End(deliver);
    client.gone = true;
}

void ControlChannel::Answer(Client& client, const std::string& text)
{
    if (client.gone)
        return;
    const std::string line = text + "\n";
    const ssize_t sent = send(client.descriptor.Get(), line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent != static_cast<ssize_t>(line.size()))
        client.gone = true;
}

std::string ControlChannel::Handle(std::string_view line, bool tooLong, ControlCommands::Source source)
{
    const char* from = source == ControlCommands::Source::fifo ? "control FIFO" : "control socket";
    if (tooLong) {
        const std::string reason = "line longer than " + std::to_string(longestLine) + " bytes";
        journal.Error(std::string(from) + ": refused '" + ControlCommands::Printable(line, 40) + "': " + reason);
        return "ERROR " + reason;
    }
    const std::optional<ControlCommands::Reply> reply = commands.Execute(line, source);
    if (!reply)
        return {};
    if (!reply->ok) {
        journal.Error(std::string(from) + ": refused '" + ControlCommands::Printable(line) + "': " + reply->text);
        return "ERROR " + reply->text;
    }
    if (reply->changed)
        journal.Event(std::string(from) + ": " + reply->text);
    return "OK " + reply->text;
}
