// The moments' providers over a real encrypted index.
#include "features/moments/index/moments_providers.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "core/providers/core_providers.h"
#include "core/throttled_query/throttle_clock.h"
#include "core_sync/tests/query_fixtures.h"
#include "features/map/providers/map_providers.h"
#include "features/upload/providers/upload_providers.h"
#include "testing/src/fake_clock.h"
#include "testing/src/spin_until.h"

namespace ombrel::moments_providers_test {

using sync::db::fixtures::addFile;
using sync::db::fixtures::TestIndex;

// 2025-06-14T10:00Z.
constexpr int64_t kMorning = 1'749'895'200'000;

// Members are initialised in declaration order, and later ones lean on earlier ones: the
// container's overrides point into index, places and coolDowns, and the listener started by
// watching writes into suggested. Moving one of them up would hand out something not yet built.
struct MomentsRig {
  TestIndex index;
  // The single place sits at the same latitude and longitude that seedMoment gives its files,
  // which is how a seeded moment comes to be titled "Lyon, FR".
  std::shared_ptr<const PlaceResolver> places = std::make_shared<PlaceResolver>(
      std::make_shared<PlaceIndex>(
          PlaceIndex::parse("name,ascii,country,lat,lon,population\nLyon,,FR,45.76,4.84,500000\n")),
      std::unordered_map<std::string, std::string>{});
  // The views' pauses after a change pass as they are waited on.
  testing::FakeClock coolDowns;
  // The database pointer has a deleter that does nothing, because index keeps ownership and the
  // container must not free it.
  ProviderContainer container{{
      databaseProvider.overrideWithValue(std::shared_ptr<sync::db::LibraryDb>(index.db.get(), [](auto*) {})),
      drainPaceProvider.overrideWithValue(std::shared_ptr<QueryPace>()),
      placesProvider.overrideWithValue(places),
      throttleClockProvider.overrideWithValue(&coolDowns),
  }};
  AsyncValue<MomentViews> suggested = AsyncValue<MomentViews>::loading();
  Subscription watching = container.listen(
      suggestedMomentsProvider, [this](const AsyncValue<MomentViews>& value) { suggested = value; }, true);

  // Files lie one minute apart at one spot, so eight of them span seven minutes. The prefix keeps
  // ids distinct between moments: "a" gives a0 to a7.
  void seedMoment(int files, int64_t startMs, const std::string& prefix) {
    for (int i = 0; i < files; ++i) {
      addFile(index, prefix + std::to_string(i),
              "capture_ms = " + std::to_string(startMs + i * 60'000) + ", lat = 45.76, lon = 4.84");
    }
  }
  // Counts zero both while no value has arrived and when the value holds a null list, so a zero
  // alone doesn't prove an empty result.
  size_t shown() {
    return suggested.value() && *suggested.value() ? (*suggested.value())->size() : size_t(0);
  }
  // Pumps the Qt event loop between checks so that queued results can arrive. Requiring hasData
  // keeps a count of 0 from matching the loading state.
  bool settlesOn(size_t count) {
    return testing::spinUntil([&] {
      QCoreApplication::processEvents();
      return suggested.hasData() && shown() == count;
    });
  }
};

TEST(MomentsProviders, SuggestsDismissesAndUndoes) {
  MomentsRig rig;
  rig.seedMoment(8, kMorning, "a");
  rig.seedMoment(6, kMorning + 3 * 86'400'000LL, "small");
  ASSERT_TRUE(rig.settlesOn(1));
  const MomentView view = (*rig.suggested.value())->front();
  EXPECT_EQ(view.title, "Lyon, FR");
  EXPECT_EQ(view.dates, "Sat, 14 Jun 2025");
  // The moment of six is among the moments but too small to suggest.
  EXPECT_EQ((*rig.container.read(momentsProvider).value())->size(), 2u);

  // The task is moved into the coroutine's own parameter and so lives in its frame after this
  // statement ends. Nothing waits for it here; the settlesOn below does.
  [](QCoro::Task<> task) -> QCoro::Task<> {
    co_await std::move(task);
  }(dismissMomentKey(rig.container, momentKey(view.moment)));
  ASSERT_TRUE(rig.settlesOn(0));
  [](QCoro::Task<> task) -> QCoro::Task<> {
    co_await std::move(task);
  }(undismissMomentKey(rig.container, momentKey(view.moment)));
  ASSERT_TRUE(rig.settlesOn(1));

  // Saved in this run: gone at once.
  rig.container.notifier(savedMomentKeysProvider).add(momentKey(view.moment));
  ASSERT_TRUE(rig.settlesOn(0));
}

TEST(MomentsProviders, AnAlbumHoldingMostOfAMomentCoversIt) {
  MomentsRig rig;
  rig.seedMoment(10, kMorning, "m");
  ASSERT_TRUE(rig.settlesOn(1));
  rig.index.exec("INSERT INTO collections (id, kind) VALUES ('trip', 'album')");
  // Eight of the ten files, m0 to m7, join the album; m8 and m9 stay outside, so full membership
  // isn't needed for the suggestion to go.
  for (int i = 0; i < 8; ++i) {
    rig.index.exec("INSERT INTO file_collections (file_id, collection_id) VALUES (?, 'trip')",
                   {sync::db::DbValue("m" + std::to_string(i))});
  }
  ASSERT_TRUE(rig.settlesOn(0));
}

// The named moments follow the clustered ones: new files are clustered again and named again.
TEST(MomentsProviders, NewFilesAreClusteredAndNamedAgain) {
  MomentsRig rig;
  AsyncValue<SharedMoments> clusters = AsyncValue<SharedMoments>::loading();
  Subscription clustering = rig.container.listen(
      momentClustersProvider, [&](const AsyncValue<SharedMoments>& value) { clusters = value; }, true);
  rig.seedMoment(8, kMorning, "a");
  ASSERT_TRUE(rig.settlesOn(1));
  ASSERT_TRUE(clusters.hasData());
  EXPECT_EQ((*clusters.value())->size(), 1u);
  EXPECT_EQ(newestMomentCover(**clusters.value()), (*rig.suggested.value())->front().coverId);
  // Nine files, b0 to b8, two days after the first group. The cover expected below is b4, the
  // middle one, and it stands at the front because the newer moment comes first.
  rig.seedMoment(9, kMorning + 2 * 86'400'000LL, "b");
  ASSERT_TRUE(rig.settlesOn(2));
  EXPECT_EQ((*clusters.value())->size(), 2u);
  EXPECT_EQ((*rig.suggested.value())->front().coverId, "b4");
  EXPECT_EQ(newestMomentCover(**clusters.value()), "b4");
}

}  // namespace ombrel::moments_providers_test
