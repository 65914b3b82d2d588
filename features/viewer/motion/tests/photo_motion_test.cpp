/*
 * Tests the flag parser, the order of precedence and the bounded set with plain values, then runs
 * IndexMotions over a real test index. That last test edits rows with SQL and waits for the answer
 * to follow, because results reach the UI thread as queued calls.
 */
#include "features/viewer/motion/photo_motion.h"

#include <gtest/gtest.h>

#include "core_sync/tests/query_fixtures.h"
#include "testing/src/spin_until.h"

namespace ombrel::viewer {
namespace {

using sync::db::DbValue;
using testing::spinUntil;

TEST(PhotoMotionTest, TheFlagCountsOnlyAsAnObjectWithAVersionOfAtLeastOne) {
  // The string "1" and the number 0.5 both fail: the version must be numeric and at least 1.
  // Arrays, bare numbers and broken text fail before the version is looked up.
  const std::pair<std::optional<std::string>, bool> cases[] = {
      {std::nullopt, false},        {R"({"v":1,"offset":9})", true},
      {R"({"v":2})", true},         {R"({"v":0})", false},
      {R"({"v":"1"})", false},      {R"({"v":0.5})", false},
      {R"({"format":"x"})", false}, {"[1]", false},
      {"not json", false},          {"1", false}};
  for (const auto& [entry, want] : cases)
    EXPECT_EQ(motionFlagIn(entry), want) << entry.value_or("(none)");
}

TEST(PhotoMotionTest, APairedClipWinsOverTheFlagAndTheFound) {
  EXPECT_EQ(photoMotionOf("clip", true, true), PhotoMotion::live("clip"));
  EXPECT_EQ(photoMotionOf(std::nullopt, true, false), PhotoMotion::inside());
  EXPECT_EQ(photoMotionOf(std::nullopt, false, true), PhotoMotion::inside());
  EXPECT_EQ(photoMotionOf(std::nullopt, false, false), std::nullopt);
  EXPECT_EQ(PhotoMotion::live("c").label(), "Live Photo");
  EXPECT_EQ(PhotoMotion::inside().label(), "Motion Photo");
}

TEST(PhotoMotionTest, TheFoundSetKeepsTheNewest400) {
  FoundMotion found;
  EXPECT_TRUE(found.add("f0"));
  EXPECT_FALSE(found.add("f0"));
  // Together with f0 this makes 401 distinct ids, one over the limit, so f0 is dropped and f1
  // becomes the oldest.
  for (int i = 1; i <= 400; ++i)
    found.add("f" + std::to_string(i));
  EXPECT_EQ(found.size(), FoundMotion::kLimit);
  EXPECT_FALSE(found.contains("f0"));
  EXPECT_TRUE(found.contains("f1"));
  EXPECT_TRUE(found.contains("f400"));
}

// Over a real index: the pairing and the flag follow the index while a page watches.
TEST(IndexMotionsTest, FollowsThePairingTheFlagAndWhatPagesFound) {
  sync::db::fixtures::TestIndex index;
  // The clip row inserted later carries the same pair id, which makes it this photo's partner.
  sync::db::fixtures::addFile(index, "still", "pair_id = 'p'");
  sync::db::fixtures::addFile(index, "plain");
  // The empty deleter leaves ownership with the test index, which must outlive motions.
  auto motions =
      std::make_shared<IndexMotions>(std::shared_ptr<sync::db::LibraryDb>(index.db.get(), [](auto*) {}));
  int changes = 0;
  auto watch = motions->watch("still", [&] { ++changes; });
  auto other = motions->watch("plain", [] {});
  index.exec(R"(UPDATE files SET meta_json = '{"ext":{"motionPhoto":{"v":1}}}' WHERE id = 'still')");
  ASSERT_TRUE(spinUntil([&] { return motions->motionOf("still") == PhotoMotion::inside(); }));
  // A live clip partner with metadata wins; a companion never gets one itself.
  index.exec(
      "INSERT INTO files (id, created_hlc, meta_json, kind, capture_ms, pair_id, pair_role) VALUES "
      "('clip', 'h', '{}', 'video', 1, 'p', 'clip')");
  ASSERT_TRUE(spinUntil([&] { return motions->motionOf("still") == PhotoMotion::live("clip"); }));
  // The flag is still stored, so losing the partner falls back to the embedded video, not to no
  // motion.
  index.exec("UPDATE files SET deleted_hlc = 'd' WHERE id = 'clip'");
  ASSERT_TRUE(spinUntil([&] { return motions->motionOf("still") == PhotoMotion::inside(); }));
  // None to embedded, embedded to live and live to embedded make three changes.
  EXPECT_GE(changes, 3);
  // A video found in a downloaded original counts at once, and tells its watchers once.
  EXPECT_EQ(motions->motionOf("plain"), std::nullopt);
  motions->found("plain");
  motions->found("plain");
  EXPECT_EQ(motions->motionOf("plain"), PhotoMotion::inside());
  // A watch that goes stops its streams; nothing is told afterwards.
  watch.reset();
  const int before = changes;
  index.exec(R"(UPDATE files SET meta_json = '{}' WHERE id = 'still')");
  // Draining and then processing events gives a late result the chance to arrive before the count
  // is compared.
  index.drain();
  QCoreApplication::processEvents();
  EXPECT_EQ(changes, before);
}

}  // namespace
}  // namespace ombrel::viewer
