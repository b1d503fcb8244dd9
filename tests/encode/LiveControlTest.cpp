// SPDX-License-Identifier: GPL-3.0-or-later
// The control channel of a running tarnex-encode as a playout system uses
// it, on the JACK dummy server of the test run: one NOWPLAYING line sent
// by --send changes the RadioText and both RT+ tags in the composite
// recorded across the change — decoded by the analysis code's receiver,
// group by group none mixes old and new — STATUS and GET name what the
// receiver reads, --send's exit status follows the answers, and TCP
// clients with and without the secret, a crowd and a slow one, leave the
// audio without an over- or underrun.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "EncodeRun.h"
#include "JackPeer.h"
#include "StreamFormat.h"
#include "receiver/RdsDecoder.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string oldText = "Old Artist - Old Song";
const std::string newText = "Now: New Artist - New Song";

struct Sent {
    int status;
    std::string output;
    std::string errors;
};

// tarnex-encode --send with these arguments, to its end.
Sent Send(const fs::path& scratch, std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), {TARNEX_ENCODE_PATH, "--send"});
    ChildProcess client(arguments, scratch / "send-out", scratch / "send-err");
    const int status = client.Wait();
    const auto contents = [](const fs::path& path) {
        std::ifstream file(path);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    };
    return Sent{WIFEXITED(status) ? WEXITSTATUS(status) : -1, contents(scratch / "send-out"),
                contents(scratch / "send-err")};
}

// A TCP port free on the loopback now.
int FreePort()
{
    const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    close(probe);
    return ntohs(address.sin_port);
}

// A group's RadioText (2A) or RT+ tags (11A), read from its blocks as the
// standard lays them out, with the text they belong to.
struct TextGroup {
    double time;
    bool isTags;
    bool flag;   // the A/B flag of 2A, the item toggle of 11A
    bool old;    // what it carries belongs to the old text (else the new)
};

// What a 2A or 11A group carries, judged against the old and the new text
// and their tags; none when it fits neither (a mixed group).
std::optional<bool> BelongsToOld(const receiver::RdsGroup& group, bool isTags)
{
    const auto fits = [&](const std::string& text, const std::vector<std::string>& tags) {
        if (!isTags) {
            // The text's characters, then its end (0x0D), in segments of four.
            const std::size_t segment = group.blocks[1] & 0xf;
            if (segment * 4 > text.size())
                return false;
            const std::uint16_t pairs[2] = {group.blocks[2], group.blocks[3]};
            for (std::size_t i = 0; i < 4; ++i) {
                const std::size_t at = segment * 4 + i;
                const char c = static_cast<char>(pairs[i / 2] >> (i % 2 == 0 ? 8 : 0));
                if ((at < text.size() && c != text[at]) || (at == text.size() && c != '\r'))
                    return false;
            }
            return true;
        }
        // Tag 1: class 6 bits, start 6, length − 1 in 6; tag 2: class 6,
        // start 6, length − 1 in 5.
        const std::uint16_t c = group.blocks[2], d = group.blocks[3];
        const int start1 = (c >> 7) & 0x3f, length1 = ((c >> 1) & 0x3f) + 1;
        const int start2 = (d >> 5) & 0x3f, length2 = (d & 0x1f) + 1;
        std::vector<std::string> found;
        for (const auto& [start, length] : {std::pair{start1, length1}, std::pair{start2, length2}}) {
            if (static_cast<std::size_t>(start + length) > text.size())
                return false;
            found.push_back(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(length)));
        }
        std::sort(found.begin(), found.end());
        return found == tags;
    };
    const bool old = fits(oldText, {"Old Artist", "Old Song"});
    const bool current = fits(newText, {"New Artist", "New Song"});
    if (old == current)
        return std::nullopt;
    return old;
}

class LiveControl : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_THROW(JackPeer::Clients()) << "these tests need a running JACK server named by "
                                                "JACK_DEFAULT_SERVER (and JACK_NO_START_SERVER=1)";
        scratch = fs::temp_directory_path() / ("tarnex-live-control-" + std::to_string(getpid()));
        fs::remove_all(scratch);
        fs::create_directories(scratch);
        secret = (scratch / "secret").string();
        std::ofstream(secret) << "studio-to-site\n";
        fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write);
        control = (scratch / "run").string() + "/";
        port = std::to_string(FreePort());
    }
    void TearDown() override { fs::remove_all(scratch); }

    fs::path scratch;
    std::string secret;
    std::string control;
    std::string port;
};

