/*
 * The providers run here in a real container over a test index, with a fake timeline and no upload
 * pace. Each test fills the index, listens to one provider and spins until the expected value has
 * come through the worker. Together they cover a burst that disappears once dismissed, merged
 * photos kept apart from their frames, and shots returned in the order of the key.
 */
#include "features/bursts/providers/burst_providers.h"

#include <gtest/gtest.h>

#include <set>

#include "core/providers/core_providers.h"
#include "features/timeline/bursts/tests/burst_fixtures.h"
#include "features/timeline/contracts/tests/fake_contracts.h"
#include "features/timeline/contracts/timeline_providers.h"
#include "features/upload/providers/upload_providers.h"
#include "testing/src/spin_until.h"

namespace ombrel::bursts::group_providers_test {

using testing_timeline::entry;
using testing_timeline::listOf;
using testing_timeline::utcMs;

struct GroupsRig : fixtures::BurstIndex {
  // The index owns the database, so this pointer has an empty deleter and just lends it to the
  // container.
  std::shared_ptr<sync::db::LibraryDb> db{index.db.get(), [](auto*) {}};
  std::shared_ptr<testing_timeline::FakeTimelineRepository> repository =
      std::make_shared<testing_timeline::FakeTimelineRepository>();
  // Declared last because its overrides use the two members above; it is also destroyed first,
  // while the database and the repository still exist.
  ProviderContainer container{{timelineRepositoryProvider.overrideWithValue(repository),
                               databaseProvider.overrideWithValue(db),
                               drainPaceProvider.overrideWithValue(std::shared_ptr<QueryPace>())}};
};

TEST(BurstGroupProviders, ABurstIsOfferedUntilItIsKeptWhole) {
  testing_timeline::ZoneScope zone("UTC");
  GroupsRig rig;
  std::vector<TimelineEntry> entries;
  const int64_t t = utcMs(2024, 3, 5);
  for (int i = 0; i < 3; ++i) {
    rig.frame("b" + std::to_string(i), 1);
    // Timeline entries run from newest to oldest, 500 ms apart, so b0 is the newest and the first
    // frame of the run. The group's key below lists them the other way round, oldest first.
    entries.push_back(entry("b" + std::to_string(i), t - i * 500));
  }
  std::optional<std::vector<BurstGroup>> groups;
  auto subscription = rig.container.listen(
      burstGroupsProvider,
      [&](const auto& value) {
        // Two tests: whether the provider has a value yet, and whether the list pointer inside it
        // is set.
        if (value.value() && *value.value()) groups = **value.value();
      },
      true);
  rig.repository->push("timeline", listOf(entries));
  ASSERT_TRUE(ombrel::testing::spinUntil([&] { return groups && groups->size() == 1; }));
  EXPECT_EQ((*groups)[0].key(), "burst:b2|b1|b0");

  // The pair holds the run's first frame, b0, which is what hides the whole burst. No new timeline
  // is pushed, so the change must come from watching the dismissals.
  rig.index.exec("INSERT INTO near_dismissals (file_a, file_b) VALUES ('b0', 'b2')");
  ASSERT_TRUE(ombrel::testing::spinUntil([&] { return groups && groups->empty(); }));
}

TEST(BurstGroupProviders, NearGroupsLeaveMergedPhotosApartFromTheirFrames) {
  GroupsRig rig;
  // Three prints alike; one is a photo merged from another.
  const Bytes gray = fixtures::lookGrid(7);
  for (const char* id : {"a", "b", "m"}) {
    // m names a as its frame, while b is related to neither and may group with one of them.
    rig.photo(id,
              std::string(id) == "m" ? R"({"ext":{"burstMerge":{"v":1,"frames":["a"],"ref":"a"}}})" : "{}");
    // With one capture time for all three, time cannot be what separates a from m.
    rig.index.exec("UPDATE files SET capture_ms = 1700000000000, capture_source = 'exif' WHERE id = ?",
                   {sync::db::DbValue(std::string(id))});
    rig.print(id, gray);
  }
  std::optional<std::vector<duplicates::NearGroup>> groups;
  auto subscription = rig.container.listen(
      nearGroupsProvider,
      [&](const auto& value) {
        if (value.value() && *value.value()) groups = **value.value();
      },
      true);
  ASSERT_TRUE(ombrel::testing::spinUntil([&] { return groups.has_value(); }));
  // Without this check an empty result would pass the loop below without testing anything.
  ASSERT_FALSE(groups->empty()) << "alike prints group";
  for (const auto& group : *groups) {
    std::set<std::string> ids;
    for (const auto& file : group.files)
      ids.insert(file.id);
    EXPECT_FALSE(ids.count("a") && ids.count("m")) << group.key();
  }
}

TEST(BurstGroupProviders, ShotsFollowTheKeysOrder) {
  GroupsRig rig;
  for (const char* id : {"a", "b", "c"})
    rig.photo(id);
  rig.index.exec("UPDATE files SET trashed_ms = 1 WHERE id = 'b'");
  // The split keeps the key's order, which is neither sorted nor the order of insertion.
  EXPECT_EQ(burstKeyIds("c|b|a"), (std::vector<std::string>{"c", "b", "a"}));
  EXPECT_EQ(burstKeyIds("a"), (std::vector<std::string>{"a"}));
  std::optional<std::vector<BurstShot>> shots;
  // The shots may be read before the listener is in place (a fast worker ends the build at once): take
  // the value there is as well as the next.
  auto subscription = rig.container.listen(
      burstShotsProvider("c|b|a"),
      [&](const auto& value) {
        if (value.value()) shots = *value.value();
      },
      true);
  ASSERT_TRUE(ombrel::testing::spinUntil([&] { return shots.has_value(); }));
  // The trashed b leaves no gap: c and a move together and keep their order.
  ASSERT_EQ(shots->size(), 2u);
  EXPECT_EQ((*shots)[0].id, "c");
  EXPECT_EQ((*shots)[1].id, "a");
}

}  // namespace ombrel::bursts::group_providers_test
