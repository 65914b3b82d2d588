// A store price written on one device, as that device's provider shows it and as a second device reads
// it after applying the first one's ops; and the presets of stores by kind and endpoint.

#include <gtest/gtest.h>

#include "core_base/src/json.h"
#include "core_sync/src/oplog/op.h"
#include "features/stores/prices/store_price_providers.h"
#include "features/stores/records/tests/stores_session.h"

namespace ombrel::stores::price_providers_test {
namespace {

using testing::finish;
using testing::Session;

// Returns the raw stored text, unopened. No row gives none, while a cleared price gives an empty
// string, and the last check of the round trip relies on that difference.
std::optional<std::string> settingIn(sync::db::LibraryDb& db, const std::string& key) {
  return db.call([&](sync::db::DbContext& context) -> std::optional<std::string> {
    auto rows = context.select("SELECT value FROM library_settings WHERE key = ?", {sync::db::DbValue(key)});
    if (rows.empty()) return std::nullopt;
    return sync::db::convertText(rows.front().at(0));
  });
}

// Plays the part of syncing: takes the ops the first device has queued, in the order they were
// written, and applies them to the other index in one transaction.
void applyOutboxTo(Session& from, sync::db::fixtures::TestIndex& other) {
  std::vector<sync::OpPtr> ops;
  from.index.db->call([&](sync::db::DbContext& context) {
    for (auto& row : context.select("SELECT op_json FROM outbox ORDER BY rowid"))
      ops.push_back(sync::OpCodec::decode(*parseJson(sync::db::convertText(row["op_json"]))));
  });
  // The other index gets the first session's crypto, as a second device of the same library holds
  // the same keys.
  sync::IndexReplicator replicator(*other, *from.crypto);
  other.db->call([&](sync::db::DbContext& context) {
    context.transaction([&] {
      for (const auto& op : ops)
        replicator.applyOne(context, op);
    });
  });
}

TEST(StorePriceProvider, ARoundTripSeenByASecondDevice) {
  Session session;
  std::optional<StorePrice> seen;
  bool answered = false;
  auto watching = session.container.listen(
      storePriceProvider("st-1"),
      [&](const AsyncValue<std::optional<StorePrice>>& value) {
        // Loading states are skipped, so `answered` turns true only with a real answer, and an
        // empty `seen` then means that no price is saved.
        if (value.isLoading()) return;
        answered = true;
        seen = value.value() ? *value.value() : std::nullopt;
      },
      true);
  // Waits for the first answer before anything is written; otherwise the check for an unset price
  // could run before the query has reported at all.
  ASSERT_TRUE(ombrel::testing::spinUntil([&] { return answered; }));
  EXPECT_FALSE(seen);

  // The object carries a perTb of 1 while the price says 1234.5. The JSON expected further down
  // has 1234.5 and still has the note, which shows that the member wins and the unknown key
  // survives.
  auto extra = Json::parse(R"({"note":"from a newer device","v":1,"perTb":1,"currency":"EUR"})");
  finish(setStorePrice(session.container, "st-1", StorePrice{1234.5, "EUR", extra}));
  ASSERT_TRUE(ombrel::testing::spinUntil([&] { return seen.has_value(); }));
  EXPECT_EQ(seen->perTb, 1234.5);
  EXPECT_EQ(seen->currency, "EUR");

  sync::db::fixtures::TestIndex other;
  applyOutboxTo(session, other);
  // The key is spelled out instead of built with storePriceKey, so a changed prefix, which would
  // orphan saved prices, fails here.
  auto value = settingIn(*other.db, "store.price/st-1");
  ASSERT_TRUE(value);
  auto read = readStorePrice(*session.crypto, "st-1", *value);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->perTb, 1234.5);
  EXPECT_EQ(read->toJson().dump(), R"({"note":"from a newer device","v":1,"perTb":1234.5,"currency":"EUR"})");

  // Clearing writes the empty text, which reads as no price.
  finish(setStorePrice(session.container, "st-1", std::nullopt));
  ASSERT_TRUE(ombrel::testing::spinUntil([&] { return !seen.has_value(); }));
  // The row is still there with an empty text; a missing row would give none and fail the
  // comparison.
  EXPECT_EQ(settingIn(*session.index.db, "store.price/st-1"), std::string());
}

// The same record is asked twice with only the kind changed, so the null for WebDAV comes from the
// kind and not from the endpoint. The home entry has no record and depends on the config passed
// in: with it the bare host matches, without it there is nothing to look up.
TEST(StorePriceProvider, PresetsOnlyForS3StoresAtKnownHosts) {
  StoreEntry entry;
  entry.kind = storage::StoreKind::s3;
  entry.record = storage::StoreRecord("s", "s3", "Box", "photos",
                                      Json{{"endpoint", "https://hel1.your-objectstorage.com"}}, 0);
  ASSERT_NE(pricePresetOf(entry), nullptr);
  EXPECT_STREQ(pricePresetOf(entry)->provider, "Hetzner");
  entry.kind = storage::StoreKind::webdav;
  EXPECT_EQ(pricePresetOf(entry), nullptr);
  StoreEntry home;
  home.home = true;
  home.kind = storage::StoreKind::s3;
  const Json homeConfig{{"endpoint", "s3.wasabisys.com"}};
  EXPECT_STREQ(pricePresetOf(home, &homeConfig)->provider, "Wasabi");
  EXPECT_EQ(pricePresetOf(home), nullptr);
}

}  // namespace
}  // namespace ombrel::stores::price_providers_test