TEST_F(LiveControl, NowPlayingOnAirAndReadBack)
{
    EncodeRun run({"--rds", "--pi", "C201", "--ps", "TARNEX", "--rt", oldText, "--rt-plus", "--rt-artist",
                   "Old Artist", "--rt-title", "Old Song", "--rt-template", "Now: {artist} - {title}", "--control",
                   control, "--control-tcp", "127.0.0.1:" + port, "--control-secret-file", secret});
    ASSERT_TRUE(run.WaitForLog("on air on 'system'", 10s)) << run.Log();

    // Eight seconds of the composite, the now-playing sent after two and a half.
    std::vector<receiver::RdsGroup> groups;
    receiver::RdsReport report;
    {
        JackPeer::Plan plan;
        plan.clientName = "tarnex-control-peer";
        plan.feedTo = {"", ""};
        plan.recordFrames = 8 * stream::sampleRate;
        JackPeer peer(plan);
        std::this_thread::sleep_for(2500ms);
        const Sent nowPlaying = Send(scratch, {control, R"(NOWPLAYING ARTIST="New Artist" TITLE="New Song")"});
        EXPECT_EQ(nowPlaying.status, 0) << nowPlaying.errors;
        EXPECT_EQ(nowPlaying.output, "OK RT '" + newText + "', RTARTIST 'New Artist', RTTITLE 'New Song'\n");
        ASSERT_TRUE(peer.WaitRecorded(plan.recordFrames, 20s));
        const std::span<const float> recorded = peer.Recorded(0);
        const std::vector<double> composite(recorded.begin(), recorded.end());
        peer.Close();
        receiver::RdsDecoder decoder(stream::sampleRate);
        decoder.OnGroup([&](const receiver::RdsGroup& group) { groups.push_back(group); });
        decoder.Process(composite);
        report = decoder.Report();
    }
    const receiver::RdsStation& station = report.station;
    EXPECT_EQ(station.rt, newText);
    ASSERT_TRUE(station.rtPlus);
    ASSERT_EQ(station.rtPlus->tags.size(), 2u);
    EXPECT_EQ(station.rtPlus->tags[0].contentType, 1);
    EXPECT_EQ(station.rtPlus->tags[0].text, "New Song");
    EXPECT_EQ(station.rtPlus->tags[1].contentType, 4);
    EXPECT_EQ(station.rtPlus->tags[1].text, "New Artist");
    ASSERT_EQ(report.rtHistory.size(), 2u);
    EXPECT_EQ(report.rtHistory[0].text, oldText);

    // Group by group: old before new, each whole, with its own flag.
    std::vector<TextGroup> seen;
    for (const receiver::RdsGroup& group : groups) {
        if (!group.Has(1) || !group.Has(2) || !group.Has(3))
            continue;
        const int type = *group.Type();
        if (type != 2 * 2 && type != 2 * 11)
            continue;
        const bool isTags = type == 2 * 11;
        const std::optional<bool> old = BelongsToOld(group, isTags);
        ASSERT_TRUE(old) << (isTags ? "11A" : "2A") << " group at " << group.time << " s mixes old and new";
        seen.push_back({group.time, isTags, ((group.blocks[1] >> 4) & 1) != 0, *old});
    }
    ASSERT_FALSE(seen.empty());
    const auto firstNew = std::find_if(seen.begin(), seen.end(), [](const TextGroup& g) { return !g.old; });
    ASSERT_NE(firstNew, seen.end()) << "nothing of the new text on air";
    EXPECT_GT(firstNew->time, 2.0);
    for (auto g = firstNew; g != seen.end(); ++g)
        EXPECT_FALSE(g->old) << "an old " << (g->isTags ? "11A" : "2A") << " group at " << g->time << " s";
    for (const bool isTags : {false, true}) {
        std::optional<bool> oldFlag, newFlag;
        for (const TextGroup& g : seen) {
            if (g.isTags != isTags)
                continue;
            std::optional<bool>& flag = g.old ? oldFlag : newFlag;
            if (!flag)
                flag = g.flag;
            EXPECT_EQ(g.flag, *flag) << (isTags ? "item toggle" : "A/B flag") << " at " << g.time;
        }
        ASSERT_TRUE(oldFlag && newFlag) << isTags;
        EXPECT_NE(*oldFlag, *newFlag) << (isTags ? "the item toggle" : "the A/B flag") << " did not change";
    }

    // Read back: what the receiver decoded.
    const Sent read = Send(scratch, {control, "GET rt", "GET rt-ab", "GET rtplus-artist", "GET rtplus-title",
                                     "GET pi", "GET ps"});
    EXPECT_EQ(read.status, 0) << read.errors;
    std::ostringstream decoded;
    decoded << std::hex << std::uppercase << *station.pi;
    std::string ps = station.ps;
    ps.erase(ps.find_last_not_of(' ') + 1);
    EXPECT_EQ(read.output, "OK " + station.rt + "\nOK " + (*station.rtFlag ? "B" : "A") + "\nOK " +
                               station.rtPlus->tags[1].text + "\nOK " + station.rtPlus->tags[0].text + "\nOK " +
                               decoded.str() + "\nOK " + ps + "\n");
    const Sent status = Send(scratch, {control, "STATUS"});
    EXPECT_EQ(status.status, 0);
    EXPECT_NE(status.output.find(" rt=\"" + newText + "\" rt-ab=" + (*station.rtFlag ? "B" : "A") + " "),
              std::string::npos)
        << status.output;
    EXPECT_NE(status.output.find(" rtplus=on rtplus-title=\"New Song\" rtplus-artist=\"New Artist\""),
              std::string::npos)
        << status.output;

    // A refused line makes the exit status 1; every answer is printed.
    const Sent refused = Send(scratch, {control, "PTY 40", "PTY 10"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.output, "ERROR PTY: must be a number from 0 to 31, not '40'\nOK PTY '10'\n");

    // Over TCP: with the secret, without, and a wrong one.
    const std::string tcp = "tcp:127.0.0.1:" + port;
    const Sent withSecret = Send(scratch, {tcp, "--control-secret-file", secret, "GET pty"});
    EXPECT_EQ(withSecret.status, 0) << withSecret.errors;
    EXPECT_EQ(withSecret.output, "OK 10\n");
    const Sent without = Send(scratch, {tcp, "GET pty"});
    EXPECT_EQ(without.status, 1);
    EXPECT_EQ(without.output, "ERROR authentication failed\n");
    EXPECT_TRUE(run.WaitForLog(": first line not AUTH; closed\n", 5s)) << run.Log();
    const std::string wrong = (scratch / "wrong").string();
    std::ofstream(wrong) << "guess\n";
    fs::permissions(wrong, fs::perms::owner_read | fs::perms::owner_write);
    const Sent guessed = Send(scratch, {tcp, "--control-secret-file", wrong, "STEREO OFF"});
    EXPECT_EQ(guessed.status, 1);
    EXPECT_EQ(guessed.errors, "tarnex-encode: " + tcp + ": the secret was refused: ERROR authentication failed\n");
    EXPECT_TRUE(run.WaitForLog(": wrong secret; closed\n", 5s)) << run.Log();

    // A crowd of 200 connections and a slow client for three seconds: the
    // audio runs on, and the station is answered throughout.
    const Sent before = Send(scratch, {control, "GET underruns", "GET overruns", "GET blocks"});
    std::vector<int> crowd;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(std::stoi(port)));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int i = 0; i < 201; ++i) {
        crowd.push_back(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        connect(crowd.back(), reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
    for (int second = 0; second < 3; ++second) {
        std::this_thread::sleep_for(1s);
        send(crowd.front(), "A", 1, MSG_NOSIGNAL);
        const Sent during = Send(scratch, {tcp, "--control-secret-file", secret, "GET state"});
        EXPECT_EQ(during.output, "OK on-air\n") << during.errors;
    }
    for (const int connection : crowd)
        close(connection);
    const Sent after = Send(scratch, {control, "GET underruns", "GET overruns", "GET blocks"});
    EXPECT_EQ(before.output.substr(0, 13), "OK 0\nOK 0\nOK ");
    EXPECT_EQ(after.output.substr(0, 13), "OK 0\nOK 0\nOK ") << after.output;
    EXPECT_GT(std::stoul(after.output.substr(13)), std::stoul(before.output.substr(13)) + 50)
        << before.output << after.output << run.Log();

    EXPECT_EQ(run.Stop(SIGTERM), 0) << run.Log();
    EXPECT_FALSE(fs::exists(scratch / "run")) << "the control directory is left";
}

}
