/*
 * Drives a DatabaseTimelineRepository over a small index filled with SQL and checks what its
 * streams give. A test writes rows, opens a stream with a collecting sink, spins until the
 * expected number of values has come, then compares them; further writes show which changes the
 * stream passes on and which it keeps to itself. Lists arrive through the UI thread's event loop,
 * so a check that nothing came first drains the index and then processes events, in that order.
 * The later tests go below the streams: the priority that database work runs at, and the
 * order-free fingerprint of the located rows.
 */
#include "features/library/repository/database_timeline_repository.h"
#include "features/map/clusters/map_points.h"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <thread>

#include "core_sync/tests/query_fixtures.h"
#include "testing/src/held_clock.h"
#include "testing/src/scoped_time_zone.h"
#include "testing/src/spin_until.h"

namespace ombrel {
namespace {

using sync::db::DbValue;
using sync::db::fixtures::addFile;
using sync::db::fixtures::TestIndex;
using testing::spinUntil;

// Any non-empty object is an edit.
class ObjectEdits final : public media::PhotoEditCodec {
 public:
  // An empty object counts as no edit, so a row holding '{}' must be missing from the edits map,
  // just like a row whose text does not parse.
  std::optional<media::PhotoEdit> fromJson(const Json& value) const override {
    if (!value.is_object() || value.empty()) return std::nullopt;
    return media::PhotoEdit(value);
  }
  bool isNewerVersion(const Json&) const override { return false; }
  media::PixelSizeF outputSize(const media::PhotoEdit&, media::PixelSizeF stored) const override {
    return stored;
  }
};

// Gathers everything a stream gives, in order. The sink captures this object's address, so it has
// to stay in place and outlive the stream: each test declares it before the handle, which is
// therefore destroyed first.
template <class T>
struct Collected {
  std::vector<T> values;
  std::vector<std::string> errors;
  StreamSink<T> sink() {
    return {[this](const T& value) { values.push_back(value); },
            [this](std::exception_ptr failure) {
              // An exception_ptr can be looked into only by throwing it again; the message is kept
              // so that waitFor can print it.
              try {
                std::rethrow_exception(failure);
              } catch (const std::exception& error) {
                errors.emplace_back(error.what());
              }
            }};
  }
  // Gives the value at position count, not the newest: waitFor(2) is the second value even when a
  // third is already there. An error ends the wait early and is reported, and at() then throws if
  // the value is missing. The reference points into the vector, so it lasts only until the next
  // value is added; tests that keep a value across changes copy it.
  const T& waitFor(size_t count) {
    EXPECT_TRUE(spinUntil([&] { return values.size() >= count || !errors.empty(); }));
    EXPECT_EQ(errors, std::vector<std::string>{});
    return values.at(count - 1);
  }
};

std::vector<std::string> idsOf(const EntryList& entries) {
  std::vector<std::string> ids;
  for (const auto& entry : *entries)
    ids.push_back(entry.id);
  return ids;
}

// The repository is declared last, so it is destroyed before the index and the edits whose
// addresses it was given.
struct Library {
  TestIndex index;
  UserEdits edits;
  // The index owns its database. The shared_ptr made here has a deleter that does nothing, so the
  // repository letting go of it does not free the database a second time.
  DatabaseTimelineRepository repository{{std::shared_ptr<sync::db::LibraryDb>(index.db.get(), [](auto*) {}),
                                         {},
                                         &edits,
                                         std::make_shared<ObjectEdits>()}};

