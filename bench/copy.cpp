// Copy speed of a plain backup: one generated tree (thousands of small files and a few large
// ones) copied by our copy routine and by `cp -a`, side by side in one run, each measured
// several times in alternation; prints the median times and their ratio.
//
// Usage: bench_copy [WORK_FOLDER] [ROUNDS]   (default: a temporary folder, 5 rounds)

#include "storage/local_backend.h"
#include "storage/storage.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace corvane;

namespace {

constexpr int kSmallFiles = 4000;
constexpr int kLargeFiles = 3;
constexpr qint64 kLargeSize = 300LL * 1024 * 1024;

void WriteFile(const QString& path, qint64 size, std::mt19937_64& rng)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    QByteArray block(1024 * 1024, Qt::Uninitialized);
    qint64 left = size;
    while (left > 0) {
        // Incompressible bytes, so no file system shortcut flatters either side.
        auto* words = reinterpret_cast<quint64*>(block.data());
        for (qsizetype i = 0; i < block.size() / 8; ++i)
            words[i] = rng();
        const qint64 n = std::min<qint64>(left, block.size());
        f.write(block.constData(), n);
        left -= n;
    }
}

qint64 Generate(const QString& root)
{
    std::mt19937_64 rng(42);
    std::uniform_int_distribution<qint64> smallSize(512, 64 * 1024);
    qint64 total = 0;
    for (int i = 0; i < kSmallFiles; ++i) {
        const QString folder = QStringLiteral("%1/dir%2/sub%3").arg(root).arg(i % 40).arg(i % 7);
        QDir().mkpath(folder);
        const qint64 size = smallSize(rng);
        WriteFile(QStringLiteral("%1/file%2.dat").arg(folder).arg(i), size, rng);
        total += size;
    }
    QDir().mkpath(root + QStringLiteral("/large"));
    for (int i = 0; i < kLargeFiles; ++i) {
        WriteFile(QStringLiteral("%1/large/big%2.bin").arg(root).arg(i), kLargeSize, rng);
        total += kLargeSize;
    }
    return total;
}

// Our side: walk the tree and put every file on a disk storage the way a backup does.
bool CopyTreeOurs(const QString& from, const QString& to)
{
    QDir().mkpath(to);
    Storage storage(std::make_unique<LocalBackend>(to));
    QDirIterator it(from, QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const Result<StoragePath> target = StoragePath::parse(source.mid(from.size() + 1));
        if (!target) {
            std::fprintf(stderr, "no storage path: %s\n", qPrintable(target.status().message()));
            return false;
        }
        const Status s = it.fileInfo().isDir() ? storage.createFolders(*target) : storage.putFile(source, *target, {}).status();
        if (!s) {
            std::fprintf(stderr, "copy failed: %s\n", qPrintable(s.message()));
            return false;
        }
    }
    return true;
}

bool CopyTreeCp(const QString& from, const QString& to)
{
    return QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), from, to}) == 0;
}

// Virtual disks often write fast in bursts and then throttle: the copy is removed and the disk
// gets time to recover, so neither side pays for the other's writes.
void Settle(const QString& copy, double seconds)
{
    // An empty path would name the current folder.
    if (!copy.isEmpty())
        QDir(copy).removeRecursively();
    ::sync();
    std::this_thread::sleep_for(std::chrono::duration<double>(std::max(2.0, 2 * seconds)));
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

template <typename F>
double Seconds(F f)
{
    const auto start = std::chrono::steady_clock::now();
    if (!f())
        qFatal("copy failed");
    // Both sides end with their data handed to the kernel; syncing makes the disk part equal.
    ::sync();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // rounds show as they finish, even into a file
    const QStringList args = app.arguments();
    QTemporaryDir temp(args.size() > 1 ? args[1] + QStringLiteral("/corvane-bench-XXXXXX") : QString());
    const int rounds = args.size() > 2 ? std::max(1, args[2].toInt()) : 5;
    if (!temp.isValid())
        qFatal("no work folder");
    const QString source = temp.filePath(QStringLiteral("source"));
    std::printf("Generating %d small files and %d files of %lld MiB...\n", kSmallFiles, kLargeFiles,
                static_cast<long long>(kLargeSize >> 20));
    const qint64 total = Generate(source);
    Settle(QString(), 5);

    // The disk is shared with whatever else runs: every copy starts from a synced disk, the two
    // sides take turns going first, and the medians are compared.
    std::vector<double> cpTimes, ourTimes;
    for (int round = 1; round <= rounds; ++round) {
        const QString a = temp.filePath(QStringLiteral("cp-%1").arg(round));
        const QString b = temp.filePath(QStringLiteral("ours-%1").arg(round));
        auto runCp = [&] {
            cpTimes.push_back(Seconds([&] { return CopyTreeCp(source, a); }));
            Settle(a, cpTimes.back());
        };
        auto runOurs = [&] {
            ourTimes.push_back(Seconds([&] { return CopyTreeOurs(source, b); }));
            Settle(b, ourTimes.back());
        };
        if (round % 2) {
            runCp();
            runOurs();
        } else {
            runOurs();
            runCp();
        }
        std::printf("round %d: cp -a %.2f s, ours %.2f s\n", round, cpTimes.back(), ourTimes.back());
    }
    const double cp = Median(cpTimes);
    const double ours = Median(ourTimes);
    const double mib = static_cast<double>(total) / (1024.0 * 1024.0);
    std::printf("\n%.0f MiB in %d files, median of %d rounds (copy and sync)\n", mib, kSmallFiles + kLargeFiles, rounds);
    std::printf("cp -a : %.2f s (%.0f MiB/s)\n", cp, mib / cp);
    std::printf("ours  : %.2f s (%.0f MiB/s)\n", ours, mib / ours);
    std::printf("ratio ours / cp -a: %.2f\n", ours / cp);
    return 0;
}
