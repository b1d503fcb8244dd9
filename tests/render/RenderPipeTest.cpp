// SPDX-License-Identifier: GPL-3.0-or-later
// tarnex-render inside a pipe: standard input and output on real pipes and
// FIFOs, headerless samples both ways, a WAV of unknown length, a reader that
// goes away, signals during every wait on a pipe, and memory over a long
// stream.
#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <csignal>
#include <fstream>
#include <optional>
#include <thread>

#include "ChildProcess.h"
#include "RenderFixture.h"

namespace {

constexpr int rate = 192000;

std::uint32_t Field(const std::string& bytes, std::size_t at, int size)
{
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

// The frames of a sound stream as libsndfile reads it from a pipe, as
// doubles of each channel interleaved.
std::vector<double> ReadFromAPipe(const std::string& stream, int& channels)
{
    int ends[2];
    EXPECT_EQ(pipe(ends), 0);
    std::thread writer([&] {
        for (std::size_t done = 0; done < stream.size();) {
            const ssize_t n = write(ends[1], stream.data() + done, stream.size() - done);
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        close(ends[1]);
    });
    SF_INFO info{};
    SNDFILE* sound = sf_open_fd(ends[0], SFM_READ, &info, SF_TRUE);
    std::vector<double> samples;
    if (sound) {
        std::vector<double> block(4096 * static_cast<std::size_t>(info.channels));
        for (sf_count_t got; (got = sf_readf_double(sound, block.data(), 4096)) > 0;)
            samples.insert(samples.end(), block.begin(), block.begin() + got * info.channels);
        sf_close(sound);
    } else {
        ADD_FAILURE() << "libsndfile does not read the stream from a pipe: " << sf_strerror(nullptr);
        close(ends[0]);
    }
    writer.join();
    channels = info.channels;
    return samples;
}

// The kB of memory the process holds (VmRSS).
long ResidentKilobytes(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:"))
            return std::stol(line.substr(6));
    }
    return -1;
}

// Waits until the process sleeps in poll, as it does waiting on a pipe.
// The kernel names where a sleeping process waits ("0" while it runs); where
// it names nothing within 2 s, the program has had ample time to reach its
// wait.
void AwaitPollingWait(const ChildProcess& child)
{
    const std::string wchan = "/proc/" + std::to_string(child.Pid()) + "/wchan";
    const auto start = std::chrono::steady_clock::now();
    bool named = false;
    while (child.Running()) {
        std::ifstream file(wchan);
        std::string where;
        file >> where;
        if (where.find("poll") != std::string::npos)
            return;
        named = named || (where != "0" && !where.empty());
        const auto waited = std::chrono::steady_clock::now() - start;
        if (waited > std::chrono::seconds(named ? 30 : 2))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// The wait status once the child has ended, or none after 30 s (then it is
// killed by the destructor).
std::optional<int> WaitAtMost30s(ChildProcess& child)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (child.Running()) {
        if (std::chrono::steady_clock::now() > deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return child.Wait();
}

}

class RenderPipe : public RenderFixture {
protected:
    // The composite of input.wav rendered to a named file, as a reference:
    // float64 on one channel.
    std::vector<double> FileComposite()
    {
        const Result result = Run({"--format", "float64", "--channels", "1", File("input.wav").string(),
                                   File("reference.wav").string()});
        EXPECT_TRUE(result.Exited(0)) << result.errors;
        const WaveFile reference = WaveFile::Read(File("reference.wav").string());
        std::filesystem::remove(File("reference.wav"));
        return reference.samples;
    }
};

// Whatever comes through a pipe, headerless or with a header, at whatever
// rate, the composite is the one the same samples give from a file, sample
// for sample, and lasts as long as the input.
TEST_F(RenderPipe, PipedAudioGivesTheFileComposite)
{
    const struct {
        const char* name;
        int rate;
        int channels;
        int format;   // of the reference file; the subtype is also the raw one
        const char* raw;   // --raw-input, or nullptr for a stream with a header
        bool throughFifo = false;
    } cases[] = {
        {"WAV, 16-bit, 48 kHz", 48000, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16, nullptr},
        {"FLAC, 24-bit, 44.1 kHz, mono", 44100, 1, SF_FORMAT_FLAC | SF_FORMAT_PCM_24, nullptr},
        {"Ogg Vorbis, 48 kHz", 48000, 2, SF_FORMAT_OGG | SF_FORMAT_VORBIS, nullptr},
        {"AIFF through a FIFO", 32000, 2, SF_FORMAT_AIFF | SF_FORMAT_PCM_16, nullptr, true},
        {"raw s16, 48 kHz", 48000, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16, "48000:2:s16"},
        {"raw s24, 44.1 kHz, mono", 44100, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_24, "44100:1:s24"},
        {"raw s32, 32 kHz", 32000, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_32, "32000:2:s32"},
        {"raw f32, 192 kHz", rate, 2, SF_FORMAT_WAV | SF_FORMAT_FLOAT, "192000:2:f32"},
        {"raw f64, 96 kHz, mono", 96000, 1, SF_FORMAT_WAV | SF_FORMAT_DOUBLE, "96000:1:f64"},
        {"raw u8, 22.05 kHz", 22050, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_U8, "22050:2:u8"},
        {"raw s16 through a FIFO", 48000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, "48000:1:s16", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WaveFile input = Tones(c.rate, 0.3, 1000.0, 0.5, 2500.0, 0.25);
        if (c.channels == 1)
            input = Mono(c.rate, input.Channel(0));
        input.Write(File("input.wav").string(), c.format);
        const std::vector<double> reference = FileComposite();
        EXPECT_NEAR(static_cast<double>(reference.size()), 0.3 * rate, 1.0);

        const std::string bytes =
            c.raw ? RawBytes(WaveFile::Read(File("input.wav").string()), c.format & SF_FORMAT_SUBMASK)
                  : Contents(File("input.wav"));
        std::vector<std::string> options{"--raw-output", "--format", "float64", "--channels", "1"};
        if (c.raw)
            options.insert(options.end(), {"--raw-input", c.raw});
        Result result{};
        if (c.throughFifo) {
            const std::filesystem::path fifo = File("fifo");
            ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
            std::thread writer([&] { Put(fifo, bytes); });
            options.insert(options.end(), {fifo.string(), "-"});
            result = RunPiped(options, "");
            writer.join();
            std::filesystem::remove(fifo);
        } else {
            options.insert(options.end(), {"-", "-"});
            result = RunPiped(options, bytes);
        }
        EXPECT_TRUE(result.Exited(0)) << result.errors;
        EXPECT_EQ(result.errors, "");
        const std::vector<double> piped = Doubles(result.output);
        ASSERT_EQ(piped.size(), reference.size());
        EXPECT_TRUE(piped == reference) << "the composite differs from the file's";
    }
}

// A WAV on a pipe: the canonical 44-byte header with the sizes that say the
// length is unknown, then exactly the samples --raw-output writes, which
// libsndfile reads back, from a pipe and from a file, as the samples a
// named OUTPUT holds.
TEST_F(RenderPipe, WaveOnAPipeSaysItsLengthIsUnknown)
{
    Tones(48000, 0.2, 1000.0, 0.5, 2500.0, 0.25).Write(File("input.wav").string(), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const std::string input = Contents(File("input.wav"));
    const struct {
        const char* format;
        int channels;
        std::uint32_t tag;   // 1 PCM, 3 IEEE float
        std::uint32_t bits;
    } cases[] = {
        {"float32", 2, 3, 32},
        {"float64", 1, 3, 64},
        {"int24", 2, 1, 24},
        {"int16", 1, 1, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " on " + std::to_string(c.channels));
        const std::vector<std::string> options{"--format", c.format, "--channels", std::to_string(c.channels)};
        std::vector<std::string> arguments = options;
        arguments.insert(arguments.end(), {"-", "-"});
        const Result wave = RunPiped(arguments, input);
        ASSERT_TRUE(wave.Exited(0)) << wave.errors;
        arguments.insert(arguments.begin(), "--raw-output");
        const Result raw = RunPiped(arguments, input);
        ASSERT_TRUE(raw.Exited(0)) << raw.errors;

        ASSERT_GT(wave.output.size(), 44u);
        const std::string& h = wave.output;
        const std::uint32_t frameBytes = static_cast<std::uint32_t>(c.channels) * c.bits / 8;
        EXPECT_EQ(h.substr(0, 4), "RIFF");
        EXPECT_EQ(Field(h, 4, 4), 0xFFFFFFFFu);
        EXPECT_EQ(h.substr(8, 8), "WAVEfmt ");
        EXPECT_EQ(Field(h, 16, 4), 16u);
        EXPECT_EQ(Field(h, 20, 2), c.tag);
        EXPECT_EQ(Field(h, 22, 2), static_cast<std::uint32_t>(c.channels));
        EXPECT_EQ(Field(h, 24, 4), static_cast<std::uint32_t>(rate));
        EXPECT_EQ(Field(h, 28, 4), rate * frameBytes);
        EXPECT_EQ(Field(h, 32, 2), frameBytes);
        EXPECT_EQ(Field(h, 34, 2), c.bits);
        EXPECT_EQ(h.substr(36, 4), "data");
        EXPECT_EQ(Field(h, 40, 4), 0xFFFFFFFFu);
        EXPECT_TRUE(h.substr(44) == raw.output) << "the samples after the header are not the raw ones";

        arguments = options;
        arguments.insert(arguments.end(), {"--force", File("input.wav").string(), File("named.wav").string()});
        ASSERT_TRUE(Run(arguments).Exited(0));
        const WaveFile named = WaveFile::Read(File("named.wav").string());
        int channels = 0;
        const std::vector<double> fromPipe = ReadFromAPipe(wave.output, channels);
        EXPECT_EQ(channels, c.channels);
        EXPECT_TRUE(fromPipe == named.samples) << "read from a pipe";
        Put(File("saved.wav"), wave.output);
        const WaveFile saved = WaveFile::Read(File("saved.wav").string());
        EXPECT_EQ(saved.rate, rate);
        EXPECT_TRUE(saved.samples == named.samples) << "read from a file";
    }
}

// Standard input and output redirected from and to files: the same file
// as a named OUTPUT, complete header and all; appended to a file, which
// cannot be rewritten at its start, the header of a stream. And headerless
// input from a named file.
TEST_F(RenderPipe, StandardStreamsOnFiles)
{
    Tones(48000, 0.2, 1000.0, 0.5, 2500.0, 0.25).Write(File("input.wav").string(), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    ASSERT_TRUE(Run({File("input.wav").string(), File("named.wav").string()}).Exited(0));
    const std::string named = Contents(File("named.wav"));
    const Result redirected = RunAfter(
        "exec <'" + File("input.wav").string() + "' >'" + File("redirected.wav").string() + "'", {"-", "-"});
    ASSERT_TRUE(redirected.Exited(0)) << redirected.errors;
    EXPECT_TRUE(Contents(File("redirected.wav")) == named);

    Put(File("appended.wav"), "");
    const Result appended = RunAfter("exec >>'" + File("appended.wav").string() + "'", {File("input.wav").string(), "-"});
    ASSERT_TRUE(appended.Exited(0)) << appended.errors;
    const std::string stream = Contents(File("appended.wav"));
    EXPECT_EQ(Field(stream, 40, 4), 0xFFFFFFFFu);
    EXPECT_EQ(WaveFile::Read(File("appended.wav").string()).samples, WaveFile::Read(File("named.wav").string()).samples);

    // Headerless samples in a named file, too.
    Put(File("input.raw"), RawBytes(WaveFile::Read(File("input.wav").string()), SF_FORMAT_PCM_16));
    const Result raw = Run({"--raw-input", "48000:2:s16", File("input.raw").string(), File("raw.wav").string()});
    ASSERT_TRUE(raw.Exited(0)) << raw.errors;
    EXPECT_EQ(WaveFile::Read(File("raw.wav").string()).samples, WaveFile::Read(File("named.wav").string()).samples);
}

// What cannot be rendered from a pipe is refused as from a file, naming
// standard input; an empty headerless stream is an empty composite.
TEST_F(RenderPipe, StreamsItCannotRender)
{
    const struct {
        const char* name;
        std::vector<std::string> options;
        std::string input;
        const char* message;   // nullptr: renders, exit 0
    } cases[] = {
        {"text", {}, "not a sound stream\n", "tarnex-render: standard input is not an audio file that libsndfile reads"},
        {"nothing", {}, "", "tarnex-render: standard input is not an audio file that libsndfile reads"},
        {"impossible rate", {}, CraftedWave(0, 2, 400, 100),
         "tarnex-render: standard input has a sample rate of 0 Hz in its header; only 1 to 2147483647 Hz can be rendered\n"},
        {"nothing, headerless", {"--raw-input", "48000:2:s16"}, "", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments = c.options;
        arguments.insert(arguments.end(), {"--raw-output", "-", "-"});
        const Result result = RunPiped(arguments, c.input);
        if (!c.message) {
            EXPECT_TRUE(result.Exited(0)) << result.errors;
            EXPECT_EQ(result.output, "");
            continue;
        }
        EXPECT_TRUE(result.Exited(1)) << result.errors;
        EXPECT_TRUE(result.errors.starts_with(c.message)) << result.errors;
        EXPECT_EQ(std::count(result.errors.begin(), result.errors.end(), '\n'), 1) << result.errors;
        EXPECT_EQ(result.output, "");
    }
}

// Audio is never read from a terminal nor written to one; script(1) gives
// the program one.
TEST_F(RenderPipe, TerminalsAreRefused)
{
    const std::filesystem::path script = "/usr/bin/script";
    if (!std::filesystem::exists(script))
        GTEST_SKIP() << "no script(1) to provide a terminal";
    Tones(48000, 0.1, 1000.0, 0.5, 2500.0, 0.25).Write(File("input.wav").string(), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const struct {
        std::vector<std::string> arguments;
        const char* message;
    } cases[] = {
        {{File("input.wav").string(), "-"}, "tarnex-render: standard output is a terminal; send the composite to a pipe or a file"},
        {{"-", File("out.wav").string()}, "tarnex-render: standard input is a terminal; give the audio through a pipe or name a file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        std::string command;
        for (const std::string& word : Command(c.arguments))
            command += "'" + word + "' ";
        ChildProcess terminal({script.string(), "-qec", command, "/dev/null"}, captures / "terminal",
                              captures / "stderr");
        const int status = terminal.Wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << Captured("terminal");
        EXPECT_NE(Captured("terminal").find(c.message), std::string::npos) << Captured("terminal");
        EXPECT_EQ(Entries(), std::set<std::string>{"input.wav"});
    }
}

// The reader of the composite goes away: the render ends at once, quietly,
// with exit status 3, whether SIGPIPE reaches the program or was ignored by
// the shell that started it. The input here never ends, so nothing else
// could end the render.
TEST_F(RenderPipe, ReaderThatGoesAwayEndsTheRenderQuietly)
{
    const struct {
        const char* name;
        std::vector<std::string> options;
        const char* shell;
        std::size_t readFirst;   // bytes read before the reader goes
    } cases[] = {
        {"raw, SIGPIPE at its default", {"--raw-output"}, "", 1000000},
        {"WAV, SIGPIPE ignored", {}, "trap '' PIPE", 1000000},
        {"gone before the header", {}, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> command = Command(c.options);
        command.insert(command.end(), {"--raw-input", "48000:2:s16", "/dev/zero", "-"});
        if (*c.shell) {
            const std::vector<std::string> render = command;
            command = {"/bin/sh", "-c", std::string(c.shell) + "; exec \"$0\" \"$@\""};
            command.insert(command.end(), render.begin(), render.end());
        }
        Pipe in, out;
        if (c.readFirst == 0)
            out.CloseRead();
        ChildProcess render(command, {in.read, out.write}, captures / "stderr");
        out.CloseWrite();
        std::vector<char> buffer(c.readFirst);
        for (std::size_t done = 0; done < c.readFirst;) {
            const ssize_t n = read(out.read, buffer.data() + done, c.readFirst - done);
            ASSERT_GT(n, 0) << "the composite stopped after " << done << " bytes";
            done += static_cast<std::size_t>(n);
        }
        out.CloseRead();
        const std::optional<int> status = WaitAtMost30s(render);
        ASSERT_TRUE(status) << "still rendering 30 s after its reader went away";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 3) << *status;
        EXPECT_EQ(Captured("stderr"), "");
    }
}

// Ctrl-C, SIGTERM and SIGHUP end the program wherever a pipe keeps it
// waiting: for a writer to open a FIFO, for a silent writer, for a reader
// that does not read. The partial output goes, the program ends by the
// signal.
TEST_F(RenderPipe, SignalsEndEveryWaitOnAPipe)
{
    const std::filesystem::path fifo = File("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string out = File("out.wav").string();
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        const char* interrupted;
    } waits[] = {
        {"a FIFO that no writer opened", {fifo.string(), out}, "interrupted; "},
        {"a writer that sends nothing", {"--raw-input", "48000:2:s16", "-", out}, "interrupted; "},
        {"a reader that reads nothing", {"--raw-input", "48000:2:s16", "/dev/zero", "-"},
         "interrupted; the composite on standard output ends early"},
    };
    for (const auto& wait : waits) {
        for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
            SCOPED_TRACE(std::string(wait.name) + ", " + strsignal(signal));
            Pipe in, composite;
            ChildProcess render(Command(wait.arguments), {in.read, composite.write}, captures / "stderr");
            AwaitPollingWait(render);
            render.Signal(signal);
            const std::optional<int> status = WaitAtMost30s(render);
            ASSERT_TRUE(status) << "the signal did not end the program";
            EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == signal) << *status;
            EXPECT_NE(Captured("stderr").find(wait.interrupted), std::string::npos) << Captured("stderr");
            EXPECT_EQ(Entries(), std::set<std::string>{"fifo"});
        }
    }
}

// A long stream through pipes, as in a transmitter chain: the program
// reads and writes a block at a time, and its memory does not grow between
// the first half minute and two and a half minutes of composite.
TEST_F(RenderPipe, LongStreamKeepsItsMemory)
{
    // One second of programme at 48 kHz, 16-bit, sent over and over.
    const std::string second = RawBytes(Tones(48000, 1.0, 1000.0, 0.5, 2500.0, 0.25), SF_FORMAT_PCM_16);
    Pipe in, out;
    ChildProcess render(Command({"--raw-input", "48000:2:s16", "--raw-output", "--format", "int16", "--channels",
                                 "1", "-", "-"}),
                        {in.read, out.write}, captures / "stderr");
    in.CloseRead();
    out.CloseWrite();
    std::thread feeder([&] {
        for (;;) {
            if (write(in.write, second.data(), second.size()) < 0)
                break;
        }
    });
    constexpr std::size_t bytesPerSecond = rate * 2;
    std::vector<char> buffer(65536);
    std::size_t read = 0;
    const auto readUntil = [&](std::size_t seconds) {
        while (read < seconds * bytesPerSecond) {
            const ssize_t n = ::read(out.read, buffer.data(), buffer.size());
            if (n <= 0)
                return false;
            read += static_cast<std::size_t>(n);
        }
        return true;
    };
    ASSERT_TRUE(readUntil(30)) << Captured("stderr");
    const long early = ResidentKilobytes(render.Pid());
    ASSERT_TRUE(readUntil(150)) << Captured("stderr");
    const long late = ResidentKilobytes(render.Pid());
    out.CloseRead();
    const std::optional<int> status = WaitAtMost30s(render);
    if (!status) {
        render.Signal(SIGKILL);
        render.Wait();
    }
    // Its writes fail once the program is gone.
    feeder.join();
    RecordProperty("rss_kB_after_30s", static_cast<int>(early));
    RecordProperty("rss_kB_after_150s", static_cast<int>(late));
    ASSERT_GT(early, 0);
    EXPECT_LT(late - early, 1024) << early << " kB after 30 s of composite, " << late << " kB after 150 s";
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 3) << *status;
}

// At the lowest input rates one input frame makes many output blocks
// (192 000 frames at 1 Hz). The resampler is fed no more than it needs:
// input fed a frame per output block piled up in libsoxr, and where the
// input ended with billions of frames owed, libsoxr crashed (10 minutes
// into the composite of 15 000 frames at 1 Hz, 27 into 40 000 at 2 Hz).
// Read here through a pipe up to 15 and 30 minutes, and the program must
// still be there for the reader to go away. A header's rate and a raw one,
// 1 Hz being within what --raw-input's message offers.
TEST_F(RenderPipe, LowestRatesRenderOnAndOn)
{
    const struct {
        const char* name;
        int rate;
        std::size_t frames;
        std::size_t seconds;   // of composite read
        std::vector<std::string> options;
    } cases[] = {
        {"WAV at 1 Hz", 1, 15000, 900, {}},
        {"WAV at 2 Hz", 2, 40000, 1800, {}},
        {"raw at 1 Hz", 1, 15000, 900, {"--raw-input", "1:1:s16"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const WaveFile input = Mono(c.rate, std::vector<double>(c.frames, 0.25));
        if (c.options.empty())
            input.Write(File("input").string(), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        else
            Put(File("input"), RawBytes(input, SF_FORMAT_PCM_16));
        std::vector<std::string> arguments = c.options;
        arguments.insert(arguments.end(),
                         {"--raw-output", "--format", "int16", "--channels", "1", File("input").string(), "-"});
        Pipe in, out;
        ChildProcess render(Command(arguments), {in.read, out.write}, captures / "stderr");
        in.CloseRead();
        in.CloseWrite();
        out.CloseWrite();
        std::vector<char> buffer(1 << 20);
        std::size_t read = 0;
        while (read < c.seconds * rate * 2) {
            const ssize_t n = ::read(out.read, buffer.data(), buffer.size());
            if (n <= 0)
                break;
            read += static_cast<std::size_t>(n);
        }
        EXPECT_GE(read, c.seconds * rate * 2) << "the composite ended after " << read / (rate * 2) << " s";
        out.CloseRead();
        const std::optional<int> status = WaitAtMost30s(render);
        ASSERT_TRUE(status);
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 3) << *status << ": " << Captured("stderr");
    }
}

// A WAV stream of unknown length goes on past the 4 GiB its size field
// could hold: 4 GiB of silence, then a tone. In mono without pre-emphasis
// each composite sample depends only on the last few hundred input frames,
// so the stream's end must match the same tone after a short silence, read
// from a file; a frame lost or a byte out of step at the 4 GiB mark would
// show there. Moves 4 GiB through pipes: the plain build runs it alone.
TEST_F(RenderPipe, WaveStreamBeyond4GiB)
{
    constexpr std::size_t frameBytes = 16;   // float64, stereo
    constexpr std::size_t silentFrames = (std::size_t{1} << 32) / frameBytes;
    constexpr std::size_t toneFrames = 3000;
    const std::vector<std::string> options{"--mono", "--preemphasis", "none", "--format", "float64", "--channels", "1"};
    const WaveFile tone = Tones(rate, static_cast<double>(toneFrames) / rate, 1000.0, 0.5, 2500.0, 0.25);

    WaveFile shortSilence = tone;
    shortSilence.samples.insert(shortSilence.samples.begin(), 2 * 1000, 0.0);
    shortSilence.Write(File("input.wav").string(), SF_FORMAT_WAV | SF_FORMAT_DOUBLE);
    std::vector<std::string> arguments = options;
    arguments.insert(arguments.end(), {File("input.wav").string(), File("reference.wav").string()});
    ASSERT_TRUE(Run(arguments).Exited(0));
    std::vector<double> reference = WaveFile::Read(File("reference.wav").string()).samples;
    reference.erase(reference.begin(), reference.end() - toneFrames);

    // The 44-byte header of a stream writer: IEEE float, sizes unknown.
    std::string header = "RIFF\xff\xff\xff\xffWAVEfmt ";
    for (std::uint32_t field : {16u, 3u | 2u << 16, static_cast<std::uint32_t>(rate),
                                static_cast<std::uint32_t>(rate * frameBytes), 16u | 64u << 16})
        header.append(reinterpret_cast<const char*>(&field), 4);
    header += "data\xff\xff\xff\xff";
    const std::string toneBytes = RawBytes(tone, SF_FORMAT_DOUBLE);

    arguments = options;
    arguments.insert(arguments.end(), {"--raw-output", "-", "-"});
    Pipe in, out;
    ChildProcess render(Command(arguments), {in.read, out.write}, captures / "stderr");
    in.CloseRead();
    out.CloseWrite();
    std::thread feeder([&] {
        const std::string silence(1 << 20, '\0');
        const auto put = [&](const std::string& bytes) {
            for (std::size_t done = 0; done < bytes.size();) {
                const ssize_t n = write(in.write, bytes.data() + done, bytes.size() - done);
                if (n <= 0)
                    return false;
                done += static_cast<std::size_t>(n);
            }
            return true;
        };
        bool going = put(header);
        for (std::size_t sent = 0; going && sent < silentFrames * frameBytes; sent += silence.size())
            going = put(silence);
        if (going)
            put(toneBytes);
        in.CloseWrite();
    });
    // Only the end of the composite is kept.
    std::string tail;
    std::size_t received = 0;
    std::vector<char> buffer(1 << 20);
    for (ssize_t n; (n = read(out.read, buffer.data(), buffer.size())) > 0;) {
        received += static_cast<std::size_t>(n);
        tail.append(buffer.data(), static_cast<std::size_t>(n));
        if (tail.size() > 2 * toneFrames * sizeof(double))
            tail.erase(0, tail.size() - toneFrames * sizeof(double));
    }
    feeder.join();
    const int status = render.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Captured("stderr");
    EXPECT_EQ(Captured("stderr"), "");
    EXPECT_EQ(received, (silentFrames + toneFrames) * sizeof(double));
    ASSERT_GE(tail.size(), toneFrames * sizeof(double));
    const std::vector<double> end = Doubles(tail.substr(tail.size() - toneFrames * sizeof(double)));
    double worst = 0.0;
    for (std::size_t k = 0; k < toneFrames; ++k)
        worst = std::max(worst, std::fabs(end[k] - reference[k]));
    EXPECT_LE(worst, 1e-12);
}
