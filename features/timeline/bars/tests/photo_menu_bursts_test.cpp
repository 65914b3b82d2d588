/*
 * Checks when the photo menu offers to compare or merge the frames of a burst, and which frames
 * and reference photo it then hands on. The first two tests drive the menu of BarsRig with
 * callbacks that record into the fixture; the last one builds the bars through
 * TimelineBars::forScreen, where runs and merger come from providers. In each case the menu is
 * opened first, since its entries and choices follow from the cell and selection it was opened on.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "features/timeline/bars/photo_menu_model.h"
#include "features/timeline/bars/tests/bars_rig.h"
#include "features/timeline/bars/timeline_bars.h"
#include "features/timeline/bursts/burst_providers.h"
#include "features/timeline/contracts/timeline_providers.h"
#include "testing/src/spin_until.h"

namespace ombrel::photo_menu_bursts_test {

using namespace testing_timeline;
using A = PhotoMenuAction;
using Ids = std::vector<std::string>;

// The ten cells with one run, e6..e8, that the grid shows as e7.
bursts::BurstRuns oneRun() {
  // A run is three numbers: first cell, the cell after the last, and the cell shown for it. So 6,
  // 9, 7 covers e6, e7 and e8 and shows e7.
  return {tenCells(), std::make_shared<const std::vector<int32_t>>(std::vector<int32_t>{6, 9, 7}), nullptr};
}

// The default comparison lets whole lists of merges be checked at once, including the case of no
// reference, which equals only another missing one.
struct Merged {
  Ids frames;
  std::optional<std::string> reference;
  bool operator==(const Merged&) const = default;
};

class RecordingMerger final : public BurstMerger {
 public:
  std::vector<Merged> merges;
  void merge(Ids ids, std::optional<std::string> reference) override {
    merges.push_back({std::move(ids), std::move(reference)});
  }
};

// Runs that are there as soon as something asks for them.
class ReadyRuns final : public bursts::BurstRunsNotifier {
 protected:
  // Hands over the finished runs when the provider is opened, so the test waits for no
  // computation.
  StreamHandle open(Ref&, StreamSink<bursts::BurstRuns> sink) override { return justValue(oneRun(), sink); }
};

bool offersFrames(const PhotoMenuModel& menu) {
  const auto& entries = menu.menuEntries();
  const auto has = [&](const char* label) {
    return std::any_of(entries.begin(), entries.end(), [&](const auto& e) { return e.label == label; });
  };
  // The two entries must come and go together. Checking it here covers each caller, and either one
  // can then stand for both.
  EXPECT_EQ(has("Compare frames"), has("Merge into one photo"));
  return has("Compare frames");
}

// The menu on a cell, once it shows.
void openOn(PhotoMenuModel& menu, int cell) {
  int shown = 0;
  // Connected before opening, so a menu that is ready within the call itself is counted as well as
  // one that needs some turns of the event loop.
  auto connection = QObject::connect(&menu, &PhotoMenuModel::ready, [&] { ++shown; });
  menu.openAtCell(cell, {});
  EXPECT_TRUE(testing::spinUntil([&] { return shown > 0; }));
  // The slot writes to a local variable, so it must be gone before this function returns.
  QObject::disconnect(connection);
}

class GridPhotoMenuBursts : public ::testing::Test {
 protected:
  void SetUp() override {
    // The opener is set outside the rig and holds this fixture, so TearDown replaces it with an
    // empty one before the fixture dies. Calls with picked set are not comparisons and are left
    // out.
    setBurstOpener([this](Ids ids, bool picked, BurstPagesApplied) {
      if (!picked) compared.push_back(std::move(ids));
    });
  }
  void TearDown() override { setBurstOpener({}); }

  LaterActions later(bool computed) {
    LaterActions l;
    // An empty optional says that no runs have been computed, which differs from having computed
    // them and found none.
    l.burstRuns = [computed]() -> std::optional<bursts::BurstRuns> {
      if (!computed) return std::nullopt;
      return oneRun();
    };
    l.mergeFrames = [this](Ids frames, std::optional<std::string> reference) {
      merges.push_back({std::move(frames), std::move(reference)});
    };
    return l;
  }

  std::vector<Ids> compared;
  std::vector<Merged> merges;
};

TEST_F(GridPhotoMenuBursts, OfferedForARunOfThePlainTimelineOnly) {
  SearchFilters favourites;
  favourites.favoritesOnly = true;
  struct Case {
    const char* name;
    TimelineScope scope;
    bool computed;
    Ids selected;  // none: the menu opens on the cell alone
    int cell;
    bool offered;
  };
  // The selection has to match the run exactly: e6, e7, e8 is offered, while two of them, or the
  // three with e5 added, are not. An album or a filter rules it out even for a cell inside the
  // run.
  const Case cases[] = {
      {"one frame", TimelineScope::timeline(), true, {}, 7, true},
      {"the whole run selected", TimelineScope::timeline(), true, {"e6", "e7", "e8"}, 8, true},
      {"part of the run selected", TimelineScope::timeline(), true, {"e7", "e8"}, 7, false},
      {"the run and a photo more", TimelineScope::timeline(), true, {"e5", "e6", "e7", "e8"}, 6, false},
      {"a photo of no run", TimelineScope::timeline(), true, {}, 3, false},
      {"runs not computed", TimelineScope::timeline(), false, {}, 7, false},
      {"an album", TimelineScope::collection("al"), true, {}, 7, false},
      {"the timeline filtered", TimelineScope::timeline().withFilters(favourites), true, {}, 7, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BarsRig rig{c.scope, later(c.computed)};
    if (!c.selected.empty()) rig.select(c.selected);
    openOn(*rig.menu, c.cell);
    EXPECT_EQ(offersFrames(*rig.menu), c.offered);
    // The facts must agree with the entries, so frames are not kept for a menu that does not offer
    // them.
    EXPECT_EQ(rig.menu->facts().burstFrames.has_value(), c.offered);
  }
}

TEST_F(GridPhotoMenuBursts, ComparesAndMergesTheFramesOldestFirst) {
  // The expected order is that of age, not of the cells or of the selection, both of which differ
  // from it below.
  const Ids frames{"e8", "e7", "e6"};
  BarsRig rig{TimelineScope::timeline(), later(true)};

  // One frame: the merge is aligned to it.
  openOn(*rig.menu, 8);
  rig.chooseInMenu(A::compareFrames);
  rig.chooseInMenu(A::mergeFrames);
  EXPECT_EQ(compared, std::vector<Ids>{frames});
  EXPECT_EQ(merges, (std::vector<Merged>{Merged{frames, "e8"}}));

  // The whole run: aligned to the frame the grid shows for it.
  rig.select({"e6", "e8", "e7"});
  // Opened on e6 with the ids selected out of order, yet the frames come out as e8, e7, e6 and the
  // reference is e7, not the clicked photo.
  openOn(*rig.menu, 6);
  rig.chooseInMenu(A::mergeFrames);
  ASSERT_EQ(merges.size(), 2u);
  EXPECT_EQ(merges.back(), (Merged{frames, "e7"}));
}

TEST_F(GridPhotoMenuBursts, TheScreensMenuReadsOnlyRunsAlreadyComputed) {
  auto merger = std::make_shared<RecordingMerger>();
  BarsRig rig{TimelineScope::timeline()};
  // Declared before the bars, so it outlives them: locals are destroyed in reverse order.
  ProviderContainer container{
      {burstMergerProvider.overrideWithValue(std::shared_ptr<BurstMerger>(merger)),
       bursts::burstRunsProvider.overrideWith([] { return std::make_unique<ReadyRuns>(); })}};
  std::unique_ptr<TimelineBars> bars(
      TimelineBars::forScreen(container, rig.commands, rig.host, rig.selection, {}, false));
  auto& menu = *bars->photoMenu();

  // Nothing computes the runs: the menu leaves them alone.
  openOn(menu, 7);
  EXPECT_FALSE(offersFrames(menu));
  // Looking up the provider through a plain read would have created it, so its absence shows that
  // opening the menu started no computation.
  EXPECT_FALSE(container.exists(bursts::burstRunsProvider));

  // The stacked grid keeps them: the menu offers the run and merges through the app's merger.
  auto watch = container.listen(bursts::burstRunsProvider, [](const AsyncValue<bursts::BurstRuns>&) {});
  rig.select({"e6", "e7", "e8"});
  openOn(menu, 7);
  ASSERT_TRUE(offersFrames(menu));
  menu.choose(static_cast<int>(A::mergeFrames));
  EXPECT_EQ(merger->merges, (std::vector<Merged>{Merged{{"e8", "e7", "e6"}, "e7"}}));
}

}  // namespace ombrel::photo_menu_bursts_test
