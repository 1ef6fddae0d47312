#pragma once
// Connections to network shares (\\server\share\folder) under their own credentials, without a
// drive letter. The system part sits behind NetworkShareLayer: the POSIX layer here accepts a
// share that is already reachable as a local folder (mounted by the system) and refuses the
// rest with a labelled reason; an SMB client can later implement the same layer.

#include <QString>

#include <array>
#include <functional>
#include <memory>

namespace corvane {

// The failures a share layer reports; each has its fixed label in LastError.
enum class NetError {
    None,
    AccessDenied,
    BadDevType,
    BadNetName,
    AlreadyAssigned,
    InvalidPassword,
    Busy,
    BadDevice,
    DeviceAlreadyRemembered,
    NoNetOrBadPath,
    BadProvider,
    CannotOpenProfile,
    BadProfile,
    ExtendedError,
    NoNetwork,
    Cancelled,
    OpenFiles,            // disconnect refused while files stay open; retried by the caller
    MultipleConnections,  // the same server is already connected under other credentials
    Other,
};

struct NetAnswer {
    NetError error = NetError::None;
    QString systemText;   // the system's own description of the failure
    bool ok() const { return error == NetError::None; }
};

// A share path taken apart, for layers that speak to the server themselves.
struct NetworkShareAddress {
    QString server;
    QString share;
    QString path;   // below the share, "/" separators, may be empty
    bool valid = false;
};
NetworkShareAddress ParseShareAddress(const QString& uncPath);

class NetworkShareLayer {
public:
    virtual ~NetworkShareLayer() = default;
    // Makes `remotePath` usable; `ownsConnection` says whether a connection was opened that
    // cancel() must close (false when the path was reachable already).
    virtual NetAnswer add(const QString& remotePath, const QString& user, const QString& password,
                          bool& ownsConnection) = 0;
    virtual NetAnswer cancel(const QString& remotePath, bool force) = 0;
};

// The layer of this platform: a path that is a local folder (a mounted share or a plain folder)
// is taken as it is, without any system call to connect.
class PosixShareLayer final : public NetworkShareLayer {
public:
    NetAnswer add(const QString& remotePath, const QString& user, const QString& password, bool& ownsConnection) override;
    NetAnswer cancel(const QString& remotePath, bool force) override;
};

// The label LastError starts with for a failure ("" for failures without one).
QString NetErrorLabel(NetError error);

class TNetworkPathConnection {
public:
    static constexpr int kMaxPathLength = 4096;

    explicit TNetworkPathConnection(std::shared_ptr<NetworkShareLayer> layer = std::make_shared<PosixShareLayer>(),
                                    std::function<void(int ms)> sleeper = {});
    // Disconnects with force while Active.
    ~TNetworkPathConnection();
    TNetworkPathConnection(const TNetworkPathConnection&) = delete;
    TNetworkPathConnection& operator=(const TNetworkPathConnection&) = delete;

    bool Connect(const QString& aNetworkPath, const QString& aUsername, const QString& aPassword);
    void Disconnect(bool aForce);

    bool Active() const { return FConnected; }
    QString NetworkPath() const { return FRemotePath; }
    QString LastError() const { return FLastError; }
    bool Failed() const { return FFailed; }

private:
    void clearLive();

    std::shared_ptr<NetworkShareLayer> layer_;
    std::function<void(int ms)> sleeper_;
    QString FRemotePath;
    QString FUser;
    QString FPassword;
    bool FConnected = false;
    bool FOwned = false;
    QString FLastError;
    bool FFailed = false;
    QString FUNCData;   // the path handed to the layer; at most kMaxPathLength characters
    QString FURI;
};

} // namespace corvane