  // Opens a stream of its own, takes its first value and drops the handle on return. Where a short
  // first page can go ahead of the whole list, as on the timeline and in collections, the first
  // value is the whole list only while the library is smaller than a page.
  std::vector<std::string> firstIds(const TimelineScope& scope) {
    Collected<EntryList> seen;
    auto handle = watchIn(scope, repository, seen.sink());
    return idsOf(seen.waitFor(1));
  }
};

// The rows combine flags to settle which scope a file belongs to. "both" is archived and hidden
// and appears under hidden alone; "trashedHidden" appears in the trash alone; the favourites that
// are archived or hidden leave the favourites list. Plain files, pair clips and purged rows stay
// out of the timeline, while the trash does list plain files.
TEST(DatabaseTimelineRepository, EachScopeListsItsFilesNewestFirstWithTiesById) {
  Library library;
  addFile(library.index, "b", "capture_ms = 500");
  addFile(library.index, "a", "capture_ms = 500");
  addFile(library.index, "new", "capture_ms = 900");
  addFile(library.index, "fav", "capture_ms = 700, favorite = 1");
  addFile(library.index, "favArchived", "favorite = 1, archived = 1");
  addFile(library.index, "favHidden", "favorite = 1, hidden = 1");
  addFile(library.index, "archived", "capture_ms = 50, archived = 1");
  addFile(library.index, "both", "archived = 1, hidden = 1");
  addFile(library.index, "trashed", "trashed_ms = 10");
  addFile(library.index, "trashedHidden", "trashed_ms = 30, hidden = 1");
  addFile(library.index, "trashedPlain", "trashed_ms = 20, kind = 'file', file_name = 'notes.txt'");
  addFile(library.index, "plain", "kind = 'file'");
  addFile(library.index, "clip", "pair_role = 'clip'");
  addFile(library.index, "purged", "deleted_hlc = 'x'");

  // "a" comes before "b" because both were captured at 500 and the id decides. The trash goes by
  // the time of trashing, so 30, 20, 10. The files scope ignores the order it was asked in and
  // drops the purged and the archived id.
  const std::vector<std::pair<TimelineScope, std::vector<std::string>>> cases = {
      {TimelineScope::timeline(), {"new", "fav", "a", "b"}},
      {TimelineScope(TimelineScopeKind::favorites), {"fav"}},
      {TimelineScope(TimelineScopeKind::archived), {"favArchived", "archived"}},
      {TimelineScope(TimelineScopeKind::hidden), {"both", "favHidden"}},
      {TimelineScope(TimelineScopeKind::trash), {"trashedHidden", "trashedPlain", "trashed"}},
      {TimelineScope::files({"purged", "b", "archived", "new", "a"}), {"new", "a", "b"}},
  };
  for (const auto& [scope, expected] : cases)
    EXPECT_EQ(library.firstIds(scope), expected) << static_cast<int>(scope.kind());

  Collected<EntryList> trash;
  auto handle = library.repository.watchTrash(trash.sink());
  // Position 0 is the image trashed at 30, position 1 the plain file trashed at 20.
  const auto& entries = *trash.waitFor(1);
  EXPECT_EQ(entries[1].fileName, "notes.txt");  // plain files show their name, media files none
  EXPECT_EQ(entries[0].fileName, std::nullopt);
  EXPECT_EQ(entries[0].trashedMs, 30);
}

TEST(DatabaseTimelineRepository, GridEntriesCarryTheRowsFieldsAndFollowChanges) {
  Library library;
  addFile(
      library.index, "v",
      "capture_ms = 42, tz_offset_min = -300, width = 640, height = 480, kind = 'video', duration_ms = 1500");
  Collected<EntryList> seen;
  auto handle = library.repository.watchTimeline(seen.sink());
  EXPECT_EQ(seen.waitFor(1)->front(), (TimelineEntry{.id = "v",
                                                     .captureMs = 42,
                                                     .tzOffsetMin = -300,
                                                     .width = 640,
                                                     .height = 480,
                                                     .durationMs = 1500,
                                                     .isVideo = true}));

  // A touch ahead of a write lets the grid follow that write at once; the test with the held clock
  // at the end shows it. The same pairing is used wherever a grid is expected to list again.
  library.edits.touch();
  library.index.exec("UPDATE files SET favorite = 1 WHERE id = 'v'");
  EXPECT_TRUE(seen.waitFor(2)->front().favorite);
  handle.reset();
  library.index.exec("UPDATE files SET favorite = 0 WHERE id = 'v'");
  // Draining lets the index finish its work for the last write, and processing events then
  // delivers whatever that work might have posted. Without both steps the count below could be
  // checked before an unwanted value had a chance to arrive.
  library.index.drain();
  QCoreApplication::processEvents();
  EXPECT_EQ(seen.values.size(), 2u);  // a dropped handle hears nothing more
}

TEST(DatabaseTimelineRepository, ACollectionShowsItsLiveMembersOnly) {
  Library library;
  addFile(library.index, "in", "capture_ms = 2");
  addFile(library.index, "out", "capture_ms = 3");
  addFile(library.index, "later", "capture_ms = 1");
  library.index.exec("INSERT INTO file_collections (file_id, collection_id) VALUES ('in', 'c')");
  // The membership row exists but is flagged as removed. "out" has the newest capture time, so it
  // would lead the list if the flag were overlooked.
  library.index.exec("INSERT INTO file_collections (file_id, collection_id, removed) VALUES ('out', 'c', 1)");
  Collected<EntryList> seen;
  auto handle = library.repository.watchCollection("c", seen.sink());
  EXPECT_EQ(idsOf(seen.waitFor(1)), std::vector<std::string>{"in"});
  library.edits.touch();
  // "later" joins the album last yet was captured first, so it has to land after "in": the order
  // comes from capture time, not from joining.
  library.index.exec("INSERT INTO file_collections (file_id, collection_id) VALUES ('later', 'c')");
  EXPECT_EQ(idsOf(seen.waitFor(2)), (std::vector<std::string>{"in", "later"}));
}

TEST(DatabaseTimelineRepository, GridStreamsGiveTheirNewestRowsOnceAheadOfTheWholeList) {
  struct Case {
    const char* name;
    int files;
    std::vector<size_t> sizes;  // of the values the stream gives, with a page of three rows
  };
  // With a page of three, two files give one whole list and no page. Three files fill the page
  // exactly, so the same three rows come twice, first as a page and then as the whole list. Five
  // files give three rows, then five.
  const std::vector<Case> cases = {
      {"smaller than the page", 2, {2}},
      {"as long as the page", 3, {3, 3}},
      {"longer than the page", 5, {3, 5}},
  };
  for (const auto& [name, files, sizes] : cases) {
    for (const bool album : {false, true}) {
      TestIndex index;
      UserEdits edits;
      DatabaseTimelineRepository::Options options{
          std::shared_ptr<sync::db::LibraryDb>(index.db.get(), [](auto*) {}),
          {},
          &edits,
          std::make_shared<ObjectEdits>()};
      options.firstPageRows = 3;
      DatabaseTimelineRepository repository(options);
      std::vector<std::string> all;
      for (int i = 0; i < files; ++i) {
        all.push_back("f" + std::to_string(i));
        // f0 gets 100, f1 gets 99 and so on, so the order of insertion is also the grid's order,
        // and any first page must be a prefix of `all`.
        addFile(index, all.back(), "capture_ms = " + std::to_string(100 - i));
        index.exec("INSERT INTO file_collections (file_id, collection_id) VALUES (?, 'c')",
                   {DbValue(all.back())});
      }
      Collected<EntryList> seen;
      auto handle =
          album ? repository.watchCollection("c", seen.sink()) : repository.watchTimeline(seen.sink());
      // A change that lands while the first lists wait on the UI thread: the page is not given again.
      index.drain();
      edits.touch();
      addFile(index, "newest", "capture_ms = 200");
      if (album) index.exec("INSERT INTO file_collections (file_id, collection_id) VALUES ('newest', 'c')");
      index.drain();
      const std::string label = std::string(name) + (album ? " (album)" : "");
      EXPECT_TRUE(spinUntil([&] {
        return !seen.values.empty() && seen.values.back()->size() == all.size() + 1;
      })) << label;
      // The change adds at least one value to the expected first ones. The assertion stops here
      // otherwise, since the loop below would then check too little.
      ASSERT_GT(seen.values.size(), sizes.size()) << label;
      for (size_t i = 0; i < seen.values.size(); ++i) {
        const auto ids = idsOf(seen.values[i]);
        if (i < sizes.size()) {
          // The newest rows in the grid's order, then the whole list.
          EXPECT_EQ(ids.size(), sizes[i]) << label;
          // The mark belongs to the first value, and only where a whole list follows it. With two
          // files the single value is already complete and carries no mark.
          EXPECT_EQ(isFirstPage(seen.values[i]), i == 0 && sizes.size() > 1) << label;
          EXPECT_EQ(ids, std::vector<std::string>(all.begin(),
                                                  all.begin() + static_cast<std::ptrdiff_t>(ids.size())))
              << label;
        } else {
          // An album takes two writes, the file and then its membership, so a reading between them
          // may give the old list once more. With five files, a repeated page of three rows would
          // fail here.
          EXPECT_GE(ids.size(), all.size()) << label;
        }
      }
      EXPECT_EQ(idsOf(seen.values.back()).front(), "newest") << label;
    }
  }
}

TEST(DatabaseTimelineRepository, ALongTimelineListsEveryFileOnceInOrderWithItsFacts) {
  // Long enough for its packed rows to be read in two parts.
  constexpr int kFiles = 3000;
  Library library;
  // The recursion counts from 0 up to the bound 2999, which makes 3000 rows in one statement. The
  // integer division i / 2 gives neighbours the same capture time (f00000 and f00001 both get
  // 1000000), so the order inside each pair rests on the id.
  library.index.exec(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ?) INSERT INTO files (id, "
      "created_hlc, meta_json, kind, capture_ms, tz_offset_min, width, height, duration_ms, favorite) SELECT "
      "printf('f%05d', i), 'h1', '{}', CASE WHEN i % 7 = 0 THEN 'video' ELSE 'image' END, 1000000 - i / 2, "
      "CASE WHEN i % 5 = 0 THEN NULL ELSE i % 60 END, 4000 + i, 3000, CASE WHEN i % 7 = 0 THEN i END, i % 3 "
      "= 0 "
      "FROM n",
      {DbValue(int64_t{kFiles - 1})});
  // Works out the same rows in C++ with the formulas of the statement above; the two must be
  // changed together. For example, i = 35 is a video of duration 35 with no offset and is not a
  // favourite, while i = 6 is a favourite image with offset 6.
  std::vector<TimelineEntry> expected;
  for (int i = 0; i < kFiles; ++i) {
    // Room for "f", five digits and the terminating zero, with one byte to spare.
    char id[8];
    std::snprintf(id, sizeof id, "f%05d", i);
    const bool video = i % 7 == 0;
    expected.push_back(
        TimelineEntry{.id = id,
                      .captureMs = 1000000 - i / 2,
                      .tzOffsetMin = i % 5 == 0 ? std::nullopt : std::optional<int64_t>(i % 60),
                      .width = 4000 + i,
                      .height = 3000,
                      .durationMs = video ? std::optional<int64_t>(i) : std::nullopt,
                      .isVideo = video,
                      .favorite = i % 3 == 0});
  }
  Collected<EntryList> seen;
  auto handle = library.repository.watchTimeline(seen.sink());
  // A first page may come ahead of the full list, so this waits for the length of the newest value
  // instead of for the first value.
  ASSERT_TRUE(spinUntil([&] { return !seen.values.empty() && seen.values.back()->size() >= kFiles; }));
  EXPECT_EQ(*seen.values.back(), expected);
}

TEST(DatabaseTimelineRepository, AStreamDroppedBeforeItsFirstPageArrivesHearsNothing) {
  TestIndex index;
  DatabaseTimelineRepository::Options options{
      std::shared_ptr<sync::db::LibraryDb>(index.db.get(), [](auto*) {}),
      {},
      {},
      std::make_shared<ObjectEdits>()};
  options.firstPageRows = 1;
  DatabaseTimelineRepository repository(options);
  addFile(index, "a", "capture_ms = 2");
  addFile(index, "b", "capture_ms = 1");
  Collected<EntryList> seen;
  auto handle = repository.watchTimeline(seen.sink());
  index.drain();  // the page and the whole list wait on the UI thread
  // Both lists are already queued for the UI thread when the handle goes. The stream therefore has
  // to notice the drop when a queued delivery runs, not when it is posted.
  handle.reset();
  QCoreApplication::processEvents();
  EXPECT_TRUE(seen.values.empty());
}

using ZoneScope = testing::ScopedTimeZone;

// The instant, in milliseconds, at which a day begins in the current time zone, so it must be
// called while the wanted zone is set. tm counts years from 1900 and months from 0, so March 2026
// is 126 and 2; tm_isdst = -1 leaves it to mktime to find out whether summer time applies.
int64_t localMidnightMs(int year, int month, int day) {
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&local)) * 1000;
}

