// SPDX-License-Identifier: GPL-3.0-or-later
#include "rds/ProgrammeClock.h"

#include "rds/Quoted.h"

#include <charconv>
#include <cstdlib>

namespace programme_clock {

// Converts between calendar time and the tick count. ParseIso8601 reads fixed columns of the text,
// gets a day number from DaysFromCivil and takes the zone offset off to reach UTC ticks; FieldsAt
// splits such ticks back into day, hour and minute. Nothing is kept between calls, so they may
// come in any order.
ClockFields FieldsAt(std::int64_t ticks, int offsetHalfHours)
{
    // Floor division, so that times before 1970 fall on their own day.
    std::int64_t day = ticks / ticksPerDay;
    std::int64_t within = ticks % ticksPerDay;
    // Division truncates towards zero: ticks = -1 first gives day 0 and within -1, then becomes
    // day -1 with within ticksPerDay - 1, which is 23:59 on MJD 40586.
    if (within < 0) {
        within += ticksPerDay;
        --day;
    }
    // 1970-01-01 is MJD 40587.
    const std::int64_t minuteOfDay = within / ticksPerMinute;
    return ClockFields{static_cast<std::uint32_t>(40587 + day), static_cast<int>(minuteOfDay / 60),
        static_cast<int>(minuteOfDay % 60), offsetHalfHours};
}

// Counts days through 400-year eras of 146097 days, the year taken from March
// so that the leap day ends it.
std::int64_t DaysFromCivil(int year, int month, int day)
{
    const std::int64_t y = year - (month <= 2 ? 1 : 0);
    // Subtracting 399 makes the division round down for negative years: y = -1 gives era -1 and
    // yearOfEra 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yearOfEra = y - era * 400;
    // With March as month 0, (153 * m + 2) / 5 is the number of days before month m: 0, 31 and 61
    // for March, April and May.
    const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // 719468 makes 1970-01-01 day 0: y is 1969, era 4 and dayOfEra 135080, and 584388 + 135080 -
    // 719468 = 0.
    return era * 146097 + dayOfEra - 719468;
}

namespace {

bool Number(std::string_view text, std::size_t at, std::size_t digits, int& value)
{
    if (at + digits > text.size())
        return false;
    for (std::size_t i = at; i < at + digits; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
    }
    std::from_chars(text.data() + at, text.data() + at + digits, value);
    return true;
}

int DaysInMonth(int year, int month)
{
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // month indexes the table, so it must be 1 to 12; ParseIso8601 tests that before it calls.
    return month == 2 && leap ? 29 : days[month - 1];
}

}

Parsed ParseIso8601(std::string_view text)
{
    const std::string quoted = Quoted(text);
    const Parsed malformed{{}, quoted + " is not a date and time as 2026-05-01T12:00:00+02:00"};
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // The size test must stay ahead of the fixed indexes: with 16 characters present, text[4] to
    // text[13] exist.
    if (!Number(text, 0, 4, year) || text.size() < 16 || text[4] != '-' || !Number(text, 5, 2, month) ||
        text[7] != '-' || !Number(text, 8, 2, day) || (text[10] != 'T' && text[10] != ' ') ||
        !Number(text, 11, 2, hour) || text[13] != ':' || !Number(text, 14, 2, minute))
        return malformed;
    std::size_t at = 16;
    if (at < text.size() && text[at] == ':') {
        if (!Number(text, at + 1, 2, second))
            return malformed;
        at += 3;
    }
    if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour > 23 || minute > 59 ||
        second > 59)
        return {{}, quoted + " is not a valid date and time"};

    int offsetMinutes = 0;
    const std::string_view zone = text.substr(at);
    if (zone == "Z") {
        offsetMinutes = 0;
    } else if (!zone.empty() && (zone[0] == '+' || zone[0] == '-')) {
        int zoneHours, zoneMinutes;
        const bool colon = zone.size() == 6 && zone[3] == ':';
        if (!(zone.size() == 5 || colon) || !Number(zone, 1, 2, zoneHours) ||
            !Number(zone, colon ? 4 : 3, 2, zoneMinutes) || zoneMinutes > 59)
            return malformed;
        offsetMinutes = (zone[0] == '-' ? -1 : 1) * (zoneHours * 60 + zoneMinutes);
    } else if (zone.empty()) {
        return {{}, quoted + " has no time zone: end it in Z (UTC) or an offset as +02:00"};
    } else {
        return malformed;
    }
    // +05:45 is 345 minutes, which leaves 15 and is refused; 15:30 is 930 minutes, or 31 half
    // hours, the limit.
    if (offsetMinutes % 30 != 0 || std::abs(offsetMinutes / 30) > maxOffsetHalfHours)
        return {{}, quoted + ": RDS sends local offsets in whole half hours up to 15:30"};

    const std::int64_t localSeconds =
        DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    // Local time is ahead of UTC by the offset, so 12:00 at +02:00 becomes 10:00 UTC with
    // offsetHalfHours 4.
    const std::int64_t utcSeconds = localSeconds - offsetMinutes * 60;
    return {{utcSeconds * ticksPerSecond, 0, offsetMinutes / 30}, {}};
}

}
