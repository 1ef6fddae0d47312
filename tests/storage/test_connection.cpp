// Connecting jobs to disk and network destinations, the network-path connection object and
// the policy every backup loop applies when the storage keeps refusing.

#include "storage_fixture.h"

#include "platform/netconnection.h"
#include "storage/waits.h"

#include <chrono>
#include <thread>

namespace corvane::testing {
namespace {

using namespace std::chrono_literals;

class ConnectionTest : public StorageTest {};

// The registry is keyed by destination type and service name. Its factory writes through
// request.log and returns a FailingBackend over "dest" together with that folder as the root.
TEST_F(ConnectionTest, TheRegistryPicksTheBackendOfTheDestination)
{
    job->DestinationSettings.DestinationType = dtCloud;
    job->DestinationSettings.Cloud.ServiceName = QStringLiteral("Test Cloud");
    BackendRegistry registry;
    registry.add({dtCloud, QStringLiteral("Test Cloud")}, [this](const ConnectRequest& request) -> Result<ConnectedBackend> {
        request.log.line(QStringLiteral("Connecting to the test cloud."));
        auto backend = std::make_unique<FailingBackend>(path("dest"));
        // A value of 0 lets every request through. The default, -1, would refuse every request.
        backend->failures = 0;
        return ConnectedBackend{std::move(backend), path("dest")};
    });

    // Connecting adds the job name to the root the factory returned, which gives dest/Job. The
    // factory's log line is the last one written.
    EXPECT_EQ(*ConnectJobToStorage(*job, registry), path("dest/Job"));
    EXPECT_EQ(logLines().last(), QStringLiteral("Connecting to the test cloud."));
    // A folder operation through the attached backend reaches the real disk folder.
    EXPECT_EQ(FileOperation(*job, atCreateRemoteFolder, QString(), path("dest/Job/2024"), 0, true), orSuccess);
    EXPECT_TRUE(QFileInfo(path("dest/Job/2024")).isDir());
    DisconnectFromStorage(*job);

    // Another service of the same type has no backend in this build.
    job->DestinationSettings.Cloud.ServiceName = QStringLiteral("Other Cloud");
    // No factory is registered for "Other Cloud". The connect fails with a message naming the
    // service, logs that message after "ERROR: ", and leaves no storage attached.
    const Result<QString> refused = ConnectJobToStorage(*job, registry);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.status().message(), QStringLiteral("The destination \"Other Cloud\" is not available in this build."));
    EXPECT_EQ(logLines().last(), QStringLiteral("ERROR: ") + refused.status().message());
    EXPECT_FALSE(job->Storage);
}

class SubfolderTest : public StorageTest, public ::testing::WithParamInterface<const char*> {};

// All three spellings of the subfolder, with a slash, a backslash or no separator in front, must
// reach the same dest/backups/Job. The first log line names the directory, and no error is
// counted.
TEST_P(SubfolderTest, LeadingSeparatorMakesNoDifference)
{
    QDir().mkpath(path("dest/backups"));
    job->DestinationSettings.LocalOrExternalDrive.Subfolder = QString::fromUtf8(GetParam());
    EXPECT_EQ(connectJob(), path("dest/backups/Job"));
    EXPECT_EQ(logLines().first(), QStringLiteral("Connecting to the external drive. Directory: ") + path("dest/backups"));
    EXPECT_EQ(job->LastJobResult.ErrorsCount.load(), 0);
    DisconnectFromStorage(*job);
    EXPECT_EQ(logLines().last(), QStringLiteral("Disconnecting from device."));
}

// The name generator maps the first character to a word, because gtest test names cannot hold the
// separators themselves.
INSTANTIATE_TEST_SUITE_P(Table, SubfolderTest, ::testing::Values("/backups", "backups", "\\backups"),
                         [](const auto& info) {
                             const char first = info.param[0];
                             return std::string(first == '/' ? "LeadingSlash" : first == '\\' ? "LeadingBackslash" : "NoLeadingSeparator");
                         });

// A subfolder that does not exist gives NotFound, and the message names the full directory.
// ConnectErrorText adds "ERROR: " in front, exactly one error is counted, and no storage is
// attached.
TEST_F(ConnectionTest, MissingDestinationFolderIsOneCountedError)
{
    job->DestinationSettings.LocalOrExternalDrive.Subfolder = QStringLiteral("/nowhere");
    const QString reason = QStringLiteral("The directory does not exist: ") + path("dest/nowhere");
    const Result<QString> folder = ConnectToStorage(*job);
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.status().code(), StatusCode::NotFound);
    EXPECT_EQ(folder.status().message(), reason);
    EXPECT_EQ(ConnectErrorText(*job, folder.status()), QStringLiteral("ERROR: ") + reason);
    EXPECT_EQ(logLines().last(), QStringLiteral("ERROR: ") + reason);
    EXPECT_EQ(job->LastJobResult.ErrorsCount.load(), 1);
    EXPECT_FALSE(job->Storage);
    // The restore disconnects after a failed connect as well: only the line is written.
    DisconnectFromStorage(*job);
    EXPECT_EQ(logLines().last(), QStringLiteral("Disconnecting from device."));
}

