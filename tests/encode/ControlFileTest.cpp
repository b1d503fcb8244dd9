// SPDX-License-Identifier: GPL-3.0-or-later
// The control channel's files: what may be replaced at the path, what is
// refused and left alone, a live channel told from a stale one by its lock
// (also after a kill -9, with a writer holding the FIFO open), the mode
// whatever the umask, and the removal of only what the program made.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "encode/ControlFile.h"
#include "encode/FileDescriptor.h"

namespace {

namespace fs = std::filesystem;
using Kind = ControlFile::Kind;

// Gives each test an empty directory whose name holds the process id, and `path` inside it with
// nothing there yet. A test puts the file it needs at `path` itself, so one that uses the path
// several times has to clear it in between.
class ControlFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("tarnex-control-file-" + std::to_string(getpid()));
        // Process ids come round again, so a directory left by an earlier run could otherwise put
        // an old file at `path`.
        fs::remove_all(dir);
        fs::create_directories(dir);
        path = (dir / "control").string();
    }
    void TearDown() override { fs::remove_all(dir); }

    // A socket bound at `path`, listening or not.
    FileDescriptor Socket(bool listening) const
    {
        FileDescriptor socket_(socket(AF_UNIX, SOCK_STREAM, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The copy stops one byte short of the array, and the zeroed address keeps that last byte
        // as the terminator. A path too long for the array would be cut, and the socket bound
        // somewhere other than `path`.
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(bind(socket_.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        if (listening) {
            EXPECT_EQ(listen(socket_.Get(), 1), 0);
        }
        return socket_;
    }

    // lstat looks at the entry itself and not through a link; 0 stands for nothing there. Taken
    // before and after a refusal, the number shows whether the file was left in place.
    static ino_t Inode(const std::string& path)
    {
        struct stat status{};
        return lstat(path.c_str(), &status) == 0 ? status.st_ino : 0;
    }

    // The constructor alone decides, so nothing is created here. An empty result means the path
    // was accepted; an exception of another type passes through and fails the test.
    static std::string Refusal(const std::string& path, Kind kind)
    {
        try {
            ControlFile file(path, kind);
        } catch (const ControlError& error) {
            return error.what();
        }
        return "";
    }

    fs::path dir;
    std::string path;
};

TEST_F(ControlFileTest, RefusesWhatIsNotAStaleChannel)
{
    {
        std::ofstream(path) << "playlist";
        EXPECT_EQ(Refusal(path, Kind::fifo), path + ": exists and is not a FIFO; not replaced");
        EXPECT_EQ(Refusal(path, Kind::socket), path + ": exists and is not a socket; not replaced");
        std::ifstream kept(path);
        std::string text;
        kept >> text;
        EXPECT_EQ(text, "playlist");
        fs::remove(path);
    }
    {
        fs::create_directory(path);
        EXPECT_EQ(Refusal(path, Kind::fifo), path + ": exists and is not a FIFO; not replaced");
        EXPECT_TRUE(fs::is_directory(path));
        fs::remove(path);
    }
    {
        // A link, even to a FIFO nobody reads, is not taken for one.
        const std::string target = (dir / "elsewhere").string();
        ASSERT_EQ(mkfifo(target.c_str(), 0600), 0);
        fs::create_symlink(target, path);
        EXPECT_EQ(Refusal(path, Kind::fifo), path + ": exists and is not a FIFO; not replaced");
        EXPECT_TRUE(fs::is_symlink(path));
        EXPECT_TRUE(fs::is_fifo(target));
        fs::remove(path);
    }
    {
        // Served: a program holds the FIFO's lock.
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        const ino_t before = Inode(path);
        const FileDescriptor server(open(path.c_str(), O_RDONLY | O_NONBLOCK));
        ASSERT_EQ(flock(server.Get(), LOCK_EX), 0);
        EXPECT_EQ(Refusal(path, Kind::fifo), path + ": in use by another program");
        EXPECT_EQ(Inode(path), before);
        fs::remove(path);
    }
    if (geteuid() == 0) {
        // Stale, but another user's.
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        ASSERT_EQ(lchown(path.c_str(), 65534, 65534), 0);
        EXPECT_EQ(Refusal(path, Kind::fifo), path + ": a FIFO of another user; not replaced");
        EXPECT_TRUE(fs::is_fifo(path));
        fs::remove(path);
    }
    {
        const FileDescriptor listener = Socket(true);
        const ino_t before = Inode(path);
        EXPECT_EQ(Refusal(path, Kind::socket), path + ": in use by another program");
        EXPECT_EQ(Refusal(path, Kind::fifo), path + ": exists and is not a FIFO; not replaced");
        EXPECT_EQ(Inode(path), before);
    }
}

TEST_F(ControlFileTest, StaleChannelsMakeWay)
{
    ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
    {
        ControlFile file(path, Kind::fifo);
        EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << "a FIFO without a reader is cleared away";
    }
    {
        // Readers and writers that hold no lock are no program serving it
        // (exec 3<>PATH, the usual way to write without blocking).
        ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
        const FileDescriptor holder(open(path.c_str(), O_RDWR));
        ASSERT_TRUE(holder.Valid());
        ControlFile file(path, Kind::fifo);
        EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
    }
    {
        // A socket whose program has gone: the file stays, connections are refused.
        Socket(false);
        ASSERT_TRUE(fs::is_socket(path));
        ControlFile file(path, Kind::socket);
        EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
    }
}

// A program that made its FIFO and was killed with SIGKILL while a writer
// holds the FIFO open for reading and writing: in use while it lived, taken
// over once it is dead.
TEST_F(ControlFileTest, FifoOfAKilledProgramIsTakenOver)
{
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        try {
            ControlFile file(path, Kind::fifo);
            file.MakeFifo(0600);
            const char made = 'm';
            if (write(ready[1], &made, 1) != 1)
                _exit(1);
            pause();
        } catch (...) {
        }
        _exit(1);
    }
    close(ready[1]);
    char made = 0;
    ASSERT_EQ(read(ready[0], &made, 1), 1);
    close(ready[0]);
    const FileDescriptor holder(open(path.c_str(), O_RDWR));
    ASSERT_TRUE(holder.Valid());
    EXPECT_EQ(Refusal(path, Kind::fifo), path + ": in use by another program");

    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(fs::is_fifo(path)) << "the killed program left its FIFO";
    ControlFile file(path, Kind::fifo);
    file.MakeFifo(0600);
    EXPECT_TRUE(fs::is_fifo(path));
}

TEST_F(ControlFileTest, ModeWhateverTheUmaskAndRemovalOfItsOwnOnly)
{
    for (const mode_t mask : {mode_t{0077}, mode_t{0}}) {
        for (const mode_t mode : {mode_t{0600}, mode_t{0660}, mode_t{0666}}) {
            const mode_t saved = umask(mask);
            {
                ControlFile fifo(path, Kind::fifo);
                fifo.MakeFifo(mode);
                ControlFile socketFile(path + ".sock", Kind::socket);
                const FileDescriptor socket_(socket(AF_UNIX, SOCK_STREAM, 0));
                socketFile.BindSocket(socket_.Get(), mode);
                for (const std::string& made : {path, path + ".sock"}) {
                    struct stat status{};
                    ASSERT_EQ(lstat(made.c_str(), &status), 0);
                    EXPECT_EQ(status.st_mode & 07777, mode) << made << " umask " << mask;
                }
            }
            EXPECT_EQ(umask(saved), mask) << "the umask is left as it was";
            EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << "removed when the channel goes";
            EXPECT_FALSE(fs::exists(fs::symlink_status(path + ".sock")));
        }
    }

    // Something else took the path meanwhile: it stays.
    {
        ControlFile file(path, Kind::fifo);
        file.MakeFifo(0600);
        fs::remove(path);
        std::ofstream(path) << "someone else's";
    }
    EXPECT_TRUE(fs::is_regular_file(path));
}

// The inode made is reopened through the descriptor held, whatever the
// path names by now.
TEST_F(ControlFileTest, ReopensWhatItMade)
{
    ControlFile file(path, Kind::fifo);
    file.MakeFifo(0600);
    const std::string moved = (dir / "moved").string();
    ASSERT_EQ(rename(path.c_str(), moved.c_str()), 0);
    std::ofstream(path) << "STEREO OFF\n";
    const FileDescriptor reader = file.Reopen(O_RDONLY | O_NONBLOCK);
    ASSERT_TRUE(reader.Valid());
    struct stat opened{}, fifo{};
    ASSERT_EQ(fstat(reader.Get(), &opened), 0);
    ASSERT_EQ(stat(moved.c_str(), &fifo), 0);
    EXPECT_TRUE(S_ISFIFO(opened.st_mode));
    EXPECT_EQ(opened.st_ino, fifo.st_ino);
}

}