constexpr int64_t kHourMs = 3600 * 1000;
constexpr int64_t kMarch10Utc = 1773100800000;  // 2026-03-10 00:00 UTC

TEST(DatabaseTimelineRepository, ADayRangeMatchesPhotosByTheClockWhereTheyWereTaken) {
  Library library;
  // 23:30 on the day at UTC+14, 00:30 on the day at UTC-12, 23:30 the day before at UTC.
  addFile(
      library.index, "lateEast",
      "capture_ms = " + std::to_string(kMarch10Utc + 9 * kHourMs + kHourMs / 2) + ", tz_offset_min = 840");
  addFile(
      library.index, "earlyWest",
      "capture_ms = " + std::to_string(kMarch10Utc + 12 * kHourMs + kHourMs / 2) + ", tz_offset_min = -720");
  addFile(library.index, "dayBefore",
          "capture_ms = " + std::to_string(kMarch10Utc - kHourMs / 2) + ", tz_offset_min = 0");
  // These two have no offset and get their capture times inside the loop, because the bounds they
  // sit at move with the zone.
  addFile(library.index, "nearEnd", "tz_offset_min = NULL");
  addFile(library.index, "atEnd", "tz_offset_min = NULL");

  // POSIX zone strings count westward, so "JST-9" is nine hours ahead of UTC and "<-12>12" is
  // twelve behind. The Pacific rule starts summer time on the second Sunday of March, 8 March in
  // 2026, so that zone is already on it for the day tested. Photos with an offset must match in
  // every one of these zones alike.
  for (const char* zone :
       {"UTC0", "PST8PDT,M3.2.0,M11.1.0", "<+14>-14", "<-12>12", "JST-9", "<+0530>-5:30"}) {
    ZoneScope scope(zone);
    // The bounds are worked out after the zone is set, since mktime reads it.
    int64_t from = localMidnightMs(2026, 3, 10);
    int64_t to = localMidnightMs(2026, 3, 11);
    // Without an offset a photo is matched by its instant against the bounds themselves.
    library.index.exec("UPDATE files SET capture_ms = ? WHERE id = 'nearEnd'", {DbValue(to - 1)});
    // The range includes its start and excludes its end: a photo one millisecond before the end
    // belongs to the day, one exactly at the end does not.
    library.index.exec("UPDATE files SET capture_ms = ? WHERE id = 'atEnd'", {DbValue(to)});
    auto ids = library.firstIds(TimelineScope::dateRange(from, to));
    // Sorted by id because the capture order differs by zone: at UTC+14 the day ends at 10:00 UTC,
    // which puts "nearEnd" between "lateEast" at 09:30 and "earlyWest" at 12:30, while in UTC it
    // is the newest of the three.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string>{"earlyWest", "lateEast", "nearEnd"})) << zone;
  }
}