TEST_F(ConnectionTest, NetworkPathReachableAsAFolderConnectsTrimmed)
{
    job->DestinationSettings.DestinationType = dtNetwork;
    // The UNC path has blanks around it. The connection must trim them and then reach the folder
    // directly.
    job->DestinationSettings.Network.UNCPath = QStringLiteral("  ") + path("dest") + QStringLiteral(" ");
    EXPECT_EQ(connectJob(), path("dest/Job"));
    ASSERT_TRUE(job->Storage);
    // The storage stays connected after the connect returns. DisconnectFromStorage then clears
    // job->Storage.
    EXPECT_TRUE(job->Storage->storage().isConnected()) << "the share is held for the session";
    DisconnectFromStorage(*job);
    EXPECT_FALSE(job->Storage);
}

TEST_F(ConnectionTest, UnreachableShareFailsWithItsLabel)
{
    job->DestinationSettings.DestinationType = dtNetwork;
    // The share at this address is not reachable here. Only the "Bad network Name: " prefix is
    // checked, because the rest of the message comes from the system.
    job->DestinationSettings.Network.UNCPath = QStringLiteral("\\\\server\\share\\backups");
    const Result<QString> result = ConnectToStorage(*job);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.status().message().startsWith(QStringLiteral("Bad network Name: "))) << result.status().message().toStdString();
    EXPECT_TRUE(logLines().last().startsWith(QStringLiteral("ERROR: Bad network Name: ")));
    EXPECT_EQ(job->LastJobResult.ErrorsCount.load(), 1);
    EXPECT_FALSE(job->Storage);
}

// A share layer that answers as a system with a real network client would.
class ScriptedShareLayer final : public NetworkShareLayer {
public:
    // The answer every add call returns. Tests set it before they connect.
    NetAnswer addAnswer;
    NetAnswer cancelAnswer;
    // What the last add call received, so tests can check trimming and the dropping of
    // credentials.
    QString lastUser, lastPassword, lastPath;
    // Counts cancel calls, so a test can measure how many disconnect attempts were made.
    int cancels = 0;

    // Records its arguments, reports through owns that it holds the connection, and returns the
    // scripted answer.
    NetAnswer add(const QString& remotePath, const QString& user, const QString& password, bool& owns) override
    {
        lastPath = remotePath;
        lastUser = user;
        lastPassword = password;
        owns = true;
        return addAnswer;
    }
    // Ignores its arguments and answers the same way every time, so a repeated refusal can be
    // scripted.
    NetAnswer cancel(const QString&, bool) override
    {
        ++cancels;
        return cancelAnswer;
    }
};

struct LabelCase {
    NetError error;
    const char* expected;
};

// Gives readable names to the four labelled codes and a numeric name to any other code. The same
// text serves as the gtest instance name and as the printed parameter.
std::string CaseName(const LabelCase& c)
{
    switch (c.error) {
    case NetError::InvalidPassword: return "InvalidPassword";
    case NetError::AccessDenied: return "AccessDenied";
    case NetError::Cancelled: return "Cancelled";
    case NetError::MultipleConnections: return "MultipleConnections";
    default: return "Error" + std::to_string(static_cast<int>(c.error));
    }
}
void PrintTo(const LabelCase& c, std::ostream* os) { *os << CaseName(c); }

class NetworkLabelTest : public ::testing::TestWithParam<LabelCase> {};

