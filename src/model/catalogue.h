#pragma once
// The catalogue: the user's jobs in the user's order, the list file that keeps that order, and
// the operations that add, copy, rename, remove, reorder and edit jobs. It belongs to the thread
// that owns the jobs (the window's or the CLI's). Operations return the message the user must
// see (the window shows a box, the CLI prints it); events-log lines are written here.

#include "core/clock.h"
#include "core/context.h"
#include "model/job.h"

#include <QString>
#include <functional>
#include <memory>
#include <vector>

namespace corvane {

// The outcome of a catalogue operation. `message` is already translated; an operation refused
// with an empty message was simply dropped (an empty name, a rename to the same name).
struct TCatalogueResult {
    bool ok = true;
    QString message;

    static TCatalogueResult Success() { return {}; }
    static TCatalogueResult Refused(QString message) { return {false, std::move(message)}; }
};

struct TCatalogueEntry {
    std::unique_ptr<TJob> job;
    QString visibility = QStringLiteral("visible"); // "visible", or empty while a filter hides it
};

class TJobCatalogue {
public:
    // Makes a job object of a kind (src/jobs/jobkinds.h has the program's factory).
    using TJobFactory = std::function<std::unique_ptr<TJob>(TJobKind kind, const QString& name)>;
    // Applies a wizard's (or the CLI's) settings to a job.
    using TSettingsEditor = std::function<void(TJob& job)>;

    // The data folder, the clock and the events log are the context's.
    TJobCatalogue(EngineContext& context, TJobFactory factory);

    EngineContext& context() const { return context_; }
    const QString& DataFolder() const { return context_.config.dataFolder; }
    QString JobsListPath() const;
    QString JobFilePath(const QString& name) const;

    // Fills an empty catalogue from the list file and the job files. A name whose file is
    // missing or damaged (logged by the loaders), that breaks the name rules or repeats an
    // earlier name is left out, so the next save drops it. False when the list file is missing
    // or unreadable.
    bool LoadJobsListAndJobs();
    // UTF-8 with a byte-order mark, one name per line, CR LF.
    bool SaveJobsList() const;
    // 0 when the file is missing or unreadable (logged with the full path), else 1, 2 or 3.
    int ReadJobFileKind(const QString& path) const;

    int Count() const { return static_cast<int>(entries_.size()); }
    TJob& Job(int index) { return *entries_.at(index).job; }
    const TJob& Job(int index) const { return *entries_.at(index).job; }
    QString& Visibility(int index) { return entries_.at(index).visibility; }
    // Case-insensitive, like every job-name comparison; -1 when absent.
    int IndexOf(const QString& name) const;
    TJob* Find(const QString& name);

    std::unique_ptr<TJob> CreateJob(TJobKind kind, const QString& name) const;

    // ---- name rules --------------------------------------------------------------------------
    static const QString& ForbiddenCharacters(); // <>:"/\|?*
    static bool HasForbiddenCharacter(const QString& name);
    // Trims the entered name into *trimmed and checks it: refused with an empty message when
    // empty, with the forbidden-symbols message, or as a duplicate of any job in the catalogue.
    TCatalogueResult CheckNewName(const QString& entered, QString* trimmed) const;
    // The name a copy is proposed under: name + " (Duplicated)".
    QString DuplicateNameProposal(const QString& name) const;

    // ---- operations --------------------------------------------------------------------------
    // Creates a job of `kind`, lets `edit` set it up, saves its file and the list. With runNow
    // the job becomes waiting, so the next tick starts it.
    TCatalogueResult Add(TJobKind kind, const QString& enteredName, const TSettingsEditor& edit,
                         bool runNow = false);
    // A new job of the same kind with the settings of job `index` (then `edit`, if any): idle,
    // never run, no history.
    TCatalogueResult Duplicate(int index, const QString& enteredName, const TSettingsEditor& edit = {});
    // The storage half comes from the storage layer; without it a job with backups is not
    // renamed (see TJob::ChangeName).
    TCatalogueResult Rename(int index, const QString& enteredName,
                            const TJob::TStorageRename& storageRename = {});
    // The local part of removing a job: its settings file and its entry. Removing the backup
    // folder on the storage is the caller's step before this one.
    TCatalogueResult Remove(int index);
    // One place towards the start or the end; false (nothing moved) at either end.
    bool MoveUp(int index);
    bool MoveDown(int index);
    // Changes the settings of an idle job and saves its file.
    TCatalogueResult Edit(int index, const TSettingsEditor& edit, bool runNow = false);
    // Appends a job opened from a storage (already named and loaded) and saves it.
    TCatalogueResult AppendOpenedJob(std::unique_ptr<TJob> job);

    // Whether the scheduler tick is running now; commands are refused meanwhile.
    void SetTickRunningProbe(std::function<bool()> probe) { tickRunning_ = std::move(probe); }
    QString BusyMessage() const;

private:
    bool Busy(const TJob& job) const;
    // The name refusals every operation shares, worded once.
    TCatalogueResult ForbiddenSymbolsRefusal() const;
    TCatalogueResult DuplicateNameRefusal(const QString& name) const;
    void Append(std::unique_ptr<TJob> job);

    EngineContext& context_;
    TJobFactory factory_;
    std::function<bool()> tickRunning_;
    std::vector<TCatalogueEntry> entries_;
};

} // namespace corvane
