// The e-mail report and the test message against a real SMTP server on 127.0.0.1.
#include "net/curl.h"
#include "reporting/email.h"
#include "core/logtext.h"
#include "support/servers/servers.h"
#include "support/fakejob.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::testing;

namespace {

// Points the engine's network layer at the test certificate authority so TLS test servers verify.
// ASSERT_NE in a void helper only returns from the helper; the calling test continues with the
// failure recorded.
void UseTestCa(EngineContext& engine)
{
    const TestCertificates* c = TestCerts();
    ASSERT_NE(c, nullptr);
    engine.network.SetExtraCaFile(c->caFile);
}

// The decoded parts of a multipart message: headers and body of each part.
struct MimePart {
    QByteArray headers;
    QByteArray body;
};

// Finds the boundary named in the header. Each part runs from a "--boundary" line ending in CRLF
// to the next CRLF plus "--boundary". The headers end at the first blank line, and the body is
// base64-decoded. Returns an empty list when no boundary parameter is found.
QList<MimePart> SplitParts(const QByteArray& message)
{
    QList<MimePart> parts;
    const QRegularExpression re(QStringLiteral("boundary=\"([^\"]+)\""));
    // Latin-1 maps each byte to one character, so non-ASCII bytes in the message cannot disturb
    // the search.
    const auto m = re.match(QString::fromLatin1(message));
    if (!m.hasMatch())
        return parts;
    const QByteArray delimiter = "--" + m.captured(1).toLatin1();
    QByteArray joined = message;
    qsizetype pos = joined.indexOf(delimiter + "\r\n");
    while (pos >= 0) {
        // The extra 2 skips the CRLF after the opening delimiter.
        const qsizetype start = pos + delimiter.size() + 2;
        const qsizetype next = joined.indexOf("\r\n" + delimiter, start);
        if (next < 0)
            break;
        const QByteArray part = joined.mid(start, next - start);
        const qsizetype split = part.indexOf("\r\n\r\n");
        parts.append({part.left(split), QByteArray::fromBase64(part.mid(split + 4))});
        // The search restarts at the delimiter itself, just past the CRLF before it. The closing
        // "--boundary--" has no CRLF right after the boundary, so it ends the loop.
        pos = joined.indexOf(delimiter + "\r\n", next + 2);
    }
    return parts;
}

// Returns the trimmed value of the first line starting with "name:" in the top-level header block;
// trimming removes the trailing CR that splitting on '\n' leaves. Matching is case-sensitive and
// continuation lines are not joined, so it suits single-line headers only; it returns empty if the
// header is absent.
QByteArray Header(const QByteArray& message, const QByteArray& name)
{
    const qsizetype end = message.indexOf("\r\n\r\n");
    for (const QByteArray& line : message.left(end).split('\n'))
        if (line.startsWith(name + ":"))
            return line.mid(name.size() + 1).trimmed();
    return {};
}

// The recipient string mixes a bare address with a "Name <addr>" form. The port is kept as text,
// as the options store it. Security defaults to 0.
TEmailOptions EmailOptionsFor(int port, const QString& user = {}, const QString& password = {}, int security = 0)
{
    TEmailOptions o;
    o.SendEmailNotificationWhenFinishedBackup = true;
    o.RecipientEmail = QStringLiteral("ops@example.org, Second <second@example.org>");
    o.SMTPHost = QStringLiteral("127.0.0.1");
    o.SMTPPort = QString::number(port);
    o.Username = user;
    o.Password = password;
    o.Security = security;
    return o;
}

} // namespace

