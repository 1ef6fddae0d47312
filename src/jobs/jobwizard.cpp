/*
 * Checks a new or edited job before the wizard accepts it, and fills in a new job's defaults.
 * CheckJobSettings sends files-and-folders jobs through CheckFilesJob and other kinds through a
 * source check. Both paths then run CheckDestination and CheckSchedule; the first refusal ends the
 * checks, while warnings only accumulate. Some checks also change the job: CheckExtensions
 * rewrites the extension text in normalised form, and a synchronisation backup has compression
 * turned off.
 */
#include "jobs/jobwizard.h"

#include "core/context.h"
#include "core/translation.h"
#include "jobs/appsdata/job_appsdata.h"
#include "jobs/driveimage/job_driveimage.h"
#include "jobs/files/job_files.h"

#include <QDir>
#include <QFileInfo>
#include <QTime>

namespace corvane {

namespace {

QString ExtensionsExample(const TextTranslator& tr)
{
    return tr.Translate(QStringLiteral("Please specify extensions separated by ;")) + QLatin1Char('\n') +
           tr.Translate(QStringLiteral("Example:")) + QLatin1Char(' ') + QStringLiteral("txt;doc;exe");
}

// Element 0 is not counted; only entries from index 1 on mark a chosen day of the week or of the
// month.
bool AnyDay(const TSchedulingSettings& s)
{
    if (s.SchedulingType == stDaysOfWeek)
        return std::any_of(s.DaysOfWeek.begin() + 1, s.DaysOfWeek.end(), [](bool b) { return b; });
    return std::any_of(s.DaysOfMonth.begin() + 1, s.DaysOfMonth.end(), [](bool b) { return b; });
}

QString LastComponent(QString path)
{
    if (path.endsWith(QStringLiteral("/*")))
        path.chop(2);
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// The destination page. Drive images can only go to a disk or a share.
void CheckDestination(const TJob& job, const TOptions& options, TWizardCheckResult& r)
{
    const TextTranslator& tr = job.context().translator;
    const TDestinationSettings& d = job.DestinationSettings;
    const QString noBackslash = tr.Translate(QStringLiteral("The path cannot contain the \\ character."));
    // Drive images aimed at FTP or cloud are refused before any per-type check.
    if (job.Kind() == TJobKind::DriveImage && d.DestinationType != dtLocalOrExternalDrive &&
        d.DestinationType != dtNetwork) {
        r.refusal = tr.Translate(QStringLiteral("Drive images can be stored only on a local or external disk or on a network share."));
        return;
    }
    switch (d.DestinationType) {
    case dtLocalOrExternalDrive: {
        if (d.LocalOrExternalDrive.Disk.isEmpty()) {
            r.refusal = tr.Translate(QStringLiteral("Please choose a disk"));
            return;
        }
        if (job.Kind() == TJobKind::DriveImage)
            return; // the image tool writes to the drive itself
        // The leading "/" is removed so QDir::filePath joins the subfolder below the disk instead
        // of treating it as absolute. The default "/" gives the disk itself.
        QString sub = d.LocalOrExternalDrive.Subfolder;
        if (sub.startsWith(QLatin1Char('/')))
            sub.remove(0, 1);
        const QString folder = QDir(d.LocalOrExternalDrive.Disk).filePath(sub);
        // A missing folder is only a warning, not a refusal.
        if (!QFileInfo(folder).isDir())
            r.warnings << tr.Translate(QStringLiteral("The directory does not exist:")) + QLatin1Char('\n') + folder;
        return;
    }
    case dtNetwork:
        // An empty UNC path or one of a single character is refused; nothing else about the path
        // is checked.
        if (d.Network.UNCPath.size() <= 1)
            r.refusal = tr.Translate(QStringLiteral("Please choose correct UNC-path"));
        return;
    case dtFTP:
        // The FTP account must still exist in the options. A backslash in the subfolder is refused
        // only after that check.
        if (FindFTPAccountIndex(options.FTPAccounts, d.FTP.AccountID) < 0)
            r.refusal = tr.Translate(QStringLiteral("Please add FTP account"));
        else if (d.FTP.Subfolder.contains(QLatin1Char('\\')))
            r.refusal = noBackslash;
        return;
    case dtCloud:
        if (d.Cloud.Subfolder.contains(QLatin1Char('\\')))
            r.refusal = noBackslash;
        return;
    }
}

void CheckSchedule(const TSchedulingSettings& s, const TextTranslator& tr, TWizardCheckResult& r)
{
    // A disabled schedule needs no days or times.
    if (s.SchedulingType == stDisabled)
        return;
    if (!AnyDay(s))
        r.refusal = tr.Translate(QStringLiteral("Please specify at least one day."));
    else if (s.TimeTable.isEmpty())
        r.refusal = tr.Translate(QStringLiteral("Please add at least one record to the timetable."));
}

void CheckFilesJob(TJob_FilesAndFolders& job, const TOptions& options, TWizardCheckResult& r)
{
    const TextTranslator& tr = job.context().translator;
    auto& s = job.Settings;
    if (s.Sources.List.isEmpty()) {
        r.refusal = tr.Translate(QStringLiteral("Please add one or more sources to the list"));
        return;
    }
    if (s.Sources.FilterType != ftNoFilters) {
        // The job's extension text is normalised in place before it is checked.
        if (QString m = CheckExtensions(s.Sources.Extensions, tr); !m.isEmpty()) {
            r.refusal = m;
            return;
        }
    }
    // Sources that would share a name at the destination are refused, with the first clashing pair
    // shown as the example.
    if (const QString dup = GetDuplicatedNamesOfFoldersOrFiles(s.Sources.List); !dup.isEmpty()) {
        r.refusal = tr.Translate(QStringLiteral("Among the items there are files or folders having the same name, therefore "
                                             "they could be overwritten by each other and you could have incorrect backups.")) +
                    QStringLiteral("\n\n") + tr.Translate(QStringLiteral("Example:")) + QLatin1Char('\n') + dup;
        return;
    }
    if (s.Sources.List.contains(QStringLiteral("/*"))) {
        r.warnings << tr.Translate(QStringLiteral("You have selected the whole disk C: for backup.")) + QStringLiteral("\n\n") +
                          tr.Translate(QStringLiteral("Please note that only the files and folders will be copied. You will "
                                                   "not be able to restore the entire operating system from this backup.")) +
                          QLatin1Char('\n') +
                          tr.Translate(QStringLiteral("If you want to make an exact copy of the operating system with all "
                                                   "settings, files and applications, exit the Wizard.")) +
                          QLatin1Char('\n') +
                          tr.Translate(QStringLiteral("Then create a new backup job of type \"Drive Image Backup\"."));
    }
    CheckDestination(job, options, r);
    if (!r.ok())
        return;
    // This changes the job itself: a synchronisation never compresses, so the compression checks
    // below are skipped for it.
    if (s.Backup.BackupType == btSynchronization)
        s.Compression.Enabled = false;
    if (s.Compression.Enabled) {
        if (s.Compression.ProtectWithPassword && s.Compression.Password.isEmpty()) {
            r.refusal = tr.Translate(QStringLiteral("Password is not set"));
            return;
        }
        // An empty or all-blank no-compression list is accepted. Otherwise it is normalised and
        // checked like the source extensions.
        if (!s.Compression.NoCompressionExtensions.trimmed().isEmpty()) {
            if (QString m = CheckExtensions(s.Compression.NoCompressionExtensions, tr); !m.isEmpty()) {
                r.refusal = m;
                return;
            }
        }
    }
    CheckSchedule(job.SchedulingSettings, tr, r);
}

} // namespace

// " TXT; Doc ;" becomes "txt;doc": spaces are removed, letters are lowered, and one leading and
// one trailing ";" are stripped, so ";;a" still keeps one.
QString NormaliseExtensions(const QString& text)
{
    QString t = text;
    t.remove(QLatin1Char(' '));
    t = t.toLower();
    if (t.startsWith(QLatin1Char(';')))
        t.remove(0, 1);
    if (t.endsWith(QLatin1Char(';')))
        t.chop(1);
    return t;
}

QString CheckExtensions(QString& text, const TextTranslator& tr)
{
    text = NormaliseExtensions(text);
    if (text.isEmpty())
        return ExtensionsExample(tr);
    for (QChar c : QStringLiteral("*/\\,.")) {
        if (text.contains(c))
            return tr.Translate(QStringLiteral("Characters * . , \\ / are not allowed.")) + QStringLiteral("\n\n") +
                   ExtensionsExample(tr);
    }
    return {};
}

QString GetDuplicatedNamesOfFoldersOrFiles(const QStringList& sources)
{
    for (qsizetype i = 1; i < sources.size(); ++i) {
        const bool folder = sources[i].endsWith(QStringLiteral("/*"));
        const QString name = LastComponent(sources[i]);
        for (qsizetype j = 0; j < i; ++j) {
            if (sources[j].endsWith(QStringLiteral("/*")) == folder && LastComponent(sources[j]) == name)
                return sources[i] + QLatin1Char('\n') + sources[j];
        }
    }
    return {};
}

void ApplyNewJobDefaults(TJob& job, const TOptions& options)
{
    job.SchedulingSettings.RunJobAsSoonAsPossibleAfterAScheduledStartIsMissed = true;
    TDestinationSettings& d = job.DestinationSettings;
    d.LocalOrExternalDrive.Subfolder = QStringLiteral("/");
    // A new job points at the last FTP account in the list, or -1 when there is none.
    d.FTP.AccountID = options.FTPAccounts.isEmpty() ? -1 : options.FTPAccounts.last().ID;
    d.FTP.Subfolder = QStringLiteral("/");
    d.Cloud.ServiceName = QStringLiteral("DropBox");
    d.Cloud.Subfolder = QStringLiteral("/");
    if (auto* files = dynamic_cast<TJob_FilesAndFolders*>(&job)) {
        files->Settings.Sources.Extensions = QStringLiteral("txt;doc;exe");
        files->Settings.Compression.EncryptionMethod = caAES_128;
        files->Settings.Compression.CompressionLevel = clFastest;
        files->Settings.Compression.NoCompressionExtensions =
            QStringLiteral("zip;rar;7z;cab;mp3;jpg;gif;ace;jar;gz;tar;chm;png;sit;sitx;rpm");
    } else if (auto* image = dynamic_cast<TJob_DriveImage*>(&job)) {
        image->NewSubfolderIsCreatedForEachBackup = true;
        // Drive images get an empty subfolder, replacing the "/" set above.
        d.LocalOrExternalDrive.Subfolder.clear(); // the image tool takes the drive itself
    }
}

QString NormaliseTimeTableEntry(const QString& text)
{
    // "H:m:s" accepts one or two digits per part, so "9:5:0" becomes "09:05:00". An invalid time
    // gives an empty string.
    const QTime t = QTime::fromString(text.trimmed(), QStringLiteral("H:m:s"));
    if (!t.isValid())
        return {};
    return t.toString(QStringLiteral("HH:mm:ss"));
}

TWizardCheckResult CheckJobSettings(TJob& job, const TOptions& options)
{
    const TextTranslator& tr = job.context().translator;
    TWizardCheckResult r;
    if (auto* files = dynamic_cast<TJob_FilesAndFolders*>(&job)) {
        CheckFilesJob(*files, options, r);
        return r;
    }
    // The cast treats any kind other than DriveImage as an application-data job.
    const bool noSources = job.Kind() == TJobKind::DriveImage
                               ? static_cast<TJob_DriveImage&>(job).Settings.SourceDrivesList.isEmpty()
                               : static_cast<TJob_AppsData&>(job).Settings.AppNames.isEmpty();
    if (noSources) {
        r.refusal = tr.Translate(QStringLiteral("Please add one or more sources to the list"));
        return r;
    }
    CheckDestination(job, options, r);
    // The schedule is checked only when the destination check gave no refusal.
    if (r.ok())
        CheckSchedule(job.SchedulingSettings, tr, r);
    return r;
}

} // namespace corvane
