#pragma once
// Which jobs the window's filters and search box show. The window owns the tree and the
// search box; these decide membership, and the texts of the list header and of the
// "nothing found" panel.

#include "core/datetime.h"
#include "model/job.h"

#include <QString>
#include <optional>

namespace corvane {

// The nodes of the filter tree, by index; None = no node selected.
enum class TJobFilter : int {
    None = -1,
    Jobs = 0,
    Running,
    Cancelled,
    Warnings,
    Errors,
    Scheduled,
    Today,
    ThisWeek,
    Next10Days,
};

struct TJobView {
    TJobFilter Filter = TJobFilter::Jobs;
    QString SearchedString; // non-empty = a search is active and wins over the filter
};

// The English caption of a node ("Jobs", "Running", ..., "Next 10 days").
QString FilterCaption(TJobFilter filter);

bool JobMatchesFilter(const TJob& job, TJobFilter filter, TDateTime now);
// Case-insensitive: the search text occurs in the job's name.
bool JobMatchesSearch(const TJob& job, const QString& searched);
// Visible or hidden under the view; nothing when neither a search nor a node is active
// (the entry keeps its visibility).
std::optional<bool> JobVisibility(const TJob& job, const TJobView& view, TDateTime now);

// "Jobs > Errors" (translated captions), "Search results", or empty.
QString JobListHeader(const TJobView& view, const TextTranslator& tr);
// The panel shown when no entry is visible.
QString NothingFoundText(const TJobView& view, const TextTranslator& tr);

} // namespace corvane
