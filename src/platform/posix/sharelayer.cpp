/*
 * Stands in for connecting network shares on POSIX, where a share must already be mounted: a
 * remote path is accepted only when it is an existing local folder.
 */
#include "platform/netconnection.h"

#include <QFileInfo>

namespace corvane {

NetAnswer PosixShareLayer::add(const QString& remotePath, const QString&, const QString&, bool& ownsConnection)
{
    // Nothing is ever connected here, so the caller never has a connection of its own to cancel.
    ownsConnection = false;
    if (QFileInfo(remotePath).isDir())
        return {};
    // Both the backslash and slash forms of a server path, such as "//server/share", get the mount
    // advice.
    if (remotePath.startsWith(QStringLiteral("\\\\")) || remotePath.startsWith(QStringLiteral("//")))
        return {NetError::BadNetName,
                QStringLiteral("The network name cannot be found. Mount the share and use its local folder as the path.")};
    return {NetError::NoNetOrBadPath, QStringLiteral("The network path was not found.")};
}

NetAnswer PosixShareLayer::cancel(const QString&, bool)
{
    return {};
}

} // namespace corvane
