// SPDX-License-Identifier: GPL-3.0-or-later
// The control channel's files: what may be replaced at the path, what is
// refused and left alone, the mode whatever the umask, and the removal of
// only what the program made.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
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

class ControlFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("tarnex-control-file-" + std::to_string(getpid()));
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
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(bind(socket_.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        if (listening) {
            EXPECT_EQ(listen(socket_.Get(), 1), 0);
        }
        return socket_;
    }

    static ino_t Inode(const std::string& path)
    {
        struct stat status{};
        return lstat(path.c_str(), &status) == 0 ? status.st_ino : 0;
    }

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
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        const ino_t before = Inode(path);
        const FileDescriptor reader(open(path.c_str(), O_RDONLY | O_NONBLOCK));
        EXPECT_EQ(Refusal(path, Kind::fifo), path + ": in use by another program");
        EXPECT_EQ(Inode(path), before);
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
        // A socket whose program has gone: the file stays, connections are refused.
        Socket(false);
        ASSERT_TRUE(fs::is_socket(path));
        ControlFile file(path, Kind::socket);
        EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
    }
}

TEST_F(ControlFileTest, ModeWhateverTheUmaskAndRemovalOfItsOwnOnly)
{
    for (const mode_t mode : {mode_t{0600}, mode_t{0660}, mode_t{0666}}) {
        const mode_t saved = umask(0077);
        {
            ControlFile file(path, Kind::fifo);
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
            file.Created(mode);
            struct stat status{};
            ASSERT_EQ(lstat(path.c_str(), &status), 0);
            EXPECT_EQ(status.st_mode & 07777, mode);
        }
        umask(saved);
        EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << "removed when the channel goes";
    }

    // Something else took the path meanwhile: it stays.
    {
        ControlFile file(path, Kind::fifo);
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        file.Created(0600);
        fs::remove(path);
        std::ofstream(path) << "someone else's";
    }
    EXPECT_TRUE(fs::is_regular_file(path));
}

}
