#pragma once
// A source tree, a local destination, a data folder and a temporary folder of their own for every
// test, with the helpers that drive whole backups and restores and compare trees.

#include "core/context.h"
#include "core/clock.h"
#include "core/options.h"
#include "jobs/files/job_files.h"
#include "jobs/files/restorerun.h"
#include "reporting/eventslog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <memory>

namespace corvane::testing {

// A tree as a restore must give it back: relative path -> content and last-write time (ms);
// folders map to a null content.
struct TreeEntry {
    bool folder = false;
    QByteArray content;
    qint64 mtimeMs = 0;
    bool operator==(const TreeEntry&) const = default;
};
using Tree = QMap<QString, TreeEntry>;

Tree Snapshot(const QString& root);
// A readable difference of two trees, empty when they match.
QString TreeDifference(const Tree& expected, const Tree& actual);

// The restore's password question answered by a function (tests count and vary the answers).
using PasswordAnswer = std::function<std::optional<QString>(const QString& title, const QString& prompt)>;
class FunctionPrompt final : public UserPrompt {
public:
    explicit FunctionPrompt(PasswordAnswer answer) : answer_(std::move(answer)) {}
    std::optional<QString> AskPassword(const QString& title, const QString& prompt) override { return answer_(title, prompt); }

private:
    PasswordAnswer answer_;
};

class FilesTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    QString Src(const QString& rel = QString()) const { return Under(src_, rel); }
    QString Dest(const QString& rel = QString()) const { return Under(dest_, rel); }
    QString Out(const QString& rel = QString()) const { return Under(out_, rel); }
    QString Temp() const { return temp_; }
    QString Data() const { return data_; }
    static QString Under(const QString& root, const QString& rel) { return rel.isEmpty() ? root : root + u'/' + rel; }

    // Writes a file below the source with a distinct last-write time (each write moves the
    // stamp on by a second, so every change is seen).
    void Write(const QString& rel, const QByteArray& content);
    void Touch(const QString& rel);

    std::unique_ptr<TJob_FilesAndFolders> NewJob(const QString& name = QStringLiteral("Job"));
    // Runs one backup to its end; each run starts a minute after the previous one.
    void Backup(TJob_FilesAndFolders& job);
    // Restores point (1-based, 0 = latest, -1 = mirror) into a fresh output folder.
    bool Restore(TJob_FilesAndFolders& job, int point, const QString& output, PasswordAnswer ask = {},
                 QString* error = nullptr);
    // The backup subfolders now listed for the job.
    QStringList Points(TJob_FilesAndFolders& job);
    static QString Log(const TJob& job) { return job.LastJobResult.Log.join(u'\n'); }
    static bool LogHas(const TJob& job, const QString& text) { return Log(job).contains(text); }

    QString root_, src_, dest_, out_, temp_, data_, logs_;
    std::unique_ptr<QTemporaryDir> dir_;
    // Changes the options the next job operation copies.
    template <typename Fn>
    void SetOptions(Fn&& change) { engine_.options.Update(std::forward<Fn>(change)); }

    ManualClock clock_{QDateTime(QDate(2026, 3, 2), QTime(10, 0, 0))};
    EngineContext engine_{clock_};
    qint64 nextStamp_ = 1700000000;
};

} // namespace corvane::testing
