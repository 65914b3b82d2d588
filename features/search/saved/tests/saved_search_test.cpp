// Saved searches on real encrypted indexes: sealed through the op writer, listed by another device of
// the library after a sync round, renamed and deleted by id.

#include "features/search/saved/saved_search.h"

#include <gtest/gtest.h>

#include "core_base/src/base64.h"
#include "core_crypto/src/library_keys.h"
#include "core_storage/src/memory/memory_object_store.h"
#include "core_sync/src/oplog/op_batch.h"
#include "core_sync/src/oplog/sodium_sync_crypto.h"
#include "core_sync/src/replicator/replicator.h"
#include "core_sync/src/sync_engine/sync_engine.h"
#include "core_sync/tests/engine_test_support.h"
#include "core_sync/tests/query_fixtures.h"

namespace ombrel::saved_search_test {

using sync::db::DbContext;
using sync::db::DbValue;

// What the devices of one test have in common: the keys, the bucket, the secrets and the time.
// Devices keep pointers and references into it, so it has to be declared before them and outlive
// them.
struct Library {
  crypto::LibraryKeys keys{"lib", crypto::GuardedKey::random(), crypto::GuardedKey::random(), Bytes(32, 1),
                           crypto::GuardedKey::random()};
  storage::MemoryObjectStore home;
  sync::fakes::MemorySecrets secrets;
  // Read through a lambda at each use, so raising it moves the time of all devices on this library
  // at once.
  int64_t now = 1'800'000'000'000;
};

// One device with its own index and op writer. Members are built in the order they are declared at
// the bottom, not in the order of this list: the index and crypto come before the replicator, and
// the engine after all the parts it points to. Reordering the fields would hand out objects that
// are not built yet.
struct Device {
  Device(Library& library, std::string deviceId)
      : id(std::move(deviceId)),
        crypto(std::make_shared<sync::SodiumSyncCrypto>(library.keys)),
        replicator(*index, *crypto),
        clock(id, [&library] { return library.now; }),
        writer(std::make_shared<sync::OpWriter>(*index, replicator, clock, id)),
        signing(id, library.secrets, true),
        engine(partsFor(library)),
        actions(crypto, [w = writer] { return w; }) {}

  // Runs while the engine member is being built, so it may use only members declared above the
  // engine. The parts point into this device, which therefore must stay where it was built.
  sync::SyncEngineParts partsFor(Library& library) {
    sync::SyncEngineParts parts;
    parts.db = &*index;
    parts.store = &library.home;
    parts.crypto = crypto.get();
    parts.deviceId = id;
    parts.libraryId = "lib";
    parts.clock = &clock;
    parts.replicator = &replicator;
    parts.signing = &signing;
    parts.nowMs = [&library] { return library.now; };
    parts.steps = sync::SyncEngine::wiredSteps();
    return parts;
  }
  // Pulls first, then pushes. A failed assertion leaves only this function: the push is skipped
  // and the test is marked failed, but its body goes on.
  void round() {
    ASSERT_TRUE(engine.pull().ok());
    ASSERT_TRUE(engine.push().ok());
  }
  // Only the rows are read inside the index call; opening and parsing them happens afterwards,
  // outside it.
  std::vector<SavedSearch> list() {
    auto rows = index->call([](DbContext& context) { return savedSearchRows(context); });
    return savedSearchesFrom(*crypto, rows);
  }
  int64_t outboxSize() {
    return index->call([](DbContext& context) {
      return std::get<int64_t>(context.select("SELECT COUNT(*) FROM outbox").front().at(0));
    });
  }
  // Writes the row directly, past the op writer, so a test can store malformed values and no op is
  // queued for them.
  void putSetting(const std::string& key, const std::string& value) {
    index.exec("INSERT OR REPLACE INTO library_settings (key, value, hlc) VALUES (?, ?, '0')",
               {DbValue(key), DbValue(value)});
  }
  // The label made from the id is bound into the seal: the text opens again only when it is stored
  // under the same id.
  std::string sealedText(const std::string& id, const std::string& text) {
    return base64Encode(crypto->sealMessage(Bytes(text.begin(), text.end()), savedSearchLabel(id)));
  }

  std::string id;
  sync::db::fixtures::TestIndex index;
  std::shared_ptr<sync::SodiumSyncCrypto> crypto;
  sync::IndexReplicator replicator;
  sync::HlcClock clock;
  std::shared_ptr<sync::OpWriter> writer;
  sync::SodiumSyncSigning signing;
  sync::SyncEngine engine;
  SavedSearchActions actions;
};

// The spaces around the text matter: they have to survive saving, and the same filters with
// "beach" must not match.
const SearchFilters kBeach{.text = " beach ", .startMs = 10, .favoritesOnly = true, .minRating = 3};

// Compares the serialized text, so the order of the keys is checked as well. Unset optional
// filters appear as null and unset flags as false.
TEST(SavedSearchRecord, HoldsTheElevenKeysInOrderWithNulls) {
  const Json record = savedSearchRecord("Beach", kBeach);
  EXPECT_EQ(compactJson(record),
            R"({"v":1,"name":"Beach","text":" beach ","startMs":10,"endMs":null,"cameraMake":null,)"
            R"("cameraModel":null,"kind":null,"favoritesOnly":true,"hasLocation":false,"minRating":3})");
}

TEST(SavedSearches, ASavedSearchIsListedOnTheOtherDeviceAfterARound) {
  Library library;
  Device a(library, "devA");
  Device b(library, "devB");
  const std::string id = a.actions.save("Beach", kBeach);
  a.actions.save("beach", SearchFilters{.text = "sea"});  // same name, its own id
  a.actions.save("Alps", SearchFilters{.hasLocation = true});

  // Device a goes first: its push puts the ops into the shared bucket, where the pull of device b
  // finds them.
  a.round();
  b.round();
  const auto listed = b.list();
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].name, "Alps");
  // Looked up by filters, because two of the entries have names that differ only in case.
  const auto* beach = savedSearchWithFilters(listed, kBeach);
  ASSERT_NE(beach, nullptr);
  EXPECT_EQ(beach->id, id);
  EXPECT_EQ(beach->filters, kBeach);
  EXPECT_EQ(beach->record, savedSearchRecord("Beach", kBeach));
  EXPECT_EQ(savedSearchWithFilters(listed, kBeach.copyWith({.text = "beach"})), nullptr);  // text exact
}

