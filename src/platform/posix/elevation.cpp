#include "platform/elevation.h"

#include "platform/process.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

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

// The pkexec child of one request, looked at without waiting.
class PkexecRequest final : public ElevationRequest {
public:
    PkexecRequest(ChildProcess child, QByteArray elevatedName, std::chrono::milliseconds answerTime)
        : child_(std::move(child)), elevatedName_(std::move(elevatedName)),
          deadline_(std::chrono::steady_clock::now() + answerTime)
    {
    }

    ElevationState Poll() override
    {
        if (state_ != ElevationState::Pending)
            return state_;
        if (const std::optional<int> exit = child_.poll()) {
            // Ended: refused (126, 127) or some failure, unless the elevated program itself ran
            // and ended normally.
            state_ = *exit == 0 ? ElevationState::Running : ElevationState::Refused;
        } else if (ProcessName(child_.id()) == elevatedName_) {
            // pkexec execs the program itself once authorised: its process name becomes ours.
            state_ = ElevationState::Running;
        } else if (std::chrono::steady_clock::now() >= deadline_) {
            // Nobody answered: withdraw the prompt so a late answer cannot start a second instance.
            child_.terminate();
            state_ = ElevationState::Refused;
        }
        return state_;
    }

private:
    ChildProcess child_;
    QByteArray elevatedName_;
    std::chrono::steady_clock::time_point deadline_;
    ElevationState state_ = ElevationState::Pending;
};

class PkexecLauncher final : public ElevationLauncher {
public:
    explicit PkexecLauncher(PkexecOptions options) : options_(std::move(options)) {}

    std::unique_ptr<ElevationRequest> RequestElevatedRestart(const QStringList& arguments) override
    {
        const QString executable = options_.executable.isEmpty() ? RunningExecutable() : options_.executable;
        const QString pkexec = QStandardPaths::findExecutable(options_.pkexec);
        if (executable.isEmpty() || pkexec.isEmpty())
            return AnsweredElevationRequest(ElevationState::Refused);
        // The child runs pkexec once Start returns, so its name is pkexec's from here on.
        ChildProcess child = ChildProcess::Start(pkexec, QStringList{executable} + arguments);
        if (!child.started())
            return AnsweredElevationRequest(ElevationState::Refused);
        return std::make_unique<PkexecRequest>(std::move(child),
                                               QFile::encodeName(QFileInfo(executable).fileName()).left(15),
                                               std::chrono::milliseconds(options_.answerTimeoutMs));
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
