// SPDX-License-Identifier: GPL-3.0-or-later
// How tarnex-render refuses and fails: a clear message, a non-zero exit
// status and the files as they were, with no partial output left behind.
#include <fcntl.h>
#include <sndfile.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <csignal>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <thread>

#include "ChildProcess.h"
#include "RenderFixture.h"

// Starts each test from one readable input, in.wav, so that a refusal comes from the one thing a
// case changes. ExpectRefusal compares the folder before and after a run, which is how leftovers
// and damaged files are noticed.
class RenderFailure : public RenderFixture {
protected:
    void SetUp() override
    {
        // Must come first: it creates the folder that In() and Out() point into.
        RenderFixture::SetUp();
        // One second is enough for the size tests further down: its 1.5 MB composite exceeds both
        // the 128 KiB file limit and the 256 KiB disk. A much shorter input could fit and render
        // without an error.
        Tones(48000, 1.0, 1000.0, 0.5, 2500.0, 0.25).Write(In(), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    }

    std::string In() const { return File("in.wav").string(); }
    std::string Out() const { return File("out.wav").string(); }

    // Every entry of files/ with the size and a hash of its contents (0, 0
    // for a directory).
    std::map<std::string, std::pair<std::size_t, std::size_t>> Snapshot() const
    {
        // Keyed by name, so the order in which the directory is listed does not affect a
        // comparison. Only the top level is listed; entries inside a subdirectory do not appear.
        std::map<std::string, std::pair<std::size_t, std::size_t>> snapshot;
        for (const auto& entry : std::filesystem::directory_iterator(files)) {
            // The type check follows symbolic links, so a link to in.wav is recorded with the
            // contents of in.wav. A file that the test itself may not open reads as empty, both
            // before and after the run.
            const std::string contents = entry.is_regular_file() ? Contents(entry.path()) : "";
            snapshot[entry.path().filename().string()] = {contents.size(), std::hash<std::string>{}(contents)};
        }
        return snapshot;
    }

    // Runs with the arguments (after the shell commands, if any) and checks
    // the refusal: exit status 1, the message, every file as it was.
    void ExpectRefusal(const std::vector<std::string>& arguments, const std::string& message,
                       const std::string& shell = "")
    {
        // Taken after the case has prepared its files, so these count as part of the state to
        // preserve.
        const auto before = Snapshot();
        const Result result = shell.empty() ? Run(arguments) : RunAfter(shell, arguments);
        // Death by a signal fails this check too, whatever the signal number.
        EXPECT_TRUE(result.Exited(1)) << result.status << ": " << result.errors;
        EXPECT_TRUE(result.errors.starts_with("tarnex-render: ")) << result.errors;
        EXPECT_NE(result.errors.find(message), std::string::npos) << result.errors;
        // Exactly one newline means one line of message, with no second complaint from a later
        // stage.
        EXPECT_EQ(std::count(result.errors.begin(), result.errors.end(), '\n'), 1) << result.errors;
        EXPECT_EQ(result.output, "");
        // Comparing whole maps catches a leftover partial file (an extra name), a deleted file (a
        // missing name) and an overwritten one (another size or hash).
        EXPECT_EQ(Snapshot(), before);
    }
};

TEST_F(RenderFailure, RefusesWhatItCannotRenderOrMustNotWrite)
{
    // These lambdas run inside the loop, just before their own case, not while the table is built.
    // So a file such as empty.wav exists only for the case that needs it.
    const auto notAudio = [&] { Put(File("notes.wav"), "not a sound file\n"); };
    const auto empty = [&] { Put(File("empty.wav"), ""); };
    // 3000 samples over 3 channels are 1000 frames, a valid file whose only obstacle is the
    // channel count.
    const auto threeChannels = [&] { WaveFile{48000, 3, std::vector<double>(3000, 0.1)}.Write(File("three.wav").string(), SF_FORMAT_WAV | SF_FORMAT_PCM_16); };
    const auto directoryOut = [&] { std::filesystem::create_directory(Out()); };
    const auto existing = [&] { Put(Out(), "keep me"); };
    const auto hardLink = [&] { std::filesystem::create_hard_link(In(), File("alias.wav")); };
    const auto symbolicLink = [&] { std::filesystem::create_symlink(In(), File("link.wav")); };
    const auto nothing = [] {};
    const std::string crafted = File("rate.wav").string();
    // The inner lambda copies rate because the parameter is gone once headerRate returns; crafted
    // outlives the loop and can stay a reference. The 400 data bytes match 100 frames of 2
    // channels at 2 bytes, which leaves the rate as the only odd field.
    const auto headerRate = [&](std::uint32_t rate) { return [&, rate] { Put(crafted, CraftedWave(rate, 2, 400, 100)); }; };
    const auto rateRefusal = [](const std::string& name, const char* rate) {
        return name + " has a sample rate of " + rate + " Hz in its header; only 1 to 2147483647 Hz can be rendered";
    };
    const struct {
        const char* name;
        std::function<void()> prepare;
        std::vector<std::string> arguments;
        // Any part of the error text will do, so a case can leave out what varies, such as the
        // reason given for /proc.
        std::string message;
        std::string shell = "";
    } cases[] = {
        {"missing input", nothing, {File("absent.wav").string(), Out()},
         "cannot open " + File("absent.wav").string() + ": No such file or directory"},
        {"input is a directory", nothing, {files.string(), Out()}, "cannot read " + files.string() + ": Is a directory"},
        {"input is text", notAudio, {File("notes.wav").string(), Out()}, "is not an audio file that libsndfile reads"},
        {"input is empty", empty, {File("empty.wav").string(), Out()}, "is not an audio file that libsndfile reads"},
        {"three channels", threeChannels, {File("three.wav").string(), Out()},
         "has 3 channels; only mono and stereo files can be rendered"},
        {"header rate 0", headerRate(0), {crafted, Out()}, rateRefusal(crafted, "0")},
        {"header rate 2^32 - 1", headerRate(4294967295u), {crafted, Out()}, rateRefusal(crafted, "4294967295")},
        {"header rate above 2^31", headerRate(3000000000u), {crafted, Out()}, rateRefusal(crafted, "3000000000")},
        {"header rate on standard input", headerRate(4294967295u), {"-", Out()},
         rateRefusal("standard input", "4294967295"), "exec <'" + crafted + "'"},
        {"standard input closed", nothing, {"-", Out()}, "cannot read standard input: Bad file descriptor", "exec <&-"},
        {"standard output closed", nothing, {In(), "-"}, "cannot write standard output: Bad file descriptor",
         "exec >&-"},
        {"standard output is the input", nothing, {In(), "-"},
         "standard output is the input file; it is never overwritten", "exec 1<>'" + In() + "'"},
        {"output directory missing", nothing, {In(), File("no/out.wav").string()},
         "cannot write " + File("no/out.wav").string() + ": No such file or directory"},
        {"output is a directory", directoryOut, {"--force", In(), Out()}, Out() + " exists and is not a regular file"},
        {"output is a device", nothing, {"--force", In(), "/dev/full"}, "/dev/full exists and is not a regular file"},
        {"output on a read-only file system", nothing, {In(), "/proc/tarnex-render-test.wav"},
         "cannot write /proc/tarnex-render-test.wav: "},
        {"output exists", existing, {In(), Out()}, Out() + " exists; --force replaces it"},
        {"output is the input", nothing, {In(), In()}, In() + " is the input file; it is never overwritten"},
        {"output is the input, forced", nothing, {"--force", In(), In()}, "is the input file"},
        {"output is a hard link to the input", hardLink, {"--force", In(), File("alias.wav").string()},
         "is the input file"},
        {"output is a symbolic link to the input", symbolicLink, {"--force", In(), File("link.wav").string()},
         "is the input file"},
        {"input named another way", nothing, {In(), (files / ".." / "files" / "in.wav").string()}, "is the input file"},
        // 1.5 MB of composite against a limit of 128 KiB (dash counts
        // 512-byte blocks): the write fails instead of killing the program.
        {"file size limit", nothing, {In(), Out()}, "cannot write " + Out() + ": File too large", "ulimit -f 256"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        ExpectRefusal(c.arguments, c.message, c.shell);
        // Brings the folder back to in.wav alone, since an output left by one case would change
        // the refusal of the next. Entries() returns a copy, so deleting while looping is fine.
        // remove_all also handles the directory case and removes a link itself, never its target.
        for (const std::string& name : Entries()) {
            if (name != "in.wav")
                std::filesystem::remove_all(File(name));
        }
    }
}

// Checks two refusals in turn, an unreadable input and then a folder that takes no new files. Each
// step restores what the previous one took away, so that only one obstacle exists at a time.
TEST_F(RenderFailure, RefusesInputsItMayNotRead)
{
    namespace fs = std::filesystem;
    // Root reads and writes whatever the permissions say, so under root the
    // program runs as the unprivileged user nobody, to whom the fixture's
    // folders (owned by root) are open for reading only.
    std::string asUser;
    fs::perms writable = fs::perms::owner_all;
    // Read and search permission stay, because Snapshot() must still list the folder; only
    // creating files in it is prevented.
    fs::perms readOnly = fs::perms::owner_read | fs::perms::owner_exec;
    if (geteuid() == 0) {
        // RunAfter appends its own exec, but this one has already replaced the shell by then. "$0"
        // is the program's path and "$@" its arguments, passed on unchanged.
        asUser = "exec setpriv --reuid=65534 --regid=65534 --clear-groups \"$0\" \"$@\"";
        const fs::perms open = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec;
        // mkdtemp makes the folder accessible to its owner alone, so without this the other user
        // could not even reach the input.
        fs::permissions(root, open);
        fs::permissions(files, open);
        // The same permissions serve for both states, since root's write permission means nothing
        // to the user the program runs as.
        writable = readOnly = open;
        // Asking for help needs no audio file, so a failure here means that setpriv or the path to
        // the program is the obstacle, not the permissions under test.
        const Result probe = RunAfter(asUser, {"--help"});
        if (!probe.Exited(0))
            GTEST_SKIP() << "the user nobody cannot run the program from this build folder: " << probe.errors;
    }
    fs::permissions(In(), fs::perms::none);
    ExpectRefusal({In(), Out()}, "cannot open " + In() + ": Permission denied", asUser);
    // The input becomes readable again, to the owner for an ordinary run and to others for a run
    // under root, so the next refusal can only concern the output.
    fs::permissions(In(), fs::perms::owner_read | fs::perms::others_read);
    fs::permissions(files, readOnly);
    ExpectRefusal({In(), Out()}, "cannot write " + Out() + ": Permission denied", asUser);
    // TearDown has to delete the files in this folder. The checks above are EXPECTs, which do not
    // return early, so this line is reached even when one fails.
    fs::permissions(files, writable);
}

// A real full disk: a small tmpfs, which only root can mount.
TEST_F(RenderFailure, FullDiskLeavesNothingBehind)
{
    // Beside files/ rather than in it, so the test looks into the disk itself for leftovers.
    const std::filesystem::path disk = root / "disk";
    std::filesystem::create_directory(disk);
    if (mount("tarnex-render-test", disk.c_str(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    // Unmounts on every way out of the test, before TearDown, which could not remove a directory
    // that is still a mount point. It is declared after disk, and therefore destroyed before the
    // path it refers to.
    const struct Unmount {
        const std::filesystem::path& disk;
        ~Unmount() { umount(disk.c_str()); }
    } unmount{disk};
    const std::string out = (disk / "out.wav").string();
    const Result result = Run({In(), out});
    EXPECT_TRUE(result.Exited(1)) << result.errors;
    EXPECT_NE(result.errors.find("cannot write " + out + ": No space left on device"), std::string::npos)
        << result.errors;
    // Has to be asked while the disk is still mounted: afterwards the bare directory would look
    // empty whatever the run had left.
    EXPECT_TRUE(std::filesystem::is_empty(disk));
}

TEST_F(RenderFailure, ForceReplacesAnExistingOutputWhereItsLinkLeads)
{
    Put(Out(), "old");
    std::filesystem::create_symlink(Out(), File("link.wav"));
    // The first pass names the file itself, the second reaches the same file through the link.
    for (const std::string& name : {Out(), File("link.wav").string()}) {
        SCOPED_TRACE(name);
        const Result result = Run({"--force", "--format", "int16", In(), name});
        ASSERT_TRUE(result.Exited(0)) << result.errors;
        EXPECT_EQ(WaveFile::Read(Out()).rate, stream::sampleRate);
        // Replacing the link instead of its target would leave a regular file under this name.
        EXPECT_TRUE(std::filesystem::is_symlink(File("link.wav")));
        std::filesystem::remove(Out());
        // Puts the old contents back, so that the second pass cannot succeed on the output of the
        // first.
        Put(Out(), "old");
    }
    EXPECT_EQ(Entries(), (std::set<std::string>{"in.wav", "link.wav", "out.wav"}));
}

namespace {

// Whether the process holds a file in folder open: the partial output,
// named or not yet.
bool Writes(pid_t pid, const std::filesystem::path& folder)
{
    std::error_code error;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        const std::filesystem::path file = std::filesystem::read_symlink(fd.path(), error);
        if (!error && file.string().starts_with(folder.string() + "/"))
            return true;
    }
    return false;
}

}

// Ctrl-C and the other termination signals while the composite is being
// written, and a kill -9: no partial file is left, the program ends by the
// signal.
TEST_F(RenderFailure, InterruptedRenderLeavesNoPartialOutput)
{
    // Ten minutes at 8 kHz: seconds of work, long enough to interrupt.
    WaveFile{8000, 1, std::vector<double>(600 * 8000, 0.25)}.Write(File("long.wav").string(),
                                                                    SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    // Where the file system holds unnamed files, the partial one is never
    // seen in the folder; elsewhere it has a hidden name until complete.
    const int probe = open(files.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    const bool unnamed = probe >= 0;
    if (unnamed)
        close(probe);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
        SCOPED_TRACE(strsignal(signal));
        ChildProcess render(Command({File("long.wav").string(), Out()}), captures / "stdout", captures / "stderr");
        // Waits until the partial file is being written, so that there is
        // something to leave behind.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!Writes(render.Pid(), files) && render.Running() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(Writes(render.Pid(), files)) << "no partial output appeared";
        if (unnamed) {
            EXPECT_EQ(Entries(), (std::set<std::string>{"in.wav", "long.wav"})) << "the partial file has a name";
        }
        render.Signal(signal);
        const int status = render.Wait();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        if (signal == SIGKILL && !unnamed)
            GTEST_SKIP() << "this file system holds no unnamed files, so a kill -9 leaves the hidden partial file";
        EXPECT_EQ(Entries(), (std::set<std::string>{"in.wav", "long.wav"}));
        if (signal != SIGKILL) {
            EXPECT_NE(Captured("stderr").find("interrupted; " + Out() + " not written"), std::string::npos);
        }
    }
}
