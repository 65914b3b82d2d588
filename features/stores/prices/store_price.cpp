/*
 * Finds the list price for an S3 endpoint, turns a person's own price into a sealed setting value
 * and back, and builds the texts that show either. A StorePrice goes through toJson and
 * sealStorePrice into base64 text, and readStorePrice takes the reverse way, so both need the same
 * store id for the context to match. Typed text goes through parsePrice instead, which yields only
 * an amount and a currency. The price and money texts share formatNumber. Presets are constants,
 * so a returned pointer stays valid and is not owned by the caller; null means no preset, which
 * the text functions accept.
 */
#include "features/stores/prices/store_price.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>

#include "core_base/src/base64.h"
#include "core_base/src/decimal_text.h"
#include "core_crypto/src/crypto_failure.h"

namespace ombrel::stores {

namespace {

using Json = nlohmann::ordered_json;

// The order is part of the lookup: pricePresetForEndpoint uses an index into kDomains as an index
// here and takes the last row as number 4. A row added or moved has to be matched in both places.
constexpr std::array<PricePreset, 5> kPresets{{
    {"Hetzner", "EUR", 6.49, 1, 0, false, 0, "October 2026",
     "https://www.hetzner.com/storage/object-storage/"},
    {"Backblaze", "USD", 6.95, 0, 10, false, 0, "October 2026",
     "https://www.backblaze.com/cloud-storage/pricing"},
    {"Wasabi", "USD", 7.99, 1, 0, false, 90, "October 2026", "https://wasabi.com/pricing"},
    {"Cloudflare", "USD", 15.0, 0, 10, false, 0, "October 2026",
     "https://developers.cloudflare.com/r2/pricing/"},
    {"IDrive", "USD", 6.0, 1, 0, true, 0, "October 2026", "https://www.idrive.com/s3-storage-e2/pricing"},
}};
// The S3 domains of the first four presets, in their order; IDrive's hosts carry its label.
constexpr std::array<const char*, 4> kDomains{"your-objectstorage.com", "backblazeb2.com", "wasabisys.com",
                                              "r2.cloudflarestorage.com"};
constexpr const char* kIDriveLabel = "idrivee2";

std::string hostOf(std::string address) {
  std::transform(address.begin(), address.end(), address.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (auto scheme = address.find("://"); scheme != std::string::npos) address = address.substr(scheme + 3);
  // The path goes before the user part is looked for, so that an "@" inside a path or query cannot
  // be taken for the end of the user name.
  address = address.substr(0, address.find_first_of("/?#"));
  if (auto at = address.rfind('@'); at != std::string::npos) address = address.substr(at + 1);
  // A bracketed IPv6 host contains colons, so it must return before the port is cut at the first
  // one. Without a closing bracket, npos + 1 wraps to 0 and the host comes out empty.
  if (!address.empty() && address.front() == '[') return address.substr(0, address.find(']') + 1);
  address = address.substr(0, address.find(':'));
  // A fully qualified name may end in a dot, which would defeat the suffix comparison. The dot
  // stands before the port, hence this comes last.
  while (!address.empty() && address.back() == '.')
    address.pop_back();
  return address;
}

bool endsWith(const std::string& text, const std::string& tail) {
  // The size test comes first because the unsigned subtraction would wrap around for a text
  // shorter than the tail.
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The amount with exactly `decimals` decimals (or at most, with `trim`), thousands grouped when asked.
std::string formatNumber(double amount, int decimals, bool trim, bool grouped) {
  // Infinity and NaN have no digits to group or trim, so they are written as zero.
  if (!std::isfinite(amount)) amount = 0;
  std::string text = fixedDecimals(amount, decimals);
  std::string sign;
  if (!text.empty() && text.front() == '-') {
    sign = "-";
    text.erase(0, 1);
  }
  std::string whole = text, fraction;
  if (auto point = text.find('.'); point != std::string::npos) {
    whole = text.substr(0, point);
    fraction = text.substr(point + 1);
  }
  if (trim)
    while (!fraction.empty() && fraction.back() == '0')
      fraction.pop_back();
  // Works from the right, so that each comma leaves the positions still to come unchanged:
  // "1234567" becomes "1234,567", then "1,234,567". The sign is already off, or "-123" would gain
  // a comma after it.
  if (grouped)
    for (int at = static_cast<int>(whole.size()) - 3; at > 0; at -= 3)
      whole.insert(static_cast<size_t>(at), ",");
  // A small negative amount can round to zero; this keeps "-0.00" from being shown.
  if (sign == "-" && whole == "0" && fraction.find_first_not_of('0') == std::string::npos) sign.clear();
  return sign + whole + (fraction.empty() ? "" : "." + fraction);
}

std::string currencyOf(const icu::UnicodeString& group) {
  if (group == icu::UnicodeString(u"\u20AC")) return "EUR";
  if (group == icu::UnicodeString(u"$")) return "USD";
  if (group == icu::UnicodeString(u"\u00A3")) return "GBP";
  icu::UnicodeString upper(group);
  upper.toUpper();
  std::string out;
  upper.toUTF8String(out);
  return out;
}

}  // namespace

// The domain has to be the whole host or follow a dot, so "s3.wasabisys.com" matches and
// "notwasabisys.com" does not.
const PricePreset* pricePresetForEndpoint(const std::string& endpoint) {
  const auto host = hostOf(endpoint);
  if (host.empty()) return nullptr;
  for (size_t i = 0; i < kDomains.size(); ++i) {
    const std::string domain = kDomains[i];
    if (host == domain || endsWith(host, "." + domain)) return &kPresets[i];
  }
  if (host.find(kIDriveLabel) != std::string::npos) return &kPresets[4];
  return nullptr;
}

// Starts from the object the price was read from, so unknown keys survive a rewrite. The members
// are assigned last and win over the old values in `extra`; a key already there keeps its place.
Json StorePrice::toJson() const {
  Json json = extra.is_object() ? extra : Json::object();
  json["v"] = 1;
  json["perTb"] = perTb;
  json["currency"] = currency;
  return json;
}

std::optional<StorePrice> StorePrice::fromJson(const Json& json) {
  if (!json.is_object()) return std::nullopt;
  auto v = json.find("v");
  // Only an integer 1 passes: a 1.0 is a floating-point number to the JSON library and is refused,
  // as is another version.
  if (v == json.end() || !v->is_number_integer() || v->get<int64_t>() != 1) return std::nullopt;
  auto perTb = json.find("perTb");
  if (perTb == json.end() || !perTb->is_number()) return std::nullopt;
  const double amount = perTb->get<double>();
  if (!std::isfinite(amount) || amount < 0) return std::nullopt;
  auto currency = json.find("currency");
  if (currency == json.end() || !currency->is_string() || currency->get<std::string>().empty())
    return std::nullopt;
  // The whole object is kept, the three known keys included, for toJson to write over later.
  return StorePrice{amount, currency->get<std::string>(), json};
}

std::string storePriceKey(const std::string& storeId) {
  return kStorePricePrefix + storeId;
}
// Contains the store's id, which ties a sealed value to that store: opening it under another id
// uses a different context and fails.
std::string storePriceContext(const std::string& storeId) {
  return "library_settings/" + storePriceKey(storeId);
}

std::optional<StorePrice> readStorePrice(const sync::SyncCrypto& crypto, const std::string& storeId,
                                         const std::string& value) {
  if (value.empty()) return std::nullopt;
  auto sealed = base64Decode(value);
  if (!sealed) return std::nullopt;
  // A value that does not open and one that opens but is not JSON both count as no price, so the
  // caller cannot tell them from an unset one.
  try {
    const Bytes plain = crypto.openMessage(*sealed, storePriceContext(storeId));
    return StorePrice::fromJson(Json::parse(plain.begin(), plain.end()));
  } catch (const crypto::CryptoFailure&) {
    return std::nullopt;
  } catch (const Json::exception&) {
    return std::nullopt;
  }
}

std::string sealStorePrice(const sync::SyncCrypto& crypto, const std::string& storeId,
                           const StorePrice& price) {
  const std::string text = price.toJson().dump();
  const Bytes plain(text.begin(), text.end());
  return base64Encode(crypto.sealMessage(plain, storePriceContext(storeId)));
}

// The pattern covers the whole text: one to six digits, one optional decimal mark, and three
// letters or a symbol on either side. "1,234.5" fails because it has two marks, and any three
// letters pass as a currency.
std::optional<TypedPrice> parsePrice(const std::string& text, const std::string& defaultCurrency) {
  static const icu::UnicodeString pattern(
      u"^\\s*([A-Za-z]{3}|[\u20AC$\u00A3])?\\s*([0-9]{1,6}(?:[.,][0-9]{1,4})?)\\s*([A-Za-z]{3}|[\u20AC$"
      u"\u00A3])?\\s*$");
  UErrorCode status = U_ZERO_ERROR;
  const auto input = icu::UnicodeString::fromUTF8(text);
  // The matcher refers to `input` without copying it, so `input` has to be a named variable that
  // outlives it.
  icu::RegexMatcher matcher(pattern, input, 0, status);
  if (U_FAILURE(status) || !matcher.matches(status) || U_FAILURE(status)) return std::nullopt;
  // An optional group that took no part in the match starts at -1. The pattern alone would allow a
  // currency on both sides, as in "$5 USD"; that is refused here.
  const bool before = matcher.start(1, status) >= 0;
  const bool after = matcher.start(3, status) >= 0;
  if (U_FAILURE(status) || (before && after)) return std::nullopt;
  std::string number;
  matcher.group(2, status).toUTF8String(number);
  if (U_FAILURE(status)) return std::nullopt;
  std::replace(number.begin(), number.end(), ',', '.');
  const double amount = readDecimal(number).value_or(0);
  std::string currency = defaultCurrency;
  if (before || after) {
    const auto group = matcher.group(before ? 1 : 3, status);
    if (U_FAILURE(status)) return std::nullopt;
    currency = currencyOf(group);
  }
  return TypedPrice{amount, currency};
}

std::string formatPriceAmount(double amount) {
  return formatNumber(amount, 2, true, true);
}

std::string priceText(const std::string& currency, double amount, bool started) {
  return formatPriceAmount(amount) + " " + currency + " per " + (started ? "started " : "") + "TB";
}

// Keeps both decimals, unlike formatPriceAmount: 1234.5 gives "1,234.50 EUR" here and "1,234.5"
// there.
std::string formatMoney(const std::string& currency, double amount) {
  return formatNumber(amount, 2, false, true) + " " + currency;
}

// Grouping would change the value, not just its look: parsePrice would read "1,234" as 1.234.
std::string priceEditText(const StorePrice& price) {
  // As many decimals as the field reads back, so that saving it unchanged keeps the price.
  return formatNumber(price.perTb, 4, true, false) + " " + price.currency;
}

std::string priceDefaultCurrency(const std::optional<StorePrice>& price, const PricePreset* preset) {
  if (price) return price->currency;
  if (preset) return preset->currency;
  return "EUR";
}

std::string priceResetLabel(const PricePreset* preset) {
  return preset ? std::string("Use ") + preset->provider + "'s" : "Remove";
}

std::string priceDialogText(const PricePreset* preset) {
  if (!preset)
    return "What the provider charges for 1 TB stored for a month. Every device of the library uses it.";
  const std::string name = preset->provider;
  std::string text = "In place of " + name + "'s " + priceText(preset->currency, preset->perTb) +
                     ", for every device of the library.";
  // With both a minimum and a free part the sentence names no figures; with one of them it gives
  // the amount, in TB for the minimum and in GB for the free part.
  if (preset->minimumTb > 0 && preset->freeGb > 0)
    text += " " + name + "'s minimum and free part still count.";
  else if (preset->minimumTb > 0)
    text += " " + name + "'s minimum of " + formatPriceAmount(preset->minimumTb) + " TB still counts.";
  else if (preset->freeGb > 0)
    text += " " + name + "'s free " + formatPriceAmount(preset->freeGb) + " GB still count.";
  return text;
}

std::string priceFieldError(const std::string& text, const std::string& defaultCurrency) {
  // An empty field is not an error, although parsePrice finds no price in it. The empty result
  // means there is nothing to report.
  if (text.empty() || parsePrice(text, defaultCurrency)) return "";
  return "A number, and a currency if it is not " + defaultCurrency;
}

// A saved price comes before the preset, and a saved price of 0 still counts as set, because the
// optional is tested and not the amount. With both, the preset moves to the explanation.
PriceRowTexts priceRowTexts(const std::optional<StorePrice>& price, const PricePreset* preset) {
  if (price) {
    const auto value = priceText(price->currency, price->perTb);
    if (!preset) return {value, "Set by you, for every device"};
    return {value, std::string("Set by you. ") + preset->provider + "'s was " +
                       priceText(preset->currency, preset->perTb, preset->perStartedTb) + " in " +
                       preset->asOf};
  }
  if (!preset)
    return {"Not set", "What the provider charges per TB a month, to see what the library costs here"};
  std::string explanation =
      std::string(preset->provider) + "'s list price in " + preset->asOf + ", before tax";
  if (preset->minimumDays >= 1) {
    const auto days = std::to_string(preset->minimumDays);
    explanation += ". A file deleted within " + days + " days is billed until day " + days;
  }
  return {priceText(preset->currency, preset->perTb, preset->perStartedTb), explanation};
}

}  // namespace ombrel::stores
