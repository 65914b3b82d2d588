/*
 * Tests the table of image vectors and the steps around it: storing local and shard results,
 * shipping, removal, choosing files to scan, and reading pages for the search index. A row without
 * a vector means the file was looked at with no result, so it still keeps the file out of later
 * scans. The scan walks from the newest file to the oldest and saves its place, which is dropped
 * when vectors are forgotten. Removals raise a counter that forms part of the index mark. The
 * sealed manifests are tested against an in-memory store and a fake crypto.
 */
#include "core_sync/src/db/clip_queries.h"

#include <gtest/gtest.h>

#include <map>

#include "core_crypto/src/crypto_failure.h"
#include "core_storage/src/memory/memory_object_store.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/tables/ml_clip_g.h"
#include "core_sync/tests/fake_sync_crypto.h"
#include "core_sync/tests/query_fixtures.h"
#include "testing/src/fake_clock.h"

namespace ombrel::sync::db {
namespace {

using fixtures::addFile;
using fixtures::TestIndex;

// Every byte holds the same value, so one byte is enough to tell whose vector it is. Larger
// numbers keep only their low eight bits.
Bytes vector768(uint8_t fill) {
  return Bytes(kClipDims, fill);
}

// Keyed by file id, so the checks do not depend on the order in which rows come back.
std::map<std::string, MlClipRow> clips(TestIndex& index) {
  return index->call([&](DbContext& context) {
    std::map<std::string, MlClipRow> rows;
    for (auto& row : context.selectRows(index->mlClips()))
      rows.emplace(row.fileId(), row);
    return rows;
  });
}

TEST(ClipQueries, FirstRecordOfAFileWinsAndShardRowsAreShipped) {
  TestIndex index;
  testing::FakeClock clock(500);
  storeClipVector(*index, "a", vector768(1), 0.5, clock);
  // Another vector for the same file is ignored: the first record stays, scale included.
  storeClipVector(*index, "a", vector768(2), 0.7, clock);
  // A result without a vector is a record as well, so the real vector on the next line comes too
  // late.
  storeClipVector(*index, "b", std::nullopt, 0.9, clock);
  storeClipVector(*index, "b", vector768(3), 0.9, clock);
  // File a already has a local row, which is neither replaced nor marked as shipped. Files c and d
  // are new, and rows that come from a shard count as shipped from the start.
  storeShardVectors(*index, {{"a", 1.0, vector768(9)}, {"c", 0.3, std::nullopt}, {"d", 0.2, vector768(4)}},
                    clock);
  auto rows = clips(index);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows.at("a").vec(), vector768(1));
  EXPECT_EQ(rows.at("a").scannedMs(), 500);
  EXPECT_FALSE(rows.at("a").shipped());
  EXPECT_FALSE(rows.at("b").vec().has_value());
  // The 0.9 passed in is not kept, because a scale means nothing without a vector.
  EXPECT_EQ(rows.at("b").scale(), 0.0);
  EXPECT_EQ(rows.at("c").scale(), 0.0);
  EXPECT_TRUE(rows.at("c").shipped());
  EXPECT_EQ(rows.at("d").scale(), 0.2);
}

TEST(ClipQueries, ShardVectorsOfTheWrongShapeAreLeftOut) {
  TestIndex index;
  testing::FakeClock clock;
  // One entry is a byte short, one a byte long, and three have a scale that is not a finite number
  // of at least zero. Each is left out by itself, so the good entry at the end is still stored.
  storeShardVectors(*index,
                    {{"short", 0.1, Bytes(767, 1)},
                     {"long", 0.1, Bytes(769, 1)},
                     {"nan", std::nan(""), vector768(1)},
                     {"inf", INFINITY, vector768(1)},
                     {"negative", -1.0, vector768(1)},
                     {"good", 0.1, vector768(1)}},
                    clock);
  auto rows = clips(index);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(rows.count("good"));
}

TEST(ClipQueries, ShippingInPagesAndSlices) {
  TestIndex index;
  testing::FakeClock clock;
  std::vector<std::string> ids;
  // One row more than a page holds, so the limit of 1000 shows.
  for (int i = 0; i < 1001; ++i) {
    ids.push_back("f" + std::to_string(i));
    // Every second file has no vector, which leaves only 501 with one. A full page of 1000
    // therefore proves that rows without a vector are shipped too.
    storeClipVector(*index, ids.back(), i % 2 ? std::optional<Bytes>() : vector768(1), 0.1, clock);
  }
  auto page = unshippedClipVectors(*index);
  EXPECT_EQ(page.size(), 1000u);
  // All 1001 ids go in with one call, including the one the page left out, so the call must cope
  // with more ids than one page holds.
  markClipsShipped(*index, ids);
  EXPECT_TRUE(unshippedClipVectors(*index).empty());
}

TEST(ClipQueries, RemovalsRaiseTheCounter) {
  TestIndex index;
  testing::FakeClock clock;
  // A counter that cannot be read counts as zero, so the next removal makes it 1.
  index->putKv(kClipRemovalsKey, "garbage");
  // Even an empty list raises the counter, and so does an id without a row further down.
  deleteClipVectors(*index, {});
  EXPECT_EQ(getKv(*index, kClipRemovalsKey), "1");
  storeClipVector(*index, "gone", vector768(1), 0.1, clock);
  storeClipVector(*index, "trashed", vector768(1), 0.1, clock);
  addFile(index, "gone", "deleted_hlc = 'd'");
  addFile(index, "trashed", "trashed_ms = 4");
  deleteClipVectors(*index, {"nothing"});
  EXPECT_EQ(getKv(*index, kClipRemovalsKey), "2");
  // The cleanup runs inside a transaction that the caller opens. It removes the vector of the
  // deleted file only, and the trashed file keeps its own.
  index->call([](DbContext& context) { context.transaction([&] { dropClipsOfDeletedFiles(context); }); });
  EXPECT_EQ(getKv(*index, kClipRemovalsKey), "3");
  EXPECT_EQ(clips(index).size(), 1u);
  // Nothing is left to remove this time, so unlike a direct removal the cleanup leaves the counter
  // alone.
  index->call([](DbContext& context) { context.transaction([&] { dropClipsOfDeletedFiles(context); }); });
  EXPECT_EQ(getKv(*index, kClipRemovalsKey), "3");
  // The largest 64-bit value cannot be raised without overflowing, so counting starts again at 1.
  index->putKv(kClipRemovalsKey, "9223372036854775807");
  deleteClipVectors(*index, {});
  EXPECT_EQ(getKv(*index, kClipRemovalsKey), "1");
}

TEST(ClipQueries, ManifestBytes) {
  testing::FakeClock clock(1234);
  // Compared as exact text, so the order of the fields and the absence of spaces are fixed along
  // with the values.
  EXPECT_EQ(toString(clipIndexHeader(clock, "model rev a b")),
            R"({"v":1,"dims":768,"dtype":"int8","embedder":"model rev a b","createdMs":1234})");
}

TEST(ClipQueries, SealedManifestIsWrittenOnce) {
  fakes::FakeSyncCrypto crypto;
  storage::MemoryObjectStore store;
  putSealedOnce(store, crypto, kClipManifestKey, toBytes("first"));
  Bytes stored = store.get(kClipManifestKey);
  EXPECT_EQ(toString(crypto.openMessage(stored, kClipManifestKey)), "first");
  // The seal is bound to the key it was made for, so a manifest copied to another key does not
  // open.
  EXPECT_THROW(crypto.openMessage(stored, "ml/ocr/1/manifest"), crypto::CryptoFailure);

  putSealedOnce(store, crypto, kClipManifestKey, toBytes("second"));
  EXPECT_EQ(store.get(kClipManifestKey), stored);
  // The second call sealed its text before the store turned it away, hence two seals but unchanged
  // bytes.
  EXPECT_EQ(crypto.seals.load(), 2);

  // A store without conditional writes gets a fresh seal written plainly.
  storage::MemoryObjectStore plain(storage::MemoryObjectStore::Options{false});
  plain.put("ml/face/1/manifest", toBytes("old"));
  // This single call raises the count from 2 to 4: one seal for the conditional attempt and a
  // fresh one for the plain write, which replaces the old value.
  putSealedOnce(plain, crypto, "ml/face/1/manifest", toBytes("new"));
  EXPECT_EQ(crypto.seals.load(), 4);
  EXPECT_EQ(toString(crypto.openMessage(plain.get("ml/face/1/manifest"), "ml/face/1/manifest")), "new");
}

TEST(ClipQueries, SealedManifestPassesOtherFailuresOn) {
  fakes::FakeSyncCrypto crypto;
  storage::MemoryObjectStore store;
  // The key is not acceptable to the store. That is neither "already there" nor "no conditional
  // writes", so the exception must reach the caller.
  EXPECT_THROW(putSealedOnce(store, crypto, "ml/../manifest", toBytes("x")), storage::StoreException);
}

TEST(ClipQueries, CandidatesAreLiveScannableFilesWithoutARowNewestFirst) {
  TestIndex index;
  testing::FakeClock clock;
  struct Case {
    const char* id;
    const char* assignments;
  };
  // Each entry changes one or two columns of an otherwise ordinary file, so a file missing from
  // the result points to a single reason.
  for (const Case& c : std::vector<Case>{{"old", "capture_ms = 10"},
                                         {"new", "capture_ms = 30"},
                                         {"mid", "capture_ms = 20"},
                                         {"video", "kind = 'video', capture_ms = 5"},
                                         {"raw", "kind = 'raw', capture_ms = 4"},
                                         {"deleted", "deleted_hlc = 'd'"},
                                         {"trashed", "trashed_ms = 3"},
                                         {"no meta", "meta_json = NULL"},
                                         {"no stamp", "created_hlc = ''"},
                                         {"pair second", "pair_role = 'video'"},
                                         {"document", "kind = 'other'"},
                                         {"scanned", "capture_ms = 40"},
                                         {"old version", "capture_ms = 1"}})
    addFile(index, c.id, c.assignments);
  // Stored without a vector, and still enough to keep the newest file of all out of the list.
  storeClipVector(*index, "scanned", std::nullopt, 0, clock);
  // The row belongs to another version, so this file still needs a scan.
  index.exec("INSERT INTO ml_clip (file_id, version, scanned_ms) VALUES ('old version', 2, 0)");
  EXPECT_EQ(clipScanCandidates(*index, 50),
            (std::vector<std::string>{"new", "mid", "old", "video", "raw", "old version"}));
  // The files to skip are left out before the limit is applied: without "new" the first two are
  // "mid" and "old", and the batch is still full.
  EXPECT_EQ(clipScanCandidates(*index, 2, {"new", "raw"}), (std::vector<std::string>{"mid", "old"}));
  EXPECT_TRUE(clipNeedsScan(*index, "video"));
  EXPECT_FALSE(clipNeedsScan(*index, "scanned"));
  EXPECT_FALSE(clipNeedsScan(*index, "trashed"));
  EXPECT_FALSE(clipNeedsScan(*index, "unknown"));
  // A row of another version counts in the total only.
  auto counts = index->call([](DbContext& context) { return clipScanCounts(context); });
  // One file scanned out of seven: the six candidates above plus "scanned" itself.
  EXPECT_EQ(counts, (ClipScanCounts{1, 7}));
}

TEST(ClipQueries, TheCandidateWalkGoesOnWhereTheLastBatchStoppedAndTakesFilesWithoutATimeLast) {
  TestIndex index;
  testing::FakeClock clock;
  // Files b and c share a time, so the id has to break the tie, and e and f have no time and come
  // last in id order.
  for (const auto& [id, assignments] :
       std::vector<std::pair<std::string, std::string>>{{"a", "capture_ms = 9"},
                                                        {"b", "capture_ms = 8"},
                                                        {"c", "capture_ms = 8"},
                                                        {"d", "capture_ms = 7"},
                                                        {"done", "capture_ms = 7"},
                                                        {"e", "capture_ms = NULL"},
                                                        {"f", "capture_ms = NULL"},
                                                        {"gone", "capture_ms = 6, deleted_hlc = 'd'"}})
    addFile(index, id, assignments);
  storeClipVector(*index, "done", std::nullopt, 0, clock);
  std::vector<std::vector<std::string>> walked;
  std::optional<CandidateCursor> cursor;
  // The first round starts without a cursor and later rounds need one. The limit of five ends the
  // test even if the walk never finished.
  for (int batch = 0; batch < 5 && (batch == 0 || cursor); ++batch) {
    auto page = clipScanCandidatesAfter(*index, {"c"}, cursor, 2);
    walked.push_back(page.ids);
    cursor = page.last;
  }
  // The skipped c and the scanned "done" take no place in a batch. The batch with f is short but
  // still returns a cursor; only the empty one after it ends the walk.
  EXPECT_EQ(walked, (std::vector<std::vector<std::string>>{{"a", "b"}, {"d", "e"}, {"f"}, {}}));
  // The whole walk at once is the plain newest-first list.
  EXPECT_EQ(clipScanCandidatesAfter(*index, {"c"}, std::nullopt, 10).ids,
            (std::vector<std::string>{"a", "b", "d", "e", "f"}));
  // A file that came in ahead of the cursor waits for the walk to start over from the newest.
  addFile(index, "late", "capture_ms = 20");
  // The cursor names both time and id, so c, with the same time as b but a later id, comes next
  // instead of being lost.
  const auto after = clipScanCandidatesAfter(*index, {}, CandidateCursor{8, "b"}, 10);
  EXPECT_EQ(after.ids, (std::vector<std::string>{"c", "d", "e", "f"}));
  EXPECT_EQ(clipScanCandidatesAfter(*index, {}, std::nullopt, 1).ids, std::vector<std::string>{"late"});
}

// The scan's own steps: each batch saves where it stopped, a new scanner reads that place and goes on from
// it, and nothing left after it (or vectors forgotten) means the newest again.
TEST(ClipQueries, TheScanSavesWhereItsWalkStoppedForTheNextScanner) {
  TestIndex index;
  testing::FakeClock clock;
  addFile(index, "a", "capture_ms = 9");
  addFile(index, "b", "capture_ms = 8");
  addFile(index, "c", "capture_ms = 7");
  addFile(index, "e", "capture_ms = NULL");
  EXPECT_EQ(savedClipScanCursor(*index), std::nullopt);
  auto first = nextClipScanCandidates(*index, {}, savedClipScanCursor(*index), 2);
  EXPECT_EQ(first.ids, (std::vector<std::string>{"a", "b"}));
  // The saved text is the time, a colon and the id of the last file handed out.
  EXPECT_EQ(getKv(*index, kClipCursorKey), "8:b");
  for (const auto& id : first.ids)
    storeClipVector(*index, id, std::nullopt, 0, clock);
  // A file that came in ahead of the saved place waits until nothing is left after it.
  addFile(index, "late", "capture_ms = 20");
  // The place is read back from the index and not taken from the first result, as a scanner
  // started later would do.
  auto resumed = nextClipScanCandidates(*index, {}, savedClipScanCursor(*index), 2);
  EXPECT_EQ(resumed.ids, (std::vector<std::string>{"c", "e"}));
  // A file without a time saves nothing before the colon, which must read back as "no time" and
  // not as zero.
  EXPECT_EQ(getKv(*index, kClipCursorKey), ":e");
  EXPECT_EQ(savedClipScanCursor(*index), (CandidateCursor{std::nullopt, "e"}));
  for (const auto& id : resumed.ids)
    storeClipVector(*index, id, std::nullopt, 0, clock);
  // Nothing follows e, so the same call starts over from the newest file. The others have rows by
  // now, so only the late one is left.
  auto wrapped = nextClipScanCandidates(*index, {}, savedClipScanCursor(*index), 2);
  EXPECT_EQ(wrapped.ids, std::vector<std::string>{"late"});
  EXPECT_EQ(getKv(*index, kClipCursorKey), "20:late");
  storeClipVector(*index, "late", std::nullopt, 0, clock);
  // A walk that finds nothing at all leaves no place behind.
  EXPECT_TRUE(nextClipScanCandidates(*index, {}, savedClipScanCursor(*index), 2).ids.empty());
  EXPECT_EQ(getKv(*index, kClipCursorKey), std::nullopt);

  // Forgotten vectors are looked for from the newest: the saved place goes with them.
  saveCandidateCursor(*index, kClipCursorKey, CandidateCursor{8, "b"});
  // File a, at 9, lies ahead of the saved place at 8. If the place were kept, the walk would go on
  // behind a and not find it until it started over.
  deleteClipVectors(*index, {"a", "c"});
  EXPECT_EQ(savedClipScanCursor(*index), std::nullopt);
  EXPECT_EQ(nextClipScanCandidates(*index, {}, savedClipScanCursor(*index), 1).ids,
            std::vector<std::string>{"a"});

  // Saved values that do not read start from the newest; ids keep whatever follows the first colon.
  for (const auto& [saved, expected] : std::vector<std::pair<std::string, std::optional<CandidateCursor>>>{
           {"no colon", std::nullopt},
           {"x7:b", std::nullopt},
           {"7x:b", std::nullopt},
           {"-3:b", CandidateCursor{-3, "b"}},
           {"9223372036854775807:a:b", CandidateCursor{INT64_MAX, "a:b"}},
           {"99999999999999999999:b", std::nullopt}}) {
    index->putKv(kClipCursorKey, saved);
    // The part before the colon must be a whole number that fits 64 bits; the largest one still
    // reads, while a longer one, or one with a letter at either end, gives no cursor.
    EXPECT_EQ(savedClipScanCursor(*index), expected) << saved;
  }
}

TEST(ClipQueries, TheIndexReadsPagesOfUsableVectorsByRowId) {
  TestIndex index;
  testing::FakeClock clock;
  EXPECT_EQ(clipIndexMark(*index), (ClipIndexMark{0, 0, 0}));
  // The rows get ids from 1 on, so f0 is row 1 and f2002 is row 2003. Only f5 is stored without a
  // vector.
  for (int i = 0; i < 2003; ++i)
    storeClipVector(*index, "f" + std::to_string(i),
                    i == 5 ? std::nullopt : std::optional<Bytes>(vector768(i)), 0.25, clock);
  // A stored vector of the wrong length is read past, never packed.
  index.exec("UPDATE ml_clip SET vec = zeroblob(767) WHERE file_id = 'f7'");
  index->putKv(kClipRemovalsKey, "4");
  // The newest row has no vector: the top stays on the last one that has; the count holds every row, room
  // for a full load.
  storeClipVector(*index, "looked at", std::nullopt, 0, clock);
  // A row of another version adds neither to the count nor to the top.
  index.exec(
      "INSERT INTO ml_clip (file_id, version, vec, scale, scanned_ms) VALUES ('other', 2, NULL, 0, 1)");
  auto mark = clipIndexMark(*index);
  // The 2003 files of the loop plus "looked at". The count includes rows without a vector and may
  // therefore be larger than the number of vectors a load returns.
  EXPECT_EQ(mark.count, 2004);
  EXPECT_EQ(mark.top, 2003);
  EXPECT_EQ(mark.removals, 4);
  auto first = clipVectorPage(*index, 0);
  // The number read and the number packed differ on purpose. The page takes 2000 rows that have a
  // vector, passing over f5, and so ends at row 2001; f7 is among those read but is dropped for
  // its length, which leaves 1999.
  EXPECT_EQ(first.read, 2000u);
  EXPECT_EQ(first.ids.size(), 1999u);
  EXPECT_EQ(first.block.size(), 1999u * kClipDims);
  EXPECT_EQ(first.scales.size(), 1999u);
  // Without f5, position 5 belongs to f6. The block must be shifted in the same way, so the vector
  // at that position has to start with 6.
  EXPECT_EQ(first.ids[5], "f6");
  EXPECT_EQ(first.block[5 * kClipDims], int8_t(6));
  EXPECT_EQ(first.lastRowId, 2001);
  // Goes on after the last row read, not after the last one packed, so a page made up of unusable
  // vectors would still move the walk forward.
  auto rest = clipVectorPage(*index, first.lastRowId);
  EXPECT_EQ(rest.ids, (std::vector<std::string>{"f2001", "f2002"}));
  EXPECT_EQ(rest.lastRowId, 2003);
  // The rows after 2003 have no vector, so reading zero rows tells the loader that it has reached
  // the end.
  EXPECT_EQ(clipVectorPage(*index, rest.lastRowId).read, 0u);
}

}  // namespace
}  // namespace ombrel::sync::db
