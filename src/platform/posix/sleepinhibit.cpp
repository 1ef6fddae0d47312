/*
 * Provides the sleep lock through logind's Inhibit call on the system D-Bus, which hands back a
 * file descriptor that keeps the lock for as long as it stays open. CreateSystemSleepInhibitor
 * picks the logind version when Qt can pass file descriptors over D-Bus and otherwise one that
 * never locks. The logind version may still fail at each BlockSleep and then returns false.
 */
#include "platform/sleepinhibit.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QString>

namespace corvane::platform {

namespace {

class NoSleepInhibitor final : public SleepInhibitor {
public:
    bool BlockSleep() override { return false; }
    void AllowSleep() override {}
};

class LogindSleepInhibitor final : public SleepInhibitor {
public:
    bool BlockSleep() override
    {
        // A lock already held is kept, so repeated calls do not take a second one.
        if (lock_.isValid())
            return true;
        QDBusConnection bus = QDBusConnection::systemBus();
        if (!bus.isConnected())
            return false;
        QDBusInterface manager(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                               QStringLiteral("org.freedesktop.login1.Manager"), bus);
        if (!manager.isValid())
            return false;
        // The scheduler asks from the window's thread: never hang it on a slow bus.
        manager.setTimeout(2000);
        // The arguments are what to inhibit, who asks, why, and the mode; "block" holds sleep off
        // until the descriptor closes.
        const QDBusReply<QDBusUnixFileDescriptor> reply =
            manager.call(QStringLiteral("Inhibit"), QStringLiteral("sleep"), QStringLiteral("Corvane"),
                         QStringLiteral("Backup jobs are running or scheduled"), QStringLiteral("block"));
        if (!reply.isValid())
            return false;
        lock_ = reply.value();
        // The reply may carry an invalid descriptor, which counts as no lock.
        return lock_.isValid();
    }

    // Closing our copy of the descriptor is how logind learns the lock is released.
    void AllowSleep() override { lock_ = QDBusUnixFileDescriptor(); }

private:
    QDBusUnixFileDescriptor lock_;
};

} // namespace

std::unique_ptr<SleepInhibitor> CreateSystemSleepInhibitor()
{
    // Descriptor passing is needed to receive the lock at all.
    if (!QDBusUnixFileDescriptor::isSupported())
        return std::make_unique<NoSleepInhibitor>();
    return std::make_unique<LogindSleepInhibitor>();
}

} // namespace corvane::platform
