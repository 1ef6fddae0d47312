#include "platform/elevation.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#include <chrono>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace corvane::platform {

namespace {

QString RunningExecutable() { return QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget(); }

QByteArray ProcessName(pid_t pid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly))
        return {};
    return comm.readAll().trimmed();
}

class PkexecLauncher final : public ElevationLauncher {
public:
    explicit PkexecLauncher(PkexecOptions options) : options_(std::move(options)) {}

    bool RestartElevated(const QStringList& arguments) override
    {
        const QString executable = options_.executable.isEmpty() ? RunningExecutable() : options_.executable;
        const QString pkexec = QStandardPaths::findExecutable(options_.pkexec);
        if (executable.isEmpty() || pkexec.isEmpty())
            return false;

        std::vector<QByteArray> args{QFile::encodeName(pkexec), QFile::encodeName(executable)};
        for (const QString& a : arguments)
            args.push_back(a.toLocal8Bit());
        std::vector<char*> argv;
        for (QByteArray& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);

        // posix_spawn returns once the child runs pkexec, so its name is pkexec's from here on.
        pid_t pid = 0;
        if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
            return false;

        // pkexec execs the program itself once authorised: its process name then becomes ours.
        const QByteArray elevatedName = QFile::encodeName(QFileInfo(executable).fileName()).left(15);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(options_.answerTimeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            const pid_t done = waitpid(pid, &status, WNOHANG);
            if (done == pid)
                // Ended: refused (126, 127) or some failure, unless the elevated program itself
                // ran and ended normally.
                return WIFEXITED(status) && WEXITSTATUS(status) == 0;
            if (done < 0)
                return false;
            if (ProcessName(pid) == elevatedName)
                return true;
            QThread::msleep(50);
        }
        // Nobody answered: withdraw the prompt so a late answer cannot start a second instance.
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
        return false;
    }

private:
    PkexecOptions options_;
};

} // namespace

std::unique_ptr<ElevationLauncher> CreateSystemElevationLauncher(PkexecOptions options)
{
    return std::make_unique<PkexecLauncher>(std::move(options));
}

} // namespace corvane::platform
