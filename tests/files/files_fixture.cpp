/*
 * Implements the files fixture. Each test gets its own temporary root with src, dest, temp, data
 * and logs folders, and out is created by each restore. The engine's options point temp files and
 * logs into that root and set the destination retry count and wait to zero. Write and Touch give
 * each source file a distinct whole-second last-write time plus 123 ms. Backup moves the manual
 * clock on a minute before each run and waits for the worker to finish. Restore maps a point
 * number to an index in the restore list. Snapshot and TreeDifference compare trees by relative
 * path, kind, content and millisecond time.
 */
#include "files_fixture.h"

#include "core/paths.h"

#include <QDirIterator>
#include <fcntl.h>
#include <sys/stat.h>

namespace corvane::testing {

Tree Snapshot(const QString& root)
{
    Tree tree;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // The root and the slash after it are dropped. With root "/t/src", the path
        // "/t/src/d/a.txt" becomes "d/a.txt".
        const QString rel = path.mid(root.size() + 1);
        TreeEntry e;
        const QFileInfo info(path);
        // Folders keep an empty content and a time of 0, so only their presence and kind are
        // compared.
        if (info.isDir()) {
            e.folder = true;
        } else {
            QFile f(path);
            EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
            e.content = f.readAll();
            struct stat st {};
            ::stat(QFile::encodeName(path).constData(), &st);
            // The time is turned into milliseconds. With tv_sec 1700000000 and tv_nsec 123000000,
            // the result is 1700000000123.
            e.mtimeMs = static_cast<qint64>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
        }
        tree.insert(rel, e);
    }
    return tree;
}

QString TreeDifference(const Tree& expected, const Tree& actual)
{
    QStringList lines;
    // At most one line is written per expected path. Kind is checked first, then content, then
    // time, so a content difference hides a time difference.
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        if (!actual.contains(it.key()))
            lines << QStringLiteral("missing: ") + it.key();
        else if (actual.value(it.key()).folder != it->folder)
            lines << QStringLiteral("kind differs: ") + it.key();
        else if (actual.value(it.key()).content != it->content)
            lines << QStringLiteral("content differs: ") + it.key();
        else if (actual.value(it.key()).mtimeMs != it->mtimeMs)
            lines << QStringLiteral("time differs: %1 (%2 vs %3)")
                         .arg(it.key())
                         .arg(it->mtimeMs)
                         .arg(actual.value(it.key()).mtimeMs);
    }
    // This second pass finds paths that exist only in the actual tree.
    for (auto it = actual.cbegin(); it != actual.cend(); ++it) {
        if (!expected.contains(it.key()))
            lines << QStringLiteral("unexpected: ") + it.key();
    }
    return lines.join(u'\n');
}

void FilesTest::SetUp()
{
    dir_ = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(dir_->isValid());
    root_ = dir_->path();
    src_ = root_ + QStringLiteral("/src");
    dest_ = root_ + QStringLiteral("/dest");
    out_ = root_ + QStringLiteral("/out");
    temp_ = root_ + QStringLiteral("/temp");
    data_ = root_ + QStringLiteral("/data");
    logs_ = root_ + QStringLiteral("/logs");
    // out_ is not created here; each Restore removes and recreates it.
    for (const QString& d : {src_, dest_, temp_, data_, logs_})
        ASSERT_TRUE(QDir().mkpath(d));
    engine_.config.dataFolder = data_;
    TOptions o;
    o.General.PathForTempFiles = temp_;
    o.Logging.PathForLogFiles = logs_;
    // A retry count and wait of zero keep these tests from waiting on the destination.
    o.Processing.IfDestinationNotAvailable_Retry_Times = 0;
    o.Processing.IfDestinationNotAvailable_Wait_Sec = 0;
    o.Processing.IfDestinationNotAvailable_Then = 0;
    // Replace sets the whole option set, so every field not set above keeps its TOptions default.
    engine_.options.Replace(o);
}

void FilesTest::TearDown() {}

void FilesTest::Write(const QString& rel, const QByteArray& content)
{
    const QString path = Src(rel);
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(content);
    f.close();
    // Touch runs after every write, so each write gets a new time stamp.
    Touch(rel);
}

void FilesTest::Touch(const QString& rel)
{
    struct timespec times[2] {};
    // Both the access time and the modification time take the current stamp, and the counter then
    // moves on by one. The first call gets 1700000000, the next 1700000001.
    times[0].tv_sec = times[1].tv_sec = nextStamp_++;
    times[1].tv_nsec = 123000000; // milliseconds must survive every storage mode
    times[0].tv_nsec = times[1].tv_nsec;
    // Src gives an absolute path, so AT_FDCWD does not affect where the times are set.
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(Src(rel)).constData(), times, 0), 0);
}

std::unique_ptr<TJob_FilesAndFolders> FilesTest::NewJob(const QString& name)
{
    auto job = std::make_unique<TJob_FilesAndFolders>(engine_, name);
    job->SetClock(clock_);
    job->DestinationSettings.DestinationType = dtLocalOrExternalDrive;
    job->DestinationSettings.LocalOrExternalDrive.Disk = dest_;
    job->DestinationSettings.LocalOrExternalDrive.Subfolder = QStringLiteral("/");
    job->Settings.Sources.List = {src_ + QStringLiteral("/*")};
    return job;
}

void FilesTest::Backup(TJob_FilesAndFolders& job)
{
    // Subfolders are named by a run's start time. Moving the clock on a minute gives every run a
    // new, later name.
    clock_.advanceSeconds(60);
    QString refusal;
    ASSERT_TRUE(job.StartBackup(refusal)) << refusal.toStdString();
    job.WaitForWorkerThread();
    // A finished run must have put the status back to jsNone before the next run can start.
    ASSERT_EQ(job.JobStatus.load(), jsNone);
}

bool FilesTest::Restore(TJob_FilesAndFolders& job, int point, const QString& output, PasswordAnswer ask,
                        QString* error)
{
    // Removing the output first means files from an earlier restore cannot make a later comparison
    // pass.
    QDir(output).removeRecursively();
    QDir().mkpath(output);
    const TRestorePoints points = ReadRestorePoints(job);
    if (!points.ok) {
        if (error)
            *error = points.error;
        return false;
    }
    int index = -1;
    // For a synchronization job the index stays -1. Otherwise point 0 means the last line and
    // point k means index k-1: with 3 points, 0 maps to 2 and 1 maps to 0.
    if (!points.synchronization)
        index = point == 0 ? static_cast<int>(points.lines.size()) - 1 : point - 1;
    // When no answer function is given, no prompt object is passed at all.
    StartRestore(job, output, index, ask ? std::make_shared<FunctionPrompt>(std::move(ask)) : nullptr);
    job.WaitForWorkerThread();
    // Warnings do not count as failure; only cancellation or a non-zero error count does.
    return !job.LastJobResult.Cancelled && job.LastJobResult.ErrorsCount == 0;
}

QStringList FilesTest::Points(TJob_FilesAndFolders& job)
{
    const TRestorePoints points = ReadRestorePoints(job);
    // These lines clear the temporary files, run lock and status that reading the points may
    // leave, so the job can be started again afterwards.
    job.DeleteTempFiles();
    job.RunLock.reset();
    job.JobStatus = jsNone;
    return points.lines;
}

} // namespace corvane::testing