// Traced from the table: security 1 or 2 on 587 gives StartTls, and 1 on 465 gives Implicit.
// Security 2 on 25 still gives Implicit. Security 0 gives None on both ports tried.
TEST(EmailRules, SecurityAndPortChooseTheTlsMode)
{
    struct Case {
        int security;
        int port;
        SmtpTls expected;
    };
    const Case cases[] = {
        {1, 587, SmtpTls::StartTls}, {2, 587, SmtpTls::StartTls}, {1, 465, SmtpTls::Implicit},
        {2, 25, SmtpTls::Implicit},  {0, 587, SmtpTls::None},     {0, 25, SmtpTls::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SmtpTlsMode(c.security, c.port), c.expected) << c.security << " on " << c.port;
}

TEST(EmailRules, RecipientListsAreParsedAndCommandTextIsRefused)
{
    // Commas and semicolons both separate entries, and a display name is dropped in favour of the
    // address in angle brackets.
    EXPECT_EQ(ParseRecipientList(QStringLiteral("a@x.org, B <b@y.org>; c@z.org")),
              (QStringList{"a@x.org", "b@y.org", "c@z.org"}));
    // An empty list, an entry without '@', an embedded CRLF or a space inside an address each make
    // the whole result test false.
    for (const char* bad : {"", " , ", "no-at-sign", "a@x.org\r\nRCPT TO:<evil@y.org>", "a b@x.org"})
        EXPECT_FALSE(ParseRecipientList(QString::fromUtf8(bad))) << bad;
}

// A CRLF in the subject would start a Bcc header if copied raw. The encoded form keeps it inside
// the Subject line, and the non-ASCII body survives the base64 round trip through SplitParts.
TEST(EmailRules, SubjectsAreEncodedSoNoTextCanStartAHeader)
{
    EmailMessage m;
    m.fromAddress = QStringLiteral("me@example.org");
    m.fromName = QStringLiteral("Corvane");
    m.recipients = {QStringLiteral("you@example.org")};
    m.subject = QStringLiteral("Backup Report: Fotos Küche\r\nBcc: evil@example.org");
    m.body = QStringLiteral("Grüße");
    const QByteArray mime = BuildMimeMessage(m, QDateTime::currentDateTime(), "b1", "id@x");
    // Searching for "\nBcc:" catches the text only at a line start, where a header would begin.
    EXPECT_FALSE(mime.contains("\nBcc:"));
    const QByteArray subject = Header(mime, "Subject");
    EXPECT_TRUE(subject.startsWith("=?UTF-8?B?"));
    EXPECT_EQ(Header(mime, "From"), QByteArray("\"Corvane\" <me@example.org>"));
    const auto parts = SplitParts(mime);
    ASSERT_EQ(parts.size(), 1);
    EXPECT_EQ(QString::fromUtf8(parts[0].body), QStringLiteral("Grüße"));
}

// One message through each kind of server connection; the server says how it arrived.
struct SendCase {
    const char* name;
    SmtpMode serverMode;
    bool serverAuth;
    SmtpTls clientTls;
};
// Lets gtest show the case name instead of raw bytes when a case fails.
void PrintTo(const SendCase& c, std::ostream* os) { *os << c.name; }


class EmailSendTest : public ::testing::TestWithParam<SendCase> {};

TEST_P(EmailSendTest, DeliversOverEachConnectionKind)
{
    EngineContext engine;
    UseTestCa(engine);
    const SendCase c = GetParam();
    SmtpTestServer server;
    // An empty user name starts the server without authentication.
    ASSERT_TRUE(server.start(c.serverMode, c.serverAuth ? "mailer" : "", "s3cret")) << qPrintable(server.lastError());

    SmtpServer s;
    s.host = QStringLiteral("127.0.0.1");
    s.port = server.port();
    s.tls = c.clientTls;
    s.authenticate = c.serverAuth;
    s.username = QStringLiteral("mailer");
    s.password = QStringLiteral("s3cret");
    EmailMessage m{QStringLiteral("mailer@example.org"), QStringLiteral("Corvane"), {QStringLiteral("ops@example.org")},
                   QStringLiteral("Hello"), QStringLiteral("Body"), {}};
    const EmailSendResult r = SendEmail(engine, s, {}, m);
    ASSERT_TRUE(r.ok) << qPrintable(r.error);

    const auto mails = server.messages();
    ASSERT_EQ(mails.size(), 1);
    // The server records in the envelope whether TLS and a login were used. This shows the client
    // negotiated what was asked, not merely that delivery succeeded.
    EXPECT_EQ(mails[0].envelope.value("tls").toBool(), c.clientTls != SmtpTls::None);
    EXPECT_EQ(mails[0].envelope.value("authenticated").toBool(), c.serverAuth);
    EXPECT_EQ(mails[0].envelope.value("mail_from").toString(), QStringLiteral("mailer@example.org"));
}

// The lambda makes each case's name the test-name suffix.
INSTANTIATE_TEST_SUITE_P(Kinds, EmailSendTest,
                         ::testing::Values(SendCase{"Plain", SmtpMode::Plain, false, SmtpTls::None},
                                           SendCase{"PlainAuth", SmtpMode::Plain, true, SmtpTls::None},
                                           SendCase{"StartTlsAuth", SmtpMode::StartTls, true, SmtpTls::StartTls},
                                           SendCase{"ImplicitTlsAuth", SmtpMode::Tls, true, SmtpTls::Implicit}),
                         [](const auto& info) { return std::string(info.param.name); });

// Failures come back as false with a reason, never as a hang or a success.
TEST(EmailSend, RefusedLoginsCertificatesAndServersFail)
{
    EngineContext engine;
    UseTestCa(engine);
    // Every client below sends the password "wrong", and the authenticating server expects
    // another. The "untrusted certificate" server is started with an extra flag, plainOnly is a
    // plain server, and FreeLocalPort supplies a port with no listener.
    SmtpTestServer authServer, untrusted, plainOnly;
    ASSERT_TRUE(authServer.start(SmtpMode::Plain, "mailer", "s3cret"));
    ASSERT_TRUE(untrusted.start(SmtpMode::Tls, "", "", true));
    ASSERT_TRUE(plainOnly.start(SmtpMode::Plain));
    const EmailMessage m{QStringLiteral("mailer@example.org"), QStringLiteral("Corvane"),
                         {QStringLiteral("ops@example.org")}, QStringLiteral("S"), QStringLiteral("B"), {}};
    struct Case {
        const char* what;
        int port;
        SmtpTls tls;
        bool auth;
    };
    const Case cases[] = {
        {"wrong password", authServer.port(), SmtpTls::None, true},
        {"untrusted certificate", untrusted.port(), SmtpTls::Implicit, false},
        {"STARTTLS not offered", plainOnly.port(), SmtpTls::StartTls, false},
        {"nobody listening", FreeLocalPort(), SmtpTls::None, false},
    };
    for (const Case& c : cases) {
        SmtpServer s{QStringLiteral("127.0.0.1"), c.port, c.tls, c.auth, QStringLiteral("mailer"), QStringLiteral("wrong")};
        const EmailSendResult r = SendEmail(engine, s, {}, m);
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_FALSE(r.error.isEmpty()) << c.what;
        // The password text must not show up in the error, whichever step failed.
        EXPECT_FALSE(r.error.contains(QStringLiteral("wrong"))) << "the password leaked into: " << qPrintable(r.error);
    }
    // None of the failed attempts delivered a message.
    EXPECT_TRUE(authServer.messages().isEmpty());
    EXPECT_TRUE(untrusted.messages().isEmpty());
    EXPECT_TRUE(plainOnly.messages().isEmpty());
}

// Each test gets its own log folder, and the job's logging options point there so the report finds
// the run log.
class EmailReportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UseTestCa(engine_);
        ASSERT_TRUE(logs_.isValid());
        job_.JobOptions.Logging.PathForLogFiles = logs_.path();
    }

    // Writes the run log the report attaches, of `size` bytes.
    void WriteRunLog(qint64 size)
    {
        const QString entry = QStringLiteral("2026-01-31 10;20;30");
        const QString path = GetLogFilePath(logs_.path(), job_.stJobName, entry + QStringLiteral(".txt"));
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // resize creates the file at exactly size bytes, zero-filled, without writing content.
        ASSERT_TRUE(f.resize(size));
        // LogList names the entry the report attaches.
        job_.LogList = {entry};
    }

    QTemporaryDir logs_;
    EngineContext engine_;
    FakeJob job_{engine_, QStringLiteral("Fotos Küche")};
};

