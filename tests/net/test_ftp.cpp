// The FTP backend against a real FTP server on 127.0.0.1, directly and through real proxies:
// what depends on the connection (the storage contract itself is in tests/storage).
#include "core/context.h"
#include "model/ftpaccounts.h"
#include "net/curl.h"
#include "support/fakejob.h"
#include "storage/ftp_backend.h"
#include "storage/storage.h"
#include "support/servers/servers.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::testing;

namespace {

const QString kUser = QStringLiteral("backup");
const QString kPassword = QStringLiteral("pa ss:wörd");

// A name with blanks, letters beyond ASCII and characters FTP commands and URLs treat specially.
const QString kOddName = QStringLiteral("Fotos Küche #1 %20 & [a];'+ 日本.txt");

// Parses a path text and dereferences the result without a check, so callers pass only texts that
// are known to parse.
StoragePath At(const QString& text)
{
    return *StoragePath::parse(text);
}

// Returns a marker instead of an empty array when the file cannot be opened, so a missing file
// never compares equal to expected data, not even to the empty file.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Creates the parent folders first, so a path under a folder that does not exist yet can be
// written. A failed assertion here ends only this helper, not the calling test.
void WriteFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(data), data.size());
}

// Fills a buffer with a deterministic byte sequence, so a dropped, doubled or shifted chunk shows
// up in a byte comparison. For example, i = 0 gives 0, i = 1 gives 131, and i = 2 gives 262 & 0xff
// = 6. From i = 4093 on, the i / 4093 term adds 1, so the sequence does not simply repeat every
// 256 bytes.
QByteArray Pattern(qint64 size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 131 + i / 4093) & 0xff);
    return data;
}

// Falls back to an empty QString when TestCerts() returns null.
QString TestCaFile()
{
    const TestCertificates* c = TestCerts();
    return c ? c->caFile : QString();
}

} // namespace

// One connection variant: server kind, transfer mode and the proxy in between.
struct FtpCase {
    const char* name;
    bool tls;
    bool passive;
    // Holds std::nullopt for a direct connection. Otherwise it holds the kind of test proxy placed
    // between the backend and the server.
    std::optional<ProxyType> proxy;
    // Marks that the proxy demands the login "pu"/"pp", and that the settings must carry it.
    bool proxyAuth;
};
// Makes gtest print the case name rather than the raw bytes of the struct.
void PrintTo(const FtpCase& c, std::ostream* os) { *os << c.name; }


// Each test gets its own server, and when the case asks for one, its own proxy, in a fresh
// temporary folder. The storage connects in SetUp, so a variant that cannot connect fails before
// the test body runs.
class FtpConnectionTest : public ::testing::TestWithParam<FtpCase> {
protected:
    void SetUp() override
    {
        const FtpCase c = GetParam();
        // Serves the folder returned by root(), so the tests can read what the server stored
        // straight from the local disk.
        ASSERT_TRUE(server_.start(root(), kUser, kPassword, c.tls)) << qPrintable(server_.lastError());
        net::ProxySettings proxy;
        if (c.proxy) {
            // Starts the proxy with the user "pu" only for cases with proxyAuth. Otherwise the
            // user name is empty, and the settings below carry no credentials.
            ASSERT_TRUE(proxy_.start(*c.proxy, c.proxyAuth ? "pu" : "", "pp")) << qPrintable(proxy_.lastError());
            proxy.enabled = true;
            // Maps the test server's ProxyType to net::ProxyKind. Any value other than Http or
            // Socks4 becomes Socks5.
            proxy.kind = *c.proxy == ProxyType::Http ? net::ProxyKind::Http
                       : *c.proxy == ProxyType::Socks4 ? net::ProxyKind::Socks4 : net::ProxyKind::Socks5;
            proxy.host = QStringLiteral("127.0.0.1");
            proxy.port = proxy_.port();
            if (c.proxyAuth) {
                proxy.username = QStringLiteral("pu");
                proxy.password = QStringLiteral("pp");
            }
        }
        // Takes passive mode and TLS from the case. The user and password are the same ones the
        // server was started with.
        FtpEndpoint e{QStringLiteral("127.0.0.1"), server_.port(), kUser, kPassword, c.passive, c.tls};
        // Uses "/" as the remote root. The CA file lets the TLS variants verify the test server's
        // certificate.
        storage_ = std::make_unique<Storage>(std::make_unique<FtpBackend>(e, proxy, QStringLiteral("/"), TestCaFile()));
        ASSERT_TRUE(storage_->connect()) << "connect";
    }

