/*
 * Checks how a still image and a short video are joined as one live photo, from the bare rule up
 * to stored rows. The first two tests cover the parts on their own: isLivePair judges two sets of
 * facts, and partnerPathsOf turns one path into the names its other half might have. The later
 * tests store files through PairRig and call pair() with a path, then look at the writer's
 * recorded writes and the metadata in the database. A path has to be stored before pair() is
 * called for it.
 */
#include "features/folder_import/scan/live_pairing.h"

#include <gtest/gtest.h>

#include "features/folder_import/scan/tests/scan_meta_writer.h"
#include "features/upload/pipeline/tests/pipeline_rig.h"

namespace ombrel::folder_import {
namespace {

using sync::db::DbContext;
using sync::db::DbValue;

PairFacts facts(const char* kind, std::optional<int64_t> captureMs, const char* source,
                std::optional<int64_t> durationMs = std::nullopt) {
  // A null source becomes an empty optional, since building a std::string from a null pointer is
  // undefined.
  return {kind, captureMs, source ? std::optional<std::string>(source) : std::nullopt, durationMs};
}

TEST(LivePairing, PairingFacts) {
  struct Case {
    const char* label;
    PairFacts still;
    PairFacts clip;
    bool pairs;
  };
  // Each row that must fail breaks one condition. The time gap counts in both directions and 3 s
  // is still allowed: a clip at 7'000 pairs with a still at 10'000, one at 13'100 does not. A clip
  // of 6000 ms passes and one of 6500 ms fails; a length of zero counts the same as none.
  const Case cases[] = {
      {"2.9 s apart, 3 s clip", facts("image", 10'000, "exif"), facts("video", 12'900, "video", 3000), true},
      {"3 s apart exactly", facts("image", 10'000, "exif"), facts("video", 7'000, "video", 6000), true},
      {"3.1 s apart", facts("image", 10'000, "exif"), facts("video", 13'100, "video", 3000), false},
      {"6.5 s clip", facts("image", 10'000, "exif"), facts("video", 10'000, "video", 6500), false},
      {"clip without length", facts("image", 10'000, "exif"), facts("video", 10'000, "video", 0), false},
      {"no duration", facts("image", 10'000, "exif"), facts("video", 10'000, "video"), false},
      {"still time from mtime", facts("image", 10'000, "fileMtime"), facts("video", 10'000, "video", 3000),
       false},
      {"clip time guessed", facts("image", 10'000, "exif"), facts("video", 10'000, "filename", 3000), false},
      {"no capture source", facts("image", 10'000, nullptr), facts("video", 10'000, "video", 3000), false},
      {"no still time", facts("image", std::nullopt, "exif"), facts("video", 10'000, "video", 3000), false},
      {"two videos", facts("video", 10'000, "video"), facts("video", 10'000, "video", 3000), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(isLivePair(c.still, c.clip), c.pairs) << c.label;
}

TEST(LivePairing, PartnerNamesTriedInOrder) {
  bool still = false;
  // The given extension is matched without regard to case, but the candidates come only in
  // all-lower and all-upper form, lower first. The flag tells which half the given path is: true
  // for a still, false for a clip.
  EXPECT_EQ(partnerPathsOf("/p/IMG_1.HEIC", still),
            (std::vector<std::string>{"/p/IMG_1.mov", "/p/IMG_1.MOV", "/p/IMG_1.mp4", "/p/IMG_1.MP4"}));
  EXPECT_TRUE(still);
  EXPECT_EQ(partnerPathsOf("/p/a.Mp4", still).front(), "/p/a.heic");
  EXPECT_FALSE(still);
  EXPECT_TRUE(partnerPathsOf("/p/photo.png", still).empty());
  // The dot belongs to the folder's name, so ".jpg" must not be taken for the file's extension.
  EXPECT_TRUE(partnerPathsOf("/p.jpg/noext", still).empty());
}

// The writer is built from lib's database, so lib has to be declared before it.
struct PairRig {
  ombrel::testing::PipelineRig lib;
  folder_import::test_support::RowMetaWriter writer{*lib.db};

  // Stores what pairing reads: a files row with kind, time and length, the capture source inside
  // meta_json, and a source item that ties the path to the file id.
  void stored(const std::string& path, const std::string& fileId, const char* kind, int64_t captureMs,
              const char* source, std::optional<int64_t> durationMs = std::nullopt) {
    Json meta = Json::object();
    meta["captureSource"] = source;
    lib.db->call([&](DbContext& c) {
      c.execute(
          "INSERT INTO files (id, created_hlc, primary_collection_id, kind, capture_ms, duration_ms, "
          "meta_json) "
          "VALUES (?, 'h', ?, ?, ?, ?, ?)",
          {DbValue(fileId), DbValue(lib.collectionId), DbValue(std::string(kind)), DbValue(captureMs),
           durationMs ? DbValue(*durationMs) : DbValue{}, DbValue(compactJson(meta))});
    });
    lib.db->recordSourceItem("macos_file", path, std::string("h"), 5, fileId);
  }
  Json metaOf(const std::string& fileId) {
    return lib.db->call([&](DbContext& c) {
      // Expects the row to exist and to hold valid JSON; front() and the dereference have no
      // fallback.
      return *parseJson(sync::db::convertText(
          c.select("SELECT meta_json FROM files WHERE id = ?", {DbValue(fileId)}).front().at(0)));
    });
  }
};

TEST(LivePairing, JoinsAStillAndItsClipOnceBothAreStored) {
  PairRig rig;
  rig.stored("/p/IMG_0001.MOV", "clip", "video", 1'000'000, "video", 2900);
  FolderLivePairing pairing(*rig.lib.db, rig.writer);
  // The still is not stored yet, so the clip finds no partner and nothing may be written.
  pairing.pair("/p/IMG_0001.MOV");
  EXPECT_TRUE(rig.writer.writes.empty());

  // 1200 ms after the clip's time and with a clip of 2900 ms, so both limits are met.
  rig.stored("/p/IMG_0001.HEIC", "still", "image", 1'001'200, "exif");
  pairing.pair("/p/IMG_0001.HEIC");
  // Copied by value, as metaOf returns a temporary. Reading back from the database shows that the
  // writes reached both rows.
  auto still = rig.metaOf("still")["ext"];
  auto clip = rig.metaOf("clip")["ext"];
  ASSERT_TRUE(still.contains("livePairId"));
  EXPECT_EQ(still["livePairId"], clip["livePairId"]);
  // The role is set on the clip alone; the still carries just the shared id.
  EXPECT_FALSE(still.contains("pairRole"));
  EXPECT_EQ(clip["pairRole"], "clip");

  // Paired already: neither half is written again, from either side.
  rig.writer.writes.clear();
  pairing.pair("/p/IMG_0001.HEIC");
  pairing.pair("/p/IMG_0001.MOV");
  EXPECT_TRUE(rig.writer.writes.empty());
}

TEST(LivePairing, LeavesHalvesThatDoNotLookLikeOnePhoto) {
  PairRig rig;
  FolderLivePairing pairing(*rig.lib.db, rig.writer);
  // The a files lie 4000 ms apart, over the 3 s limit. The b files share one time, but the still's
  // comes from fileMtime. The c files would pass on their facts, so only the name keeps them
  // apart.
  rig.stored("/p/a.heic", "a1", "image", 1'000'000, "exif");
  rig.stored("/p/a.mov", "a2", "video", 1'004'000, "video", 2000);
  rig.stored("/p/b.jpg", "b1", "image", 1'000'000, "fileMtime");
  rig.stored("/p/b.mov", "b2", "video", 1'000'000, "video", 2000);
  rig.stored("/p/c.jpg", "c1", "image", 1'000'000, "exif");
  rig.stored("/p/c.Mp4", "c2", "video", 1'000'000, "video", 2000);
  // A mixed-case clip extension is not among the forms a still looks for.
  for (const char* path : {"/p/a.heic", "/p/b.jpg", "/p/c.jpg"})
    pairing.pair(path);
  EXPECT_TRUE(rig.writer.writes.empty());
}

}  // namespace
}  // namespace ombrel::folder_import
