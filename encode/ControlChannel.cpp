// SPDX-License-Identifier: GPL-3.0-or-later
#include "encode/ControlChannel.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "encode/SettingWords.h"

namespace {

// Takes command lines from a FIFO, from Unix socket clients and from TCP clients, runs them and
// sends the socket clients their answers. In each round the caller collects descriptors with
// AddWaits, polls, and passes the results to Serve, which reads the FIFO, then flushes, reads and
// expires the clients, and accepts new connections last. Complete lines go through Handle to the
// commands object, and answers queue in the client until Flush can send them. Close just marks a
// client as gone; Serve erases it later, so references to clients hold while the list is being
// walked.
constexpr short hangUp = POLLHUP | POLLERR;

// Looks results up by descriptor, so the caller may mix waits of its own into the same list. A
// descriptor that was not polled has no events.
short Events(const std::vector<pollfd>& waits, int descriptor)
{
    const auto found =
        std::find_if(waits.begin(), waits.end(), [&](const pollfd& wait) { return wait.fd == descriptor; });
    return found == waits.end() ? 0 : found->revents;
}

// Whole seconds are shown as such: 60000 ms gives "60 s", 1500 ms gives "1500 ms".
std::string Seconds(std::chrono::milliseconds span)
{
    const auto count = span.count();
    return count % 1000 == 0 ? std::to_string(count / 1000) + " s" : std::to_string(count) + " ms";
}

// A descriptor held in reserve. Accept gives it up when the process has run out of descriptors, to
// have room for one connection that it can then refuse.
FileDescriptor Spare()
{
    return FileDescriptor(open("/dev/null", O_RDONLY | O_CLOEXEC));
}

}

const ControlChannel::Limits ControlChannel::standardLimits{std::chrono::seconds(60), std::chrono::seconds(10),
                                                            64 * 1024};

namespace {

// Built in place inside the optional. As a member initialiser it runs before the constructor body
// makes the FIFO and the socket.
std::optional<ControlDirectory> DirectoryOf(const std::string& path, mode_t mode)
{
    if (path.empty() || !ControlDirectory::Asked(path))
        return std::nullopt;
    return std::optional<ControlDirectory>(std::in_place, path, mode);
}

}