    QString root() const { return dir_.path() + QStringLiteral("/root"); }

    // Declared first, so it is destroyed last, after the storage and the servers that use the
    // folder. Members are destroyed in reverse order of declaration.
    QTemporaryDir dir_;
    FtpTestServer server_;
    ProxyTestServer proxy_;
    std::unique_ptr<Storage> storage_;
};

TEST_P(FtpConnectionTest, StoresListsRestoresRenamesAndRemovesATree)
{
    Storage& s = *storage_;
    // Uses the odd name for the local file, so the same name must survive upload, listing,
    // download and rename.
    const QString local = dir_.path() + QStringLiteral("/local/") + kOddName;
    // Makes the file 300 * 1024 + 7 = 307207 bytes long, which is not a multiple of a power-of-two
    // buffer size, so a final partial chunk must also arrive.
    const QByteArray data = Pattern(300 * 1024 + 7);
    WriteFile(local, data);
    // Adds a zero-byte file to cover the upload of an empty file.
    WriteFile(dir_.path() + QStringLiteral("/local/empty"), {});

    // Creates both levels in one call, including a folder name with blanks, semicolons and
    // parentheses.
    ASSERT_TRUE(s.createFolders(At(QStringLiteral("Job/2026-01-31 10;20;30 (Full)"))));
    EXPECT_TRUE(s.createFolders(At(QStringLiteral("Job")))) << "an existing folder is fine";
    const StoragePath remote = At(QStringLiteral("Job/2026-01-31 10;20;30 (Full)/") + kOddName);

    // The callback keeps only the last values reported. After the upload, both must equal the file
    // size, 307207.
    std::int64_t lastDone = 0, lastTotal = 0;
    TransferOptions progress;
    progress.progress = [&](std::int64_t done, std::int64_t total) {
        lastDone = done;
        lastTotal = total;
    };
    Result<std::int64_t> up = s.putFile(local, remote, progress);
    // A TLS data channel now and then loses its tail when the two sides tear it down while the
    // server still answers "226". The size check turns that into a failed upload (a run's retry
    // loop sends it again); this test does the same instead of accepting it.
    for (int attempt = 1; !up && up.status().message().startsWith(QStringLiteral("The server stored")) && attempt < 3; ++attempt)
        up = s.putFile(local, remote, progress);
    ASSERT_TRUE(up) << qPrintable(up.status().message());
    EXPECT_EQ(lastDone, data.size());
    EXPECT_EQ(lastTotal, data.size());
    // Stores the empty file in Job rather than in the dated folder, so listing that folder later
    // finds exactly one entry.
    ASSERT_TRUE(s.putFile(dir_.path() + QStringLiteral("/local/empty"), At(QStringLiteral("Job/empty")), {}));
    // Compares against the file on the server's disk, so any escaping that changes the stored name
    // makes this read return the marker.
    EXPECT_EQ(ReadAll(root() + QStringLiteral("/") + remote.text()), data) << "stored under its own name, byte for byte";

    const Result<StorageEntry> file = s.stat(remote);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->kind, EntryKind::File);
    EXPECT_EQ(file->size, data.size());
    // A path that does not exist still gives a successful stat, with kind Missing rather than an
    // error.
    EXPECT_EQ(s.stat(remote.parent())->kind, EntryKind::Folder);
    EXPECT_EQ(s.stat(At(QStringLiteral("Job/none")))->kind, EntryKind::Missing);
    const Result<std::vector<StorageEntry>> listed = s.list(remote.parent());
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ(listed->front().name, kOddName);

    const QString restored = dir_.path() + QStringLiteral("/restored/") + kOddName;
    QDir().mkpath(QFileInfo(restored).path());
    const Status down = s.getFile(remote, restored, {});
    ASSERT_TRUE(down) << qPrintable(down.message());
    EXPECT_EQ(ReadAll(restored), data);

    // Renames the folder first, then the file by its path under the new folder name, so the second
    // rename succeeds only if the first one took effect.
    ASSERT_TRUE(s.rename(remote.parent(), At(QStringLiteral("Job/renamed ä"))));
    ASSERT_TRUE(s.rename(At(QStringLiteral("Job/renamed ä/") + kOddName), At(QStringLiteral("Job/renamed ä/b & c"))));
    EXPECT_EQ(ReadAll(root() + QStringLiteral("/Job/renamed ä/b & c")), data);

    // Deletes a tree that is not empty: the renamed folder with its file, and Job/empty.
    ASSERT_TRUE(s.removeTree(At(QStringLiteral("Job"))));
    EXPECT_FALSE(QFileInfo::exists(root() + QStringLiteral("/Job")));
}

