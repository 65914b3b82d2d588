/*
 * Checks how files still waiting in the upload queue are merged into the library's timeline lists.
 * The PendingMerge tests drive that merge directly on one thread: a library list and an index of
 * waiting files go in by either order, and the merged lists are collected. The
 * PendingTimelineRepository tests wrap a fake or a database-backed repository, publish indexes
 * through ScriptedFeed from another thread, and spin until the results arrive, since merging
 * happens elsewhere and is delivered later. Pointer comparisons matter as much as contents,
 * because several tests pin down when a list may be passed on or changed without a copy.
 */
#include "features/library/repository/pending_timeline_repository.h"

#include <gtest/gtest.h>

#include <QThreadPool>

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "core_sync/tests/query_fixtures.h"
#include "features/library/repository/database_timeline_repository.h"
#include "features/library/repository/owned_rows.h"
#include "features/timeline/contracts/tests/fake_contracts.h"
#include "testing/src/spin_until.h"

namespace ombrel {
namespace {

using sync::db::DbValue;
using testing::spinUntil;
using testing_timeline::FakeTimelineRepository;

// Fields not set here keep their defaults, so a test that needs another one, such as a time zone
// offset, sets it on the result.
TimelineEntry entry(std::string id, int64_t captureMs, bool pending = false) {
  TimelineEntry made;
  made.id = std::move(id);
  made.captureMs = captureMs;
  made.pending = pending;
  return made;
}

// Waiting entries get a star, so one comparison checks both the order and which side an entry came
// from: a library "a" gives "a", a waiting one "a*".
std::vector<std::string> idsOf(const std::vector<TimelineEntry>& entries) {
  std::vector<std::string> ids;
  for (const auto& one : entries)
    ids.push_back(one.id + (one.pending ? "*" : ""));
  return ids;
}

// Carries no owner mark, so a merge may not write into such a list and has to build a new one when
// it adds entries.
EntryList listOf(std::vector<TimelineEntry> entries) {
  return std::make_shared<const std::vector<TimelineEntry>>(std::move(entries));
}

// A list as the library repository makes one: marked, with room for `room` more entries.
EntryList ownedListOf(std::vector<TimelineEntry> entries, size_t room) {
  auto list = newOwnedRows<TimelineEntry>();
  // Reserving first makes the spare room real: assign keeps a larger capacity, so `room` entries
  // can be inserted later without the storage moving.
  list->reserve(entries.size() + room);
  list->assign(entries.begin(), entries.end());
  return list;
}

// Items must come in grid order, newest first, as they are passed on unsorted. `landed` names the
// ids that are about to show up in the library, which decides whether an entry stays after it
// leaves the queue.
PendingIndexPtr indexOf(std::vector<std::pair<TimelineEntry, std::string>> items,
                        std::set<std::string> landed = {}) {
  std::vector<PendingItem> made;
  // Queue rows count up from 1 in item order, so no two items of one index share a row.
  int64_t row = 0;
  for (auto& [one, collection] : items)
    made.push_back(PendingItem{++row, one, collection, PendingPhase::waiting});
  return std::make_shared<const PendingIndex>(std::move(made), std::move(landed));
}

TEST(PendingMerge, EntriesJoinInGridOrderAndTheLibraryWinsOnSharedIds) {
  struct Case {
    std::vector<TimelineEntry> pending;
    std::vector<TimelineEntry> library;
    std::vector<std::string> expected;
  };
  // Worked example from the third case: waiting p at 9 and q at 2 with library a at 5 and b at 1
  // give p, a, q, b, newest first. Where both sides have an id, the expected name has no star, as
  // the library's entry replaces the waiting one. At equal times "ab" goes before "abab", a prefix
  // being the smaller string.
  const std::vector<Case> cases = {
      {{}, {entry("a", 5)}, {"a"}},
      {{entry("p", 5, true)}, {}, {"p*"}},
      {{entry("p", 9, true), entry("q", 2, true)}, {entry("a", 5), entry("b", 1)}, {"p*", "a", "q*", "b"}},
      // Equal times: ascending id, whichever side it comes from.
      {{entry("b", 5, true)}, {entry("a", 5), entry("c", 5)}, {"a", "b*", "c"}},
      {{entry("a", 5, true), entry("z", 1, true)}, {entry("a", 5)}, {"a", "z*"}},
      // Ids told apart by their middles, by their lengths, and an empty one.
      {{entry("00000000-0000-4000-8000-000000000001", 7, true), entry("ab", 4, true), entry("", 3, true)},
       {entry("00000000-0000-4000-8000-000000000001", 7), entry("00000000-0001-4000-8000-000000000001", 6),
        entry("abab", 4), entry("", 3)},
       {"00000000-0000-4000-8000-000000000001", "00000000-0001-4000-8000-000000000001", "ab*", "abab", ""}},
  };
  for (const auto& one : cases)
    EXPECT_EQ(idsOf(mergePendingInto(one.pending, one.library)), one.expected);
}

// The merge's callback holds `this`, so a Merged must stay where it was built: a copy would report
// into the first one's `seen`. `seen` is declared first so that it exists before the merge and
// outlives it.
struct Merged {
  std::vector<std::vector<std::string>> seen;
  PendingMerge<TimelineEntry> merge{[](const PendingIndex& index) { return index.entries(); },
                                    [this](const EntryList& list) { seen.push_back(idsOf(*list)); }};
};

TEST(PendingMerge, WaitsForBothSidesAndDropsRepeatedPendingLists) {
  Merged merged;
  merged.merge.library(listOf({entry("a", 5)}));
  EXPECT_TRUE(merged.seen.empty());  // the store has not loaded yet
  auto index = indexOf({{entry("p", 9, true), ""}});
  merged.merge.index(index);
  // A new index object with equal content. That it adds nothing to `seen` shows that repeats are
  // found by comparing entries, not pointers.
  merged.merge.index(indexOf({{entry("p", 9, true), ""}}));
  EXPECT_EQ(merged.seen, (std::vector<std::vector<std::string>>{{"p*", "a"}}));
}

// Three lists are expected from four calls, because the first library list has no index to merge
// with yet. The landed file would otherwise vanish from the grid between leaving the queue and
// entering the library.
TEST(PendingMerge, ALandedFileStaysUntilTheLibraryShowsItAndARemovedOneGoesAtOnce) {
  Merged merged;
  merged.merge.library(listOf({entry("a", 5)}));
  merged.merge.index(indexOf({{entry("landed", 9, true), ""}, {entry("removed", 1, true), ""}}, {"landed"}));
  // Both leave the queue; only the landed one is about to enter the library.
  merged.merge.index(indexOf({}));
  // Now the library has "landed" itself, so its entry takes over: the star goes and the id is
  // listed once, not twice.
  merged.merge.library(listOf({entry("landed", 9), entry("a", 5)}));
  EXPECT_EQ(merged.seen, (std::vector<std::vector<std::string>>{
                             {"landed*", "a", "removed*"}, {"landed*", "a"}, {"landed", "a"}}));
}

// The counterpart to the landed case: "x" is marked landed, but the library has shown it before
// the queue lets it go. If the merge still held on to it, the last list would be "x*" instead of
// empty, and a deleted file would seem to come back.
TEST(PendingMerge, AFileAlreadyInTheLibraryIsNotKeptAfterItLeavesTheQueue) {
  Merged merged;
  merged.merge.index(indexOf({{entry("x", 9, true), ""}}, {"x"}));
  merged.merge.library(listOf({entry("x", 9)}));
  merged.merge.index(indexOf({}));
  merged.merge.library(listOf({}));  // deleted meanwhile on another device
  EXPECT_EQ(merged.seen, (std::vector<std::vector<std::string>>{{"x"}, {"x"}, {}}));
}

TEST(PendingMerge, WithNothingWaitingTheLibrarysOwnListGoesOnUncopied) {
  std::vector<EntryList> seen;
  PendingMerge<TimelineEntry> merge{[](const PendingIndex& index) { return index.entries(); },
                                    [&](const EntryList& list) { seen.push_back(list); }};
  // Kept here so that the emitted lists can be compared by pointer; equal contents alone would not
  // show that no copy was made.
  const auto library = listOf({entry("a", 5), entry("b", 1)});
  merge.library(library);
  merge.index(indexOf({}));
  // Its one waiting file is already listed: the library's list again.
  merge.index(indexOf({{entry("a", 5, true), ""}}));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], library);
  EXPECT_EQ(seen[1], library);
}