// The clock stands still here, so each later write has to win over the one before it without any
// help from the time.
TEST(SavedSearches, DeleteThenStoreTheRecordAgainKeepsIdAndRecord) {
  Library library;
  Device a(library, "devA");
  a.actions.save("Beach", kBeach);
  // A copy, since the list it comes from is a temporary. It also serves as the undo record after
  // the row was deleted.
  const SavedSearch saved = a.list().at(0);

  a.actions.remove(saved);
  EXPECT_TRUE(a.list().empty());
  a.actions.store(saved.id, saved.record);  // undo
  ASSERT_EQ(a.list().size(), 1u);
  EXPECT_EQ(a.list()[0], saved);
  a.actions.remove(saved);  // redo
  EXPECT_TRUE(a.list().empty());
}

// The record has a higher version, keys this code does not know and few of the usual ones.
// Renaming may change the name alone; the version, the nested value and the key order stay.
TEST(SavedSearches, ARecordOfALaterVersionIsListedAndRenamingKeepsItsKeys) {
  Library library;
  Device a(library, "devA");
  const std::string later = R"({"v":2,"name":"Later","text":"x","sort":"oldest","extra":{"a":[1]}})";
  a.putSetting("savedSearch/later", a.sealedText("later", later));
  const auto listed = a.list();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].filters.text, "x");

  a.actions.rename(listed[0], "Renamed");
  const auto renamed = a.list().at(0);
  EXPECT_EQ(renamed.id, "later");
  EXPECT_EQ(compactJson(renamed.record),
            R"({"v":2,"name":"Renamed","text":"x","sort":"oldest","extra":{"a":[1]}})");
}

TEST(SavedSearches, UnusableValuesAreLeftOutAndNeverRewritten) {
  Library library;
  Device a(library, "devA");
  const std::string good = R"({"v":1,"name":"ok"})";
  struct Case {
    std::string id;
    std::string value;
  };
  // The values fail at different stages: decoding, opening, UTF-8, JSON, object shape and name.
  // Those with bad content are sealed under their own id, so that they do open and fail only
  // afterwards.
  const std::vector<Case> cases = {
      {"deleted", ""},
      {"notBase64", "%%%"},
      {"wrongLabel", a.sealedText("other", good)},
      {"notSealed", base64Encode(Bytes{1, 2, 3})},
      {"notUtf8", a.sealedText("notUtf8", "{\"v\":1,\"name\":\"\xff\"}")},
      {"notJson", a.sealedText("notJson", "{oops")},
      {"notObject", a.sealedText("notObject", "[1]")},
      {"noName", a.sealedText("noName", R"({"v":1})")},
      {"emptyName", a.sealedText("emptyName", R"({"v":1,"name":""})")},
      {"numberName", a.sealedText("numberName", R"({"v":1,"name":5})")},
  };
  for (const auto& c : cases)
    a.putSetting(kSavedSearchPrefix + c.id, c.value);
  // Ids are used as stored: empty, holding a slash, or long.
  const std::string longId(5000, 'z');
  for (const std::string& id : {std::string(), std::string("a/b"), longId})
    a.putSetting(kSavedSearchPrefix + id, a.sealedText(id, good));

  const auto listed = a.list();
  // Only the three good rows remain: one bad row is dropped by itself and does not end the
  // listing.
  ASSERT_EQ(listed.size(), 3u);
  std::vector<std::string> ids;
  for (const auto& saved : listed)
    ids.push_back(saved.id);
  // All three have the same name, so the test sorts the ids instead of relying on the order among
  // equals.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"", "a/b", longId}));
  // The rows were stored without ops, so an op here could only come from the listing trying to
  // repair or delete a bad row.
  EXPECT_EQ(a.outboxSize(), 0);
}

TEST(SavedSearches, AnEmptyValueNeverListsEvenAfterAnOlderOne) {
  Library library;
  Device a(library, "devA");
  Device b(library, "devB");
  a.actions.save("Beach", kBeach);
  a.round();
  b.round();
  ASSERT_EQ(b.list().size(), 1u);
  // Gives the deletion a later time than the save, which device b already holds and has to
  // replace.
  library.now += 1000;
  a.actions.remove(a.list().at(0));
  a.round();
  b.round();
  EXPECT_TRUE(b.list().empty());
}

}  // namespace ombrel::saved_search_test