TEST_F(EmailReportTest, ReportCarriesSubjectTextAndTheRunLogBelowTheLimit)
{
    // The two sizes straddle the limit. One byte below is attached and checked for size; exactly
    // kMaxEmailAttachmentSize is not attached. A fresh server each round keeps messages() at one
    // mail.
    for (qint64 size : {kMaxEmailAttachmentSize - 1, kMaxEmailAttachmentSize}) {
        SmtpTestServer server;
        ASSERT_TRUE(server.start(SmtpMode::Tls, "mailer@example.org", "s3cret"));
        // Security 2 on an implicit-TLS server; the envelope check confirms TLS was used.
        job_.JobOptions.Email = EmailOptionsFor(server.port(), "mailer@example.org", "s3cret", 2);
        WriteRunLog(size);
        ASSERT_TRUE(SendNotificationToEmail(job_, QStringLiteral("10:20:40: Backup is completed.")));

        const auto mails = server.messages();
        ASSERT_EQ(mails.size(), 1);
        EXPECT_TRUE(mails[0].envelope.value("tls").toBool());
        // The two addresses in one option string become two recipients.
        EXPECT_EQ(mails[0].envelope.value("rcpt_tos").toArray().size(), 2);
        const QByteArray& mime = mails[0].message;
        EXPECT_EQ(Header(mime, "From"), QByteArray("\"Corvane\" <mailer@example.org>"));
        // The whole UTF-8 subject is one base64 encoded word.
        EXPECT_EQ(Header(mime, "Subject"), QByteArray("=?UTF-8?B?") + QStringLiteral("Backup Report: Fotos Küche").toUtf8().toBase64() + "?=");
        EXPECT_TRUE(Header(mime, "Content-Type").startsWith("multipart/mixed"));
        const auto parts = SplitParts(mime);
        ASSERT_GE(parts.size(), 1);
        // The report text is the first part, ahead of any attachment.
        EXPECT_EQ(parts[0].body, QByteArray("10:20:40: Backup is completed."));
        if (size < kMaxEmailAttachmentSize) {
            ASSERT_EQ(parts.size(), 2) << "a log of " << size << " bytes is attached";
            EXPECT_TRUE(parts[1].headers.contains("filename=\"2026-01-31 10;20;30.txt\""));
            EXPECT_EQ(parts[1].body.size(), size);
        } else {
            EXPECT_EQ(parts.size(), 1) << "a log of " << size << " bytes is not attached";
        }
    }
}

