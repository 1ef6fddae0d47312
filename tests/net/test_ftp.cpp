// The FTP backend against a real FTP server on 127.0.0.1, directly and through real proxies.
#include "core/context.h"
#include "core/ftpaccounts.h"
#include "core/net/curl.h"
#include "support/fakejob.h"
#include "storage/ftp_backend.h"
#include "support/servers/servers.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>

using namespace corvane;
using namespace corvane::testing;

namespace {

const QString kUser = QStringLiteral("backup");
const QString kPassword = QStringLiteral("pa ss:wörd");

// A name with blanks, letters beyond ASCII and characters FTP commands and URLs treat specially.
const QString kOddName = QStringLiteral("Fotos Küche #1 %20 & [a];'+ 日本.txt");

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

void WriteFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(data), data.size());
}

QByteArray Pattern(qint64 size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 131 + i / 4093) & 0xff);
    return data;
}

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
    std::optional<ProxyType> proxy;
    bool proxyAuth;
};
void PrintTo(const FtpCase& c, std::ostream* os) { *os << c.name; }


class FtpContractTest : public ::testing::TestWithParam<FtpCase> {
protected:
    void SetUp() override
    {
        const FtpCase c = GetParam();
        ASSERT_TRUE(server_.start(root(), kUser, kPassword, c.tls)) << qPrintable(server_.lastError());
        net::ProxySettings proxy;
        if (c.proxy) {
            ASSERT_TRUE(proxy_.start(*c.proxy, c.proxyAuth ? "pu" : "", "pp")) << qPrintable(proxy_.lastError());
            proxy.enabled = true;
            proxy.kind = *c.proxy == ProxyType::Http ? net::ProxyKind::Http
                       : *c.proxy == ProxyType::Socks4 ? net::ProxyKind::Socks4 : net::ProxyKind::Socks5;
            proxy.host = QStringLiteral("127.0.0.1");
            proxy.port = proxy_.port();
            if (c.proxyAuth) {
                proxy.username = QStringLiteral("pu");
                proxy.password = QStringLiteral("pp");
            }
        }
        FtpEndpoint e{QStringLiteral("127.0.0.1"), server_.port(), kUser, kPassword, c.passive, c.tls};
        backend_ = std::make_unique<FtpBackend>(e, proxy, TestCaFile());
        ASSERT_TRUE(backend_->connect()) << "connect";
    }

    QString root() const { return dir_.path() + QStringLiteral("/root"); }

    QTemporaryDir dir_;
    FtpTestServer server_;
    ProxyTestServer proxy_;
    std::unique_ptr<FtpBackend> backend_;
};

