/*
 * Runs the index queries against a real database and checks what they store and answer. Each test
 * opens its own TestIndex, so no rows carry over between tests. Raw SQL sets up states such as an
 * emptied key or a purged file, while the query functions do the reading. Watched streams deliver
 * on the database thread, so those tests call drain() before looking at what an Emissions
 * collector received.
 */
#include "core_sync/src/db/queries.h"

#include <gtest/gtest.h>

#include "core_sync/src/db/tables/outbox_g.h"
#include "core_sync/tests/query_fixtures.h"

namespace ombrel::sync::db {
namespace {

using fixtures::Emissions;
using fixtures::TestIndex;

TEST(SyncQueries, DevicesUpsertFirstSeenAndOtherDevice) {
  TestIndex index;
  EXPECT_FALSE(deviceById(*index, "d1").has_value());
  upsertDevice(*index, "self", "Laptop", "linux", 5, 6, true);
  // The device's own row does not count as another device.
  EXPECT_FALSE(hasOtherDevice(*index));
  noteFirstSeen(*index, "self", 70);
  // The later time 80 must not replace the 70 already stored.
  noteFirstSeen(*index, "self", 80);
  auto self = deviceById(*index, "self");
  ASSERT_TRUE(self);
  EXPECT_EQ(self->firstSeenMs(), 70);
  EXPECT_EQ(self->name(), "Laptop");
  EXPECT_TRUE(self->isSelf());

  // No row for "other" exists yet, so the time must be stored ahead of the device's details and
  // survive the upsert that follows.
  noteFirstSeen(*index, "other", 40);
  upsertDevice(*index, "other", "Phone", "android", 2, 9, false);
  auto other = deviceById(*index, "other");
  EXPECT_EQ(other->firstSeenMs(), 40);  // the upsert leaves other columns alone
  EXPECT_EQ(other->platform(), "android");
  EXPECT_TRUE(hasOtherDevice(*index));
  auto all = allDevices(*index);
  ASSERT_EQ(all.size(), 2u);
  // The device written second comes first, so the list is not in insertion order. Order by id and
  // order by first-seen time (40 before 70) both fit this check.
  EXPECT_EQ(all[0].id(), "other");
}

TEST(SyncQueries, SigningKeyIsPinnedOnFirstUse) {
  TestIndex index;
  // The answer is the key that is pinned after the call. No device "d" was inserted before, so the
  // call also has to create the row.
  EXPECT_EQ(setDeviceSigning(*index, "d", "K1", std::nullopt, std::nullopt), "K1");
  // Same key fills what is missing, never replaces it.
  EXPECT_EQ(setDeviceSigning(*index, "d", "K1", 7, std::nullopt), "K1");
  // One call can do both: 9 loses to the stored 7, while "h" fills the still empty signedSince.
  EXPECT_EQ(setDeviceSigning(*index, "d", "K1", 9, std::string("h")), "K1");
  auto row = deviceById(*index, "d");
  EXPECT_EQ(row->signedFromSeq(), 7);
  EXPECT_EQ(row->signedSince(), "h");
  // Another key changes nothing and answers the pinned one.
  EXPECT_EQ(setDeviceSigning(*index, "d", "K2", 1, std::string("x")), "K1");
  // Comparing the whole field set catches a refused key that still leaves its 1 or "x" behind.
  EXPECT_EQ(deviceById(*index, "d")->fields(), row->fields());
  // An empty stored key counts as none.
  index.exec("UPDATE devices SET sign_key = '' WHERE id = 'd'");
  EXPECT_EQ(setDeviceSigning(*index, "d", "K3", std::nullopt, std::nullopt), "K3");
  // The 7 was recorded for K1, so it must not carry over when K3 is pinned in its place.
  EXPECT_FALSE(deviceById(*index, "d")->signedFromSeq().has_value());
}

TEST(SyncQueries, RevocationsOnlyGainInformation) {
  TestIndex index;
  // Leaves targetKey, targetSignedFrom and batchSeq at their defaults, so a test can add them
  // later as new information.
  auto make = [](std::string hlc, std::string revoker, std::string target) {
    RevocationNote note;
    note.hlc = std::move(hlc);
    note.revokerId = std::move(revoker);
    note.targetId = std::move(target);
    note.seenSeq = 3;
    return note;
  };
  RevocationNote note = make("hlc1", "rev", "tgt");
  note.targetKey = "key";
  note.targetSignedFrom = 4;
  // A device revoking itself, and a note with a blank hlc, revoker or target, must answer false
  // and store nothing.
  for (auto bad :
       {make("hlc1", "same", "same"), make("", "rev", "tgt"), make("h", "", "tgt"), make("h", "rev", "")})
    EXPECT_FALSE(recordRevocation(*index, bad));
  EXPECT_TRUE(index->allRevocations().empty());

  EXPECT_TRUE(recordRevocation(*index, note));
  // True means that something was written, so repeating an identical note answers false.
  EXPECT_FALSE(recordRevocation(*index, note));
  note.batchSeq = 12;
  note.seenSeq = 5;
  // The same hlc, revoker and target update the existing row: batchSeq is filled with 12 and
  // seenSeq rises from 3 to 5, still in one row.
  EXPECT_TRUE(recordRevocation(*index, note));
  EXPECT_FALSE(recordRevocation(*index, note));
  auto rows = index->allRevocations();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].batchSeq(), 12);
  EXPECT_EQ(rows[0].seenSeq(), 5);

