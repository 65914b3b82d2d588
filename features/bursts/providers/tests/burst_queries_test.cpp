/*
 * The loaders are checked against rows written straight into a test index, the pixel measures
 * against small pictures whose results can be worked out by hand. The last test builds timeline
 * runs itself and checks which of them become groups. Odd values in the metadata are deliberate,
 * since tolerating them is part of what is tested.
 */
#include "features/bursts/providers/burst_queries.h"

#include <gtest/gtest.h>

#include "features/timeline/bursts/tests/burst_fixtures.h"

namespace ombrel::bursts::queries_test {

using fixtures::BurstIndex;
using sync::db::DbValue;

TEST(BurstShots, LiveShotsInTheGivenOrder) {
  BurstIndex rig;
  // Above the range, so it must come back as 5.
  rig.photo("a", R"({"rating":7})");
  // The rating is text and must read as 0, while the mark beside it is valid and still counts.
  rig.photo("b", R"({"rating":"4","ext":{"burstMerge":{"v":1,"frames":["a"],"ref":"a"}}})");
  rig.photo("trashed");
  rig.index.exec("UPDATE files SET trashed_ms = 9 WHERE id = 'trashed'");
  // The one frame id is empty and gets dropped, which leaves a mark without frames, and that is no
  // mark.
  rig.photo("c", R"({"ext":{"burstMerge":{"v":1,"frames":[""],"ref":"a"}}})");
  rig.index.exec("UPDATE files SET favorite = 1, tz_offset_min = 60, pair_id = 'p' WHERE id = 'c'");
  // Neither sorted nor in the order of insertion; the trashed and the unknown id must vanish
  // without disturbing the others.
  auto shots = loadBurstShots(*rig.index, {"c", "trashed", "a", "b", "unknown"});
  ASSERT_EQ(shots.size(), 3u);
  EXPECT_EQ(shots[0].id, "c");
  EXPECT_TRUE(shots[0].favorite);
  EXPECT_TRUE(shots[0].paired);
  EXPECT_EQ(shots[0].tzOffsetMin, 60);
  EXPECT_FALSE(shots[0].merged);
  EXPECT_EQ(shots[1].rating, 5);
  EXPECT_EQ(shots[1].sizeBytes, 3'000'000);
  EXPECT_EQ(shots[2].rating, 0);
  EXPECT_TRUE(shots[2].merged);
  EXPECT_TRUE(loadBurstShots(*rig.index, {}).empty());
}

TEST(BurstFaces, ScansAndBoxesOfVersionOne) {
  BurstIndex rig;
  for (const char* id : {"a", "b", "c"})
    rig.photo(id);
  // b was scanned without finding a face, so it belongs in scanned but not in boxes. c has rows of
  // version 2 alone and must appear in neither.
  rig.index.exec(
      "INSERT INTO face_scans (file_id, version, face_count) VALUES ('a', 1, 1), ('b', 1, 0), ('c', 2, 1)");
  rig.index.exec(
      "INSERT INTO faces (id, file_id, version, x, y, w, h, quality, vec) VALUES "
      "('fa', 'a', 1, 0.1, 0.2, 0.3, 0.4, 0.9, x'00'), ('fc', 'c', 2, 0, 0, 1, 1, 1, x'00')");
  auto faces = loadBurstFaces(*rig.index, {"a", "b", "c"});
  EXPECT_EQ(faces.scanned, (std::set<std::string>{"a", "b"}));
  ASSERT_EQ(faces.boxes.size(), 1u);
  EXPECT_EQ(faces.boxes["a"], (std::vector<FaceBox>{{0.1, 0.2, 0.3, 0.4, 0.9}}));
}

// Straight RGBA of a grey picture drawn by `level(x, y)`.
Bytes rgbaOf(int w, int h, const std::function<uint8_t(int, int)>& level) {
  // Starting at 255 makes alpha opaque, as the loops write just the three colour channels.
  Bytes out(size_t(w) * size_t(h) * 4, 255);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c)
        out[(size_t(y) * size_t(w) + size_t(x)) * 4 + size_t(c)] = level(x, y);
  return out;
}