TEST_P(FtpContractTest, StoresListsRestoresRenamesAndRemovesATree)
{
    FtpBackend& b = *backend_;
    const QString local = dir_.path() + QStringLiteral("/local/") + kOddName;
    const QByteArray data = Pattern(300 * 1024 + 7);
    WriteFile(local, data);
    WriteFile(dir_.path() + QStringLiteral("/local/empty"), {});

    ASSERT_TRUE(b.createFolder(QStringLiteral("/Job")));
    ASSERT_TRUE(b.createFolder(QStringLiteral("/Job/2026-01-31 10;20;30 (Full)")));
    EXPECT_TRUE(b.createFolder(QStringLiteral("/Job"))) << "an existing folder is fine";
    const QString remote = QStringLiteral("/Job/2026-01-31 10;20;30 (Full)/") + kOddName;

    std::int64_t lastDone = 0, lastTotal = 0;
    TransferOptions progress;
    progress.progress = [&](std::int64_t done, std::int64_t total) {
        lastDone = done;
        lastTotal = total;
    };
    StorageResult up = b.upload(local, remote, progress);
    // A TLS data channel now and then loses its tail when the two sides tear it down while the
    // server still answers "226". The backend's size check turns that into a failed upload (a
    // run's retry loop sends it again); this test does the same instead of accepting it.
    for (int attempt = 1; !up && up.error.startsWith(QStringLiteral("The server stored")) && attempt < 3; ++attempt)
        up = b.upload(local, remote, progress);
    ASSERT_TRUE(up) << qPrintable(up.error);
    EXPECT_EQ(lastDone, data.size());
    EXPECT_EQ(lastTotal, data.size());
    ASSERT_TRUE(b.upload(dir_.path() + QStringLiteral("/local/empty"), QStringLiteral("/Job/empty"), {}));
    EXPECT_EQ(ReadAll(root() + remote), data) << "stored under its own name, byte for byte";

    const EntryInfo file = b.stat(remote);
    EXPECT_EQ(file.kind, EntryKind::File);
    EXPECT_EQ(file.size, data.size());
    EXPECT_EQ(b.stat(QStringLiteral("/Job/2026-01-31 10;20;30 (Full)")).kind, EntryKind::Folder);
    EXPECT_EQ(b.stat(QStringLiteral("/Job/none")).kind, EntryKind::Missing);
    QStringList names;
    ASSERT_TRUE(b.listNames(QStringLiteral("/Job/2026-01-31 10;20;30 (Full)"), names));
    EXPECT_EQ(names, QStringList{kOddName});

    const QString restored = dir_.path() + QStringLiteral("/restored/") + kOddName;
    QDir().mkpath(QFileInfo(restored).path());
    StorageResult down = b.download(remote, restored, {});
    ASSERT_TRUE(down) << qPrintable(down.error);
    EXPECT_EQ(ReadAll(restored), data);

    ASSERT_TRUE(b.renameFolder(QStringLiteral("/Job/2026-01-31 10;20;30 (Full)"), QStringLiteral("/Job/renamed ä")));
    ASSERT_TRUE(b.renameFile(QStringLiteral("/Job/renamed ä/") + kOddName, QStringLiteral("/Job/renamed ä/b & c")));
    EXPECT_EQ(ReadAll(root() + QStringLiteral("/Job/renamed ä/b & c")), data);

    ASSERT_TRUE(b.removeTree(QStringLiteral("/Job")));
    EXPECT_FALSE(QFileInfo::exists(root() + QStringLiteral("/Job")));
}

INSTANTIATE_TEST_SUITE_P(
    Connections, FtpContractTest,
    ::testing::Values(FtpCase{"PlainPassive", false, true, std::nullopt, false},
                      FtpCase{"PlainActive", false, false, std::nullopt, false},
                      FtpCase{"ExplicitTls", true, true, std::nullopt, false},
                      FtpCase{"HttpConnectProxyWithLogin", false, true, ProxyType::Http, true},
                      FtpCase{"Socks4Proxy", false, true, ProxyType::Socks4, false},
                      FtpCase{"Socks5ProxyWithLogin", false, true, ProxyType::Socks5, true},
                      FtpCase{"ExplicitTlsThroughSocks5", true, true, ProxyType::Socks5, false}),
    [](const auto& info) { return std::string(info.param.name); });

class FtpBackendTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server_.start(root(), kUser, kPassword, false)) << qPrintable(server_.lastError());
        backend_ = std::make_unique<FtpBackend>(endpoint(), net::ProxySettings{}, TestCaFile());
        ASSERT_TRUE(backend_->connect());
    }
    FtpEndpoint endpoint() const { return {QStringLiteral("127.0.0.1"), server_.port(), kUser, kPassword, true, false}; }
    QString root() const { return dir_.path() + QStringLiteral("/root"); }
    QString local(const QString& name) const { return dir_.path() + QStringLiteral("/local/") + name; }

    QTemporaryDir dir_;
    FtpTestServer server_;
    std::unique_ptr<FtpBackend> backend_;
};

TEST_F(FtpBackendTest, CancelledUploadLeavesNoFileAndKeepsTheOldOne)
{
    WriteFile(root() + QStringLiteral("/big.bin"), "old contents");
    WriteFile(local(QStringLiteral("big.bin")), Pattern(64 * 1024 * 1024));
    TransferOptions o;
    std::atomic<bool> cancel{false};
    o.progress = [&](std::int64_t done, std::int64_t) {
        if (done > 0)
            cancel = true;
    };
    o.cancelled = [&] { return cancel.load(); };
    const StorageResult r = backend_->upload(local(QStringLiteral("big.bin")), QStringLiteral("/big.bin"), o);
    EXPECT_EQ(r.status, StorageStatus::Cancelled);
    EXPECT_EQ(ReadAll(root() + QStringLiteral("/big.bin")), QByteArray("old contents"));
    EXPECT_EQ(QDir(root()).entryList(QDir::Files), QStringList{"big.bin"}) << "the partial upload is gone";

    // The next operation logs in again by itself.
    ASSERT_TRUE(backend_->prepareAttempt());
    WriteFile(local(QStringLiteral("small")), "new contents");
    ASSERT_TRUE(backend_->upload(local(QStringLiteral("small")), QStringLiteral("/big.bin"), {}));
    EXPECT_EQ(ReadAll(root() + QStringLiteral("/big.bin")), QByteArray("new contents"));
}

