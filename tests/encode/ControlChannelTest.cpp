// SPDX-License-Identifier: GPL-3.0-or-later
// The control channel served in this process, its clients played by the
// test: whatever another user puts at its paths is never read or changed,
// every line a client sends is carried out and answered, stalled clients
// and half lines are cut off with a word why, and a full house still gets
// its answer.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include <arpa/inet.h>
#include <netinet/in.h>

#include "encode/ControlChannel.h"
#include "encode/ControlDirectory.h"
#include "encode/ControlSecret.h"
#include "encode/ControlCommands.h"
#include "encode/FileDescriptor.h"
#include "encode/Journal.h"
#include "encode/LiveStream.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::size_t Count(const std::string& text, const std::string& what)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++count;
    return count;
}

// Standard error, and with it the journal, into a file while the object lives.
class CapturedJournal {
public:
    explicit CapturedJournal(fs::path file)
        : file(std::move(file)), saved(dup(2)),
          sink(open(this->file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600))
    {
        dup2(sink.Get(), 2);
    }
    CapturedJournal(const CapturedJournal&) = delete;
    CapturedJournal& operator=(const CapturedJournal&) = delete;
    ~CapturedJournal() { dup2(saved.Get(), 2); }

    std::string Text() const { return ReadFile(file); }
    bool WaitFor(const std::string& text, std::chrono::milliseconds timeout) const
    {
        for (const auto end = Clock::now() + timeout; Clock::now() < end; std::this_thread::sleep_for(5ms))
            if (Text().find(text) != std::string::npos)
                return true;
        return Text().find(text) != std::string::npos;
    }

private:
    fs::path file;
    FileDescriptor saved;
    FileDescriptor sink;
};

// The program's main loop around the channel, in a thread of its own; it
// counts the wake-ups that found something ready.
class Serving {
public:
    explicit Serving(ControlChannel& channel)
        : thread([this, &channel] {
              std::vector<pollfd> waits;
              while (!stop.load()) {
                  waits.clear();
                  channel.AddWaits(waits);
                  if (poll(waits.data(), waits.size(), 20) > 0)
                      ++wakeUps;
                  channel.Serve(waits);
              }
          })
    {
    }
    Serving(const Serving&) = delete;
    Serving& operator=(const Serving&) = delete;
    ~Serving() { Stop(); }

    void Stop()
    {
        stop = true;
        if (thread.joinable())
            thread.join();
    }
    unsigned WakeUps() const { return wakeUps.load(); }

private:
    std::atomic<bool> stop{false};
    std::atomic<unsigned> wakeUps{0};
    std::thread thread;
};