TEST_F(EmailReportTest, EmptyUserNameSendsWithoutAuthenticationAndWithEmptySender)
{
    SmtpTestServer server;
    ASSERT_TRUE(server.start(SmtpMode::Plain));
    job_.JobOptions.Email = EmailOptionsFor(server.port());
    ASSERT_TRUE(SendNotificationToEmail(job_, QStringLiteral("text")));
    const auto mails = server.messages();
    ASSERT_EQ(mails.size(), 1);
    EXPECT_FALSE(mails[0].envelope.value("authenticated").toBool());
    // With no user name nothing authenticates, and the envelope sender is the null path "<>".
    EXPECT_EQ(mails[0].envelope.value("mail_from").toString(), QStringLiteral("<>"));
}

TEST_F(EmailReportTest, BadPortOrProxyPortFailsBeforeConnecting)
{
    // Empty, non-numeric, zero and above-65535 ports each make the send return false.
    for (const char* port : {"", "25x", "0", "70000"}) {
        job_.JobOptions.Email = EmailOptionsFor(25);
        job_.JobOptions.Email.SMTPPort = QString::fromLatin1(port);
        EXPECT_FALSE(SendNotificationToEmail(job_, QStringLiteral("t"))) << port;
    }
    job_.JobOptions.Email = EmailOptionsFor(25);
    // The fourth proxy field is the proxy port, as the next test sets it. A non-numeric value
    // there fails too.
    job_.JobOptions.Proxy = {true, 2, QStringLiteral("127.0.0.1"), QStringLiteral("socks"), {}, {}};
    EXPECT_FALSE(SendNotificationToEmail(job_, QStringLiteral("t")));
}

TEST_F(EmailReportTest, ReachesTheServerThroughAnAuthenticatedSocks5Proxy)
{
    SmtpTestServer server;
    ProxyTestServer proxy;
    ASSERT_TRUE(server.start(SmtpMode::Plain, "mailer", "s3cret"));
    ASSERT_TRUE(proxy.start(ProxyType::Socks5, "pu", "pp")) << qPrintable(proxy.lastError());
    job_.JobOptions.Email = EmailOptionsFor(server.port(), "mailer", "s3cret");
    job_.JobOptions.Proxy = {true, 2, QStringLiteral("127.0.0.1"), QString::number(proxy.port()), QStringLiteral("pu"), QStringLiteral("pp")};
    EXPECT_TRUE(SendNotificationToEmail(job_, QStringLiteral("through the proxy")));
    job_.JobOptions.Proxy.Password = QStringLiteral("wrong");
    // Only the wrong proxy password changed; the server still holds just the first mail, so the
    // proxy refusal stops delivery.
    EXPECT_FALSE(SendNotificationToEmail(job_, QStringLiteral("refused by the proxy")));
    EXPECT_EQ(server.messages().size(), 1);
}

