/*
 * Keeps an ordered list of destination keys with their connect factories and finds entries by
 * linear search over that list. StandardBackends fills the list once, on first use, with the local
 * and FTP registrations; ConnectFailed and KeyOf are the helpers that factories and lookups share.
 */
#include "storage/registry.h"

#include "storage/ftp_backend.h"
#include "storage/local_backend.h"

namespace corvane {

Status ConnectFailed(ConnectLog& log, StatusCode code, const QString& reason)
{
    log.error(reason);
    return {code, reason};
}

DestinationKey KeyOf(const TDestinationSettings& destination)
{
    DestinationKey key{destination.DestinationType, {}};
    // Only cloud destinations add their service name, so every destination of another type maps to
    // the key of its type alone.
    if (destination.DestinationType == dtCloud)
        key.service = destination.Cloud.ServiceName;
    return key;
}

void BackendRegistry::add(DestinationKey key, BackendFactory factory)
{
    // Replacing in place keeps the original order of registration.
    for (auto& [known, existing] : factories_) {
        if (known == key) {
            existing = std::move(factory);
            return;
        }
    }
    factories_.emplace_back(std::move(key), std::move(factory));
}

const BackendFactory* BackendRegistry::find(const TDestinationSettings& destination) const
{
    const DestinationKey key = KeyOf(destination);
    for (const auto& [known, factory] : factories_)
        if (known == key)
            return &factory;
    return nullptr;
}

const BackendRegistry& StandardBackends()
{
    // A function-local static is initialised once, safely across threads, on the first call; later
    // calls return the same registry.
    static const BackendRegistry registry = [] {
        BackendRegistry r;
        RegisterLocalBackends(r);
        RegisterFtpBackend(r);
        return r;
    }();
    return registry;
}

} // namespace corvane
