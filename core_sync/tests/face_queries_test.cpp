#include "core_sync/src/db/face_queries.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "core_sync/src/db/queries.h"
#include "core_sync/tests/query_fixtures.h"

namespace ombrel::sync::db {
namespace {

using fixtures::addFile;
using fixtures::Emissions;
using fixtures::TestIndex;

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

FaceRow face(const std::string& id, const std::string& fileId, Bytes vec = floats({0.6f, 0.8f})) {
  FaceRow::Fields fields{id, fileId, 1, 0.1, 0.2, 0.3, 0.4, 0.9, std::move(vec), std::nullopt};
  return FaceRow(fields);
}

TEST(FaceQueries, FirstScanOfAFileWins) {
  TestIndex index;
  EXPECT_TRUE(recordFaceScan(*index, 2, {face("a1", "a"), face("a2", "a")}, "a", false));
  EXPECT_FALSE(recordFaceScan(*index, 1, {face("a3", "a")}, "a", false));
  EXPECT_EQ(faceRowsOfFile(*index, "a").size(), 2u);
  EXPECT_TRUE(recordFaceScan(*index, -1, {}, "broken", true));
  // A face id already present is skipped.
  EXPECT_TRUE(recordFaceScan(*index, 1, {face("a1", "b")}, "b", false));
  EXPECT_TRUE(faceRowsOfFile(*index, "b").empty());
  auto unshipped = unshippedFaceScans(*index);
  ASSERT_EQ(unshipped.size(), 2u);
  markFaceScansShipped(*index, {"a", "b"});
  EXPECT_TRUE(unshippedFaceScans(*index).empty());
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
  for (const auto& row : bad)
    EXPECT_FALSE(recordFaceScan(*index, 1, {row}, "f1", true));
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
    ids.push_back(entry.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "c", "y", "z"}));
}

}  // namespace
}  // namespace ombrel::sync::db
