#include "platform/elevation.h"

#include "platform/process.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#include <chrono>

namespace corvane::platform {

namespace {

QString RunningExecutable() { return QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget(); }

QByteArray ProcessName(std::int64_t pid)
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

        // The child runs pkexec once Start returns, so its name is pkexec's from here on.
        ChildProcess child = ChildProcess::Start(pkexec, QStringList{executable} + arguments);
        if (!child.started())
            return false;

        // pkexec execs the program itself once authorised: its process name then becomes ours.
        const QByteArray elevatedName = QFile::encodeName(QFileInfo(executable).fileName()).left(15);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(options_.answerTimeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            if (const std::optional<int> exit = child.poll())
                // Ended: refused (126, 127) or some failure, unless the elevated program itself
                // ran and ended normally.
                return *exit == 0;
            if (ProcessName(child.id()) == elevatedName)
                return true;
            QThread::msleep(50);
        }
        // Nobody answered: withdraw the prompt so a late answer cannot start a second instance.
        child.terminate();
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
