// Feeds arbitrary texts to the typed-price reader and, as opened JSON from another device, to the stored
// price reader; whatever reads must format and read back the same.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "features/stores/prices/store_price.h"

using ombrel::stores::StorePrice;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  if (auto typed = ombrel::stores::parsePrice(text, "EUR")) {
    if (!(typed->amount >= 0) || typed->amount >= 1'000'000 || typed->currency.empty()) std::abort();
    const StorePrice price{typed->amount, typed->currency, nlohmann::ordered_json::object()};
    auto again = ombrel::stores::parsePrice(ombrel::stores::priceEditText(price), "EUR");
    if (!again || std::abs(again->amount - typed->amount) > 1e-9) std::abort();
    (void)ombrel::stores::formatMoney(typed->currency, typed->amount);
  }
  auto json = nlohmann::ordered_json::parse(text, nullptr, false);
  if (json.is_discarded()) return 0;
  if (auto price = StorePrice::fromJson(json)) {
    (void)ombrel::stores::priceText(price->currency, price->perTb);
    (void)ombrel::stores::formatMoney(price->currency, price->perTb * 12);
    (void)ombrel::stores::priceEditText(*price);
    auto back = StorePrice::fromJson(price->toJson());
    if (!back || back->perTb != price->perTb || back->currency != price->currency) std::abort();
  }
  return 0;
}
