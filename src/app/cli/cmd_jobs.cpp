// Job management from the command line: list, show, add, edit, rename, duplicate and move
// (remove lives with the backup commands), on the same catalogue and files the desktop program uses. Settings go through the
// wizards' own checks, so a job refused there is refused here with the same message.

#include "app/cli/cli.h"

#include "core/context.h"
#include "model/catalogue.h"
#include "core/datetime.h"
#include "core/options.h"
#include "core/text.h"
#include "core/translation.h"
#include "jobs/appsdata/job_appsdata.h"
#include "jobs/driveimage/job_driveimage.h"
#include "jobs/files/job_files.h"
#include "jobs/jobkinds.h"
#include "jobs/jobwizard.h"
#include "storage/jobstorage.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

namespace corvane::cli {

int CmdList(CliContext& ctx, const QStringList& args);
int CmdShow(CliContext& ctx, const QStringList& args);
int CmdAdd(CliContext& ctx, const QStringList& args);
int CmdEdit(CliContext& ctx, const QStringList& args);
int CmdRename(CliContext& ctx, const QStringList& args);
int CmdDuplicate(CliContext& ctx, const QStringList& args);
int CmdMove(CliContext& ctx, const QStringList& args);

namespace {

// Flags that belong to one job kind: CheckKindFlags refuses any of these words found among the raw
// arguments of a job of another kind, so --drive on a files job, for example, is refused instead
// of ignored.
const QStringList kFilesFlags = {
    QStringLiteral("--source"),      QStringLiteral("--filter"),           QStringLiteral("--extensions"),
    QStringLiteral("--type"),        QStringLiteral("--full-every"),       QStringLiteral("--full-when-percent"),
    QStringLiteral("--keep"),        QStringLiteral("--remove-old-first"), QStringLiteral("--no-remove-old-first"),
    QStringLiteral("--zip"),         QStringLiteral("--no-zip"),           QStringLiteral("--zip-per-file"),
    QStringLiteral("--no-zip-per-file"), QStringLiteral("--zip-password-env"), QStringLiteral("--zip-password-prompt"),
    QStringLiteral("--no-zip-password"), QStringLiteral("--zip-method"),   QStringLiteral("--zip-level"),
    QStringLiteral("--no-compress")};
const QStringList kImageFlags = {QStringLiteral("--drive"), QStringLiteral("--keep-versions"),
                                 QStringLiteral("--no-keep-versions")};
const QStringList kAppsFlags = {QStringLiteral("--app")};

// Only the "Usage:" word is translated; the program name and the command text stay as given.
QString Usage(const CliContext& ctx, const QString& text) { return ctx.Translate(QStringLiteral("Usage:")) + QStringLiteral(" corvane-cli ") + text; }

// ---- texts of list and show -------------------------------------------------------------------

QString StateName(TJobStatus s)
{
    // Lowercase state words for list and show; a status outside the five cases yields an empty
    // string.
    switch (s) {
    case jsNone:
        return QStringLiteral("idle");
    case jsWaiting:
        return QStringLiteral("waiting");
    case jsRunning:
        return QStringLiteral("running");
    case jsCancelling:
        return QStringLiteral("cancelling");
    case jsPaused:
        return QStringLiteral("paused");
    }
    return {};
}

// The last result as the job's card shows it.
QString LastResultText(const CliContext& ctx, const TJob& job)
{
    // Any state other than idle prints "-" in place of a result.
    if (job.JobStatus.load() != jsNone)
        return QStringLiteral("-");
    const TJobResult& r = job.LastJobResult;
    // Both times still zero means the job has never run.
    if (r.StartTime.load() == 0 && r.EndTime.load() == 0)
        return ctx.Translate(QStringLiteral("Never started"));
    const QString when = QLocale::system().toString(FromTDateTime(r.EndTime), QLocale::ShortFormat);
    QString counts;
    // Errors take precedence over warnings, and the warnings of a cancelled run are left out while
    // its errors are not: a cancelled run with 2 errors reads "Cancelled on <date> Errors: 2", one
    // with only warnings just "Cancelled on <date>".
    if (r.ErrorsCount.load() > 0)
        counts = QLatin1Char(' ') + ctx.Translate(QStringLiteral("Errors")) + QStringLiteral(": ") + QString::number(r.ErrorsCount);
    else if (r.WarningsCount.load() > 0 && !r.Cancelled.load())
        counts = QLatin1Char(' ') + ctx.Translate(QStringLiteral("Warnings")) + QStringLiteral(": ") +
                 QString::number(r.WarningsCount);
    if (r.Cancelled.load())
        return Format(ctx.Translate(QStringLiteral("Cancelled on %s")), when) + counts;
    return Format(ctx.Translate(QStringLiteral("Finished on %s")), when) + counts;
}

QString DestinationText(const TDestinationSettings& d)
{
    // A one-field form for the list. The local form joins disk and subfolder and cleans the
    // result, so "/mnt/b/" and "/jobs" give "local:/mnt/b/jobs"; the FTP and cloud forms append
    // the subfolder directly, so account 3 with "/sub" gives "ftp:3/sub".
    switch (d.DestinationType) {
    case dtLocalOrExternalDrive:
        return QStringLiteral("local:") + QDir::cleanPath(d.LocalOrExternalDrive.Disk + QLatin1Char('/') +
                                                          d.LocalOrExternalDrive.Subfolder);
    case dtNetwork:
        return QStringLiteral("network:") + d.Network.UNCPath;
    case dtFTP:
        return QStringLiteral("ftp:") + QString::number(d.FTP.AccountID) + d.FTP.Subfolder;
    case dtCloud:
        return QStringLiteral("cloud:") + d.Cloud.ServiceName + d.Cloud.Subfolder;
    }
    return {};
}

// Each array is in enum order: the position of a name is the stored value, used by IndexOfName to
// parse a flag and by PrintJob to print the setting, so an entry cannot be moved without moving
// its enum value too.
const char* const kTypeNames[] = {"incremental", "differential", "full", "mirror"};
const char* const kMethodNames[] = {"pkzip", "aes128", "aes192", "aes256"};
const char* const kLevelNames[] = {"none", "fastest", "normal", "max"};
const char* const kFilterNames[] = {"none", "include", "exclude"};
const char* const kDestNames[] = {"local", "network", "ftp", "cloud"};
// Slot 0 is blank so that days 1 to 7 index the week array directly; ApplySchedule rejects a match
// at position 0.
const char* const kDayNames[] = {"", "mon", "tue", "wed", "thu", "fri", "sat", "sun"};

// Case-insensitive linear search of a name table, giving the position or -1; "AES256" finds 3 in
// kMethodNames.
template <std::size_t N>
int IndexOfName(const char* const (&names)[N], const QString& value)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (value.compare(QLatin1String(names[i]), Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

QString SetText(bool set) { return set ? QStringLiteral("set") : QStringLiteral("not set"); }
QString YesNo(bool b) { return b ? QStringLiteral("yes") : QStringLiteral("no"); }

void PrintSchedule(QTextStream& out, const TSchedulingSettings& s)
{
    static const char* const types[] = {"disabled", "days-of-week", "days-of-month"};
    out << "Schedule: " << types[s.SchedulingType] << '\n';
    QStringList week, month;
    // Both day arrays are used from index 1: 1 to 7 for the week, 1 to 31 for the month.
    for (int d = 1; d <= 7; ++d) {
        if (s.DaysOfWeek[d])
            week << QLatin1String(kDayNames[d]);
    }
    for (int d = 1; d <= 31; ++d) {
        if (s.DaysOfMonth[d])
            month << QString::number(d);
    }
    // The day lists print as comma-separated names and numbers, the same forms --days-of-week and
    // --days-of-month accept, so a shown schedule can be typed back.
    out << "DaysOfWeek: " << week.join(QLatin1Char(',')) << '\n';
    out << "DaysOfMonth: " << month.join(QLatin1Char(',')) << '\n';
    // Times are joined by spaces here, while --at takes one time per flag.
    out << "TimeTable: " << s.TimeTable.join(QLatin1Char(' ')) << '\n';
    out << "CatchUp: " << YesNo(s.RunJobAsSoonAsPossibleAfterAScheduledStartIsMissed) << '\n';
    out << "ShutdownAfter: " << YesNo(s.ShutdownPCInTheEnd) << '\n';
}

void PrintJob(const CliContext& ctx, QTextStream& out, const TJob& job)
{
    // One "Key: value" line per setting, in a fixed order.
    out << "Name: " << job.stJobName << '\n';
    out << "Kind: " << KindName(job.Kind()) << '\n';
    out << "State: " << StateName(job.JobStatus.load()) << '\n';
    out << "LastResult: " << LastResultText(ctx, job) << '\n';
    const TDestinationSettings& d = job.DestinationSettings;
    // Every destination field is printed whatever type is chosen; passwords appear only as set or
    // not set.
    out << "Destination: " << kDestNames[d.DestinationType] << '\n';
    out << "Disk: " << d.LocalOrExternalDrive.Disk << '\n';
    out << "LocalSubfolder: " << d.LocalOrExternalDrive.Subfolder << '\n';
    out << "UNCPath: " << d.Network.UNCPath << '\n';
    out << "NetworkUser: " << d.Network.Username << '\n';
    out << "NetworkPassword: " << SetText(!d.Network.Password.isEmpty()) << '\n';
    out << "FTPAccount: " << d.FTP.AccountID << '\n';
    out << "FTPSubfolder: " << d.FTP.Subfolder << '\n';
    out << "CloudService: " << d.Cloud.ServiceName << '\n';
    out << "CloudSubfolder: " << d.Cloud.Subfolder << '\n';
    // Kind-specific settings follow, picked by the job's dynamic type; a job of none of the three
    // kinds shows only the common part and its schedule.
    if (const auto* f = dynamic_cast<const TJob_FilesAndFolders*>(&job)) {
        const auto& s = f->Settings;
        for (const QString& source : s.Sources.List)
            out << "Source: " << source << '\n';
        out << "Filter: " << kFilterNames[s.Sources.FilterType] << '\n';
        out << "Extensions: " << s.Sources.Extensions << '\n';
        out << "BackupType: " << kTypeNames[s.Backup.BackupType] << '\n';
        out << "FullBackupCondition: "
            << (s.Backup.PerformFullBackup_Condition == bcEveryCopies ? "every-copies" : "percent") << '\n';
        out << "FullEvery: " << s.Backup.PerformFullBackup_EveryCopies << '\n';
        out << "FullWhenPercent: " << s.Backup.PerformFullBackup_SumExceedsPercentOfFullBackup << '\n';
        out << "Keep: " << s.Backup.NumberFullCopiesToKeep << '\n';
        out << "RemoveOldFirst: " << YesNo(s.Backup.RemoveOldBackupsBeforeStartingNewBackup) << '\n';
        out << "Zip: " << YesNo(s.Compression.Enabled) << '\n';
        out << "ZipPerFile: " << YesNo(s.Compression.CreateIndividualZipForEachItem) << '\n';
        out << "ZipPasswordProtected: " << YesNo(s.Compression.ProtectWithPassword) << '\n';
        out << "ZipPassword: " << SetText(!s.Compression.Password.isEmpty()) << '\n';
        out << "ZipMethod: " << kMethodNames[s.Compression.EncryptionMethod] << '\n';
        out << "ZipLevel: " << kLevelNames[s.Compression.CompressionLevel] << '\n';
        out << "NoCompress: " << s.Compression.NoCompressionExtensions << '\n';
    } else if (const auto* i = dynamic_cast<const TJob_DriveImage*>(&job)) {
        for (const QString& drive : i->Settings.SourceDrivesList)
            out << "Drive: " << drive << '\n';
        // The number of versions is printed as the stored text, or "no" when autoclean is off.
        out << "KeepVersions: " << (i->Settings.AutocleanOldBackups ? i->Settings.NumberOfBackupVersionsToKeep : QStringLiteral("no"))
            << '\n';
    } else if (const auto* a = dynamic_cast<const TJob_AppsData*>(&job)) {
        for (const QString& app : a->Settings.AppNames)
            out << "App: " << app << '\n';
    }
    PrintSchedule(out, job.SchedulingSettings);
}

// ---- settings flags ---------------------------------------------------------------------------

std::optional<int> ParseCount(const QString& text, int min)
{
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok || v < min)
        return std::nullopt;
    return v;
}

QString BadValue(const CliContext& ctx, const QString& flag, const QString& value)
{
    return Format(ctx.Translate(QStringLiteral("Invalid value \"%s\" for %s.")), value, flag);
}

// A source as the wizard's tree gives it: a folder as its path + "/*", a file as its path.
std::optional<QString> SourceEntry(const CliContext& ctx, const QString& given, QString* refusal)
{
    QString path = given;
    if (path.endsWith(QStringLiteral("/*")))
        path.chop(2);
    const QFileInfo info(path.isEmpty() ? QStringLiteral("/") : path);
    if (!info.exists()) {
        *refusal = Format(ctx.Translate(QStringLiteral("The path does not exist: %s")), given);
        return std::nullopt;
    }
    QString absolute = QDir::cleanPath(info.absoluteFilePath());
    if (!info.isDir())
        return absolute;
    if (absolute.endsWith(QLatin1Char('/')))
        return absolute + QLatin1Char('*');
    return absolute + QStringLiteral("/*");
}

// Writes the flags of add and edit onto a job in place. Apply works through kind check,
// destination, schedule and kind-specific settings in that order and stops at the first refusal,
// so earlier steps may already have changed the job; both callers therefore hand it a draft.
class SettingsApplier {
public:
    SettingsApplier(CliContext& ctx, ArgParser& p, const QStringList& raw) : ctx_(ctx), p_(p), raw_(raw) {}

    // Empty when every flag was taken; otherwise the refusal. `secretFailed` marks a missing
    // environment variable (its message is already printed).
    QString Apply(TJob& job, bool& secretFailed)
    {
        // Reset on entry so a value left from an earlier call cannot end this one.
        secretFailed = false;
        if (QString m = CheckKindFlags(job); !m.isEmpty())
            return m;
        // A failed secret ends here even with an empty message, before the schedule is touched.
        if (QString m = ApplyDestination(job, secretFailed); !m.isEmpty() || secretFailed)
            return m;
        if (QString m = ApplySchedule(job); !m.isEmpty())
            return m;
        if (auto* f = dynamic_cast<TJob_FilesAndFolders*>(&job))
            return ApplyFiles(*f, secretFailed);
        if (auto* i = dynamic_cast<TJob_DriveImage*>(&job))
            return ApplyImage(*i);
        if (auto* a = dynamic_cast<TJob_AppsData*>(&job)) {
            // A non-empty --app list replaces the whole list of apps.
            if (const QStringList apps = p_.values(QStringLiteral("--app")); !apps.isEmpty())
                a->Settings.AppNames = apps;
        }
        return {};
    }

private:
    QString CheckKindFlags(const TJob& job) const
    {
        // Gives the refusal for the first of `flags` present among the raw arguments, or nothing
        // when the job is of the owning kind; whole argument words are compared.
        auto foreign = [&](const QStringList& flags, TJobKind owner) -> QString {
            if (job.Kind() == owner)
                return {};
            for (const QString& f : flags) {
                if (raw_.contains(f))
                    return Format(ctx_.Translate(QStringLiteral("The option %s does not apply to %s jobs.")), f,
                                  KindName(job.Kind()));
            }
            return {};
        };
        // All three checks run and the first non-empty message, in files, image, apps order, is
        // returned.
        for (const QString& m : {foreign(kFilesFlags, TJobKind::FilesAndFolders), foreign(kImageFlags, TJobKind::DriveImage),
                                 foreign(kAppsFlags, TJobKind::AppsData)}) {
            if (!m.isEmpty())
                return m;
        }
        return {};
    }

    std::optional<QString> Secret(const QString& envFlag, const QString& prompt, bool& failed)
    {
        // The variable name comes from the given flag or is empty; ReadSecret also gets the
        // prompt, and a nullopt from it sets `failed`.
        const std::optional<QString> var = p_.value(envFlag);
        std::optional<QString> secret = ReadSecret(ctx_, var.value_or(QString()), prompt);
        if (!secret)
            failed = true;
        return secret;
    }

    QString ApplyDestination(TJob& job, bool& secretFailed)
    {
        TDestinationSettings& d = job.DestinationSettings;
        // --dest is applied before --subfolder below, so the subfolder goes to the destination in
        // effect after this call's --dest.
        if (const auto dest = p_.value(QStringLiteral("--dest"))) {
            const int i = IndexOfName(kDestNames, *dest);
            if (i < 0)
                return BadValue(ctx_, QStringLiteral("--dest"), *dest);
            // The position found in kDestNames is the destination type itself.
            d.DestinationType = static_cast<TDestinationType>(i);
        }
        if (const auto disk = p_.value(QStringLiteral("--disk")))
            d.LocalOrExternalDrive.Disk = *disk;
        if (const auto sub = p_.value(QStringLiteral("--subfolder"))) {
            switch (d.DestinationType) {
            case dtLocalOrExternalDrive:
                d.LocalOrExternalDrive.Subfolder = *sub;
                break;
            case dtFTP:
                d.FTP.Subfolder = *sub;
                break;
            case dtCloud:
                d.Cloud.Subfolder = *sub;
                break;
            case dtNetwork:
                // A network destination has no subfolder field; its whole path is set with --unc.
                return Format(ctx_.Translate(QStringLiteral("The option %s does not apply to this destination.")),
                              QStringLiteral("--subfolder"));
            }
        }
        if (const auto unc = p_.value(QStringLiteral("--unc")))
            d.Network.UNCPath = *unc;
        const std::optional<QString> user = p_.value(QStringLiteral("--user"));
        if (user)
            d.Network.Username = *user;
        // --no-password clears the password and asks for nothing. Otherwise a password is read
        // when --password-env is present or a non-empty --user is given; an empty --user just
        // clears the user name without a question.
        const bool noPassword = p_.flag(QStringLiteral("--no-password"));
        if (noPassword) {
            d.Network.Password.clear();
        } else if (raw_.contains(QStringLiteral("--password-env")) || (user && !user->isEmpty())) {
            const auto secret = Secret(QStringLiteral("--password-env"), ctx_.Translate(QStringLiteral("Network password:")),
                                       secretFailed);
            // On a failed read the empty message is returned and Apply stops on secretFailed.
            if (!secret)
                return {};
            d.Network.Password = *secret;
        }
        if (const auto account = p_.value(QStringLiteral("--ftp-account"))) {
            // Account IDs from -1 upward are accepted.
            const auto id = ParseCount(*account, -1);
            if (!id)
                return BadValue(ctx_, QStringLiteral("--ftp-account"), *account);
            d.FTP.AccountID = *id;
        }
        if (const auto service = p_.value(QStringLiteral("--service"))) {
            // Service names must match exactly, with their case and spaces.
            static const QStringList services = {QStringLiteral("DropBox"), QStringLiteral("Google Drive"),
                                                 QStringLiteral("One Drive")};
            if (!services.contains(*service))
                return BadValue(ctx_, QStringLiteral("--service"), *service);
            d.Cloud.ServiceName = *service;
        }
        return {};
    }

    QString ApplySchedule(TJob& job)
    {
        TSchedulingSettings& s = job.SchedulingSettings;
        const auto week = p_.value(QStringLiteral("--days-of-week"));
        const auto month = p_.value(QStringLiteral("--days-of-month"));
        // Week days and month days are mutually exclusive within one call.
        if (week && month)
            return ctx_.Translate(QStringLiteral("Choose either days of the week or days of the month."));
        // --no-schedule is applied first, so when a day list is given in the same call the day
        // list turns scheduling back on.
        if (p_.flag(QStringLiteral("--no-schedule")))
            s.SchedulingType = stDisabled;
        if (week) {
            s.SchedulingType = stDaysOfWeek;
            // A day list replaces the whole set: every day is cleared before the given ones are
            // set.
            s.DaysOfWeek.fill(false);
            for (const QString& day : week->split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                // Only the first three letters are compared, so "Monday" matches "mon" at 1; a
                // result below 1 is refused.
                const int i = IndexOfName(kDayNames, day.trimmed().left(3));
                if (i < 1)
                    return BadValue(ctx_, QStringLiteral("--days-of-week"), day);
                s.DaysOfWeek[i] = true;
            }
        }
        if (month) {
            s.SchedulingType = stDaysOfMonth;
            s.DaysOfMonth.fill(false);
            for (const QString& day : month->split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                // Days must be whole numbers from 1 to 31; "0" and "32" are both refused.
                const auto n = ParseCount(day.trimmed(), 1);
                if (!n || *n > 31)
                    return BadValue(ctx_, QStringLiteral("--days-of-month"), day);
                s.DaysOfMonth[*n] = true;
            }
        }
        if (const QStringList times = p_.values(QStringLiteral("--at")); !times.isEmpty()) {
            QStringList table;
            for (const QString& t : times) {
                // Each time is normalised first; an empty result marks it invalid, and two inputs
                // that normalise to the same entry are refused as a duplicate.
                const QString entry = NormaliseTimeTableEntry(t);
                if (entry.isEmpty())
                    return BadValue(ctx_, QStringLiteral("--at"), t);
                if (table.contains(entry))
                    return ctx_.Translate(QStringLiteral("Record already exists"));
                table << entry;
            }
            table.sort(); // two-digit fields: text order is time order
            // The given times replace the whole table.
            s.TimeTable = table;
        }
        // Of each contradictory pair the one applied later wins: --catch-up over --no-catch-up,
        // --no-shutdown-after over --shutdown-after.
        if (p_.flag(QStringLiteral("--no-catch-up")))
            s.RunJobAsSoonAsPossibleAfterAScheduledStartIsMissed = false;
        if (p_.flag(QStringLiteral("--catch-up")))
            s.RunJobAsSoonAsPossibleAfterAScheduledStartIsMissed = true;
        if (p_.flag(QStringLiteral("--shutdown-after")))
            s.ShutdownPCInTheEnd = true;
        if (p_.flag(QStringLiteral("--no-shutdown-after")))
            s.ShutdownPCInTheEnd = false;
        return {};
    }

    QString ApplyFiles(TJob_FilesAndFolders& job, bool& secretFailed)
    {
        auto& s = job.Settings;
        // The source list is replaced only when every given path exists; the first missing one
        // refuses them all.
        if (const QStringList sources = p_.values(QStringLiteral("--source")); !sources.isEmpty()) {
            QStringList list;
            for (const QString& given : sources) {
                QString refusal;
                const auto entry = SourceEntry(ctx_, given, &refusal);
                if (!entry)
                    return refusal;
                list << *entry;
            }
            s.Sources.List = list;
        }
        if (const auto filter = p_.value(QStringLiteral("--filter"))) {
            const int i = IndexOfName(kFilterNames, *filter);
            if (i < 0)
                return BadValue(ctx_, QStringLiteral("--filter"), *filter);
            s.Sources.FilterType = static_cast<TFilterType>(i);
        }
        if (const auto ext = p_.value(QStringLiteral("--extensions")))
            s.Sources.Extensions = *ext;
        if (const auto type = p_.value(QStringLiteral("--type"))) {
            const int i = IndexOfName(kTypeNames, *type);
            if (i < 0)
                return BadValue(ctx_, QStringLiteral("--type"), *type);
            s.Backup.BackupType = static_cast<TBackupType>(i);
        }
        const auto every = p_.value(QStringLiteral("--full-every"));
        const auto percent = p_.value(QStringLiteral("--full-when-percent"));
        // The two full-backup conditions are mutually exclusive; either one sets the condition as
        // well as its number, which must be at least 1.
        if (every && percent)
            return ctx_.Translate(QStringLiteral("Choose either --full-every or --full-when-percent."));
        if (every) {
            const auto n = ParseCount(*every, 1);
            if (!n)
                return BadValue(ctx_, QStringLiteral("--full-every"), *every);
            s.Backup.PerformFullBackup_Condition = bcEveryCopies;
            s.Backup.PerformFullBackup_EveryCopies = *n;
        }
        if (percent) {
            const auto n = ParseCount(*percent, 1);
            if (!n)
                return BadValue(ctx_, QStringLiteral("--full-when-percent"), *percent);
            s.Backup.PerformFullBackup_Condition = bcSumExceedsPercentOfFullBackup;
            s.Backup.PerformFullBackup_SumExceedsPercentOfFullBackup = *n;
        }
        if (const auto keep = p_.value(QStringLiteral("--keep"))) {
            // Zero is accepted for --keep, unlike the counts above.
            const auto n = ParseCount(*keep, 0);
            if (!n)
                return BadValue(ctx_, QStringLiteral("--keep"), *keep);
            s.Backup.NumberFullCopiesToKeep = *n;
        }
        if (p_.flag(QStringLiteral("--remove-old-first")))
            s.Backup.RemoveOldBackupsBeforeStartingNewBackup = true;
        if (p_.flag(QStringLiteral("--no-remove-old-first")))
            s.Backup.RemoveOldBackupsBeforeStartingNewBackup = false;
        // --no-zip is applied after --zip and wins; `zip` is kept for the mirror check at the end.
        const bool zip = p_.flag(QStringLiteral("--zip"));
        if (zip)
            s.Compression.Enabled = true;
        if (p_.flag(QStringLiteral("--no-zip")))
            s.Compression.Enabled = false;
        if (p_.flag(QStringLiteral("--zip-per-file")))
            s.Compression.CreateIndividualZipForEachItem = true;
        if (p_.flag(QStringLiteral("--no-zip-per-file")))
            s.Compression.CreateIndividualZipForEachItem = false;
        if (const auto method = p_.value(QStringLiteral("--zip-method"))) {
            const int i = IndexOfName(kMethodNames, *method);
            if (i < 0)
                return BadValue(ctx_, QStringLiteral("--zip-method"), *method);
            // --filter, --type, --zip-method and --zip-level all store the table position as the
            // enum value.
            s.Compression.EncryptionMethod = static_cast<TZFCryptoAlgorithm>(i);
        }
        if (const auto level = p_.value(QStringLiteral("--zip-level"))) {
            const int i = IndexOfName(kLevelNames, *level);
            if (i < 0)
                return BadValue(ctx_, QStringLiteral("--zip-level"), *level);
            s.Compression.CompressionLevel = static_cast<TZFCompressionLevel>(i);
        }
        if (const auto none = p_.value(QStringLiteral("--no-compress")))
            s.Compression.NoCompressionExtensions = *none;
        // --no-zip-password is applied first, so given together with --zip-password-env or
        // --zip-password-prompt the archive ends up protected with the newly read password.
        if (p_.flag(QStringLiteral("--no-zip-password"))) {
            s.Compression.ProtectWithPassword = false;
            s.Compression.Password.clear();
        }
        // A ZIP password is read only when one of these two flags is present.
        if (raw_.contains(QStringLiteral("--zip-password-env")) || p_.flag(QStringLiteral("--zip-password-prompt"))) {
            const auto secret = Secret(QStringLiteral("--zip-password-env"), ctx_.Translate(QStringLiteral("ZIP password:")),
                                       secretFailed);
            if (!secret)
                return {};
            s.Compression.ProtectWithPassword = true;
            s.Compression.Password = *secret;
        }
        // Asked for both at once: the wizard would not let this pass without a question.
        if (zip && s.Backup.BackupType == btSynchronization)
            return ctx_.Translate(QStringLiteral("Compression is not supported for Mirror type."));
        return {};
    }

    QString ApplyImage(TJob_DriveImage& job)
    {
        // A non-empty --drive list replaces the whole drive list.
        if (const QStringList drives = p_.values(QStringLiteral("--drive")); !drives.isEmpty())
            job.Settings.SourceDrivesList = drives;
        if (const auto keep = p_.value(QStringLiteral("--keep-versions"))) {
            job.Settings.AutocleanOldBackups = true;
            job.Settings.NumberOfBackupVersionsToKeep = *keep; // handed to the image tool as typed
        }
        // --no-keep-versions is applied last and wins over --keep-versions, though the typed
        // number stays stored.
        if (p_.flag(QStringLiteral("--no-keep-versions")))
            job.Settings.AutocleanOldBackups = false;
        return {};
    }

    CliContext& ctx_;
    ArgParser& p_;
    // A copy of the raw argument words, searched for exact flag names by CheckKindFlags and the
    // password checks.
    QStringList raw_;
};

// Applies the flags, runs the wizard checks, prints their warnings. Exit status on refusal.
std::optional<int> ApplyAndCheck(CliContext& ctx, ArgParser& parser, const QStringList& args, TJob& job)
{
    // Apply runs first, so the parser has been asked for every flag before its error and leftover
    // positionals are looked at.
    SettingsApplier applier(ctx, parser, args);
    bool secretFailed = false;
    const QString refusal = applier.Apply(job, secretFailed);
    // A failed secret has already been reported, so it exits without another message.
    if (secretFailed)
        return kExitRefused;
    if (!refusal.isEmpty())
        return Refuse(ctx, refusal);
    if (const QString e = parser.error(); !e.isEmpty())
        return Refuse(ctx, e);
    // Any word left over, such as a second name, is refused and named.
    if (const QStringList extra = parser.positional(); !extra.isEmpty())
        return Refuse(ctx, Format(ctx.Translate(QStringLiteral("Unexpected argument: %s")), extra.first()));
    // The draft is stamped with the current time and, for files jobs, its backup type is carried
    // into the job before the wizard check sees it.
    job.SchedulingSettings.LastModificationDateTime = job.Now();
    if (auto* f = dynamic_cast<TJob_FilesAndFolders*>(&job))
        f->ApplyBackupTypeToJob();
    // The same check the wizard runs, against the current options; a refusal stops the command,
    // while warnings go to stderr and the command goes on. A nullopt result tells the caller to
    // continue.
    const TWizardCheckResult check = CheckJobSettings(job, CurrentOptions(ctx));
    if (!check.ok())
        return Refuse(ctx, check.refusal);
    for (const QString& w : check.warnings)
        ctx.err << w << Qt::endl;
    return std::nullopt;
}

// Printed after the usage line by add --help and edit --help.
const char* const kSettingsHelp =
    "settings (add and edit; on edit a repeatable flag replaces the whole list):\n"
    "  --source PATH                 repeatable; a folder is stored as PATH + \"/*\", a file as PATH\n"
    "  --filter none|include|exclude  --extensions \"txt;doc\"\n"
    "  --dest local --disk ROOT [--subfolder SUB]\n"
    "  --dest network --unc PATH [--user NAME] [--password-env VAR | --no-password]\n"
    "  --dest ftp --ftp-account ID [--subfolder /SUB]\n"
    "  --dest cloud --service \"DropBox\"|\"Google Drive\"|\"One Drive\" [--subfolder /SUB]\n"
    "  --type incremental|differential|full|mirror\n"
    "  --full-every N | --full-when-percent P   --keep N   --remove-old-first | --no-remove-old-first\n"
    "  --zip | --no-zip  --zip-per-file | --no-zip-per-file\n"
    "  --zip-password-env VAR | --zip-password-prompt | --no-zip-password\n"
    "  --zip-method aes128|aes192|aes256|pkzip  --zip-level none|fastest|normal|max  --no-compress \"zip;jpg\"\n"
    "  --days-of-week mon,tue,... | --days-of-month 1,15,... | --no-schedule   --at HH:MM:SS (repeatable)\n"
    "  --catch-up | --no-catch-up  --shutdown-after | --no-shutdown-after\n"
    "  --drive ROOT (repeatable)  --keep-versions N | --no-keep-versions     (image jobs)\n"
    "  --app NAME (repeatable)                                               (apps jobs)\n"
    "  --run                         start the job at the next scheduler tick\n"
    "Passwords come from an environment variable or the terminal, never from the command line.\n";

// Matches the exact KindName of the files, image and apps kinds; any other text gives nullopt.
std::optional<TJobKind> ParseKind(const QString& text)
{
    for (TJobKind k : {TJobKind::FilesAndFolders, TJobKind::DriveImage, TJobKind::AppsData}) {
        if (KindName(k) == text)
            return k;
    }
    return std::nullopt;
}

} // namespace

int CmdList(CliContext& ctx, const QStringList& args)
{
    ArgParser p(args, ctx.engine.translator);
    // Any positional word or parser error refuses; the parser's error is preferred over the usage
    // text.
    if (!p.positional().isEmpty() || !p.error().isEmpty())
        return Refuse(ctx, p.error().isEmpty() ? Usage(ctx, QStringLiteral("list")) : p.error());
    auto catalogue = OpenCatalogue(ctx);
    for (int i = 0; i < catalogue->Count(); ++i) {
        const TJob& job = catalogue->Job(i);
        // One tab-separated line per job in catalogue order: name, kind, destination, state and
        // last result.
        ctx.out << job.stJobName << '\t' << KindName(job.Kind()) << '\t' << DestinationText(job.DestinationSettings) << '\t'
                << StateName(job.JobStatus.load()) << '\t' << LastResultText(ctx, job) << '\n';
    }
    return kExitSuccess;
}

int CmdShow(CliContext& ctx, const QStringList& args)
{
    ArgParser p(args, ctx.engine.translator);
    const QStringList pos = p.positional();
    if (pos.size() != 1 || !p.error().isEmpty())
        return Refuse(ctx, p.error().isEmpty() ? Usage(ctx, QStringLiteral("show NAME")) : p.error());
    auto catalogue = OpenCatalogue(ctx);
    // The name is trimmed for the lookup, while a refusal names it as typed.
    const TJob* job = catalogue->Find(pos.first().trimmed());
    if (!job)
        return RefuseJobNotFound(ctx, pos.first());
    PrintJob(ctx, ctx.out, *job);
    return kExitSuccess;
}

int CmdAdd(CliContext& ctx, const QStringList& args)
{
    // --help anywhere in the arguments prints the help and wins over every other check.
    if (args.contains(QStringLiteral("--help"))) {
        ctx.out << Usage(ctx, QStringLiteral("add NAME --kind files|image|apps [settings]")) << '\n' << kSettingsHelp;
        return kExitSuccess;
    }
    // NAME comes first; everything after it is flags.
    if (args.isEmpty() || args.first().startsWith(QLatin1String("--")))
        return Refuse(ctx, Usage(ctx, QStringLiteral("add NAME --kind files|image|apps [settings]")));
    // The first word is the name and the parser sees only what follows it.
    const QStringList pos{args.first()};
    ArgParser p(args.mid(1), ctx.engine.translator);
    const auto kindText = p.value(QStringLiteral("--kind"));
    const bool runNow = p.flag(QStringLiteral("--run"));
    if (!kindText)
        return Refuse(ctx, Usage(ctx, QStringLiteral("add NAME --kind files|image|apps [settings]")));
    // --kind is required and must name one of the three kinds.
    const auto kind = ParseKind(*kindText);
    if (!kind)
        return Refuse(ctx, BadValue(ctx, QStringLiteral("--kind"), *kindText));
    auto catalogue = OpenCatalogue(ctx);
    QString name;
    // An empty message from the name check falls back to the usage text.
    if (TCatalogueResult check = catalogue->CheckNewName(pos.first(), &name); !check.ok)
        return Refuse(ctx, check.message.isEmpty() ? Usage(ctx, QStringLiteral("add NAME --kind files|image|apps [settings]"))
                                                   : check.message);
    // The settings are made and checked on a job of our own before the catalogue takes it.
    std::unique_ptr<TJob> draft = catalogue->CreateJob(*kind, name);
    // New-job defaults from the options go on first, so the flags override them.
    ApplyNewJobDefaults(*draft, CurrentOptions(ctx));
    if (const auto refused = ApplyAndCheck(ctx, p, args.mid(1), *draft))
        return *refused;
    // The catalogue makes its own job and copies the checked draft's settings into it; --run asks
    // for a start at the next scheduler tick.
    const TCatalogueResult r = catalogue->Add(*kind, pos.first(), [&](TJob& job) { job.CopySettingsFrom(*draft); }, runNow);
    if (!r.ok)
        return Refuse(ctx, r.message);
    return kExitSuccess;
}

int CmdEdit(CliContext& ctx, const QStringList& args)
{
    if (args.contains(QStringLiteral("--help"))) {
        ctx.out << Usage(ctx, QStringLiteral("edit NAME [settings]")) << '\n' << kSettingsHelp;
        return kExitSuccess;
    }
    if (args.isEmpty() || args.first().startsWith(QLatin1String("--")))
        return Refuse(ctx, Usage(ctx, QStringLiteral("edit NAME [settings]")));
    const QStringList pos{args.first()};
    ArgParser p(args.mid(1), ctx.engine.translator);
    const bool runNow = p.flag(QStringLiteral("--run"));
    auto catalogue = OpenCatalogue(ctx);
    // The job is found by its trimmed name, and its index is what Edit later uses to replace its
    // settings.
    const int index = catalogue->IndexOf(pos.first().trimmed());
    if (index < 0)
        return RefuseJobNotFound(ctx, pos.first());
    const TJob& current = catalogue->Job(index);
    // The draft copies the current settings, so the catalogue's job stays untouched until every
    // check has passed.
    std::unique_ptr<TJob> draft = catalogue->CreateJob(current.Kind(), current.stJobName);
    draft->CopySettingsFrom(current);
    if (const auto refused = ApplyAndCheck(ctx, p, args.mid(1), *draft))
        return *refused;
    // The next run of a files job whose type changed removes the backups of the old type; the
    // wizard warns of it, and so does the command line.
    const auto* before = dynamic_cast<const TJob_FilesAndFolders*>(&current);
    const auto* after = dynamic_cast<const TJob_FilesAndFolders*>(draft.get());
    // Compared before the edit is committed, but the warning is printed only once the edit
    // succeeded.
    const bool typeChanged =
        before && after && before->Settings.Backup.BackupType != after->Settings.Backup.BackupType;
    const TCatalogueResult r = catalogue->Edit(index, [&](TJob& job) { job.CopySettingsFrom(*draft); }, runNow);
    if (!r.ok)
        return Refuse(ctx, r.message);
    if (typeChanged)
        ctx.err << ctx.Translate(QStringLiteral("Changing the backup type will cause the deletion of all backup files."))
                << Qt::endl;
    return kExitSuccess;
}

int CmdRename(CliContext& ctx, const QStringList& args)
{
    ArgParser p(args, ctx.engine.translator);
    const QStringList pos = p.positional();
    if (pos.size() != 2 || !p.error().isEmpty())
        return Refuse(ctx, p.error().isEmpty() ? Usage(ctx, QStringLiteral("rename OLD NEW")) : p.error());
    auto catalogue = OpenCatalogue(ctx);
    // The old name is trimmed for the lookup while the new name goes to the catalogue as typed.
    const int index = catalogue->IndexOf(pos[0].trimmed());
    if (index < 0)
        return RefuseJobNotFound(ctx, pos[0]);
    TJob& job = catalogue->Job(index);
    job.OptionsToJobOptions();
    const TCatalogueResult r = catalogue->Rename(index, pos[1], RenameJobOnStorage);
    if (!r.ok)
        return Refuse(ctx, r.message.isEmpty() ? Usage(ctx, QStringLiteral("rename OLD NEW")) : r.message);
    return kExitSuccess;
}

int CmdDuplicate(CliContext& ctx, const QStringList& args)
{
    ArgParser p(args, ctx.engine.translator);
    const QStringList pos = p.positional();
    if (pos.size() != 2 || !p.error().isEmpty())
        return Refuse(ctx, p.error().isEmpty() ? Usage(ctx, QStringLiteral("duplicate NAME NEW")) : p.error());
    auto catalogue = OpenCatalogue(ctx);
    const int index = catalogue->IndexOf(pos[0].trimmed());
    if (index < 0)
        return RefuseJobNotFound(ctx, pos[0]);
    const TCatalogueResult r = catalogue->Duplicate(index, pos[1]);
    if (!r.ok)
        return Refuse(ctx, r.message.isEmpty() ? Usage(ctx, QStringLiteral("duplicate NAME NEW")) : r.message);
    return kExitSuccess;
}

int CmdMove(CliContext& ctx, const QStringList& args)
{
    ArgParser p(args, ctx.engine.translator);
    const QStringList pos = p.positional();
    // Only the positional words are checked here; the second must be exactly "up" or "down".
    if (pos.size() != 2 || (pos[1] != QLatin1String("up") && pos[1] != QLatin1String("down")))
        return Refuse(ctx, Usage(ctx, QStringLiteral("move NAME up|down")));
    auto catalogue = OpenCatalogue(ctx);
    const int index = catalogue->IndexOf(pos[0].trimmed());
    if (index < 0)
        return RefuseJobNotFound(ctx, pos[0]);
    // At either end there is nowhere to go: nothing changes, and that is no error.
    if (pos[1] == QLatin1String("up"))
        catalogue->MoveUp(index);
    else
        catalogue->MoveDown(index);
    return kExitSuccess;
}

} // namespace corvane::cli
