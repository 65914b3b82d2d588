#pragma once

// The price a person gave each store, followed in the index, and its writing through the operation log.

#include <qcoro/qcorotask.h>

#include <optional>
#include <string>

#include "core/container/provider_container.h"
#include "core/container/stream_notifier.h"
#include "features/stores/prices/store_price.h"
#include "features/stores/records/library_stores.h"

namespace ombrel::stores {

class StorePriceNotifier : public StreamNotifier<std::optional<StorePrice>> {
 public:
  explicit StorePriceNotifier(std::string storeId) : storeId_(std::move(storeId)) {}

 protected:
  StreamHandle open(Ref& ref, StreamSink<std::optional<StorePrice>> sink) override;
  bool sameValue(const std::optional<StorePrice>& a, const std::optional<StorePrice>& b) const override {
    return a == b;
  }

 private:
  std::string storeId_;
};

extern const NotifierProviderFamily<StorePriceNotifier, std::string> storePriceProvider;

// Writes the price, or clears it with none; completes once the operation is stored.
QCoro::Task<> setStorePrice(ProviderContainer& container, std::string storeId,
                            std::optional<StorePrice> price);

// The preset of an S3 store by the host of its endpoint; none for the other kinds.
const PricePreset* pricePresetOf(const StoreEntry& entry, const nlohmann::ordered_json* homeConfig = nullptr);

}  // namespace ombrel::stores