TEST_F(FtpBackendTest, CancelledDownloadKeepsTheLocalFile)
{
    WriteFile(root() + QStringLiteral("/big.bin"), Pattern(32 * 1024 * 1024));
    WriteFile(local(QStringLiteral("target")), "keep me");
    TransferOptions o;
    std::atomic<bool> cancel{false};
    o.progress = [&](std::int64_t done, std::int64_t) { cancel = done > 0; };
    o.cancelled = [&] { return cancel.load(); };
    EXPECT_EQ(backend_->download(QStringLiteral("/big.bin"), local(QStringLiteral("target")), o).status, StorageStatus::Cancelled);
    EXPECT_EQ(ReadAll(local(QStringLiteral("target"))), QByteArray("keep me"));
}

TEST_F(FtpBackendTest, MissingFilesAndRefusedOperationsAreReported)
{
    WriteFile(local(QStringLiteral("target")), "keep me");
    const StorageResult down = backend_->download(QStringLiteral("/nothing"), local(QStringLiteral("target")), {});
    EXPECT_EQ(down.status, StorageStatus::RemoteFailed);
    EXPECT_EQ(down.error, QStringLiteral("The file does not exist."));
    EXPECT_EQ(ReadAll(local(QStringLiteral("target"))), QByteArray("keep me"));

    EXPECT_EQ(backend_->upload(local(QStringLiteral("absent")), QStringLiteral("/x"), {}).status, StorageStatus::LocalMissing);
    WriteFile(root() + QStringLiteral("/full/f"), "x");
    const StorageResult rmd = backend_->removeEmptyFolder(QStringLiteral("/full"));
    EXPECT_FALSE(rmd);
    EXPECT_FALSE(rmd.error.isEmpty());
    EXPECT_FALSE(rmd.error.contains(QLatin1Char('\n')));
    EXPECT_FALSE(backend_->removeFile(QStringLiteral("/nothing")));
    EXPECT_TRUE(QFileInfo::exists(root() + QStringLiteral("/full/f")));
    // The connection stays usable after refused commands.
    EXPECT_TRUE(backend_->removeFile(QStringLiteral("/full/f")));
    EXPECT_TRUE(backend_->removeEmptyFolder(QStringLiteral("/full")));
}

TEST_F(FtpBackendTest, LineBreaksInPathsNeverReachTheServer)
{
    WriteFile(root() + QStringLiteral("/victim"), "x");
    WriteFile(local(QStringLiteral("f")), "x");
    const QString evil = QStringLiteral("/a\r\nDELE /victim");
    EXPECT_FALSE(backend_->createFolder(evil));
    EXPECT_FALSE(backend_->removeFile(evil));
    EXPECT_FALSE(backend_->upload(local(QStringLiteral("f")), evil, {}));
    EXPECT_FALSE(backend_->renameFile(QStringLiteral("/victim"), evil));
    EXPECT_TRUE(QFileInfo::exists(root() + QStringLiteral("/victim")));
}

TEST_F(FtpBackendTest, RemoveTreeTakesNestedFoldersAndEmptyFiles)
{
    for (const char* f : {"/t/a", "/t/empty", "/t/s1/b", "/t/s1/s2/c d", "/t/s1/s2/s3/ü"})
        WriteFile(root() + QString::fromUtf8(f), f[3] == 'e' ? QByteArray() : QByteArray("data"));
    QDir().mkpath(root() + QStringLiteral("/t/s1/emptydir"));
    ASSERT_TRUE(backend_->removeTree(QStringLiteral("/t")));
    EXPECT_FALSE(QFileInfo::exists(root() + QStringLiteral("/t")));
    EXPECT_FALSE(backend_->removeTree(QStringLiteral("/t"))) << "a missing folder is a failure";
}