TEST(BurstLooks, SharpnessOfTheHalfPicture) {
  // Red, green and blue weigh 77, 150 and 29 out of 1024 over a 2 × 2 block.
  Bytes red(16, 0);
  for (size_t i = 0; i < 16; i += 4)
    red[i] = 200, red[i + 3] = 255;
  auto half = halfGrayOf(red, 2, 2);
  ASSERT_EQ(half.pixels.size(), 1u);
  // Four pixels of 200 add up to 800, and 77 * 800 = 61600 shifted by 10 is 60.
  EXPECT_EQ(half.pixels[0], (77 * 800) >> 10);
  // The odd fifth column is dropped: 5 / 2 = 2.
  EXPECT_EQ(halfGrayOf(rgbaOf(5, 3, [](int, int) { return 0; }), 5, 3).width, 2);

  // The squares are 2 × 2 pixels, so each one becomes exactly one half-size pixel of 0 or 200 and
  // the pattern survives the halving.
  auto checker = [](int x, int y) { return uint8_t(((x / 2 + y / 2) % 2) * 200); };
  struct Case {
    const char* name;
    int side;
    std::function<uint8_t(int, int)> level;
    FaceBox box;
    bool measured;
  };
  // The two small sizes sit on either side of the limit: side 8 halves to 4 and leaves 2 inner
  // pixels, side 10 halves to 5 and leaves 3. The face box on side 40 covers half-size pixels 5 to
  // 14 both ways.
  const Case cases[] = {
      {"uniform", 40, [](int, int) { return uint8_t(90); }, {0, 0, 1, 1, 0}, false},
      {"4 × 4 half picture", 8, checker, {0, 0, 1, 1, 0}, false},
      {"5 × 5 half picture", 10, checker, {0, 0, 1, 1, 0}, true},
      {"zero box", 40, checker, {0.5, 0.5, 0, 0, 0}, false},
      {"a face box", 40, checker, {0.25, 0.25, 0.5, 0.5, 0}, true},
  };
  for (const auto& c : cases) {
    auto look = frameLookOf(rgbaOf(c.side, c.side, c.level), c.side, c.side, {c.box});
    ASSERT_EQ(look.faces.size(), 1u);
    EXPECT_EQ(look.faces[0].second > 0, c.measured) << c.name;
  }
  // 5 × 5 is measured over its inner 3 × 3 pixels: L there is ±800 alternating around the centre.
  HalfGray five{Bytes(25, 0), 5, 5};
  five.pixels[12] = 100;  // the centre
  // The centre gives 4 * 100, its four direct neighbours see it once as -100, and the corners do
  // not see it. The sum is 0 and the squares add up to 200000, so the variance is 200000 / 9.
  const double l[9] = {0, -100, 0, -100, 400, -100, 0, -100, 0};
  double sum = 0, squares = 0;
  for (double v : l)
    sum += v, squares += v * v;
  EXPECT_DOUBLE_EQ(laplacianVariance(five), squares / 9 - (sum / 9) * (sum / 9));
}

TEST(BurstGroups, OfferedUnlessDismissedOrDownToOneFrame) {
  BurstIndex rig;
  testing_timeline::IsoDayTexts texts;
  std::vector<TimelineEntry> entries;
  for (int i = 0; i < 9; ++i) {
    const std::string id = "p" + std::to_string(i);
    // Sizes grow with i, so p2 is the largest file of its burst; the rating on p1 has to outweigh
    // that.
    rig.photo(id, i == 1 ? R"({"rating":2})" : "{}", 3'000'000 + i);
    entries.push_back(testing_timeline::entry(id, 1'700'000'000'000 - i * 1'000));
  }
  rig.index.exec("DELETE FROM files WHERE id IN ('p7')");
  auto snapshot = TimelineSnapshot::fromEntries(testing_timeline::listOf(entries), texts);
  // Three runs: p0 to p2, p3 to p5, and p6 with p7. The end is exclusive, so p8 belongs to none.
  auto triples =
      std::make_shared<const std::vector<int32_t>>(std::vector<int32_t>{0, 3, 1, 3, 6, 4, 6, 8, 6});
  BurstRuns runs{snapshot, triples, nullptr};
  // p3 is the first frame of its run, so this one pair hides the whole burst.
  rig.index.exec("INSERT INTO near_dismissals (file_a, file_b) VALUES ('p3', 'p5')");

  auto groups = burstGroupsOf(*rig.index, runs);
  ASSERT_EQ(groups.size(), 1u);  // p3's burst was kept whole; p6's has one frame left
  const auto& group = groups[0];
  EXPECT_EQ(group.key(), "burst:p2|p1|p0");
  EXPECT_EQ(group.suggested, "p1");
  EXPECT_EQ(group.keep, (std::vector<std::string>{"p1"}));
  EXPECT_EQ(group.ratings, (std::map<std::string, int>{{"p1", 2}}));
  EXPECT_EQ(group.group.files[0].tzOffsetMin, 0);
  // Burst groups are not matched by picture, so the hash and the grey print stay at their
  // defaults.
  EXPECT_EQ(group.group.files[0].dhash, 0);
  EXPECT_TRUE(group.group.files[0].gray.empty());
}

}  // namespace ombrel::bursts::queries_test