// Either half may be left out: an empty path gives no FIFO and no Unix socket, no network gives no
// TCP listener, and the descriptors concerned then stay invalid, which Serve checks for. A failed
// step throws ControlError.
ControlChannel::ControlChannel(const std::string& path, mode_t mode, ControlCommands& commands, Journal& journal,
                               const Limits& limits, std::optional<Network> network_)
    : commands(commands), journal(journal), limits(limits), directory(DirectoryOf(path, mode)),
      network(std::move(network_)), spare(Spare())
{
    if (!path.empty()) {
        fifoFile.emplace(ControlDirectory::FifoOf(path), ControlFile::Kind::fifo);
        socketFile.emplace(ControlDirectory::SocketOf(path), ControlFile::Kind::socket);
        fifoFile->MakeFifo(mode);
        // Read-only and non-blocking: the open does not wait for a writer,
        // and the end of input says that the last writer has closed.
        fifo = fifoFile->Reopen(O_RDONLY | O_NONBLOCK);
        if (!fifo.Valid())
            throw ControlError(fifoFile->Path() + ": cannot open the FIFO: " + std::strerror(errno));

        listener = FileDescriptor(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (!listener.Valid())
            throw ControlError(socketFile->Path() + ": " + std::strerror(errno));
        socketFile->BindSocket(listener.Get(), mode);
        if (listen(listener.Get(), static_cast<int>(mostClients)) != 0)
            throw ControlError(socketFile->Path() + ": " + std::strerror(errno));
    }
    if (network) {
        // A crowd of connections waits in the system's queue, not in its
        // SYN retries, so that it is sorted out here in one go.
        constexpr int tcpBacklog = 256;
        const std::string where = "--control-tcp " + network->address.Shown();
        tcpListener = FileDescriptor(socket(network->address.Family(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        const int on = 1;
        // The chain stops at the first call that fails, so errno still belongs to that call when
        // the message is made. SO_REUSEADDR lets a restart bind while connections of the previous
        // run linger in TIME_WAIT.
        if (!tcpListener.Valid() || setsockopt(tcpListener.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
            bind(tcpListener.Get(), reinterpret_cast<const sockaddr*>(&network->address.address),
                 network->address.length) != 0 ||
            listen(tcpListener.Get(), tcpBacklog) != 0)
            throw ControlError(where + ": " + std::strerror(errno));
    }
}

// Asks the system rather than returning the requested address: after a bind to port 0 this has the
// port actually given.
NetworkAddress ControlChannel::TcpAddress() const
{
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    getsockname(tcpListener.Get(), reinterpret_cast<sockaddr*>(&bound), &length);
    return NetworkAddress::Of(bound, length);
}

// Holds back a client that sends commands but does not take its answers: once heldAnswers bytes
// are queued it is not read until Flush has brought the queue below that, which bounds the queue's
// growth.
bool ControlChannel::Reading(const Client& client) const
{
    return !client.ended && client.answers.size() < limits.heldAnswers;
}

void ControlChannel::AddWaits(std::vector<pollfd>& waits) const
{
    // poll passes over a negative descriptor: a FIFO that could not be opened again.
    waits.push_back(pollfd{fifo.Get(), POLLIN, 0});
    waits.push_back(pollfd{listener.Get(), POLLIN, 0});
    waits.push_back(pollfd{tcpListener.Get(), POLLIN, 0});
    for (const Client& client : clients) {
        // POLLOUT is asked for only while answers wait. An idle socket is nearly always writable
        // and would end every poll at once.
        const short events =
            static_cast<short>((Reading(client) ? POLLIN : 0) | (client.answers.empty() ? 0 : POLLOUT));
        waits.push_back(pollfd{client.descriptor.Get(), events, 0});
    }
}

void ControlChannel::Serve(const std::vector<pollfd>& waits)
{
    const Clock::time_point now = Clock::now();
    // The hang-up bits count as well: when the last writer closes, poll may report POLLHUP without
    // POLLIN, and it takes a read to notice the end and reopen the FIFO.
    if (fifo.Valid() && (Events(waits, fifo.Get()) & (POLLIN | hangUp)) != 0)
        ReadFifo(now);
    if (fifoLines.Partial() && now - fifoLineSince > limits.partialLine)
        DropFifoLine(("it had not ended " + Seconds(limits.partialLine) + " after it began").c_str());

    for (Client& client : clients) {
        const short events = Events(waits, client.descriptor.Get());
        // Flushing comes before reading because it can bring a held client back under its limit,
        // so that it is read in this same round. Each step may close the client, hence the checks
        // of gone that follow.
        if (!client.answers.empty() && (events & (POLLOUT | hangUp)) != 0)
            Flush(client, now);
        if (!client.gone && Reading(client) && (events & (POLLIN | hangUp)) != 0)
            ReadClient(client, now);
        if (!client.gone)
            Expire(client, now);
    }
    std::erase_if(clients, [](const Client& client) { return client.gone; });
    if (clients.size() < mostClients)
        refusalLogged = false;
    // New connections come after the erase, so that the places of clients that have just gone are
    // free. They were not in this poll and are first served in the next round.
    if (listener.Valid() && (Events(waits, listener.Get()) & POLLIN) != 0)
        Accept(now, false);
    if (tcpListener.Valid() && (Events(waits, tcpListener.Get()) & POLLIN) != 0)
        Accept(now, true);
}

// Reads at most readSize bytes per call; what is left keeps the FIFO readable for the next poll.
// The answers from Handle are discarded here, as a FIFO has no way back, so the journal is where a
// refusal shows.
void ControlChannel::ReadFifo(Clock::time_point now)
{
    char bytes[readSize];
    const ssize_t count = read(fifo.Get(), bytes, sizeof bytes);
    if (count > 0) {
        bool ended = false;
        const bool begun = fifoLines.Partial();
        fifoLines.Add(std::string_view(bytes, static_cast<std::size_t>(count)),
                      [this, &ended](std::string_view line, bool tooLong) {
                          ended = true;
                          Handle(line, tooLong, ControlCommands::Source::fifo, "control FIFO");
                      });
        // The clock starts when a new line begins: either a line ended in this read and a rest
        // remains, or nothing was pending before. After "ab", a following "c" keeps the old time,
        // while "d\nef" starts it again for "ef". A writer therefore cannot stretch the limit by
        // sending byte after byte.
        if (fifoLines.Partial() && (ended || !begun))
            fifoLineSince = now;
        return;
    }
    if (count < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    // Every writer has gone. The same FIFO is opened afresh for the next
    // one, through the descriptor held: a new descriptor waits for a new
    // writer instead of reporting this end again and again.
    DropFifoLine("its writer closed the FIFO before the end of the line");
    fifo = fifoFile->Reopen(O_RDONLY | O_NONBLOCK);
    if (!fifo.Valid())
        journal.Error(fifoFile->Path() + ": cannot open the FIFO again, no more commands from it: " +
                      std::strerror(errno));
}

// The unfinished line is given up without being executed, since its end is unknown. With nothing
// pending, nothing is logged.
void ControlChannel::DropFifoLine(const char* why)
{
    const std::string line = fifoLines.Abandon();
    if (!line.empty())
        journal.Error("control FIFO: dropped '" + ControlCommands::Printable(line) + "': " + why);
}

void ControlChannel::Accept(Clock::time_point now, bool fromNetwork)
{
    const int from = fromNetwork ? tcpListener.Get() : listener.Get();
    const std::string kind = fromNetwork ? "control TCP" : "control socket";
    // Tries again if the reserve could not be reopened after its last use.
    if (!spare.Valid())
        spare = Spare();
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    const auto take = [&] {
        // accept4 overwrites the length with the size of the peer's address, so it is set afresh
        // for the second attempt.
        length = sizeof peer;
        return FileDescriptor(
            accept4(from, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC));
    };
    FileDescriptor connection = take();
    if (!connection.Valid()) {
        // Other failures, such as EAGAIN when the peer has already left, need no action; the next
        // poll reports whatever still waits.
        if (errno != EMFILE && errno != ENFILE)
            return;
        // Left waiting, the connection would wake every poll at once.
        spare = FileDescriptor();
        // The slot freed by the spare goes to this connection. Refuse takes it over and closes it,
        // which makes room to open the spare again.
        connection = take();
        if (connection.Valid())
            Refuse(std::move(connection), kind);
        spare = Spare();
        return;
    }
    Client client;
    client.lastMove = now;
    client.since = now;
    client.from = kind;
    if (fromNetwork) {
        const NetworkAddress address = NetworkAddress::Of(peer, length);
        // Admit has already told the peer why; returning drops the local descriptor and with it
        // the connection.
        if (!Admit(connection, address, now))
            return;
        client.network = true;
        // Without a configured secret a network client may give commands from its first line.
        client.authenticated = !network->secret;
        client.from = kind + " " + address.Shown();
    } else if (std::ranges::count_if(clients, [](const Client& c) { return !c.gone && !c.network; }) >=
               static_cast<std::ptrdiff_t>(mostClients)) {
        Refuse(std::move(connection), kind);
        return;
    }
    client.descriptor = std::move(connection);
    clients.push_back(std::move(client));
}

// Decides whether a TCP connection may stay: first the allow list, then a free place, then a place
// won by closing a client that has not authenticated. The messages are sent with MSG_DONTWAIT, so
// a slow peer cannot stall the loop, and with MSG_NOSIGNAL, so a closed one does not raise
// SIGPIPE.
bool ControlChannel::Admit(const FileDescriptor& connection, const NetworkAddress& peer, Clock::time_point now)
{
    const auto tell = [&](std::string_view line) {
        send(connection.Get(), line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    };
    if (std::ranges::none_of(network->allow, [&](const AddressRange& range) { return range.Contains(peer); })) {
        tell("ERROR not allowed\n");
        journal.Error("control TCP: refused a connection from " + peer.Shown() + ": not in --control-allow");
        return false;
    }
    // The pointers hold because nothing is added to or erased from clients before Admit returns.
    // Clients marked as gone are passed over, since one displaced earlier stays in the list until
    // Serve's next erase.
    std::vector<Client*> taken;
    for (Client& c : clients)
        if (!c.gone && c.network)
            taken.push_back(&c);
    if (taken.size() < mostClients)
        return true;
    // A connection that has had its time to show the secret and has not
    // gives way to a newer one: a crowd of them cannot keep the station out.
    Client* oldest = nullptr;
    // Picks the longest connected of those past displaceAfter. Authenticated clients are not
    // displaced, so without a secret a full table refuses the newcomer.
    for (Client* c : taken)
        if (!c->authenticated && now - c->since >= displaceAfter && (!oldest || c->since < oldest->since))
            oldest = c;
    if (!oldest) {
        tell("ERROR too many control connections\n");
        if (!refusalLogged)
            journal.Error("control TCP: refused a connection from " + peer.Shown() + ", " +
                          std::to_string(taken.size()) +
                          " clients connected; no more refusals logged until one leaves");
        refusalLogged = true;
        return false;
    }
    const std::string line = "ERROR too many control connections; closed\n";
    send(oldest->descriptor.Get(), line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    // Emptied before Close, which would otherwise report these answers as missed, and so that the
    // next Serve has nothing to flush to a client already told it is closed.
    oldest->answers.clear();
    Close(*oldest, "made way for a newer connection before it authenticated");
    return true;
}

void ControlChannel::Refuse(FileDescriptor connection, const std::string& from)
{
    static constexpr std::string_view busy = "ERROR too many control connections\n";
    send(connection.Get(), busy.data(), busy.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (!refusalLogged)
        journal.Error(from + ": a connection refused, " + std::to_string(clients.size()) +
                      " clients connected; no more refusals logged until one leaves");
    refusalLogged = true;
}

std::string ControlChannel::Authenticate(Client& client, std::string_view line)
{
    constexpr std::string_view word = "AUTH ";
    const bool shown = line.size() >= word.size() && SettingWords::Same(line.substr(0, word.size()), word);
    std::string_view given = shown ? line.substr(word.size()) : std::string_view{};
    // For a text of blanks alone the search gives npos, and substr would throw beyond the end; min
    // turns that into an empty rest. In the next line npos + 1 wraps to 0, again empty. "AUTH
    // key " yields "key".
    given = given.substr(std::min(given.find_first_not_of(" \t"), given.size()));
    given = given.substr(0, given.find_last_not_of(" \t") + 1);
    if (shown && network->secret->Matches(given)) {
        client.authenticated = true;
        return "OK";
    }
    // Nothing more is read from it; it is closed once told.
    client.ended = true;
    journal.Error(client.from + ": " + (shown ? "wrong secret" : "first line not AUTH") + "; closed");
    return "ERROR authentication failed";
}

// Reads one portion, runs each complete line through deliver and flushes at once, so that an
// answer need not wait for another poll.
void ControlChannel::ReadClient(Client& client, Clock::time_point now)
{
    bool ended = false;
    const auto deliver = [&](std::string_view line, bool tooLong) {
        ended = true;
        // After a failed AUTH the lines that came with it are not read.
        if (!client.authenticated && client.ended)
            return;
        const std::string reply = client.authenticated
                                      ? Handle(line, tooLong, ControlCommands::Source::socket, client.from)
                                      : Authenticate(client, line);
        if (reply.empty())
            return;
        // The client no longer takes answers, but its commands are still carried out; the answers
        // are counted for the report in Close.
        if (client.away)
            ++client.missed;
        else
            client.answers.append(reply).push_back('\n');
    };
    char bytes[readSize];
    const ssize_t count = recv(client.descriptor.Get(), bytes, sizeof bytes, 0);
    if (count > 0) {
        client.lastMove = now;
        const bool begun = client.lines.Partial();
        client.lines.Add(std::string_view(bytes, static_cast<std::size_t>(count)), deliver);
        if (client.lines.Partial() && (ended || !begun))
            client.lineSince = now;
    } else if (count < 0 && (errno == EAGAIN || errno == EINTR)) {
        return;
    } else {
        // End gets the same callback, so a last line without a newline can still be carried out,
        // unlike one cut short on the FIFO.
        if (!client.ended)
            client.lines.End(deliver);
        client.ended = true;
    }
    Flush(client, now);
}

void ControlChannel::Flush(Client& client, Clock::time_point now)
{
    // Noted before sending, because the sends below may lift the hold.
    const bool held = !Reading(client);
    while (!client.answers.empty()) {
        const ssize_t sent =
            send(client.descriptor.Get(), client.answers.data(), client.answers.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            client.answers.erase(0, static_cast<std::size_t>(sent));
            client.lastMove = now;
            continue;
        }
        if (sent < 0 && (errno == EAGAIN || errno == EINTR))
            break;
        // Gone away; what it sent before is still read and carried out.
        client.away = true;
        // Queued answers end in a newline, so one that was sent in part still counts as missed.
        client.missed += static_cast<std::size_t>(std::count(client.answers.begin(), client.answers.end(), '\n'));
        client.answers.clear();
    }
    // A line cut by the pause began, as far as the client can tell, now.
    if (held && Reading(client) && client.lines.Partial())
        client.lineSince = now;
    // An ended client stays until its last answers are out, or until Expire finds it idle for too
    // long.
    if (client.ended && client.answers.empty())
        Close(client, "");
}

// Applies the first limit that is exceeded. The time to authenticate runs from the connection, so
// sending more does not extend it. The line limit rests while the client is held, as the missing
// end may be waiting unread. The idle limit runs from the last bytes moved in either direction.
void ControlChannel::Expire(Client& client, Clock::time_point now)
{
    std::string why;
    if (!client.authenticated && !client.ended && now - client.since > limits.partialLine)
        why = "not authenticated " + Seconds(limits.partialLine) + " after it connected";
    else if (Reading(client) && client.lines.Partial() && now - client.lineSince > limits.partialLine)
        why = "line not ended " + Seconds(limits.partialLine) + " after it began";
    else if (now - client.lastMove > limits.idle)
        why = "idle for " + Seconds(limits.idle);
    else
        return;
    // A client that has gone away would not get the message.
    if (!client.away) {
        const std::string line = "ERROR " + why + "; closed\n";
        send(client.descriptor.Get(), line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    Close(client, why);
}

// An empty reason stands for an ordinary end, which is logged only if answers were left over: one
// gives "a client left before taking 1 answer". The descriptor is released when Serve erases the
// client.
void ControlChannel::Close(Client& client, const std::string& why)
{
    std::string report;
    if (!why.empty())
        report = "closed a connection: " + why;
    // Adds the answers still queued to those counted earlier. Flush empties the queue when it
    // counts, so none is counted twice.
    const std::size_t missed =
        client.missed + static_cast<std::size_t>(std::count(client.answers.begin(), client.answers.end(), '\n'));
    if (missed > 0)
        report += (report.empty() ? "" : "; ") + std::string("a client left before taking ") + std::to_string(missed) +
                  (missed == 1 ? " answer" : " answers");
    if (!report.empty())
        journal.Error(client.from + ": " + report);
    client.gone = true;
}

// Turns one line into the text of its answer, without the newline. An empty result means that
// there is nothing to answer, and ReadClient then queues nothing. Refusals are logged as errors; a
// success is logged only if it changed something, which keeps plain queries out of the journal.
std::string ControlChannel::Handle(std::string_view line, bool tooLong, ControlCommands::Source source,
                                   const std::string& from)
{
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