// A short list is read by its ids a slice at a time, a list of most of the library in one pass over the
// grid: both give the visible files, each once, newest first.
TEST(DatabaseTimelineRepository, FilesByIdAreReadInSlicesOrInOnePassAndComeBackInCaptureOrder) {
  Library library;
  constexpr int kFiles = 3000;
  std::vector<std::string> all;
  library.index->call([&](sync::db::DbContext& context) {
    for (int i = 0; i < kFiles; ++i) {
      char id[8];
      std::snprintf(id, sizeof id, "f%04d", i);
      all.emplace_back(id);
      // Every 50th file is trashed, and those with i % 60 == 1 are hidden; neither kind may come
      // back. Capture times run only from 0 to 6, so a great many files tie and the id has to
      // order them. An empty DbValue leaves trashed_ms null.
      context.execute(
          "INSERT INTO files (id, created_hlc, meta_json, kind, capture_ms, trashed_ms, hidden) VALUES (?, "
          "'h', '{}', 'image', ?, ?, ?)",
          {DbValue(std::string(id)), DbValue(int64_t{i % 7}), i % 50 == 0 ? DbValue(int64_t{1}) : DbValue{},
           DbValue(int64_t{i % 60 == 1})});
    }
  });
  struct Case {
    const char* name;
    int every;  // the list holds every n-th file
  };
  // Every fifth file makes 600 ids out of 3000, every file makes all 3000.
  for (const Case c : {Case{"a short list, by ids", 5}, Case{"most of the library, in one pass", 1}}) {
    std::vector<std::string> ids;
    std::vector<std::pair<int64_t, std::string>> order;
    for (int i = 0; i < kFiles; i += c.every) {
      ids.push_back(all[static_cast<size_t>(i)]);
      // Repeats the trashed and hidden rules of the insert. The negated time makes an ascending
      // sort put the newest first and ties by id: f0006 and f0013 both get -6, and f0006 goes
      // ahead.
      if (i % 50 != 0 && i % 60 != 1) order.emplace_back(-(i % 7), all[static_cast<size_t>(i)]);
    }
    std::sort(order.begin(), order.end());
    std::vector<std::string> expected;
    for (const auto& item : order)
      expected.push_back(item.second);
    // Asking in reverse shows that the result does not follow the asked order. The list now begins
    // with f2995 or f2999, neither trashed nor hidden, so the repeat of that id added below would
    // show up twice if duplicates were not dropped. "missing" has no row and must simply be left
    // out.
    std::reverse(ids.begin(), ids.end());
    ids.push_back("missing");
    // The same file twice, in two slices.
    ids.push_back(ids.front());
    EXPECT_EQ(library.firstIds(TimelineScope::files(ids)), expected) << c.name;
  }
}

// A list handed over with the rows it was read with (a search's results) shows those very rows first; the
// list is read again only when something was committed since they were read. Either way the stream then
// follows changes, and a second stream of the list reads it itself.
TEST(DatabaseTimelineRepository, AListReadWithItsRowsShowsThemAndReadsItOnlyAfterACommit) {
  struct Case {
    const char* name;
    bool commitBetween;
  };
  for (const Case c : {Case{"nothing committed since", false}, Case{"a commit since", true}}) {
    Library library;
    addFile(library.index, "a", "capture_ms = 2");
    addFile(library.index, "b", "capture_ms = 1");
    addFile(library.index, "kv", "capture_ms = 3");
    // The commit count is taken before anything else is written and travels with the rows, so that
    // opening the stream can tell whether the index has moved on since they were read.
    const uint64_t readAt =
        library.index->call([](sync::db::DbContext& context) { return context.commitsSoFar(); });
    // Rows that differ from the index (a favourite it does not hold): only the rows as given show it.
    const ListedRows::Rows rows =
        std::make_shared<const std::vector<TimelineEntry>>(std::vector<TimelineEntry>{
            {.id = "a", .captureMs = 2, .favorite = true}, {.id = "b", .captureMs = 1}});
    // "kv" is not in the list, so none of the listed rows change. The commit alone is enough to
    // have the list read again.
    if (c.commitBetween) library.index.exec("UPDATE files SET trashed_ms = 5 WHERE id = 'kv'");
    const auto scope =
        TimelineScope::files(fileIdList({"a", "b"}), std::make_shared<ListedRows>(rows, readAt));
    Collected<EntryList> seen;
    auto handle = watchIn(scope, library.repository, seen.sink());
    // Both sides are shared pointers, so this compares addresses: the stream has to pass on the
    // very list it was handed, not an equal copy.
    EXPECT_EQ(seen.waitFor(1), rows) << c.name;
    if (c.commitBetween) {
      const EntryList read = seen.waitFor(2);
      EXPECT_EQ(idsOf(read), (std::vector<std::string>{"a", "b"})) << c.name;
      // The handed rows call "a" a favourite and the index does not, so false here proves that the
      // rows came from the database.
      EXPECT_FALSE(read->front().favorite) << c.name;
    } else {
      library.index.drain();
      QCoreApplication::processEvents();
      EXPECT_EQ(seen.values.size(), 1u) << c.name;  // the first run's rows were those given
    }
    // One or two values have come by now, depending on the case; the next is the one after this
    // count.
    const size_t before = seen.values.size();
    library.edits.touch();
    library.index.exec("UPDATE files SET favorite = 1 WHERE id = 'b'");
    const EntryList next = seen.waitFor(before + 1);
    EXPECT_EQ(idsOf(next), (std::vector<std::string>{"a", "b"})) << c.name;
    EXPECT_FALSE(next->front().favorite) << c.name;
    EXPECT_TRUE(next->back().favorite) << c.name;

    Collected<EntryList> again;
    auto second = watchIn(scope, library.repository, again.sink());
    // The scope still holds the handed rows, but they serve one stream only. Different addresses
    // alone would also allow an equal copy, so the next check looks for the favourite on "b",
    // which the handed rows do not have.
    EXPECT_NE(again.waitFor(1), rows) << c.name;
    EXPECT_TRUE(again.values.front()->back().favorite) << c.name;
  }
}

