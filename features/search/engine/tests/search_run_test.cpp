// The run on fake timers, with a scripted index side and content search whose answers the test releases
// one by one.
#include "features/search/engine/search_run.h"

#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>

#include "core/container/shared_future.h"
#include "core/log/log.h"
#include "features/timeline/model/first_page.h"
#include "testing/src/fake_ui_timers.h"

namespace ombrel::search_run_test {

using Ids = std::vector<std::string>;
using ContentOutcome = std::optional<Ids>;

// Each call waits for the test to answer it.
struct ScriptedSource final : SearchSource {
  // One call held open until the test settles it. The future is a shared handle: completing the
  // copy kept here resumes the coroutine that awaits its own copy.
  struct GridCall {
    SearchFilters filters;
    SharedFuture<SearchGrid> answer;
    SearchPageSink onFirstPage;
  };
  // Waiting calls, oldest first. `answer` and `fail` take from the front, so with two runs out the
  // first one settles the older run; `page` leaves its call in the queue, still to be answered.
  std::deque<GridCall> grids;
  std::vector<Ids> contentFiltered;  // what filterContent was asked
  std::function<Ids(const Ids&)> filter = [](const Ids& ids) { return ids; };
  bool filterFails = false;

  QCoro::Task<PlaceBoxesFor> placeBoxes() override { co_return PlaceBoxesFor(); }
  // The call is queued before the await, so a test finds it in `grids` as soon as the run has
  // asked.
  QCoro::Task<SearchGrid> grid(SearchFilters filters, PlaceBoxesFor, SearchPageSink onFirstPage) override {
    SharedFuture<SearchGrid> answer;
    grids.push_back({filters, answer, std::move(onFirstPage)});
    co_return co_await answer;
  }
  // The first waiting call's (or the one given's) newest rows, ahead of its answer.
  void page(Ids ids, size_t call = 0) {
    // `at` throws when no such call waits, which fails the test instead of reading past the queue.
    // The rows are null, as the runner is tested on ids alone.
    grids.at(call).onFirstPage(SearchRows{fileIdList(std::move(ids)), nullptr});
  }
  QCoro::Task<Ids> filterContent(Ids ids, SearchFilters) override {
    // Recorded before the failure below, so the request stays visible even when the filter throws.
    contentFiltered.push_back(ids);
    // The three scripted failures throw different types (`runtime_error` here, `out_of_range` for
    // the grid, `length_error` for the content search), so the type in a logged warning tells
    // which step failed.
    if (filterFails) throw std::runtime_error("filter");
    co_return filter(ids);
  }
  QCoro::Task<std::vector<FileTextRow>> textRows(Ids) override { co_return std::vector<FileTextRow>(); }
  // Needs a waiting call, since `front` on an empty deque is undefined. The call is copied out and
  // popped before it completes, because completing resumes the run right there, and what follows
  // may queue new calls.
  void answer(Ids ids, TextHits hits = {}) {
    auto call = grids.front();
    grids.pop_front();
    call.answer.complete(SearchGrid{fileIdList(std::move(ids)), std::move(hits), nullptr});
  }
  void fail() {
    auto call = grids.front();
    grids.pop_front();
    call.answer.fail(std::make_exception_ptr(std::out_of_range("grid")));
  }
};

struct ScriptedContent final : ContentSearch {
  // Shrinks as searches are answered, while `texts` keeps each text ever asked for.
  std::deque<SharedFuture<ContentOutcome>> pending;
  std::vector<std::string> texts;
  QCoro::Task<ContentOutcome> search(std::string text) override {
    texts.push_back(text);
    SharedFuture<ContentOutcome> answer;
    pending.push_back(answer);
    co_return co_await answer;
  }
  // `std::nullopt` stands for a search overtaken inside the model; an empty list is a real answer
  // without matches.
  void answer(ContentOutcome outcome) {
    auto next = pending.front();
    pending.pop_front();
    next.complete(std::move(outcome));
  }
  void fail() {
    auto next = pending.front();
    pending.pop_front();
    next.fail(std::make_exception_ptr(std::length_error("content")));
  }
};

// Every warning of the search log since the fixture began.
std::vector<std::string>& searchWarnings() {
  // Static, so the handler below can use it without a capture and it outlives each single test.
  static std::vector<std::string> lines;
  // The initialiser of a function's static runs once, however often the function is called; a
  // handler added per call would record each warning several times.
  static bool added = [] {
    Log::addHandler([](const LogRecord& record) {
      // An attached error would add its type in brackets. The expected lines have none, so the
      // comparisons also fail if a warning starts to carry one.
      if (record.loggerName == "ombrel.search" && record.level == Level::warning)
        lines.push_back(record.message + (record.error ? " [" + record.error->typeName + "]" : ""));
    });
    return true;
  }();
  (void)added;
  return lines;
}

// The runner is declared last because it keeps a reference to the timers and a callback into
// `updates`: members are built in this order and destroyed in reverse.
struct Rig {
  Rig() { searchWarnings().clear(); }
  // Runs still waiting end once their calls are answered, so no coroutine outlives the test.
  ~Rig() {
    // The runner goes first, so the answers below reach runs whose screen has gone and cannot
    // change its state or count updates.
    runner.reset();
    while (!source->grids.empty())
      source->answer({});
    while (!content->pending.empty())
      content->answer(std::nullopt);
  }
  testing::FakeUiTimers timers;
  std::shared_ptr<ScriptedSource> source = std::make_shared<ScriptedSource>();
  std::shared_ptr<ScriptedContent> content = std::make_shared<ScriptedContent>();
  int updates = 0;
  std::unique_ptr<SearchRunner> runner =
      std::make_unique<SearchRunner>(source, timers, [this] { ++updates; });
  const SearchState& state() const { return runner->state(); }
  Ids ids() const { return state().resultIds->toVector(); }
  // Advances by exactly the pause, so on return the run has started and its grid call waits; the
  // 200 ms until `slow` count from here.
  void type(const std::string& text) {
    runner->onTextChanged(text);
    timers.advance(SearchRunner::kTypingPause);
  }
};

Ids numbered(const std::string& prefix, int count) {
  Ids ids;
  for (int i = 0; i < count; ++i)
    ids.push_back(prefix + std::to_string(i));
  return ids;
}

TEST(SearchRun, TypingWaitsForThePauseAndClearingTheLastCharacterRunsAtOnce) {
  Rig run;
  run.runner->onTextChanged("b");
  run.timers.advance(std::chrono::milliseconds(200));
  run.runner->onTextChanged("be");  // restarts the pause
  run.timers.advance(std::chrono::milliseconds(200));
  // 400 ms after "b" but only 200 ms after "be": an unrestarted pause would have fired at 250 ms.
  // The next 50 ms complete the second pause.
  EXPECT_TRUE(run.source->grids.empty());
  run.timers.advance(std::chrono::milliseconds(50));
  ASSERT_EQ(run.source->grids.size(), 1u);
  EXPECT_EQ(run.source->grids.front().filters.text, "be");
  run.source->answer({"a", "b"});
  EXPECT_EQ(run.ids(), (Ids{"a", "b"}));

  run.runner->onTextChanged("");  // nothing left: at once, no query
  EXPECT_TRUE(run.ids().empty());
  EXPECT_TRUE(run.source->grids.empty());
  // Neither the typing pause nor the slow timer may stay armed, or a later tick would change a
  // finished search.
  EXPECT_EQ(run.timers.pending(), 0u);
}

TEST(SearchRun, SlowShowsOnlyAfter200MsOfBusy) {
  Rig run;
  run.type("beach");
  EXPECT_TRUE(run.state().busy);
  run.timers.advance(std::chrono::milliseconds(199));
  EXPECT_FALSE(run.state().slow);
  run.timers.advance(std::chrono::milliseconds(1));
  EXPECT_TRUE(run.state().slow);
  run.source->answer({"a"});
  EXPECT_FALSE(run.state().busy);
  EXPECT_FALSE(run.state().slow);
}

TEST(SearchRun, AnOvertakenRunChangesNothingWhateverOrderTheyFinishIn) {
  for (bool olderFirst : {true, false}) {
    Rig run;
    run.runner->onTextChanged("be");
    run.runner->runNow();
    run.runner->onTextChanged("bea");
    run.runner->runNow();
    ASSERT_EQ(run.source->grids.size(), 2u);
    // Both calls are copied and the queue cleared, so the test picks the finishing order and the
    // rig's destructor does not answer them again.
    auto older = run.source->grids[0];
    auto newer = run.source->grids[1];
    run.source->grids.clear();
    const int before = run.updates;
    if (olderFirst) older.answer.complete({fileIdList({"old"}), {}, nullptr});
    EXPECT_EQ(run.updates, before);
    newer.answer.complete({fileIdList({"new"}), {}, nullptr});
    if (!olderFirst) older.answer.complete({fileIdList({"old"}), {}, nullptr});
    EXPECT_EQ(run.ids(), Ids{"new"}) << olderFirst;
    EXPECT_FALSE(run.state().busy);
  }
}

// A run's newest rows show ahead of its whole list; the result ids (the count, the empty view) wait for
// the whole list, which puts the page away.
TEST(SearchRun, AFirstPageShowsAheadOfTheWholeListWhichTheIdsWaitFor) {
  Rig run;
  run.type("be");
  run.source->page({"a", "b"});
  ASSERT_TRUE(run.state().pageIds);
  EXPECT_EQ(*run.state().pageIds, (Ids{"a", "b"}));
  EXPECT_TRUE(isFirstPage(run.state().pageIds));
  EXPECT_TRUE(run.ids().empty());
  EXPECT_TRUE(run.state().busy);
  run.source->answer({"a", "b", "c"});
  EXPECT_EQ(run.state().pageIds, nullptr);
  EXPECT_EQ(run.ids(), (Ids{"a", "b", "c"}));

  // The head of the list shown already: nothing changes until the whole list is in.
  run.type("bea");
  // Counted after typing, since starting the run is itself an update.
  int before = run.updates;
  run.source->page({"a", "b"});
  EXPECT_EQ(run.updates, before);
  EXPECT_EQ(run.state().pageIds, nullptr);
  run.source->answer({"a", "b", "d"});
  EXPECT_EQ(run.ids(), (Ids{"a", "b", "d"}));

  // An overtaken run's page is dropped; a failure puts a page away with the results.
  run.type("beac");
  // Two runs wait now: "beac" is call 0 and "beach" call 1.
  run.type("beach");
  before = run.updates;
  run.source->page({"old"}, 0);
  EXPECT_EQ(run.updates, before);
  run.source->page({"x"}, 1);
  EXPECT_EQ(*run.state().pageIds, Ids{"x"});
  // Settles "beac", the front of the queue, and leaves "beach" there for the failure below.
  run.source->answer({"old", "older"});
  EXPECT_EQ(*run.state().pageIds, Ids{"x"});
  run.source->fail();
  EXPECT_EQ(run.state().pageIds, nullptr);
  EXPECT_TRUE(run.state().failed);
  EXPECT_TRUE(run.ids().empty());
}

TEST(SearchRun, ContentOnlyResultsFillTheGridUpTo300) {
  Rig run;
  run.runner->adoptContentSearch(run.content);
  // Adoption goes through a zero-delay timer. Letting it fire before any text is typed keeps it
  // from starting a second run later in the test.
  run.timers.advance(std::chrono::milliseconds(0));
  run.type("dog");
  ASSERT_EQ(run.content->texts, Ids{"dog"});
  run.source->answer({});
  EXPECT_TRUE(run.state().busy);  // the content search is still out
  run.content->answer(numbered("c", 400));
  // 400 matches are cut to `kContentLimit`: c0 to c299, best first.
  EXPECT_EQ(run.ids(), numbered("c", 300));
  EXPECT_EQ(run.state().contentResults.size(), 300u);
  EXPECT_TRUE(run.state().contentMatches.empty());
  EXPECT_FALSE(run.state().busy);
}

TEST(SearchRun, TheStripHoldsWhatTheGridLacksInContentOrderAfterTheFilters) {
  Rig run;
  run.runner->adoptContentSearch(run.content);
  run.timers.advance(std::chrono::milliseconds(0));
  run.source->filter = [](const Ids& ids) {
    Ids kept;
    for (const auto& id : ids)
      if (id != "hidden") kept.push_back(id);
    return kept;
  };
  run.type("dog");
  run.source->answer({"a", "b"}, {2});
  run.content->answer(Ids{"z", "a", "hidden", "y"});
  // "a" is already in the grid, so the filter is asked only about the other three, in the model's
  // order.
  EXPECT_EQ(run.source->contentFiltered, (std::vector<Ids>{{"z", "hidden", "y"}}));
  EXPECT_EQ(run.ids(), (Ids{"a", "b"}));
  EXPECT_EQ(run.state().contentMatches, (Ids{"z", "y"}));
  EXPECT_EQ(run.state().textHits, (TextHits{2}));
  EXPECT_TRUE(run.state().contentResults.empty());
}

TEST(SearchRun, ALaterAdoptionRerunsOnceAndNotAfterItsMatchesAreIn) {
  Rig run;
  run.type("dog");
  run.source->answer({"a"});
  EXPECT_TRUE(run.content->texts.empty());
  // False does not mean that nothing follows: the zero-delay timer below still starts the rerun.
  EXPECT_FALSE(run.runner->adoptContentSearch(run.content));
  run.timers.advance(std::chrono::milliseconds(0));
  ASSERT_EQ(run.source->grids.size(), 1u);
  run.source->answer({"a"});
  run.content->answer(Ids{"b"});
  EXPECT_EQ(run.state().contentMatches, Ids{"b"});

  // The same search seen again, and a new search object for the same text whose matches are in.
  EXPECT_FALSE(run.runner->adoptContentSearch(run.content));
  EXPECT_FALSE(run.runner->adoptContentSearch(std::make_shared<ScriptedContent>()));
  run.timers.advance(std::chrono::milliseconds(0));
  EXPECT_TRUE(run.source->grids.empty());
}

TEST(SearchRun, AContentSearchOvertakenInsideTheModelRunsAgainWhenAnotherIsAdopted) {
  Rig run;
  run.runner->adoptContentSearch(run.content);
  run.timers.advance(std::chrono::milliseconds(0));
  run.type("dog");
  run.source->answer({});
  // The run ends without matches, but the text does not count as searched, so the adoption below
  // may run it again.
  run.content->answer(std::nullopt);
  EXPECT_FALSE(run.state().busy);
  auto next = std::make_shared<ScriptedContent>();
  EXPECT_TRUE(run.runner->adoptContentSearch(next));  // busy at once: no "No results" meanwhile
  EXPECT_TRUE(run.state().busy);
  run.timers.advance(std::chrono::milliseconds(0));
  EXPECT_EQ(next->texts, Ids{"dog"});
  // The rig drains only its own content search, so this one must be answered here.
  next->answer(std::nullopt);
}

TEST(SearchRun, AContentFailureKeepsTheGridAndEmptiesTheStrip) {
  for (bool filterFails : {false, true}) {
    Rig run;
    run.runner->adoptContentSearch(run.content);
    run.timers.advance(std::chrono::milliseconds(0));
    run.source->filterFails = filterFails;
    run.type("dog");
    run.source->answer({"a"});
    // "b" is not in the grid, so the match gets as far as the filter, which then throws.
    if (filterFails)
      run.content->answer(Ids{"b"});
    else
      run.content->fail();
    EXPECT_EQ(run.ids(), Ids{"a"});
    EXPECT_TRUE(run.state().contentMatches.empty());
    EXPECT_FALSE(run.state().busy);
    EXPECT_FALSE(run.state().failed);
    EXPECT_EQ(searchWarnings(), Ids{filterFails ? "content search failed: runtime_error"
                                                : "content search failed: length_error"});
  }
}

TEST(SearchRun, AGridFailureShowsFailedAndTheContentFailureIsLoggedOnce) {
  Rig run;
  run.runner->adoptContentSearch(run.content);
  run.timers.advance(std::chrono::milliseconds(0));
  run.type("dog");
  run.source->fail();
  EXPECT_TRUE(run.state().failed);
  EXPECT_FALSE(run.state().busy);
  EXPECT_TRUE(run.ids().empty());
  // The content search outlives the failed grid; its late failure is logged but leaves `failed` as
  // it was.
  run.content->fail();
  EXPECT_EQ(searchWarnings(), (Ids{"search failed: out_of_range", "content search failed: length_error"}));
  EXPECT_TRUE(run.state().failed);
}

TEST(SearchRun, AContentFailureOfAnOvertakenRunIsLoggedOnceAndChangesNothing) {
  Rig run;
  run.runner->adoptContentSearch(run.content);
  run.timers.advance(std::chrono::milliseconds(0));
  run.type("dog");
  run.type("dogs");
  run.source->answer({"old"});
  // Belongs to "dog", the older of the two pending searches.
  run.content->fail();
  EXPECT_EQ(searchWarnings().size(), 1u);
  run.source->answer({"new"});
  run.content->answer(Ids{});
  EXPECT_EQ(run.ids(), Ids{"new"});
  EXPECT_EQ(searchWarnings().size(), 1u);
}

TEST(SearchRun, ARunFinishingAfterTheScreenWentChangesNothing) {
  Rig run;
  run.type("dog");
  auto call = run.source->grids.front();
  run.runner.reset();
  call.answer.complete({fileIdList({"a"}), {}, nullptr});
  // Typing alone makes no update; the single one is the start of the run.
  EXPECT_EQ(run.updates, 1);  // busy, before the screen went
}

TEST(SearchRun, FiltersWithoutTextStartNoContentSearch) {
  Rig run;
  run.runner->adoptContentSearch(run.content);
  run.timers.advance(std::chrono::milliseconds(0));
  run.runner->applyFilters(SearchFilters{.favoritesOnly = true});
  run.source->answer({"f"});
  EXPECT_TRUE(run.content->texts.empty());
  EXPECT_FALSE(run.state().busy);
  run.runner->applyFilters(SearchFilters{});
  // No grid call is answered here: a filter set with nothing to search empties the result at once.
  EXPECT_TRUE(run.ids().empty());
}

}  // namespace ombrel::search_run_test

namespace ombrel::search_run_test {

TEST(SearchRun, WithoutALibraryARunFindsNothingAndIsNotBusy) {
  testing::FakeUiTimers timers;
  // Both the source and the callback are empty, and calling an empty `std::function` would throw,
  // so the run has to do without either.
  SearchRunner runner(nullptr, timers, {});
  runner.onTextChanged("dog");
  timers.advance(SearchRunner::kTypingPause);
  EXPECT_TRUE(runner.state().resultIds->empty());
  EXPECT_FALSE(runner.state().busy);
  EXPECT_FALSE(runner.state().failed);
}

}  // namespace ombrel::search_run_test
