/*
 * Checks the providers that connect the text scan to the rest of the app, each test building its
 * own container over a test index. Texts and the switch are written straight into the database,
 * and the tests then read what the providers make of them, waiting on the event loop where a value
 * arrives later. The later tests cover the order in which unread files are walked and the rule
 * that decides when shards are listed again after a sync.
 */
#include "features/search/text_scan/text_scan_providers.h"

#include <gtest/gtest.h>

#include "core/providers/core_providers.h"
#include "core/tests/core_test_support.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/tests/query_fixtures.h"
#include "features/people/contracts/face_scan.h"
#include "features/sync/scan/library_scanner.h"
#include "testing/src/spin_until.h"

namespace ombrel::search::text_scan_providers_test {

using sync::db::DbValue;
using sync::db::fixtures::TestIndex;

// The database pointer has a deleter that does nothing, because index owns the database and the
// containers merely borrow it. A container therefore has to be gone before the fixture is.
struct TextScanProvidersTest : ::testing::Test {
  TestIndex index;
  std::shared_ptr<sync::db::LibraryDb> db{index.db.get(), [](sync::db::LibraryDb*) {}};
  int asked = 0;

  std::vector<ProviderOverride> overrides() { return {databaseProvider.overrideWithValue(db)}; }
  // Stands in for the dialog and counts how often it was opened. A coroutine lambda reads its
  // captures from the closure, so the returned function has to live until its task has finished.
  std::function<QCoro::Task<bool>()> answer(bool yes) {
    return [this, yes]() -> QCoro::Task<bool> {
      ++asked;
      co_return yes;
    };
  }
};

TEST_F(TextScanProvidersTest, WithoutAFaceScannerOrADeviceIdThereIsNoScannerAndTheSwitchWritesNothing) {
  // Either gate is enough on its own: the first round has no face scanner, the second an empty
  // device id.
  for (auto gate : {faceScannerProvider.overrideWithValue(nullptr), deviceIdProvider.overrideWithValue("")}) {
    auto list = overrides();
    list.push_back(gate);
    ProviderContainer container(std::move(list));
    EXPECT_EQ(container.read(textScannerProvider), nullptr);
    EXPECT_FALSE(testing::await(switchFindText(container, false, answer(true))));
    // Switching off would store "1" under this key, so its absence shows that the refused call
    // wrote nothing.
    EXPECT_EQ(sync::db::getKv(*db, kTextScanOffKey), std::nullopt);
  }
}

TEST_F(TextScanProvidersTest, SwitchingOnAsksFirstAndACancelledDialogChangesNothing) {
  // A stored "1" means off; a missing key means on.
  db->putKv(kTextScanOffKey, "1");
  auto list = overrides();
  // Without a scanner the question is still asked, so asking does not depend on one being there.
  list.push_back(faceScannerProvider.overrideWithValue(nullptr));
  ProviderContainer container(std::move(list));
  EXPECT_FALSE(testing::await(switchFindText(container, true, answer(false))));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(sync::db::getKv(*db, kTextScanOffKey), "1");
  // Switching off asks nothing.
  testing::await(switchFindText(container, false, answer(true)));
  EXPECT_EQ(asked, 1);
}

TEST_F(TextScanProvidersTest, TheEnabledFlagFollowsTheStoredSwitch) {
  ProviderContainer container(overrides());
  std::vector<bool> seen;
  auto listening = container.listen(
      textScanEnabledProvider,
      [&](const AsyncValue<bool>& value) {
        // States without data, such as loading, are passed over, so seen holds just the values of
        // the switch.
        if (value.hasData()) seen.push_back(*value.value());
      },
      true);
  // Each value is awaited before the next write, so that every change is seen on its own: no key
  // gives true, "1" gives false, and the deleted key gives true again.
  ASSERT_TRUE(testing::spinUntil([&] { return seen.size() == 1; }));
  db->putKv(kTextScanOffKey, "1");
  ASSERT_TRUE(testing::spinUntil([&] { return seen.size() == 2; }));
  sync::db::deleteKv(*db, kTextScanOffKey);
  ASSERT_TRUE(testing::spinUntil([&] { return seen.size() == 3; }));
  EXPECT_EQ(seen, (std::vector<bool>{true, false, true}));
  listening.close();
}

// An empty text and a refusal are stored differently, yet a reader of fileTextProvider gets
// nothing for both.
TEST_F(TextScanProvidersTest, AFileWhoseOnlyTextIsEmptyHasNoText) {
  saveFileText(*db, "empty", std::string());
  saveFileText(*db, "refused", std::nullopt);
  saveFileText(*db, "sign", std::string("Harbour Street"));
  ProviderContainer container(overrides());
  EXPECT_EQ(testing::await(container.future(fileTextProvider("empty"))), std::nullopt);
  EXPECT_EQ(testing::await(container.future(fileTextProvider("refused"))), std::nullopt);
  EXPECT_EQ(testing::await(container.future(fileTextProvider("sign"))), "Harbour Street");
}

TEST_F(TextScanProvidersTest, CountsFollowTheIndex) {
  index.exec(
      "INSERT INTO files (id, created_hlc, meta_json, kind, capture_ms) VALUES ('a', 'h', '{}', 'image', 1), "
      "('b', 'h', '{}', 'video', 2), ('c', 'h', '{}', 'image', 3)");
  // A trashed file with a text, which must not show up in any of the three counts.
  index.exec(
      "INSERT INTO files (id, created_hlc, meta_json, kind, capture_ms, trashed_ms) VALUES "
      "('t', 'h', '{}', 'image', 4, 5)");
  saveFileText(*db, "a", std::string("x"));
  saveFileText(*db, "b", std::string());
  saveFileText(*db, "t", std::string("trashed"));
  ProviderContainer container(overrides());
  std::optional<TextScanCounts> counts;
  auto listening = container.listen(
      textScanCountsProvider, [&](const AsyncValue<TextScanCounts>& value) { counts = value.value(); }, true);
  ASSERT_TRUE(testing::spinUntil([&] { return counts.has_value(); }));
  // Of a, b and c, two have been read (a and b) and one of those has text (a), hence 2, 3, 1. The
  // video counts like the images.
  EXPECT_EQ(*counts, (TextScanCounts{2, 3, 1}));
  EXPECT_EQ(textScanCandidates(*db, {}), std::vector<std::string>{"c"});
  EXPECT_FALSE(isTextScanCandidate(*db, "t"));
  listening.close();
}

// Newest first the files are a, b, c, d and then e and f, which have no time. The caller leaves c
// out, so pages of two give a b, then d e, then f.
TEST_F(TextScanProvidersTest, TheCandidateWalkGoesOnWhereItStoppedAndTakesFilesWithoutATimeLast) {
  index.exec(
      "INSERT INTO files (id, created_hlc, meta_json, kind, capture_ms) VALUES ('a', 'h', '{}', 'image', 9), "
      "('b', 'h', '{}', 'image', 8), ('c', 'h', '{}', 'image', 8), ('d', 'h', '{}', 'image', 7), "
      "('e', 'h', '{}', 'image', NULL), ('f', 'h', '{}', 'image', NULL)");
  std::vector<std::vector<std::string>> walked;
  std::optional<CandidateCursor> cursor;
  for (int batch = 0; batch < 4; ++batch) {
    // Page one ends at b, which has the same time as c and lies in the middle of the walk, so the
    // cursor has to carry on from there without repeating or losing a file.
    auto page = textScanCandidatesAfter(*db, {"c"}, cursor, 2);
    walked.push_back(page.ids);
    cursor = page.last;
    // The third page holds one file and still returns a cursor, so the end shows as the empty
    // fourth page and not as a short one.
    if (!cursor) break;
  }
  EXPECT_EQ(walked, (std::vector<std::vector<std::string>>{{"a", "b"}, {"d", "e"}, {"f"}, {}}));
  // The whole walk agrees with the plain newest-first list.
  EXPECT_EQ(textScanCandidatesAfter(*db, {"c"}, std::nullopt, 10).ids,
            (std::vector<std::string>{"a", "b", "d", "e", "f"}));
}

TEST_F(TextScanProvidersTest, TheBackgroundWorkPageSeesTheScannerWithItsCounts) {
  index.exec(
      "INSERT INTO files (id, created_hlc, meta_json, kind, capture_ms) VALUES ('a', 'h', '{}', 'image', 1), "
      "('b', 'h', '{}', 'image', 2)");
  saveFileText(*db, "a", std::string("Exit"));
  // A database is all this scanner gets, which is enough because it is never started; its phase
  // therefore stays at starting.
  TextScannerParts parts;
  parts.db = db;
  auto scanner = TextScanner::create(std::move(parts));
  auto list = overrides();
  list.push_back(textScannerProvider.overrideWithValue(scanner));
  for (auto& each : textScanRootOverrides())
    list.push_back(std::move(each));
  ProviderContainer container(std::move(list));
  auto work = container.read(textScanWorkProvider);
  ASSERT_NE(work, nullptr);
  int changes = 0;
  auto watching = work->watch([&] { ++changes; });
  ASSERT_TRUE(testing::spinUntil([&] { return work->snapshot().counts.has_value(); }));
  // Two files, one of them read and with text.
  EXPECT_EQ(*work->snapshot().counts, (ScanCounts{1, 2, 1}));
  EXPECT_EQ(work->snapshot().status.phase, ScanPhase::starting);
  // How many notices arrive is left open; at least one must have come with the counts.
  EXPECT_GE(changes, 1);
}

TEST(TextScanRecheck, OnlyTheEndOfASyncRoundThatAppliedOperationsListsShardsAgain) {
  // Builds a status from the two fields the rule looks at.
  auto status = [](bool syncing, int64_t applied) {
    SyncStatus s;
    s.syncing = syncing;
    s.lastOpsApplied = applied;
    return s;
  };
  // The count of applied operations is taken from the new status: syncing with 0 followed by not
  // syncing with 3 means a recheck. Without an earlier status no end of a round was seen, so the
  // answer is no.
  struct Case {
    const char* name;
    std::optional<SyncStatus> before;
    SyncStatus now;
    bool recheck;
  } cases[] = {
      {"round ended with ops", status(true, 0), status(false, 3), true},
      {"round ended without ops", status(true, 0), status(false, 0), false},
      {"still syncing", status(true, 0), status(true, 3), false},
      {"not syncing before", status(false, 3), status(false, 3), false},
      {"first status", std::nullopt, status(false, 3), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(syncBroughtOps(c.before, c.now), c.recheck) << c.name;
}

}  // namespace ombrel::search::text_scan_providers_test
