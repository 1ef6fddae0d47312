/*
 * Covers front ends that cannot ask for rights: the launcher refuses every restart at once,
 * returning a request whose Poll() keeps answering the fixed state it was built with.
 */
#include "platform/elevation.h"

namespace corvane::platform {

namespace {

class AnsweredRequest final : public ElevationRequest {
public:
    explicit AnsweredRequest(ElevationState state) : state_(state) {}
    ElevationState Poll() override { return state_; }

private:
    ElevationState state_;
};

class RefusingLauncher final : public ElevationLauncher {
public:
    std::unique_ptr<ElevationRequest> RequestElevatedRestart(const QStringList&) override
    {
        return AnsweredElevationRequest(ElevationState::Refused);
    }
};

} // namespace

std::unique_ptr<ElevationRequest> AnsweredElevationRequest(ElevationState state)
{
    return std::make_unique<AnsweredRequest>(state);
}

std::unique_ptr<ElevationLauncher> CreateNoElevationLauncher() { return std::make_unique<RefusingLauncher>(); }

} // namespace corvane::platform