  RevocationNote keyless = make("hlc2", "rev", "tgt");
  EXPECT_TRUE(recordRevocation(*index, keyless));
  keyless.targetKey = "late";
  // A target key that was missing at first can be filled in later, and that counts as a change
  // once.
  EXPECT_TRUE(recordRevocation(*index, keyless));
  EXPECT_FALSE(recordRevocation(*index, keyless));
}

TEST(SyncQueries, OutboxCountsAndBlankIndex) {
  TestIndex index;
  EXPECT_EQ(unsentOutboxCount(*index), 0);
  EXPECT_TRUE(isBlankIndex(*index));
  for (int i = 0; i < 3; ++i)
    index.exec("INSERT INTO outbox (op_json, hlc, created_ms) VALUES ('{}', 'h', 1)");
  // Marking the middle row shows that the remaining ids 1 and 3 keep their order. The sent row
  // stays in the table, so the row count is still 3.
  markOutboxSent(*index, {2}, 40);
  auto unsent = unsentOutbox(*index);
  ASSERT_EQ(unsent.size(), 2u);
  EXPECT_EQ(unsent[0].id(), 1);
  EXPECT_EQ(unsent[1].id(), 3);
  EXPECT_EQ(unsentOutboxCount(*index), 2);
  EXPECT_EQ(rowCount(*index, index->outbox()), 3);

  // Placeholders and purged files are not live; trashed, hidden and archived ones are.
  index.exec("INSERT INTO files (id) VALUES ('placeholder')");
  index.exec("INSERT INTO files (id, created_hlc, deleted_hlc) VALUES ('purged', 'h', 'd')");
  index.exec("INSERT INTO files (id, created_hlc, trashed_ms, hidden, archived) VALUES ('t', 'h', 1, 1, 1)");
  // Only 't' counts: 'placeholder' has no created_hlc and 'purged' has a deleted_hlc.
  EXPECT_EQ(liveFileCount(*index), 1);
  EXPECT_FALSE(isBlankIndex(*index));

  // The first index already holds files and outbox rows, so fresh ones are used here. Each gets a
  // single trace, which alone must be enough to end blankness.
  TestIndex snapshotOnly;
  snapshotOnly->putKv("lastSnapshotKey", "snap/1");
  EXPECT_FALSE(isBlankIndex(*snapshotOnly));
  TestIndex cursorOnly;
  cursorOnly->setSyncCursor("d", "k");
  EXPECT_FALSE(isBlankIndex(*cursorOnly));
  EXPECT_EQ(syncCursorOf(*cursorOnly, "d"), "k");
  EXPECT_FALSE(syncCursorOf(*cursorOnly, "x").has_value());
}

TEST(SyncQueries, KvReadsAndIntegerParsing) {
  TestIndex index;
  index->putKv("n", "12");
  index->putKv("empty", "");
  index->putKv("word", "12abc");
  index->putKv("huge", "99999999999999999999");
  index->putKv("neg", "-4");
  EXPECT_EQ(readKvInt(*index, "n"), 12);
  EXPECT_EQ(readKvInt(*index, "neg"), -4);
  // The whole text has to be a number that fits. "12abc" gives the fallback 7 and not 12, and the
  // twenty-digit value exceeds 64 bits and is not clamped.
  for (const char* key : {"empty", "word", "huge", "absent"})
    EXPECT_EQ(readKvInt(*index, key, 7), 7) << key;
  EXPECT_EQ(getKv(*index, "n"), "12");
  EXPECT_EQ(deleteKv(*index, "n"), 1);
  EXPECT_EQ(deleteKv(*index, "n"), 0);
  EXPECT_FALSE(getKv(*index, "n").has_value());
  for (const char* text : {" 1", "1 ", "+", "++1", "0x10", "1.5"})
    EXPECT_FALSE(parseDecimalInt(text).has_value()) << text;
  EXPECT_EQ(parseDecimalInt("+5"), 5);
}

