/*
 * Decides which catalogue entries the window shows and builds the texts of the list header and of
 * the empty-list panel. A non-empty search string wins over the filter node: JobVisibility then
 * matches names only; with no node selected it returns nothing so each entry keeps its visibility;
 * otherwise JobMatchesFilter tests the job's status, last result or schedule at the given now.
 * JobListHeader and NothingFoundText follow the same order and translate the English captions of
 * FilterCaption.
 */
#include "schedule/jobfilter.h"

#include "core/text.h"
#include "core/translation.h"
#include "schedule/schedule.h"

namespace corvane {

QString FilterCaption(TJobFilter filter)
{
    switch (filter) {
    case TJobFilter::Jobs: return QStringLiteral("Jobs");
    case TJobFilter::Running: return QStringLiteral("Running");
    case TJobFilter::Cancelled: return QStringLiteral("Cancelled");
    case TJobFilter::Warnings: return QStringLiteral("Warnings");
    case TJobFilter::Errors: return QStringLiteral("Errors");
    case TJobFilter::Scheduled: return QStringLiteral("Scheduled");
    case TJobFilter::Today: return QStringLiteral("Today");
    case TJobFilter::ThisWeek: return QStringLiteral("This week");
    case TJobFilter::Next10Days: return QStringLiteral("Next 10 days");
    case TJobFilter::None: break;
    }
    // None, or a value outside the enum, has no caption and gives an empty string.
    return {};
}

bool JobMatchesFilter(const TJob& job, TJobFilter filter, TDateTime now)
{
    const TSchedulingSettings& s = job.SchedulingSettings;
    switch (filter) {
    case TJobFilter::None:
    case TJobFilter::Jobs:
        return true;
    case TJobFilter::Running: {
        // Loaded once, so the three comparisons see the same state.
        const TJobStatus st = job.JobStatus.load();
        return st == jsRunning || st == jsCancelling || st == jsPaused;
    }
    case TJobFilter::Cancelled: return job.LastJobResult.Cancelled;
    case TJobFilter::Warnings: return job.LastJobResult.WarningsCount > 0;
    case TJobFilter::Errors: return job.LastJobResult.ErrorsCount > 0;
    case TJobFilter::Scheduled: return s.SchedulingType != stDisabled;
    case TJobFilter::Today: return IsScheduledXDaysFromNow(s, 0, now);
    case TJobFilter::ThisWeek: {
        // Up to and including Sunday.
        const int isoWeekday = FromTDateTime(now).date().dayOfWeek();
        return IsScheduledXDaysFromNow(s, 7 - isoWeekday, now);
    }
    case TJobFilter::Next10Days: return IsScheduledXDaysFromNow(s, 10, now);
    }
    // A value outside the enum shows the job.
    return true;
}

bool JobMatchesSearch(const TJob& job, const QString& searched)
{
    // An empty search text matches every job.
    return job.stJobName.toLower().contains(searched.toLower());
}

std::optional<bool> JobVisibility(const TJob& job, const TJobView& view, TDateTime now)
{
    if (!view.SearchedString.isEmpty())
        return JobMatchesSearch(job, view.SearchedString);
    // No node selected: the entry keeps whatever visibility it has.
    if (view.Filter == TJobFilter::None)
        return std::nullopt;
    return JobMatchesFilter(job, view.Filter, now);
}

QString JobListHeader(const TJobView& view, const TextTranslator& tr)
{
    if (!view.SearchedString.isEmpty())
        return tr.Translate(QStringLiteral("Search results"));
    if (view.Filter == TJobFilter::None)
        return {};
    // "Jobs" always comes first; the Errors node gives "Jobs > Errors", the Jobs node just "Jobs".
    QString header = tr.Translate(FilterCaption(TJobFilter::Jobs));
    if (view.Filter != TJobFilter::Jobs)
        header += QStringLiteral(" > ") + tr.Translate(FilterCaption(view.Filter));
    return header;
}

QString NothingFoundText(const TJobView& view, const TextTranslator& tr)
{
    if (!view.SearchedString.isEmpty())
        return tr.Translate(QStringLiteral("No items match your search"));
    return Format(tr.Translate(QStringLiteral("No items found in category \"%s\"")), JobListHeader(view, tr));
}

} // namespace corvane