// The newest rows of a longer list, marked as its first page, stay marked when the stream reads them again.
TEST(DatabaseTimelineRepository, AFirstPageOfFilesStaysAFirstPageWhenReadAgain) {
  Library library;
  addFile(library.index, "a", "capture_ms = 2");
  Collected<EntryList> seen;
  auto handle = watchIn(TimelineScope::files(firstPageOf(std::vector<std::string>{"a"})), library.repository,
                        seen.sink());
  EXPECT_TRUE(isFirstPage(seen.waitFor(1)));
  // The change makes the stream build a new list of rows, and the mark has to be put on that one
  // as well.
  library.edits.touch();
  library.index.exec("UPDATE files SET favorite = 1 WHERE id = 'a'");
  EXPECT_TRUE(isFirstPage(seen.waitFor(2)));
}

// "upper" matches in spite of its capital and "spelled" through the extra spelling. "beaches" must
// not match, since a tag is compared whole, and the number among the tags of "other" must not
// break the reading.
TEST(DatabaseTimelineRepository, ATagMatchesItsSpellingsAndAnyLetterCase) {
  Library library;
  addFile(library.index, "upper", "capture_ms = 3, meta_json = '{\"tags\":[\"Beach\"]}'");
  addFile(library.index, "spelled", "capture_ms = 2, meta_json = '{\"tags\":[\"plage\"]}'");
  addFile(library.index, "other", "capture_ms = 1, meta_json = '{\"tags\":[\"city\", 7]}'");
  addFile(library.index, "longer", "meta_json = '{\"tags\":[\"beaches\"]}'");
  EXPECT_EQ(library.firstIds(TimelineScope::tag(TagCount{"beach", 2, {"plage"}})),
            (std::vector<std::string>{"upper", "spelled"}));
}

// A capture time taken from the file's modification time counts as guessed, one from exif does
// not. "guessed" and "nowhere" are in no album, so the counts of one, one and two equal the
// lengths of the three lists.
TEST(DatabaseTimelineRepository, ReviewListsAndCountsAgree) {
  Library library;
  addFile(library.index, "guessed", "capture_ms = 3, capture_source = 'fileMtime', lat = 1, lon = 1");
  addFile(library.index, "placed", "capture_ms = 2, capture_source = 'exif', lat = 1, lon = 1");
  addFile(library.index, "nowhere", "capture_ms = 1, capture_source = 'exif'");
  library.index.exec("INSERT INTO collections (id, kind) VALUES ('al', 'album')");
  library.index.exec("INSERT INTO file_collections (file_id, collection_id) VALUES ('placed', 'al')");
  EXPECT_EQ(library.firstIds(TimelineScope::review(ReviewFilter::guessedDate)),
            std::vector<std::string>{"guessed"});
  EXPECT_EQ(library.firstIds(TimelineScope::review(ReviewFilter::noLocation)),
            std::vector<std::string>{"nowhere"});
  EXPECT_EQ(library.firstIds(TimelineScope::review(ReviewFilter::noAlbum)),
            (std::vector<std::string>{"guessed", "nowhere"}));
  Collected<sync::db::ReviewCounts> counts;
  auto handle = library.repository.watchReviewCounts(counts.sink());
  EXPECT_EQ(counts.waitFor(1), (sync::db::ReviewCounts{1, 1, 2}));
}

// The unreadable text must drop its own row and raise no error, since waitFor also checks that
// none came. "none" has an empty edit but a turn, so it is missing from the first map and present
// in the second.
TEST(DatabaseTimelineRepository, EditsSkipUnreadableTextAndMapsRepeatOnlyWhenChanged) {
  Library library;
  addFile(library.index, "good", "edit_json = '{\"crop\":1}', quarter_turns = 1");
  addFile(library.index, "bad", "edit_json = '{broken'");
  addFile(library.index, "none", "edit_json = '{}', quarter_turns = 2");
  Collected<PhotoEditMap> edits;
  Collected<QuarterTurnsMap> turns;
  auto editHandle = library.repository.watchEdits(edits.sink());
  auto turnHandle = library.repository.watchQuarterTurns(turns.sink());
  EXPECT_EQ(edits.waitFor(1), (PhotoEditMap{{"good", media::PhotoEdit(Json{{"crop", 1}})}}));
  EXPECT_EQ(turns.waitFor(1), (QuarterTurnsMap{{"good", 1}, {"none", 2}}));

  library.edits.touch();
  // The favourite changes neither map. Had it been passed on as a value of its own, the second
  // turns map would still show 1 for "good" and the comparison below would fail.
  library.index.exec("UPDATE files SET favorite = 1 WHERE id = 'good'");
  library.index.exec("UPDATE files SET quarter_turns = 3 WHERE id = 'good'");
  EXPECT_EQ(turns.waitFor(2), (QuarterTurnsMap{{"good", 3}, {"none", 2}}));
  EXPECT_EQ(edits.values.size(), 1u);  // the same edits again are not passed on
}