TEST_F(EmailReportTest, SendRulesAtTheEndOfABackup)
{
    struct Case {
        bool reportsOn, onlyIfCancelled, cancelled, connected, expectSent;
    };
    // Rows traced: reports off never send, on with no condition sends, and only-if-cancelled
    // without cancellation skips. The same row with connected false still sends, and cancelled
    // sends. Reports off with cancelled and not connected does not send.
    const Case cases[] = {
        {false, false, false, true, false}, {true, false, false, true, true},
        {true, true, false, true, false},   {true, true, true, true, true},
        {true, true, false, false, true},   {false, false, true, false, false},
    };
    SmtpTestServer server;
    ASSERT_TRUE(server.start(SmtpMode::Plain));
    int expected = 0;
    for (const Case& c : cases) {
        job_.JobOptions.Email = EmailOptionsFor(server.port());
        job_.JobOptions.Email.SendEmailNotificationWhenFinishedBackup = c.reportsOn;
        job_.JobOptions.Email.SendOnlyIfJobIscancelledDueToErrors = c.onlyIfCancelled;
        job_.LastJobResult.Cancelled = c.cancelled;
        job_.LastJobResult.ErrorsCount = 3;
        EXPECT_EQ(SendBackupReportIfDue(job_, c.connected, QStringLiteral("t")), c.expectSent)
            << c.reportsOn << c.onlyIfCancelled << c.cancelled << c.connected;
        // Counts the expected sends so the server's total can be checked once after all rows.
        expected += c.expectSent ? 1 : 0;
        EXPECT_EQ(job_.LastJobResult.ErrorsCount, 3) << "the report never changes the run's result";
    }
    EXPECT_EQ(server.messages().size(), expected);
}

TEST(EmailTestMessage, ReportsSuccessBadSettingsAndTheGmailHint)
{
    EngineContext engine;
    SmtpTestServer server;
    ASSERT_TRUE(server.start(SmtpMode::Plain));
    TEmailOptions o = EmailOptionsFor(server.port());
    TestEmailOutcome sent = SendTestEmail(engine, o, {});
    EXPECT_EQ(sent.kind, TestEmailOutcome::Kind::Sent);
    EXPECT_EQ(sent.message, QStringLiteral("Email has been sent successfully!"));
    ASSERT_EQ(server.messages().size(), 1);
    EXPECT_EQ(Header(server.messages()[0].message, "Subject"), QByteArray("Test Email from Corvane"));

    o.SMTPPort = QStringLiteral("abc");
    EXPECT_EQ(SendTestEmail(engine, o, {}).message, QStringLiteral("Please verify SMTP and proxy settings."));
    o.SMTPPort = QString::number(server.port());
    EXPECT_EQ(SendTestEmail(engine, o, {true, 0, QStringLiteral("127.0.0.1"), QStringLiteral("x"), {}, {}}).kind,
              TestEmailOutcome::Kind::InvalidSettings);

    // *.localhost names resolve to this machine without asking a name server.
    o.SMTPHost = QStringLiteral("smtp.gmail.localhost");
    // FreeLocalPort has no listener, so the send fails at connect.
    o.SMTPPort = QString::number(FreeLocalPort());
    const TestEmailOutcome failed = SendTestEmail(engine, o, {});
    EXPECT_EQ(failed.kind, TestEmailOutcome::Kind::Failed);
    // The failure message starts with the recipient option text exactly as stored, then a newline.
    EXPECT_TRUE(failed.message.startsWith(QStringLiteral("Failed to send email to ops@example.org, Second <second@example.org>\n")));
    EXPECT_TRUE(failed.showGmailHelp);
    EXPECT_TRUE(failed.gmailHelpUrl.endsWith(QStringLiteral("/manual/generate-app-password.html")));

    o.SMTPHost = QStringLiteral("mail.localhost");
    EXPECT_FALSE(SendTestEmail(engine, o, {}).showGmailHelp);
}
