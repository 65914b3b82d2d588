#include "features/sync/service/sync_wiring.h"

#include "features/sync/service/sync_service_providers.h"

namespace ombrel {

Subscription keepSyncService(ProviderContainer& container) {
  return container.listen(syncServiceProvider, [](const auto&) {});
}

}  // namespace ombrel