// Compares the stream's merge with mergePendingInto on the same input, for three kinds of library
// list. The result must be the same for all three; what differs is whether the library's list
// object itself comes out again.
TEST(PendingMerge, AStreamsListIsTheLibrarysWithItsUnlistedWaitingFilesInPlace) {
  struct Case {
    std::vector<TimelineEntry> pending;
    std::vector<TimelineEntry> library;
  };
  std::vector<Case> cases = {
      {{entry("p", 9, true)}, {}},
      {{entry("p", 9, true), entry("q", 2, true)}, {entry("a", 5), entry("b", 1)}},
      // Landed under another time than it waited with, first, last and in the middle.
      {{entry("a", 9, true), entry("q", 4, true), entry("c", 0, true)},
       {entry("c", 8), entry("b", 5), entry("a", 1)}},
      {{entry("b", 5, true), entry("d", 5, true)}, {entry("a", 5), entry("c", 5), entry("d", 3)}},
  };
  // A larger one: every tenth waiting file already listed, some a little later or earlier.
  Case large;
  // Library times run from 4000 down to 10 in steps of 10.
  for (int i = 0; i < 400; ++i)
    large.library.push_back(entry("l" + std::to_string(i), 4000 - i * 10));
  // Most of these fall between two library entries: w1 waits at 3937, between l6 at 3940 and l7 at
  // 3930. Every tenth reuses a library id under another time: i = 10 gives l60, at 3370 here and
  // 3400 in the library, so it cannot be found by looking at its own time alone.
  for (int i = 0; i < 60; ++i) {
    const bool listed = i % 10 == 0;
    large.pending.push_back(entry(listed ? "l" + std::to_string(i * 6) : "w" + std::to_string(i),
                                  4000 - i * 63 + (listed ? i % 3 - 1 : 0), true));
  }
  // Both the index and mergePendingInto take waiting files in grid order, so the made-up ones are
  // put in it with the same comparison the grid uses.
  std::sort(large.pending.begin(), large.pending.end(), gridBefore<TimelineEntry>);
  cases.push_back(large);
  // The three kinds differ in what a merge may do with them: an unmarked list, a marked one with
  // space for the waiting files, and a marked one that would have to grow.
  enum class Made { shared, ownedWithRoom, ownedWithoutRoom };
  for (const auto& one : cases) {
    std::vector<std::pair<TimelineEntry, std::string>> items;
    for (const auto& waiting : one.pending)
      items.emplace_back(waiting, "");
    const auto expected = idsOf(mergePendingInto(one.pending, one.library));
    for (const Made made : {Made::shared, Made::ownedWithRoom, Made::ownedWithoutRoom}) {
      std::vector<EntryList> seen;
      PendingMerge<TimelineEntry> merge{[](const PendingIndex& index) { return index.entries(); },
                                        [&](const EntryList& list) { seen.push_back(list); }};
      merge.index(indexOf(items));
      // Room for 60 is enough for every case, as the large one has the most waiting files, 60.
      auto list = made == Made::shared ? listOf(one.library)
                                       : ownedListOf(one.library, made == Made::ownedWithRoom ? 60 : 0);
      // A raw pointer, because a second shared_ptr would count as another holder and force the
      // copy this test means to rule out.
      const auto* given = list.get();
      // Moved, not copied, so that the merge ends up as the sole holder.
      merge.library(std::move(list));
      ASSERT_EQ(seen.size(), 1u);
      EXPECT_EQ(idsOf(*seen[0]), expected) << static_cast<int>(made);
      // Only a list made with room that no one else holds takes the waiting files itself.
      EXPECT_EQ(seen[0].get() == given, made == Made::ownedWithRoom || expected.size() == one.library.size())
          << static_cast<int>(made);
    }
  }
}

