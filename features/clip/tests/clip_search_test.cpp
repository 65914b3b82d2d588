/*
 * Checks the text search over stored clip vectors: its threshold and order, how its index in
 * memory follows the table, and what overlapping, closed or failed searches return. Vectors go
 * straight into the table with a chosen score, and HeldText turns a query into a unit vector, so
 * each expected score is known in advance. begin() starts a search without waiting and find()
 * waits for its result. After the table changes, settle() has to run before the next search if
 * that search is to see the change. The search borrows the index, so it is closed before the index
 * goes.
 */
#include "features/clip/index/clip_search.h"

#include <gtest/gtest.h>

#include <deque>

#include "core/async/worker.h"
#include "core_sync/src/db/clip_queries.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/tests/query_fixtures.h"
#include "testing/src/fake_clock.h"
#include "testing/src/spin_until.h"

namespace ombrel::clip_search_testing {
namespace {

using ombrel::testing::spinUntil;
using Found = std::optional<std::vector<std::string>>;

// Texts become the unit vector along the axis their first letter names; each answer can be held.
struct HeldText final : ClipEmbedder {
  int embeds = 0;
  bool hold = false;
  // Gates of the requests now waiting, oldest first. Copies of a SharedFuture share their state,
  // so completing the copy kept here resumes the waiting request.
  std::deque<SharedFuture<bool>> held;
  bool closed = false;
  QCoro::Task<std::vector<float>> embedImage(std::vector<uint8_t>, int, int) override {
    co_return std::vector<float>{};
  }
  QCoro::Task<std::vector<float>> embedText(std::string text) override {
    // Counted before the hold, so a request that is still held counts too.
    ++embeds;
    if (hold) {
      SharedFuture<bool> gate;
      held.push_back(gate);
      co_await gate;
    }
    std::vector<float> v(768, 0.0f);
    // "aa" gives axis 0 and "ba" axis 1. The text has to begin with a lower-case letter; an empty
    // text or another character would point outside these axes.
    v[size_t(text[0] - 'a')] = 1.0f;
    co_return v;
  }
  QCoro::Task<void> close() override {
    closed = true;
    co_return;
  }
  // Needs at least one held request. The gate leaves the queue before it completes, because
  // completing it may run code that adds the next gate.
  void release() {
    auto gate = held.front();
    held.pop_front();
    gate.complete(true);
  }
};

// `found` has no value while the search runs. Afterwards it holds a list, or nullopt when the
// search was overtaken, closed or failed; `error` tells a failure from the other two.
struct SearchRun {
  std::optional<Found> found;
  std::string error;
};

struct ClipSearchTest : ::testing::Test {
  sync::db::fixtures::TestIndex index;
  ombrel::testing::FakeClock clock;
  std::shared_ptr<HeldText> text = std::make_shared<HeldText>();
  // The empty deleter makes this a borrowed pointer: TestIndex keeps the database, and the search
  // must not free it.
  std::shared_ptr<ClipSearch> search =
      ClipSearch::create(std::shared_ptr<sync::db::LibraryDb>(index.db.get(), [](sync::db::LibraryDb*) {}),
                         [text = text]() -> QCoro::Task<std::shared_ptr<ClipEmbedder>> { co_return text; });

