/*
 * Keeps the user's jobs as owned entries in a vector whose index is the user's order, together
 * with the list file that records that order; loading reads the list and then each job's settings
 * file. Jobs are made through the factory given at construction, and each gets the context's
 * clock. Add, Duplicate (through Add), Rename and AppendOpenedJob apply the same name rules:
 * trimmed, no forbidden character, unique regardless of letter case. Rename, Remove and Edit also
 * refuse while Busy. After a change of membership or order the list file is written again, and
 * each operation writes its own events-log line and returns a translated message.
 */
#include "model/catalogue.h"

#include "core/context.h"
#include "core/fileio.h"
#include "model/jobfile.h"
#include "core/record.h"
#include "core/text.h"
#include "core/translation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace corvane {

TJobCatalogue::TJobCatalogue(EngineContext& context, TJobFactory factory)
    : context_(context), factory_(std::move(factory))
{
}

QString TJobCatalogue::JobsListPath() const { return QDir(DataFolder()).filePath(context_.config.jobsListFileName); }

QString TJobCatalogue::JobFilePath(const QString& name) const
{
    // A job named "Daily" lives in "<data folder>/Daily.qvd", the same path TJob::LocalJobFilePath
    // builds.
    return QDir(DataFolder()).filePath(name + QStringLiteral(".qvd"));
}

int TJobCatalogue::ReadJobFileKind(const QString& path) const
{
    const jobfile::TLoadedRecord file = jobfile::LoadJobRecord(path);
    if (file.failure != jobfile::LoadFailure::None) {
        jobfile::ReportLoadFailure(context_, path, file.failure);
        return 0;
    }
    RecordReader r(file.plain);
    const std::int32_t version = r.readInt32();
    // Files of version 3 or lower carry no kind field and count as kind 1; from version 4 on a
    // second int32 follows the version.
    const std::int32_t kind = version > 3 ? r.readInt32() : 1;
    // A failed read or a kind outside 1..3 is reported as a decode failure, so the caller sees 0
    // for a damaged file just as for a missing one.
    if (!r.ok() || kind < 1 || kind > 3) {
        jobfile::ReportLoadFailure(context_, path, jobfile::LoadFailure::Decode);
        return 0;
    }
    return kind;
}

bool TJobCatalogue::LoadJobsListAndJobs()
{
    QFile f(JobsListPath());
    // The catalogue is left untouched when the list cannot be opened or read.
    if (!f.exists() || !f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError)
        return false;
    QString text = QString::fromUtf8(bytes);
    // SaveJobsList writes a byte-order mark; left in place it would become part of the first name,
    // which would then match no file.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    // Splitting on LF and then chopping one CR reads both the CR LF lines this class writes and
    // plain LF lines; the empty piece after the final line break is skipped below.
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (QString name : lines) {
        if (name.endsWith(QLatin1Char('\r')))
            name.chop(1);
        // A list line names a file in the data folder: a name that breaks the name rules could
        // point outside it, and a repeated one would make two jobs share one file.
        if (name.isEmpty() || HasForbiddenCharacter(name) || IndexOf(name) >= 0)
            continue;
        const QString path = JobFilePath(name);
        const int kind = ReadJobFileKind(path);
        if (kind == 0)
            continue;
        std::unique_ptr<TJob> job = CreateJob(static_cast<TJobKind>(kind), name);
        if (!job || !job->LoadLocalJobFile(path))
            continue; // a job with half its settings could back up to the wrong place
        Append(std::move(job));
    }
    // True means the list was read, even when every line in it was skipped.
    return true;
}

bool TJobCatalogue::SaveJobsList() const
{
    QByteArray out("\xEF\xBB\xBF");
    for (const TCatalogueEntry& e : entries_) {
        out += e.job->stJobName.toUtf8();
        out += "\r\n";
    }
    // Callers differ in their use of the result: MoveUp and MoveDown ignore it, Remove reports a
    // failure.
    return WriteFileAtomically(JobsListPath(), out);
}

