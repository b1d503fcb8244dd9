// SPDX-License-Identifier: GPL-3.0-or-later
// The journal against a reader of standard error that stops reading: the
// writer never waits, keeps whole lines, drops what does not fit and says
// how many once the reader is back; and a flood of one kind of line is cut
// down to a few a second, with summaries that account for every line.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "encode/Journal.h"
#include "encode/JournalOutput.h"
#include "encode/RepeatLimit.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A pipe of one page, so that a few lines fill it.
struct SmallPipe {
    int read = -1, write = -1;
    SmallPipe()
    {
        int ends[2];
        EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0);
        read = ends[0];
        write = ends[1];
        // On success the call returns the capacity actually set, which the kernel may round up to
        // a whole page; on failure it returns -1.
        EXPECT_GT(fcntl(write, F_SETPIPE_SZ, 4096), 0);
    }
    ~SmallPipe()
    {
        close(read);
        close(write);
    }
    // Takes what is in the pipe now and returns, perhaps with an empty string. It never waits for
    // more, so the tests decide exactly when the reader stalls and when it comes back.
    std::string Drain() const
    {
        std::string text;
        char bytes[4096];
        for (;;) {
            // The write end stays open in this object, so a read from the empty pipe would block;
            // poll with a timeout of 0 finds out first.
            pollfd wait{read, POLLIN, 0};
            if (poll(&wait, 1, 0) <= 0)
                return text;
            // The :: is needed because the member named read hides the system call.
            const ssize_t count = ::read(read, bytes, sizeof bytes);
            if (count <= 0)
                return text;
            text.append(bytes, static_cast<std::size_t>(count));
        }
    }
};

// Standard error on the pipe while the object lives.
struct StandardErrorOn {
    int saved;
    // The initializer runs before the body, so saved refers to the original standard error, not to
    // the pipe. The destructor puts it back.
    explicit StandardErrorOn(int descriptor) : saved(dup(STDERR_FILENO)) { dup2(descriptor, STDERR_FILENO); }
    ~StandardErrorOn()
    {
        dup2(saved, STDERR_FILENO);
        close(saved);
    }
};

// Splits at the newlines and leaves them out of the result. After the loop, start is just past the
// last newline, so it equals the size only if nothing follows; a line cut short fails the
// expectation.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    EXPECT_EQ(start, text.size()) << "the text ends with a whole line";
    return lines;
}

TEST(JournalOutput, NeverWaitsKeepsWholePiecesAndCountsWhatItDrops)
{
    SmallPipe pipe;
    JournalOutput output(pipe.write);
    const std::string piece(100, 'x');
    const auto start = Clock::now();
    // Far more than the pipe and the queue hold together.
    constexpr int pieces = 2000;
    // Each piece is a digit, 100 x and a newline: 102 bytes, about 204 000 in all. The digit is
    // the piece's number modulo 10, which lets the order be checked at the end.
    for (int i = 0; i < pieces; ++i)
        output.Put(std::to_string(i % 10) + piece + "\n", true);
    EXPECT_LT(Clock::now() - start, 1s) << "no write waited for the reader";
    EXPECT_TRUE(output.Waiting());
    // Has to be read before the queue is emptied below, and kept: taking the count resets it to
    // zero.
    const std::uint64_t dropped = output.TakeDropped();
    EXPECT_EQ(output.TakeDropped(), 0u) << "taken once";

    std::string received;
    // The two calls depend on each other: draining makes room in the pipe, and Flush moves queued
    // bytes into it. What the last Flush wrote is still in the pipe when the loop ends, hence the
    // Drain after it.
    while (output.Waiting()) {
        received += pipe.Drain();
        output.Flush();
    }
    received += pipe.Drain();
    const std::vector<std::string> lines = Lines(received);
    EXPECT_EQ(lines.size() + dropped, std::size_t(pieces));
    EXPECT_GT(dropped, 0u);
    // The most that can arrive is a full queue, a full pipe and one piece more, piece.size() + 2
    // being a piece with its digit and newline.
    EXPECT_LE(received.size(), JournalOutput::mostBytes + 4096 + piece.size() + 2);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // One more than piece for the digit; Lines has already removed the newline.
        ASSERT_EQ(lines[i].size(), piece.size() + 1) << "line " << i << " whole";
        // The first ones, in order: what was dropped came last.
        EXPECT_EQ(lines[i][0], char('0' + i % 10));
    }
}

TEST(JournalOutput, DrainWaitsForTheReaderOnlyAsLongAsItIsAllowed)
{
    SmallPipe pipe;
    JournalOutput output(pipe.write);
    // 100 lines of 100 bytes are 10 000 bytes, more than the pipe holds. As nobody reads, some are
    // still queued when Drain is called, and it has to use up its whole allowance.
    for (int i = 0; i < 100; ++i)
        output.Put(std::string(99, 'y') + "\n", true);
    const auto start = Clock::now();
    EXPECT_FALSE(output.Drain(300ms));
    const auto waited = Clock::now() - start;
    EXPECT_GE(waited, 300ms);
    EXPECT_LT(waited, 1s);
}

