/*
 * Checks the price code without a container or an index: reading typed prices, writing amounts and
 * texts, matching endpoints, and the JSON and sealed forms. Most cases sit in tables whose failure
 * message prints the input. The locale cases and the edit-text case send values through both
 * parsing and formatting, so a change to one side that the other does not follow shows up here.
 * The sealing cases use real library keys made for the test.
 */
#include "features/stores/prices/store_price.h"

#include <gtest/gtest.h>

#include "core_base/src/base64.h"
#include "core_crypto/src/library_keys.h"
#include "core_sync/src/oplog/sodium_sync_crypto.h"
#include "testing/src/scoped_locale.h"

namespace ombrel::stores::price_test {

using Json = nlohmann::ordered_json;

// The limits are tried from both sides: 999999.9999 uses all six digits and four decimals, while a
// seventh digit or a fifth decimal is refused. The symbols are written as UTF-8 bytes in a literal
// of their own, because a hex escape goes on through following hex digits and would swallow the
// "4" of "4.5".
TEST(ParsePrice, TypedTexts) {
  struct Case {
    const char* text;
    std::optional<TypedPrice> price;
  } cases[] = {
      {"7,5", TypedPrice{7.5, "EUR"}},
      {"$ 9", TypedPrice{9, "USD"}},
      {"12.99 chf", TypedPrice{12.99, "CHF"}},
      {"  \xE2\x82\xAC"
       "4.5 ",
       TypedPrice{4.5, "EUR"}},
      {"\xC2\xA3"
       "3",
       TypedPrice{3, "GBP"}},
      {"0", TypedPrice{0, "EUR"}},
      {"999999.9999 usd", TypedPrice{999999.9999, "USD"}},
      {"\xE2\x82\xAC"
       "5 EUR",
       std::nullopt},             // a currency on both sides
      {"1234567", std::nullopt},  // seven digits
      {"1.23456", std::nullopt},  // five decimals
      {"1,234.5", std::nullopt},
      {"", std::nullopt},
      {"-3", std::nullopt},
      {"5 EURO", std::nullopt},
      {"1e3", std::nullopt},
      {"\xFF\xFE", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parsePrice(c.text, "EUR"), c.price) << c.text;
}

TEST(PriceTexts, GroupedDisplayAndUngroupedEditText) {
  EXPECT_EQ(formatPriceAmount(1234.5), "1,234.5");
  EXPECT_EQ(formatPriceAmount(6.49), "6.49");
  EXPECT_EQ(formatPriceAmount(15), "15");
  EXPECT_EQ(formatPriceAmount(0.005), "0.01");
  EXPECT_EQ(priceText("USD", 6, true), "6 USD per started TB");
  EXPECT_EQ(formatMoney("EUR", 1234.5), "1,234.50 EUR");
  EXPECT_EQ(formatMoney("EUR", 0), "0.00 EUR");
  // Prices from other devices may be huge: written out, never overflowed.
  EXPECT_EQ(formatPriceAmount(1e20), "100,000,000,000,000,000,000");
  // The sum follows the text: three letters and a space for the currency, 301 digits for 1e300,
  // 100 commas between their groups of three, and ".00".
  EXPECT_EQ(formatMoney("USD", 1e300).size(), std::string("USD").size() + 1 + 301 + 100 + 3);
  EXPECT_EQ(priceEditText({1234.5, "EUR", Json::object()}), "1234.5 EUR");
  EXPECT_EQ(priceEditText({7.1234, "CHF", Json::object()}), "7.1234 CHF");
}

// Typed prices are read, and amounts written, the same where the process locale writes a decimal comma.
TEST(PriceTexts, UnderAGermanLocale) {
  // Each row is typed, shown as a price and shown as money. "0,005" is read as 0.005 and then
  // displayed as "0.01", since the display has two decimals where the input may have four.
  struct Case {
    const char* typed;
    double amount;
    const char* shown;
    const char* money;
  };
  const Case cases[] = {
      {"7,5", 7.5, "7.5", "7.50 EUR"},
      {"12.99", 12.99, "12.99", "12.99 EUR"},
      {"1234.5", 1234.5, "1,234.5", "1,234.50 EUR"},
      {"0,005", 0.005, "0.01", "0.01 EUR"},
  };
  ::ombrel::testing::ScopedGermanLocale german;
  // Without the locale the checks would run under the default one and prove nothing about the
  // decimal comma, so the test stops here.
  ASSERT_TRUE(german.active()) << "the de_DE.UTF-8 locale is missing (locales-all)";
  for (const auto& c : cases) {
    EXPECT_EQ(parsePrice(c.typed, "EUR"), (TypedPrice{c.amount, "EUR"})) << c.typed;
    EXPECT_EQ(formatPriceAmount(c.amount), c.shown) << c.typed;
    EXPECT_EQ(formatMoney("EUR", c.amount), c.money) << c.typed;
  }
  EXPECT_EQ(priceEditText({7.1234, "CHF", Json::object()}), "7.1234 CHF");
}

// The values are picked for what could get lost on the way: 1234.5 would gain a comma if grouped,
// 12.3456 needs all four decimals, and 0 has to come back as a price and not as an empty field.
// For 1234.5 the field holds "1234.5 EUR", which parses to 1234.5 again.
TEST(PriceTexts, AnUnchangedSaveKeepsTheSavedPrice) {
  for (double saved : {1234.5, 999999.99, 0.0, 6.49, 12.3456}) {
    const StorePrice price{saved, "EUR", Json::object()};
    const auto again = parsePrice(priceEditText(price), priceDefaultCurrency(price, nullptr));
    ASSERT_TRUE(again) << saved;
    EXPECT_DOUBLE_EQ(again->amount, saved);
    EXPECT_EQ(again->currency, "EUR");
  }
}

TEST(PriceTexts, DialogAndRow) {
  // The five endpoints differ in form as well as in provider: with and without a scheme, with a
  // trailing slash, and with a port. The last one matches by its label, since its domain has a
  // number after it.
  const auto* hetzner = pricePresetForEndpoint("https://fsn1.your-objectstorage.com");
  const auto* wasabi = pricePresetForEndpoint("s3.eu-central-1.wasabisys.com");
  const auto* backblaze = pricePresetForEndpoint("https://s3.us-west-004.backblazeb2.com/");
  const auto* cloudflare = pricePresetForEndpoint("https://abc.r2.cloudflarestorage.com");
  const auto* idrive = pricePresetForEndpoint("https://x7y1.ldn.idrivee2-12.com:443");
  ASSERT_TRUE(hetzner && wasabi && backblaze && cloudflare && idrive);
  EXPECT_STREQ(hetzner->provider, "Hetzner");
  EXPECT_STREQ(idrive->provider, "IDrive");
  EXPECT_EQ(pricePresetForEndpoint("https://s3.amazonaws.com"), nullptr);
  // The host ends in a known domain's letters but has no dot before them. In the next case the
  // known domain stands at the front, where it does not count either.
  EXPECT_EQ(pricePresetForEndpoint("https://notwasabisys.com"), nullptr);
  EXPECT_EQ(pricePresetForEndpoint("https://your-objectstorage.com.evil.example"), nullptr);
  EXPECT_EQ(pricePresetForEndpoint(""), nullptr);

  EXPECT_EQ(
      priceDialogText(hetzner),
      "In place of Hetzner's 6.49 EUR per TB, for every device of the library. Hetzner's minimum of 1 TB "
      "still counts.");
  EXPECT_EQ(
      priceDialogText(backblaze),
      "In place of Backblaze's 6.95 USD per TB, for every device of the library. Backblaze's free 10 GB "
      "still count.");
  EXPECT_EQ(priceDialogText(nullptr),
            "What the provider charges for 1 TB stored for a month. Every device of the library uses it.");
  EXPECT_EQ(priceFieldError("", "EUR"), "");
  EXPECT_EQ(priceFieldError("7,5", "EUR"), "");
  EXPECT_EQ(priceFieldError("seven", "USD"), "A number, and a currency if it is not USD");
  EXPECT_EQ(priceResetLabel(wasabi), "Use Wasabi's");
  EXPECT_EQ(priceResetLabel(nullptr), "Remove");

  // A price of 0 is a price: the row has to show it and not fall back to "Not set" or to the
  // preset.
  const StorePrice own{0, "EUR", Json::object()};
  EXPECT_EQ(priceRowTexts(own, nullptr).value, "0 EUR per TB");
  EXPECT_EQ(priceRowTexts(own, nullptr).explanation, "Set by you, for every device");
  EXPECT_EQ(priceRowTexts(own, hetzner).explanation,
            "Set by you. Hetzner's was 6.49 EUR per TB in October 2026");
  EXPECT_EQ(priceRowTexts(std::nullopt, nullptr).value, "Not set");
  EXPECT_EQ(priceRowTexts(std::nullopt, wasabi).value, "7.99 USD per TB");
  // The sentence about early deletion appears because this preset has a minimum of 90 days; the
  // number is used twice in it.
  EXPECT_EQ(priceRowTexts(std::nullopt, wasabi).explanation,
            "Wasabi's list price in October 2026, before tax. A file deleted within 90 days is billed until "
            "day 90");
  EXPECT_EQ(priceRowTexts(std::nullopt, idrive).value, "6 USD per started TB");
}

TEST(StoredPrice, JsonShapes) {
  // Each refused row breaks one rule of fromJson, such as a version of 2, a version written as
  // 1.0, a negative or quoted amount, or an empty currency. The last row is huge but finite, so it
  // is accepted.
  struct Case {
    const char* json;
    bool price;
  } cases[] = {
      {R"({"v":1,"perTb":6.5,"currency":"EUR"})", true},
      {R"({"v":1,"perTb":0,"currency":"EUR"})", true},
      {R"({"v":2,"perTb":6.5,"currency":"EUR"})", false},
      {R"({"v":1.0,"perTb":6.5,"currency":"EUR"})", false},
      {R"({"v":1,"perTb":-1,"currency":"EUR"})", false},
      {R"({"v":1,"currency":"EUR"})", false},
      {R"({"v":1,"perTb":"6","currency":"EUR"})", false},
      {R"({"v":1,"perTb":6})", false},
      {R"({"v":1,"perTb":6,"currency":""})", false},
      {R"([1,2])", false},
      {R"({"v":1,"perTb":1e308,"currency":"EUR"})", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(StorePrice::fromJson(Json::parse(c.json)).has_value(), c.price) << c.json;
  // Keys this version does not know keep their places; the three it writes follow.
  auto read = StorePrice::fromJson(Json::parse(R"({"note":"x","currency":"CHF","v":1,"perTb":3})"));
  ASSERT_TRUE(read);
  // Only the member changes, while `extra` still holds 3. The output has to show 4.5 in the old
  // key order, which proves that toJson overwrites in place.
  read->perTb = 4.5;
  EXPECT_EQ(read->toJson().dump(), R"({"note":"x","currency":"CHF","v":1,"perTb":4.5})");
  EXPECT_EQ((StorePrice{2, "EUR", Json::object()}).toJson().dump(),
            R"({"v":1,"perTb":2.0,"currency":"EUR"})");
}

// Each refusal stops at a different step of readStorePrice: the empty text at once, bad base64 at
// decoding, another store's value at opening, and sealed text that is not JSON at parsing.
TEST(StoredPrice, SealedForItsStoreOnly) {
  crypto::LibraryKeys keys("lib", crypto::GuardedKey::random(), crypto::GuardedKey::random(), Bytes(32, 1),
                           crypto::GuardedKey::random());
  sync::SodiumSyncCrypto crypto(keys);
  const StorePrice price{6.49, "EUR", Json::object()};
  const auto sealed = sealStorePrice(crypto, "a", price);
  auto read = readStorePrice(crypto, "a", sealed);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->perTb, 6.49);
  EXPECT_EQ(read->currency, "EUR");
  // A value copied to another store's key does not open there.
  EXPECT_FALSE(readStorePrice(crypto, "b", sealed));
  EXPECT_FALSE(readStorePrice(crypto, "a", ""));
  EXPECT_FALSE(readStorePrice(crypto, "a", "not base64!"));
  // This is valid base64 for three bytes, so it gets past the decoder and has to be turned down by
  // the opening step.
  EXPECT_FALSE(readStorePrice(crypto, "a", "AAAA"));
  // Sealed with the right keys and context, so it opens without trouble, and only the JSON parser
  // can refuse it.
  const std::string notJson = "{v:1";
  EXPECT_FALSE(readStorePrice(
      crypto, "a",
      base64Encode(crypto.sealMessage(Bytes(notJson.begin(), notJson.end()), storePriceContext("a")))));
}

}  // namespace ombrel::stores::price_test