TEST(DatabaseTimelineRepository, DetailsFollowMetadataAndMembershipButNotOtherColumns) {
  Library library;
  addFile(library.index, "p", "meta_json = '{\"fileName\":\"a.jpg\"}'");
  Collected<std::optional<sync::db::FileDetails>> seen;
  auto handle = library.repository.watchFileDetails("p", seen.sink());
  EXPECT_EQ(seen.waitFor(1)->fileName, "a.jpg");

  // This must bring no value by itself: if it did, the second value would come without the
  // collection that the next write adds.
  library.index.exec("UPDATE files SET favorite = 1 WHERE id = 'p'");
  library.index.exec("INSERT INTO file_collections (file_id, collection_id) VALUES ('p', 'c')");
  EXPECT_EQ(seen.waitFor(2)->collectionIds, std::vector<std::string>{"c"});
  library.index.exec("UPDATE files SET meta_json = '{\"fileName\":\"b.jpg\"}' WHERE id = 'p'");
  EXPECT_EQ(seen.waitFor(3)->fileName, "b.jpg");
  library.index.exec("UPDATE files SET favorite = 0 WHERE id = 'p'");
  // Gives the favourite change its own chance to come through before the row is deleted. Without
  // this pause it could be folded into the reading after the deletion and go unseen. The fourth
  // value is then the empty one, for the deleted row.
  library.index.drain();
  QCoreApplication::processEvents();
  library.index.exec("DELETE FROM files WHERE id = 'p'");
  EXPECT_EQ(seen.waitFor(4), std::nullopt);

  EXPECT_EQ(QCoro::waitFor(library.repository.fileDetails("p")), std::nullopt);
  addFile(library.index, "q", "meta_json = '{\"fileName\":\"q.png\"}'");
  EXPECT_EQ(QCoro::waitFor(library.repository.fileDetails("q"))->fileName, "q.png");
}

// On Linux the nice value belongs to the thread, and PRIO_PROCESS with a thread id reads that one
// thread's value.
int niceOfThisThread() {
  return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
}

// The kernel's capability calls take these, in their 64-bit form (version 3, two sets of 32 bits).
struct CapabilityHeader {
  uint32_t version = 0x20080522;
  // 0 means the calling thread.
  int pid = 0;
};
// The kernel fills two of these: the first holds capabilities 0 to 31, the second 32 to 63.
struct CapabilitySet {
  uint32_t effective;
  uint32_t permitted;
  uint32_t inheritable;
};

// Takes the right to raise its priority from this thread (the limit is the process's, so it is given back).
struct NoRisingAgain {
  rlimit saved{};
  NoRisingAgain() {
    ::getrlimit(RLIMIT_NICE, &saved);
    // With a soft limit of 0 no thread may lower its nice value without the capability. The hard
    // limit is left as it was, so the destructor can set the old soft limit again without any
    // special right.
    rlimit none{0, saved.rlim_max};
    EXPECT_EQ(::setrlimit(RLIMIT_NICE, &none), 0);
    CapabilityHeader header;
    CapabilitySet sets[2]{};
    EXPECT_EQ(::syscall(SYS_capget, &header, sets), 0);
    // The capability overrides the limit, so it has to go too. The sets are read first and one bit
    // is cleared, which leaves the thread's other rights unchanged.
    sets[CAP_SYS_NICE / 32].effective &= ~(1u << (CAP_SYS_NICE % 32));
    EXPECT_EQ(::syscall(SYS_capset, &header, sets), 0);
  }
  // Only the limit is put back; the cleared capability belongs to the thread, and each case runs
  // in a thread that ends with it.
  ~NoRisingAgain() { ::setrlimit(RLIMIT_NICE, &saved); }
};

TEST(DatabaseTimelineRepository, WorkBelowTheUiThreadRunsLowerAndLeavesTheCallerAsItWas) {
  struct Case {
    const char* name;
    int callerNice;  // the calling thread lowers itself to this first; 0 leaves it as it runs
    bool mayRise;    // false: the caller may not raise its priority again
    bool fails;
  };
  // Lower than the level the work is brought down to, so these cases show that a caller already
  // below it is not raised.
  const int lower = library_repository::kBelowUiNice + 5;
  const std::vector<Case> cases = {
      {"as it runs", 0, true, false},          {"as it runs, failing", 0, true, true},
      {"may not rise again", 0, false, false}, {"may not rise again, failing", 0, false, true},
      {"already lower", lower, true, false},   {"already lower, failing", lower, false, true},
  };
  for (const auto& [name, callerNice, mayRise, fails] : cases) {
    // A thread of the test's own, since a thread that lowers itself may not rise again.
    std::thread([&, name = name, callerNice = callerNice, mayRise = mayRise, fails = fails] {
      // Declared outside the condition so that it lasts to the end of the case. Lowering the
      // thread afterwards needs no right.
      std::optional<NoRisingAgain> withoutRight;
      if (!mayRise) withoutRight.emplace();
      // A test run under `nice` may already be lower than that; a thread may not rise without the right.
      if (callerNice > niceOfThisThread()) {
        ASSERT_EQ(::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), callerNice), 0);
      }
      const int before = niceOfThisThread();
      // Outside the range of nice values, so work that did not run at all fails the check below.
      int inside = -100;
      std::string failure;
      try {
        library_repository::belowUiThread([&] {
          inside = niceOfThisThread();
          if (fails) throw std::runtime_error("the read failed");
        });
      } catch (const std::runtime_error& error) {
        failure = error.what();
      }
      EXPECT_EQ(inside, std::max(before, library_repository::kBelowUiNice)) << name;
      // Where the thread may not rise, this can hold only if the lowering took place on another
      // thread, as this one could not climb back. It must hold after a failure as well, and the
      // exception has to reach the caller with its message.
      EXPECT_EQ(niceOfThisThread(), before) << name;
      EXPECT_EQ(failure, fails ? "the read failed" : "") << name;
    }).join();
  }
}

