/*
 * Caps the pane's lines: appends and new maximums drop the oldest lines from the front.
 */
#include "reporting/eventslog.h"

#include <algorithm>
#include <mutex>

namespace corvane {

void EventsLogPane::setMaxLines(int maxLines)
{
    maxLines_ = maxLines;
    trim();
}

int EventsLogPane::append(const QStringList& lines)
{
    lines_.append(lines);
    return trim();
}

int EventsLogPane::trim()
{
    const qsizetype keep = std::max(0, maxLines_);
    // Example: 7 lines with a maximum of 5 drops 2; fewer lines than the maximum drop 0.
    const qsizetype drop = std::max<qsizetype>(0, lines_.size() - keep);
    lines_.remove(0, drop);
    return static_cast<int>(drop);
}

} // namespace corvane