  // Runs after tests that closed the search themselves too, so close() is also called a second
  // time here.
  ~ClipSearchTest() override {
    bool closed = false;
    [](std::shared_ptr<ClipSearch> search, bool* closed) -> QCoro::Task<> {
      co_await search->close();
      *closed = true;
    }(search, &closed);
    EXPECT_TRUE(spinUntil([&] { return closed; }));
    EXPECT_TRUE(blockingPool().waitForDone(60'000));
  }

  // A vector along `axis` with the dot product `dot` against that axis's query.
  void store(const std::string& fileId, size_t axis, double dot) {
    Bytes vec(768, 0);
    vec[axis] = 100;
    // The scale makes up for the 100 in the vector: for a score of 0.5 it is 0.005, and 100 *
    // 0.005 * 1.0 gives 0.5 against the unit query.
    sync::db::storeClipVector(*index, fileId, vec, dot / 100, clock);
  }
  // The table change has reached the search: its note was posted before the barrier ran.
  void settle() {
    // The barrier comes first and the events second; the other way round, the note could still be
    // in the queue when the search begins.
    index.drain();
    QCoreApplication::processEvents();
  }
  std::shared_ptr<SearchRun> begin(const std::string& query) {
    auto run = std::make_shared<SearchRun>();
    // The coroutine shares ownership of `run`, so a search that ends after its caller has gone
    // still has a place to write to.
    [](std::shared_ptr<ClipSearch> search, std::string query,
       std::shared_ptr<SearchRun> run) -> QCoro::Task<> {
      try {
        run->found = co_await search->search(query);
      } catch (const std::exception& e) {
        run->error = e.what();
        // Sets `found` to a finished nullopt, so that a caller waiting for it does not hang on a
        // failure.
        run->found.emplace();
      }
    }(search, query, run);
    return run;
  }
  Found find(const std::string& query) {
    auto run = begin(query);
    EXPECT_TRUE(spinUntil([&] { return run->found.has_value(); }));
    return run->found.value_or(std::nullopt);
  }
};

TEST_F(ClipSearchTest, ShortQueriesAndAnEmptyIndexGiveNothing) {
  EXPECT_EQ(find("a"), std::vector<std::string>{});
  // The spaces are trimmed before the length is checked, so " b " is one character, too short to
  // load the index or embed anything. "ab" is long enough.
  EXPECT_EQ(find(" b "), std::vector<std::string>{});
  EXPECT_FALSE(search->trace().indexStarted);
  EXPECT_EQ(text->embeds, 0);
  EXPECT_EQ(find("ab"), std::vector<std::string>{});
  EXPECT_TRUE(search->trace().indexStarted);
  // Compares the beginning of the line; what follows the last comma is left open.
  EXPECT_EQ(search->trace().lastLine.rfind("content search: 0 of 0 at 0.001, best 0.000, ", 0), 0u);
}

TEST_F(ClipSearchTest, KeepsWhatReachesTheThresholdBestFirstAndEmbedsARepeatOnce) {
  // The two scores enclose the threshold from both sides: 0.0514 is kept and 0.0513 is not.
  store("edge", 0, 0.0514);
  store("below", 0, 0.0513);
  store("best", 0, 0.5);
  store("other axis", 1, 0.9);
  EXPECT_EQ(find("aa"), (std::vector<std::string>{"best", "edge"}));
  // The trimmed text is the same query as before, so its vector is used again and the count of
  // embeddings stays at 1.
  EXPECT_EQ(find(" aa "), (std::vector<std::string>{"best", "edge"}));
  EXPECT_EQ(text->embeds, 1);
  EXPECT_EQ(find("ba"), (std::vector<std::string>{"other axis"}));
  EXPECT_EQ(text->embeds, 2);
}

TEST_F(ClipSearchTest, TopsUpByRowIdAndReloadsAfterRemovals) {
  store("a1", 0, 0.5);
  EXPECT_EQ(find("aa")->size(), 1u);
  for (int i = 0; i < 5; ++i)
    store("n" + std::to_string(i), 0, 0.4);
  settle();
  EXPECT_EQ(find("aa")->size(), 6u);
  // The first search loaded one row and the second added just the five new ones. The one clear
  // belongs to the first load.
  EXPECT_EQ(search->trace().adds, (std::vector<size_t>{1, 5}));
  EXPECT_EQ(search->trace().clears, 1);
  sync::db::deleteClipVectors(*index, {"a1"});
  settle();
  EXPECT_EQ(find("aa")->size(), 5u);
  EXPECT_EQ(search->trace().clears, 2);
  // After the removal the index is emptied and the five rows left are loaded in one go, not
  // patched in place.
  EXPECT_EQ(search->trace().adds.back(), 5u);
  EXPECT_EQ(search->indexedCount(), 5u);
}

TEST_F(ClipSearchTest, ANewerSearchTakesOverOneStillWaiting) {
  store("a1", 0, 0.5);
  store("b1", 1, 0.5);
  store("c1", 2, 0.5);
  text->hold = true;
  // A waits for its vector; B queues behind A; C replaces B before B began.
  auto a = begin("aa");
  auto b = begin("bb");
  auto c = begin("cc");
  ASSERT_TRUE(spinUntil([&] { return text->held.size() == 1; }));
  text->release();
  ASSERT_TRUE(spinUntil([&] { return a->found && b->found; }));
  EXPECT_EQ(*a->found, std::nullopt);  // C is newer: A's result is dropped once its vector is there
  EXPECT_EQ(*b->found, std::nullopt);
  // `hold` is still set, so C's request stops at a gate of its own once A is out of the way.
  ASSERT_TRUE(spinUntil([&] { return text->held.size() == 1; }));
  text->release();
  ASSERT_TRUE(spinUntil([&] { return c->found.has_value(); }));
  EXPECT_EQ(*c->found, (std::vector<std::string>{"c1"}));
  // A and C were embedded; B was replaced before it got that far.
  EXPECT_EQ(text->embeds, 2);
}

TEST_F(ClipSearchTest, ClosingMidSearchGivesNoneAndLaterSearchesNothing) {
  store("a1", 0, 0.5);
  text->hold = true;
  auto a = begin("aa");
  ASSERT_TRUE(spinUntil([&] { return text->held.size() == 1; }));
  bool closed = false;
  [](std::shared_ptr<ClipSearch> search, bool* closed) -> QCoro::Task<> {
    co_await search->close();
    *closed = true;
  }(search, &closed);
  text->release();
  ASSERT_TRUE(spinUntil([&] { return closed && a->found.has_value(); }));
  EXPECT_EQ(*a->found, std::nullopt);
  EXPECT_TRUE(text->closed);
  // A search begun after closing gets an empty list, unlike the one caught in the middle, which
  // gets nullopt.
  EXPECT_EQ(find("aa"), std::vector<std::string>{});
}

TEST_F(ClipSearchTest, ATextHalfThatDidNotOpenFailsEverySearch) {
  auto failing =
      ClipSearch::create(std::shared_ptr<sync::db::LibraryDb>(index.db.get(), [](sync::db::LibraryDb*) {}),
                         []() -> QCoro::Task<std::shared_ptr<ClipEmbedder>> {
                           // The co_return after the throw is never reached, but it makes the
                           // lambda a coroutine. The exception is then kept in the task and thrown
                           // at co_await, not at the call.
                           throw ClipModelMissing(ClipPart::text);
                           co_return std::shared_ptr<ClipEmbedder>();
                         });
  // The second turn shows that the failure is reported again and does not turn into an empty
  // result.
  for (int i = 0; i < 2; ++i) {
    std::optional<std::string> error;
    [](std::shared_ptr<ClipSearch> search, std::optional<std::string>* error) -> QCoro::Task<> {
      try {
        co_await search->search("aa");
        *error = "";
      } catch (const ClipModelMissing&) {
        *error = "ClipModelMissing";
      }
    }(failing, &error);
    ASSERT_TRUE(spinUntil([&] { return error.has_value(); }));
    EXPECT_EQ(*error, "ClipModelMissing");
  }
  // Closing has to finish even though no embedder was ever opened.
  bool closed = false;
  [](std::shared_ptr<ClipSearch> search, bool* closed) -> QCoro::Task<> {
    co_await search->close();
    *closed = true;
  }(failing, &closed);
  EXPECT_TRUE(spinUntil([&] { return closed; }));
}

}  // namespace
}  // namespace ombrel::clip_search_testing
