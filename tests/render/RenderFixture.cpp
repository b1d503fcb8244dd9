// SPDX-License-Identifier: GPL-3.0-or-later
#include "RenderFixture.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <numbers>
#include <sstream>
#include <thread>

#include "ChildProcess.h"
#include "PathFixture.h"
#include "encoder/Multiplexer.h"

bool RenderFixture::Result::Exited(int code) const
{
    // The exit code has a meaning only after a normal exit, so a program killed by a signal gives
    // false for every code.
    return WIFEXITED(status) && WEXITSTATUS(status) == code;
}

RenderFixture::Pipe::Pipe()
{
    int ends[2];
    // Close-on-exec keeps stray copies of these ends out of child programs. A child that held the
    // write end of its own input would never see that input end.
    if (pipe2(ends, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe2 failed");
    read = ends[0];
    write = ends[1];
}

RenderFixture::Pipe::~Pipe()
{
    CloseRead();
    CloseWrite();
}

void RenderFixture::Pipe::CloseRead()
{
    if (read >= 0)
        close(read);
    // Marks the end as closed, so that a second call or the destructor does not close a descriptor
    // number that has since been reused.
    read = -1;
}

void RenderFixture::Pipe::CloseWrite()
{
    if (write >= 0)
        close(write);
    write = -1;
}

void RenderFixture::SetUp()
{
    // A feeding thread whose program went away gets EPIPE instead of the
    // signal ending the tests.
    std::signal(SIGPIPE, SIG_IGN);
    std::string pattern = (std::filesystem::temp_directory_path() / "tarnex-render-test-XXXXXX").string();
    // mkdtemp writes the unique name over the X characters in place, so pattern holds the real
    // path only after this call.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root = pattern;
    files = root / "files";
    captures = root / "captures";
    std::filesystem::create_directory(files);
    std::filesystem::create_directory(captures);
}

void RenderFixture::TearDown()
{
    // Needs write permission on the folders and nothing mounted below them, which a test that
    // changes either must restore.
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
    // The output goes to files, not pipes, so the program cannot block on a full pipe while the
    // test waits for it to end.
    ChildProcess child(Command(arguments), captures / "stdout", captures / "stderr");
    const int status = child.Wait();
    return {status, Captured("stdout"), Captured("stderr")};
}

RenderFixture::Result RenderFixture::RunAfter(const std::string& shellCommands,
                                              const std::vector<std::string>& arguments) const
{
    // After -c and its script, the shell takes the next word as $0 and the rest as $@. With
    // "ulimit -f 256" the script is: ulimit -f 256; exec "$0" "$@". The exec makes the wait status
    // the program's own, and the quotes keep arguments with spaces whole.
    std::vector<std::string> command{"/bin/sh", "-c", shellCommands + "; exec \"$0\" \"$@\""};
    const std::vector<std::string> render = Command(arguments);
    command.insert(command.end(), render.begin(), render.end());
    ChildProcess child(command, captures / "stdout", captures / "stderr");
    const int status = child.Wait();
    return {status, Captured("stdout"), Captured("stderr")};
}

RenderFixture::Result RenderFixture::RunPiped(const std::vector<std::string>& arguments, const std::string& input,
                                              const std::string& shellCommands) const
{
    std::vector<std::string> command = Command(arguments);
    if (!shellCommands.empty()) {
        // A copy, because the next line overwrites command.
        const std::vector<std::string> render = command;
        command = {"/bin/sh", "-c", shellCommands + "; exec \"$0\" \"$@\""};
        command.insert(command.end(), render.begin(), render.end());
    }
    Pipe in, out;
    ChildProcess child(command, {in.read, out.write}, captures / "stderr");
    // The parent must drop its copies of the child's ends. With out.write still open the read loop
    // below would never see the end, and with in.read open a write to a program that has gone
    // could block instead of failing.
    in.CloseRead();
    out.CloseWrite();
    // Feeding needs its own thread: with large data a single one could block writing input while
    // the program blocks writing output that nobody reads.
    std::thread feeder([&] {
        for (std::size_t done = 0; done < input.size();) {
            const ssize_t n = ::write(in.write, input.data() + done, input.size() - done);
            // A program that stops reading early is no error here; the test judges the Result.
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        // Tells the program that its input is complete.
        in.CloseWrite();
    });
    std::string output;
    char buffer[65536];
    for (ssize_t n; (n = ::read(out.read, buffer, sizeof buffer)) > 0;)
        output.append(buffer, static_cast<std::size_t>(n));
    feeder.join();
    // Standard error is read only after this, when the program can add nothing more.
    const int status = child.Wait();
    return {status, output, Captured("stderr")};
}

std::string RenderFixture::Contents(const std::filesystem::path& path)
{
    // A file that cannot be opened gives an empty string, just as an empty file does.
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void RenderFixture::Put(const std::filesystem::path& path, const std::string& bytes)
{
    // The temporary stream is closed at the end of the statement, so the bytes can be read back as
    // soon as this returns.
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string RenderFixture::RawBytes(const WaveFile& wave, int subtype) const
{
    // Lies in files/ for a moment and is removed before returning, so it does not show up in a
    // later Entries().
    const std::filesystem::path path = files / ".raw";
    wave.Write(path.string(), SF_FORMAT_RAW | subtype | SF_ENDIAN_LITTLE);
    const std::string bytes = Contents(path);
    std::filesystem::remove(path);
    return bytes;
}

std::vector<double> RenderFixture::Doubles(const std::string& bytes)
{
    // Bytes beyond the last whole value are dropped: 20 bytes give 2 doubles.
    std::vector<double> values(bytes.size() / sizeof(double));
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(double));
    return values;
}

std::string RenderFixture::CraftedWave(std::uint32_t rate, int channels, std::uint32_t dataBytes, std::size_t frames,
                                       int bits, bool extensible)
{
    std::string bytes;
    const auto number = [&](std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i)
            bytes += static_cast<char>(value >> (8 * i));
    };
    const int sampleBytes = bits / 8;
    const auto frameBytes = static_cast<std::uint32_t>(sampleBytes * channels);
    const std::uint32_t formatBytes = extensible ? 40 : 16;
    bytes += "RIFF";
    number(20 + formatBytes + dataBytes, 4);
    bytes += "WAVEfmt ";
    number(formatBytes, 4);
    number(extensible ? 0xFFFE : 1, 2);
    number(static_cast<std::uint32_t>(channels), 2);
    number(rate, 4);
    number(rate * frameBytes, 4);
    number(frameBytes, 2);
    number(static_cast<std::uint32_t>(bits), 2);
    if (extensible) {
        number(22, 2);                                     // the extension's size
        number(static_cast<std::uint32_t>(bits), 2);       // valid bits
        number(channels == 1 ? 0x4 : 0x3, 4);              // front centre, or front left and right
        // KSDATAFORMAT_SUBTYPE_PCM: 00000001-0000-0010-8000-00AA00389B71.
        bytes += std::string("\x01\x00\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 16);
    }
    bytes += "data";
    number(dataBytes, 4);
    for (std::size_t k = 0; k < frames * static_cast<std::size_t>(channels); ++k)
        number(0x040000 >> (24 - bits), sampleBytes);
    return bytes;
}

std::string RenderFixture::Captured(const std::string& name) const
{
    return Contents(captures / name);
}

std::set<std::string> RenderFixture::Entries() const
{
    // Being a copy, it allows a caller to delete files while looping over the names.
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
    // Rounded, because a product just below a whole number would otherwise lose a frame.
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
                                                   int blockFrames, const std::function<void(Multiplexer&)>& setUp)
{
    // The path takes pairs of samples, so a mono input is doubled: channels - 1 is 0 for mono,
    // which picks the same sample again, and 1 for stereo.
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
    if (setUp)
        setUp(path);
    std::vector<double> out(in.size());
    // Counts values, two per frame. 1000 frames in blocks of 400 are passed as 800, 800 and 400
    // values, the last block being short.
    for (std::size_t first = 0; first < in.size(); first += 2 * static_cast<std::size_t>(blockFrames)) {
        const std::size_t count = std::min(in.size() - first, 2 * static_cast<std::size_t>(blockFrames));
        path.Update(in.data() + first, out.data() + first, static_cast<int>(count));
    }
    std::vector<double> composite(input.Frames());
    // Keeps the first value of each output pair, so frame 3 comes from out[6].
    for (std::size_t k = 0; k < composite.size(); ++k)
        composite[k] = out[2 * k];
    return composite;
}
