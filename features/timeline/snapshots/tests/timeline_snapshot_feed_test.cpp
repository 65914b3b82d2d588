/*
 * Checks how entry lists become snapshots, first through buildSnapshot() alone and then through
 * the snapshot provider over a fake repository. The build tests pass in label texts that record or
 * block the thread asking for them, which shows where the grouping ran. The provider tests listen
 * to a scope, push lists or errors into the fake under the scope's key, and look at what was
 * emitted and whether the source is still open. Tests that depend on day borders pin the zone to
 * UTC, and those that compare label words set the locale.
 */
#include <gtest/gtest.h>

#include <QLocale>
#include <QThread>
#include <QTimer>
#include <condition_variable>
#include <mutex>

#include "features/timeline/contracts/tests/fake_contracts.h"
#include "features/timeline/model/tests/model_fixtures.h"
#include "features/timeline/snapshots/locale_day_texts.h"
#include "features/timeline/snapshots/timeline_snapshot_provider.h"

namespace ombrel {
namespace {

using namespace testing_timeline;

// Entries run back from 5 March 2024, 00:00 UTC, one minute apart, newest first. So f0 is alone on
// 5 March, f1 to f1440 fall on 4 March, f1441 to f2880 on 3 March, and the rest up to f4320 on 2
// March.
std::vector<TimelineEntry> manyEntries(int n) {
  std::vector<TimelineEntry> entries;
  entries.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i)
    entries.push_back(entry("f" + std::to_string(i), utcMs(2024, 3, 5) - i * 60'000LL));
  return entries;
}

// Records the thread that made the labels.
class ThreadTexts : public IsoDayTexts {
 public:
  std::string dayLabel(const CivilDate& date) const override {
    thread = QThread::currentThread();
    return IsoDayTexts::dayLabel(date);
  }
  // Mutable because dayLabel() is const. It stays null until a label is asked for.
  mutable QThread* thread = nullptr;
};

TEST(SnapshotBuild, LongListsAreGroupedOnAWorker) {
  ZoneScope zone("UTC");
  // The two sizes sit on either side of the default threshold, which itself counts as long. Both
  // reach 2 March, hence four sections, and f3998 is the last entry of the shorter list.
  for (int n : {3999, 4000}) {
    auto texts = std::make_shared<ThreadTexts>();
    SnapshotBuildOptions options;
    options.texts = [texts] { return texts; };
    auto snapshot = runTask(buildSnapshot(listOf(manyEntries(n)), options));
    EXPECT_EQ(snapshot->size(), n);
    EXPECT_EQ(snapshot->sections().size(), 4u) << n;
    EXPECT_EQ(snapshot->indexOf("f3998"), 3998);
    EXPECT_EQ(texts->thread == QThread::currentThread(), n == 3999) << n;
  }
}

// The labels of a long list wait for a timer of the UI thread: they are made only once the event loop has
// run while the list was being built.
class WaitingTexts : public IsoDayTexts {
 public:
  std::string dayLabel(const CivilDate& date) const override {
    // Waiting on the condition releases the mutex, which lets fire() take it from the UI thread.
    std::unique_lock lock(mutex);
    // The bound only ends a build that holds the UI thread; the test then fails instead of hanging.
    if (!sawTimer) sawTimer = fired.wait_for(lock, std::chrono::seconds(20), [this] { return timerFired; });
    return IsoDayTexts::dayLabel(date);
  }
  void fire() {
    std::lock_guard lock(mutex);
    timerFired = true;
    fired.notify_all();
  }
  mutable std::mutex mutex;
  mutable std::condition_variable fired;
  bool timerFired = false;
  // Unset means no label was asked for, false that the wait ran out, true that the timer fired.
  // Once set, later labels no longer wait.
  mutable std::optional<bool> sawTimer;
};

TEST(SnapshotBuild, TheEventLoopRunsWhileALongListIsBuilt) {
  auto texts = std::make_shared<WaitingTexts>();
  SnapshotBuildOptions options;
  options.texts = [texts] { return texts; };
  // Queued before the build starts, but it can fire only when the event loop runs. A build of
  // these 5000 entries on the UI thread would block in its first label and leave sawTimer false.
  QTimer::singleShot(0, [texts] { texts->fire(); });
  auto snapshot = runTask(buildSnapshot(listOf(manyEntries(5000)), options));
  EXPECT_EQ(snapshot->size(), 5000);
  ASSERT_TRUE(texts->sawTimer.has_value());
  EXPECT_TRUE(*texts->sawTimer) << "the UI thread was held while the list was built";
}

TEST(SnapshotBuild, WorkerLabelsMatchTheCallersLocale) {
  ZoneScope zone("UTC");
  // The default locale is process-wide. Both builds, one below the threshold and one at it, finish
  // before it is changed again.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  auto small = runTask(buildSnapshot(listOf(manyEntries(10))));
  auto large = runTask(buildSnapshot(listOf(manyEntries(4000))));
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  EXPECT_EQ(small->sections()[0].label, large->sections()[0].label);
  // The pattern fixes the order and punctuation, so only the names of the day and month turn
  // German.
  EXPECT_EQ(small->sections()[0].label, "Di., 5 März 2024");
  EXPECT_EQ(small->sections()[0].monthTitle, "März 2024");

  // A locale passed in explicitly is used whatever the default is.
  LocaleDayTexts english(QLocale(QLocale::English, QLocale::UnitedKingdom));
  EXPECT_EQ(english.dayLabel({2024, 3, 5}), "Tue, 5 Mar 2024");
  EXPECT_EQ(english.monthTitle(2024, 3), "March 2024");
  EXPECT_EQ(english.dayWithoutYear({2024, 3, 5}), "Tue, 5 Mar");
  EXPECT_EQ(english.longDay({2024, 3, 5}), "Tuesday, 5 March 2024");
}

class SnapshotProvider : public ::testing::Test {
 protected:
  void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
  std::shared_ptr<FakeTimelineRepository> repository = std::make_shared<FakeTimelineRepository>();
  // Declared after the repository, so it is destroyed first.
  ProviderContainer container{{timelineRepositoryProvider.overrideWithValue(repository)}};
};

TEST_F(SnapshotProvider, FollowsTheScopesEntries) {
  ZoneScope zone("UTC");
  std::vector<TimelineSnapshot::Ptr> seen;
  auto scope = TimelineScope::collection("a1");
  auto subscription = container.listen(timelineSnapshotProvider(scope), [&](const auto& value) {
    if (value.hasData()) seen.push_back(*value.value());
  });
  // Listening alone opens the source; the value stays loading until the first list arrives.
  ASSERT_TRUE(repository->isOpen("collection:a1"));
  EXPECT_TRUE(container.read(timelineSnapshotProvider(scope)).isLoading());

  auto entries = std::vector<TimelineEntry>{entry("a", utcMs(2024, 3, 6)), entry("b", utcMs(2024, 3, 5))};
  // A short list is built without leaving this thread, so the snapshot is already there when
  // push() returns.
  repository->push("collection:a1", listOf(entries));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]->sections().size(), 2u);

