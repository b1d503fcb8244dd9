// SPDX-License-Identifier: GPL-3.0-or-later
// The state file on its own: its text reads back as the lines kept, and any
// cut or changed byte is found out; the file written whole, with mode 0600,
// only when a kept line changes, each name once in the order of its last
// change; a damaged file reported and left as it is. (The kept settings
// surviving a restart on air: StateRestartTest.)
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "encode/Journal.h"
#include "encode/StateFile.h"

namespace {

namespace fs = std::filesystem;

using Lines = std::vector<std::string>;

// Each test gets an empty directory and, in it, the path of a state file that doesn't exist yet. A
// test either sends text straight through StateFile::Text and StateFile::Parse, or lets a
// StateFile object work on the path and then reads the file back with Contents and Kept.
class StateFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test programs running at the same time apart; the tests within one
        // process share the name, hence the removal before and after each.
        dir = fs::temp_directory_path() / ("tarnex-state-" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        path = (dir / "state").string();
    }
    void TearDown() override { fs::remove_all(dir); }

    static std::string Contents(const fs::path& file)
    {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    void WriteFile(const std::string& text) const { std::ofstream(path, std::ios::binary) << text; }

    // Folds both outcomes of Parse into one list, so that a single comparison covers them: damage
    // gives one line beginning "damaged: ", an intact file without lines an empty list.
    static Lines Kept(std::string_view text)
    {
        const StateFile::Contents contents = StateFile::Parse(text);
        if (const auto* reason = std::get_if<std::string>(&contents))
            return {"damaged: " + *reason};
        return std::get<Lines>(contents);
    }

    // The inode number tells a replaced file from an untouched one even when the contents are
    // equal; 0 means that stat failed.
    ino_t Inode() const
    {
        struct stat status {};
        return stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
    }

    fs::path dir;
    std::string path;
};

TEST_F(StateFileTest, EveryCutAndEveryChangedByteIsFoundOut)
{
    const Lines lines = {"PS NEWS", "TA ON", "AF 87.6,90.2", "RT  Artist - Title #1"};
    const std::string text = StateFile::Text(lines);
    EXPECT_EQ(Kept(text), lines);
    EXPECT_EQ(Kept(StateFile::Text({})), Lines{});
    // Length 0 is among the cuts: an empty text counts as damaged, while the text of an empty list
    // does not. The full length is left out.
    for (std::size_t length = 0; length < text.size(); ++length)
        EXPECT_TRUE(Kept(text.substr(0, length)).front().starts_with("damaged: ")) << "cut to " << length << " bytes";
    for (std::size_t at = 0; at < text.size(); ++at) {
        std::string changed = text;
        // Flipping one bit guarantees a different byte: 'P' (0x50) becomes 'T' (0x54), so "PS
        // NEWS" turns into "TS NEWS", which still has the shape of a name and a value.
        changed[at] = static_cast<char>(changed[at] ^ 0x04);
        EXPECT_TRUE(Kept(changed).front().starts_with("damaged: ")) << "byte " << at << " changed";
    }
    // A line that is no command, though the closing line matches it.
    EXPECT_EQ(Kept(StateFile::Text({"PS NEWS", "ps news"})), Lines{"damaged: line 2 is not a command"});
}

TEST_F(StateFileTest, WrittenWholeOnlyWhenAKeptLineChanges)
{
    Journal journal(false, false);
    testing::internal::CaptureStderr();
    {
        StateFile state(path, journal);
        state.Keep("PS", "NEWS");
        state.Keep("TA", "ON");
        // The second PS replaces the first and moves behind TA.
        state.Keep("PS", "SPORT");
        state.Flush();
        EXPECT_EQ(Kept(Contents(path)), (Lines{"TA ON", "PS SPORT"})) << "each name once, the last change last";
        struct stat status {};
        ASSERT_EQ(stat(path.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0600u);

        const ino_t before = Inode();
        state.Keep("TA", "ON");
        state.Keep("PS", "SPORT");
        state.Flush();
        EXPECT_EQ(Inode(), before) << "nothing changed, nothing written";
        state.Keep("AF", "87.6");
        state.Flush();
        // The old file still exists while its replacement is created, so the two cannot share an
        // inode number.
        EXPECT_NE(Inode(), before) << "a new file renamed over the old one";
        EXPECT_EQ(Kept(Contents(path)), (Lines{"TA ON", "PS SPORT", "AF 87.6"}));
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    Lines names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, Lines{"state"}) << "no temporary file left";

    // The next run reads what the last one kept.
    {
        StateFile state(path, journal);
        // No Flush here: the change has to reach the file by the time the object is destroyed.
        state.Keep("TA", "OFF");
    }
    EXPECT_EQ(Kept(Contents(path)), (Lines{"PS SPORT", "AF 87.6", "TA OFF"}));
}

TEST_F(StateFileTest, ADamagedFileIsReportedAndLeftAsItIs)
{
    const std::string whole = StateFile::Text({"PS NEWS", "TA ON"});
    // The first text loses the end of its last line, the second stops at a line boundary, and the
    // third has 71680 bytes.
    const struct {
        std::string text;
        std::string reason;
    } cases[] = {
        {whole.substr(0, whole.size() - 5), "cut short: no closing line"},
        {whole.substr(0, whole.find("TA ON")), "cut short or damaged: the closing line does not match what comes before it"},
        {std::string(70 * 1024, '#'), "longer than 65536 bytes"},
    };
    Journal journal(false, false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        WriteFile(c.text);
        testing::internal::CaptureStderr();
        { StateFile state(path, journal); }
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("tarnex-encode: error: state file " + path + ": " + c.reason +
                           "; left aside, starting from the configuration alone\n"),
                  std::string::npos)
            << log;
        EXPECT_EQ(Contents(path), c.text) << "a file nothing changed stays as it was";
    }
    // The file has to go before a directory can take its name.
    fs::remove(path);
    fs::create_directory(path);
    testing::internal::CaptureStderr();
    { StateFile state(path, journal); }
    EXPECT_NE(testing::internal::GetCapturedStderr().find(": not a regular file; left aside"), std::string::npos);
    fs::remove(path);

    // Unlike a damaged file, a missing parent directory stops the construction.
    EXPECT_THROW(StateFile((dir / "missing" / "state").string(), journal), std::runtime_error);
}

}
