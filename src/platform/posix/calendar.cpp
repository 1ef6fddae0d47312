#include "platform/calendar.h"

#include <ctime>

namespace corvane::platform {

CalendarTime LocalCalendarTime(std::int64_t secondsSinceEpoch)
{
    // The reentrant form: backups on several threads stamp files at once.
    struct tm local {};
    const time_t seconds = static_cast<time_t>(secondsSinceEpoch);
    localtime_r(&seconds, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
}

} // namespace corvane::platform
