// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The programme's time as the RDS generator counts it: ticks of half a bit
// (2375 per second at 1187.5 bit/s) since 1970-01-01 00:00:00 UTC, so that
// every bit boundary and every minute edge is an exact integer.
namespace programme_clock {

inline constexpr std::int64_t ticksPerBit = 2;
inline constexpr std::int64_t ticksPerSecond = 2375;
inline constexpr std::int64_t ticksPerMinute = 60 * ticksPerSecond;
inline constexpr std::int64_t ticksPerDay = 1440 * ticksPerMinute;
// The local offset field: signed half hours, magnitude 0…31.
inline constexpr int maxOffsetHalfHours = 31;

// The link between the bit stream and the clock: bit number `bit` of the
// stream goes on air at `ticks`; the local time is UTC plus offsetHalfHours
// half hours.
struct Anchor {
    std::int64_t ticks = 0;        // ticks: programme time of the anchor bit
    std::int64_t bit = 0;          // bit: stream bit number, 0 at the first bit
    int offsetHalfHours = 0;       // offsetHalfHours: local offset, -31…31
    bool operator==(const Anchor&) const = default;
};

// The fields of a 4A group for the minute that begins at ticks.
struct ClockFields {
    std::uint32_t mjd = 0;         // mjd: modified Julian day, 17 bits
    int hour = 0;                  // hour: UTC, 0…23
    int minute = 0;                // minute: UTC, 0…59
    int offsetHalfHours = 0;       // offsetHalfHours: local offset, -31…31
};
ClockFields FieldsAt(std::int64_t ticks, int offsetHalfHours);

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t DaysFromCivil(int year, int month, int day);

// An ISO 8601 date and time with its zone, as --start-time takes it:
// YYYY-MM-DDTHH:MM[:SS](Z|±HH:MM|±HHMM); a space may stand for the T. The
// zone's offset becomes the local offset and must be whole half hours.
struct Parsed {
    Anchor anchor;      // at bit 0
    std::string error;  // empty on success
};
Parsed ParseIso8601(std::string_view text);

}