// Once waiting files are put into the library's own list, that list no longer equals what the
// library sent. Later merges must still know which entries are the library's, or a finished file
// such as "p" would stay in the grid.
TEST(PendingMerge, AListTheWaitingFilesWentIntoStillGivesLaterMergesTheLibrarysOwnEntries) {
  std::vector<EntryList> seen;
  PendingMerge<TimelineEntry> merge{[](const PendingIndex& index) { return index.entries(); },
                                    [&](const EntryList& list) { seen.push_back(list); }};
  merge.index(indexOf({{entry("p", 9, true), ""}, {entry("q", 4, true), ""}}));
  // Held here as well: merged into a copy, the list itself as it was.
  const auto held = ownedListOf({entry("a", 8), entry("b", 2)}, 4);
  merge.library(held);
  EXPECT_NE(seen.back(), held);
  EXPECT_EQ(idsOf(*held), (std::vector<std::string>{"a", "b"}));
  // The same start as `held`, plus "c", but given away completely, so here the merge may use the
  // list itself.
  auto alone = ownedListOf({entry("a", 8), entry("b", 2), entry("c", 1)}, 4);
  const auto* given = alone.get();
  merge.library(std::move(alone));
  EXPECT_EQ(seen.back().get(), given);
  // "p" is done and "r" waits; then nothing waits; then "b" waits again, with the library's list still
  // holding the files put into it.
  merge.index(indexOf({{entry("q", 4, true), ""}, {entry("r", 0, true), ""}}));
  merge.index(indexOf({}));
  merge.index(indexOf({{entry("b", 2, true), ""}}));
  // Ids are read only now, after all merges, so this also checks that lists handed out earlier
  // were not changed by later ones: the second must still read p, a, q, b, c.
  std::vector<std::vector<std::string>> ids;
  for (const auto& list : seen)
    ids.push_back(idsOf(*list));
  EXPECT_EQ(ids, (std::vector<std::vector<std::string>>{{"p*", "a", "q*", "b"},
                                                        {"p*", "a", "q*", "b", "c"},
                                                        {"a", "q*", "b", "c", "r*"},
                                                        {"a", "b", "c"},
                                                        {"a", "b", "c"}}));
}

