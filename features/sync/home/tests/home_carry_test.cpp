/*
 * Checks how a moved library's new home is filled from the old one, with memory stores standing
 * for both homes and an in-memory style index of files for the device's own extras. Each test
 * seeds the two stores, runs one carry and then looks at the count it returned, at the objects in
 * the new home and, where the number of requests matters, at the calls the stores counted. Two
 * forwarding wrappers change what the carry sees: one hides the memory store's type, the other
 * adds a stray key to its listings. Calls made through a wrapper still land in the wrapped store,
 * so contents and counts are read there.
 */
#include "features/sync/home/home_carry.h"

#include <gtest/gtest.h>

#include "core_storage/src/common/store_errors.h"
#include "core_storage/src/memory/memory_object_store.h"
#include "core_sync/tests/query_fixtures.h"
#include "testing/src/forwarding_store.h"

namespace ombrel {
namespace {

using sync::db::DbValue;

Bytes bytesOf(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

std::string textAt(storage::ObjectStore& store, const std::string& key) {
  const Bytes bytes = store.get(key);
  return std::string(bytes.begin(), bytes.end());
}

// A store that hands every call on: the carry cannot tell how it lists, and asks by a HEAD each.
class Opaque final : public testing::ForwardingStore {
 public:
  using ForwardingStore::ForwardingStore;
};

// A store whose listings also name an object outside the asked prefix, as a hostile server might.
class StrayListing final : public testing::ForwardingStore {
 public:
  using ForwardingStore::ForwardingStore;
  // The stray key goes after the real ones of the page, so a carry reaches the genuine objects
  // first and has copied them by the time it meets the stray.
  storage::ListPage list(const std::string& prefix, const storage::ListOptions& options) override {
    auto page = ForwardingStore::list(prefix, options);
    page.objects.push_back(storage::ObjectInfo{"keys/bundle.v1", 3, std::nullopt, std::nullopt});
    return page;
  }
};

// Of the three keys under "ops/", one is already in the new home with other content, so two are
// copied and "new-1" stays. The carry compares keys alone, never bytes or sizes.
TEST(HomeCarry, CarriesWhatTheNewHomeLacksAndNeverOverwrites) {
  storage::MemoryObjectStore from, to;
  from.put("ops/a/1", bytesOf("old-1"));
  from.put("ops/a/2", bytesOf("old-2"));
  from.put("ops/b/1", bytesOf("old-b"));
  from.put("devices/a", bytesOf("device"));
  to.put("ops/a/1", bytesOf("new-1"));
  EXPECT_EQ(carryMissing("ops/", from, to), 2);
  EXPECT_EQ(textAt(to, "ops/a/1"), "new-1");
  EXPECT_EQ(textAt(to, "ops/a/2"), "old-2");
  EXPECT_EQ(textAt(to, "ops/b/1"), "old-b");
  EXPECT_FALSE(to.head("devices/a"));
  // Again: everything is there.
  EXPECT_EQ(carryMissing("ops/", from, to), 0);
  EXPECT_EQ(carryMissing("snapshots/", from, to), 0);
}

TEST(HomeCarry, RefusesAListingOutsideItsPrefixKeepingWhatWasCopied) {
  // Only the source is wrapped: the new home's own listing stays plain, so the failure can come
  // from nothing but the check on the source's keys.
  storage::MemoryObjectStore inner, to;
  inner.put("ml/a", bytesOf("a"));
  StrayListing from(inner);
  int copies = 0;
  auto counting = [&](storage::ObjectStore& f, storage::ObjectStore& t, const std::string& key,
                      int64_t size) {
    // Counting inside the copier shows what was handed over before the throw, since a carry that
    // fails returns no count.
    ++copies;
    copyByReading(f, t, key, size);
  };
  try {
    carryMissing("ml/", from, to, counting);
    ADD_FAILURE() << "a stray key was accepted";
  } catch (const storage::StoreException& error) {
    EXPECT_EQ(error.message(), "listing outside its prefix");
  }
  EXPECT_EQ(copies, 1);
  EXPECT_TRUE(to.head("ml/a"));
  EXPECT_FALSE(to.head("keys/bundle.v1"));
}

TEST(HomeCarry, TheLowerBoundIsADayBeforeTheMoveInFourteenDigits) {
  // 0 - 86,400,000 is negative and is raised to 0, then padded to 14 digits. The padding matters
  // because the bound is compared with the stored clock values as text, where "9" would sort after
  // "10".
  EXPECT_EQ(carrySince(0), "00000000000000");
  EXPECT_EQ(carrySince(86'399'999), "00000000000000");
  EXPECT_EQ(carrySince(86'400'001), "00000000000001");
  // 1,700,086,400,000 - 86,400,000 = 1,700,000,000,000, which has 13 digits and so gets one
  // leading zero.
  EXPECT_EQ(carrySince(1'700'086'400'000), "01700000000000");
}

TEST(HomeCarry, CarriesTheExtrasOfThisDevicesRecentFilesOnly) {
  // A store that lists flat is asked by one listing, the others by a HEAD each: both ways agree.
  for (const bool flat : {true, false}) {
    SCOPED_TRACE(flat ? "listed" : "a HEAD each");
    sync::db::fixtures::TestIndex index;
    // The bound for this move is "01700000000000": the clock value of "recent" lies one
    // millisecond above it and that of "old" one below.
    const int64_t moved = 1'700'086'400'000;
    auto file = [&](const std::string& id, const std::string& created) {
      index.exec(
          "INSERT INTO files (id, created_hlc, meta_json, kind, capture_ms) VALUES (?, ?, '{}', 'image', 1)",
          {DbValue(id), DbValue(created)});
    };
    file("recent", "01700000000001-0000-me");
    file("old", "01699999999999-0000-me");
    file("theirs", "01700000000005-0000-other");
    // Ends in "-xme": the dash belongs to the compared suffix "-me", so a device whose name merely
    // ends the same way does not match.
    file("lookalike", "01700000000005-0000-xme");
    file("under_score", "01700000000005-0000-m_");
    // Device and time both fit here, so only the check for a slash in the id keeps this file out.
    file("../escape", "01700000000006-0000-me");
    storage::MemoryObjectStore from, to;
    // The wrapper is neither an S3 store nor a memory store to the carry's type test, which sends
    // it down the HEAD path over the same data.
    Opaque opaqueFrom(from), opaqueTo(to);
    // The store refuses "../escape" as a key; the carry must never form it.
    for (const std::string id : {"recent", "old", "theirs", "lookalike", "under_score"})
      for (const std::string part : {"/thumb_s", "/thumb_l", "/meta"})
        from.put("files/" + id + part, bytesOf(id));
    // Of the three keys wanted for "recent", the large thumbnail is already in the new home and
    // the metadata will be in neither, which leaves one copy: the small thumbnail.
    to.put("files/recent/thumb_l", bytesOf("kept"));
    from.deleteObject("files/recent/meta");  // in neither store: skipped

    if (flat)
      EXPECT_EQ(carryOwnExtras(*index, "me", from, to, moved), 1);
    else
      EXPECT_EQ(carryOwnExtras(*index, "me", opaqueFrom, opaqueTo, moved), 1);
    // Proves which path ran: no HEAD when listed, no listing when asked by HEADs. It has to come
    // before the checks below, whose own head calls would be counted too.
    EXPECT_EQ(from.callCount(flat ? "head" : "list") + to.callCount(flat ? "head" : "list"), 0);
    EXPECT_TRUE(to.head("files/recent/thumb_s"));
    EXPECT_EQ(textAt(to, "files/recent/thumb_l"), "kept");
    EXPECT_FALSE(to.head("files/recent/meta"));
    for (const std::string id : {"old", "theirs", "lookalike", "under_score"})
      EXPECT_FALSE(to.head("files/" + id + "/thumb_s")) << id;
    // Without a move time the carry returns before it reads the index or either store.
    EXPECT_EQ(carryOwnExtras(*index, "me", from, to, std::nullopt), 0);
  }
}

TEST(HomeCarry, AFollowCarriesThePrefixesTheOwnExtrasAndWritesTheHeadOver) {
  sync::db::fixtures::TestIndex index;
  index.exec(
      "INSERT INTO files (id, created_hlc, meta_json, kind, capture_ms) VALUES ('mine', "
      "'01700000000001-0000-me', '{}', 'image', 1)");
  storage::MemoryObjectStore from, to;
  for (const std::string key : {"snapshots/s1", "ops/me/1", "devices/me", "ml/m1", "files/mine/thumb_s",
                                "links/l1", "files/mine/original"})
    from.put(key, bytesOf("old " + key));
  from.put("devices/heads/me", bytesOf("head 7"));
  // Both homes hold the head, so the pass over "devices/" skips it as present; only the separate
  // write at the end can bring "head 7" over.
  to.put("devices/heads/me", bytesOf("head 3"));
  to.put("ops/me/1", bytesOf("kept"));

  // The four are the snapshot, the device entry, the ml object and the small thumbnail. The kept
  // op and the overwritten head do not count.
  EXPECT_EQ(carryToNewHome(*index, "me", from, to, 1'700'086'400'000), 4);
  for (const std::string key : {"snapshots/s1", "devices/me", "ml/m1", "files/mine/thumb_s"})
    EXPECT_EQ(textAt(to, key), "old " + key);
  EXPECT_EQ(textAt(to, "ops/me/1"), "kept");
  EXPECT_EQ(textAt(to, "devices/heads/me"), "head 7");
  // Neither other prefixes nor originals.
  EXPECT_FALSE(to.head("links/l1"));
  EXPECT_FALSE(to.head("files/mine/original"));
}

TEST(HomeCarry, ListsTheFilesOnceWhereThatTakesFewerRequestsThanAHeadEach) {
  // Expected requests follow from files * 5 / 1,000 + 1 pages against the number of keys asked.
  // With 10 files that is 1 page, fewer than 30 or 9 keys, so each store is listed once. With
  // 6,010 files it is 30 + 1 = 31 pages, more than either, so each key takes a HEAD.
  struct Case {
    const char* what;
    bool flat;
    int otherFiles;  // of another device, making the library's listing longer
    int lists;       // in each store
    int headsInNew, headsInOld;
  };
  // Ten own files ask for 30 keys; 9 of them are lacking in the new home. 6,000 more files would list in
  // more pages than 30 HEADs.
  const Case cases[] = {
      {"a flat store, a small library", true, 0, 1, 0, 0},
      {"a flat store, a large library", true, 6'000, 0, 30, 9},
      {"a store that may walk folders", false, 0, 0, 30, 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sync::db::fixtures::TestIndex index;
    index.exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10) INSERT INTO files "
        "(id, created_hlc, meta_json, kind, capture_ms) SELECT 'mine' || i, '01700000000001-0000-me', '{}', "
        "'image', 1 FROM n");
    // These rows only raise the index's file count, from which the pages are reckoned; no objects
    // are stored for them.
    if (c.otherFiles > 0)
      index.exec(
          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) INSERT INTO files "
          "(id, "
          "created_hlc, meta_json, kind, capture_ms) SELECT 'theirs' || i, '01700000000001-0000-other', "
          "'{}', 'image', 1 FROM n",
          {DbValue(int64_t(c.otherFiles))});
    storage::MemoryObjectStore from, to;
    for (int n = 1; n <= 10; ++n)
      for (const std::string part : {"/thumb_s", "/thumb_l", "/meta"}) {
        const std::string key = "files/mine" + std::to_string(n) + part;
        from.put(key, bytesOf(key));
        // Files 4 to 10 are complete in the new home (21 keys), so files 1 to 3 lack 9. The old
        // home is asked for those 9 alone.
        if (n > 3) to.put(key, bytesOf("kept"));
      }
    Opaque opaqueFrom(from), opaqueTo(to);

    if (c.flat)
      EXPECT_EQ(carryOwnExtras(*index, "me", from, to, 1'700'086'400'000), 9);
    else
      EXPECT_EQ(carryOwnExtras(*index, "me", opaqueFrom, opaqueTo, 1'700'086'400'000), 9);
    EXPECT_EQ(to.callCount("list"), c.lists);
    EXPECT_EQ(from.callCount("list"), c.lists);
    EXPECT_EQ(to.callCount("head"), c.headsInNew);
    EXPECT_EQ(from.callCount("head"), c.headsInOld);
    EXPECT_EQ(textAt(to, "files/mine1/meta"), "files/mine1/meta");
    EXPECT_EQ(textAt(to, "files/mine4/meta"), "kept");
  }
}

}  // namespace
}  // namespace ombrel
