/*
 * Turns the loaded library stores into the list of mirrors, puts those mirrors behind the home as
 * read fallbacks, and decides which store may become the home. The read store watches both the
 * home and the list, so a change in either builds a new one. A fallback read is reported back to
 * the UI thread, where it is counted. homeBlocker goes through the entry's own fields first and
 * leaves what the store can do to homeSafetyProblem.
 */
#include "features/stores/mirror/mirror_stores.h"

#include <QObject>
#include <QPointer>

#include "core/log/log.h"
#include "core/providers/core_providers.h"
#include "core_storage/src/common/fallback_read_store.h"
#include "features/stores/reads/original_reads.h"
#include "features/stores/records/store_providers.h"

namespace ombrel::stores {

using storage::ObjectStore;

namespace {

const ScopedLog kMirrorReadsLog("mirror");

// The fallback store borrows its stores: this keeps them alive as long as it is used.
struct HeldFallbacks {
  std::shared_ptr<ObjectStore> home;
  std::vector<std::shared_ptr<ObjectStore>> mirrors;
  // Declared last so that it is destroyed first, while the stores it borrows are still held.
  std::unique_ptr<storage::FallbackReadStore> store;
};

}  // namespace

const Provider<std::vector<StoreEntry>> mirrorTargetsProvider("mirrorTargetsProvider", [](Ref& ref) {
  std::vector<StoreEntry> targets;
  auto stores = libraryStoresOrNull(ref);
  if (!stores) return targets;
  for (const auto* entry : stores->mirrorTargets())
    targets.push_back(*entry);
  return targets;
});

std::shared_ptr<ObjectStore> mirrorReadStoreOf(Ref& ref) {
  auto home = ref.watch(objectStoreProvider);
  auto targets = ref.watch(mirrorTargetsProvider);
  // No home gives null even when there are mirrors; no mirrors gives the home itself, unwrapped.
  if (!home || targets.empty()) return home;
  auto held = std::make_shared<HeldFallbacks>();
  held->home = home;
  std::vector<ObjectStore*> fallbacks;
  for (const auto& entry : targets) {
    held->mirrors.push_back(entry.store);
    fallbacks.push_back(entry.store.get());
  }
  // Fallback reads happen on workers; the count changes on the UI thread while this build lives.
  QObject* context = new QObject();
  ref.onDispose([context] { context->deleteLater(); });
  auto* container = &ref.container();
  auto onFallback = [guard = QPointer<QObject>(context), container] {
    QMetaObject::invokeMethod(
        guard.data(),
        [container] {
          auto& count = container->notifier(mirrorFallbackReadsProvider);
          // The count is read before it is bumped, so reads 1, 101 and 201 are logged.
          if (count.state() % 100 == 0) kMirrorReadsLog.i("a read was answered by a mirror");
          count.add();
        },
        Qt::QueuedConnection);
  };
  held->store = std::make_unique<storage::FallbackReadStore>(*home, std::move(fallbacks), onFallback);
  // Shares ownership of `held` while pointing at the store inside it, so whoever keeps the result
  // also keeps the home and the mirrors alive.
  return std::shared_ptr<ObjectStore>(held, held->store.get());
}

std::optional<std::string> homeSafetyProblem(ObjectStore& store, const std::optional<std::string>& name) {
  auto caps = storage::capabilitiesOf(store);
  // Both abilities are needed; a store with just one of them gets the sentence below.
  if (caps.create && caps.replace) return std::nullopt;
  return name.value_or("This store") +
         " cannot be the home: it does not refuse a write when another device wrote first, so two devices "
         "could "
         "overwrite each other's keys and history. It can still hold a full copy, or photos you send there.";
}

// The first rule that matches gives the answer, so a home that is also leaving reads as the home
// already. The open() check has to stay ahead of the lines that dereference the store.
std::optional<std::string> homeBlocker(const StoreEntry& entry) {
  if (entry.home) return kHomeAlready;
  if (!entry.open()) return kHomeCannotUse;
  if (entry.leaving) return kHomeBeingRemoved;
  if (entry.role != storage::StoreRole::library) return kHomeNeedsEverything;
  if (entry.kind != storage::StoreKind::webdav) return homeSafetyProblem(*entry.store, entry.name);
  // A WebDAV store is proven when it moves into the home; one whose record already says what it can do
  // is held to that.
  if (entry.record) {
    const auto& config = entry.record->config();
    // Both keys must be present, whatever their values: a record with only `ifMatch` counts as not
    // yet proven and is let through.
    if (config.is_object() && config.contains("ifNoneMatch") && config.contains("ifMatch"))
      return homeSafetyProblem(*entry.store, entry.name);
  }
  return std::nullopt;
}

}  // namespace ombrel::stores
