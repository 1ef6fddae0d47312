// The process launcher and the stop-signal watcher, with real processes and real signals.

#include "platform/console.h"
#include "platform/process.h"

#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>

namespace corvane::platform {
namespace {

// Polls every 10 ms up to 500 times, about five seconds; nullopt means the child had not ended by
// then.
std::optional<int> WaitForExit(ChildProcess& child)
{
    for (int i = 0; i < 500; ++i) {
        if (const std::optional<int> exit = child.poll())
            return exit;
        QThread::msleep(10);
    }
    return std::nullopt;
}

TEST(ChildProcess, ArgumentsArriveAsTheyAreAndNoShellReadsThem)
{
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("args"));
    const QString marker = dir.filePath(QStringLiteral("marker"));
    // printf gets each argument as one word; a shell would split, expand or run them.
    const QStringList args{QStringLiteral("%s|"), QStringLiteral("two words"), QStringLiteral("$(touch ") + marker + u')',
                           QStringLiteral(";exit 9"), QStringLiteral("*")};
    // sh -c takes the script, then out as $0 and the rest as $1 onward; printf uses "%s|" as its
    // format and prints each further argument followed by |.
    ChildProcess child = ChildProcess::Start(QStringLiteral("/bin/sh"),
                                             QStringList{QStringLiteral("-c"), QStringLiteral("printf \"$@\" > \"$0\"; exit 3"), out} + args);
    ASSERT_TRUE(child.started());
    // Exit 3 comes from the script's own exit, so ";exit 9" was passed as text and never run.
    EXPECT_EQ(WaitForExit(child), 3);
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(f.readAll()), QStringLiteral("two words|$(touch ") + marker + QStringLiteral(")|;exit 9|*|"));
    // No marker file means the $(touch …) was never expanded.
    EXPECT_FALSE(QFile::exists(marker));
}

TEST(ChildProcess, TerminateEndsAChildThatDoesNotEndItself)
{
    ChildProcess child = ChildProcess::Start(QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(child.started());
    // poll gives no value while the child is still running.
    EXPECT_FALSE(child.poll());
    child.terminate();
    // After terminate, poll reports -1.
    EXPECT_EQ(child.poll(), -1);

    ChildProcess missing = ChildProcess::Start(QStringLiteral("/no/such/program"), {});
    // A program that cannot be run must still end with a non-zero exit; a wait that times out
    // gives 0 through value_or and fails too.
    EXPECT_NE(WaitForExit(missing).value_or(0), 0);
}

TEST(StopSignalWatcher, TurnsAStopSignalIntoARequestAndGivesTheOldHandlingBack)
{
    // SIGTERM is ignored first, so the end of the test can see the watcher put that handling back.
    std::signal(SIGTERM, SIG_IGN);
    {
        StopSignalWatcher watcher;
        EXPECT_FALSE(watcher.requested());
        // raise runs the handler before returning, so the request is visible on the next line.
        std::raise(SIGTERM);
        EXPECT_TRUE(watcher.requested());
    }
    {
        StopSignalWatcher again;
        EXPECT_FALSE(again.requested()) << "a new watcher starts unrequested";
        // SIGINT also counts as a stop request.
        std::raise(SIGINT);
        EXPECT_TRUE(again.requested());
    }
    struct sigaction now {};
    sigaction(SIGTERM, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_IGN);
    // Default handling is restored for the tests that follow.
    std::signal(SIGTERM, SIG_DFL);
}

} // namespace
} // namespace corvane::platform
