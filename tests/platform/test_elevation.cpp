// The pkexec launcher against stand-in pkexec scripts: nothing is really elevated here.

#include "platform/elevation.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <chrono>

namespace corvane {
namespace {

class PkexecLauncherTest : public ::testing::Test {
protected:
    // Writes an owner-only executable sh script into the temporary folder and returns its path;
    // tests pass such paths both as the pkexec to call and as the program to run.
    QString Script(const QString& name, const QByteArray& body)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n" + body + "\n");
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }
    // The run program writes its arguments into "args" beside itself; empty text means it never
    // ran or has not written yet.
    QString ArgsSeen() const
    {
        QFile f(dir.filePath(QStringLiteral("args")));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
    }

    QTemporaryDir dir;
};

// Polls as the scheduler tick does, until the request has an answer; each poll must return at once.
platform::ElevationState Answer(platform::ElevationRequest& request)
{
    // Up to 600 polls 50 ms apart, about 30 seconds; still Pending after that is returned, and
    // fails the caller's expectation.
    for (int i = 0; i < 600; ++i) {
        const auto before = std::chrono::steady_clock::now();
        const platform::ElevationState state = request.Poll();
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(200)) << "a poll never waits";
        if (state != platform::ElevationState::Pending)
            return state;
        QThread::msleep(50);
    }
    return platform::ElevationState::Pending;
}

TEST_F(PkexecLauncherTest, AuthorisedStartRunsOurProgramWithTheArguments)
{
    // Like pkexec after a granted password: it becomes the program it was asked to run.
    const QString pkexec = Script(QStringLiteral("pkexec"), "exec \"$@\"");
    // The program detaches its shell from the inherited standard streams, then writes its
    // arguments and stays alive for a second.
    const QString program =
        Script(QStringLiteral("corvane"), "exec </dev/null >/dev/null 2>&1\necho \"$@\" > \"$(dirname \"$0\")/args\"\nsleep 1");
    // The third field is 10000 here and 500 in the refusal tests, where a pkexec that sleeps 30
    // seconds must still end as Refused within ten.
    auto launcher = platform::CreateSystemElevationLauncher({program, pkexec, 10000});
    auto request = launcher->RequestElevatedRestart({QStringLiteral("/backup"), QStringLiteral("My job")});
    EXPECT_EQ(Answer(*request), platform::ElevationState::Running);
    // The program writes its file on its own time, so the test waits up to 100 × 20 ms, two
    // seconds, for it.
    for (int i = 0; i < 100 && ArgsSeen().isEmpty(); ++i)
        QThread::msleep(20);
    // echo joins the two arguments "/backup" and "My job" with one space.
    EXPECT_EQ(ArgsSeen(), QStringLiteral("/backup My job"));
}

struct RefusalCase {
    const char* name;
    const char* pkexecBody;
    friend void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }
};
class PkexecRefusal : public PkexecLauncherTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(PkexecRefusal, CountsAsFailure)
{
    // The row's pkexec body: exit 126, exit 127, or a 30-second sleep that never answers.
    const QString pkexec = Script(QStringLiteral("pkexec"), GetParam().pkexecBody);
    const QString program = Script(QStringLiteral("corvane"), "echo \"$@\" > \"$(dirname \"$0\")/args\"");
    auto launcher = platform::CreateSystemElevationLauncher({program, pkexec, 500});
    const auto start = std::chrono::steady_clock::now();
    auto request = launcher->RequestElevatedRestart({QStringLiteral("/admin")});
    EXPECT_EQ(Answer(*request), platform::ElevationState::Refused);
    // Polling again after the answer gives the same Refused.
    EXPECT_EQ(request->Poll(), platform::ElevationState::Refused) << "an answer stays";
    // Ten seconds against the 30-second sleep shows the request stopped waiting instead of waiting
    // the sleep out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    // None of these pkexec bodies runs the program, so no args file may appear.
    EXPECT_TRUE(ArgsSeen().isEmpty()) << "the program must not have been started";
}

INSTANTIATE_TEST_SUITE_P(Cases, PkexecRefusal,
                         ::testing::Values(RefusalCase{"dismissed", "exit 126"},
                                           RefusalCase{"not_authorised", "exit 127"},
                                           RefusalCase{"never_answered", "exec sleep 30"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PkexecLauncher, MissingPkexecIsAFailure)
{
    // A pkexec that cannot be found is refused on the very first poll, with no polling loop.
    auto launcher = platform::CreateSystemElevationLauncher({QStringLiteral("/bin/true"), QStringLiteral("no-such-pkexec-here"), 500});
    EXPECT_EQ(launcher->RequestElevatedRestart({QStringLiteral("/admin")})->Poll(), platform::ElevationState::Refused);
    // The launcher without elevation refuses this request at once too.
    EXPECT_EQ(platform::CreateNoElevationLauncher()->RequestElevatedRestart({QStringLiteral("/admin")})->Poll(),
              platform::ElevationState::Refused);
}

} // namespace
} // namespace corvane