// A first page ends at b and says nothing of what the library has after it. "q" ties with b at 4
// but sorts after it by id, and "r" is older, so both wait for the full list. There "c" turns out
// to belong between them, a place the page could not have shown.
TEST(PendingMerge, AFirstPageKeepsItsMarkAndOnlyItsNewestWaitingFiles) {
  std::vector<EntryList> seen;
  PendingMerge<TimelineEntry> merge{[](const PendingIndex& index) { return index.entries(); },
                                    [&](const EntryList& list) { seen.push_back(list); }};
  merge.index(indexOf({{entry("p", 9, true), ""}, {entry("q", 4, true), ""}, {entry("r", 1, true), ""}}));
  merge.library(firstPageOf(std::vector<TimelineEntry>{entry("a", 8), entry("b", 4)}));
  merge.library(listOf({entry("a", 8), entry("b", 4), entry("c", 2)}));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_TRUE(isFirstPage(seen[0]));
  EXPECT_EQ(idsOf(*seen[0]), (std::vector<std::string>{"p*", "a", "b"}));
  EXPECT_FALSE(isFirstPage(seen[1]));
  EXPECT_EQ(idsOf(*seen[1]), (std::vector<std::string>{"p*", "a", "b", "q*", "c", "r*"}));
}

// A pending store stand-in: indexes (items in grid order, as the store makes them) pushed by the test,
// delivered from another thread.
struct ScriptedFeed {
  // Guards `listeners` and `current`, which the feed's functions may reach from other threads than
  // the test's.
  std::mutex mutex;
  std::vector<PendingFeed::Listener> listeners;
  PendingIndexPtr current = PendingIndex::empty();
  // The returned functions hold `this`, so tests declare the ScriptedFeed before the repository
  // that uses it, making it the last of the two to go.
  PendingFeed feed() {
    return {[this](PendingFeed::Listener listener) -> std::shared_ptr<void> {
              std::lock_guard lock(mutex);
              listeners.push_back(std::move(listener));
              // A token without effect: letting go of it does not remove the listener. A dropped
              // stream is therefore still called on the next publish and has to ignore it by
              // itself.
              return std::make_shared<int>(0);
            },
            [this] {
              std::lock_guard lock(mutex);
              return current;
            }};
  }
  // `current` is replaced before anyone is told, so a listener that asks for it gets the new
  // index. Listeners are copied and called outside the lock, as one that calls back into the feed
  // would otherwise block on a mutex its publisher holds.
  void publish(PendingIndexPtr index) {
    std::vector<PendingFeed::Listener> now;
    {
      std::lock_guard lock(mutex);
      current = index;
      now = listeners;
    }
    // Joined, so every listener has returned when publish does. Merges they started may still be
    // running, which is why tests spin afterwards.
    std::thread([now, index] {
      for (const auto& listener : now)
        listener(index);
    }).join();
  }
};

