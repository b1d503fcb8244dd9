#include "RenderFixture.h"

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <numbers>
#include <sstream>

#include "ChildProcess.h"
#include "PathFixture.h"
#include "encoder/Multiplexer.h"

bool RenderFixture::Result::Exited(int code) const
{
    return WIFEXITED(status) && WEXITSTATUS(status) == code;
}

void RenderFixture::SetUp()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "tarnex-render-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root = pattern;
    files = root / "files";
    captures = root / "captures";
    std::filesystem::create_directory(files);
    std::filesystem::create_directory(captures);
}

void RenderFixture::TearDown()
{
    std::filesystem::remove_all(root);
}

std::vector<std::string> RenderFixture::Command(const std::vector<std::string>& arguments) const
{
    std::vector<std::string> command{TARNEX_RENDER_PATH};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

RenderFixture::Result RenderFixture::Run(const std::vector<std::string>& arguments) const
{
    ChildProcess child(Command(arguments), captures / "stdout", captures / "stderr");
    const int status = child.Wait();
    return {status, Captured("stdout"), Captured("stderr")};
}

RenderFixture::Result RenderFixture::RunAfter(const std::string& shellCommands,
                                              const std::vector<std::string>& arguments) const
{
    std::vector<std::string> command{"/bin/sh", "-c", shellCommands + "; exec \"$0\" \"$@\""};
    const std::vector<std::string> render = Command(arguments);
    command.insert(command.end(), render.begin(), render.end());
    ChildProcess child(command, captures / "stdout", captures / "stderr");
    const int status = child.Wait();
    return {status, Captured("stdout"), Captured("stderr")};
}

std::string RenderFixture::Captured(const std::string& name) const
{
    std::ifstream file(captures / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::set<std::string> RenderFixture::Entries() const
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(files))
        names.insert(entry.path().filename().string());
    return names;
}

WaveFile RenderFixture::Stereo(int rate, const std::vector<double>& samples)
{
    return WaveFile{rate, 2, samples};
}

WaveFile RenderFixture::Mono(int rate, const std::vector<double>& samples)
{
    return WaveFile{rate, 1, samples};
}

WaveFile RenderFixture::Tones(int rate, double seconds, double leftHz, double leftAmplitude, double rightHz,
                              double rightAmplitude)
{
    const auto frames = static_cast<std::size_t>(std::lround(rate * seconds));
    std::vector<double> samples(2 * frames);
    for (std::size_t k = 0; k < frames; ++k) {
        const double t = static_cast<double>(k) / rate;
        samples[2 * k] = leftAmplitude * std::sin(2.0 * std::numbers::pi * leftHz * t);
        samples[2 * k + 1] = rightAmplitude * std::sin(2.0 * std::numbers::pi * rightHz * t);
    }
    return Stereo(rate, samples);
}

std::vector<double> RenderFixture::DirectComposite(const WaveFile& input, bool stereo, TimeConstant tc,
                                                   int blockFrames)
{
    std::vector<double> in(2 * input.Frames());
    for (std::size_t k = 0; k < input.Frames(); ++k) {
        in[2 * k] = input.samples[k * static_cast<std::size_t>(input.channels)];
        in[2 * k + 1] = input.samples[k * static_cast<std::size_t>(input.channels) + (input.channels - 1)];
    }
    // The renderer's process starts with silent histories; so does this
    // path, after the flush.
    SilenceSharedHistories();
    Multiplexer path;
    path.SwitchOn(stereo, tc);
    std::vector<double> out(in.size());
    for (std::size_t first = 0; first < in.size(); first += 2 * static_cast<std::size_t>(blockFrames)) {
        const std::size_t count = std::min(in.size() - first, 2 * static_cast<std::size_t>(blockFrames));
        path.Update(in.data() + first, out.data() + first, static_cast<int>(count));
    }
    std::vector<double> composite(input.Frames());
    for (std::size_t k = 0; k < composite.size(); ++k)
        composite[k] = out[2 * k];
    return composite;
}
