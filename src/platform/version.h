#pragma once
#include <QString>

namespace corvane::platform {

// The version compiled into the executable: "major.minor.release", major*10+minor, build.
QString VersionText();
int VersionNumber();
int BuildNumber();

} // namespace corvane::platform
