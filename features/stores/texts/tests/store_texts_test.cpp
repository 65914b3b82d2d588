/*
 * Checks the texts of the stores list, the move, the sync and the read-back check, along with the
 * widths of the space bar. Most tests are tables that pair an input with its full expected text,
 * so a change of wording has to be made here too. The functions are handed the current time, and
 * the day texts a zone as well, which keeps the results apart from the machine's clock. Small
 * builders supply entries, stores and times, and a case then changes what it is about.
 */
#include "features/stores/texts/store_texts.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>

namespace ombrel::stores::texts_test {

using storage::StoreKind;
using storage::StoreRole;

// Passed explicitly because the functions otherwise use the system's zone, and the expected days
// would then depend on the machine.
const QTimeZone kZone("Europe/Berlin");

// Noon is the default hour because it lies far from both ends of the day; cases about the edge of
// a day pass their own hour.
int64_t at(int year, int month, int day, int hour = 12) {
  return QDateTime(QDate(year, month, day), QTime(hour, 0), kZone).toMSecsSinceEpoch();
}

// The entry has no opened store and no problem, so a row text calls it "Not used" until a test
// sets one of them. Passing no kind stands for a kind this app does not know.
StoreEntry entryOf(std::string id, std::string name, std::optional<StoreKind> kind = StoreKind::s3,
                   StoreRole role = StoreRole::photos) {
  StoreEntry entry;
  entry.id = std::move(id);
  entry.name = std::move(name);
  entry.kind = kind;
  entry.role = role;
  return entry;
}

TEST(StoreDay, LeavesOutTheYearOfNowOnly) {
  const int64_t now = at(2026, 6, 1);
  EXPECT_EQ(formatStoreDay(at(2026, 3, 5), now, kZone), "5 Mar");
  EXPECT_EQ(formatStoreDay(at(2027, 1, 14), now, kZone), "14 Jan 2027");
  // The calendar year decides, not the distance: 5 Mar 2026 and 31 Dec 2025 both lie months before
  // now, but just the second one carries its year.
  EXPECT_EQ(formatStoreDay(at(2025, 12, 31), now, kZone), "31 Dec 2025");
  // Half past midnight in Berlin is still the previous evening in UTC: the zone decides the day.
  EXPECT_EQ(formatStoreDay(at(2026, 1, 1, 0) + 1'800'000, at(2026, 1, 1, 0), kZone), "1 Jan");
}

TEST(StoreDay, RestingLines) {
  const int64_t now = at(2026, 6, 1);
  // The last time is compared with now first: if it is not later, the line says "with the next
  // move", and equal counts as past. Otherwise two times on one day give "on", and different days
  // give "between". The year rule holds for each end by itself, as in "30 Dec and 4 Jan 2027".
  struct Case {
    int64_t first, last;
    const char* text;
  } cases[] = {
      {at(2026, 6, 3, 9), at(2026, 6, 3, 18), "2.0 GB leaves Attic on 3 Jun"},
      {at(2026, 6, 3), at(2026, 6, 9), "2.0 GB leaves Attic between 3 Jun and 9 Jun"},
      // A first end already past counts from today.
      {at(2026, 5, 20), at(2026, 6, 9), "2.0 GB leaves Attic between 1 Jun and 9 Jun"},
      {at(2026, 5, 20), at(2026, 5, 30), "2.0 GB leaves Attic with the next move"},
      {at(2026, 5, 20), now, "2.0 GB leaves Attic with the next move"},
      {at(2026, 12, 30), at(2027, 1, 4), "2.0 GB leaves Attic between 30 Dec and 4 Jan 2027"},
  };
  // The 3 in the summary does not appear in the line, which speaks of the size and the days only.
  for (const auto& c : cases)
    EXPECT_EQ(restingLine("Attic", LeavingSummary{3, 2'000'000'000, c.first, c.last}, now, kZone), c.text);
}

// The entries differ in their file size limit: Home has no record set, Attic has a number and
// Cellar has text. The ids h, a and c are what a move report refers to.
LibraryStores twoStores() {
  LibraryStores stores;
  stores.entries.push_back(entryOf("h", "Home"));
  auto attic = entryOf("a", "Attic", StoreKind::webdav);
  // The limit sits in the JSON at the end of the record, so its type is not fixed and a reader has
  // to check that it is a number.
  attic.record = storage::StoreRecord("a", "webdav", "Attic", "photos", nlohmann::ordered_json::object(), 0,
                                      false, {{"maxFileBytes", 1'000'000'000}});
  stores.entries.push_back(attic);
  auto cellar = entryOf("c", "Cellar", StoreKind::webdav);
  cellar.record = storage::StoreRecord("c", "webdav", "Cellar", "photos", nlohmann::ordered_json::object(), 0,
                                       false, {{"maxFileBytes", "big"}});
  stores.entries.push_back(cellar);
  return stores;
}

TEST(MoveLines, FirstLineFollowsTheRun) {
  const auto stores = twoStores();
  MoveOverview overview;
  EXPECT_EQ(moveLines(overview, stores), std::vector<std::string>{"Everything is where it should be"});
  // Running without progress means that the plan is still being made, so there is no count to show
  // yet.
  overview.running = true;
  EXPECT_EQ(moveLines(overview, stores), std::vector<std::string>{"Looking at what goes where"});
  // The first figure is the total and the third is the number already moved, hence "3 of 1,200".
  overview.progress = storage::MoveProgress{1'200, 0, 3, 0};
  EXPECT_EQ(moveLines(overview, stores), std::vector<std::string>{"Moving 3 of 1,200"});
  // Clears running and progress; otherwise the run's line would still come first.
  overview = {};
  overview.leftFiles = 4;
  overview.waiting = "Paused";
  EXPECT_EQ(moveLines(overview, stores), (std::vector<std::string>{"4 left to move", "Paused"}));
  // The waiting text is still "Paused" here, but with nothing left to move there is nothing to
  // wait for, so it is dropped.
  overview.leftFiles = 0;
  EXPECT_EQ(moveLines(overview, stores), std::vector<std::string>{"Everything is where it should be"});
}

TEST(MoveLines, LastReportNamesStoresAndLimits) {
  MoveOverview overview;
  storage::MoveReport report;
  // A shortfall holds the room left and the bytes still to go. The key is a store's id, which the
  // line replaces with its name.
  report.shortfalls["a"] = {500'000'000, 2'000'000'000};
  // No entry has this id, so the line falls back to kRemovedStoreName. The room left is unknown
  // and is therefore left out instead of being shown as 0.
  report.shortfalls["gone"] = {std::nullopt, 3'000'000};
  report.refused = {"c"};
  // Each number counts the files too large for that store. The limit in brackets comes from the
  // store's record: Attic has 1'000'000'000, shown as 1.0 GB, while Home has none.
  report.tooLarge = {{"a", 2}, {"c", 1'500}, {"h", 1}};
  report.failedChecks = 1;
  overview.last = report;
  // The order is part of the result: the state of the move, full stores, refused ones, files too
  // large and, at the end, failed checks.
  EXPECT_EQ(moveLines(overview, twoStores()),
            (std::vector<std::string>{
                "Everything is where it should be",
                "Attic is full: 500 MB left, 2.0 GB to go",
                "a removed store is full: 3.0 MB to go",
                "Cellar did not answer or refused the sign-in",
                "2 larger than Attic takes (1.0 GB each), so they stay where they are",
                // A limit given as text is no limit.
                "1,500 larger than Cellar takes, so they stay where they are",
                "1 larger than Home takes, so they stay where they are",
                "1 did not read back as recorded, so nothing was removed for them",
            }));
}

TEST(SyncProblem, RuleTableInOrder) {
  // A known cause such as the network decides the sentence by itself; otherwise the step at the
  // start does, so "Denied" reads differently after the listing and after the janitor. The same
  // PreconditionFailed gives one text for push and another for pull. An error that fits no rule is
  // shown in full behind "Sync stopped: ". A text that already starts with "Could not open" stays
  // as it is, and there the capital letter counts.
  struct Case {
    const char* error;
    const char* text;
  } cases[] = {
      {"Pull: gap",
       "A change from another device has not shown up in the bucket yet. The next sync looks again."},
      {"pull: op Unverified",
       "A change from another device could not be checked yet, since that device's key has "
       "not shown up in the bucket. The next sync looks again."},
      {"push: StoreAuthFailure (403)",
       "The bucket refused access. If its keys were changed or revoked at the "
       "provider, this device needs the new ones."},
      {"push: StoreNetworkFailure", "Could not reach the bucket. The next sync tries again."},
      {"pull: x (503)", "The bucket is not answering properly right now. The next sync tries again."},
      {"push: StoreFull",
       "The bucket is full, so changes from this device wait here. Make room there or raise its "
       "limit."},
      {"push: PreconditionFailed",
       "The bucket refused to store this device's changes under the next free name. "
       "They wait here, and the next sync tries again."},
      {"pull: PreconditionFailed (412)",
       "The bucket refused reading the changes of other devices. The next sync "
       "tries again; the log under Settings has its answer."},
      {"op prefix listing: Denied",
       "The bucket refused reading the changes of other devices. The next sync tries "
       "again; the log under Settings has its answer."},
      {"janitor: Denied",
       "The bucket refused tidying up old changes. The next sync tries again; the log under "
       "Settings has its answer."},
      {"polish: Denied", "Sync stopped: polish: Denied"},
      {"Could not open the index", "Could not open the index"},
      {"could not open", "Sync stopped: could not open"},
      {"", "Sync stopped: "},
  };
  for (const auto& c : cases)
    EXPECT_EQ(syncProblemText(c.error), c.text) << c.error;
}

TEST(StoreMarks, InitialIsOneUpperCaseGrapheme) {
  struct Case {
    // Names are written as UTF-8 bytes so that the test does not depend on the encoding of the
    // source. One literal is split before its "a" because a hex escape takes in all hex digits
    // that follow, and "a" is one. The results show that an initial may be longer than one
    // character: a letter with its accent, an emoji with its skin tone, or the two letters "SS".
    const char* name;
    const char* initial;
  } cases[] = {
      {"  \xC3\xA9t\xC3\xA9", "\xC3\x89"},  // "  été" → "É"
      {"e\xCC\x81t\xC3\xA9", "E\xCC\x81"},  // a combining accent stays with its letter
      {"   ", "?"},
      {"", "?"},
      {"\xC3\x9F"
       "a",
       "SS"},                            // "ßa": ICU's upper case of ß
      {"\xD7\xA9\xD7\x9C", "\xD7\xA9"},  // right to left
      {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD x", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"},  // emoji with its skin tone
  };
  for (const auto& c : cases)
    EXPECT_EQ(storeInitial(c.name), c.initial) << c.name;
}

TEST(StoreRows, SubtitleLeavesOutAKindTheNameSays) {
  // The kind is left out because the name contains it; the match ignores case, as "WebDav" counts
  // as "WebDAV".
  auto dav = entryOf("d", "My WebDav box", StoreKind::webdav);
  EXPECT_EQ(storeRowSubtitle(dav, false), "Only what you send here");
  dav.name = "Attic";
  dav.leaving = true;
  EXPECT_EQ(storeRowSubtitle(dav, false), "Only what you send here, WebDAV, being removed");
  // The compact row drops the kind but keeps "being removed", which the user must not miss.
  EXPECT_EQ(storeRowSubtitle(dav, true), "Only what you send here, being removed");
  auto home = entryOf("h", "Bucket", std::nullopt, StoreRole::library);
  // The home has the library role as well, and this flag is what turns "Everything" into "Home".
  home.home = true;
  EXPECT_EQ(storeRowSubtitle(home, false), "Home, Unknown kind");
  EXPECT_EQ(storeRowSubtitle(entryOf("m", "Mirror", StoreKind::s3, StoreRole::library), false),
            "Everything, S3");
}

TEST(StoreRows, DetailStatus) {
  auto open = entryOf("a", "Attic");
  // The row just needs to see that a store is set. There is no object at address 8, so nothing may
  // call through the pointer, and the deleter does nothing for the same reason.
  open.store =
      std::shared_ptr<storage::ObjectStore>(reinterpret_cast<storage::ObjectStore*>(8), [](auto*) {});
  auto unused = entryOf("u", "Twin");
  unused.problem = kSameAsHome;
  using S = SpaceAnswer::State;
  const SpaceAnswer freeSpace{S::answered, storage::StoreSpace{1, 5'000'000'000}};
  // The status is chosen in this order: a refused sign-in, then the problem of a store that is not
  // open, then the space answer. The first two cases carry a good space answer to show that it is
  // passed over. While the space is loading, the status and its comma are left out.
  struct Case {
    const StoreEntry* entry;
    bool refused;
    SpaceAnswer space;
    const char* text;
  } cases[] = {
      {&open, true, freeSpace, "2.0 MB of originals here, refused the sign-in"},
      {&unused, false, freeSpace, "2.0 MB of originals here, The same place as the home, so it is not used"},
      {&open, false, freeSpace, "2.0 MB of originals here, 5.0 GB free"},
      {&open,
       false,
       {S::answered, storage::StoreSpace{1, std::nullopt}},
       "2.0 MB of originals here, no limit"},
      {&open, false, {S::answered, std::nullopt}, "2.0 MB of originals here, no limit"},
      {&open, false, {S::failed, std::nullopt}, "2.0 MB of originals here, space unknown"},
      {&open, false, {S::loading, std::nullopt}, "2.0 MB of originals here"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(storeRowDetail(*c.entry, 2'000'000, c.refused, c.space, std::nullopt, true), c.text);
  // An entry with neither a store nor a problem reads "Not used". A count that is known but zero
  // still adds "Nothing yet".
  EXPECT_EQ(storeRowDetail(entryOf("n", "N"), 0, false, {}, ContentCount{}, false),
            "0 MB of originals here, Not used. Nothing yet");
  // The count's first field is photos and its third is files; the zero between them is not
  // mentioned.
  EXPECT_EQ(storeRowDetail(open, 0, false, freeSpace, ContentCount{2, 0, 1, 0}, false),
            "0 MB of originals here, 5.0 GB free. 2 photos and 1 file");
  // The compact row leaves the counts out even when they are known.
  EXPECT_EQ(storeRowDetail(open, 0, false, freeSpace, ContentCount{2, 0, 1, 0}, true),
            "0 MB of originals here, 5.0 GB free");
  // Here loading gives an empty text, and the others stand alone, so they begin with a capital,
  // unlike the same words within a row.
  EXPECT_EQ(storeSpaceText({S::loading, std::nullopt}), "");
  EXPECT_EQ(storeSpaceText({S::failed, std::nullopt}), "Space unknown");
  EXPECT_EQ(storeSpaceText({S::answered, std::nullopt}), "No limit");
  EXPECT_EQ(storeSpaceText(freeSpace), "5.0 GB free");
}

TEST(StoreRows, SectionTexts) {
  // The hint depends on whether there is a store besides the home; just its beginning is fixed
  // here.
  EXPECT_EQ(storesSectionHint(1).rfind("A second store keeps a full copy", 0), 0u);
  EXPECT_EQ(storesSectionHint(3).rfind("To keep photos or files in a store", 0), 0u);
  EXPECT_EQ(fallbackReadsText(0), "");
  EXPECT_EQ(fallbackReadsText(1234),
            "Another store answered 1234 reads since the app started, because the first "
            "one asked could not. Check that store.");
}

TEST(SpaceBar, Parts) {
  constexpr int64_t tb = 1'000'000'000'000;
  // With a width of 100 the parts read as percent of used plus free: 25 originals of 50 used and
  // 50 free give 25 and 25. Used is never taken as less than the originals, so 50 originals with
  // 10 used and 50 free fill 50 and leave no other part; an unknown used counts as the originals.
  // Without a free figure there is no whole to measure against, so the bar fades. A share too thin
  // to see is raised to 3.
  struct Case {
    int64_t originals;
    std::optional<int64_t> used, free;
    SpaceBarParts parts;
  } cases[] = {
      {5, 10, std::nullopt, {true, 0, 0}},
      {1, 1, 50 * tb, {false, 3, 0}},  // one byte still shows
      {0, 50, 50, {false, 0, 50}},
      {25, 50, 50, {false, 25, 25}},
      {50, 10, 50, {false, 50, 0}},  // used below the originals: no other part
      {40, std::nullopt, 60, {false, 40, 0}},
      {0, 0, 0, {false, 0, 0}},
      {std::numeric_limits<int64_t>::max(),
       std::numeric_limits<int64_t>::max(),
       std::numeric_limits<int64_t>::max(),
       {false, 50, 0}},
  };
  // The last rows are the edges: all zeros must not divide by zero, and three times the largest
  // int64_t must give 50, although used plus free does not fit into that type.
  for (const auto& c : cases)
    EXPECT_EQ(spaceBarParts(100, c.originals, c.used, c.free), c.parts) << c.originals;
}

TEST(CheckLines, ByOutcome) {
  const int64_t now = at(2026, 6, 1);
  // Thirty seconds back is recent enough to read "just now", so the lines hold no date.
  const int64_t then = now - 30'000;
  using P = StoreCheckProblem;
  // After the time come the originals read, their bytes, those that did not match, those copied
  // back and those found nowhere else. A problem ends the text after one line. With 3 bad
  // originals and 2 copied back the line says "2 of them"; when both numbers are equal it says
  // "They". The last line picks "is" or "are" by its own count.
  struct Case {
    StoreCheckResult check;
    std::vector<std::string> lines;
  } cases[] = {
      {{then, 0, 0, 0, 0, 0, P::refused},
       {"Last check just now: Attic refused the sign-in, so nothing was read."}},
      {{then, 0, 0, 0, 0, 0, P::unreachable},
       {"Last check just now: Attic did not answer, so nothing was read."}},
      {{then, 0, 0, 0, 0, 0, std::nullopt},
       {"Last check just now: nothing here small enough to read back yet."}},
      {{then, 1, 4'000'000, 0, 0, 0, std::nullopt},
       {"Last check just now: 1 original, 4.0 MB, all as uploaded."}},
      {{then, 5, 4'000'000, 3, 2, 1, std::nullopt},
       {"Last check just now: 3 of 5 originals in Attic did not read back as uploaded.",
        "2 of them are copied back from a good copy elsewhere.",
        "1 is in no other store, so there is nothing to copy back from."}},
      {{then, 4, 4'000'000, 2, 2, 2, std::nullopt},
       {"Last check just now: 2 of 4 originals in Attic did not read back as uploaded.",
        "They are copied back from a good copy elsewhere.",
        "2 are in no other store, so there is nothing to copy back from."}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(storeCheckLines("Attic", c.check, now), c.lines);
}

}  // namespace ombrel::stores::texts_test
