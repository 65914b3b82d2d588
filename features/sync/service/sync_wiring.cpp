/*
 * Hands the host's channel registry to the scan schedule as a provider override, and keeps the
 * sync service alive through a listener that ignores its values.
 */
#include "features/sync/service/sync_wiring.h"

#include "features/sync/scan/scan_schedule.h"
#include "features/sync/service/sync_service_providers.h"

namespace ombrel {

std::vector<ProviderOverride> syncRootOverrides(ChannelRegistry* channels) {
  return {scanChannelsProvider.overrideWithValue(channels)};
}

Subscription keepSyncService(ProviderContainer& container) {
  return container.listen(syncServiceProvider, [](const auto&) {});
}

}  // namespace ombrel
