#pragma once

// What the app's root wires for uploads.

#include <vector>

#include "core/container/provider_container.h"

namespace ombrel {

class ChannelRegistry;

// The device state over the host's channels (none: no device state), and the session's view of the
// upload work: the lock step's stop before the index closes, whether uploads wait, and a push of the outbox.
std::vector<ProviderOverride> uploadRootOverrides(ChannelRegistry* channels);
// Keeps the upload start-up (pending preparer, cancelled imports, upkeep, queued uploads) following the
// session while the subscription lives.
Subscription keepUploadStartup(ProviderContainer& container);

}  // namespace ombrel
