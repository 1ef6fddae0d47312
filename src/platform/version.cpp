/*
 * Formats the version numbers the build defines into text and into a combined number.
 */
#include "platform/version.h"

namespace corvane::platform {

QString VersionText()
{
    return QStringLiteral("%1.%2.%3").arg(CORVANE_VERSION_MAJOR).arg(CORVANE_VERSION_MINOR).arg(CORVANE_VERSION_PATCH);
}

// For example, version 2.5 gives 25.
int VersionNumber() { return CORVANE_VERSION_MAJOR * 10 + CORVANE_VERSION_MINOR; }

int BuildNumber() { return CORVANE_BUILD_NUMBER; }

} // namespace corvane::platform
