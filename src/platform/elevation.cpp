#include "platform/elevation.h"

namespace corvane::platform {

namespace {

class RefusingLauncher final : public ElevationLauncher {
public:
    bool RestartElevated(const QStringList&) override { return false; }
};

} // namespace

std::unique_ptr<ElevationLauncher> CreateNoElevationLauncher() { return std::make_unique<RefusingLauncher>(); }

} // namespace corvane::platform
