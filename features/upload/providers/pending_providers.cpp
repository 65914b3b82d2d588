/*
 * Builds the pending store, preparer and previews on the container's one database, with the
 * preparer and previews also sharing its source registry. The previews read from the store, and
 * the store passes the file ids it reports on to the function held by thumbForgetProvider. Each
 * builder registers its own teardown.
 */
#include "features/upload/providers/pending_providers.h"

#include "core/providers/core_providers.h"

namespace ombrel {

const Provider<ThumbForget> thumbForgetProvider("thumbForgetProvider",
                                                [](Ref&) { return ThumbForget([](const std::string&) {}); });

const Provider<std::shared_ptr<PendingStore>> pendingStoreProvider("pendingStoreProvider", [](Ref& ref) {
  auto forget = ref.watch(thumbForgetProvider);
  auto db = ref.watch(databaseProvider);
  // The callback keeps its own copy of the forget function, because the store holds on to it after
  // this builder has returned.
  auto store = std::make_shared<PendingStore>(db, [forget](const std::vector<std::string>& fileIds) {
    for (const auto& id : fileIds)
      forget(id);
  });
  ref.onDispose([store] { store->dispose(); });
  return store;
});

const Provider<std::shared_ptr<PendingPreparer>> pendingPreparerProvider(
    "pendingPreparerProvider", [](Ref& ref) {
      auto preparer = std::make_shared<PendingPreparer>(ref.watch(databaseProvider),
                                                        ref.watch(uploadSourceRegistryProvider));
      // The captured pointer keeps the preparer alive until teardown, even if its readers let go
      // earlier.
      ref.onDispose([preparer] { preparer->stop(std::chrono::milliseconds(0)); });
      return preparer;
    });

const Provider<std::shared_ptr<PendingPreviews>> pendingPreviewsProvider(
    "pendingPreviewsProvider", [](Ref& ref) {
      auto previews =
          std::make_shared<PendingPreviews>(ref.watch(databaseProvider), ref.watch(pendingStoreProvider),
                                            ref.watch(uploadSourceRegistryProvider));
      ref.onDispose([previews] { previews->dispose(); });
      return previews;
    });

}  // namespace ombrel
