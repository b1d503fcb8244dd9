// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/ConfigFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <vector>

#include "cli/UsageError.h"

namespace cli {

namespace {

// Turns a configuration file into calls on the program's option table. Read loads the whole text
// through Contents, then Apply cuts it into lines, finds each key in the table and runs the
// matching action at once, so lines before a refused one have already taken effect. Named works on
// the command line instead: it runs ParseOptions over a copy of the table whose actions do nothing
// except record the one value sought.
constexpr std::string_view blanks = " \t\r";

std::string_view Trimmed(std::string_view text)
{
    // "  ab " gives first 2 and last 3, so a length of 2. Text of blanks alone needs its own
    // return, as substr at npos would throw.
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// The file's bytes, through the one descriptor it was opened as.
std::string Contents(const std::string& path)
{
    const auto refuse = [&path](const std::string& reason) { return UsageError("cannot read " + path + ": " + reason); };
    // O_NONBLOCK keeps the open of a FIFO without a writer from hanging before fstat can refuse
    // it; O_NOCTTY keeps a terminal from becoming the controlling one.
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (descriptor < 0)
        throw refuse(std::strerror(errno));
    // Closes the descriptor on the return and on every throw below.
    struct Closer {
        int descriptor;
        ~Closer() { close(descriptor); }
    } closer{descriptor};
    struct stat status {};
    if (fstat(descriptor, &status) != 0)
        throw refuse(std::strerror(errno));
    if (!S_ISREG(status.st_mode))
        throw refuse("not a regular file");
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t count = read(descriptor, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            throw refuse(std::strerror(errno));
        if (count == 0)
            return text;
        // Checked before the append, and on the bytes read rather than on st_size, so a file that
        // grows meanwhile is still bounded: 65536 bytes pass, 65537 do not.
        if (text.size() + static_cast<std::size_t>(count) > ConfigFile::longestFile)
            throw refuse("longer than " + std::to_string(ConfigFile::longestFile) + " bytes");
        text.append(buffer, static_cast<std::size_t>(count));
    }
}

const Option* Find(std::span<const Option> options, std::string_view name)
{
    const auto found = std::ranges::find(options, name, &Option::name);
    return found == options.end() ? nullptr : &*found;
}

// "no-NAME" for "NAME" and back: the switch a "no" carries out.
std::string Opposite(std::string_view name)
{
    return name.starts_with("no-") ? std::string(name.substr(3)) : "no-" + std::string(name);
}

}

void ConfigFile::Read(const std::string& path, std::span<const Option> options,
                      std::span<const std::string_view> commandLineOnly)
{
    Apply(path, Contents(path), options, commandLineOnly);
}

// Actions receive views into text and into a local name, so one that keeps its value must copy it.
void ConfigFile::Apply(std::string_view source, std::string_view text, std::span<const Option> options,
                       std::span<const std::string_view> commandLineOnly)
{
    std::map<std::string, std::size_t, std::less<>> given;
    std::size_t number = 0;
    while (!text.empty()) {
        // Counted before blank and comment lines are skipped, so refusals give the line an editor
        // shows.
        ++number;
        const std::size_t end = std::min(text.find('\n'), text.size());
        const std::string_view line = Trimmed(text.substr(0, end));
        // The last line may lack its newline: "a=1\nb" first loses 4 characters, then end + 1 is 2
        // with only 1 left, hence the min.
        text.remove_prefix(std::min(end + 1, text.size()));
        const auto refuse = [&](const std::string& reason) {
            return UsageError(std::string(source) + ":" + std::to_string(number) + ": " + reason);
        };
        if (line.empty() || line.starts_with('#'))
            continue;
        if (line.find('\0') != std::string_view::npos)
            throw refuse("a NUL byte in the line");
        // The first '=' splits the line, so "a = b=c" has the value "b=c".
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos)
            throw refuse("not 'name = value': '" + std::string(line.substr(0, 80)) + "'");
        const std::string_view key = Trimmed(line.substr(0, equals));
        std::string_view value = Trimmed(line.substr(equals + 1));
        // Trimming came first, so blanks inside the quotes survive. The size check leaves a lone
        // quote as it is.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        if (key.empty())
            throw refuse("no option name before '='");
        const std::string name = "--" + std::string(key);
        // A key written with its dashes matches nothing and is refused as unknown.
        const bool named = !key.starts_with('-');
        const Option* option = named ? Find(options, name) : nullptr;
        // A switch's opposite: "reconnect = no" carries out --no-reconnect.
        const Option* opposite = named ? Find(options, "--" + Opposite(key)) : nullptr;
        if (opposite && opposite->TakesValue())
            opposite = nullptr;
        if (!option && !opposite)
            throw refuse("unknown option " + std::string(key.substr(0, 80)));
        if (std::ranges::find(commandLineOnly, name) != commandLineOnly.end())
            throw refuse("option " + std::string(key) + " is for the command line only");
        const bool valued = option && option->TakesValue();
        // A switch and its opposite are one setting, named without "no-".
        const std::string setting = !valued && key.starts_with("no-") ? Opposite(key) : std::string(key);
        if (const auto [earlier, first] = given.emplace(setting, number); !first)
            throw refuse("option " + std::string(key) + " again (line " + std::to_string(earlier->second) +
                         " set it already)");
        // Refusals by the action and the one for a bad switch value both get the file and line put
        // in front here.
        try {
            if (valued) {
                option->take(name, value);
            } else if (value == "yes" || value == "no") {
                // Null when the table lacks that side: "mono = no" without a --no-mono does
                // nothing, yet still counts as given.
                if (const Option* chosen = value == "yes" ? option : opposite)
                    chosen->set();
            } else {
                throw InvalidValue(name, value, "yes or no");
            }
        } catch (const UsageError& error) {
            throw refuse(error.what());
        }
    }
}

std::optional<std::string> ConfigFile::Named(int argc, const char* const* argv, std::span<const Option> options,
                                             std::string_view name)
{
    std::optional<std::string> found;
    std::vector<Option> shadows;
    shadows.reserve(options.size());
    for (const Option& option : options) {
        // The lambda's parameters pick the Option constructor, so each shadow takes a value
        // exactly when its original does and ParseOptions steps over the same arguments.
        if (!option.TakesValue())
            shadows.emplace_back(option.name, [] {});
        else if (option.name == name)
            shadows.emplace_back(option.name, [&found](std::string_view, std::string_view value) { found = value; });
        else
            shadows.emplace_back(option.name, [](std::string_view, std::string_view) {});
    }
    bool help = false;
    bool version = false;
    if (!ParseOptions(argc, argv, shadows, [](std::string_view) {}, help, version))
        return std::nullopt;
    return found;
}

}