TEST_F(FtpBackendTest, ReconnectsAfterTheServerComesBack)
{
    const int port = server_.port();
    WriteFile(local(QStringLiteral("f")), "payload");
    server_.stop();
    EXPECT_FALSE(backend_->upload(local(QStringLiteral("f")), QStringLiteral("/f"), {}));
    backend_->afterFailedAttempt();
    EXPECT_FALSE(backend_->isConnected());
    EXPECT_FALSE(backend_->prepareAttempt()) << "still down";

    ASSERT_TRUE(server_.start(root(), kUser, kPassword, false, port));
    ASSERT_TRUE(backend_->prepareAttempt());
    EXPECT_TRUE(backend_->isConnected());
    ASSERT_TRUE(backend_->upload(local(QStringLiteral("f")), QStringLiteral("/f"), {}));
    EXPECT_EQ(ReadAll(root() + QStringLiteral("/f")), QByteArray("payload"));
}

// The account test of the settings dialog: the texts the user sees.
TEST(FtpAccountTest, ReportsSuccessAndEachKindOfFailure)
{
    EngineContext engine;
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
    const Case cases[] = {
        {"plain", plain.port(), false, kPassword, true},
        {"explicit TLS", tls.port(), true, kPassword, true},
        {"wrong password", plain.port(), false, QStringLiteral("nope"), false},
        {"TLS asked of a server without it", plain.port(), true, kPassword, false},
        {"untrusted certificate", untrusted.port(), true, kPassword, false},
        {"nobody listening", FreeLocalPort(), false, kPassword, false},
    };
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
            EXPECT_FALSE(r.message.contains(c.password)) << "the password leaked: " << qPrintable(r.message);
        }
    }

    a.Port = plain.port();
    a.FTPS = false;
    a.Password = kPassword;
    ProxyTestServer socks;
    ASSERT_TRUE(socks.start(ProxyType::Socks5, "pu", "pp"));
    TProxyOptions proxy{true, 2, QStringLiteral("127.0.0.1"), QString::number(socks.port()), QStringLiteral("pu"), QStringLiteral("bad")};
    EXPECT_FALSE(TestFTPAccount(engine, a, proxy).ok) << "refused by the proxy";
    proxy.Password = QStringLiteral("pp");
    EXPECT_TRUE(TestFTPAccount(engine, a, proxy).ok);
    proxy.Port = QStringLiteral("socks");
    EXPECT_FALSE(TestFTPAccount(engine, a, proxy).ok);
}

TEST(FtpAccounts, IdsAreNeverReusedAndBadInputChangesNothing)
{
    TOptions o;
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
    EXPECT_EQ(add("four"), 4);
    QList<std::int32_t> ids;
    for (const TFTPAccount& a : o.FTPAccounts)
        ids << a.ID;
    EXPECT_EQ(ids, (QList<std::int32_t>{1, 3, 4}));
    EXPECT_FALSE(RemoveFTPAccount(o, 2));

    const TOptions before = o;
    for (auto [name, host, port] : {std::tuple{"", "h", "21"}, std::tuple{"n", "", "21"}, std::tuple{"n", "h", "2x1"},
                                     std::tuple{"n", "h", "0"}, std::tuple{"n", "a b", "21"}}) {
        FtpAccountInput in;
        in.AccName = QString::fromUtf8(name);
        in.Host = QString::fromUtf8(host);
        in.Port = QString::fromUtf8(port);
        QString error;
        EXPECT_FALSE(AddFTPAccount(o, in, UntranslatedTexts(), &error)) << name << "/" << host << "/" << port;
        EXPECT_FALSE(error.isEmpty());
        EXPECT_FALSE(EditFTPAccount(o, 3, in, UntranslatedTexts()));
    }
    EXPECT_EQ(o.LastFTPAccountID, before.LastFTPAccountID);
    EXPECT_EQ(o.FTPAccounts.size(), before.FTPAccounts.size());
    EXPECT_EQ(o.FTPAccounts[1].Host, QStringLiteral("ftp.example.org"));
}
