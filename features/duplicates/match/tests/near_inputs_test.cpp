/*
 * Checks how loadNearInputs picks and fills its rows, and how dismissedPairKeys turns stored pairs
 * into keys. Each test builds its own InputsRig, whose file() writes a row that qualifies and
 * whose print() adds the matching near_hashes row. A case then spoils one property, so a file that
 * drops out does so for that one reason.
 */
#include "features/duplicates/match/near_inputs.h"

#include <gtest/gtest.h>

#include "core_sync/tests/query_fixtures.h"

namespace ombrel::duplicates::inputs_test {

using sync::db::DbValue;

struct InputsRig {
  sync::db::fixtures::TestIndex index;

  // The text in extra goes into the UPDATE as SQL, so it takes column assignments such as "hidden
  // = 1". They run after the insert and override its defaults.
  void file(const std::string& id, const std::string& extra = "") {
    index.exec(
        "INSERT INTO files (id, created_hlc, meta_json, kind, width, height, size_bytes, capture_ms, "
        "capture_source, file_name) VALUES (?, 'h1', '{}', 'image', 4000, 3000, 123, 1000, 'exif', ?)",
        {DbValue(id), DbValue(id + ".jpg")});
    if (!extra.empty()) index.exec("UPDATE files SET " + extra + " WHERE id = ?", {DbValue(id)});
  }
  // A grayBytes of 0 stores an empty grid. The negative dhash shows that the sign survives the
  // round trip.
  void print(const std::string& id, size_t grayBytes, int64_t version = 1) {
    Bytes gray(grayBytes, 7);
    index.exec("INSERT INTO near_hashes (file_id, version, dhash, gray) VALUES (?, ?, -5, ?)",
               {DbValue(id), DbValue(version), DbValue(gray)});
  }
};

TEST(NearInputs, OnlyPrintableFilesWithA256ByteGrid) {
  InputsRig rig;
  rig.file("ok");
  rig.print("ok", 256);
  // A damaged row of 200 bytes, a failure row, and a print of another version are no prints.
  rig.file("damaged");
  rig.print("damaged", 200);
  rig.file("failed");
  rig.print("failed", 0);
  rig.file("v2");
  rig.print("v2", 256, 2);
  rig.file("longer");
  rig.print("longer", 257);
  // Files that do not take part.
  const std::vector<std::pair<std::string, std::string>> out = {
      {"trashed", "trashed_ms = 5"},   {"deleted", "deleted_hlc = 'x'"},    {"hidden", "hidden = 1"},
      {"archived", "archived = 1"},    {"video", "kind = 'video'"},         {"second", "pair_role = 'video'"},
      {"no-meta", "meta_json = NULL"}, {"not-created", "created_hlc = ''"},
  };
  for (const auto& [id, extra] : out) {
    rig.file(id, extra);
    rig.print(id, 256);
  }
  // Having a pair_id alone does not exclude a file: this row takes part and comes back as paired,
  // while "second" above is out through its pair_role.
  rig.file("raw", "kind = 'raw', pair_id = 'p1', tz_offset_min = 60, capture_source = NULL");
  rig.print("raw", 256);

  auto inputs = loadNearInputs(*rig.index);
  // Sorted by id so that the indexes below do not depend on the order in which rows are loaded.
  std::sort(inputs.begin(), inputs.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
  ASSERT_EQ(inputs.size(), 2u);
  EXPECT_EQ(inputs[0].id, "ok");
  EXPECT_EQ(inputs[0].dhash, -5);
  EXPECT_EQ(inputs[0].gray, Bytes(256, 7));
  EXPECT_EQ(inputs[0].width, 4000);
  EXPECT_EQ(inputs[0].sizeBytes, 123);
  EXPECT_EQ(inputs[0].captureMs, 1000);
  EXPECT_EQ(inputs[0].captureSource, "exif");
  EXPECT_EQ(inputs[0].fileName, "ok.jpg");
  EXPECT_EQ(inputs[0].tzOffsetMin, std::nullopt);
  EXPECT_FALSE(inputs[0].paired);
  EXPECT_EQ(inputs[1].id, "raw");
  EXPECT_EQ(inputs[1].kind, "raw");
  EXPECT_TRUE(inputs[1].paired);
  EXPECT_EQ(inputs[1].tzOffsetMin, 60);
  EXPECT_EQ(inputs[1].captureSource, std::nullopt);
}

TEST(NearInputs, DismissedPairKeys) {
  InputsRig rig;
  rig.index.exec("INSERT INTO near_dismissals (file_a, file_b) VALUES ('a', 'b'), ('c', 'd')");
  EXPECT_EQ(dismissedPairKeys(*rig.index), (PairKeys{"a|b", "c|d"}));
}

}  // namespace ombrel::duplicates::inputs_test
