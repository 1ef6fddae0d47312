#pragma once
// Turning a moment into the user's local calendar time, the way file stamps are written down.

#include <cstdint>

namespace corvane::platform {

struct CalendarTime {
    int year = 1970;
    int month = 1;    // 1..12
    int day = 1;      // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// The local time (the system's time zone rules, summer time included) of a moment given in
// whole seconds since 1970-01-01 UTC.
CalendarTime LocalCalendarTime(std::int64_t secondsSinceEpoch);

} // namespace corvane::platform
