/*
 * Runs the burst providers together over a test index and a fake repository. Pushed entries must
 * come out as a stacked timeline, unfold through the notifier and fold again, and the runs behind
 * them must answer merge questions. Results arrive through a subscription, so the test spins until
 * the expected state shows before it checks details.
 */
#include "features/timeline/bursts/burst_providers.h"

#include <gtest/gtest.h>

#include "core/providers/core_providers.h"
#include "features/timeline/bursts/tests/burst_fixtures.h"
#include "features/timeline/contracts/tests/fake_contracts.h"
#include "features/timeline/contracts/timeline_providers.h"
#include "features/upload/providers/upload_providers.h"
#include "testing/src/spin_until.h"

namespace ombrel::bursts::providers_test {

using testing_timeline::entry;
using testing_timeline::listOf;
using testing_timeline::utcMs;

struct ProvidersRig : fixtures::BurstIndex {
  // The index owns the database, so this pointer deletes nothing; as a base class member the index
  // outlives it.
  std::shared_ptr<sync::db::LibraryDb> db{index.db.get(), [](auto*) {}};
  std::shared_ptr<testing_timeline::FakeTimelineRepository> repository =
      std::make_shared<testing_timeline::FakeTimelineRepository>();
  ProviderContainer container{{timelineRepositoryProvider.overrideWithValue(repository),
                               databaseProvider.overrideWithValue(db),
                               drainPaceProvider.overrideWithValue(std::shared_ptr<QueryPace>())}};
  std::vector<TimelineEntry> entries;

  // Two lone photos, a burst of four frames with the third largest, a lone photo.
  ProvidersRig() {
    const int64_t t = utcMs(2024, 3, 5);
    for (int i = 0; i < 2; ++i)
      add("a" + std::to_string(i), t - i * 60'000, 50 + uint32_t(i));
    // Frames 400 ms apart with one look form the burst, and b2 is made larger so that it becomes
    // the cover.
    for (int i = 0; i < 4; ++i)
      add("b" + std::to_string(i), t - 200'000 - i * 400, 1, i == 2 ? 3'500'000 : 3'000'000);
    add("c", t - 400'000, 60);
  }
  void add(const std::string& id, int64_t ms, uint32_t look, int64_t size = 3'000'000) {
    frame(id, look, size);
    entries.push_back(entry(id, ms));
  }
};

TEST(BurstProviders, TheGridFoldsAndUnfoldsABurstInPlace) {
  // A fixed zone keeps the division into days independent of the machine.
  testing_timeline::ZoneScope zone("UTC");
  ProvidersRig rig;
  TimelineSnapshot::Ptr latest;
  auto subscription = rig.container.listen(stackedTimelineProvider, [&](const auto& value) {
    if (value.value()) latest = *value.value();
  });
  rig.repository->push("timeline", listOf(rig.entries));
  ASSERT_TRUE(ombrel::testing::spinUntil([&] { return latest && latest->isStacked(); }));
  // Seven photos make four cells: a0, a1, the stack and c. The section's photoCount still says
  // seven.
  EXPECT_EQ(latest->size(), 4);
  EXPECT_EQ(latest->entries()[2].id, "b2");
  EXPECT_EQ(latest->cellFrames(2), (std::vector<std::string>{"b0", "b1", "b2", "b3"}));
  EXPECT_EQ(latest->sections()[0].photoCount, 7);

  auto toggle = toggleBurstAt(*latest, 2, "b2");
  ASSERT_TRUE(toggle);
  rig.container.notifier(openBurstsProvider).unfold(toggle->unfold, toggle->key);
  ASSERT_TRUE(ombrel::testing::spinUntil([&] { return !latest->openRanges().empty(); }));
  // The key frame b2 leads, the others follow in their old order.
  EXPECT_EQ(std::vector<std::string>(latest->ids().begin() + 2, latest->ids().begin() + 6),
            (std::vector<std::string>{"b2", "b0", "b1", "b3"}));
  // The place tells the number of frames in the open run and that this cell is its first.
  EXPECT_EQ(latest->openRunAt(2), (TimelineSnapshot::OpenPlace{4, true}));

  rig.container.notifier(openBurstsProvider).foldAll();
  ASSERT_TRUE(ombrel::testing::spinUntil([&] { return latest->openRanges().empty(); }));
  EXPECT_EQ(latest->size(), 4);

  const auto& runs = rig.container.read(burstRunsProvider);
  ASSERT_TRUE(runs.value());
  EXPECT_TRUE(canMergeRun(*runs.value(), "b1"));
  EXPECT_EQ(runs.value()->pickOf("b0"), "b2");
}

}  // namespace ombrel::bursts::providers_test