TEST(PendingTimelineRepository, GridsOfTheTimelineAlbumsAndDaysShowTheirWaitingFiles) {
  auto inner = std::make_shared<FakeTimelineRepository>();
  ScriptedFeed scripted;
  PendingTimelineRepository repository(inner, scripted.feed(), nullptr);
  std::map<std::string, std::vector<std::string>> last;
  // The name is copied into the sink, which outlives this call; `last` is shared by reference and
  // keeps the newest list of each stream.
  auto sinkFor = [&](const std::string& name) {
    return StreamSink<EntryList>{[&last, name](const EntryList& list) { last[name] = idsOf(*list); }};
  };
  auto timeline = repository.watchTimeline(sinkFor("timeline"));
  auto album = repository.watchCollection("c1", sinkFor("album"));
  auto day = repository.watchDateRange(100, 200, sinkFor("day"));
  auto favorites = repository.watchFavorites(sinkFor("favorites"));
  // These names are the keys under which the fake knows the four streams opened above. "lib" at
  // 150 lies within the day's range of 100 to 200.
  for (const char* name : {"timeline", "collection:c1", "dateRange:100-200", "favorites"})
    inner->push(name, listOf({entry("lib", 150)}));
  // "late" is in another album and, at 300, outside the day, so just the timeline shows it.
  // "toAlbum" is in c1 and at 160 within the day, so three grids show it. Favorites show neither.
  scripted.publish(indexOf({{entry("late", 300, true), "c2"}, {entry("toAlbum", 160, true), "c1"}}));
  // Each stream merges on its own, off this thread.
  ASSERT_TRUE(spinUntil([&] { return last.count("timeline") && last.count("album") && last.count("day"); }));
  EXPECT_EQ(last["timeline"], (std::vector<std::string>{"late*", "toAlbum*", "lib"}));
  EXPECT_EQ(last["album"], (std::vector<std::string>{"toAlbum*", "lib"}));
  EXPECT_EQ(last["day"], (std::vector<std::string>{"toAlbum*", "lib"}));
  EXPECT_EQ(last["favorites"], (std::vector<std::string>{"lib"}));

  // A dropped stream hears nothing more, even of an index already on its way.
  timeline.reset();
  // Emptied so that anything found in it later was delivered after the timeline's handle was
  // dropped.
  last.clear();
  // Takes "toAlbum" out of the album, so the album gets a new list, and its arrival tells that
  // this index has come through.
  scripted.publish(indexOf({}));
  ASSERT_TRUE(spinUntil([&] { return last.count("album") > 0; }));
  // Gives a delivery still queued for the timeline its chance to run, so that its absence means
  // more than being late.
  QCoreApplication::processEvents();
  EXPECT_EQ(last.count("timeline"), 0u);
}

// Lists in between may be skipped when many come at once, but an error or end must not overtake
// the list pushed before it, nor be overtaken by a later one.
TEST(PendingTimelineRepository, ABurstOfListsEndsWithTheNewestAndTheLibrarysErrorAndEndComeInTheirPlace) {
  auto inner = std::make_shared<FakeTimelineRepository>();
  ScriptedFeed scripted;
  PendingTimelineRepository repository(inner, scripted.feed(), nullptr);
  const auto uiThread = std::this_thread::get_id();
  bool offUiThread = false;
  std::vector<std::string> events;
  StreamSink<EntryList> sink;
  sink.onValue = [&](const EntryList& list) {
    // Kept true once set, so a single delivery on a wrong thread is enough to fail the test.
    offUiThread = offUiThread || std::this_thread::get_id() != uiThread;
    std::string ids;
    for (const auto& id : idsOf(*list))
      ids += (ids.empty() ? "" : ",") + id;
    events.push_back(ids);
  };
  sink.onError = [&](std::exception_ptr) { events.push_back("error"); };
  sink.onDone = [&] { events.push_back("done"); };
  auto handle = repository.watchTimeline(sink);
  scripted.publish(indexOf({{entry("p", 9, true), ""}}));
  // Pushed without a pause, so merges can pile up. How many of the fifty reach the sink is left
  // open; n50 must, as the last one before the error.
  for (int i = 1; i <= 50; ++i)
    inner->push("timeline", listOf({entry("n" + std::to_string(i), 5)}));
  inner->fail("timeline", std::make_exception_ptr(std::runtime_error("index gone")));
  inner->push("timeline", listOf({entry("last", 5)}));
  inner->end("timeline");
  ASSERT_TRUE(spinUntil([&] { return !events.empty() && events.back() == "done"; }));
  EXPECT_FALSE(offUiThread);
  auto error = std::find(events.begin(), events.end(), "error");
  // An error at the very start would leave std::prev nothing to step back to, so this has to hold
  // before the next check.
  ASSERT_NE(error, events.begin());
  ASSERT_NE(error, events.end());
  EXPECT_EQ(*std::prev(error), "p*,n50");
  // At least a list, the error, the last list and the end. It also keeps the index below in range.
  ASSERT_GE(events.size(), 4u);
  EXPECT_EQ(events[events.size() - 2], "p*,last");
}