TEST(DatabaseTimelineRepository, CaptureStampsSkipMalformedElements) {
  Library library;
  addFile(library.index, "x", "capture_ms = 7, tz_offset_min = 120");
  addFile(library.index, "a", "capture_ms = 5");
  addFile(library.index, "tie", "capture_ms = 5, tz_offset_min = -60");
  addFile(library.index, "undated", "capture_ms = NULL, tz_offset_min = 60");
  addFile(library.index, "gone", "archived = 1");
  // Values a whole number column can still hold: a text that reads as none, a fraction.
  addFile(library.index, "worded", "capture_ms = 'soon'");
  addFile(library.index, "half", "capture_ms = 5.5");
  addFile(library.index, "odd zone", "capture_ms = 6, tz_offset_min = 'east'");
  Collected<CaptureStamps> stamps;
  auto handle = library.repository.watchCaptureStamps(stamps.sink());
  // A missing capture time counts as 0 and the file stays in the list, last. A malformed value
  // drops the whole row instead: "odd zone" is missing although its capture time of 6 is fine. "a"
  // and "tie" share a time and go by id.
  EXPECT_EQ(*stamps.waitFor(1),
            (std::vector<CaptureStamp>{
                {"x", 7, 120}, {"a", 5, std::nullopt}, {"tie", 5, -60}, {"undated", 0, 60}}));
}

TEST(DatabaseTimelineRepository, AFilteredScopeGivesItsPlainStream) {
  Library library;
  addFile(library.index, "a");
  // Filters that select nothing in particular must not narrow the scope or leave its list empty.
  EXPECT_EQ(library.firstIds(TimelineScope::timeline().withFilters(SearchFilters{})),
            std::vector<std::string>{"a"});
}

// Position i means the same photo in the ids, the latitudes and the longitudes.
std::vector<std::string> mapIdsOf(const MapPoints& points) {
  std::vector<std::string> ids;
  for (size_t i = 0; i < points.size(); ++i)
    ids.emplace_back(points.id(i));
  return ids;
}

// The files to be left out have a missing longitude, the coordinates 0, 0, a latitude beyond 90,
// or are archived, trashed or plain. All but the plain one have a newer capture time than "new",
// so each would come first if it slipped in.
TEST(DatabaseTimelineRepository, MapPointsAreTheVisibleLocatedFilesNewestFirst) {
  Library library;
  addFile(library.index, "b", "capture_ms = 500, lat = 50.7, lon = 7.1");
  addFile(library.index, "a", "capture_ms = 500, lat = -33.9, lon = 151.2");
  addFile(library.index, "new", "capture_ms = 900, lat = 48.85, lon = 2.35");
  addFile(library.index, "noLon", "capture_ms = 950, lat = 48.85");
  addFile(library.index, "nowhere", "capture_ms = 960, lat = 0, lon = 0");
  addFile(library.index, "wild", "capture_ms = 970, lat = 95, lon = 2");
  addFile(library.index, "archived", "capture_ms = 980, lat = 1, lon = 1, archived = 1");
  addFile(library.index, "trashed", "capture_ms = 990, lat = 1, lon = 1, trashed_ms = 5");
  addFile(library.index, "plain", "lat = 1, lon = 1, kind = 'file'");
  Collected<std::shared_ptr<const MapPoints>> points;
  auto handle = library.repository.watchMapPoints(points.sink());
  const auto first = points.waitFor(1);
  ASSERT_TRUE(first);
  EXPECT_EQ(mapIdsOf(*first), (std::vector<std::string>{"new", "a", "b"}));
  EXPECT_EQ(first->lats, (std::vector<double>{48.85, -33.9, 50.7}));
  EXPECT_EQ(first->lons, (std::vector<double>{2.35, 151.2, 7.1}));

  // A change that leaves the located rows alone passes nothing on; moving a photo gives new points.
  library.index.exec("UPDATE files SET favorite = 1 WHERE id = 'a'");
  // The second value has to show -34.0; had the favourite been passed on, it would still show
  // -33.9.
  library.index.exec("UPDATE files SET lat = -34.0 WHERE id = 'a'");
  const auto moved = points.waitFor(2);
  EXPECT_NE(moved, first);
  EXPECT_EQ(moved->lats, (std::vector<double>{48.85, -34.0, 50.7}));
  library.index.exec("UPDATE files SET favorite = 1 WHERE id = 'b'");
  library.index.exec("UPDATE files SET capture_ms = 100 WHERE id = 'noLon'");
  library.index.exec("UPDATE files SET archived = 1 WHERE id = 'new'");
  EXPECT_EQ(mapIdsOf(*points.waitFor(3)), (std::vector<std::string>{"a", "b"}));
  // Two photos trading places keep every sum of their columns.
  library.index.exec(
      "UPDATE files SET lat = CASE id WHEN 'a' THEN 50.7 ELSE -34.0 END, lon = CASE id WHEN 'a' THEN 7.1 "
      "ELSE 151.2 END WHERE id IN ('a', 'b')");
  // Totals per column are the same before and after the trade, so noticing it takes a comparison
  // that ties coordinates to their rows.
  const auto traded = points.waitFor(4);
  EXPECT_EQ(traded->lats, (std::vector<double>{50.7, -34.0}));
  EXPECT_EQ(traded->lons, (std::vector<double>{7.1, 151.2}));
  // Six updates after the first value brought just three more; both favourites and the new time of
  // a file without a longitude stayed silent.
  EXPECT_EQ(points.values.size(), 4u);
}

