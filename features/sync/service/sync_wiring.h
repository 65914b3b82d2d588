#pragma once

// What the app's root wires for background sync; kept apart from the service headers.

#include "core/container/provider_container.h"

namespace ombrel {

// Keeps the sync service alive and following the session while the subscription lives.
Subscription keepSyncService(ProviderContainer& container);

}  // namespace ombrel
