// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "rds/ProgrammeClock.h"

using namespace programme_clock;

// The standard's worked example: 6 September 1982 is MJD 45218.
TEST(ProgrammeClock, ModifiedJulianDay)
{
    // Ticks count from 1970-01-01, which is MJD 40587; this date lies 4631 days later, giving
    // 45218.
    EXPECT_EQ(FieldsAt(DaysFromCivil(1982, 9, 6) * ticksPerDay, 0).mjd, 45218u);
    EXPECT_EQ(FieldsAt(0, 0).mjd, 40587u);                                    // 1970-01-01
    EXPECT_EQ(FieldsAt(DaysFromCivil(2000, 2, 29) * ticksPerDay, 0).mjd, 51603u);
    // The day must be rounded down: a division that truncates toward zero would put tick -1 on
    // 1970-01-01.
    EXPECT_EQ(FieldsAt(-1, 0).mjd, 40586u);                                   // the last tick of 1969
    // The last tick of 23:59, one short of midnight. The offset of three half hours is handed
    // through unchanged and the hour stays in UTC; adding it would give 01:29.
    const ClockFields t = FieldsAt(DaysFromCivil(2026, 12, 31) * ticksPerDay + 23 * 60 * ticksPerMinute +
                                       59 * ticksPerMinute + ticksPerMinute - 1, 3);
    EXPECT_EQ(t.hour, 23);
    EXPECT_EQ(t.minute, 59);
    EXPECT_EQ(t.offsetHalfHours, 3);
}

TEST(ProgrammeClock, ParsesStartTimesWithTheirZone)
{
    struct Case {
        const char* text;
        // Seconds since 1970 with the zone already taken off.
        std::int64_t utcSeconds;
        int offsetHalfHours;
    };
    const std::int64_t day = DaysFromCivil(2026, 5, 1) * 86400;
    // UTC is local time minus the offset: 12:00:30 at -03:30 becomes 15:30:30, and 00:15 at +01:00
    // falls 45 minutes before the day begins. Seconds, the T and the offset's colon may be left
    // out or replaced as shown.
    const Case cases[] = {
        {"2026-05-01T12:00:00Z", day + 12 * 3600, 0},
        {"2026-05-01T12:00:00+02:00", day + 10 * 3600, 4},
        {"2026-05-01 12:00+0200", day + 10 * 3600, 4},
        {"2026-05-01T12:00:30-03:30", day + 15 * 3600 + 30 * 60 + 30, -7},
        {"2026-05-01T00:15:00+01:00", day - 45 * 60, 2},
        {"2024-02-29T23:59:59Z", DaysFromCivil(2024, 2, 29) * 86400 + 86399, 0},
        // A century year is a leap year only every 400 years.
        {"2000-02-29T00:00:00Z", DaysFromCivil(2000, 2, 29) * 86400, 0},
    };
    for (const Case& c : cases) {
        const Parsed p = ParseIso8601(c.text);
        // Stops here on a refusal, as the anchor's values are worth comparing only after a
        // successful parse.
        ASSERT_EQ(p.error, "") << c.text;
        EXPECT_EQ(p.anchor.ticks, c.utcSeconds * ticksPerSecond) << c.text;
        EXPECT_EQ(p.anchor.bit, 0);
        EXPECT_EQ(p.anchor.offsetHalfHours, c.offsetHalfHours) << c.text;
    }
}

TEST(ProgrammeClock, RefusesWhatItCannotSend)
{
    struct Case {
        const char* text;
        const char* error;
    };
    // Four kinds of refusal: no zone, an offset that cannot be sent, an impossible date or time,
    // and a wrong form. 05:45 is eleven and a half half hours; 16:00 is 32 of them, one more than
    // the five-bit field of the clock group holds. 2100 and 1900 are no leap years, being
    // divisible by 100 but not by 400.
    const Case cases[] = {
        {"2026-05-01T12:00:00", "'2026-05-01T12:00:00' has no time zone: end it in Z (UTC) or an offset as +02:00"},
        {"2026-05-01T12:00:00+05:45", "'2026-05-01T12:00:00+05:45': RDS sends local offsets in whole half hours up to 15:30"},
        {"2026-05-01T12:00:00+16:00", "'2026-05-01T12:00:00+16:00': RDS sends local offsets in whole half hours up to 15:30"},
        {"2025-02-29T12:00Z", "'2025-02-29T12:00Z' is not a valid date and time"},
        {"2100-02-29T12:00Z", "'2100-02-29T12:00Z' is not a valid date and time"},
        {"1900-02-29T12:00Z", "'1900-02-29T12:00Z' is not a valid date and time"},
        {"2026-05-01T24:00Z", "'2026-05-01T24:00Z' is not a valid date and time"},
        {"2026-13-01T12:00Z", "'2026-13-01T12:00Z' is not a valid date and time"},
        {"yesterday", "'yesterday' is not a date and time as 2026-05-01T12:00:00+02:00"},
        {"2026-05-01T12:00:00+2", "'2026-05-01T12:00:00+2' is not a date and time as 2026-05-01T12:00:00+02:00"},
        {"2026-05-01T12:00:00Zulu", "'2026-05-01T12:00:00Zulu' is not a date and time as 2026-05-01T12:00:00+02:00"},
    };
    // Compares the whole message, so a change of wording in the parser has to be repeated here.
    for (const Case& c : cases)
        EXPECT_EQ(ParseIso8601(c.text).error, c.error);
}