// Each name returned by the lambda becomes the suffix of the test name. Active mode is run only
// without a proxy.
INSTANTIATE_TEST_SUITE_P(
    Connections, FtpConnectionTest,
    ::testing::Values(FtpCase{"PlainPassive", false, true, std::nullopt, false},
                      FtpCase{"PlainActive", false, false, std::nullopt, false},
                      FtpCase{"ExplicitTls", true, true, std::nullopt, false},
                      FtpCase{"HttpConnectProxyWithLogin", false, true, ProxyType::Http, true},
                      FtpCase{"Socks4Proxy", false, true, ProxyType::Socks4, false},
                      FtpCase{"Socks5ProxyWithLogin", false, true, ProxyType::Socks5, true},
                      FtpCase{"ExplicitTlsThroughSocks5", true, true, ProxyType::Socks5, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A single plain, passive server without a proxy, for the tests that need one connection only.
class FtpBackendTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server_.start(root(), kUser, kPassword, false)) << qPrintable(server_.lastError());
        storage_ = std::make_unique<Storage>(std::make_unique<FtpBackend>(endpoint(), net::ProxySettings{}, QStringLiteral("/"), TestCaFile()));
        ASSERT_TRUE(storage_->connect());
    }
    FtpEndpoint endpoint() const { return {QStringLiteral("127.0.0.1"), server_.port(), kUser, kPassword, true, false}; }
    QString root() const { return dir_.path() + QStringLiteral("/root"); }
    QString local(const QString& name) const { return dir_.path() + QStringLiteral("/local/") + name; }

    QTemporaryDir dir_;
    FtpTestServer server_;
    std::unique_ptr<Storage> storage_;
};

// The names below the root are checked by the path type; the root comes from the job's
// settings and is checked before every command.
TEST_F(FtpBackendTest, LineBreaksInTheRootNeverReachTheServer)
{
    // Places a file in the server root whose deletion would show that the line break in the
    // configured root reached the server as a second command.
    WriteFile(root() + QStringLiteral("/victim"), "x");
    WriteFile(local(QStringLiteral("f")), "x");
    // Built without a CA file. Connecting still succeeds, so the root is checked per command
    // rather than at connect time.
    Storage evil(std::make_unique<FtpBackend>(endpoint(), net::ProxySettings{}, QStringLiteral("/a\r\nDELE /victim")));
    ASSERT_TRUE(evil.connect());
    EXPECT_FALSE(evil.createFolders(At(QStringLiteral("x"))));
    EXPECT_FALSE(evil.removeFile(At(QStringLiteral("x"))));
    EXPECT_FALSE(evil.putFile(local(QStringLiteral("f")), At(QStringLiteral("x")), {}));
    EXPECT_FALSE(evil.rename(At(QStringLiteral("x")), At(QStringLiteral("y"))));
    // An empty StoragePath stands for the root itself, so even listing the root must be refused.
    EXPECT_FALSE(evil.list(StoragePath()));
    EXPECT_FALSE(StoragePath::parse(QStringLiteral("a\r\nDELE /victim"))) << "nor below it";
    EXPECT_EQ(ReadAll(root() + QStringLiteral("/victim")), QByteArray("x"));
}