FileDescriptor Connect(const std::string& path)
{
    FileDescriptor client(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (connect(client.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return FileDescriptor();
    return client;
}

void SendAll(int descriptor, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t sent = send(descriptor, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        ASSERT_GT(sent, 0) << std::strerror(errno);
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

// What the other end sends until it closes (`closed` true) or until
// `timeout` has passed, or, given `lines`, until that many lines came.
struct Received {
    std::string text;
    bool closed = false;
};
Received ReadFor(int descriptor, std::chrono::milliseconds timeout, std::size_t lines = 0)
{
    Received received;
    const auto end = Clock::now() + timeout;
    while (lines == 0 || Count(received.text, "\n") < lines) {
        pollfd wait{descriptor, POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        if (poll(&wait, 1, static_cast<int>(std::max<long>(left.count(), 0))) <= 0) {
            if (Clock::now() >= end)
                break;
            continue;
        }
        char bytes[65536];
        const ssize_t count = recv(descriptor, bytes, sizeof bytes, MSG_DONTWAIT);
        if (count <= 0) {
            received.closed = count == 0 || errno == ECONNRESET;
            if (received.closed)
                break;
            continue;
        }
        received.text.append(bytes, static_cast<std::size_t>(count));
    }
    return received;
}

std::string Repeated(const std::string& line, std::size_t times)
{
    std::string text;
    for (std::size_t i = 0; i < times; ++i)
        text += line;
    return text;
}

class ControlChannelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("tarnex-control-channel-" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        path = (dir / "control").string();
        journalFile = fs::temp_directory_path() / ("tarnex-control-journal-" + std::to_string(getpid()));
        captured.emplace(journalFile);
    }
    void TearDown() override
    {
        captured.reset();
        fs::remove(journalFile);
        fs::remove_all(dir);
        fs::remove_all(dir.string() + "-safe");
    }

    ControlChannel::Limits Limits(std::chrono::milliseconds idle, std::chrono::milliseconds partialLine,
                                  std::size_t heldAnswers = ControlChannel::standardLimits.heldAnswers) const
    {
        return ControlChannel::Limits{idle, partialLine, heldAnswers};
    }
    std::string Journal() const { return captured->Text(); }

    fs::path dir;
    std::string path;
    fs::path journalFile;
    std::optional<CapturedJournal> captured;
    LiveStream stream{SignalSettings{}};
    std::atomic<unsigned> statuses{0};
    // Long enough that a few hundred answers fill a socket's buffers.
    std::string state = "test" + std::string(300, 's');
    std::string statusText = "state=" + state + " rds=off";
    ControlCommands commands{stream, [this] {
                                 ++statuses;
                                 return ControlCommands::Fields{{"state", state}};
                             }};
    ::Journal journal{false, false};
};

// Another user of a directory open to all replaces each entry the channel
// makes with a link to a file of root's the moment it appears, over and
// over: the file keeps its mode and contents, and nothing of it is read as
// a command. Each start either refuses or runs on the entries it made.
TEST_F(ControlChannelTest, LinkSwappedInAsTheChannelIsMadeIsRefused)
{
    const bool root = geteuid() == 0;
    if (root && std::system("setpriv --reuid=nobody --regid=nogroup --clear-groups true 2>/dev/null") != 0)
        GTEST_SKIP() << "running as root and setpriv cannot switch to the user nobody: the attacker would be root";
    fs::permissions(dir, fs::perms::all);

    const fs::path safe = dir.string() + "-safe";
    fs::create_directories(safe);
    const fs::path victim = safe / "shadow";
    const std::string secret = "STEREO OFF\nroot:SECRET-HASH:19000\n";
    std::ofstream(victim) << secret;
    fs::permissions(victim, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const fs::path helper = safe / "swapper";
    fs::copy_file(TARNEX_PATH_SWAPPER, helper);
    fs::permissions(helper, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);

    std::vector<std::string> arguments{helper.string(), dir.string(), victim.string(), "control", "control.sock"};
    // The attacker as nobody, without the sanitizers' options: their
    // suppression files lie in the suite's tree, which nobody may not read
    // (a sanitizer that cannot read one stops the program at its start).
    if (root)
        arguments.insert(arguments.begin(),
                         {"/usr/bin/env", "-u", "TSAN_OPTIONS", "-u", "ASAN_OPTIONS", "-u", "LSAN_OPTIONS",
                          "/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"});
    ChildProcess attacker(arguments, safe / "out", safe / "err");
    for (const auto end = Clock::now() + 5s; Clock::now() < end && ReadFile(safe / "out") != "ready\n";)
        std::this_thread::sleep_for(5ms);
    ASSERT_EQ(ReadFile(safe / "out"), "ready\n") << ReadFile(safe / "err");

    unsigned refused = 0, served = 0, raced = 0;
    for (int attempt = 0; attempt < 200; ++attempt) {
        try {
            ControlChannel channel(path, 0666, commands, journal);
            std::vector<pollfd> waits;
            for (int round = 0; round < 3; ++round) {
                waits.clear();
                channel.AddWaits(waits);
                poll(waits.data(), waits.size(), 2);
                channel.Serve(waits);
            }
            ++served;
        } catch (const ControlError&) {
            ++refused;
        }
        std::this_thread::sleep_for(2ms);
        for (const char* name : {"control", "control.sock"}) {
            const fs::path entry = dir / name;
            if (fs::is_symlink(fs::symlink_status(entry)))
                ++raced;
            fs::remove(entry);
        }
    }
    attacker.Signal(SIGKILL);

    EXPECT_GT(raced, 10u) << "the attacker hardly ever swapped an entry: the test proves nothing";
    EXPECT_EQ(fs::status(victim).permissions() & fs::perms::mask,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(ReadFile(victim), secret);
    EXPECT_TRUE(stream.Stereo()) << "the victim's line was carried out";
    EXPECT_EQ(Journal().find("SECRET"), std::string::npos) << Journal();
    RecordProperty("refused", static_cast<int>(refused));
    RecordProperty("served", static_cast<int>(served));
}

// Another user's file moved over the FIFO's path while the channel runs:
// the next writer's close does not make the channel read that file, nor
// spin; writers of the real FIFO still get through.
TEST_F(ControlChannelTest, FileMovedOverTheFifoIsNeverRead)
{
    ControlChannel channel(path, 0600, commands, journal);
    Serving serving(channel);
    FileDescriptor writer(open(path.c_str(), O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(writer.Valid());

    const std::string planted = (dir / "planted").string();
    std::ofstream(planted) << "STEREO OFF\nPS PWNED\n";
    ASSERT_EQ(rename(planted.c_str(), path.c_str()), 0);
    ASSERT_EQ(write(writer.Get(), "PREEMPHASIS 75\n", 15), 15);
    writer = FileDescriptor();
    ASSERT_TRUE(captured->WaitFor("control FIFO: pre-emphasis 75 µs\n", 2s)) << Journal();

    const unsigned before = serving.WakeUps();
    std::this_thread::sleep_for(300ms);
    const unsigned during = serving.WakeUps() - before;
    serving.Stop();
    EXPECT_LT(during, 5u) << "woken again and again after the swap";
    EXPECT_TRUE(stream.Stereo());
    EXPECT_EQ(stream.PreEmphasis(), TC_75us);
    EXPECT_EQ(Journal().find("STEREO"), std::string::npos) << Journal();
    EXPECT_EQ(Journal().find("mono"), std::string::npos) << Journal();
}

// A client may send all its lines first and read the answers afterwards,
// much more than the socket's buffers and the channel's held answers can
// take at once: each line is carried out and answered, in order, also for
// a client that closes its sending side after the last line.
TEST_F(ControlChannelTest, BatchClientGetsEveryAnswer)
{
    ControlChannel channel(path, 0600, commands, journal, Limits(60s, 10s, 4096));
    Serving serving(channel);
    constexpr std::size_t lines = 3000;
    for (const bool halfClose : {false, true}) {
        statuses = 0;
        const FileDescriptor client = Connect(path + ".sock");
        ASSERT_TRUE(client.Valid());
        SendAll(client.Get(), Repeated("STATUS\r\n", lines));
        if (halfClose)
            shutdown(client.Get(), SHUT_WR);
        const Received received = ReadFor(client.Get(), 10s, halfClose ? 0 : lines);
        EXPECT_EQ(Count(received.text, "\n"), lines) << "half-closed: " << halfClose;
        EXPECT_TRUE(received.text == Repeated("OK " + statusText + "\n", lines)) << "half-closed: " << halfClose;
        EXPECT_EQ(statuses.load(), lines);
        EXPECT_EQ(received.closed, halfClose) << "closed once all its answers were sent";
    }
    EXPECT_EQ(Journal().find("control socket"), std::string::npos) << Journal();
}

// A client that sends and goes without reading (socat -u): its lines are
// still carried out, the answers it missed logged.
TEST_F(ControlChannelTest, LinesOfAClientThatLeftAreCarriedOut)
{
    ControlChannel channel(path, 0600, commands, journal, Limits(60s, 10s, 4096));
    Serving serving(channel);
    constexpr unsigned lines = 3000;
    {
        const FileDescriptor client = Connect(path + ".sock");
        ASSERT_TRUE(client.Valid());
        SendAll(client.Get(), Repeated("STATUS\n", lines));
    }
    for (const auto end = Clock::now() + 10s; Clock::now() < end && statuses.load() < lines;)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(statuses.load(), lines);
    EXPECT_TRUE(captured->WaitFor("control socket: a client left before taking ", 2s)) << Journal();
}

// A client silent too long, and one that drips a line that never ends, are
// told why and closed; one that keeps sending whole lines stays.
TEST_F(ControlChannelTest, StalledClientsAreClosed)
{
    ControlChannel channel(path, 0600, commands, journal, Limits(400ms, 400ms));
    Serving serving(channel);
    const FileDescriptor silent = Connect(path + ".sock");
    const FileDescriptor dripping = Connect(path + ".sock");
    const FileDescriptor busy = Connect(path + ".sock");
    ASSERT_TRUE(silent.Valid() && dripping.Valid() && busy.Valid());

    const auto start = Clock::now();
    std::optional<Clock::duration> silentClosed, drippingClosed;
    Received fromSilent, fromDripping, fromBusy;
    for (int tick = 0; tick < 24; ++tick) {
        send(dripping.Get(), "S", 1, MSG_NOSIGNAL);
        if (tick % 2 == 0)
            send(busy.Get(), "STATUS\n", 7, MSG_NOSIGNAL);
        const auto collect = [&](const FileDescriptor& client, Received& into, std::optional<Clock::duration>& at) {
            const Received more = ReadFor(client.Get(), 0ms);
            into.text += more.text;
            if (more.closed && !into.closed) {
                into.closed = true;
                at = Clock::now() - start;
            }
        };
        std::optional<Clock::duration> unused;
        collect(silent, fromSilent, silentClosed);
        collect(dripping, fromDripping, drippingClosed);
        collect(busy, fromBusy, unused);
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(fromSilent.text, "ERROR idle for 400 ms; closed\n");
    EXPECT_EQ(fromDripping.text, "ERROR line not ended 400 ms after it began; closed\n");
    ASSERT_TRUE(silentClosed && drippingClosed);
    for (const Clock::duration at : {*silentClosed, *drippingClosed}) {
        EXPECT_GE(at, 400ms);
        EXPECT_LT(at, 1000ms);
    }
    EXPECT_FALSE(fromBusy.closed);
    EXPECT_EQ(Count(fromBusy.text, "\n"), 12u);
    EXPECT_TRUE(fromBusy.text == Repeated("OK " + statusText + "\n", 12));
    EXPECT_EQ(Count(Journal(), "control socket: closed a connection: "), 2u) << Journal();
}

// Sixteen clients connected: the seventeenth is told so and closed, also
// when the program is out of descriptors for it.
TEST_F(ControlChannelTest, ClientOverTheLimitIsToldBusy)
{
    ControlChannel channel(path, 0600, commands, journal);
    Serving serving(channel);
    std::vector<FileDescriptor> clients;
    for (std::size_t i = 0; i < ControlChannel::mostClients; ++i) {
        clients.push_back(Connect(path + ".sock"));
        SendAll(clients.back().Get(), "STATUS\n");
        ASSERT_EQ(ReadFor(clients.back().Get(), 2s, 1).text, "OK " + statusText + "\n");
    }
    {
        const FileDescriptor extra = Connect(path + ".sock");
        const Received received = ReadFor(extra.Get(), 2s);
        EXPECT_EQ(received.text, "ERROR too many control connections\n");
        EXPECT_TRUE(received.closed);
    }

    // Out of descriptors as well: every number up to the limit taken, one
    // left for the client's own end.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    low.rlim_cur = 256;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<FileDescriptor> fillers;
    for (FileDescriptor filler(open("/dev/null", O_RDONLY | O_CLOEXEC)); filler.Valid();
         filler = FileDescriptor(open("/dev/null", O_RDONLY | O_CLOEXEC)))
        fillers.push_back(std::move(filler));
    ASSERT_FALSE(fillers.empty());
    fillers.pop_back();
    {
        const FileDescriptor extra = Connect(path + ".sock");
        ASSERT_TRUE(extra.Valid());
        const Received received = ReadFor(extra.Get(), 2s);
        EXPECT_EQ(received.text, "ERROR too many control connections\n");
        EXPECT_TRUE(received.closed);
    }
    const unsigned before = serving.WakeUps();
    std::this_thread::sleep_for(200ms);
    EXPECT_LT(serving.WakeUps() - before, 5u) << "a connection left waiting wakes the loop again and again";
    fillers.clear();
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);

    // Room again, once the channel has seen the clients go: served as before.
    clients.clear();
    std::string answer;
    for (const auto end = Clock::now() + 2s; Clock::now() < end && !answer.starts_with("OK");) {
        const FileDescriptor later = Connect(path + ".sock");
        SendAll(later.Get(), "STATUS\n");
        answer = ReadFor(later.Get(), 1s, 1).text;
    }
    EXPECT_EQ(answer, "OK " + statusText + "\n");
    EXPECT_TRUE(captured->WaitFor("control socket: a connection refused, 16 clients connected", 0ms)) << Journal();
}

// A FIFO writer that goes in the middle of a line: the half line is dropped
// and logged, not carried out and not glued to the next writer's line —
// also while another program holds the FIFO open for reading and writing,
// so that the channel never sees the writers go.
TEST_F(ControlChannelTest, HalfLineOfAWriterThatWentIsDropped)
{
    ControlChannel channel(path, 0600, commands, journal, Limits(60s, 300ms));
    Serving serving(channel);
    const auto tell = [&](std::string_view bytes) {
        const FileDescriptor writer(open(path.c_str(), O_WRONLY | O_CLOEXEC));
        ASSERT_TRUE(writer.Valid());
        ASSERT_EQ(write(writer.Get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    };

    tell("STEREO OFF");
    ASSERT_TRUE(captured->WaitFor(
        "control FIFO: dropped 'STEREO OFF': its writer closed the FIFO before the end of the line\n", 2s))
        << Journal();
    tell("PREEMPHASIS 75\n");
    ASSERT_TRUE(captured->WaitFor("control FIFO: pre-emphasis 75 µs\n", 2s)) << Journal();

    const FileDescriptor holder(open(path.c_str(), O_RDWR | O_CLOEXEC));
    tell("STEREO O");
    ASSERT_TRUE(captured->WaitFor("control FIFO: dropped 'STEREO O': it had not ended 300 ms after it began\n", 2s))
        << Journal();
    tell("STEREO OFF\n");
    ASSERT_TRUE(captured->WaitFor("control FIFO: mono\n", 2s)) << Journal();
    serving.Stop();
    EXPECT_FALSE(stream.Stereo());
    EXPECT_EQ(Journal().find("refused"), std::string::npos) << Journal();
}

// One rule for the value, whatever the command; a value shown in a reason
// with what cannot be printed escaped.
struct LineCase {
    const char* line;
    bool ok;
    const char* text;
};
constexpr LineCase lineCases[] = {
    {"TP  ON", true, "TP 'ON'"},
    {"STEREO  ON", true, "stereo"},
    {"PS \t NEWS", true, "PS 'NEWS'"},
    {"PTY -0", false, "PTY: must be a number from 0 to 31, not '-0'"},
    {"PTY +3", false, "PTY: must be a number from 0 to 31, not '+3'"},
    {"STEREO\x01OFF", false, "unknown command 'STEREO\\x01OFF'"},
    {"STEREO \xff\xfe", false, "STEREO takes ON or OFF, not '\\xff\\xfe'"},
};

// The commands of a stream with RDS, each line's reply against its case.
// The stream on the heap, as the program keeps it: the whole signal path is
// too much for a test's frame. (The cases stay out of the test's body: GCC
// 12's sanitizer builds failed to compile it with them inside, in some
// source directories and not in others.)
void ExpectLineRule()
{
    SignalSettings rdsSignal;
    rdsSignal.rds = true;
    ASSERT_FALSE(rdsSignal.rdsSettings.Set("PI", "C201"));
    const auto rdsStream = std::make_unique<LiveStream>(rdsSignal);
    ControlCommands rdsCommands(*rdsStream, [] { return ControlCommands::Fields{{"state", "test"}}; });
    for (const LineCase& c : lineCases) {
        const std::optional<ControlCommands::Reply> reply =
            rdsCommands.Execute(c.line, ControlCommands::Source::socket);
        ASSERT_TRUE(reply) << c.line;
        EXPECT_EQ(reply->ok, c.ok) << c.line;
        EXPECT_EQ(reply->text, c.text) << c.line;
    }
    EXPECT_FALSE(rdsCommands.Execute(" \t", ControlCommands::Source::socket)) << "a blank line is no command";
}

TEST_F(ControlChannelTest, LinesAsTheyAreRead)
{
    ExpectLineRule();
}

TEST(ControlCommandsPrintable, EscapesWhatIsNotText)
{
    const struct {
        std::string line;
        std::size_t longest;
        std::string shown;
    } cases[] = {
        {"PS Café", 80, "PS Café"},
        {"tab\there", 80, "tab\\x09here"},
        {"back\\slash", 80, "back\\\\slash"},
        {"del\x7f", 80, "del\\x7f"},
        {"lone \xc3", 80, "lone \\xc3"},
        {"overlong \xc0\xaf", 80, "overlong \\xc0\\xaf"},
        {"surrogate \xed\xa0\x80", 80, "surrogate \\xed\\xa0\\x80"},
        {"too high \xf4\x90\x80\x80", 80, "too high \\xf4\\x90\\x80\\x80"},
        {"C1 \xc2\x85", 80, "C1 \\xc2\\x85"},
        {"four \xf0\x9f\x8e\xb5", 80, "four \xf0\x9f\x8e\xb5"},
        {"abcdef", 4, "abcd..."},
        {"ab\xc3\xa9z", 3, "ab..."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ControlCommands::Printable(c.line, c.longest), c.shown) << c.line;
}

// A TCP connection to `to` from the loopback address `from`; invalid when
// the connection failed. blocking: false leaves connect to finish by itself.
FileDescriptor TcpConnect(const NetworkAddress& to, const char* from = "127.0.0.1", bool blocking = true)
{
    FileDescriptor client(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (blocking ? 0 : SOCK_NONBLOCK), 0));
    sockaddr_in source{};
    source.sin_family = AF_INET;
    inet_pton(AF_INET, from, &source.sin_addr);
    if (bind(client.Get(), reinterpret_cast<const sockaddr*>(&source), sizeof source) != 0)
        return FileDescriptor();
    if (connect(client.Get(), reinterpret_cast<const sockaddr*>(&to.address), to.length) != 0 && errno != EINPROGRESS)
        return FileDescriptor();
    return client;
}

class ControlNetworkTest : public ControlChannelTest {
protected:
    // A channel on TCP alone, on a port of the system's choice, taking
    // 127.0.0.1 only, with the secret "s3cret" unless `secret` is false.
    ControlChannel& Open(bool secret = true, const ControlChannel::Limits& limits = ControlChannel::standardLimits)
    {
        ControlChannel::Network network{*NetworkAddress::Parse("127.0.0.1:1"), {*AddressRange::Parse("127.0.0.1/32")},
                                        std::nullopt};
        reinterpret_cast<sockaddr_in*>(&network.address.address)->sin_port = 0;
        if (secret) {
            const fs::path file = dir / "secret";
            std::ofstream(file) << "  s3cret \n";
            fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
            network.secret = ControlSecret::Read(file.string());
        }
        channel.emplace("", 0600, commands, journal, limits, std::move(network));
        address = channel->TcpAddress();
        return *channel;
    }

    std::optional<ControlChannel> channel;
    NetworkAddress address;
};

// Every connection shows the secret first, loopback too; what it sends
// after a wrong one is never read; each refusal is logged with the address.
TEST_F(ControlNetworkTest, ConnectionsShowTheSecretFirst)
{
    Serving serving(Open());
    const struct {
        std::string sent;
        std::string received;
        bool closed;
        std::string logged;   // the journal's line, the address left out
    } cases[] = {
        {"AUTH s3cret\nSTEREO ON\n", "OK\nOK stereo\n", false, ""},
        {"auth \t s3cret \r\nSTATUS\n", "OK\nOK " + statusText + "\n", false, ""},
        {"STEREO OFF\n", "ERROR authentication failed\n", true, ": first line not AUTH; closed"},
        {"AUTH s3cre\nSTEREO OFF\n", "ERROR authentication failed\n", true, ": wrong secret; closed"},
        {"AUTH s3cretX\nSTEREO OFF\n", "ERROR authentication failed\n", true, ": wrong secret; closed"},
        {"AUTH\nSTEREO OFF\n", "ERROR authentication failed\n", true, ": first line not AUTH; closed"},
    };
    for (const auto& c : cases) {
        const FileDescriptor client = TcpConnect(address);
        ASSERT_TRUE(client.Valid()) << std::strerror(errno);
        sockaddr_in own{};
        socklen_t length = sizeof own;
        getsockname(client.Get(), reinterpret_cast<sockaddr*>(&own), &length);
        SendAll(client.Get(), c.sent);
        const Received received = ReadFor(client.Get(), c.closed ? 3s : 1s, c.closed ? 0 : Count(c.received, "\n"));
        EXPECT_EQ(received.text, c.received) << c.sent;
        EXPECT_EQ(received.closed, c.closed) << c.sent;
        if (!c.logged.empty()) {
            EXPECT_TRUE(captured->WaitFor("control TCP 127.0.0.1:" + std::to_string(ntohs(own.sin_port)) + c.logged,
                                          2s))
                << Journal();
        }
    }
    EXPECT_TRUE(stream.Stereo()) << "a line after a refused AUTH was carried out";

    // Outside --control-allow: refused before a word is read.
    const FileDescriptor stranger = TcpConnect(address, "127.0.0.2");
    ASSERT_TRUE(stranger.Valid()) << std::strerror(errno);
    SendAll(stranger.Get(), "AUTH s3cret\nSTEREO OFF\n");
    const Received refused = ReadFor(stranger.Get(), 3s);
    EXPECT_EQ(refused.text, "ERROR not allowed\n");
    EXPECT_TRUE(refused.closed);
    EXPECT_TRUE(captured->WaitFor("error: control TCP: refused a connection from 127.0.0.2:", 2s)) << Journal();
    EXPECT_NE(Journal().find(": not in --control-allow\n"), std::string::npos) << Journal();
    EXPECT_TRUE(stream.Stereo());
}

// Without a secret a loopback client is served at once.
TEST_F(ControlNetworkTest, WithoutASecretLoopbackIsServed)
{
    Serving serving(Open(false));
    const FileDescriptor client = TcpConnect(address);
    SendAll(client.Get(), "STEREO OFF\nSTATUS\n");
    EXPECT_EQ(ReadFor(client.Get(), 2s, 2).text, "OK mono\nOK " + statusText + "\n");
}

// Two hundred connections that never show the secret, and one that sends
// a byte now and then, keep neither the station nor each other out: once
// the crowd has had its second to authenticate, each newcomer takes the
// slot of the oldest that has not, and the client with the secret is
// answered while the crowd stays connected.
TEST_F(ControlNetworkTest, CrowdAndSlowClientKeepNobodyOut)
{
    Serving serving(Open());
    const FileDescriptor slow = TcpConnect(address);
    SendAll(slow.Get(), "AUTH s3cret\nSTA");
    std::vector<FileDescriptor> crowd;
    for (int i = 0; i < 200; ++i) {
        crowd.push_back(TcpConnect(address, "127.0.0.1", false));
        ASSERT_TRUE(crowd.back().Valid()) << i << ": " << std::strerror(errno);
    }
    std::this_thread::sleep_for(ControlChannel::displaceAfter + 500ms);
    for (int round = 0; round < 3; ++round) {
        const auto asked = Clock::now();
        const FileDescriptor station = TcpConnect(address);
        ASSERT_TRUE(station.Valid());
        SendAll(station.Get(), "AUTH s3cret\nSTEREO ON\n");
        EXPECT_EQ(ReadFor(station.Get(), 5s, 2).text, "OK\nOK stereo\n") << round << "\n" << Journal();
        EXPECT_LT(Clock::now() - asked, 2s) << round;
        SendAll(slow.Get(), round == 0 ? "T" : round == 1 ? "U" : "S\n");
    }
    EXPECT_EQ(ReadFor(slow.Get(), 2s, 2).text, "OK\nOK " + statusText + "\n");
    EXPECT_TRUE(captured->WaitFor("made way for a newer connection before it authenticated", 1s)) << Journal();
}

TEST(ControlSecret, FilesRefusedAndSecretsCompared)
{
    const fs::path dir = fs::temp_directory_path() / ("tarnex-control-secret-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const auto write = [&](const std::string& name, const std::string& text, fs::perms perms) {
        const fs::path file = dir / name;
        std::ofstream(file) << text;
        fs::permissions(file, perms);
        return file.string();
    };
    constexpr fs::perms own = fs::perms::owner_read | fs::perms::owner_write;
    const std::string good = write("good", "\tletmein \r\nsecond line\n", own);
    fs::create_symlink(good, dir / "link");
    const struct {
        std::string path;
        std::string error;   // empty: read
    } cases[] = {
        {good, ""},
        {write("open", "letmein\n", own | fs::perms::group_read), "the secret file may be read by others (mode 0640); chmod 600 it"},
        {write("world", "letmein\n", own | fs::perms::others_read), "the secret file may be read by others (mode 0604); chmod 600 it"},
        {write("empty", " \n", own), "the secret file's first line is empty"},
        {write("long", std::string(257, 'x'), own), "the secret is longer than 256 bytes"},
        {(dir / "link").string(), "cannot read the secret: Too many levels of symbolic links"},
        {(dir / "none").string(), "cannot read the secret: No such file or directory"},
        {dir.string(), "the secret file is not a regular file"},
    };
    for (const auto& c : cases) {
        try {
            const ControlSecret secret = ControlSecret::Read(c.path);
            EXPECT_EQ(c.error, "") << c.path;
            EXPECT_EQ(secret.Text(), "letmein");
        } catch (const ControlError& error) {
            EXPECT_EQ(error.what(), c.path + ": " + c.error);
        }
    }
    const ControlSecret secret = ControlSecret::Read(good);
    for (const auto& [given, matches] : std::vector<std::pair<std::string, bool>>{
             {"letmein", true}, {"letmein ", false}, {"letmeix", false}, {"letme", false}, {"letmeinletmein", false},
             {"", false}, {"LETMEIN", false}})
        EXPECT_EQ(secret.Matches(given), matches) << given;
    fs::remove_all(dir);
}

TEST(NetworkAddresses, ParsedAndMatched)
{
    const struct {
        std::string text;
        std::string shown;   // empty: refused
        bool loopback;
    } addresses[] = {
        {"5005", "127.0.0.1:5005", true},          {"0.0.0.0:5005", "0.0.0.0:5005", false},
        {"192.0.2.7:1", "192.0.2.7:1", false},     {"[::1]:5005", "[::1]:5005", true},
        {"127.8.9.1:65535", "127.8.9.1:65535", true}, {"[2001:db8::1]:80", "[2001:db8::1]:80", false},
        {"::1:5005", "", false},                   {"localhost:5005", "", false},
        {"192.0.2.7:0", "", false},                {"192.0.2.7:65536", "", false},
        {"192.0.2.7:", "", false},                 {"192.0.2.7:+5", "", false},
    };
    for (const auto& a : addresses) {
        const std::optional<NetworkAddress> parsed = NetworkAddress::Parse(a.text);
        EXPECT_EQ(parsed ? parsed->Shown() : "", a.shown) << a.text;
        if (parsed) {
            EXPECT_EQ(parsed->Loopback(), a.loopback) << a.text;
        }
    }
    const struct {
        std::string range;
        std::string address;
        bool contains;
    } ranges[] = {
        {"127.0.0.0/8", "127.0.0.2:1", true},      {"127.0.0.1/32", "127.0.0.2:1", false},
        {"192.0.2.0/24", "192.0.2.255:1", true},   {"192.0.2.0/24", "192.0.3.0:1", false},
        {"192.0.2.128/25", "192.0.2.127:1", false}, {"0.0.0.0/0", "203.0.113.9:1", true},
        {"10.1.2.3", "10.1.2.3:1", true},          {"10.1.2.3", "10.1.2.4:1", false},
        {"2001:db8::/32", "[2001:db8:ffff::1]:1", true}, {"2001:db8::/32", "[2001:db9::1]:1", false},
        {"::1", "127.0.0.1:1", false},
    };
    for (const auto& r : ranges) {
        const std::optional<AddressRange> range = AddressRange::Parse(r.range);
        ASSERT_TRUE(range) << r.range;
        EXPECT_EQ(range->Contains(*NetworkAddress::Parse(r.address)), r.contains) << r.range << " " << r.address;
    }
    for (const char* bad : {"", "10.0.0.0/33", "::/129", "10.0.0.0/", "10.0.0.0/-1", "10.0.0/8", "host/8"})
        EXPECT_FALSE(AddressRange::Parse(bad)) << bad;
    EXPECT_TRUE(AddressRange::Parse("127.0.0.0/8")->Loopback());
    EXPECT_FALSE(AddressRange::Parse("127.0.0.0/7")->Loopback());
    EXPECT_FALSE(AddressRange::Parse("0.0.0.0/0")->Loopback());
}

// The directory form: made closed to others, the files inside, removed at
// the end, so that a stray write to the FIFO's path while the program is
// stopped finds nothing to create a file in.
TEST_F(ControlChannelTest, DirectoryMadeAndRemoved)
{
    const std::string made = (dir / "run").string() + "/";
    {
        ControlChannel channel(made, 0660, commands, journal);
        EXPECT_EQ(fs::status(dir / "run").permissions(),
                  fs::perms::owner_all | fs::perms::group_exec);
        EXPECT_TRUE(fs::is_fifo(dir / "run" / "control"));
        EXPECT_TRUE(fs::is_socket(dir / "run" / "control.sock"));
        EXPECT_EQ(ControlDirectory::SocketOf(made), (dir / "run" / "control.sock").string());
        EXPECT_EQ(ControlDirectory::SocketOf((dir / "run").string()), (dir / "run" / "control.sock").string());
        Serving serving(channel);
        const FileDescriptor client = Connect(ControlDirectory::SocketOf(made));
        SendAll(client.Get(), "STEREO OFF\n");
        EXPECT_EQ(ReadFor(client.Get(), 2s, 1).text, "OK mono\n");
    }
    EXPECT_FALSE(fs::exists(dir / "run"));
    // What `echo STEREO OFF > run/control` does.
    const int echo = open((dir / "run" / "control").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    EXPECT_EQ(echo, -1);
    EXPECT_EQ(errno, ENOENT);
    ControlChannel again(made, 0600, commands, journal);
    EXPECT_TRUE(fs::is_fifo(dir / "run" / "control"));
}

// What may be found at --control's path: the channel starts or refuses in
// a line that says why, and nothing but its own files is ever removed.
TEST_F(ControlChannelTest, WhatIsFoundAtTheControlPath)
{
    const fs::path elsewhere = dir / "elsewhere";
    fs::create_directories(elsewhere);
    std::ofstream(elsewhere / "playlist") << "keep me\n";
    const struct {
        std::string name;
        std::function<std::string(const fs::path&)> put;   // makes the entry, gives --control's value
        std::string error;   // after the path; empty: the channel starts
    } cases[] = {
        {"a regular file, as a stray echo leaves one",
         [](const fs::path& p) { std::ofstream(p) << "STEREO OFF\n"; return p.string(); },
         ": exists and is not a FIFO; not replaced"},
        {"a link to a file elsewhere",
         [&](const fs::path& p) { fs::create_symlink(elsewhere / "playlist", p); return p.string(); },
         ": exists and is not a FIFO; not replaced"},
        {"a link, in the directory form",
         [&](const fs::path& p) { fs::create_symlink(elsewhere, p); return p.string() + "/"; },
         ": exists and is not a directory; not used"},
        {"a file, in the directory form",
         [](const fs::path& p) { std::ofstream(p) << "x\n"; return p.string() + "/"; },
         ": exists and is not a directory; not used"},
        {"a directory of its own, with a file of the user's in it",
         [](const fs::path& p) {
             fs::create_directory(p);
             fs::permissions(p, fs::perms::owner_all);
             std::ofstream(p / "notes") << "keep me\n";
             return p.string();
         },
         ""},
        {"a directory that others may write to",
         [](const fs::path& p) {
             fs::create_directory(p);
             fs::permissions(p, fs::perms::all);
             return p.string();
         },
         ": others may write to the directory; not used"},
        {"a directory with a stray file where the FIFO goes",
         [](const fs::path& p) {
             fs::create_directory(p);
             fs::permissions(p, fs::perms::owner_all);
             std::ofstream(p / "control") << "STEREO OFF\n";
             return p.string();
         },
         "/control: exists and is not a FIFO; not replaced"},
    };
    int n = 0;
    for (const auto& c : cases) {
        const fs::path at = dir / ("path" + std::to_string(n++));
        const std::string given = c.put(at);
        const auto before = fs::symlink_status(at).type();
        std::string error;
        try {
            ControlChannel channel(given, 0600, commands, journal);
            EXPECT_TRUE(fs::is_fifo(ControlDirectory::FifoOf(given))) << c.name;
        } catch (const ControlError& refused) {
            error = refused.what();
        }
        const std::string stem = given.ends_with('/') ? given.substr(0, given.size() - 1) : given;
        EXPECT_EQ(error, c.error.empty() ? "" : stem + c.error) << c.name;
        EXPECT_EQ(fs::symlink_status(at).type(), before) << c.name << ": the entry was changed";
        if (before == fs::file_type::directory) {
            EXPECT_FALSE(fs::exists(fs::symlink_status(at / "control.sock"))) << c.name;
            if (fs::exists(at / "notes")) {
                EXPECT_EQ(ReadFile(at / "notes"), "keep me\n") << c.name;
            }
            if (c.error.starts_with("/control")) {
                EXPECT_EQ(ReadFile(at / "control"), "STEREO OFF\n") << c.name;
            }
        }
        if (before == fs::file_type::regular) {
            EXPECT_NE(ReadFile(at), "") << c.name;
        }
    }
    EXPECT_EQ(ReadFile(elsewhere / "playlist"), "keep me\n");
    EXPECT_TRUE(stream.Stereo()) << "a stray file was read as commands";
}

}
