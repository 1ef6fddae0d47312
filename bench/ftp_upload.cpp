// Upload speed to FTP: one 200 MiB file sent to the same local FTP server (the test server on
// 127.0.0.1) through our FTP backend and through the `curl` command line, side by side in one
// run, alternating, several rounds; prints the median times and their ratio.
//
// Usage: bench_ftp_upload [ROUNDS] [MiB]   (default 5 rounds of 200 MiB)

#include "storage/ftp_backend.h"
#include "storage/storage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

using namespace corvane;

namespace {

using Clock = std::chrono::steady_clock;

// Elapsed time since `since`, in seconds, on the steady clock, so changes to the system clock
// cannot skew a round.
double Seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// Takes the element at index size/2 after sorting. For an even count this is the upper middle
// value: sorted {1, 2, 3, 4} gives 3, not 2.5. v is never empty because rounds is at least 1.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // atoi gives 0 for text that is not a number, so std::max turns bad or zero input into one
    // round (and one MiB on the next line).
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const qint64 mib = argc > 2 ? std::max(1, atoi(argv[2])) : 200;

    QTemporaryDir dir;
    const QString root = dir.path() + QStringLiteral("/root");
    QDir().mkpath(root);
    const QString source = dir.path() + QStringLiteral("/source.bin");
    {
        QFile f(source);
        if (!f.open(QIODevice::WriteOnly))
            qFatal("cannot write the source file");
        std::mt19937_64 rng(42);
        QByteArray block(1024 * 1024, Qt::Uninitialized);
        // Writes `mib` blocks of 1 MiB from a fixed seed, so every run uploads the same bytes.
        // Each rng draw fills 8 bytes, and memcpy makes no alignment assumption about the block.
        for (qint64 i = 0; i < mib; ++i) {
            for (qsizetype j = 0; j + 8 <= block.size(); j += 8) {
                const auto x = rng();
                memcpy(block.data() + j, &x, 8);
            }
            f.write(block);
        }
    }

    QProcess server;
    server.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(CORVANE_SOURCE_DIR "/tests/support/servers/ftp_server.py"), QStringLiteral("--root"), root,
                  QStringLiteral("--user"), QStringLiteral("bench"), QStringLiteral("--password"), QStringLiteral("bench")});
    // Up to 10 s for the process to start, then up to 10 s for its first output line, which
    // carries the port.
    if (!server.waitForStarted(10000) || !server.waitForReadyRead(10000))
        qFatal("the FTP server did not start");
    // Drops the first five characters of the server's first line and reads the rest as the port
    // number.
    const int port = server.readLine().mid(5).trimmed().toInt();

    Storage backend(std::make_unique<FtpBackend>(
        FtpEndpoint{QStringLiteral("127.0.0.1"), port, QStringLiteral("bench"), QStringLiteral("bench"), true, false},
        net::ProxySettings{}));
    if (!backend.connect())
        qFatal("cannot connect to the FTP server");

    std::vector<double> ours, theirs;
    for (int r = 0; r < rounds; ++r) {
        // Each round times the backend first and curl second. Both upload under fixed names, so
        // each round overwrites the files of the one before.
        auto t = Clock::now();
        const Result<std::int64_t> up = backend.putFile(source, *StoragePath::parse(QStringLiteral("ours.bin")), {});
        if (!up)
            qFatal("upload failed: %s", qPrintable(up.status().message()));
        ours.push_back(Seconds(t));

        t = Clock::now();
        const int rc = QProcess::execute(QStringLiteral("curl"),
                                         {QStringLiteral("-sS"), QStringLiteral("--user"), QStringLiteral("bench:bench"),
                                          QStringLiteral("-T"), source,
                                          QStringLiteral("ftp://127.0.0.1:%1/curl.bin").arg(port)});
        if (rc != 0)
            qFatal("curl failed");
        theirs.push_back(Seconds(t));
        // Only the backend's upload is size-checked, against mib × 1 MiB: 200 gives 209715200
        // bytes.
        if (QFileInfo(root + QStringLiteral("/ours.bin")).size() != mib * 1024 * 1024)
            qFatal("the uploaded file has the wrong size");
    }
    (void)backend.disconnect();
    // Stops the server and waits at most 3 s for it to exit.
    server.terminate();
    server.waitForFinished(3000);

    // A ratio below 1 means the backend was faster than curl.
    const double a = Median(ours), b = Median(theirs);
    std::printf("FTP upload of %lld MiB to a local server, median of %d rounds\n", static_cast<long long>(mib), rounds);
    std::printf("  backend   %.2f s  (%.0f MiB/s)\n", a, mib / a);
    std::printf("  curl CLI  %.2f s  (%.0f MiB/s)\n", b, mib / b);
    std::printf("  ratio backend/curl: %.2f\n", a / b);
    return 0;
}