TEST_F(FtpBackendTest, ReconnectsAfterTheServerComesBack)
{
    // Keeps the port so the server can be restarted where the backend's endpoint still points.
    const int port = server_.port();
    WriteFile(local(QStringLiteral("f")), "payload");
    server_.stop();
    const Result<std::int64_t> lost = storage_->putFile(local(QStringLiteral("f")), At(QStringLiteral("f")), {});
    ASSERT_FALSE(lost);
    EXPECT_EQ(lost.status().code(), StatusCode::Unreachable);
    // After a failed attempt, the storage drops its connection, as isConnected() shows next.
    storage_->afterFailedAttempt();
    EXPECT_FALSE(storage_->isConnected());
    // prepareAttempt() tries to reconnect, and fails while the server is still down.
    EXPECT_FALSE(storage_->prepareAttempt()) << "still down";

    // Passes the remembered port as the sixth argument, so the server comes back on the same port.
    ASSERT_TRUE(server_.start(root(), kUser, kPassword, false, port));
    ASSERT_TRUE(storage_->prepareAttempt());
    EXPECT_TRUE(storage_->isConnected());
    ASSERT_TRUE(storage_->putFile(local(QStringLiteral("f")), At(QStringLiteral("f")), {}));
    EXPECT_EQ(ReadAll(root() + QStringLiteral("/f")), QByteArray("payload"));
}

// The account test of the settings dialog: the texts the user sees.
TEST(FtpAccountTest, ReportsSuccessAndEachKindOfFailure)
{
    EngineContext engine;
    // Lets the network layer trust the test CA, so the plain TLS server is accepted. The third
    // server is started with the extra flag that the cases below expect to be refused as an
    // untrusted certificate.
    engine.network.SetExtraCaFile(TestCaFile());
    QTemporaryDir dir;
    FtpTestServer plain, tls, untrusted;
    ASSERT_TRUE(plain.start(dir.path() + "/p", kUser, kPassword, false));
    ASSERT_TRUE(tls.start(dir.path() + "/t", kUser, kPassword, true));
    ASSERT_TRUE(untrusted.start(dir.path() + "/u", kUser, kPassword, true, 0, true));

    TFTPAccount a;
    a.Host = QStringLiteral("127.0.0.1");
    a.Username = kUser;
    a.Password = kPassword;

    struct Case {
        const char* what;
        int port;
        bool ftps;
        QString password;
        bool ok;
    };
    // FreeLocalPort() supplies a port where no server listens, for the connection-refused case.
    const Case cases[] = {
        {"plain", plain.port(), false, kPassword, true},
        {"explicit TLS", tls.port(), true, kPassword, true},
        {"wrong password", plain.port(), false, QStringLiteral("nope"), false},
        {"TLS asked of a server without it", plain.port(), true, kPassword, false},
        {"untrusted certificate", untrusted.port(), true, kPassword, false},
        {"nobody listening", FreeLocalPort(), false, kPassword, false},
    };
    // Reuses one account object. Every case sets the port, FTPS and password, so no setting
    // carries over from the previous case.
    for (const Case& c : cases) {
        a.Port = c.port;
        a.FTPS = c.ftps;
        a.Password = c.password;
        const FtpAccountTestResult r = TestFTPAccount(engine, a, {});
        EXPECT_EQ(r.ok, c.ok) << c.what << ": " << qPrintable(r.message);
        if (c.ok) {
            EXPECT_EQ(r.message, QStringLiteral("Successfully tested.")) << c.what;
        } else {
            EXPECT_TRUE(r.message.startsWith(QStringLiteral("Connection failed: "))) << c.what;
            EXPECT_GT(r.message.size(), QStringLiteral("Connection failed: ").size()) << c.what << " has a reason";
            // Checks that the failure text never contains the password in use, for example "nope"
            // in the wrong-password case.
            EXPECT_FALSE(r.message.contains(c.password)) << "the password leaked: " << qPrintable(r.message);
        }
    }

    // Sets back a working plain account, so the proxy settings decide the outcome of the checks
    // below.
    a.Port = plain.port();
    a.FTPS = false;
    a.Password = kPassword;
    ProxyTestServer socks;
    ASSERT_TRUE(socks.start(ProxyType::Socks5, "pu", "pp"));
    // Gives the fields in order: enabled, type index 2 (SOCKS5, by the mapping the backup test
    // uses), host, port as text, user and a wrong password.
    TProxyOptions proxy{true, 2, QStringLiteral("127.0.0.1"), QString::number(socks.port()), QStringLiteral("pu"), QStringLiteral("bad")};
    EXPECT_FALSE(TestFTPAccount(engine, a, proxy).ok) << "refused by the proxy";
    proxy.Password = QStringLiteral("pp");
    EXPECT_TRUE(TestFTPAccount(engine, a, proxy).ok);
    // Uses a port that is not a number, so the account test must fail.
    proxy.Port = QStringLiteral("socks");
    EXPECT_FALSE(TestFTPAccount(engine, a, proxy).ok);
}

