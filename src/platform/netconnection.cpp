/*
 * Connects to and disconnects from a network share through a NetworkShareLayer, and turns the
 * layer's failures into the labelled text that LastError returns. Connect first drops any live
 * connection and checks the path length. It then asks the layer to add the path and records the
 * path, user, password and whether the layer owns the connection. Disconnect asks the layer to
 * cancel only a connection it owns, retrying while files stay open, and then clears every live
 * field and wipes the password. The sleeper waits between those retries; an empty one becomes a
 * real thread sleep.
 */
#include "platform/netconnection.h"

#include <QStringList>

#include <chrono>
#include <thread>

namespace corvane {

namespace {

// A path counts as a share path when it starts with two backslashes or two forward slashes.
bool IsUncForm(const QString& path)
{
    return path.startsWith(QStringLiteral("\\\\")) || path.startsWith(QStringLiteral("//"));
}

// Passwords are never kept longer than needed: overwrite before releasing.
void Wipe(QString& text)
{
    text.fill(QChar(u'\0'));
    text.clear();
}

} // namespace

// For example \\srv\docs\a\b gives server srv, share docs and path a/b. Repeated separators
// collapse because empty parts are skipped, and a path with fewer than two parts comes back with
// valid false.
NetworkShareAddress ParseShareAddress(const QString& uncPath)
{
    NetworkShareAddress a;
    if (!IsUncForm(uncPath))
        return a;
    QString rest = uncPath.mid(2);
    rest.replace(QChar(u'\\'), QChar(u'/'));
    const QStringList parts = rest.split(QChar(u'/'), Qt::SkipEmptyParts);
    if (parts.size() < 2)
        return a;
    a.server = parts[0];
    a.share = parts[1];
    a.path = parts.mid(2).join(QChar(u'/'));
    a.valid = true;
    return a;
}

// Returns an empty string for None, OpenFiles, MultipleConnections and Other, and Connect then
// reports the system text alone.
QString NetErrorLabel(NetError error)
{
    switch (error) {
    case NetError::AccessDenied: return QStringLiteral("Access denied:");
    case NetError::BadDevType: return QStringLiteral("Bad device type:");
    case NetError::BadNetName: return QStringLiteral("Bad network Name:");
    case NetError::AlreadyAssigned: return QStringLiteral("Already assigned:");
    case NetError::InvalidPassword: return QStringLiteral("Invalid password:");
    case NetError::Busy: return QStringLiteral("Busy:");
    case NetError::BadDevice: return QStringLiteral("Bad device:");
    case NetError::DeviceAlreadyRemembered: return QStringLiteral("Device already remembered:");
    case NetError::NoNetOrBadPath: return QStringLiteral("No Net or bad path:");
    case NetError::BadProvider: return QStringLiteral("Bad provider:");
    case NetError::CannotOpenProfile: return QStringLiteral("Cannot open profile:");
    case NetError::BadProfile: return QStringLiteral("Bad profile:");
    case NetError::ExtendedError: return QStringLiteral("Extended error:");
    case NetError::NoNetwork: return QStringLiteral("No Network:");
    case NetError::Cancelled: return QStringLiteral("Canceled:");
    case NetError::None:
    case NetError::OpenFiles:
    case NetError::MultipleConnections:
    case NetError::Other:
        break;
    }
    return {};
}

// A non-empty sleeper replaces the wait between disconnect retries; an empty one sleeps the
// calling thread.
TNetworkPathConnection::TNetworkPathConnection(std::shared_ptr<NetworkShareLayer> layer, std::function<void(int ms)> sleeper)
    : layer_(std::move(layer)), sleeper_(std::move(sleeper))
{
    if (!sleeper_)
        sleeper_ = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
}

// The password is wiped here even when no connection was live, since clearLive runs only through
// Disconnect.
TNetworkPathConnection::~TNetworkPathConnection()
{
    if (Active())
        Disconnect(true);
    Wipe(FPassword);
}

void TNetworkPathConnection::clearLive()
{
    FConnected = false;
    FOwned = false;
    FRemotePath.clear();
    FUser.clear();
    Wipe(FPassword);
    FURI.clear();
}

// Returns true only when the layer's answer is ok; after any failure Active is false and
// NetworkPath is empty.
bool TNetworkPathConnection::Connect(const QString& aNetworkPath, const QString& aUsername, const QString& aPassword)
{
    FLastError.clear();
    FFailed = false;
    const QString path = aNetworkPath.trimmed();
    // A second Connect forcibly closes the live connection first, so each object holds at most
    // one.
    if (Active())
        Disconnect(true);

    // The limit applies to the trimmed path.
    if (path.size() > kMaxPathLength) {
        FUNCData.clear();
        FURI.clear();
        FLastError = QStringLiteral("The network path is longer than %1 characters.").arg(kMaxPathLength);
        FFailed = true;
        return false;
    }
    FURI = path;
    FUNCData = path;

    // A blank user name means the credentials of the current logon; the password goes with it.
    const bool withCredentials = !aUsername.trimmed().isEmpty();
    bool owns = false;
    // The layer writes owns. A blank user name sends an empty user and an empty password, whatever
    // password was given.
    const NetAnswer answer = layer_->add(FUNCData, withCredentials ? aUsername : QString(),
                                         withCredentials ? aPassword : QString(), owns);
    if (answer.ok()) {
        FOwned = owns;
        FConnected = true;
        FUser = aUsername;
        FPassword = aPassword;
        FRemotePath = path;
        return true;
    }
    FUNCData.clear();
    FURI.clear();
    const QString label = NetErrorLabel(answer.error);
    // AccessDenied with system text "x" gives "Access denied: x". With an empty system text the
    // trim removes the trailing space.
    FLastError = (label.isEmpty() ? answer.systemText : label + QLatin1Char(' ') + answer.systemText).trimmed();
    // A failure with no label and no system text returns false but leaves Failed false.
    FFailed = !FLastError.isEmpty();
    return false;
}

// A connection the layer did not open (owns false) is only forgotten here, never cancelled.
void TNetworkPathConnection::Disconnect(bool aForce)
{
    if (!Active())
        return;
    if (FOwned) {
        // Files still open on the share hold the connection for a while: about ten seconds.
        for (int call = 1; call <= 100; ++call) {
            const NetAnswer answer = layer_->cancel(FUNCData, aForce);
            if (answer.error != NetError::OpenFiles || call == 100)
                break;
            sleeper_(100);
        }
    }
    FUNCData.clear();
    clearLive();
}

} // namespace corvane