TEST(DatabaseTimelineRepository, TheLocatedPrintIgnoresRowOrderAndSeesEachColumn) {
  using library_repository::LocatedPrint;
  struct Row {
    int64_t rowid;
    double lat, lon;
    bool noCapture;
    int64_t capture;
  };
  const std::vector<Row> base{
      {1, 50.7, 7.1, false, 500}, {2, -33.9, 151.2, true, 0}, {3, 48.85, 2.35, false, 900}};
  const auto printOf = [](const std::vector<Row>& rows) {
    LocatedPrint print;
    for (const Row& row : rows)
      print.add(row.rowid, row.lat, row.lon, row.noCapture, row.capture);
    return print;
  };
  // The same three rows in another order must give an equal print.
  EXPECT_EQ(printOf(base), printOf({base[2], base[0], base[1]}));
  // Each variant differs from the base in one respect. In "a time where none was" the number stays
  // 0 and only the flag changes, so the flag has to count by itself. The two trades keep the
  // totals of the columns, so a print that added up each column without the rowid would miss them.
  const std::vector<std::pair<const char*, std::vector<Row>>> changed{
      {"a row less", {base[0], base[1]}},
      {"another rowid", {{4, 50.7, 7.1, false, 500}, base[1], base[2]}},
      {"a moved latitude", {{1, 50.8, 7.1, false, 500}, base[1], base[2]}},
      {"a moved longitude", {{1, 50.7, 7.2, false, 500}, base[1], base[2]}},
      {"a new time", {{1, 50.7, 7.1, false, 501}, base[1], base[2]}},
      {"a time where none was", {base[0], {2, -33.9, 151.2, false, 0}, base[2]}},
      {"two rows trading coordinates", {{1, -33.9, 151.2, false, 500}, {2, 50.7, 7.1, true, 0}, base[2]}},
      {"two rows trading times", {{1, 50.7, 7.1, false, 900}, base[1], {3, 48.85, 2.35, false, 500}}},
  };
  for (const auto& [what, rows] : changed)
    EXPECT_FALSE(printOf(rows) == printOf(base)) << what;
}

TEST(DatabaseTimelineRepository, FilteredScopesShowOnlyTheRowsTheirFiltersSelect) {
  ZoneScope zone("UTC");
  Library library;
  // Makes f3, f6 and f9 videos and the five even files favourites, with a higher number being
  // newer.
  for (int i = 0; i < 10; ++i) {
    const bool video = i % 3 == 0 && i > 0;
    addFile(library.index, "f" + std::to_string(i),
            "capture_ms = " + std::to_string(1000 + i) + (video ? ", kind = 'video'" : "") +
                (i % 2 == 0 ? ", favorite = 1" : ""));
  }
  library.index.exec(
      "INSERT INTO file_collections (file_id, collection_id) VALUES ('f2', 'A'), ('f3', 'A'), "
      "('f4', 'A'), ('f6', 'A')");
  const SearchFilters videos{.kind = SearchKind::video};
  EXPECT_EQ(library.firstIds(TimelineScope::timeline().withFilters(videos)),
            (std::vector<std::string>{"f9", "f6", "f3"}));
  // Album A holds f2, f3, f4 and f6; f3 is the one that is no favourite.
  EXPECT_EQ(
      library.firstIds(TimelineScope::collection("A").withFilters(SearchFilters{.favoritesOnly = true})),
      (std::vector<std::string>{"f6", "f4", "f2"}));
  // The range covers 1004 to 1007, and of the videos at 1003, 1006 and 1009 only f6 lies inside
  // it.
  EXPECT_EQ(library.firstIds(TimelineScope::dateRange(1004, 1008).withFilters(videos)),
            (std::vector<std::string>{"f6"}));
  // The filters narrow the scope's base: a favourites grid has none and keeps its own list.
  EXPECT_EQ(library.firstIds(TimelineScope(TimelineScopeKind::favorites).withFilters(videos)).size(), 5u);

  // A kept-in filter follows the store rows.
  Collected<EntryList> kept;
  auto handle =
      watchIn(TimelineScope::timeline().withFilters(SearchFilters{.keptIn = KeptInOption{"S2", false}}),
              library.repository, kept.sink());
  EXPECT_TRUE(kept.waitFor(1)->empty());
  // This writes to the table of stores and leaves the files table alone, so the stream has to
  // follow that table too.
  library.index.exec("INSERT INTO file_stores (file_id, store_id, present) VALUES ('f1', 'S2', 1)");
  EXPECT_EQ(idsOf(kept.waitFor(2)), std::vector<std::string>{"f1"});
}

TEST(DatabaseTimelineRepository, AggregatesWaitAfterAChangeWhileGridsFollowTheEditsAtOnce) {
  TestIndex index;
  UserEdits edits;
  testing::HeldClock clock;
  DatabaseTimelineRepository repository{{std::shared_ptr<sync::db::LibraryDb>(index.db.get(), [](auto*) {}),
                                         {},
                                         &edits,
                                         std::make_shared<ObjectEdits>(),
                                         &clock}};
  addFile(index, "a");
  Collected<CaptureStamps> stamps;
  Collected<EntryList> grid;
  auto stampHandle = repository.watchCaptureStamps(stamps.sink());
  auto gridHandle = repository.watchTimeline(grid.sink());
  // Both first values are awaited before the change, so that a second value can come only from the
  // new file.
  stamps.waitFor(1);
  grid.waitFor(1);

  edits.touch();
  addFile(index, "b");
  // The clock is still held here, so the grid's second list shows that it does not wait on it.
  EXPECT_EQ(idsOf(grid.waitFor(2)), (std::vector<std::string>{"a", "b"}));
  // The stamps hold back for their lag, however the person edits.
  EXPECT_EQ(clock.waitFor(1), std::chrono::milliseconds(400));
  EXPECT_EQ(stamps.values.size(), 1u);
  // Until this point the stamps have one value. Letting the held wait of 400 milliseconds end
  // brings the second, with both files in it.
  clock.release();
  EXPECT_EQ(stamps.waitFor(2)->size(), 2u);
}

}  // namespace
}  // namespace ombrel