  repository->push("collection:a1", listOf(entries));
  EXPECT_EQ(seen.size(), 1u) << "an unchanged list emits nothing";

  entries[1].favorite = true;
  repository->push("collection:a1", listOf(entries));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1]->sharedSections(), seen[0]->sharedSections()) << "a favourite keeps the sections";
  EXPECT_TRUE(seen[1]->entries()[1].favorite);

  // Moves b from 5 March to 01:00 on 6 March, the day a is on, so two sections become one and the
  // old grouping cannot be reused.
  entries[1].captureMs = utcMs(2024, 3, 6, 1);
  repository->push("collection:a1", listOf(entries));
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[2]->sections().size(), 1u) << "a day change regroups";

  repository->fail("collection:a1", std::make_exception_ptr(std::runtime_error("disk gone")));
  const auto& failed = container.read(timelineSnapshotProvider(scope));
  EXPECT_TRUE(failed.hasError());
  EXPECT_EQ(*failed.value(), seen[2]) << "an error keeps the last snapshot";

  // Closing the subscription leaves the member without a listener; collect() then disposes of it,
  // and that closes the source.
  subscription.close();
  container.collect();
  EXPECT_FALSE(repository->isOpen("collection:a1")) << "the source closes with the last listener";
}

// The tags differ in their count, 1 against 7, and still make equal scopes, so the repository is
// asked once.
TEST_F(SnapshotProvider, EqualScopesShareOneStream) {
  auto first =
      container.listen(timelineSnapshotProvider(TimelineScope::tag({"sea", 1, {"sea"}})), [](auto&) {});
  auto second =
      container.listen(timelineSnapshotProvider(TimelineScope::tag({"sea", 7, {"sea"}})), [](auto&) {});
  EXPECT_EQ(repository->calls, std::vector<std::string>{"tag:sea"});
}