TEST(PendingTimelineRepository, TheLibrarysListTakesTheWaitingFilesItselfOnceItsGiverLetsGoOfIt) {
  auto inner = std::make_shared<FakeTimelineRepository>();
  ScriptedFeed scripted;
  PendingTimelineRepository repository(inner, scripted.feed(), nullptr);
  std::vector<EntryList> seen;
  auto handle =
      repository.watchTimeline(StreamSink<EntryList>{[&](const EntryList& list) { seen.push_back(list); }});
  scripted.publish(indexOf({{entry("p", 3, true), ""}}));
  auto list = ownedListOf({entry("a", 5), entry("b", 1)}, 4);
  // Raw again, so that `list` and the repository are the only ones to count as holders.
  const auto* given = list.get();
  // As a stream hands its list over: held through the call, and here until every merge that started is
  // over.
  inner->push("timeline", list);
  // While `list` is still held, no merge may write into it. Waiting for the pool before letting go
  // makes sure that merges already running met a shared list, so the in-place result has to come
  // from what happens after the release.
  QThreadPool::globalInstance()->waitForDone();
  list.reset();
  ASSERT_TRUE(spinUntil([&] { return !seen.empty(); }));
  EXPECT_EQ(idsOf(*seen.back()), (std::vector<std::string>{"a", "p*", "b"}));
  EXPECT_EQ(seen.back().get(), given);
}

