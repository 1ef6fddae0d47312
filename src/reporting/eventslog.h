#pragma once
// The events pane: what the window shows of the context's events log (core/context.h).

#include "core/context.h"
#include "core/datetime.h"

#include <QString>
#include <QStringList>

namespace corvane {

// The lines the window shows: flushed lines are appended in order, then the oldest are dropped
// while more than maxLines remain (a negative maximum keeps nothing, like 0).
class EventsLogPane {
public:
    explicit EventsLogPane(int maxLines) : maxLines_(maxLines) {}
    void setMaxLines(int maxLines);
    // Appends lines and trims; returns how many lines were dropped from the front.
    int append(const QStringList& lines);
    // Drains the events log into the pane.
    int flush(EventsLog& log) { return append(log.Flush()); }
    const QStringList& lines() const { return lines_; }

private:
    int trim();
    int maxLines_;
    QStringList lines_;
};

} // namespace corvane