TEST(SyncQueries, DeviceNotesStreamMatchesTheTwoPrefixesExactly) {
  TestIndex index;
  Emissions<std::map<std::string, std::string>> notes;
  // The sink keeps a pointer to notes, so notes is declared first and outlives the stream.
  auto stream = watchDeviceNotes(*index, notes.sink());
  // Waits for the initial delivery; last() reads the back of a vector that would otherwise be
  // empty.
  index.drain();
  EXPECT_TRUE(notes.last().empty());
  index->putKv("newDevice:d1", "100");
  index->putKv("revokedBeyond:d2", "4:9");
  // Neither other case nor LIKE wildcards reach in.
  index->putKv("NEWDEVICE:d3", "1");
  index->putKv("newDevice", "1");
  // The semicolon directly follows the colon in ASCII, so this is the first key past the prefix
  // range and catches an upper bound that is included by mistake.
  index->putKv("newDevice;", "1");
  index->putKv("newDeviceX", "1");
  index.drain();
  EXPECT_EQ(notes.last(),
            (std::map<std::string, std::string>{{"newDevice:d1", "100"}, {"revokedBeyond:d2", "4:9"}}));
  deleteKv(*index, "newDevice:d1");
  index.drain();
  EXPECT_EQ(notes.last().size(), 1u);
}

TEST(SyncQueries, SettingsCollectionsAndMemberships) {
  TestIndex index;
  Emissions<std::optional<std::string>> retention;
  Emissions<std::map<std::string, std::string>> names;
  auto retentionStream = watchTrashRetentionValue(*index, retention.sink());
  auto namesStream = watchCollectionNames(*index, names.sink());
  index.drain();
  // An absent setting is still delivered, as an empty optional.
  EXPECT_EQ(retention.last(), std::nullopt);
  index.exec("INSERT INTO library_settings (key, value) VALUES ('trash.retentionDays', '14')");
  index.exec("INSERT INTO collections (id, name) VALUES ('c1', 'Trips'), ('c2', NULL)");
  index.exec("INSERT INTO collections (id, name, deleted_hlc) VALUES ('c3', 'Old', 'h')");
  index.drain();
  EXPECT_EQ(retention.last(), "14");
  EXPECT_EQ(librarySetting(*index, "trash.retentionDays"), "14");
  EXPECT_EQ(index->call([](DbContext& c) { return librarySettingIn(c, "trash.retentionDays"); }), "14");
  EXPECT_EQ(index->call([](DbContext& c) { return librarySettingIn(c, "homeStore"); }), std::nullopt);
  // The unnamed c2 is left out, but the deleted c3 keeps its name in the map.
  EXPECT_EQ(names.last(), (std::map<std::string, std::string>{{"c1", "Trips"}, {"c3", "Old"}}));
  EXPECT_EQ(collectionById(*index, "c1")->name(), "Trips");
  EXPECT_FALSE(collectionById(*index, "zz").has_value());

  index.exec(
      "INSERT INTO file_collections (file_id, collection_id, removed) VALUES ('f', 'c1', 0), ('f', 'c2', 1)");
  auto live = fileCollectionsOf(*index, "f");
  ASSERT_EQ(live.size(), 1u);
  EXPECT_EQ(live[0].collectionId(), "c1");
  // The list hides removed memberships, while the lookup by both ids still returns them with their
  // flag.
  auto removed = fileCollectionRow(*index, "f", "c2");
  ASSERT_TRUE(removed);
  EXPECT_TRUE(removed->removed());
}

TEST(SyncQueries, ChunksOfSlicesAtFiveHundred) {
  std::vector<int> items(1200);
  auto chunks = chunksOf(items);
  // 1200 items split into 500, 500 and 200.
  ASSERT_EQ(chunks.size(), 3u);
  EXPECT_EQ(chunks[0].size(), 500u);
  EXPECT_EQ(chunks[2].size(), 200u);
  // No items give no chunks, not one empty chunk, so a loop over them does nothing.
  EXPECT_TRUE(chunksOf(std::vector<int>{}).empty());
  EXPECT_EQ(placeholders(3), "?, ?, ?");
}

}  // namespace
}  // namespace ombrel::sync::db