// The system text ends in a blank, but each expected text ends at the full stop, so the connection
// trims it. A failed connect leaves Failed true and Active false.
TEST_P(NetworkLabelTest, FailureTextIsLabelAndSystemText)
{
    auto layer = std::make_shared<ScriptedShareLayer>();
    layer->addAnswer = {GetParam().error, QStringLiteral("The system says no. ")};
    TNetworkPathConnection c(layer);
    EXPECT_FALSE(c.Connect(QStringLiteral("\\\\srv\\share"), QStringLiteral("u"), QStringLiteral("p")));
    EXPECT_EQ(c.LastError(), QString::fromUtf8(GetParam().expected));
    EXPECT_TRUE(c.Failed());
    EXPECT_FALSE(c.Active());
}

// Three codes get a label in front of the system text. MultipleConnections gets the system text
// alone.
INSTANTIATE_TEST_SUITE_P(Table, NetworkLabelTest,
                         ::testing::Values(LabelCase{NetError::InvalidPassword, "Invalid password: The system says no."},
                                           LabelCase{NetError::AccessDenied, "Access denied: The system says no."},
                                           LabelCase{NetError::Cancelled, "Canceled: The system says no."},
                                           LabelCase{NetError::MultipleConnections, "The system says no."}),
                         [](const auto& info) { return CaseName(info.param); });

TEST(NetworkPathConnection, BlankUserMeansCurrentLogonAndPasswordIsIgnored)
{
    auto layer = std::make_shared<ScriptedShareLayer>();
    TNetworkPathConnection c(layer);
    // The user is only blanks, so add receives an empty user and an empty password, even though a
    // password was given. The path reaches the layer trimmed.
    ASSERT_TRUE(c.Connect(QStringLiteral("  \\\\srv\\share  "), QStringLiteral("   "), QStringLiteral("secret")));
    EXPECT_EQ(layer->lastPath, QStringLiteral("\\\\srv\\share"));
    EXPECT_TRUE(layer->lastUser.isEmpty());
    EXPECT_TRUE(layer->lastPassword.isEmpty());
    EXPECT_EQ(c.NetworkPath(), QStringLiteral("\\\\srv\\share"));
}

TEST(NetworkPathConnection, OpenFilesAreWaitedForAboutTenSecondsThenTheConnectionCountsAsGone)
{
    auto layer = std::make_shared<ScriptedShareLayer>();
    layer->cancelAnswer = {NetError::OpenFiles, QStringLiteral("open files")};
    int slept = 0;
    // The injected sleep only adds up the milliseconds it is asked for, so the test does not wait
    // in real time.
    TNetworkPathConnection c(layer, [&](int ms) { slept += ms; });
    ASSERT_TRUE(c.Connect(QStringLiteral("\\\\srv\\share"), QStringLiteral("u"), QStringLiteral("p")));
    // Cancel answers OpenFiles every time. Disconnect makes 100 attempts with 99 sleeps of 100 ms
    // between them, 9.9 seconds in all, and then treats the connection as gone.
    c.Disconnect(false);
    EXPECT_EQ(layer->cancels, 100);
    EXPECT_EQ(slept, 99 * 100);
    EXPECT_FALSE(c.Active());
    EXPECT_TRUE(c.NetworkPath().isEmpty());
}

TEST(NetworkPathConnection, TooLongPathIsRefused)
{
    auto layer = std::make_shared<ScriptedShareLayer>();
    TNetworkPathConnection c(layer);
    // A path of over 5000 characters is refused before add is called, so the layer never sees it.
    EXPECT_FALSE(c.Connect(QStringLiteral("\\\\srv\\") + QString(5000, QChar(u'a')), QString(), QString()));
    EXPECT_TRUE(c.Failed());
    EXPECT_TRUE(layer->lastPath.isEmpty());
}

TEST(ShareAddress, SplitsServerShareAndPath)
{
    // The server and share are split off, and the rest of the path is joined with forward slashes.
    // A POSIX path, or a server with no share, is invalid.
    const NetworkShareAddress a = ParseShareAddress(QStringLiteral("\\\\nas\\backup\\daily\\pc"));
    EXPECT_TRUE(a.valid);
    EXPECT_EQ(a.server, QStringLiteral("nas"));
    EXPECT_EQ(a.share, QStringLiteral("backup"));
    EXPECT_EQ(a.path, QStringLiteral("daily/pc"));
    EXPECT_FALSE(ParseShareAddress(QStringLiteral("/mnt/nas")).valid);
    EXPECT_FALSE(ParseShareAddress(QStringLiteral("\\\\nas")).valid);
}

