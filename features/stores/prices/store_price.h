#pragma once

// What a store costs: the list prices of a few S3 providers, the price a person gives a store (a library
// setting every device reads), how a typed price is read, and the price and money texts. Plain C++.

#include <optional>
#include <string>

#include "core_base/src/json.h"
#include "core_sync/src/sync_crypto.h"

namespace ombrel::stores {

inline constexpr const char* kStorePricePrefix = "store.price/";

struct PricePreset {
  const char* provider;
  const char* currency;
  double perTb;
  double minimumTb;  // 0: no minimum
  double freeGb;     // 0: none free
  bool perStartedTb;
  int minimumDays;  // 0: none
  const char* asOf;
  const char* source;
};

// The preset of an S3 store at `endpoint` (an address or a bare host); none for other kinds or hosts.
const PricePreset* pricePresetForEndpoint(const std::string& endpoint);

struct StorePrice {
  double perTb = 0;
  std::string currency;
  nlohmann::ordered_json extra = nlohmann::ordered_json::object();  // the whole object it was read from

  nlohmann::ordered_json toJson() const;
  // None unless an object with "v" 1, a "perTb" that is a finite number not below 0 and a non-empty
  // "currency".
  static std::optional<StorePrice> fromJson(const nlohmann::ordered_json& json);
  bool operator==(const StorePrice&) const = default;
};

std::string storePriceKey(const std::string& storeId);
std::string storePriceContext(const std::string& storeId);
// A setting value: none for the empty text, one that does not open for this store, or is no price.
std::optional<StorePrice> readStorePrice(const sync::SyncCrypto& crypto, const std::string& storeId,
                                         const std::string& value);
std::string sealStorePrice(const sync::SyncCrypto& crypto, const std::string& storeId,
                           const StorePrice& price);

struct TypedPrice {
  double amount = 0;
  std::string currency;
  bool operator==(const TypedPrice&) const = default;
};
// "7,5", "$ 9", "12.99 chf": the amount with "," or "." before at most 4 decimals, and a currency on at
// most one side (the default without one).
std::optional<TypedPrice> parsePrice(const std::string& text, const std::string& defaultCurrency);

// "1,234.5": grouped thousands, at most two decimals.
std::string formatPriceAmount(double amount);
// "6.49 EUR per TB", "6 USD per started TB".
std::string priceText(const std::string& currency, double amount, bool started = false);
// "1,234.50 EUR".
std::string formatMoney(const std::string& currency, double amount);
// The saved price as the dialog's field starts with: "1234.5 EUR", never grouped, so that it reads back
// as the same price.
std::string priceEditText(const StorePrice& price);

// The dialog's currency when none is typed: the saved price's, the preset's, else "EUR".
std::string priceDefaultCurrency(const std::optional<StorePrice>& price, const PricePreset* preset);
// The dialog's button that drops the saved price: "Remove", or "Use Hetzner's" with a preset.
std::string priceResetLabel(const PricePreset* preset);
// The price dialog's texts.
std::string priceDialogText(const PricePreset* preset);
std::string priceFieldError(const std::string& text, const std::string& defaultCurrency);

// The store page's price row: the value and the line under it.
struct PriceRowTexts {
  std::string value;
  std::string explanation;
};
PriceRowTexts priceRowTexts(const std::optional<StorePrice>& price, const PricePreset* preset);

}  // namespace ombrel::stores