TEST_F(SnapshotProvider, AScopeWithoutItsFieldFailsOnlyItsStream) {
  std::exception_ptr failure;
  auto broken = container.listen(
      timelineSnapshotProvider(TimelineScope(TimelineScopeKind::collection)), [](auto&) {}, false,
      [&](std::exception_ptr error) { failure = error; });
  // A scope built anew equals the first one and finds the same member, whose error is kept in the
  // element.
  auto& element = container.elementOf(timelineSnapshotProvider(TimelineScope(TimelineScopeKind::collection)));
  EXPECT_TRUE(element.error());
  auto fine = container.listen(timelineSnapshotProvider(TimelineScope::timeline()), [](auto&) {});
  repository->push("timeline", listOf({entry("a", 5)}));
  EXPECT_EQ((*container.read(timelineSnapshotProvider(TimelineScope::timeline())).value())->size(), 1);
}

// A search's scope holds its whole id list: the family lets it go once neither a member handle nor a
// built member holds it, and keeps it while either does.
TEST_F(SnapshotProvider, AScopeLivesWhileAHandleOrItsMemberHoldsIt) {
  struct Case {
    const char* what;
    bool keepHandle;
    bool keepSubscription;
  };
  for (const auto& c : {Case{"nothing holds it", false, false}, Case{"a handle holds it", true, false},
                        Case{"its member is listened to", false, true}, Case{"both", true, true}}) {
    SCOPED_TRACE(c.what);
    auto ids = fileIdList({"a", "b", "c"});
    // Watches the list without holding it, so it expires with the last real owner.
    const std::weak_ptr<const FileIds> list = ids;
    // The list is moved in so that the test keeps no owner of its own; the optionals let scope and
    // handle be dropped one at a time.
    auto scope = std::make_optional(TimelineScope::files(std::move(ids)));
    auto handle = std::make_optional(timelineSnapshotProvider(*scope));
    auto subscription = container.listen(*handle, [](auto&) {});
    ASSERT_TRUE(repository->isOpen("files:3"));
    scope.reset();
    if (!c.keepHandle) handle.reset();
    if (!c.keepSubscription) {
      subscription.close();
      container.collect();
      EXPECT_FALSE(repository->isOpen("files:3"));
    }
    // True in the first case alone; a kept handle or a kept subscription is enough to hold the
    // list.
    EXPECT_EQ(list.expired(), !c.keepHandle && !c.keepSubscription);
    if (c.keepHandle) {
      // Built again from its key alone.
      auto again = container.listen(*handle, [](auto&) {});
      EXPECT_TRUE(repository->isOpen("files:3"));
      EXPECT_FALSE(container.elementOf(*handle).error());
    }
    // Releases whatever the case kept; where handle or subscription went earlier, this simply runs
    // again.
    handle.reset();
    subscription.close();
    container.collect();
    EXPECT_TRUE(list.expired()) << "gone after its last holder";
  }
}

TEST(SnapshotProviderUnwired, FailsWithoutTheRepository) {
  ProviderContainer container;
  auto subscription = container.listen(timelineSnapshotProvider(TimelineScope::timeline()), [](auto&) {});
  auto& element = container.elementOf(timelineSnapshotProvider(TimelineScope::timeline()));
  // Must stop the test here, since rethrowing a null exception pointer is undefined.
  ASSERT_TRUE(element.error());
  try {
    // The container wraps what a provider throws, so the error is unwrapped before its type is
    // matched. Another type would escape the catch and fail the test.
    std::rethrow_exception(unwrapProviderError(element.error()));
  } catch (const StateError& e) {
    EXPECT_EQ(e.message(), "wired by the app");
  }
}

}  // namespace
}  // namespace ombrel