// A linear search that returns the first match, so "Daily" and "DAILY" count as the same name.
int TJobCatalogue::IndexOf(const QString& name) const
{
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].job->stJobName.compare(name, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

TJob* TJobCatalogue::Find(const QString& name)
{
    const int i = IndexOf(name);
    return i < 0 ? nullptr : entries_[i].job.get();
}

std::unique_ptr<TJob> TJobCatalogue::CreateJob(TJobKind kind, const QString& name) const
{
    // Without a factory, or for a kind it does not make, the result is null and Add refuses with
    // an empty message.
    std::unique_ptr<TJob> job = factory_ ? factory_(kind, name) : nullptr;
    if (job)
        job->SetClock(context_.clock);
    return job;
}

void TJobCatalogue::Append(std::unique_ptr<TJob> job)
{
    TCatalogueEntry e;
    e.job = std::move(job);
    entries_.push_back(std::move(e));
}

const QString& TJobCatalogue::ForbiddenCharacters()
{
    static const QString chars = QStringLiteral("<>:\"/\\|?*");
    return chars;
}

bool TJobCatalogue::HasForbiddenCharacter(const QString& name)
{
    for (QChar c : ForbiddenCharacters()) {
        if (name.contains(c))
            return true;
    }
    return false;
}

TCatalogueResult TJobCatalogue::CheckNewName(const QString& entered, QString* trimmed) const
{
    // The trimmed name goes to *trimmed even when the check then refuses it.
    const QString name = entered.trimmed();
    if (trimmed)
        *trimmed = name;
    if (name.isEmpty())
        return TCatalogueResult::Refused({});
    if (HasForbiddenCharacter(name))
        return ForbiddenSymbolsRefusal();
    // The message quotes the text as entered, blanks included.
    if (IndexOf(name) >= 0)
        return DuplicateNameRefusal(entered);
    return TCatalogueResult::Success();
}

TCatalogueResult TJobCatalogue::ForbiddenSymbolsRefusal() const
{
    return TCatalogueResult::Refused(context_.Translate(QStringLiteral("The following symbols are not allowed in the title:")) +
                                     QStringLiteral("\n\n") + ForbiddenCharacters());
}

TCatalogueResult TJobCatalogue::DuplicateNameRefusal(const QString& name) const
{
    return TCatalogueResult::Refused(
        Format(context_.Translate(QStringLiteral("Job \"%s\" already exists. Please specify another name.")), name));
}

QString TJobCatalogue::DuplicateNameProposal(const QString& name) const
{
    // "Daily" becomes "Daily (Duplicated)" with the word in the current language; it is not
    // checked against the catalogue here.
    return name + QStringLiteral(" (") + context_.Translate(QStringLiteral("Duplicated")) + QStringLiteral(")");
}

QString TJobCatalogue::BusyMessage() const
{
    return context_.Translate(QStringLiteral("Unable to complete the action at the moment. Please try again in several seconds."));
}

bool TJobCatalogue::Busy(const TJob& job) const
{
    // Waiting, running, paused and cancelling all count as busy; with no probe set only the status
    // counts.
    return job.JobStatus.load() != jsNone || (tickRunning_ && tickRunning_());
}

TCatalogueResult TJobCatalogue::Add(TJobKind kind, const QString& enteredName, const TSettingsEditor& edit, bool runNow)
{
    QString name;
    if (TCatalogueResult check = CheckNewName(enteredName, &name); !check.ok)
        return check;
    std::unique_ptr<TJob> job = CreateJob(kind, name);
    if (!job)
        return TCatalogueResult::Refused({});
    if (edit)
        edit(*job);
    // The reference stays valid after the move, because moving the unique_ptr hands over the
    // pointer and leaves the job object where it is.
    TJob& added = *job;
    Append(std::move(job));
    added.SaveLocalJobFile(JobFilePath(name));
    SaveJobsList();
    context_.AddToEventsLog(Format(context_.Translate(QStringLiteral("Created new job: \"%s\".")), enteredName));
    // The status changes only after both files were written, so the tick starts a job that is
    // already listed.
    if (runNow)
        added.JobStatus = jsWaiting;
    return TCatalogueResult::Success();
}

TCatalogueResult TJobCatalogue::Duplicate(int index, const QString& enteredName, const TSettingsEditor& edit)
{
    const TJob& source = Job(index);
    // Capturing source by reference holds even if Append reallocates the vector, since source is
    // the job object rather than its entry.
    return Add(source.Kind(), enteredName, [&source, &edit](TJob& copy) {
        copy.CopySettingsFrom(source);
        if (edit)
            edit(copy);
    });
}

TCatalogueResult TJobCatalogue::Rename(int index, const QString& enteredName, const TJob::TStorageRename& storageRename)
{
    TJob& job = Job(index);
    const QString name = enteredName.trimmed();
    if (name.isEmpty())
        return TCatalogueResult::Refused({});
    if (HasForbiddenCharacter(name))
        return ForbiddenSymbolsRefusal();
    // The check is case-sensitive, so "daily" to "Daily" goes on to IndexOf, which finds this very
    // job and refuses. A rename to the exact current name succeeds here, before the busy check.
    if (name == job.stJobName)
        return TCatalogueResult::Success();
    // Checked against every job, this one included: a change of letter case alone would give
    // the job a name its own files already answer to.
    if (IndexOf(name) >= 0)
        return DuplicateNameRefusal(enteredName);
    if (Busy(job))
        return TCatalogueResult::Refused(BusyMessage());
    // Kept for the log line, since ChangeName replaces stJobName.
    const QString oldName = job.stJobName;
    if (!job.ChangeName(name, storageRename))
        return TCatalogueResult::Refused(
            context_.Translate(QStringLiteral("Unable to rename the job. Please learn last error messages in the Events log.")));
    // The list is rewritten only after ChangeName has renamed the files.
    SaveJobsList();
    context_.AddToEventsLog(Format(context_.Translate(QStringLiteral("Job \"%s\" is renamed to \"%s\".")), oldName, name));
    return TCatalogueResult::Success();
}

TCatalogueResult TJobCatalogue::Remove(int index)
{
    TJob& job = Job(index);
    if (Busy(job))
        return TCatalogueResult::Refused(BusyMessage());
    const QString path = JobFilePath(job.stJobName);
    // A settings file that is already gone is no obstacle; a file that cannot be removed keeps the
    // entry in place.
    if (QFileInfo::exists(path) && !QFile::remove(path)) {
        const QString message = context_.Translate(QStringLiteral("Error: unable to remove the file:")) +
                                QDir::toNativeSeparators(path);
        context_.AddToEventsLog(message);
        return TCatalogueResult::Refused(message);
    }
    // Indexes of the jobs after this one drop by one.
    entries_.erase(entries_.begin() + index);
    if (SaveJobsList()) {
        context_.AddToEventsLog(context_.Translate(QStringLiteral("Job is removed.")));
        return TCatalogueResult::Success();
    }
    const QString message = context_.Translate(QStringLiteral("Error: unable to save the jobs list:")) +
                            QDir::toNativeSeparators(JobsListPath());
    context_.AddToEventsLog(message);
    // The job is gone from the catalogue either way; the message tells why it may come back.
    return TCatalogueResult{true, message};
}

bool TJobCatalogue::MoveUp(int index)
{
    // Index 0 cannot move up; an index past the end is refused rather than swapped.
    if (index <= 0 || index >= Count())
        return false;
    std::swap(entries_[index], entries_[index - 1]);
    SaveJobsList();
    return true;
}

bool TJobCatalogue::MoveDown(int index)
{
    // With an empty catalogue Count() - 1 is -1, so every index is refused.
    if (index < 0 || index >= Count() - 1)
        return false;
    std::swap(entries_[index], entries_[index + 1]);
    SaveJobsList();
    return true;
}

TCatalogueResult TJobCatalogue::Edit(int index, const TSettingsEditor& edit, bool runNow)
{
    TJob& job = Job(index);
    if (Busy(job))
        return TCatalogueResult::Refused(context_.Translate(QStringLiteral("Job is currently running.")) + QLatin1Char('\n') +
                                         BusyMessage());
    if (edit)
        edit(job);
    // Only the job file is saved: name and order are unchanged, so the list stays as it was.
    job.SaveLocalJobFile(JobFilePath(job.stJobName));
    if (runNow)
        job.JobStatus = jsWaiting;
    return TCatalogueResult::Success();
}

TCatalogueResult TJobCatalogue::AppendOpenedJob(std::unique_ptr<TJob> job)
{
    if (!job)
        return TCatalogueResult::Refused({});
    const QString name = job->stJobName;
    // The name came from a file name on the storage; it names files here.
    if (name.trimmed().isEmpty() || name != name.trimmed() || HasForbiddenCharacter(name))
        return ForbiddenSymbolsRefusal();
    if (IndexOf(name) >= 0)
        return DuplicateNameRefusal(name);
    // The clock is set here because this job was not made by CreateJob.
    job->SetClock(context_.clock);
    TJob& added = *job;
    Append(std::move(job));
    context_.AddToEventsLog(Format(context_.Translate(QStringLiteral("Job is open: \"%s\".")), name));
    added.SaveLocalJobFile(JobFilePath(name));
    SaveJobsList();
    return TCatalogueResult::Success();
}

} // namespace corvane