TEST(RepeatLimit, LinesAreOfOneKindWhenOnlyTheirQuotedPartsAndNumbersDiffer)
{
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    // In the third pair the second line has a quote inside its quoted part, five quotes against
    // four, so the quotes no longer pair up alike and the shapes are expected to differ. Words
    // outside quotes, such as mono and stereo, also keep lines apart.
    const Case cases[] = {
        {"control FIFO: PS 'ONE'", "control FIFO: PS 'TWO TWO'", true},
        {"control FIFO: PTY 3", "control FIFO: PTY 31", true},
        {"control socket: refused 'X': unknown command 'X'", "control socket: refused 'Y 'Z': unknown command 'Y'",
         false},
        {"control FIFO: PS 'ONE'", "control FIFO: RT 'ONE'", false},
        {"control FIFO: mono", "control FIFO: stereo", false},
        {"stream trouble: 1 input overruns", "stream trouble: 12 input overruns", true},
        {"on air on 'system', stereo", "on air on 'system', mono", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RepeatLimit::Shape(c.a) == RepeatLimit::Shape(c.b), c.same) << c.a << " | " << c.b;
}

TEST(RepeatLimit, AFloodPassesABurstPerWindowAndTheSummariesCountTheRest)
{
    RepeatLimit limit;
    // Time is simulated: the limit is handed each moment as an argument, so five seconds of flood
    // pass without sleeping and the counts come out exact.
    auto now = Clock::time_point() + 1h;
    int passed = 0, other = 0;
    std::uint64_t summed = 0;
    std::vector<std::string> summaries;
    constexpr int flood = 100000;
    // 100 000 changes over 5 s, and another kind of line now and then.
    for (int i = 0; i < flood; ++i) {
        now += 50us;
        // Asked before each Admit, so that a window that has run out hands over its summary before
        // the next line is counted.
        for (const std::string& summary : limit.Expired(now)) {
            static const std::regex told("journal: left out ([0-9]+) more lines? like this in [0-9.]+ s, the last: "
                                         "control FIFO: PS '([0-9]+)'");
            std::smatch match;
            ASSERT_TRUE(std::regex_match(summary, match, told)) << summary;
            summed += std::stoull(match[1]);
            summaries.push_back(match[2]);
        }
        passed += limit.Admit("control FIFO: PS '" + std::to_string(i) + "'", now);
        // Every 2000 steps of 50 us is every 100 ms, which gives 50 lines over the 5 s.
        if (i % 2000 == 0)
            other += limit.Admit("control FIFO: mono", now);
    }
    // The last window is still open when the flood stops. Moving on by a whole window closes it,
    // and its summary is needed for the sum to reach the full count.
    now += RepeatLimit::window;
    for (const std::string& summary : limit.Expired(now)) {
        const std::size_t at = summary.find("left out ");
        ASSERT_NE(at, std::string::npos) << summary;
        // Skips the 9 characters of "left out "; stoull then stops at the first character that is
        // not a digit.
        summed += std::stoull(summary.substr(at + 9));
        summaries.push_back(summary.substr(summary.rfind('\'', summary.size() - 2) + 1));
    }
    EXPECT_EQ(passed + summed, std::uint64_t(flood)) << "every line passed or was counted";
    EXPECT_EQ(passed, 5 * RepeatLimit::burst);
    EXPECT_EQ(summaries.size(), 5u) << "one summary a window";
    EXPECT_EQ(other, 50) << "another kind, ten a second, passes beside the flood";
    // A summary is handed out once, and nothing is left over even an hour later.
    EXPECT_TRUE(limit.Expired(now + 1h).empty());
}

TEST(Journal, AStalledReaderCostsLinesNotTimeAndIsToldWhatItMissed)
{
    SmallPipe pipe;
    std::string received;
    std::uint64_t written = 0;
    {
        // Declared before the journal and so destroyed after it: standard error is on the pipe for
        // the journal's whole life, its destructor included.
        const StandardErrorOn redirected(pipe.write);
        Journal journal(false, false);
        const auto start = Clock::now();
        // Of many kinds, so that the repeat limit lets them all through.
        for (int i = 0; i < 3000; ++i) {
            // The run of 0 to 199 letters makes 200 kinds, each written 15 times. Numbers would
            // not do, because lines that differ only in their numbers count as one kind.
            journal.Event("kind " + std::string(static_cast<std::size_t>(i % 200), 'a') + std::string(80, '.'));
            ++written;
        }
        EXPECT_LT(Clock::now() - start, 1s);
        // The reader comes back here: each Drain makes room and Serve lets the journal go on,
        // until the notice of the dropped lines arrives. The limit of 5 s ends the loop if it
        // never does.
        while (received.find("dropped while standard error was blocked") == std::string::npos &&
               Clock::now() - start < 5s) {
            received += pipe.Drain();
            journal.Serve();
        }
    }
    // Collects what was written after the last Drain, up to the end of the journal.
    received += pipe.Drain();
    const std::vector<std::string> lines = Lines(received);
    static const std::regex stamped(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z tarnex-encode: (.*))");
    static const std::regex dropped("journal: ([0-9]+) lines dropped while standard error was blocked");
    std::uint64_t events = 0, droppedTold = 0;
    // Each line must carry the time stamp and be an event, a notice of dropped lines or a summary
    // of the repeat limit; anything else, such as a line cut in half, fails the test.
    for (const std::string& line : lines) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, stamped)) << line;
        const std::string text = match[1];
        std::smatch count;
        if (std::regex_match(text, count, dropped))
            droppedTold += std::stoull(count[1]);
        else if (text.starts_with("kind "))
            ++events;
        else if (!text.starts_with("journal: left out "))
            ADD_FAILURE() << line;
    }
    EXPECT_GT(droppedTold, 0u);
    // The repeat limit held back some, and its summaries may be dropped too:
    // what arrived and what was told of never exceeds what was written.
    EXPECT_LE(events + droppedTold, written);
    EXPECT_GT(events, 200u);
}

}
