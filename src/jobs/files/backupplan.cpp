/*
 * Decides the parts of a backup run that depend only on the stored backup list and the settings.
 * It derives the labels that end each backup folder name and the list's first line, and reads them
 * back. It counts the partial backups made since the last full one, chooses between a full and a
 * partial run, and splits off the backups older than the full copies to keep. The list these
 * functions read has the job's type label at index 0 and one backup folder name per later line,
 * oldest first. For this reason every scan from the end stops at index 1.
 */
#include "jobs/files/backupplan.h"

#include "core/text.h"
#include "core/translation.h"
#include "core/logtext.h"

namespace corvane {

// Each label ends with ")" because it closes the "(...)" part of a folder name. "Full)" also
// serves as the fallback for a value outside the enum.
QString TypeLabel(TBackupType type)
{
    switch (type) {
    case btIncremental:
        return QStringLiteral("Incremental)");
    case btDifferential:
        return QStringLiteral("Differential)");
    case btFull:
        return QStringLiteral("Full)");
    case btSynchronization:
        return QStringLiteral("Syncronization)");
    }
    return QStringLiteral("Full)");
}

std::optional<TBackupType> TypeFromLabel(const QString& line)
{
    for (TBackupType t : {btIncremental, btDifferential, btFull, btSynchronization}) {
        if (line.endsWith(TypeLabel(t)))
            return t;
    }
    return std::nullopt;
}

// A password-protected archive is marked by a space before the comma. ArchiveModeOfFolder later
// reads that space back from the folder name.
QString ArchiveLabel(const TCompression& c)
{
    if (!c.Enabled)
        return QString();
    if (c.CreateIndividualZipForEachItem)
        return c.ProtectWithPassword ? QStringLiteral("ZIPs , ") : QStringLiteral("ZIPs, ");
    return c.ProtectWithPassword ? QStringLiteral("ZIP , ") : QStringLiteral("ZIP, ");
}

ArchiveMode ArchiveModeOfFolder(const QString& folderName, bool* withPassword)
{
    // Only the last path component is searched, so a parent folder whose name contains a marker
    // cannot decide the mode.
    const QString name = folderName.section(u'/', -1);
    struct Mark {
        const char16_t* text;
        ArchiveMode mode;
        bool password;
    };
    static const Mark marks[] = {{u"(ZIPs ,", ArchiveMode::PerFile, true},
                                 {u"(ZIPs,", ArchiveMode::PerFile, false},
                                 {u"(ZIP ,", ArchiveMode::Single, true},
                                 {u"(ZIP,", ArchiveMode::Single, false}};
    for (const Mark& m : marks) {
        // Each marker includes the opening "(" and the comma, so it matches only the part that
        // ArchiveLabel and the run write. For example, "<stamp> (ZIPs, Full)" gives PerFile with
        // no password.
        if (name.contains(QString::fromUtf16(m.text))) {
            if (withPassword)
                *withPassword = m.password;
            return m.mode;
        }
    }
    // With no marker the folder holds plain files, and the optional out-flag is still reset so the
    // caller never reads a stale value.
    if (withPassword)
        *withPassword = false;
    return ArchiveMode::None;
}

// The result is the number of lines after the newest full backup. For example, with [label, F, I,
// I] the full backup is found at k=1, and the result is 4-1-1=2.
int CountPartialBackupsSinceFull(const QStringList& main)
{
    const qsizetype count = main.size();
    for (qsizetype k = count - 1; k >= 1; --k) {
        if (main.at(k).endsWith(QStringLiteral("Full)")))
            return static_cast<int>(count - k - 1);
    }
    // A list holding only the label, or holding no full backup, gives -1. ChooseRunType treats -1
    // as a new history that must start with a full backup.
    return -1;
}

TRunTypeChoice ChooseRunType(const TBackupSettings& backup, const QStringList& main, std::int64_t fullSize,
                             std::int64_t incrementsSize, const TextTranslator& tr)
{
    TRunTypeChoice choice;
    // A full job or a synchronization job never depends on the history, so the sizes and counts
    // are not consulted.
    switch (backup.BackupType) {
    case btFull:
        choice.runType = TRunType::Full;
        return choice;
    case btSynchronization:
        choice.runType = TRunType::Synchronization;
        return choice;
    default:
        break;
    }
    const bool incremental = backup.BackupType == btIncremental;
    choice.runType = incremental ? TRunType::Incremental : TRunType::Differential;
    const int count = CountPartialBackupsSinceFull(main);
    // No full backup on record means nothing to build a partial backup on. The result is Full with
    // an empty reason, so no explanation is logged.
    if (count == -1) {
        choice.runType = TRunType::Full;
        return choice;
    }
    // For example, with EveryCopies=5 and five partial backups since the last full one, 5>=5
    // forces a full run.
    if (backup.PerformFullBackup_Condition == bcEveryCopies && count >= backup.PerformFullBackup_EveryCopies) {
        choice.runType = TRunType::Full;
        choice.reason = Format(
            tr.Translate(incremental ? QStringLiteral("The number of incremental copies (%s) has reached the specified "
                                                   "value (%s). We need to perform a full backup.")
                                  : QStringLiteral("The number of differential copies (%s) has reached the specified "
                                                   "value (%s). We need to perform a full backup.")),
            QString::number(count), QString::number(backup.PerformFullBackup_EveryCopies));
        return choice;
    }
    // The fullSize > 0 test keeps the division from running on a zero size. For example, with a
    // full backup of 1000, increments of 300 and a threshold of 30, 30.0>=30 forces a full run.
    if (backup.PerformFullBackup_Condition == bcSumExceedsPercentOfFullBackup && fullSize > 0
        && 100.0 * static_cast<double>(incrementsSize) / static_cast<double>(fullSize)
               >= static_cast<double>(backup.PerformFullBackup_SumExceedsPercentOfFullBackup)) {
        choice.runType = TRunType::Full;
        choice.reason = Format(
            tr.Translate(incremental ? QStringLiteral("The total size of all increments (%s) exceeds %s%% of the size of "
                                                   "the full backup (%s). We need to perform a full backup.")
                                  : QStringLiteral("The size of differential copy (%s) exceeds %s%% of the size of the "
                                                   "full backup (%s). We need to perform a full backup.")),
            SizeText(incrementsSize), QString::number(backup.PerformFullBackup_SumExceedsPercentOfFullBackup),
            SizeText(fullSize));
    }
    return choice;
}

QStringList SelectOutdatedBackups(QStringList& main, int keep)
{
    QStringList old;
    if (keep <= 0)
        return old;
    int fulls = 0;
    for (qsizetype k = main.size() - 1; k >= 1; --k) {
        // The test comes before the current line is counted. This means k is already one line
        // older than the keep-th full backup from the end. For example, with [label, F1, I1, F2,
        // I2] and keep=1, F2 is counted at k=3, and at k=2 the lines F1 and I1 are moved out. If
        // the keep-th full backup sits at index 1, the loop ends and nothing is selected.
        if (fulls == keep) {
            // every line from 1 to k is older than the kept full copies
            old = main.mid(1, k);
            main.remove(1, k);
            return old;
        }
        if (main.at(k).endsWith(QStringLiteral("Full)")))
            ++fulls;
    }
    return old;
}

QString RestorePointText(const QString& line)
{
    // A copy is made because the parameter is const. The replace runs on that copy.
    QString text = line;
    return text.replace(u';', u':');
}

} // namespace corvane
