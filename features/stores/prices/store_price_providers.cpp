/*
 * Follows one store's saved price in the local index, writes it as a library setting, and picks
 * the preset for a store entry. A write goes through the op writer; the notifier's query on
 * library_settings reads the value back and opens it with the same crypto. The store id is both
 * the provider family's argument and the source of the setting's key, so reader and writer meet on
 * it.
 */
#include "features/stores/prices/store_price_providers.h"

#include <memory>
#include <utility>

#include "core/async/worker.h"
#include "core/providers/core_providers.h"
#include "core/session/library_wiring.h"
#include "core/throttled_query/throttled_query.h"

namespace ombrel::stores {

StreamHandle StorePriceNotifier::open(Ref& ref, StreamSink<std::optional<StorePrice>> sink) {
  auto db = ref.watch(databaseProvider);
  std::shared_ptr<const sync::SyncCrypto> crypto = ref.watch(syncCryptoProvider);
  // The query keeps its own crypto pointer and a copy of the id, so it does not depend on the
  // notifier's members.
  auto query = std::make_shared<ThrottledQuery>(throttledQuery<std::optional<StorePrice>>(
      *db, sync::db::TableSet{"library_settings"},
      [crypto, id = storeId_](sync::db::DbContext& context) -> std::optional<StorePrice> {
        auto rows = context.select("SELECT value FROM library_settings WHERE key = ?",
                                   {sync::db::DbValue(storePriceKey(id))});
        if (rows.empty()) return std::nullopt;
        return readStorePrice(*crypto, id, sync::db::convertText(rows.front().at(0)));
      },
      sink.onValue, sink.onError));
  // The index stays open for as long as the query runs on it.
  return std::make_shared<std::pair<std::shared_ptr<sync::db::LibraryDb>, std::shared_ptr<ThrottledQuery>>>(
      db, query);
}

const NotifierProviderFamily<StorePriceNotifier, std::string> storePriceProvider(
    "storePriceProvider", [](const std::string& id) { return std::make_unique<StorePriceNotifier>(id); });

// The id and the price are taken by value because the coroutine outlives the call's arguments when
// it suspends. The container is a reference, and is used only before the first suspension.
QCoro::Task<> setStorePrice(ProviderContainer& container, std::string storeId,
                            std::optional<StorePrice> price) {
  std::shared_ptr<const sync::SyncCrypto> crypto = container.read(syncCryptoProvider);
  auto writer = co_await container.future(opWriterProvider);
  if (!writer) throw std::logic_error("no op writer for the store prices");
  co_await onWorker([crypto, writer, storeId, price] {
    // Clearing stores an empty text instead of removing the row; readStorePrice reads that as
    // none.
    writer->setLibrarySetting(storePriceKey(storeId), price ? sealStorePrice(*crypto, storeId, *price) : "");
  });
}

const PricePreset* pricePresetOf(const StoreEntry& entry, const nlohmann::ordered_json* homeConfig) {
  if (entry.kind != storage::StoreKind::s3) return nullptr;
  // An entry's own record wins over `homeConfig`, which serves only a home entry without a record.
  // An entry with neither has no preset.
  const nlohmann::ordered_json* config = entry.record ? &entry.record->config()
                                         : entry.home ? homeConfig
                                                      : nullptr;
  if (!config || !config->is_object()) return nullptr;
  auto endpoint = config->find("endpoint");
  if (endpoint == config->end() || !endpoint->is_string()) return nullptr;
  return pricePresetForEndpoint(endpoint->get<std::string>());
}

}  // namespace ombrel::stores