// Asks for four kinds of id: waiting with a queue row, stored in the library, waiting in the index
// without a row, and known to neither side. The last two give no details rather than an error.
TEST(PendingTimelineRepository, DetailsOfAWaitingFileComeFromItsQueueRow) {
  sync::db::fixtures::TestIndex index;
  // The deleter does nothing because `index` owns the database. It is declared first and so
  // outlives every user of this pointer; a normal deleter would free the database twice.
  std::shared_ptr<sync::db::LibraryDb> db(index.db.get(), [](auto*) {});
  // Row 7 belongs to "w" through file_id. It gives no mime type and no capture time, so the
  // details have to fill in both: the type expected below fits the .png of the display name, and
  // the time is created_ms, 11.
  index.exec(
      "INSERT INTO upload_queue (id, source_kind, source_id, collection_id, created_ms, updated_ms, "
      "display_name, "
      "size_bytes, file_id, capture_ms, width, height, capture_source) VALUES (7, 'file', '/x', 'c', 11, 11, "
      "'beach.png', 99, 'w', NULL, 30, 20, 'fileMtime')");
  sync::db::fixtures::addFile(index, "stored", "meta_json = '{\"fileName\":\"s.jpg\"}'");
  ScriptedFeed scripted;
  // Set directly instead of published, as no one listens yet and the repository can ask the feed
  // for the current index. Item 8 has no row in the table.
  scripted.current = std::make_shared<const PendingIndex>(
      std::vector<PendingItem>{PendingItem{7, entry("w", 11, true), "c", PendingPhase::waiting},
                               PendingItem{8, entry("norow", 11, true), "c", PendingPhase::waiting}});
  // Reads every edit as none and leaves sizes as they are, so the expected width is the stored 30.
  class NoEdits final : public media::PhotoEditCodec {
    std::optional<media::PhotoEdit> fromJson(const Json&) const override { return std::nullopt; }
    bool isNewerVersion(const Json&) const override { return false; }
    media::PixelSizeF outputSize(const media::PhotoEdit&, media::PixelSizeF size) const override {
      return size;
    }
  };
  // A real database repository instead of the fake, since "stored" must be answered from the
  // library's own tables.
  auto inner = std::make_shared<DatabaseTimelineRepository>(
      DatabaseTimelineRepository::Options{db, {}, {}, std::make_shared<NoEdits>()});
  PendingTimelineRepository repository(inner, scripted.feed(), db);

  // waitFor runs an event loop until the coroutine is done, so work that comes back to this thread
  // can finish.
  auto waiting = QCoro::waitFor(repository.fileDetails("w"));
  ASSERT_TRUE(waiting.has_value());
  EXPECT_EQ(waiting->fileName, "beach.png");
  EXPECT_EQ(waiting->mime, "image/png");
  EXPECT_EQ(waiting->sizeBytes, 99);
  EXPECT_EQ(waiting->captureMs, 11);  // no capture time: when it was queued
  EXPECT_EQ(waiting->width, 30);
  EXPECT_EQ(waiting->captureSource, sync::db::CaptureSource::fileMtime);
  EXPECT_TRUE(waiting->pending);
  EXPECT_EQ(QCoro::waitFor(repository.fileDetails("stored"))->fileName, "s.jpg");
  EXPECT_EQ(QCoro::waitFor(repository.fileDetails("norow")), std::nullopt);
  EXPECT_EQ(QCoro::waitFor(repository.fileDetails("unknown")), std::nullopt);

  // The stream outlives the repository that opened it.
  std::vector<std::optional<sync::db::FileDetails>> seen;
  auto opener = std::make_unique<PendingTimelineRepository>(inner, scripted.feed(), db);
  auto handle = opener->watchFileDetails(
      "w", {[&](const std::optional<sync::db::FileDetails>& details) { seen.push_back(details); }});
  // Destroyed before the test spins for the result. The stream must hold what it needs itself,
  // kept alive by `handle` and not by its opener.
  opener.reset();
  ASSERT_TRUE(spinUntil([&] { return !seen.empty(); }));
  EXPECT_EQ(seen.front()->fileName, "beach.png");
}

// A waiting file's stamp takes its place by time among the library's: "w" at 9 comes before
// "stored" at 5. Its offset of 60 minutes must come along, while the stored file, which has none,
// keeps an empty one.
TEST(PendingTimelineRepository, CaptureStampsIncludeWaitingFiles) {
  sync::db::fixtures::TestIndex index;
  std::shared_ptr<sync::db::LibraryDb> db(index.db.get(), [](auto*) {});
  sync::db::fixtures::addFile(index, "stored", "capture_ms = 5");
  class NoEdits final : public media::PhotoEditCodec {
    std::optional<media::PhotoEdit> fromJson(const Json&) const override { return std::nullopt; }
    bool isNewerVersion(const Json&) const override { return false; }
    media::PixelSizeF outputSize(const media::PhotoEdit&, media::PixelSizeF size) const override {
      return size;
    }
  };
  auto inner = std::make_shared<DatabaseTimelineRepository>(
      DatabaseTimelineRepository::Options{db, {}, {}, std::make_shared<NoEdits>()});
  ScriptedFeed scripted;
  PendingTimelineRepository repository(inner, scripted.feed(), db);
  std::vector<std::vector<CaptureStamp>> seen;
  // The sink copies the stamps out of the shared list, so the comparison does not depend on what
  // becomes of that list later.
  auto handle =
      repository.watchCaptureStamps({[&](const CaptureStamps& stamps) { seen.push_back(*stamps); }});
  auto waiting = entry("w", 9, true);
  waiting.tzOffsetMin = 60;
  scripted.publish(indexOf({{waiting, ""}}));
  ASSERT_TRUE(spinUntil([&] { return !seen.empty(); }));
  EXPECT_EQ(seen.back(), (std::vector<CaptureStamp>{{"w", 9, 60}, {"stored", 5, std::nullopt}}));
}

}  // namespace
}  // namespace ombrel
