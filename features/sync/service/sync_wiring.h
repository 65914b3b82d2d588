#pragma once

// What the app's root wires for background sync; kept apart from the service headers.

#include <vector>

#include "core/container/provider_container.h"

namespace ombrel {

class ChannelRegistry;

// The host's channels for the scan schedule's power question (none: no answer).
std::vector<ProviderOverride> syncRootOverrides(ChannelRegistry* channels);

// Keeps the sync service alive and following the session while the subscription lives.
Subscription keepSyncService(ProviderContainer& container);

}  // namespace ombrel
