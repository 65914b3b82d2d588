/*
 * Checks the face-scan queries, each test on a fresh TestIndex: recording scans, picking files
 * still to scan, refusing malformed rows, shard notes, key-value watching, counts and list order.
 * The helpers build a row that recordFaceScan accepts, and a test spoils one value to get a bad
 * one. Scans go in through recordFaceScan and are read back through the query functions, so the
 * steps inside a test lean on rows left by earlier steps and can't be reordered freely.
 */
#include "core_sync/src/db/face_queries.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/tables/face_scans_g.h"
#include "core_sync/src/db/tables/faces_g.h"
#include "core_sync/tests/query_fixtures.h"

namespace ombrel::sync::db {
namespace {

using fixtures::addFile;
using fixtures::Emissions;
using fixtures::TestIndex;

// Shifting writes the lowest byte first whatever the host's byte order: 1.0f has the bits
// 0x3F800000 and becomes 00 00 80 3F.
Bytes floats(std::vector<float> values) {
  Bytes out(values.size() * 4);
  for (size_t i = 0; i < values.size(); ++i) {
    uint32_t bits;
    std::memcpy(&bits, &values[i], 4);
    for (int b = 0; b < 4; ++b)
      out[i * 4 + b] = static_cast<uint8_t>(bits >> (8 * b));
  }
  return out;
}

// The default vector has length 1, since 0.36 + 0.64 = 1.
FaceRow face(const std::string& id, const std::string& fileId, Bytes vec = floats({0.6f, 0.8f})) {
  FaceRow::Fields fields{id, fileId, 1, 0.1, 0.2, 0.3, 0.4, 0.9, std::move(vec), std::nullopt};
  return FaceRow(fields);
}

TEST(FaceQueries, FirstScanOfAFileWins) {
  TestIndex index;
  EXPECT_TRUE(recordFaceScan(*index, 2, {face("a1", "a"), face("a2", "a")}, "a", false));
  // The refused scan must also leave no face behind, so the count below stays at 2 without a3.
  EXPECT_FALSE(recordFaceScan(*index, 1, {face("a3", "a")}, "a", false));
  EXPECT_EQ(faceRowsOfFile(*index, "a").size(), 2u);
  EXPECT_TRUE(recordFaceScan(*index, -1, {}, "broken", true));
  // A face id already present is skipped.
  EXPECT_TRUE(recordFaceScan(*index, 1, {face("a1", "b")}, "b", false));
  // The only face offered for b had the id a1, which a already owns; the scan of b is still
  // recorded, just without faces.
  EXPECT_TRUE(faceRowsOfFile(*index, "b").empty());
  auto unshipped = unshippedFaceScans(*index);
  // Three scans were recorded (a, broken, b) but two are listed. Marking a and b empties the list,
  // so broken was never in it.
  ASSERT_EQ(unshipped.size(), 2u);
  markFaceScansShipped(*index, {"a", "b"});
  EXPECT_TRUE(unshippedFaceScans(*index).empty());
}

TEST(FaceQueries, TheScanHandsOutEligibleFilesNewestFirst) {
  TestIndex index;
  // Each row that must be left out differs from an eligible one in a single respect: trash is
  // trashed, gone is deleted, clip has a pair role, doc has another kind, bare has no meta_json.
  // The hidden and archived mid stays eligible.
  index.exec(
      "INSERT INTO files (id, created_hlc, meta_json, kind, capture_ms, trashed_ms, deleted_hlc, pair_role, "
      "hidden, archived) VALUES "
      "('old', 'h', '{}', 'image', 1, NULL, NULL, NULL, 0, 0), ('new', 'h', '{}', 'video', 9, NULL, NULL, "
      "NULL, 0, 0), "
      "('mid', 'h', '{}', 'raw', 5, NULL, NULL, NULL, 1, 1), ('none', 'h', '{}', 'image', NULL, NULL, NULL, "
      "NULL, 0, 0), "
      "('trash', 'h', '{}', 'image', 8, 1, NULL, NULL, 0, 0), ('gone', 'h', '{}', 'image', 8, NULL, 'd', "
      "NULL, 0, 0), "
      "('clip', 'h', '{}', 'video', 8, NULL, NULL, 'clip', 0, 0), ('doc', 'h', '{}', 'other', 8, NULL, NULL, "
      "NULL, 0, 0), "
      "('bare', 'h', NULL, 'image', 8, NULL, NULL, NULL, 0, 0), ('done', 'h', '{}', 'image', 7, NULL, NULL, "
      "NULL, 0, 0)");
  // A scan that found no faces still counts as a scan, so done is not handed out again.
  ASSERT_TRUE(recordFaceScan(*index, 0, {}, "done", false));
  // Capture times run 9, 5, 1, and the file without one comes last.
  EXPECT_EQ(eligibleUnscanned(*index, 50, {}), (std::vector<std::string>{"new", "mid", "old", "none"}));
  // Excluded ids don't use up the limit: with new skipped, two files still come back.
  EXPECT_EQ(eligibleUnscanned(*index, 2, {"new"}), (std::vector<std::string>{"mid", "old"}));
  EXPECT_TRUE(stillUnscanned(*index, "mid"));
  for (const char* id : {"done", "trash", "clip", "missing"})
    EXPECT_FALSE(stillUnscanned(*index, id)) << id;

  // Only ids starting with "a/" belong to file a, so ab/1 and the bare a must not match. A row
  // with a NULL person still counts.
  index.exec(
      "INSERT INTO face_assignments (face_id, person_id) VALUES ('a/1', 'p'), ('a/2', NULL), ('ab/1', 'p'), "
      "('a', 'p'), ('b/1', 'p')");
  EXPECT_EQ(assignedFaceIdsOf(*index, "a"), (std::vector<std::string>{"a/1", "a/2"}));

  ASSERT_TRUE(recordFaceScan(*index, 1, {face("gone/1", "gone")}, "gone", false));
  dropFacesOfDeletedFiles(*index);
  EXPECT_TRUE(faceRowsOfFile(*index, "gone").empty());
  // The scan record of gone went together with its faces, while old was never scanned.
  EXPECT_EQ(scannedFaceFileIds(*index, {"gone", "done", "old"}), (std::set<std::string>{"done"}));
}

TEST(FaceQueries, MalformedFacesAreNotStored) {
  TestIndex index;
  EXPECT_TRUE(recordFaceScan(*index, 1, {face("ok", "f0")}, "f0", true));
  float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<FaceRow> bad{face("x", "f1", Bytes{}), face("x", "f1", Bytes{1, 2, 3}),
                           face("x", "f1", floats({nan, 1})), face("x", "f1", floats({1, 2, 3}))};
  FaceRow::Fields infiniteBox = face("x", "f1").fields();
  infiniteBox.w = std::numeric_limits<double>::infinity();
  bad.push_back(FaceRow(infiniteBox));
  // Rows go in one at a time so that one bad row can't hide another being accepted.
  for (const auto& row : bad)
    EXPECT_FALSE(recordFaceScan(*index, 1, {row}, "f1", true));
  // A refusal could also mean that f1 was already scanned. Finding just the scan of f0 here rules
  // that out: no bad row left a scan behind.
  EXPECT_EQ(rowCount(*index, index->faceScans()), 1);
  EXPECT_EQ(rowCount(*index, index->faces()), 1);
}

TEST(FaceQueries, ShardsAndSwitches) {
  TestIndex index;
  EXPECT_FALSE(knowsShard(*index, "ml/face/1/d/1"));
  noteShardRead(*index, "ml/face/1/d/1");
  noteShardRead(*index, "ml/face/1/d/1");
  EXPECT_TRUE(knowsShard(*index, "ml/face/1/d/1"));

  Emissions<std::optional<std::string>> off;
  auto stream = kvWatch(*index, "faceScan.off", off.sink());
  index->putKv("faceScan.off", "1");
  deleteKv(*index, "faceScan.off");
  index->putKv("faceScan.off", "0");
  index.drain();
  // The first entry is the absent value at subscription, the third is the deletion. Each change
  // arrives separately, even though all three were made before the drain.
  EXPECT_EQ(off.all(), (std::vector<std::optional<std::string>>{std::nullopt, "1", std::nullopt, "0"}));
}

TEST(FaceQueries, CountsAndListOrder) {
  TestIndex index;
  addFile(index, "p1");
  addFile(index, "p2", "kind = 'video'");
  addFile(index, "doc", "kind = 'file'");
  addFile(index, "old", "kind = NULL");
  addFile(index, "trashed", "trashed_ms = 1");
  recordFaceScan(*index, 1, {face("f1", "p1")}, "p1", false);
  recordFaceScan(*index, 1, {face("f2", "trashed")}, "trashed", false);
  EXPECT_EQ(faceScanCounts(*index), (FaceScanCounts{1, 2, 2}));

  std::vector<FaceListEntry> entries{
      {"b", 999}, {"z", std::nullopt}, {"a", 1000}, {"c", 999}, {"y", std::nullopt}};
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return faceListOrder(a, b) < 0; });
  std::vector<std::string> ids;
  for (const auto& entry : entries)
    ids.emplace_back(entry.id);
  // Newest first (1000 before 999), equal times by id (b, c), and entries without a time last,
  // also by id (y, z).
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "c", "y", "z"}));
}

}  // namespace
}  // namespace ombrel::sync::db
