// SPDX-License-Identifier: GPL-3.0-or-later
#include "render/WaveStreamHeader.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr std::uint16_t formatPcm = 1;
constexpr std::uint16_t formatIeeeFloat = 3;
constexpr std::uint32_t unknownSize = 0xFFFFFFFF;

// Little-endian fields, one after the other.
class Fields {
public:
    // Tag and Number move this cursor on without a bound, so the fields written through one object
    // must add up to 44 bytes at most.
    explicit Fields(std::array<unsigned char, 44>& bytes) : at(bytes.data()) {}

    // Takes four-character literals; the fifth element is the terminating zero, which stays out of
    // the header.
    void Tag(const char (&tag)[5])
    {
        std::memcpy(at, tag, 4);
        at += 4;
    }
    void Number(std::uint32_t value, int bytes)
    {
        // Lowest byte first on any host: 44100 (0xAC44) in four bytes becomes 44 AC 00 00.
        for (int i = 0; i < bytes; ++i)
            *at++ = static_cast<unsigned char>(value >> (8 * i));
    }

private:
    unsigned char* at;
};

}

std::array<unsigned char, 44> WaveStreamHeader(const SF_INFO& info)
{
    const int subtype = info.format & SF_FORMAT_SUBMASK;
    const bool floating = subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE;
    // SF_FORMAT_FLOAT, like any subtype not named here, gets 32 bits.
    const std::uint32_t bits = subtype == SF_FORMAT_DOUBLE ? 64 : subtype == SF_FORMAT_PCM_16 ? 16
                               : subtype == SF_FORMAT_PCM_24                                  ? 24
                                                                                              : 32;
    const auto channels = static_cast<std::uint32_t>(info.channels);
    // 24-bit stereo gives 2 * 24 / 8 = 6 bytes a frame, and 288000 bytes a second at 48 kHz.
    const std::uint32_t frameBytes = channels * bits / 8;

    std::array<unsigned char, 44> bytes{};
    Fields header(bytes);
    // From here to the return the fields fill the 44 bytes exactly, so one added or dropped needs
    // a new array size.
    header.Tag("RIFF");
    header.Number(unknownSize, 4);
    header.Tag("WAVE");
    header.Tag("fmt ");
    header.Number(16, 4);
    header.Number(floating ? formatIeeeFloat : formatPcm, 2);
    header.Number(channels, 2);
    header.Number(static_cast<std::uint32_t>(info.samplerate), 4);
    header.Number(static_cast<std::uint32_t>(info.samplerate) * frameBytes, 4);
    header.Number(frameBytes, 2);
    header.Number(bits, 2);
    header.Tag("data");
    header.Number(unknownSize, 4);
    return bytes;
}
