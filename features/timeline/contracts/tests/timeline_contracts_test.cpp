/*
 * Checks the timeline providers unwired, with their defaults and with overrides, and checks which
 * repository watch each scope opens. Each provider test builds its own container, so overrides do
 * not leak between tests. The scripted notifiers publish their sink through a static member,
 * because the container creates the notifier and the test never holds it. The provider must
 * therefore be listened to or read before a test pushes through that sink.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "features/timeline/contracts/tests/fake_contracts.h"
#include "features/timeline/contracts/timeline_providers.h"

namespace ombrel {
namespace {

using namespace testing_timeline;

// An exception_ptr can be looked into only by throwing it again. Anything not derived from
// std::exception passes the handler and leaves the function.
std::string messageOf(std::exception_ptr error) {
  try {
    std::rethrow_exception(unwrapProviderError(error));
  } catch (const std::exception& e) {
    return e.what();
  }
}

TEST(GridContracts, UnwiredProvidersSayWhoMustWireThem) {
  ProviderContainer container;
  // Written as try and catch instead of EXPECT_THROW because the message is checked too; FAIL()
  // covers the case where nothing is thrown.
  try {
    container.read(timelineRepositoryProvider);
    FAIL() << "read an unwired repository";
  } catch (const StateError& e) {
    EXPECT_EQ(e.message(), "wired by the app");
  }
  EXPECT_THROW(container.read(mediaFetcherProvider), StateError);
  EXPECT_THROW(container.read(fileActionsProvider), StateError);

  // The streams that read the repository fail the same way, as their error state.
  std::exception_ptr failure;
  auto subscription = container.listen(
      photoEditsProvider, [](const AsyncValue<PhotoEditMap>&) {}, false,
      [&](std::exception_ptr error) { failure = error; });
  auto& element = container.elementOf(photoEditsProvider);
  ASSERT_TRUE(element.error());
  EXPECT_EQ(messageOf(element.error()), "wired by the app");
}

TEST(GridContracts, PendingDefaultsShowNothingPending) {
  ProviderContainer container;
  const auto& index = container.read(pendingIndexProvider);
  ASSERT_TRUE(index.hasData());
  EXPECT_TRUE((*index.value())->isEmpty());
  EXPECT_TRUE(container.read(pendingFractionsProvider).value()->empty());
  auto actions = container.read(pendingActionsProvider);
  // The default actions remove nothing, so one id gives 0, where FakePendingActions would give 1.
  EXPECT_EQ(runTask(actions->removeFromQueue(nullptr, {"a"})), 0);
}

// The wiring's progress map: the test pushes maps.
class ScriptedFractions : public PendingFractionsNotifier {
 public:
  static inline StreamSink<PendingFractions> sink;

 protected:
  StreamHandle open(Ref&, StreamSink<PendingFractions> s) override {
    sink = s;
    return nullptr;
  }
};

TEST(GridContracts, EqualFractionsAreNotPublishedAgain) {
  ProviderContainer container(
      {pendingFractionsProvider.overrideWith([] { return std::make_unique<ScriptedFractions>(); })});
  int changes = 0;
  // Listening comes before the pushes: it builds the notifier, whose open() fills the static sink.
  auto subscription = container.listen(pendingFractionsProvider, [&](const auto&) { ++changes; });
  ScriptedFractions::sink.onValue({{1, 0.5}});
  ScriptedFractions::sink.onValue({{1, 0.5}});
  ScriptedFractions::sink.onValue({{1, 0.75}});
  // Three pushes make two changes: the first 0.5 is new, the equal map after it is dropped, and
  // 0.75 differs.
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(container.read(pendingFractionsProvider).value()->at(1), 0.75);
}

// A source that gives its first value while it opens.
class EarlyFractions : public PendingFractionsNotifier {
 public:
  static inline StreamSink<PendingFractions> sink;

 protected:
  StreamHandle open(Ref&, StreamSink<PendingFractions> s) override {
    sink = s;
    // Runs before open() has returned, so the notifier has to accept a value before it holds the
    // handle.
    s.onValue({{7, 0.25}});
    return nullptr;
  }
};

TEST(GridContracts, AnErrorKeepsTheValueGivenWhileOpening) {
  ProviderContainer container(
      {pendingFractionsProvider.overrideWith([] { return std::make_unique<EarlyFractions>(); })});
  int changes = 0;
  auto subscription = container.listen(
      pendingFractionsProvider, [&](const auto&) { ++changes; }, false,
      [&](std::exception_ptr) { ++changes; });
  ASSERT_TRUE(container.read(pendingFractionsProvider).hasData());
  EarlyFractions::sink.onValue({{7, 0.25}});
  // The 0.25 given while opening is the starting state and not a change, and the equal map pushed
  // afterwards is dropped, so the count is still 0.
  EXPECT_EQ(changes, 0) << "the same map again";
  EarlyFractions::sink.onError(std::make_exception_ptr(std::runtime_error("worker gone")));
  const auto& failed = container.read(pendingFractionsProvider);
  EXPECT_TRUE(failed.hasError());
  // An ASSERT, so that the test stops here instead of dereferencing a missing value on the next
  // line.
  ASSERT_TRUE(failed.value());
  EXPECT_EQ(failed.value()->at(7), 0.25);
}

TEST(GridContracts, WiredRepositoryFeedsEditsAndTurns) {
  auto repository = std::make_shared<FakeTimelineRepository>();
  ProviderContainer container({timelineRepositoryProvider.overrideWithValue(repository)});
  // The listener opens the stream; without it the fake has no edits sink and pushEdits would be
  // lost.
  auto edits = container.listen(photoEditsProvider, [](const auto&) {});
  EXPECT_TRUE(container.read(photoEditsProvider).isLoading());
  repository->pushEdits({{"a", media::PhotoEdit(Json::object())}});
  EXPECT_EQ(container.read(photoEditsProvider).value()->size(), 1u);
  // No push is needed here, since the fake answers watchQuarterTurns with {"a": 1} by itself.
  EXPECT_EQ(container.read(quarterTurnsProvider).value()->at("a"), 1);
}

TEST(GridContracts, ScopesOpenTheirKindsStream) {
  SearchFilters favourites;
  favourites.favoritesOnly = true;
  struct Case {
    TimelineScope scope;
    std::string call;
  };
  // Collection "a1" appears twice: plain, it opens watchCollection; with favoritesOnly set, it
  // goes to watchFiltered, and the fake logs the kind in place of the id.
  const Case cases[] = {
      {TimelineScope::timeline(), "timeline"},
      {TimelineScope(TimelineScopeKind::favorites), "favorites"},
      {TimelineScope::collection("a1"), "collection:a1"},
      {TimelineScope(TimelineScopeKind::trash), "trash"},
      {TimelineScope::dateRange(5, 9), "dateRange:5-9"},
      {TimelineScope(TimelineScopeKind::archived), "archived"},
      {TimelineScope(TimelineScopeKind::hidden), "hidden"},
      {TimelineScope::files({"x", "y"}), "files:2"},
      {TimelineScope::review(ReviewFilter::noAlbum), "review:2"},
      {TimelineScope::tag(TagCount{"sea", 3, {"sea"}}), "tag:sea"},
      {TimelineScope::collection("a1").withFilters(favourites), "filtered:TimelineScopeKind.collection"},
  };
  for (const auto& c : cases) {
    // A fresh fake for each case keeps the log to this one watch, so a scope that opened two
    // streams would fail the size check.
    FakeTimelineRepository repository;
    auto handle = watchIn(c.scope, repository, StreamSink<EntryList>{[](const EntryList&) {}});
    ASSERT_EQ(repository.calls.size(), 1u);
    EXPECT_EQ(repository.calls[0], c.call);
  }
  // These kinds need an id, a range, a list, a review filter or a tag, which the bare kind does
  // not carry. watchIn must throw before it calls the repository, so the log stays empty.
  for (auto kind : {TimelineScopeKind::collection, TimelineScopeKind::dateRange, TimelineScopeKind::files,
                    TimelineScopeKind::review, TimelineScopeKind::tag}) {
    FakeTimelineRepository repository;
    EXPECT_THROW(watchIn(TimelineScope(kind), repository, StreamSink<EntryList>{[](const EntryList&) {}}),
                 std::invalid_argument)
        << toString(kind);
    EXPECT_TRUE(repository.calls.empty());
  }
  EXPECT_EQ(toString(MetadataWriteResult::tooNew), "MetadataWriteResult.tooNew");
}

}  // namespace
}  // namespace ombrel