class RefusalPolicyTest : public StorageTest {};

TEST_F(RefusalPolicyTest, CancelPolicyWarnsOnceAndCancels)
{
    job->JobStatus = jsRunning;
    // Policy 0 cancels. The first refusal sets the status to Cancelling, counts one warning and
    // logs an empty line before the warning text.
    job->JobOptions.Processing.IfDestinationNotAvailable_Then = 0;
    EXPECT_EQ(OnDestinationRefused(*job), RefusalDecision::StopRun);
    EXPECT_EQ(job->JobStatus.load(), jsCancelling);
    EXPECT_EQ(job->LastJobResult.WarningsCount.load(), 1);
    const QStringList lines = logLines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].isEmpty());
    EXPECT_EQ(lines[1], QStringLiteral("WARNING: The job will be cancelled because destination is not accepting the file.\r\n"
                                       "Possible reasons: device is disconnected; device is corrupted; network issues; transfer "
                                       "is blocked by antivirus.\r\n"
                                       "If you do not want to cancel the job next time, please open the General Options, the tab "
                                       "\"Backup\".\r\n"
                                       "Select the option \"Pause the job and wait for your action\"."));
    // Already cancelling: no second warning.
    EXPECT_EQ(OnDestinationRefused(*job), RefusalDecision::StopRun);
    EXPECT_EQ(job->LastJobResult.WarningsCount.load(), 1);
}

// Policy 1 pauses. OnDestinationRefused sets jsPaused with the operation type
// atNone_WaitingForReconnection and returns only after the status changes. Running leads to
// RetrySameItem and Cancelling leads to StopRun, and no warning is counted.
TEST_F(RefusalPolicyTest, PausePolicyWaitsForTheUser)
{
    job->JobOptions.Processing.IfDestinationNotAvailable_Then = 1;
    for (TJobStatus userChoice : {jsRunning, jsCancelling}) {
        job->JobStatus = jsRunning;
        // The user thread polls every 5 ms until the job is paused, so OnDestinationRefused must
        // set jsPaused before it starts waiting.
        std::thread user([&] {
            while (job->JobStatus.load() != jsPaused)
                std::this_thread::sleep_for(5ms);
            EXPECT_EQ(job->CurrentFileOperationType.load(), atNone_WaitingForReconnection);
            job->JobStatus = userChoice;
        });
        const RefusalDecision d = OnDestinationRefused(*job, 10ms);
        user.join();
        EXPECT_EQ(d, userChoice == jsRunning ? RefusalDecision::RetrySameItem : RefusalDecision::StopRun);
    }
    EXPECT_EQ(job->LastJobResult.WarningsCount.load(), 0);
}

TEST_F(RefusalPolicyTest, PausedJobRetriesTheSameItemAfterResume)
{
    // A backup loop in miniature: the storage refuses until the user has "reconnected" it.
    job->JobOptions.Processing.IfDestinationNotAvailable_Then = 1;
    job->JobStatus = jsRunning;
    FailingBackend& backend = attachFailing();
    // Only the first request is refused. The retry after the resume is the second request, and it
    // goes through.
    backend.failures = 1;
    std::thread user([&] {
        while (job->JobStatus.load() != jsPaused)
            std::this_thread::sleep_for(5ms);
        job->JobStatus = jsRunning;
    });
    const QString folder = path("dest/Job/item");
    int tries = 0;
    TOperationResult r;
    // A refusal comes back as orERROR_RemoteAccess. The loop repeats the same folder until it
    // succeeds or the decision is StopRun, so exactly one retry happens here.
    while ((r = FileOperation(*job, atCreateRemoteFolder, QString(), folder, 0, true)) == orERROR_RemoteAccess) {
        ++tries;
        if (OnDestinationRefused(*job, 10ms) == RefusalDecision::StopRun)
            break;
    }
    user.join();
    EXPECT_EQ(r, orSuccess);
    EXPECT_EQ(tries, 1);
    EXPECT_TRUE(QFileInfo(folder).isDir());
}

} // namespace
} // namespace corvane::testing