TEST(FtpAccounts, IdsAreNeverReusedAndBadInputChangesNothing)
{
    TOptions o;
    // Returns the ID given to the new account, which the checks below expect to start at 1 and
    // count up. A failed add compares as false.
    auto add = [&](const char* name) {
        FtpAccountInput in;
        in.AccName = QString::fromUtf8(name);
        in.Host = QStringLiteral("ftp.example.org");
        return AddFTPAccount(o, in, UntranslatedTexts());
    };
    EXPECT_EQ(add("one"), 1);
    EXPECT_EQ(add("two"), 2);
    EXPECT_EQ(add("three"), 3);
    ASSERT_TRUE(RemoveFTPAccount(o, 2));
    // Adds a new account after number 2 was removed, and it gets ID 4, not 2. IDs come from a
    // counter, not from gaps in the list.
    EXPECT_EQ(add("four"), 4);
    QList<std::int32_t> ids;
    for (const TFTPAccount& a : o.FTPAccounts)
        ids << a.ID;
    EXPECT_EQ(ids, (QList<std::int32_t>{1, 3, 4}));
    // Removing an ID that no longer exists reports failure.
    EXPECT_FALSE(RemoveFTPAccount(o, 2));

    const TOptions before = o;
    // Each tuple has exactly one bad field: an empty name, an empty host, a port that is not a
    // number, port zero, or a host with a blank.
    for (auto [name, host, port] : {std::tuple{"", "h", "21"}, std::tuple{"n", "", "21"}, std::tuple{"n", "h", "2x1"},
                                     std::tuple{"n", "h", "0"}, std::tuple{"n", "a b", "21"}}) {
        FtpAccountInput in;
        in.AccName = QString::fromUtf8(name);
        in.Host = QString::fromUtf8(host);
        in.Port = QString::fromUtf8(port);
        QString error;
        EXPECT_FALSE(AddFTPAccount(o, in, UntranslatedTexts(), &error)) << name << "/" << host << "/" << port;
        EXPECT_FALSE(error.isEmpty());
        // The same bad input must also be refused when editing an existing account, here ID 3.
        EXPECT_FALSE(EditFTPAccount(o, 3, in, UntranslatedTexts()));
    }
    EXPECT_EQ(o.LastFTPAccountID, before.LastFTPAccountID);
    EXPECT_EQ(o.FTPAccounts.size(), before.FTPAccounts.size());
    // Index 1 holds the account with ID 3 (the list is 1, 3, 4). Its host must be unchanged after
    // the refused edits.
    EXPECT_EQ(o.FTPAccounts[1].Host, QStringLiteral("ftp.example.org"));
}
